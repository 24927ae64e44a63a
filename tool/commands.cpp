/*
 * Converts raster files to images and images to raster files through a loaded module. Decoding
 * probes the input, checks that its pixel data is there, and lets the loader feed rows straight to
 * an ImageWriter. Encoding reads the whole image into memory, reduces it for the depth and hands a
 * bitmap to saveBitmap. Both write to the temporary path of an AtomicOutput and commit it only
 * after success, except that decoding to "-" writes to standard output. A failure is reported
 * through fail and gives exit status 1.
 */
#include "tool/commands.h"

#include <stdio.h>
#include <string.h>

#include <memory>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "refhost/bitmap.h"
#include "refhost/diagnose.h"
#include "refhost/load.h"
#include "refhost/save.h"
#include "tool/atomic_file.h"
#include "tool/quantise.h"
#include "tool/report.h"

namespace rastool {

int decodeFile(const refhost::Module& module, const std::string& in, const std::string& out,
               OutputFormat format) {
  const refhost::FileFacts facts = refhost::readFileFacts(in.c_str());
  // The comma expression reports first and then yields 1 as the exit status; the same form serves
  // the other early returns.
  if (!facts.opened) return fail(in, "cannot open the file"), 1;
  FltFormatInfo probed;
  memset(&probed, 0, sizeof probed);
  int32_t status = refhost::probeFile(module, in.c_str(), &probed);
  if (status != FLT_SUCCESS) return fail(in, refhost::describeFailure(status, facts, nullptr)), 1;
  // The loader trusts the pixel data: a file that ends early would give rows
  // of whatever no read supplied. Say so before anything is written.
  const std::string missing = refhost::checkPixelData(in.c_str(), facts, probed);
  if (!missing.empty()) return fail(in, missing), 1;
  const bool toStdout = out == "-";
  AtomicOutput atomic;
  FILE* file = stdout;
  std::string why;
  if (toStdout) {
#if defined(_WIN32)
    // In text mode Windows would write every 0x0A byte as 0x0D 0x0A and so corrupt the image data.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
  } else {
    if (!atomic.begin(out, &why)) return fail(out, why), 1;
    file = fopen(atomic.temporaryPath().c_str(), "wb");
    if (file == nullptr) return fail(out, "cannot create the file"), 1;
  }
  std::unique_ptr<ImageWriter> writer = makeWriter(format, file);
  bool ok = false;
  if (writer == nullptr) {
    fail(out, "PNG is not supported in this build (PNM and PAM only)");
  } else {
    status = refhost::loadFile(module, in.c_str(), probed, writer.get());
    if (status == refhost::kStoppedByHost) {
      // An error held by the writer concerns the output, so that name is given; without one the
      // input is named.
      fail(writer->error().empty() ? in : out,
           writer->error().empty() ? "conversion stopped" : writer->error());
    } else if (status != FLT_SUCCESS) {
      fail(in, refhost::describeFailure(status, facts, &probed));
    } else if (!writer->finish()) {
      fail(out, writer->error().empty() ? std::string("cannot write the output") : writer->error());
    } else {
      ok = true;
    }
  }
  // The writer was built on file, so it is destroyed while the stream is still open.
  writer.reset();
  if (!toStdout) {
    // Buffered bytes may reach the disk only at fclose, so a full disk can show up here. The ok
    // test avoids a second message after an earlier failure. Closing also has to come before
    // commit, so that the temporary file is complete.
    if (fclose(file) != 0 && ok) {
      fail(out, "cannot write the output");
      ok = false;
    }
    if (ok && !atomic.commit(&why)) {
      fail(out, why);
      ok = false;
    }
  }
  return ok ? 0 : 1;
}

namespace {

bool readInput(const std::string& in, std::vector<unsigned char>* data) {
  FILE* f = stdin;
  if (in != "-") {
    f = fopen(in.c_str(), "rb");
    if (f == nullptr) return false;
  } else {
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
#endif
  }
  unsigned char buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, f)) > 0)
    data->insert(data->end(), buffer, buffer + got);
  // fread returns 0 both at the end of the file and on an error; ferror tells them apart.
  const bool ok = !ferror(f);
  if (f != stdin) fclose(f);
  return ok;
}

}  // namespace

int encodeFile(const refhost::Module& module, const std::string& in, const std::string& out,
               int32_t depth, bool rle) {
  std::vector<unsigned char> data;
  const std::string inName = in == "-" ? "standard input" : in;
  if (!readInput(in, &data)) return fail(inName, "cannot read the file"), 1;
  Image image;
  std::string why;
  if (!readImage(data, &image, &why)) return fail(inName, why), 1;
  data.clear();

  IndexedImage indexed;
  // depth is passed by pointer and may be changed. The value left in it picks the kind of bitmap
  // below and is the one given to saveBitmap.
  if (!reduceForDepth(image, &depth, &indexed, &why)) return fail(inName, why), 1;
  refhost::Bitmap source;
  if (depth <= 8) {
    // Depths below 8 also use an 8-bit source, one index per byte; saveBitmap is told the depth of
    // the file separately.
    if (!source.create(image.width, image.height, 8)) return fail(inName, "image too large"), 1;
    source.setPalette(indexed.palette.data(), static_cast<int32_t>(indexed.palette.size()));
    for (int32_t y = 0; y < image.height; ++y) {
      // The cast makes the offset a size_t product. Row 50000 of an image 50000 wide starts at
      // 2500000000, more than int32_t can hold.
      memcpy(source.row(y), indexed.indices.data() + static_cast<size_t>(y) * image.width,
             static_cast<size_t>(image.width));
    }
  } else {
    if (!source.create(image.width, image.height, 24)) return fail(inName, "image too large"), 1;
    for (int32_t y = 0; y < image.height; ++y) {
      unsigned char* row = source.row(y);
      for (int32_t x = 0; x < image.width; ++x) {
        refhost::setDirectAt(row, 24, x, image.pixels[static_cast<size_t>(y) * image.width + x]);
      }
    }
  }
  image.pixels.clear();

  AtomicOutput atomic;
  if (!atomic.begin(out, &why)) return fail(out, why), 1;
  const int32_t status =
      refhost::saveBitmap(module, atomic.temporaryPath().c_str(), &source, depth, rle);
  if (status != FLT_SUCCESS) return fail(out, refhost::describeSaveFailure(status, depth)), 1;
  if (!atomic.commit(&why)) return fail(out, why), 1;
  return 0;
}

int runDecode(const refhost::Module& module, const Options& options) {
  return decodeFile(module, options.operands[0], options.operands[1], options.format);
}

int runEncode(const refhost::Module& module, const Options& options) {
  return encodeFile(module, options.operands[0], options.operands[1], options.depth, options.rle);
}

}  // namespace rastool
