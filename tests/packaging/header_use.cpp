// The same checks, with the header compiled as C++.
#include "header_use.c"
