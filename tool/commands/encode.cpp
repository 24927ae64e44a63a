// encode: PNG, PNM or PAM through the module to a raster file.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <vector>

#include "tool/commands/commands.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "refhost/bitmap.h"
#include "refhost/diagnose.h"
#include "refhost/load.h"
#include "refhost/save.h"
#include "tool/cli/report.h"
#include "tool/colour/quantise.h"
#include "tool/commands/batch.h"
#include "tool/commands/decode_sink.h"
#include "tool/commands/pnm_source.h"
#include "tool/files/atomic_file.h"
#include "tool/platform/batch.h"

namespace rastool {

namespace {

// What encode chose, for -v: "8 bits per pixel (chosen), 200 colours (the
// image's own), plain (type 1)". `how` says where the colours came from.
std::string choiceWords(int32_t depth, bool asked, size_t colours, const std::string& how,
                        bool rle) {
  std::string words =
      std::to_string(depth) + " bits per pixel (" + (asked ? "asked for" : "chosen") + "), ";
  if (depth <= 8) {
    words += std::to_string(colours) + " colours (" + how + "), ";
  } else {
    words += "direct colour, ";
  }
  return words + (rle ? "byte-encoded (type 2)" : "plain (type 1)");
}

// Where an image's colours at `depth` came from, for -v.
std::string colourSource(const Image& image, int32_t depth) {
  IndexedImage own;
  if (depth > 8 || exactPalette(image, size_t{1} << depth, &own)) return "the image's own";
  if (depth == 1) return "dithered to black and white, Floyd-Steinberg";
  return std::string("quantised with ") + quantiserName();
}

// The general way from an image read into memory to the source bitmap:
// every pixel as a colour first, then reduced for the depth. False when it
// failed (and said why).
bool readIntoSource(std::vector<unsigned char>& data, const std::string& inName,
                    const Options& options, bool rle, bool asked, int32_t* depth,
                    refhost::Bitmap* source, Progress* progress) {
  std::string why;
  Image image;
  if (!readImage(data, &image, &why, options.maxPixels)) return fail(inName, why), false;
  std::vector<unsigned char>().swap(data);
  IndexedImage indexed;
  if (!reduceForDepth(image, depth, &indexed, &why)) return fail(inName, why), false;
  progress->advance();
  if (options.verbose) {
    fprintf(stderr, "rastool: %s: %s\n", inName.c_str(),
            choiceWords(*depth, asked, indexed.palette.size(), colourSource(image, *depth), rle)
                .c_str());
  }
  if (*depth <= 8) {
    if (!source->create(image.width, image.height, 8))
      return fail(inName, "image too large"), false;
    source->setPalette(indexed.palette.data(), static_cast<int32_t>(indexed.palette.size()));
    for (int32_t y = 0; y < image.height; ++y) {
      memcpy(source->row(y), indexed.indices.data() + static_cast<size_t>(y) * image.width,
             static_cast<size_t>(image.width));
    }
  } else {
    if (!source->create(image.width, image.height, 24))
      return fail(inName, "image too large"), false;
    for (int32_t y = 0; y < image.height; ++y) {
      unsigned char* row = source->row(y);
      for (int32_t x = 0; x < image.width; ++x) {
        refhost::setDirectAt(row, 24, x, image.pixels[static_cast<size_t>(y) * image.width + x]);
      }
    }
  }
  progress->advance();
  return true;
}

}  // namespace

int encodeFile(const refhost::Module& module, const std::string& in, const std::string& out,
               int32_t depth, bool rle, const Options& options, bool showProgress) {
  std::vector<unsigned char> data;
  const std::string inName = in == "-" ? "standard input" : in;
  Progress progress(options.quiet || !showProgress, "encode " + inName, 4, "steps");
  std::string why = inputProblem(in);
  if (!why.empty()) return fail(inName, why), 1;
  if (!readImageFile(in, options.maxPixels, &data, &why)) return fail(inName, why), 1;
  progress.advance();
  const bool asked = depth != 0;
  refhost::Bitmap source;
  size_t colours = 0;
  const SourceRead direct = readPnmSource(&data, options.maxPixels, &depth, &source, &colours);
  if (direct == SourceRead::kNoMemory) return fail(inName, "image too large"), 1;
  if (direct == SourceRead::kRead) {
    progress.advance();
    if (options.verbose) {
      fprintf(stderr, "rastool: %s: %s\n", inName.c_str(),
              choiceWords(depth, asked, colours, "the image's own", rle).c_str());
    }
    progress.advance();
  } else if (!readIntoSource(data, inName, options, rle, asked, &depth, &source, &progress)) {
    return 1;
  }

  if (outputIsInput(out, {in})) return 1;
  warnIfNameMisleads(out, ".ras", options);
  SafeOutput output;
  if (!output.begin(out, true, &why)) return fail(out, why), 1;
  const int32_t status = refhost::saveBitmap(module, output.path().c_str(), &source, depth, rle);
  if (status != FLT_SUCCESS) return fail(out, refhost::describeSaveFailure(status, depth)), 1;
  if (!output.commit(&why)) return fail(out, why), 1;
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
