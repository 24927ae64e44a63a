// SPDX-License-Identifier: MIT
// Reading raster files through the module: the probe and the row callback.
#ifndef RASFLT_REFHOST_LOAD_H
#define RASFLT_REFHOST_LOAD_H

#include <stdint.h>

#include "refhost/module.h"
#include "refhost/pixels.h"

namespace refhost {

// Probes `path` with fltInfo through the host kernel. Returns the module's
// status, or FLT_ERR_OPEN when hostOpen refuses the file; fills *info on
// success.
int32_t probeFile(const Module& module, const char* path, FltFormatInfo* info);

// Probes the file open as host kernel handle `handle` with fltInfo; the
// handle stays open and the caller's. Returns the module's status; fills
// *info on success.
int32_t probeHandle(const Module& module, int32_t handle, FltFormatInfo* info);

// Receives a load's rows as they arrive. begin() comes once, before the
// first row, or after the load when there are no rows; row() once per row,
// top row first, with the row in the file's layout (valid during the call).
// Returning false stops the load.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual bool begin(const ImageLayout& layout) = 0;
  virtual bool row(int32_t index, const unsigned char* data) = 0;
  // After the last row of a load that succeeded, while the layout's bitmap
  // (its palette) still lives: a sink that held rows back hands them on
  // here, never after loadFile returns. Returning false stops the load.
  virtual bool end() { return true; }
};

// The row callback's result when the sink stopped the load; fltLoad hands
// it back unchanged.
constexpr int32_t kStoppedByHost = -1001;
constexpr int32_t kTooLarge = -1000;
// A load that the module finished while a read or a seek of the host kernel
// failed under it: the rows cannot be trusted.
constexpr int32_t kTransferFailed = -1004;

// Loads `path`, probed into *info, through fltLoad, handing every row to
// *sink. readBufferSize is the loader's read block. Returns the module's
// status (kStoppedByHost when the sink said stop, kTooLarge when the host
// cannot set up a bitmap for the image, FLT_ERR_BPP for a depth the loader
// does not take for a bitmap, kTransferFailed when the kernel reports a
// read or a seek that failed during a load that went on). The system's
// error number of such a read or seek goes to *transferError, whatever the
// status.
int32_t loadFile(const Module& module, const char* path, const FltFormatInfo& info, RowSink* sink,
                 int32_t readBufferSize = 65536, int* transferError = nullptr);

// The kernel's record of failed reads and seeks on this thread since the
// last call (hostkernTakeFailure), or 0 where the kernel keeps none.
int takeKernelFailure();

}  // namespace refhost

#endif  // RASFLT_REFHOST_LOAD_H
