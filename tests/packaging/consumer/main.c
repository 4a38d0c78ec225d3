/* A small C99 program that uses Zekora the way an application does. */
#include <stdio.h>
#include <string.h>

#include <zekora.h>

int main(void)
{
    zk_command_buffer *buffer = zk_create_command_buffer(16);
    const uint8_t init[] = {0x1B, 0x40};
    zk_printer_status status;
    int rc;

    if (!buffer) return 1;
    if (zk_add_command_to_buffer(buffer, init, (int)sizeof init) != ZK_OK) return 2;
    if (buffer->length != 2 || memcmp(buffer->data, init, 2) != 0) return 3;
    /* No connection is open: the send reports the unknown handle. */
    rc = zk_send_command_buffer(1, buffer);
    if (rc != ZK_ERR_PARAM || buffer->length != 0) return 4;
    zk_destroy_command_buffer(buffer);
    if (zk_get_printer_status(1, &status) != ZK_ERR_WRITE) return 5;
    if (zk_close(1)) return 6;
    printf("zekora consumer ok\n");
    return 0;
}
