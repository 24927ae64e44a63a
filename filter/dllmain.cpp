// SPDX-License-Identifier: MIT
// The Windows library entry. The module keeps no per-process or per-thread
// state, so every reason code is answered with 1 and nothing is done.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reason;
  (void)reserved;
  return 1;
}
