// SPDX-License-Identifier: MIT
/* The two C library functions the public headers use, for a host built
 * without any C run-time (msvc_host.c defines them). */
#ifndef MSVC_HOST_STRING_H
#define MSVC_HOST_STRING_H
#include <stddef.h>
void* memcpy(void* to, const void* from, size_t count);
void* memset(void* to, int value, size_t count);
#endif
