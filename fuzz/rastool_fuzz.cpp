// SPDX-License-Identifier: MIT
// rastool's own reading of a hostile raster file, through the built module
// and the stand-in kernel as rastool loads them: `info` (plain, --json,
// --map), `check`, and `decode` to PNM and PNG (in memory and to /dev/null),
// with and without --partial, at each --pad. The input is written to one
// private temporary file of the process (the module and the host open files
// by name), which goes when the process ends.
//
// Aborts when an invariant breaks:
//   - the reading finds the pixel data where a whole-buffer decode of the
//     file's bytes ends them, and the pad byte where a scan of those bytes
//     puts it; check words a cut as decode does;
//   - a file check calls sound decodes, with every option, without a warning;
//   - a decode that succeeds hands the writer every row once, in order, and
//     the PNM and PNG it writes read back as the image's colours, the bytes
//     the file lacks zero, the rest the file's own;
//   - --partial changes nothing for a whole file; a cut one is refused
//     without it and written with it;
//   - --pad auto reads the pad byte where the pixels put it;
//   - rastool's own decode agrees with the one here.
// info and check read any header. Decoding is bounded: the loader of a
// byte-encoded file allocates height x rowStride bytes, and the check here
// holds the whole image, so only images of at most kMaxDecodePixels pixels
// are decoded (a 65535 x 1 row of 32 bits, or 256 x 256).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "fuzz/invariant.h"
#include "raster/byterun.h"
#include "raster/header.h"
#include "raster/rows.h"
#include "refhost/load.h"
#include "refhost/module.h"
#include "tool/cli/options.h"
#include "tool/commands/check.h"
#include "tool/commands/commands.h"
#include "tool/commands/decode_sink.h"
#include "tool/commands/info.h"
#include "tool/files/temporary_file.h"
#include "tool/images/image_io.h"
#include "tool/reading/findings.h"
#include "tool/reading/reading.h"

namespace {

using fuzzing::check;

constexpr uint64_t kMaxDecodePixels = 65536;

// The module and the file of this process, made once.
struct Setup {
  refhost::Module module;
  rastool::TemporaryFile file;
  bool ready = false;
};

Setup& setup() {
  static Setup* made = [] {
    Setup* s = new Setup;
    std::string why;
    if (!refhost::openModule(&s->module, &why)) {
      fprintf(stderr, "rastool_fuzz: %s\n", why.c_str());
      abort();
    }
    if (!s->file.makePrivate("input.ras", &why)) {
      fprintf(stderr, "rastool_fuzz: %s\n", why.c_str());
      abort();
    }
    // The file goes when the process ends normally.
    atexit([] { setup().file.remove(); });
    s->ready = true;
    return s;
  }();
  return *made;
}

// Between the decode sink and the writer: holds the rows as handed on and
// their colours, and aborts on a row out of order.
class Recorder : public refhost::RowSink {
 public:
  explicit Recorder(refhost::RowSink* inner) : inner_(inner) {}
  bool begin(const refhost::ImageLayout& layout) override {
    check(!begun_ && rows.empty());
    begun_ = true;
    layout_ = layout;
    rowBytes_ = rasflt::rowBytesFor(layout.bitsPerPixel, layout.width);
    padLast = layout.padLast;
    return inner_->begin(layout);
  }
  bool row(int32_t index, const unsigned char* data) override {
    check(begun_ && index == static_cast<int32_t>(rows.size()) && index < layout_.height);
    rows.emplace_back(data, data + rowBytes_);
    std::vector<refhost::Rgb> line(static_cast<size_t>(layout_.width));
    refhost::rowColours(layout_, data, line.data());
    colours.insert(colours.end(), line.begin(), line.end());
    return inner_->row(index, data);
  }
  std::vector<std::vector<unsigned char>> rows;
  std::vector<refhost::Rgb> colours;
  bool padLast = false;

 private:
  refhost::RowSink* inner_;
  bool begun_ = false;
  refhost::ImageLayout layout_;
  uint64_t rowBytes_ = 0;
};

struct Decoded {
  bool ok = false;
  std::vector<unsigned char> output;
  std::vector<std::vector<unsigned char>> rows;
  std::vector<refhost::Rgb> colours;
  bool padLast = false;
};

// decodeFile's steps with the output in memory and the rows seen on their
// way to the writer.
Decoded decodeInMemory(const refhost::Module& module, const char* path,
                       rastool::OutputFormat format, bool partial, refhost::PadPlace pad) {
  Decoded result;
  rastool::RasterReading input;
  if (!input.read(path)) return result;
  const rastool::RasterFacts& facts = input.facts();
  FltFormatInfo probed;
  memset(&probed, 0, sizeof probed);
  if (refhost::probeHandle(module, input.handle(), &probed) != FLT_SUCCESS) return result;
  if (probed.width <= 0 || probed.height <= 0) return result;
  if (rastool::sizeAbove16Bits(facts)) return result;  // refused: the module would cut it
  if (!facts.complete && !partial) return result;
  const bool padLast = pad == refhost::PadPlace::kAuto ? facts.pad == rastool::PadReading::kLast
                                                       : pad == refhost::PadPlace::kLast;
  char* bytes = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&bytes, &size);
  check(out != nullptr);
  bool ok = false;
  {
    std::unique_ptr<rastool::ImageWriter> writer = rastool::makeWriter(format, out, 1);
    check(writer != nullptr);
    Recorder recorder(writer.get());
    const rastool::LoadPlan plan = rastool::planLoad(facts, probed, UINT64_MAX, partial);
    check(!plan.refused);
    rastool::PlannedRows sink(&recorder, facts, plan, probed, padLast);
    int32_t status =
        refhost::loadFile(module, input.moduleName().c_str(), sink.loaded(), sink.first());
    ok = status == FLT_SUCCESS && writer->finish();
    if (ok) {
      check(recorder.rows.size() == static_cast<size_t>(probed.height));
      check(sink.padLast() == recorder.padLast);
    }
    result.rows.swap(recorder.rows);
    result.colours.swap(recorder.colours);
    result.padLast = recorder.padLast;
  }
  fclose(out);
  result.output.assign(bytes, bytes + size);
  free(bytes);
  result.ok = ok;
  return result;
}

// The rows the file holds as they lie in it, rows `stride` apart: a plain
// file's bytes (rows with their fill bytes unless the data are exactly
// height x rowBytes, or cut short where ras_length, `length`, counts rows
// without them), a byte-encoded file's stream decoded whole
// into one buffer, one byte longer than the image. *present is the bytes of
// them the file holds (for a stream, what it decodes to, up to that byte).
std::vector<unsigned char> storedImage(const std::vector<unsigned char>& file,
                                       const rasflt::RasterHeader& header, uint64_t length,
                                       uint64_t rowBytes, uint64_t stride, uint64_t* present) {
  const uint64_t height = header.height;
  const uint64_t start = rasflt::kHeaderSize + uint64_t{header.mapLength};
  const uint64_t available = file.size() - start;
  std::vector<unsigned char> image(height * stride + 1, 0);
  if (header.type == rasflt::kTypeByteEncoded) {
    rasflt::MemorySource source(file.data() + start, available);
    const uint32_t count = static_cast<uint32_t>(available);
    *present =
        rasflt::decodeByteRuns(source, count, image.data(), static_cast<uint32_t>(image.size()));
    return image;
  }
  uint64_t rowStep = rasflt::storedRowStride(header.type, available, height, rowBytes);
  // Cut short, with a ras_length that counts rows without fill bytes: they
  // lie so.
  if (available < height * rowBytes && length == height * rowBytes) rowStep = rowBytes;
  *present = available < height * rowStep ? available / rowStep * stride + available % rowStep
                                          : height * stride;
  for (uint64_t y = 0; y < height; ++y) {
    const uint64_t at = start + y * rowStep;
    if (at >= file.size()) break;
    const uint64_t n = file.size() - at < rowBytes ? file.size() - at : rowBytes;
    memcpy(image.data() + y * stride, file.data() + at, static_cast<size_t>(n));
  }
  return image;
}

// What a decode that succeeded must have written.
void checkDecoded(const Decoded& d, const FltFormatInfo& info,
                  const std::vector<unsigned char>& stored, uint64_t present, uint64_t rowBytes,
                  uint64_t stride) {
  rastool::Image image;
  std::string why;
  check(rastool::readImage(d.output, &image, &why));
  check(image.width == info.width && image.height == info.height);
  check(image.pixels == d.colours);
  for (size_t y = 0; y < d.rows.size(); ++y) {
    const uint64_t at = y * stride;
    const uint64_t have = present <= at ? 0 : present - at < rowBytes ? present - at : rowBytes;
    const std::vector<unsigned char>& row = d.rows[y];
    check(memcmp(row.data(), stored.data() + at, static_cast<size_t>(have)) == 0);
    for (uint64_t x = have; x < rowBytes; ++x) check(row[x] == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // libFuzzer keeps its own reports and the sanitizers' when it closes the
  // target's standard output and error; ask for that unless told otherwise.
  static std::vector<char*> args;
  static char quiet[] = "-close_fd_mask=3";
  bool given = false;
  for (int i = 0; i < *argc; ++i) {
    args.push_back((*argv)[i]);
    if (strncmp((*argv)[i], "-close_fd_mask=", 15) == 0) given = true;
  }
  if (!given) args.push_back(quiet);
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size()) - 1;
  *argv = args.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  Setup& s = setup();
  const char* path = s.file.path().c_str();
  FILE* f = fopen(path, "wb");
  check(f != nullptr);
  check(fwrite(data, 1, size, f) == size);
  check(fclose(f) == 0);
  const std::vector<unsigned char> file(data, data + size);

  rastool::Options options;
  options.operands = {path};
  options.quiet = true;
  // info and check, as the command line runs them.
  const int infoStatus = rastool::runInfo(s.module, options);
  options.json = true;
  options.map = true;
  check(rastool::runInfo(s.module, options) == infoStatus);
  const bool sound = rastool::runCheck(options) == 0;
  options.json = false;
  options.map = false;

  rastool::RasterReading reading;
  check(reading.read(path));
  const rastool::RasterFacts& facts = reading.facts();
  check(facts.opened && facts.size == static_cast<int64_t>(size));
  check(sound == facts.findings.empty());
  FltFormatInfo info;
  memset(&info, 0, sizeof info);
  const bool probed = refhost::probeHandle(s.module, reading.handle(), &info) == FLT_SUCCESS;
  check(probed == (infoStatus == 0));
  if (sound) check(probed && info.width > 0 && info.height > 0);
  if (!probed || info.width <= 0 || info.height <= 0) return 0;

  const uint64_t start = uint64_t{rasflt::kHeaderSize} + facts.header.mapLength;
  const bool layout = facts.headerBytes == rasflt::kHeaderSize &&
                      rasflt::hasRowLayout(info.bitsPerPixel) && start <= size;
  check(layout == facts.laidOut);
  const bool pad32 = info.bitsPerPixel == 32;
  if (static_cast<uint64_t>(info.width) * static_cast<uint64_t>(info.height) > kMaxDecodePixels)
    return 0;

  const uint64_t rowBytes = rasflt::rowBytesFor(info.bitsPerPixel, info.width);
  const uint64_t stride = rasflt::evenRowStride(rowBytes);
  const uint64_t imageBytes = stride * static_cast<uint64_t>(info.height);
  uint64_t storedBytes = 0;
  std::vector<unsigned char> stored;
  bool padLast = false;
  if (layout) {
    stored = storedImage(file, facts.header, facts.stored.at(rasflt::kFieldLength), rowBytes,
                         stride, &storedBytes);
    // The reading ends the data where a decode into one buffer does, and
    // check words a cut as decode does.
    const bool encoded = facts.header.type == rasflt::kTypeByteEncoded;
    check(facts.complete == (storedBytes >= imageBytes));
    if (encoded) check(facts.present == storedBytes);
    if (!encoded && !facts.complete) check(facts.present == size - start);
    if (!facts.complete) {
      check(facts.has(encoded ? rastool::FindingCode::kRunsEndEarly
                              : rastool::FindingCode::kEndsInPixels));
    }
    if (pad32) {
      refhost::PadScan scan;
      scan.add(stored.data(),
               static_cast<size_t>((storedBytes < imageBytes ? storedBytes : imageBytes) / 4));
      padLast = scan.padLast();
      check(padLast == (facts.pad == rastool::PadReading::kLast));
      check(padLast == facts.has(rastool::FindingCode::kPadLast));
    }
  }
  const bool complete = !layout || facts.complete;
  const uint64_t present = complete ? UINT64_MAX : storedBytes;
  // Rows without fill bytes that ras_length counts padded: --partial reads
  // the data as padded rows cut short.
  const bool asCut = layout && facts.has(rastool::FindingCode::kUnpaddedOrCut);
  std::vector<unsigned char> cutRows;
  if (asCut) {
    cutRows.assign(file.begin() + static_cast<ptrdiff_t>(start), file.end());
    cutRows.resize(static_cast<size_t>(imageBytes), 0);
  }

  // PNM at every setting, PNG with --partial at each --pad (without it a
  // whole file gives the same, as PNM shows, and a cut one is refused), and
  // rastool's own decode at one setting the input picks.
  const refhost::PadPlace pads[] = {refhost::PadPlace::kAuto, refhost::PadPlace::kFirst,
                                    refhost::PadPlace::kLast};
  struct Setting {
    rastool::OutputFormat format;
    refhost::PadPlace pad;
    bool partial;
  };
  std::vector<Setting> settings;
  for (refhost::PadPlace pad : pads) {
    if (!pad32 && pad != refhost::PadPlace::kAuto) continue;
    settings.push_back({rastool::OutputFormat::kPnm, pad, false});
    settings.push_back({rastool::OutputFormat::kPnm, pad, true});
    settings.push_back({rastool::OutputFormat::kPng, pad, true});
  }
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  const size_t own = hash % settings.size();
  std::vector<unsigned char> whole;
  for (size_t i = 0; i < settings.size(); ++i) {
    const Setting& setting = settings[i];
    const Decoded d = decodeInMemory(s.module, path, setting.format, setting.partial, setting.pad);
    if (sound) check(d.ok);
    if (!complete && !setting.partial) check(!d.ok);
    if (d.ok) {
      check(layout);
      if (asCut && setting.partial)
        checkDecoded(d, info, cutRows, size - start, rowBytes, stride);
      else
        checkDecoded(d, info, stored, present, rowBytes, stride);
      if (setting.pad == refhost::PadPlace::kAuto) check(d.padLast == padLast);
      if (setting.pad != refhost::PadPlace::kAuto)
        check(d.padLast == (setting.pad == refhost::PadPlace::kLast));
      // --partial changes nothing for a whole file.
      if (setting.format == rastool::OutputFormat::kPnm && complete && !asCut) {
        if (!setting.partial) whole = d.output;
        if (setting.partial) check(d.output == whole);
      }
    }
    if (i == own) {
      options.pad = setting.pad;
      options.partial = setting.partial;
      check((rastool::decodeFile(s.module, path, "/dev/null", setting.format, options, false) ==
             0) == d.ok);
    }
  }
  return 0;
}
