// SPDX-License-Identifier: MIT
// Loading the filter module at run time, as a host does.
#ifndef RASFLT_REFHOST_MODULE_H
#define RASFLT_REFHOST_MODULE_H

#include <string>

#include "rasflt/rasflt.h"

namespace refhost {

// The module's three entry points. Found by name on POSIX and by export
// number (FLT_ORDINAL_*) on Windows.
struct Module {
  void* handle = nullptr;
  FltInfoFn info = nullptr;
  FltLoadFn load = nullptr;
  FltSaveFn save = nullptr;
};

// Loads the module from the first of these places that holds one: the path
// in RASFLT_MODULE alone when it is set; else beside the running program,
// then in the library folder of an installed tree (../lib from the
// program's folder). Returns false with a message in *error: "not enough
// memory to load the filter module PATH", or "cannot load the filter module
// PATH" with the system loader's reason where it gives one.
bool openModule(Module* module, std::string* error);
void closeModule(Module* module);

}  // namespace refhost

#endif  // RASFLT_REFHOST_MODULE_H
