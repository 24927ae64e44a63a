// SPDX-License-Identifier: MIT
// The module's exported entry points: thin C shells over the probe, the
// loader and the saver. Nothing is thrown across them (the module is built
// without exceptions) and they keep no state.
#include "rasflt/rasflt.h"
#include "transfer/load.h"
#include "transfer/probe.h"
#include "transfer/save.h"

extern "C" {

FLT_EXPORT int32_t FLT_CALL fltInfo(FltProbeRequest* request) { return rasflt::probe(request); }

FLT_EXPORT int32_t FLT_CALL fltLoad(FltLoadRequest* request) { return rasflt::load(request); }

FLT_EXPORT int32_t FLT_CALL fltSave(FltSaveRequest* request) { return rasflt::save(request); }

}  // extern "C"
