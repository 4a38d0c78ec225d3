/* Uses what the header defines without the library: the version macros and
 * zk_result_name(). Built as C99 and, through header_use.cpp, as C++. */
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <zekora.h>

#define TEXT(x) #x
/* Two macro levels are needed: VERSION_TEXT expands its arguments before TEXT puts them in quotes,
   while TEXT used directly on a version macro would give that macro's name. With 1, 2 and 3 the
   adjacent literals join into "1.2.3". */
#define VERSION_TEXT(major, minor, patch) TEXT(major) "." TEXT(minor) "." TEXT(patch)

#if ZEKORA_VERSION_MAJOR < 1
#error "the version macros must be usable in #if"
#endif

static int failures;

static void expect_name(int code, const char *expected)
{
    const char *name = zk_result_name(code);
    if (name == NULL || strcmp(name, expected) != 0) {
        printf("zk_result_name(%d) is \"%s\", expected \"%s\"\n", code, name ? name : "(null)", expected);
        failures++;
    }
}

int main(void)
{
    /* -7 is the first value below the named errors and 1 the first above ZK_OK; INT_MIN and
       INT_MAX check the far ends of both ranges. */
    static const struct {
        int code;
        const char *name;
    } cases[] = {
        {0, "ZK_OK"},
        {-1, "ZK_ERR_PARAM"},
        {-2, "ZK_ERR_INIT"},
        {-3, "ZK_ERR_OPEN"},
        {-4, "ZK_ERR_WRITE"},
        {-5, "ZK_ERR_READ"},
        {-6, "ZK_ERR_RESOURCE"},
        {-7, "ZK_ERR_UNKNOWN"},
        {INT_MIN, "ZK_ERR_UNKNOWN"},
        {1, "ZK_RESULT_POSITIVE"},
        {INT_MAX, "ZK_RESULT_POSITIVE"},
    };
    size_t i;

    for (i = 0; i < sizeof cases / sizeof cases[0]; i++) expect_name(cases[i].code, cases[i].name);

    if (strcmp(ZEKORA_VERSION_STRING,
               VERSION_TEXT(ZEKORA_VERSION_MAJOR, ZEKORA_VERSION_MINOR, ZEKORA_VERSION_PATCH)) != 0) {
        printf("ZEKORA_VERSION_STRING \"%s\" does not match the version numbers\n", ZEKORA_VERSION_STRING);
        failures++;
    }
    if (failures == 0) printf("header use ok\n");
    /* The comparison keeps the exit status at 0 or 1, whatever the count. */
    return failures != 0;
}
