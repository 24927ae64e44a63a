// SPDX-License-Identifier: MIT
// encode: PNG, PNM or PAM through the module to a raster file.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "refhost/bitmap.h"
#include "refhost/diagnose.h"
#include "refhost/memory.h"
#include "refhost/save.h"
#include "tool/cli/report.h"
#include "tool/colour/palette.h"
#include "tool/colour/plan.h"
#include "tool/colour/quantise.h"
#include "tool/commands/batch.h"
#include "tool/commands/commands.h"
#include "tool/commands/pnm_source.h"
#include "tool/commands/progress.h"
#include "tool/files/safe_output.h"
#include "tool/platform/failure.h"
#include "tool/platform/threads.h"

namespace rastool {

namespace {

// What an encode reads: the input's bytes and, where its pixels are not
// taken from those, the image read from them. The source bitmap may borrow
// either, so both live until the save is done.
struct EncodeInput {
  ImageInput bytes;
  Image image;
};

// Makes the colour plan for a file of `depth` (0 to choose) and the source
// bitmap that follows it. False with words in *why.
bool makeSource(EncodeInput* in, int32_t depth, bool rle, ColourPlan* plan, refhost::Bitmap* source,
                std::string* why) {
  std::vector<refhost::Rgb> own;
  bool planned = false;
  if (pnmDirect(in->bytes)) {
    const bool fewColours = pnmOwnColours(&in->bytes, depth, &own);
    *plan = planColours(own, fewColours, depth);
    planned = true;
    if (plan->way != ColourWay::kDithered && plan->way != ColourWay::kQuantised) {
      bool borrowed = false;
      if (!pnmSource(&in->bytes, own, *plan, rle, source, &borrowed))
        return failWith(why, kNoMemoryForImage);
      if (!borrowed) in->bytes.release();
      return true;
    }
  }
  if (!readImage(in->bytes, &in->image, why)) return false;
  in->bytes.release();
  if (!planned) {
    const bool fewColours = depth <= 8 && ownColours(in->image, &own);
    *plan = planColours(own, fewColours, depth);
  }
  return imageSource(&in->image, plan, rle, source, why);
}

}  // namespace

int encodeFile(const refhost::Module& module, const std::string& in, const std::string& out,
               int32_t depth, bool rle, const Options& options, bool showProgress) {
  const std::string inName = operandName(in), outName = operandName(out, true);
  Progress progress(options.quiet || !showProgress, "encode " + inName, 3, "steps");
  std::string why;
  EncodeInput input;
  if (!openImage(in, options.maxPixels, &input.bytes, &why)) return printFailureStatus(inName, why);
  progress.advance();
  ColourPlan plan;
  refhost::Bitmap source;
  if (!makeSource(&input, depth, rle, &plan, &source, &why)) {
    (void)input.bytes.unchanged(&why);  // a change is the reason, where there was one
    return printFailureStatus(inName, why);
  }
  progress.advance();
  if (options.verbose) {
    printLine(inName, planWords(plan, quantiserName(), rle));
  }

  if (outputIsInput(out, {in})) return 1;
  warnIfNameMisleads(out, ".ras", options);
  SafeOutput output;
  if (!output.begin(out, true, &why)) return printFailureStatus(outName, why);
  if (!output.notice().empty()) printLine(outName, output.notice());
  // A byte-encoded save's blocks: the source's own rows, and the output's
  // pages made ahead on threads to spare.
  const int spare = rle ? takeSpareThreads(3) : 0;
  int32_t status = 0;
  {
    const refhost::ByteEncodedSaveBlocks blocks(rle ? &source : nullptr, plan.depth, spare);
    status = refhost::saveBitmap(module, output.path().c_str(), &source, plan.depth, rle);
  }
  returnThreads(spare);
  // The save may have read the input's own bytes (a bitmap that borrows
  // them): a file that changed meanwhile is refused, nothing written.
  if (!input.bytes.unchanged(&why)) return printFailureStatus(inName, why);
  if (status != FLT_SUCCESS)
    return printFailureStatus(outName, refhost::describeSaveFailure(status, plan.depth));
  if (!output.commit(&why)) return printFailureStatus(outName, why);
  return 0;
}

int runEncode(const refhost::Module& module, const Options& options) {
  if (options.outputDir.empty()) {
    return encodeFile(module, options.operands[0], options.operands[1], options.depth, options.rle,
                      options, true);
  }
  if (!folderOk(options.outputDir)) return 1;
  return runBatch(options, ".ras", "encode", [&](const std::string& in, const std::string& out) {
    return encodeFile(module, in, out, options.depth, options.rle, options, false);
  });
}

}  // namespace rastool
