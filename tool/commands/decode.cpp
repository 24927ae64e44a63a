// decode: a raster file through the module to PNG, PNM or PAM.
#include "tool/commands/commands.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <vector>

#include "refhost/bitmap.h"
#include "refhost/diagnose.h"
#include "refhost/load.h"
#include "refhost/save.h"
#include "tool/cli/report.h"
#include "tool/colour/quantise.h"
#include "tool/commands/decode_sink.h"
#include "tool/commands/pnm_source.h"
#include "tool/files/atomic_file.h"
#include "tool/platform/batch.h"
#include "tool/commands/batch.h"

namespace rastool {

namespace {

// Hands the rows on to the writer, counting them for the progress line.
class CountingSink : public refhost::RowSink {
 public:
  CountingSink(refhost::RowSink* inner, Progress* progress) : inner_(inner), progress_(progress) {}
  bool begin(const refhost::ImageLayout& layout) override { return inner_->begin(layout); }
  bool row(int32_t index, const unsigned char* data) override {
    if (progress_ != nullptr) progress_->advance();
    return inner_->row(index, data);
  }

 private:
  refhost::RowSink* inner_;
  Progress* progress_;
};

}  // namespace

int decodeFile(const refhost::Module& module, const std::string& inName, const std::string& out,
               OutputFormat format, const Options& options, bool showProgress) {
  SpooledInput input;
  std::string why;
  if (!input.open(inName, &why)) return fail(input.displayName(), why), 1;
  const std::string name = input.displayName();
  const char* in = input.path().c_str();
  const refhost::FileFacts facts = refhost::readFileFacts(in);
  if (!facts.opened) return fail(name, "cannot open the file"), 1;
  FltFormatInfo probed;
  memset(&probed, 0, sizeof probed);
  int32_t status = refhost::probeFile(module, in, &probed);
  if (status != FLT_SUCCESS) return fail(name, refhost::describeFailure(status, facts, nullptr)), 1;
  if (probed.width <= 0 || probed.height <= 0) return fail(name, "image has no pixels"), 1;
  // The loader trusts the pixel data: a file that ends early would give rows
  // of whatever no read supplied. Say so before anything is written, and
  // with --partial write zeros in their place.
  const refhost::PixelExtent extent = refhost::pixelExtent(in, facts, probed);
  if (!extent.complete) {
    if (!options.partial) return fail(name, extent.words), 1;
    fail(name, "warning: " + extent.words + "; the rest of the image is written as zeros");
  }
  SafeOutput output;
  if (!output.begin(out, false, &why)) return fail(out, why), 1;
  std::unique_ptr<ImageWriter> writer = makeWriter(format, output.stream(), options.pngLevel);
  bool ok = false;
  if (writer == nullptr) {
    fail(out, "PNG is not supported in this build (PNM and PAM only)");
  } else {
    Progress progress(options.quiet || !showProgress, "decode " + name,
                      static_cast<uint64_t>(probed.height), "rows");
    DecodeSink decoded(writer.get(), options.pad, extent.complete ? UINT64_MAX : extent.present);
    CountingSink counted(&decoded, &progress);
    status = refhost::loadFile(module, in, probed, &counted);
    if (status == FLT_SUCCESS && !decoded.finish()) status = refhost::kStoppedByHost;
    if (!decoded.error().empty()) {
      fail(name, decoded.error());
    } else if (status == refhost::kStoppedByHost) {
      fail(writer->error().empty() ? name : out,
           writer->error().empty() ? "conversion stopped" : writer->error());
    } else if (status != FLT_SUCCESS) {
      fail(name, refhost::describeFailure(status, facts, &probed));
    } else if (!writer->finish()) {
      fail(out, writer->error().empty() ? std::string("cannot write the output") : writer->error());
    } else {
      ok = true;
    }
  }
  writer.reset();
  if (ok && !output.commit(&why)) {
    fail(out, why);
    ok = false;
  }
  return ok ? 0 : 1;
}

int runDecode(const refhost::Module& module, const Options& options) {
  if (options.outputDir.empty()) {
    return decodeFile(module, options.operands[0], options.operands[1], options.format, options,
                      true);
  }
  if (!folderOk(options.outputDir)) return 1;
  return runBatch(options, extensionOf(options.format), "decode",
                  [&](const std::string& in, const std::string& out) {
                    return decodeFile(module, in, out, options.format, options, false);
                  });
}

}  // namespace rastool
