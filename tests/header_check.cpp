// SPDX-License-Identifier: MIT
// The public headers as C++.
#include "header_check.c"
