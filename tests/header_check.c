/* Compiles the public header as C; the layout checks run here too. */
#include "rasflt/rasflt.h"

int32_t headerCheckStatus(void) { return FLT_SUCCESS; }
