// Loading the filter module at run time, as a host does.
#ifndef RASFLT_REFHOST_MODULE_H
#define RASFLT_REFHOST_MODULE_H

#include <string>

#include "rasflt/rasflt.h"

namespace refhost {

typedef int32_t(FLT_CALL* InfoFn)(FltProbeRequest*);
typedef int32_t(FLT_CALL* LoadFn)(FltLoadRequest*);
typedef int32_t(FLT_CALL* SaveFn)(FltSaveRequest*);

// The module's three entry points. Found by name on POSIX and by export
// number (100, 101, 102) on Windows.
struct Module {
  void* handle = nullptr;
  InfoFn info = nullptr;
  LoadFn load = nullptr;
  SaveFn save = nullptr;
};

// Loads the module from the path in RASFLT_MODULE or, without it, from
// beside the running program. Returns false with a message in *error.
bool openModule(Module* module, std::string* error);
void closeModule(Module* module);

// Where the module is looked for: RASFLT_MODULE, else beside the program.
std::string modulePath();

}  // namespace refhost

#endif  // RASFLT_REFHOST_MODULE_H
