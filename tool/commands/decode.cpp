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
#include "tool/files/safe_output.h"
#include "tool/platform/progress.h"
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
// renamed over the input once it has been inspected, before the module
// opens it, as another program might do at that moment.
void testHookBeforeLoad(const InspectedFile& input) {
  const char* other = getenv("RASTOOL_TEST_RENAME_OVER_INPUT");
  if (other != nullptr && *other != '\0') (void)rename(other, input.inputPath().c_str());
}
#else
void testHookBeforeLoad(const InspectedFile& /*input*/) {}
#endif

// The checks before anything is written, from the inspection: false after
// a failure line. Warnings go out as they are found; *present is the bytes
// of the image (rows rowStride apart) the file holds.
bool readyToLoad(const InspectedFile& input, const FltFormatInfo& probed, const Options& options,
                 uint64_t* present) {
  const std::string& name = input.displayName();
  const RasterFacts& facts = input.facts();
  if (probed.width <= 0 || probed.height <= 0) return failed(name, "image has no pixels");
  // The module reads only the low 16 bits of the header's fields: a width
  // or height above them would give a part of the image as if it were all.
  const std::vector<Finding> fields = fieldFindings(facts);
  if (sizeAbove16Bits(facts)) {
    for (const Finding& w : fields) fail(name, w.words);
    return failed(name, "refused: its width or height is beyond what the module reads");
  }
  for (const Finding& w : fields) fail(name, "warning: " + w.words);
  const uint64_t pixels = uint64_t(probed.width) * uint64_t(probed.height);
  if (pixels > options.maxPixels) {
    return fail(name, std::to_string(probed.width) + " x " + std::to_string(probed.height) +
                          " pixels is more than --max-pixels " + std::to_string(options.maxPixels)),
           false;
  }
  // The loader trusts the pixel data: a file that ends early would give rows
  // of whatever no read supplied. Say so before anything is written, and
  // with --partial write zeros in their place.
  *present = UINT64_MAX;
  if (!facts.complete) {
    const std::string words = facts.header.type == rasflt::kTypeByteEncoded
                                  ? facts.wordsOf(FindingCode::kRunsEndEarly)
                                  : facts.wordsOf(FindingCode::kEndsInPixels);
    if (!options.partial) return failed(name, words);
    fail(name, "warning: " + words + "; the rest of the image is written as zeros");
    *present = facts.present;
  }
  // Rows without fill bytes where ras_length counts padded ones: the
  // module's reading, or with --partial that of a padded file cut short.
  const std::string unpadded = facts.wordsOf(FindingCode::kUnpaddedOrCut);
  if (!unpadded.empty() && options.partial) {
    fail(name, "warning: rows read as padded rows of a file cut short (ras_length " +
                   std::to_string(facts.stored.at(rasflt::kFieldLength)) +
                   " counts them padded); the rest of the image is written as zeros");
    *present = facts.dataBytes;
  } else if (!unpadded.empty()) {
    fail(name, "warning: " + unpadded);
  }
  const std::string beyond = facts.wordsOf(FindingCode::kIndexBeyondMap);
  if (!beyond.empty()) fail(name, "warning: " + beyond);
  return true;
}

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
// the inspection found it.
bool padLast(const RasterFacts& facts, refhost::PadPlace asked) {
  if (asked != refhost::PadPlace::kAuto) return asked == refhost::PadPlace::kLast;
  return facts.pad == PadReading::kLast;
}

// The load of an inspected and probed file into `writer`, and the words of
// whatever stops it. True when every row went out and the writer finished.
bool loadInto(const refhost::Module& module, const InspectedFile& input,
              const FltFormatInfo& probed, uint64_t present, const Options& options,
              bool showProgress, ImageWriter* writer, const std::string& out) {
  const std::string& name = input.displayName();
  Progress progress(options.quiet || !showProgress, "decode " + name,
                    static_cast<uint64_t>(probed.height), "rows");
  DecodeSink decoded(writer, padLast(input.facts(), options.pad), present);
  // --partial on rows that may be a padded file cut short reads them so.
  const bool asCut = options.partial && input.facts().has(FindingCode::kUnpaddedOrCut);
  PaddedReading padded(&decoded);
  refhost::RowSink* first = asCut ? static_cast<refhost::RowSink*>(&padded) : &decoded;
  CountingSink counted(first, &progress);
  testHookBeforeLoad(input);
  WholeImageBlock block(input.facts(), probed);
  int transferError = 0;
  int32_t status = refhost::loadFile(module, input.moduleName().c_str(), probed, &counted, 65536,
                                     &transferError);
  block.done();
  std::string why;
  if (status == FLT_SUCCESS && !input.sameFileAsInspected(&why)) return failed(name, why);
  if (status == refhost::kStoppedByHost) {
    if (writer->error().empty()) return failed(name, "conversion stopped");
    return failed(out, writer->error());
  }
  if (status != FLT_SUCCESS)
    return failed(name, input.failureWords(status, &probed, transferError));
  if (!writer->finish()) {
    fail(out, writer->error().empty() ? std::string("cannot write the output") : writer->error());
    return false;
  }
  return true;
}

}  // namespace

int decodeFile(const refhost::Module& module, const std::string& inName, const std::string& out,
               OutputFormat format, const Options& options, bool showProgress) {
  InspectedFile input;
  if (!input.inspect(inName, Look::kEverything, options.maxPixels))
    return failedStatus(input.displayName(), input.facts().why);
  FltFormatInfo probed;
  memset(&probed, 0, sizeof probed);
  const int32_t status = refhost::probeHandle(module, input.handle(), &probed);
  if (status != FLT_SUCCESS)
    return failedStatus(input.displayName(), input.failureWords(status, nullptr));
  uint64_t present = UINT64_MAX;
  if (!readyToLoad(input, probed, options, &present)) return 1;
  std::string why;
  if (outputIsInput(out, {inName})) return 1;
  warnIfNameMisleads(out, extensionOf(format), options);
  SafeOutput output;
  if (!output.begin(out, false, &why)) return failedStatus(out, why);
  std::unique_ptr<ImageWriter> writer =
      makeWriter(format, output.stream(), options.pngLevel, options.padAlpha);
  bool ok = false;
  if (writer == nullptr)
    fail(out, "PNG is not supported in this build (PNM and PAM only)");
  else
    ok = loadInto(module, input, probed, present, options, showProgress, writer.get(), out);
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
