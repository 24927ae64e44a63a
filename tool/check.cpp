/*
 * Prints the size, depth and compression of each named file, as one text line or as one element of
 * a JSON array, and turns the outcome into an exit status.
 */
#include "tool/check.h"

#include <stdio.h>
#include <string.h>

#include "refhost/diagnose.h"
#include "refhost/load.h"
#include "tool/report.h"

namespace rastool {

// A file that fails is reported and counted and the loop goes on, so one bad file does not hide
// the others; the result is 1 if there was a failure, else 0.
int runInfo(const refhost::Module& module, const Options& options) {
  const std::vector<std::string>& files = options.operands;
  const bool json = options.json;
  int failures = 0;
  if (json) printf("[");
  for (size_t i = 0; i < files.size(); ++i) {
    const char* name = files[i].c_str();
    const refhost::FileFacts facts = refhost::readFileFacts(name);
    FltFormatInfo format;
    memset(&format, 0, sizeof format);
    // A file that did not open is not probed; it gets the open error directly.
    const int32_t status = facts.opened ? refhost::probeFile(module, name, &format) : FLT_ERR_OPEN;
    // Opens the object before the outcome is known; the error branch or the field list below
    // closes it.
    if (json) printf("%s\n  {\"file\": %s", i == 0 ? "" : ",", jsonString(files[i]).c_str());
    if (status != FLT_SUCCESS) {
      const std::string why = refhost::describeFailure(status, facts, nullptr);
      fail(files[i], why);
      if (json) printf(", \"error\": %s}", jsonString(why).c_str());
      ++failures;
      continue;
    }
    if (json) {
      printf(
          ", \"width\": %d, \"height\": %d, \"bitsPerPixel\": %d, \"imageSize\": %u, "
          "\"compression\": %s, \"type\": %u, \"mapType\": %u, \"mapLength\": %u}",
          format.width, format.height, format.bitsPerPixel, format.imageSize,
          jsonString(format.compressionName).c_str(), facts.type, facts.mapType, facts.mapLength);
    } else {
      printf("%s: %d x %d, %d bits per pixel, image size %u bytes, compression %s\n", name,
             format.width, format.height, format.bitsPerPixel, format.imageSize,
             format.compressionName);
    }
  }
  // With no files this completes "[]" on one line.
  if (json) printf("%s]\n", files.empty() ? "" : "\n");
  return failures == 0 ? 0 : 1;
}

}  // namespace rastool
