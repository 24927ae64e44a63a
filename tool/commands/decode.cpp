// SPDX-License-Identifier: MIT
// decode: a raster file through the module to PNG, PNM or PAM.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "raster/header.h"
#include "refhost/load.h"
#include "refhost/memory.h"
#include "tool/cli/report.h"
#include "tool/commands/batch.h"
#include "tool/commands/commands.h"
#include "tool/commands/decode_sink.h"
#include "tool/commands/plans.h"
#include "tool/commands/progress.h"
#include "tool/files/safe_output.h"
#include "tool/platform/threads.h"
#include "tool/reading/findings.h"
#include "tool/reading/reading.h"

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
  bool end() override { return inner_->end(); }

 private:
  refhost::RowSink* inner_;
  Progress* progress_;
};

#if defined(RASFLT_TEST_HOOKS)
// Test builds only: RASTOOL_TEST_RENAME_OVER_INPUT names a file that is
// renamed over the input once it has been read, before the module
// opens it, as another program might do at that moment.
void testHookBeforeLoad(const RasterReading& input) {
  const char* other = getenv("RASTOOL_TEST_RENAME_OVER_INPUT");
  if (other != nullptr && *other != '\0') (void)rename(other, input.inputPath().c_str());
}
#else
void testHookBeforeLoad(const RasterReading& /*input*/) {}
#endif

// The loader decodes a byte-encoded image whole into one block of
// rowStride x height bytes before the first row, and the kernel gives it
// fresh pages one fault at a time (50,000 for an 8192² photo, a third of
// the decode). Where CPUs are spare (not in a batch that holds them all,
// whose kernel blocks are reused anyway), the kernel makes that block's
// pages on them, ahead of the decoder.
class WholeImageBlock {
 public:
  WholeImageBlock(const RasterFacts& facts, const FltFormatInfo& probed) {
    const uint64_t bytes = facts.rowStride * static_cast<uint64_t>(probed.height);
    if (facts.header.type != rasflt::kTypeByteEncoded || !facts.laidOut || bytes > UINT32_MAX)
      return;
    taken_ = takeSpareThreads(3);
    if (taken_ > 0)
      refhost::prepareKernelBlock(static_cast<uint32_t>(bytes), static_cast<uint32_t>(bytes),
                                  taken_);
  }
  WholeImageBlock(const WholeImageBlock&) = delete;
  WholeImageBlock& operator=(const WholeImageBlock&) = delete;
  ~WholeImageBlock() { done(); }
  // After the load: the threads go back.
  void done() {
    if (taken_ == 0) return;
    refhost::prepareKernelBlock(0, 0, 0);
    returnThreads(taken_);
    taken_ = 0;
  }

 private:
  int taken_ = 0;
};

// Whether 32-bit pixels are read with the pad byte last: as asked, or as
// the reading found it.
bool padLast(const RasterFacts& facts, refhost::PadPlace asked) {
  if (asked != refhost::PadPlace::kAuto) return asked == refhost::PadPlace::kLast;
  return facts.pad == PadReading::kLast;
}

// The load of a file read and probed into `writer`, by `plan`, and the
// words of whatever stops it, the input and the output called `name` and
// `out`. True when every row went out and the writer finished.
bool loadInto(const refhost::Module& module, const RasterReading& input, const std::string& name,
              const FltFormatInfo& probed, const LoadPlan& plan, const Options& options,
              bool showProgress, ImageWriter* writer, const std::string& out) {
  Progress progress(options.quiet || !showProgress, "decode " + name,
                    static_cast<uint64_t>(probed.height), "rows");
  CountingSink counted(writer, &progress);
  PlannedRows rows(&counted, input.facts(), plan, probed, padLast(input.facts(), options.pad));
  testHookBeforeLoad(input);
  WholeImageBlock block(input.facts(), rows.loaded());
  int transferError = 0;
  int32_t status = refhost::loadFile(module, input.moduleName().c_str(), rows.loaded(),
                                     rows.first(), 65536, &transferError);
  block.done();
  // A file that changed while it was read fails whatever the load made of
  // it: a cut or a rewrite gives rows of two files, or zeros.
  std::string why;
  if (!input.unchanged(&why)) return printFailure(name, why);
  if (status == refhost::kStoppedByHost) {
    if (writer->error().empty()) return printFailure(name, "conversion stopped");
    return printFailure(out, writer->error());
  }
  if (status != FLT_SUCCESS)
    return printFailure(name, input.failureWords(status, &probed, transferError));
  if (!writer->finish()) {
    printLine(out,
              writer->error().empty() ? std::string("cannot write the output") : writer->error());
    return false;
  }
  return true;
}

}  // namespace

int decodeFile(const refhost::Module& module, const std::string& in, const std::string& out,
               OutputFormat format, const Options& options, bool showProgress) {
  const std::string name = operandName(in), outName = operandName(out, true);
  RasterReading input;
  if (!input.read(in, Look::kEverything, options.maxPixels))
    return printFailureStatus(name, input.facts().why);
  FltFormatInfo probed;
  memset(&probed, 0, sizeof probed);
  const int32_t status = refhost::probeHandle(module, input.handle(), &probed);
  if (status != FLT_SUCCESS) return printFailureStatus(name, input.failureWords(status, nullptr));
  const LoadPlan plan =
      planLoad(input.facts(), probed, options.maxPixels, options.partial, options.padAlpha);
  for (const std::string& line : plan.lines) printLine(name, line);
  if (plan.refused) return 1;
  std::string why;
  if (outputIsInput(out, {in})) return 1;
  warnIfNameMisleads(out, extensionOf(format), options);
  SafeOutput output;
  if (!output.begin(out, false, &why)) return printFailureStatus(outName, why);
  if (!output.notice().empty()) printLine(outName, output.notice());
  std::unique_ptr<ImageWriter> writer =
      makeWriter(format, output.stream(), options.pngLevel, options.padAlpha);
  bool ok =
      loadInto(module, input, name, probed, plan, options, showProgress, writer.get(), outName);
  writer.reset();
  if (ok && !output.commit(&why)) {
    printLine(outName, why);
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
