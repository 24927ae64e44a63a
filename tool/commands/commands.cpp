/*
 * Converts between Sun raster files and PNG, PNM or PAM images through a loaded module, either one
 * pair of names or many files into a folder. Decoding sends rows from the loader through
 * CountingSink and DecodeSink to an ImageWriter. Encoding tries readPnmSource first and falls back
 * to readIntoSource; both fill a bitmap that saveBitmap writes. Each conversion writes through a
 * SafeOutput and commits it as the last step, so a failed one is never committed. A batch settles
 * its output names before the threads start, then counts the files that failed.
 */
#include "tool/commands/commands.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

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
#include "tool/commands/decode_sink.h"
#include "tool/commands/pnm_source.h"
#include "tool/files/atomic_file.h"
#include "tool/platform/batch.h"

namespace rastool {

namespace {

// Hands the rows on to the writer, counting them for the progress line.
class CountingSink : public refhost::RowSink {
 public:
  // Neither pointer is owned, so both objects must outlive the sink. progress may be null; inner
  // may not.
  CountingSink(refhost::RowSink* inner, Progress* progress) : inner_(inner), progress_(progress) {}
  bool begin(const refhost::ImageLayout& layout) override { return inner_->begin(layout); }
  bool row(int32_t index, const unsigned char* data) override {
    // The row is counted before it is handed on, so one that the inner sink refuses is counted
    // too. The inner sink's answer goes back to the loader unchanged.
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
  // Kept in scope to the end of the function, because the header read, the probe, the extent check
  // and the load all go by its path.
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
  // This has to come before the height is cast to uint64_t for the progress total, where -1 would
  // turn into 18446744073709551615 rows.
  if (probed.width <= 0 || probed.height <= 0) return fail(name, "image has no pixels"), 1;
  // The loader trusts the pixel data: a file that ends early would give rows
  // of whatever no read supplied. Say so before anything is written, and
  // with --partial write zeros in their place.
  const refhost::PixelExtent extent = refhost::pixelExtent(in, facts, probed);
  if (!extent.complete) {
    // A short file ends here with status 1 unless --partial is given; with it the shortfall is
    // only a warning and the exit status can still be 0.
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
    // The last argument is how much of the pixel data is real. UINT64_MAX sets no limit for a
    // complete file; otherwise extent.present marks where the zeros begin.
    DecodeSink decoded(writer.get(), options.pad, extent.complete ? UINT64_MAX : extent.present);
    CountingSink counted(&decoded, &progress);
    status = refhost::loadFile(module, in, probed, &counted);
    // finish runs only after a clean load. Its failure is turned into kStoppedByHost, so the
    // branches below report it like a stop in the middle of the rows.
    if (status == FLT_SUCCESS && !decoded.finish()) status = refhost::kStoppedByHost;
    // The order of these tests decides which name is blamed. An error from DecodeSink is about the
    // input, so it comes before the writer's, which is about the output.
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
  // The writer was given output.stream(), so it must be gone before commit.
  writer.reset();
  if (ok && !output.commit(&why)) {
    fail(out, why);
    ok = false;
  }
  return ok ? 0 : 1;
}

namespace {

// What encode chose, for -v: "8 bits per pixel (chosen), 200 colours (the
// image's own), plain (type 1)". `how` says where the colours came from.
std::string choiceWords(int32_t depth, bool asked, size_t colours, const std::string& how,
                        bool rle) {
  // A chosen depth of 8 with 200 colours reads "8 bits per pixel (chosen), 200 colours (the
  // image's own), plain (type 1)" when rle is false.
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
  // Depth 1 allows 2 colours and depth 8 allows 256. Above 8 no palette is needed, and the test
  // stops before the shift. The answer is worked out afresh from the image, so it has to follow
  // the same choices as reduceForDepth.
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
  // Swapping with an empty vector frees the file's bytes at once, where clear() would keep the
  // storage. The reduction then runs without the input file and the decoded pixels both in memory.
  std::vector<unsigned char>().swap(data);
  IndexedImage indexed;
  if (!reduceForDepth(image, depth, &indexed, &why)) return fail(inName, why), false;
  progress->advance();
  // Printed only after reduceForDepth, since *depth and the palette size are not settled before
  // it.
  if (options.verbose) {
    fprintf(stderr, "rastool: %s: %s\n", inName.c_str(),
            choiceWords(*depth, asked, indexed.palette.size(), colourSource(image, *depth), rle)
                .c_str());
  }
  // Up to 8 bits the source holds one palette index per byte; above that it holds 24-bit colours,
  // whatever the final depth.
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
  // Must be read before the calls below, which can replace the 0 that means "choose a depth" with
  // a real one. The words for -v would otherwise always say "asked for".
  const bool asked = depth != 0;
  refhost::Bitmap source;
  size_t colours = 0;
  // There are three outcomes: kNoMemory ends the conversion, kRead means source is already filled,
  // and anything else goes on to readIntoSource. That fallback parses the same bytes, so data must
  // still hold the whole image then.
  const SourceRead direct = readPnmSource(&data, options.maxPixels, &depth, &source, &colours);
  if (direct == SourceRead::kNoMemory) return fail(inName, "image too large"), 1;
  if (direct == SourceRead::kRead) {
    progress.advance();
    if (options.verbose) {
      fprintf(stderr, "rastool: %s: %s\n", inName.c_str(),
              choiceWords(depth, asked, colours, "the image's own", rle).c_str());
    }
    // This way advances twice, as readIntoSource does, so the progress line stands at the same
    // step whichever was taken.
    progress.advance();
  } else if (!readIntoSource(data, inName, options, rle, asked, &depth, &source, &progress)) {
    return 1;
  }

  // Opened only once the source bitmap is ready, so an unreadable image fails before the output is
  // begun.
  SafeOutput output;
  if (!output.begin(out, true, &why)) return fail(out, why), 1;
  // The module writes to the path SafeOutput supplies, and depth is by now the settled value, not
  // the one asked for.
  const int32_t status = refhost::saveBitmap(module, output.path().c_str(), &source, depth, rle);
  if (status != FLT_SUCCESS) return fail(out, refhost::describeSaveFailure(status, depth)), 1;
  if (!output.commit(&why)) return fail(out, why), 1;
  return 0;
}

namespace {

const char* extensionOf(OutputFormat format) {
  switch (format) {
    case OutputFormat::kPng: return ".png";
    case OutputFormat::kPbm: return ".pbm";
    case OutputFormat::kPgm: return ".pgm";
    case OutputFormat::kPpm: return ".ppm";
    case OutputFormat::kPnm: return ".pnm";
    case OutputFormat::kPam: return ".pam";
    default: return "";
  }
}

// `path`'s file name without its folder and its last extension.
std::string stemOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  // Only the last extension goes: "b/scan.old.ppm" gives "scan.old". A name whose only dot comes
  // first is kept whole, so the stem does not end up empty.
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

// Converts every operand into options.outputDir, each under its stem with
// `extension`, on options.jobs threads. Exit status 1 when any failed.
int runBatch(const Options& options, const char* extension, const char* label,
             const std::function<int(const std::string&, const std::string&)>& convert) {
  const std::vector<std::string>& files = options.operands;
  std::string folder = options.outputDir;
  // back() is undefined on an empty string; runDecode and runEncode come here only when outputDir
  // is set.
  if (folder.back() != '/' && folder.back() != '\\') folder += '/';
  std::vector<std::string> outputs(files.size());
  std::unordered_map<std::string, size_t> firstWith;
  std::vector<bool> clash(files.size(), false);
  for (size_t i = 0; i < files.size(); ++i) {
    outputs[i] = folder + stemOf(files[i]) + extension;
    // The first operand with a given output name keeps it. Later ones are marked here, before any
    // thread starts, so which file wins does not depend on timing.
    const auto seen = firstWith.emplace(outputs[i], i);
    if (!seen.second) clash[i] = true;
  }
  std::atomic<int> failures{0};
  Progress progress(options.quiet, label, files.size(), "files");
  runParallel(options.jobs, files.size(), [&](size_t i) {
    int status = 1;
    if (clash[i]) {
      // The name is certain to be in firstWith, so operator[] does not insert and the threads can
      // share the map.
      fail(files[i], outputs[i] + " is already the output of " + files[firstWith[outputs[i]]]);
    } else {
      status = convert(files[i], outputs[i]);
    }
    // A failed file only raises the atomic count; the other files still run, and the count decides
    // the exit status at the end.
    if (status != 0) failures.fetch_add(1);
    progress.advance();
  });
  return failures.load() == 0 ? 0 : 1;
}

bool folderOk(const std::string& folder) {
  const std::string problem = inputProblem(folder);
  // The exact words from inputProblem serve as the signal, so a change to that wording would make
  // every folder be refused here.
  if (problem == "is a directory") return true;
  fail(folder, problem.empty() ? std::string("is not a folder") : problem);
  return false;
}

}  // namespace

int runDecode(const refhost::Module& module, const Options& options) {
  // Without an output folder the operands are one input and one output; with it, every operand is
  // an input.
  if (options.outputDir.empty()) {
    return decodeFile(module, options.operands[0], options.operands[1], options.format, options,
                      true);
  }
  if (!folderOk(options.outputDir)) return 1;
  return runBatch(options, extensionOf(options.format), "decode",
                  [&](const std::string& in, const std::string& out) {
                    // The rows of each file are not shown, because runBatch has its own progress
                    // line that counts files.
                    return decodeFile(module, in, out, options.format, options, false);
                  });
}

int runEncode(const refhost::Module& module, const Options& options) {
  if (options.outputDir.empty()) {
    return encodeFile(module, options.operands[0], options.operands[1], options.depth, options.rle,
                      options, true);
  }
  if (!folderOk(options.outputDir)) return 1;
  // The lambda captures by reference, which is sound because runBatch uses it only during this
  // call. A depth of 0 lets each file choose its own, as encodeFile takes depth by value.
  return runBatch(options, ".ras", "encode", [&](const std::string& in, const std::string& out) {
    return encodeFile(module, in, out, options.depth, options.rle, options, false);
  });
}

}  // namespace rastool
