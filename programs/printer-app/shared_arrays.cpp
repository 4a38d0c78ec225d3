// libcups's arrays keep a cursor inside the array ("current"), and reading
// an element by position moves it: cupsArrayIndex() stores the position and
// cupsArrayCurrent() reads it back. PAPPL reads its lists of printers and
// jobs that way from many threads at once under a shared (read) lock, so a
// thread can get the element another thread asked for: a printer lookup
// that skips the printer it looks for answers "printer-uri ... not found"
// to a Print-Job under load.
//
// The functions that move or read the cursor are put in front of here and
// run one at a time. An iteration that spans calls (cupsArrayFirst, then
// cupsArrayNext) is still shared with other readers of the same array, as
// in libcups itself; the positional reads PAPPL uses for its lookups are
// whole.

#include <cups/array.h>
#include <dlfcn.h>
#include <pthread.h>

namespace {

// Recursive: libcups's cupsArrayIndex calls cupsArrayCurrent, which comes
// back here.
pthread_mutex_t g_cursor = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

class CursorLock {
public:
    CursorLock() { pthread_mutex_lock(&g_cursor); }
    ~CursorLock() { pthread_mutex_unlock(&g_cursor); }
    CursorLock(const CursorLock &) = delete;
    CursorLock &operator=(const CursorLock &) = delete;
};

template <typename Function>
Function libcups(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using ArrayRead = void *(*)(cups_array_t *);
using ArrayIndex = void *(*)(cups_array_t *, int);
using ArrayFind = void *(*)(cups_array_t *, void *);

} // namespace

extern "C" void *cupsArrayIndex(cups_array_t *a, int n)
{
    static const ArrayIndex real = libcups<ArrayIndex>("cupsArrayIndex");
    CursorLock lock;
    return real ? real(a, n) : nullptr;
}

extern "C" void *cupsArrayCurrent(cups_array_t *a)
{
    static const ArrayRead real = libcups<ArrayRead>("cupsArrayCurrent");
    CursorLock lock;
    return real ? real(a) : nullptr;
}

extern "C" void *cupsArrayFirst(cups_array_t *a)
{
    static const ArrayRead real = libcups<ArrayRead>("cupsArrayFirst");
    CursorLock lock;
    return real ? real(a) : nullptr;
}

extern "C" void *cupsArrayNext(cups_array_t *a)
{
    static const ArrayRead real = libcups<ArrayRead>("cupsArrayNext");
    CursorLock lock;
    return real ? real(a) : nullptr;
}

extern "C" void *cupsArrayFind(cups_array_t *a, void *e)
{
    static const ArrayFind real = libcups<ArrayFind>("cupsArrayFind");
    CursorLock lock;
    return real ? real(a, e) : nullptr;
}
