// SPDX-License-Identifier: MIT
#include "refhost/load.h"

#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "rasflt/hostkern.h"
#include "raster/rows.h"

namespace refhost {
namespace {

// Runs the module's probe and load entry points for a host and passes the decoded rows to a
// RowSink. loadFile sets up a Bitmap without rows, so the pixels travel only through the callback:
// a LoadContext goes in as callback data, and receiveRow casts it back, begins the sink at the
// first row and forwards each row. Both functions share the begun flag, so begin() comes once even
// for an image that delivers no rows. The kernel's failure record is emptied before the load and
// read after it.
struct LoadContext {
  Bitmap* bitmap;
  RowSink* sink;
  ImageLayout layout;
  bool begun;
};

// Size and depth come from the format record, colour order and count from the bitmap, so this must
// wait until the loader has filled in the latter. The result points at the bitmap and must not
// outlive it.
ImageLayout layoutOf(const Bitmap& bitmap, const FltFormatInfo& info) {
  ImageLayout layout;
  layout.width = info.width;
  layout.height = info.height;
  layout.bitsPerPixel = info.bitsPerPixel;
  layout.colorOrder = bitmap.colorOrder();
  layout.colorCount = bitmap.colorCount();
  layout.bitmap = &bitmap;
  return layout;
}

int32_t FLT_CALL receiveRow(FltFormatInfo* info, FltBitmap* /*bitmap*/, unsigned char* row,
                            int32_t /*flags*/, int32_t index, int32_t /*count*/,
                            FltHostValue data) {
  LoadContext* context = reinterpret_cast<LoadContext*>(data);
  if (!context->begun) {
    // The loader has set the palette and colour order before the first row.
    context->layout = layoutOf(*context->bitmap, *info);
    context->begun = true;
    if (!context->sink->begin(context->layout)) return kStoppedByHost;
  }
  return context->sink->row(index, row) ? 1 : kStoppedByHost;
}

}  // namespace

int32_t probeFile(const Module& module, const char* path, FltFormatInfo* info) {
  const int32_t handle = hostOpen(path, HOST_O_BINARY, HOST_S_IREAD);
  if (handle < 0) return FLT_ERR_OPEN;
  const int32_t status = probeHandle(module, handle, info);
  (void)hostClose(handle);  // a read-only handle: nothing to lose on close
  return status;
}

int32_t probeHandle(const Module& module, int32_t handle, FltFormatInfo* info) {
  // The module fills a local record, so a failed probe leaves the caller's *info as it was.
  FltFormatInfo format;
  memset(&format, 0, sizeof format);
  FltProbeRequest request;
  memset(&request, 0, sizeof request);
  request.fileHandle = handle;
  request.formatInfo = &format;
  const int32_t status = module.info(&request);
  if (status == FLT_SUCCESS) *info = format;
  return status;
}

int takeKernelFailure() {
#if defined(_WIN32)
  // Looked up by name: a host kernel of another maker may lack it.
  const HMODULE kernel = GetModuleHandleA(RASFLT_HOST_KERNEL_DLL);
  const HostkernTakeFailureFn take =
      kernel == nullptr ? nullptr
                        : reinterpret_cast<HostkernTakeFailureFn>(reinterpret_cast<void*>(
                              GetProcAddress(kernel, "hostkernTakeFailure")));
  return take != nullptr ? take() : 0;
#else
  return hostkernTakeFailure();
#endif
}

int32_t loadFile(const Module& module, const char* path, const FltFormatInfo& info, RowSink* sink,
                 int32_t readBufferSize, int* transferError) {
  // The loader takes only these depths for the bitmap; 16 goes in so that
  // the loader itself refuses the file's depth.
  Bitmap bitmap;
  if (!bitmap.create(info.width, info.height, info.bitsPerPixel, false)) {
    // At a depth that passes this test, the size is taken as the cause of the failure; any other
    // depth is reported as the fault itself.
    if (info.bitsPerPixel == 16 || rasflt::hasRowLayout(info.bitsPerPixel)) return kTooLarge;
    return FLT_ERR_BPP;
  }
  FltFormatInfo format = info;
  LoadContext context{&bitmap, sink, ImageLayout(), false};
  FltLoadRequest request;
  memset(&request, 0, sizeof request);
  request.fileName = path;
  request.bitmap = bitmap.record();
  request.rowCallback = receiveRow;
  request.callbackData = reinterpret_cast<FltHostValue>(&context);
  request.readBufferSize = readBufferSize;
  request.formatInfo = &format;
  (void)takeKernelFailure();  // what failed before this load is not its business
  const int32_t status = module.load(&request);
  const int failure = takeKernelFailure();
  if (failure != 0 && transferError != nullptr) *transferError = failure;
  // A transfer failure replaces a success or a sink's stop, but an error status of the module's
  // own is kept. Returning here also skips end(), so a sink that held rows back is not told to
  // hand them on.
  if (failure != 0 && (status == FLT_SUCCESS || status == kStoppedByHost)) return kTransferFailed;
  // No row arrived, so receiveRow never began the sink; it still learns the size and palette
  // before end().
  if (status == FLT_SUCCESS && !context.begun) {
    context.layout = layoutOf(bitmap, format);
    context.begun = true;
    if (!sink->begin(context.layout)) return kStoppedByHost;
  }
  if (status == FLT_SUCCESS && !sink->end()) return kStoppedByHost;
  return status;
}

}  // namespace refhost
