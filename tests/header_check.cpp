// The public headers as C++.
#include "header_check.c"
