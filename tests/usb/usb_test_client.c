/* A small program that drives a USB printer through the library, as the
 * sample programs do; tests run it as a child process against the fake USB
 * printer of the test process.
 *
 *     usb_test_client [w:HEX | r:SIZE | e]...
 *
 * It opens the first printer with zk_open_usb() (exit status 1 when that
 * fails), then for each argument writes the bytes given in hex ("write N"),
 * reads up to SIZE bytes ("read N: HEX") or reports the endpoints
 * ("endpoints OUT IN"), and closes the connection ("close 1" or "close 0").
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zekora.h"

static int parse_hex(const char *text, uint8_t *out, int size)
{
    int n = 0;
    while (text[0] && text[1] && n < size) {
        char pair[3] = {text[0], text[1], 0};
        out[n++] = (uint8_t)strtoul(pair, NULL, 16);
        text += 2;
    }
    return n;
}

int main(int argc, char **argv)
{
    uint8_t buf[4096];
    int i, h = zk_open_usb();
    if (h < 0) {
        printf("open %d\n", h);
        return 1;
    }
    for (i = 1; i < argc; ++i) {
        if (strncmp(argv[i], "w:", 2) == 0) {
            int n = parse_hex(argv[i] + 2, buf, (int)sizeof buf);
            printf("write %d\n", zk_write(h, buf, n));
        } else if (strncmp(argv[i], "r:", 2) == 0) {
            int size = atoi(argv[i] + 2), n, k;
            if (size > (int)sizeof buf) size = (int)sizeof buf;
            n = zk_read(h, buf, size);
            printf("read %d:", n);
            for (k = 0; k < n; ++k) printf(" %02x", buf[k]);
            printf("\n");
        } else if (strcmp(argv[i], "e") == 0) {
            uint8_t out = 0, in = 0;
            zk_get_usb_endpoints(h, &out, &in);
            printf("endpoints %02x %02x\n", out, in);
        }
    }
    printf("close %d\n", zk_close(h) ? 1 : 0);
    return 0;
}
