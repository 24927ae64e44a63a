// rastool: converts and inspects Sun raster files through the filter module,
// exactly as an imaging host does.
#include <stdio.h>
#include <string.h>

#include <string>

#include "host/kernel.h"
#include "refhost/module.h"

namespace {

const char kUsage[] =
    "usage: rastool info FILE...\n"
    "       rastool --help | --version\n";

// Words for a probe status, for one line on standard error.
const char* probeProblem(int32_t status) {
  switch (status) {
    case FLT_ERR_READ: return "too short to be a Sun raster file";
    case FLT_ERR_FORMAT: return "not a Sun raster file";
    default: return "cannot be read";
  }
}

int info(const refhost::Module& module, int argc, char** argv) {
  int failures = 0;
  for (int i = 0; i < argc; ++i) {
    const char* name = argv[i];
    const int32_t handle = hostOpen(name, HOST_O_BINARY, HOST_S_IREAD);
    if (handle < 0) {
      fprintf(stderr, "rastool: %s: cannot open the file\n", name);
      ++failures;
      continue;
    }
    FltFormatInfo format;
    memset(&format, 0, sizeof format);
    FltProbeRequest request;
    memset(&request, 0, sizeof request);
    request.fileHandle = handle;
    request.formatInfo = &format;
    const int32_t status = module.info(&request);
    (void)hostClose(handle);
    if (status != FLT_SUCCESS) {
      fprintf(stderr, "rastool: %s: %s\n", name, probeProblem(status));
      ++failures;
      continue;
    }
    printf("%s: %d x %d, %d bits per pixel, image size %u bytes, compression %s\n", name,
           format.width, format.height, format.bitsPerPixel, format.imageSize,
           format.compressionName);
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fputs(kUsage, stderr);
    return 2;
  }
  const std::string command = argv[1];
  if (command == "--help" || command == "-h") {
    fputs(kUsage, stdout);
    return 0;
  }
  if (command == "--version") {
    printf("rastool %s\n", RASFLT_VERSION);
    return 0;
  }
  if (command != "info" || argc < 3) {
    fputs(kUsage, stderr);
    return 2;
  }
  refhost::Module module;
  std::string error;
  if (!refhost::openModule(&module, &error)) {
    fprintf(stderr, "rastool: %s\n", error.c_str());
    return 1;
  }
  const int status = info(module, argc - 2, argv + 2);
  refhost::closeModule(&module);
  return status;
}
