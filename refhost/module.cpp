#include "refhost/module.h"

#include <stdlib.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>
#endif

namespace refhost {
namespace {

#if defined(_WIN32)
const char kModuleFile[] = "rasflt.dll";
#else
const char kModuleFile[] = "librasflt.so";
#endif

std::string programDirectory() {
#if defined(_WIN32)
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n < MAX_PATH ? n : 0);
  const size_t slash = s.find_last_of("\\/");
#else
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string s(path, n > 0 ? static_cast<size_t>(n) : 0);
  const size_t slash = s.find_last_of('/');
#endif
  return slash == std::string::npos ? std::string(".") : s.substr(0, slash);
}

}  // namespace

std::string modulePath() {
  const char* env = getenv("RASFLT_MODULE");
  if (env != nullptr && *env != '\0') return env;
  return programDirectory() + "/" + kModuleFile;
}

bool openModule(Module* module, std::string* error) {
  const std::string path = modulePath();
#if defined(_WIN32)
  HMODULE h = LoadLibraryA(path.c_str());
  if (h == nullptr) {
    *error = "cannot load the filter module " + path;
    return false;
  }
  module->handle = reinterpret_cast<void*>(h);
  module->info =
      reinterpret_cast<InfoFn>(reinterpret_cast<void*>(GetProcAddress(h, MAKEINTRESOURCEA(100))));
  module->load =
      reinterpret_cast<LoadFn>(reinterpret_cast<void*>(GetProcAddress(h, MAKEINTRESOURCEA(101))));
  module->save =
      reinterpret_cast<SaveFn>(reinterpret_cast<void*>(GetProcAddress(h, MAKEINTRESOURCEA(102))));
#else
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    const char* why = dlerror();
    *error = "cannot load the filter module " + path + (why ? std::string(": ") + why : "");
    return false;
  }
  module->handle = h;
  module->info = reinterpret_cast<InfoFn>(dlsym(h, "fltInfo"));
  module->load = reinterpret_cast<LoadFn>(dlsym(h, "fltLoad"));
  module->save = reinterpret_cast<SaveFn>(dlsym(h, "fltSave"));
#endif
  if (module->info == nullptr || module->load == nullptr || module->save == nullptr) {
    *error = "the filter module " + path + " lacks its entry points";
    closeModule(module);
    return false;
  }
  return true;
}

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
