// Global symbols a library object must not define, one of each kind the
// symbol check has to see: function, initialised and zeroed data, constant
// data, weak function and object, GNU unique (the function-local static
// table of an inline function) and an indirect function.
extern "C" {
int stray_function(int x) { return x + 1; }
int stray_data = 7;
int stray_zeroed;
extern const int stray_constant = 3;
__attribute__((weak)) int stray_weak_function(void) { return 1; }
__attribute__((weak)) int stray_weak_object = 2;
static int (*pick_stray(void))(int) { return stray_function; }
int stray_indirect(int) __attribute__((ifunc("pick_stray")));
}

inline const char *stray_table_entry(int i)
{
    static const char *const table[] = {"a", "b"};
    return table[i & 1];
}
const char *(*keep_stray_table)(int) = stray_table_entry;
