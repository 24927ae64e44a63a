// SPDX-License-Identifier: MIT
#include "refhost/module.h"

#include <errno.h>
#include <stdlib.h>

#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>
#endif

namespace refhost {
namespace {

// Finds the filter module's shared library, loads it and fills a Module with its entry points.
// openModule takes candidate paths from modulePlaces, settles on the first that exists and
// resolves the functions through the system's loader. If one of them is missing, it undoes the
// load through closeModule. The function pointers hold only until the module is closed.
#define RASFLT_TEXT(x) RASFLT_TEXT2(x)
// The second level lets the argument expand before # turns it into text; with one level the file
// name would end in the macro's name, not its number.
#define RASFLT_TEXT2(x) #x

#if defined(_WIN32)
const char kModuleFile[] = "rasflt.dll";
#else
// The soname: the development link librasflt.so may be missing.
const char kModuleFile[] = "librasflt.so." RASFLT_TEXT(RASFLT_VERSION_MAJOR);
#endif

// The library folder as seen from the program's folder in an installed tree.
#ifndef RASFLT_LIB_FROM_BIN
#define RASFLT_LIB_FROM_BIN "../lib"
#endif

std::string programDirectory() {
#if defined(_WIN32)
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A result of MAX_PATH means the path was cut short, so it counts as unknown.
  std::string s(path, n < MAX_PATH ? n : 0);
  const size_t slash = s.find_last_of("\\/");
#else
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  // readlink writes no terminating zero, so the length must come from n; a failure (-1) gives an
  // empty string.
  std::string s(path, n > 0 ? static_cast<size_t>(n) : 0);
  const size_t slash = s.find_last_of('/');
#endif
  // "/opt/x/bin/tool" gives "/opt/x/bin", and an unknown path gives the current directory. "/tool"
  // gives an empty string, which the "/" added in modulePlaces turns back into the root.
  return slash == std::string::npos ? std::string(".") : s.substr(0, slash);
}

bool exists(const std::string& path) {
#if defined(_WIN32)
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
  return access(path.c_str(), F_OK) == 0;
#endif
}

// Where the module is looked for, in order (see openModule).
std::vector<std::string> modulePlaces() {
  const char* env = getenv("RASFLT_MODULE");
  // A variable set to an empty string counts as unset.
  if (env != nullptr && *env != '\0') return {env};
  const std::string dir = programDirectory();
  return {dir + "/" + kModuleFile, dir + "/" RASFLT_LIB_FROM_BIN "/" + kModuleFile};
}

}  // namespace

bool openModule(Module* module, std::string* error) {
  const std::vector<std::string> places = modulePlaces();
  // Where no place holds a file, the first is still tried, so that the system loader's error names
  // a path.
  std::string path = places.front();
  for (const std::string& place : places) {
    if (exists(place)) {
      path = place;
      break;
    }
  }
#if defined(_WIN32)
  HMODULE h = LoadLibraryA(path.c_str());
  if (h == nullptr) {
    // Read before the message is built, since later calls may overwrite the error code.
    const DWORD why = GetLastError();
    *error = why == ERROR_NOT_ENOUGH_MEMORY || why == ERROR_OUTOFMEMORY
                 ? "not enough memory to load the filter module " + path
                 : "cannot load the filter module " + path;
    return false;
  }
  module->handle = reinterpret_cast<void*>(h);
  module->info = reinterpret_cast<FltInfoFn>(
      reinterpret_cast<void*>(GetProcAddress(h, MAKEINTRESOURCEA(FLT_ORDINAL_INFO))));
  module->load = reinterpret_cast<FltLoadFn>(
      reinterpret_cast<void*>(GetProcAddress(h, MAKEINTRESOURCEA(FLT_ORDINAL_LOAD))));
  module->save = reinterpret_cast<FltSaveFn>(
      reinterpret_cast<void*>(GetProcAddress(h, MAKEINTRESOURCEA(FLT_ORDINAL_SAVE))));
#else
  // Cleared so that an ENOMEM seen below is not left over from an earlier call.
  errno = 0;
  // RTLD_NOW makes an unresolved symbol fail here rather than at a later call into the module;
  // RTLD_LOCAL keeps its symbols from libraries loaded afterwards.
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    // After a failed allocation the loader's words may be those of a
    // missing file ("cannot open shared object file: No such file or
    // directory"); its errno is still the allocation's.
    const bool noMemory = errno == ENOMEM;
    const char* why = dlerror();
    *error = noMemory
                 ? "not enough memory to load the filter module " + path
                 : "cannot load the filter module " + path + (why ? std::string(": ") + why : "");
    return false;
  }
  module->handle = h;
  module->info = reinterpret_cast<FltInfoFn>(dlsym(h, "fltInfo"));
  module->load = reinterpret_cast<FltLoadFn>(dlsym(h, "fltLoad"));
  module->save = reinterpret_cast<FltSaveFn>(dlsym(h, "fltSave"));
#endif
  if (module->info == nullptr || module->load == nullptr || module->save == nullptr) {
    *error = "the filter module " + path + " lacks its entry points";
    closeModule(module);
    return false;
  }
  return true;
}

// Resetting the whole record makes a second close, or one of a module never opened, do nothing.
void closeModule(Module* module) {
  if (module->handle != nullptr) {
#if defined(_WIN32)
    FreeLibrary(reinterpret_cast<HMODULE>(module->handle));
#else
    dlclose(module->handle);
#endif
  }
  *module = Module();
}

}  // namespace refhost
