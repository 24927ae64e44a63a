// SPDX-License-Identifier: MIT
// Every kernel fault through each plugin, the SQLite way (as
// tests/unit/fault_sweep_test.cpp does for the module): run a scenario
// through the plugin's own entry points once and count the calls of the
// plugins' kernel, then make each call fail in turn, once and from then
// on. Every run must end with an error or with exactly the result of the
// run without faults (never other pixels or other bytes for a success),
// and no session may end with a block or a handle still held. Each sweep
// prints how many fault points it covered.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <functional>
#include <string>
#include <vector>

#include "plugins/core/kernel.h"
#include "plugins/qt/ras_handler.h"
#include "raster/rows.h"
#include "tests/plugins/sequential_bytes.h"
#include "tests/testkit/raster_file.h"
#include "tests/testkit/reference_codec.h"

// The function gdk-pixbuf looks up in a loader module to fill its table; declared here because the
// tests call the table directly, without gdk-pixbuf's module search.
extern "C" void fill_vtable(GdkPixbufModule* module);

namespace {

using Bytes = std::vector<unsigned char>;

// What a run gave: nothing (a failure), or the pixels or file bytes.
struct Outcome {
  // False until a run has its result in hand, so each early return counts as a failure.
  bool ok = false;
  Bytes bytes;
};

// Runs the scenario once under a default plan to count its kernel calls, then twice per call: a
// scenario of 12 calls gives 24 fault points. The scenario must make the same calls each time, or
// call k would not be the one counted.
int sweep(const std::string& name, const std::function<Outcome()>& run) {
  SCOPED_TRACE(name);
  rasplug::FaultPlan plan;
  // The kernel is given the address of this local, so it has to be withdrawn before the function
  // returns.
  rasplug::setFaultPlan(&plan);
  (void)rasplug::takeLeakedSessions();
  const Outcome clean = run();
  // Copied now, because each later run resets the plan and its counter with it.
  const uint64_t calls = plan.calls;
  EXPECT_TRUE(clean.ok);
  EXPECT_GT(calls, 0u);
  EXPECT_EQ(rasplug::takeLeakedSessions(), 0);
  int points = 0;
  for (uint64_t k = 1; k <= calls; ++k) {
    for (bool persistent : {false, true}) {
      SCOPED_TRACE("call " + std::to_string(k) +
                   (persistent ? " fails from then on" : " fails once"));
      // Assigned in place: the counter and the fired flag start afresh while the address given to
      // the kernel stays the same.
      plan = rasplug::FaultPlan();
      plan.failAt = k;
      plan.persistent = persistent;
      const Outcome faulted = run();
      // Up to the fault the run repeats the clean one, so call k must be reached; a plan that did
      // not fire would mean the point tested nothing.
      EXPECT_TRUE(plan.fired);
      // A fault need not fail the run, but a run that reports success has to match the clean bytes
      // exactly.
      if (faulted.ok) {
        EXPECT_EQ(faulted.bytes, clean.bytes) << "a success with other results";
      }
      EXPECT_EQ(rasplug::takeLeakedSessions(), 0) << "a session kept a block or a handle";
      ++points;
    }
  }
  rasplug::setFaultPlan(nullptr);
  return points;
}

void report(const char* what, int scenarios, int points) {
  printf("fault sweep: %s, %d scenarios, %d fault points\n", what, scenarios, points);
}

// Repeatable bytes that differ by seed. With seed 3, byte 0 is 39, byte 1 is 7 + 39 = 46, and byte
// 9 is 63 + 39 + 1 = 103; larger sums wrap at 256.
Bytes pattern(size_t n, unsigned seed) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(i * 7 + seed * 13 + i / 9);
  return out;
}

struct FileCase {
  std::string name;
  Bytes bytes;
};

// Ten small files: two types at five depths each. Type 1 stores the image as it is, type 2 stores
// it as byte runs.
std::vector<FileCase> files() {
  std::vector<FileCase> out;
  const int32_t width = 9, height = 5;
  for (uint32_t type : {1u, 2u}) {
    for (int32_t depth : {1, 4, 8, 24, 32}) {
      const size_t stride = static_cast<size_t>(rasflt::rowStrideFor(depth, width));
      Bytes image = pattern(stride * height, static_cast<unsigned>(depth));
      // 32 bits: every pixel ends in a zero (read pad last) in one case.
      if (depth == 32 && type == 2)
        for (size_t i = 3; i < image.size(); i += 4) image[i] = 0;
      // Stays empty for the other depths, which then get map type 0 and length 0.
      Bytes map;
      if (depth == 8) map = pattern(9, 3);  // 3 colours: most indices lie beyond
      // Encoded only after the pad bytes were zeroed, so the stream carries the changed image.
      const Bytes data = type == 2 ? testkit::referenceEncode(image) : image;
      out.push_back({"type " + std::to_string(type) + ", " + std::to_string(depth) + " bits",
                     testkit::RasterFile()
                         .width(width)
                         .height(height)
                         .depth(static_cast<uint32_t>(depth))
                         .type(type)
                         .mapType(map.empty() ? 0 : 1)
                         .mapLength(static_cast<uint32_t>(map.size()))
                         .map(map)
                         .data(data)
                         .bytes()});
    }
  }
  return out;
}

// Copies three bytes per pixel and leaves out the padding between rows, whose contents are
// undefined: 9 pixels take 27 bytes of a row that may span 28.
Bytes pixelsOf(GdkPixbuf* pixbuf) {
  const guint8* p = gdk_pixbuf_read_pixels(pixbuf);
  const size_t rowBytes = 3 * static_cast<size_t>(gdk_pixbuf_get_width(pixbuf));
  Bytes out;
  for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); ++y) {
    const guint8* row = p + static_cast<size_t>(y) * gdk_pixbuf_get_rowstride(pixbuf);
    out.insert(out.end(), row, row + rowBytes);
  }
  return out;
}

Bytes pixelsOf(const QImage& image) {
  // One common format, so images of any depth compare as plain RGB; scan lines are padded to 4
  // bytes, hence the copy row by row.
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  Bytes out;
  for (int y = 0; y < rgb.height(); ++y)
    out.insert(out.end(), rgb.constScanLine(y), rgb.constScanLine(y) + 3 * rgb.width());
  return out;
}

GdkPixbufModule pixbufModule() {
  GdkPixbufModule module;
  // Entries that fill_vtable leaves unset are then null instead of stack contents.
  memset(&module, 0, sizeof module);
  fill_vtable(&module);
  return module;
}

// From a FILE* of a regular file (read where it lies, by pread), or of a
// stream in memory (read into memory first).
Outcome gdkFromFile(const Bytes& bytes, bool regular) {
  GdkPixbufModule module = pixbufModule();
  FILE* file = nullptr;
  if (regular) {
    // An anonymous file with a real descriptor. The write leaves its offset at the end and nothing
    // rewinds it, so a load can succeed only if it does not start from the current position.
    const int fd = memfd_create("fault_sweep", 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    file = fdopen(fd, "rb");
  } else {
    // A stream without a descriptor behind it, which rules out pread. The cast only suits the
    // signature: mode "rb" writes nothing.
    file = fmemopen(const_cast<unsigned char*>(bytes.data()), bytes.size(), "rb");
  }
  GError* error = nullptr;
  GdkPixbuf* pixbuf = module.load(file, &error);
  fclose(file);
  Outcome out;
  if (pixbuf == nullptr) {
    g_clear_error(&error);
    return out;
  }
  out.ok = true;
  out.bytes = pixelsOf(pixbuf);
  g_object_unref(pixbuf);
  return out;
}

// Takes a reference of its own, so the pixbuf outlives the load context; gdkIncrementally drops
// it.
void prepared(GdkPixbuf* pixbuf, GdkPixbufAnimation*, gpointer data) {
  *static_cast<GdkPixbuf**>(data) = GDK_PIXBUF(g_object_ref(pixbuf));
}

// Feeds the loader 40 bytes at a time, the last piece shorter: 100 bytes go as 40, 40 and 20. The
// first failed increment ends the feeding.
Outcome gdkIncrementally(const Bytes& bytes) {
  GdkPixbufModule module = pixbufModule();
  GdkPixbuf* pixbuf = nullptr;
  GError* error = nullptr;
  gpointer context = module.begin_load(nullptr, prepared, nullptr, &pixbuf, &error);
  bool ok = context != nullptr;
  for (size_t at = 0; ok && at < bytes.size(); at += 40)
    ok = module.load_increment(context, bytes.data() + at,
                               static_cast<guint>(std::min<size_t>(40, bytes.size() - at)), &error);
  // Stands left of the && so that it also runs after a failed increment, as it ends the load and
  // releases the context. An error already set is not passed again, since a GError must not be
  // overwritten.
  ok = module.stop_load(context, error == nullptr ? &error : nullptr) && ok;
  g_clear_error(&error);
  Outcome out;
  // A pixbuf alone proves nothing: it is announced before its pixels are complete, and a later
  // step may still fail.
  out.ok = ok && pixbuf != nullptr;
  if (out.ok) out.bytes = pixelsOf(pixbuf);
  if (pixbuf != nullptr) g_object_unref(pixbuf);
  return out;
}

gboolean collect(const gchar* buf, gsize count, GError**, gpointer data) {
  Bytes* out = static_cast<Bytes*>(data);
  out->insert(out->end(), buf, buf + count);
  return TRUE;
}

Outcome gdkSave(GdkPixbuf* pixbuf, bool rle) {
  GdkPixbufModule module = pixbufModule();
  char key[] = "rle", one[] = "1", zero[] = "0";
  // Both lists end in a null pointer and run in parallel, one value to each key.
  gchar* keys[] = {key, nullptr};
  gchar* values[] = {rle ? one : zero, nullptr};
  Outcome out;
  GError* error = nullptr;
  out.ok = module.save_to_callback(collect, &out.bytes, pixbuf, keys, values, &error);
  g_clear_error(&error);
  // The callback may have received part of the file before the failure; a failed outcome carries
  // no bytes.
  if (!out.ok) out.bytes.clear();
  return out;
}

// Drives the handler directly, without Qt's plugin search. The sequential device hands its bytes
// out once, in small pieces, and cannot seek back.
Outcome qtRead(const Bytes& bytes, bool sequential) {
  QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
  QBuffer plain(&data);
  SequentialBytes pipe(data);
  QIODevice* device = sequential ? static_cast<QIODevice*>(&pipe) : &plain;
  device->open(QIODevice::ReadOnly);
  RasHandler handler;
  handler.setDevice(device);
  QImage image;
  Outcome out;
  out.ok = handler.read(&image);
  if (out.ok) out.bytes = pixelsOf(image);
  return out;
}

Outcome qtWrite(const QImage& image, bool rle) {
  QByteArray data;
  QBuffer device(&data);
  device.open(QIODevice::WriteOnly);
  RasHandler handler;
  handler.setDevice(&device);
  // Set before the write, which is when the handler needs to know the encoding.
  handler.setOption(QImageIOHandler::SubType, QByteArray(rle ? "rle" : "standard"));
  Outcome out;
  out.ok = handler.write(image);
  if (out.ok) out.bytes.assign(data.begin(), data.end());
  return out;
}

// Drops Qt's messages, so that hundreds of runs failing on purpose do not flood the test's output.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Images to save: black and white, a few colours, many.
std::vector<std::pair<std::string, Bytes>> rgbImages(int width, int height) {
  std::vector<std::pair<std::string, Bytes>> out;
  Bytes bw(3 * width * height), few(3 * width * height), many(3 * width * height);
  for (size_t i = 0; i < bw.size(); ++i) {
    bw[i] = (i / 3) % 3 == 0 ? 0 : 255;
    // i / 3 is the pixel and i % 3 the channel: pixel 1 is 40, 41, 42, and pixel 5 repeats pixel
    // 0, which makes five colours.
    few[i] = static_cast<unsigned char>((i / 3) % 5 * 40 + i % 3);
    many[i] = static_cast<unsigned char>(i * 37 % 251);
  }
  out.push_back({"black and white", bw});
  out.push_back({"5 colours", few});
  out.push_back({"many colours", many});
  return out;
}

// Three ways of reading for each of the 10 files, and two ways of saving for each of the 3 images:
// 36 scenarios.
TEST(PluginFaultSweep, EveryKernelFaultOfTheGdkPixbufLoader) {
  int scenarios = 0, points = 0;
  for (const FileCase& f : files()) {
    points += sweep(f.name + " from a file", [&f] { return gdkFromFile(f.bytes, true); });
    points += sweep(f.name + " from a stream", [&f] { return gdkFromFile(f.bytes, false); });
    points += sweep(f.name + " incrementally", [&f] { return gdkIncrementally(f.bytes); });
    scenarios += 3;
  }
  const int width = 23, height = 4;  // 23 x 4 > 256 pixels
  for (auto& [name, rgb] : rgbImages(width, height)) {
    // Wraps the bytes without copying them and with no destroy function, so rgb must outlive the
    // pixbuf, which is released at the end of each round.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, width,
                                                 height, 3 * width, nullptr, nullptr);
    for (bool rle : {false, true}) {
      points += sweep(name + (rle ? ", saved byte-encoded" : ", saved"),
                      [pixbuf, rle] { return gdkSave(pixbuf, rle); });
      ++scenarios;
    }
    g_object_unref(pixbuf);
  }
  report("gdk-pixbuf loader", scenarios, points);
}

// Two devices for each of the 10 files, and two encodings for each of the 3 images: 26 scenarios.
TEST(PluginFaultSweep, EveryKernelFaultOfTheQtHandler) {
  qInstallMessageHandler(quiet);
  int scenarios = 0, points = 0;
  for (const FileCase& f : files()) {
    for (bool sequential : {false, true}) {
      points += sweep(f.name + (sequential ? " from a sequential device" : " from a buffer"),
                      [&f, sequential] { return qtRead(f.bytes, sequential); });
      ++scenarios;
    }
  }
  const int width = 23, height = 12;
  for (auto& [name, rgb] : rgbImages(width, height)) {
    // Also a view of rgb, not a copy. The row length is given because the rows are packed: 23
    // pixels take 69 bytes, where Qt would otherwise assume rows padded to 72.
    const QImage image(rgb.data(), width, height, 3 * width, QImage::Format_RGB888);
    for (bool rle : {false, true}) {
      points += sweep(name + (rle ? ", written byte-encoded" : ", written"),
                      [&image, rle] { return qtWrite(image, rle); });
      ++scenarios;
    }
  }
  // Null brings back Qt's default handler for whatever runs next in this process.
  qInstallMessageHandler(nullptr);
  report("Qt handler", scenarios, points);
}

}  // namespace
