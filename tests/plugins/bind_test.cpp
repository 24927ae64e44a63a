// SPDX-License-Identifier: MIT
// Both plugins in a process that holds another rasflt module and another
// kernel: this program links librasflt.so (which needs the stand-in
// libhostkern.so.0, loaded with it) and exports kernel services of its own
// (examples/countkern.c, which count every call), so that the global scope
// offers the process's first fltInfo, fltLoad and fltSave and host*
// definitions to anyone who asks. Reading FILE through gdk-pixbuf (our
// loader, from a file and incrementally) and through Qt (our plugin), before
// and after a load of FILE through librasflt.so, must give WANT's pixels
// and never call the program's services; the load through librasflt.so
// must call them, which shows they were there to be bound to.
//   bind_test FILE WANT.ppm   (GDK_PIXBUF_MODULE_FILE and QT_PLUGIN_PATH
//                              name our plugins)
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdio.h>
#include <string.h>

#include <QGuiApplication>
#include <QImage>
#include <string>
#include <vector>

extern "C" {
#include "examples/countkern.h"
}

namespace {

int failures = 0;

void fail(const std::string& what) {
  fprintf(stderr, "bind_test: %s\n", what.c_str());
  ++failures;
}

std::vector<unsigned char> readPpm(const char* path, int* width, int* height) {
  std::vector<unsigned char> pixels;
  FILE* f = fopen(path, "rb");
  int maxval = 0;
  if (f == nullptr || fscanf(f, "P6 %d %d %d", width, height, &maxval) != 3 || fgetc(f) == EOF) {
    if (f != nullptr) fclose(f);
    return pixels;
  }
  pixels.resize(static_cast<size_t>(3 * *width * *height));
  if (fread(pixels.data(), 1, pixels.size(), f) != pixels.size()) pixels.clear();
  fclose(f);
  return pixels;
}

std::vector<unsigned char> rgbOf(GdkPixbuf* pixbuf) {
  std::vector<unsigned char> out;
  const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  for (int y = 0; y < h; ++y) {
    const guint8* row = pixels + static_cast<size_t>(y) * gdk_pixbuf_get_rowstride(pixbuf);
    out.insert(out.end(), row, row + 3 * w);
  }
  return out;
}

std::vector<unsigned char> rgbOf(const QImage& image) {
  std::vector<unsigned char> out;
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  for (int y = 0; y < rgb.height(); ++y)
    out.insert(out.end(), rgb.constScanLine(y), rgb.constScanLine(y) + 3 * rgb.width());
  return out;
}

// Reads FILE through both toolkits; every reading must be WANT.
void readThroughToolkits(const char* file, const std::vector<unsigned char>& want,
                         const char* when) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file, &error);
  if (pixbuf == nullptr) {
    fail(std::string(when) + ": gdk-pixbuf: " + error->message);
    g_error_free(error);
  } else {
    if (rgbOf(pixbuf) != want) fail(std::string(when) + ": gdk-pixbuf read other pixels");
    g_object_unref(pixbuf);
  }
  gchar* bytes = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(file, &bytes, &size, nullptr)) return fail("cannot read the file");
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool written = true;
  for (gsize at = 0; at < size && written; at += 100)
    written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes) + at,
                                      size - at < 100 ? size - at : 100, nullptr);
  if (!gdk_pixbuf_loader_close(loader, nullptr) || gdk_pixbuf_loader_get_pixbuf(loader) == nullptr)
    fail(std::string(when) + ": GdkPixbufLoader failed");
  else if (rgbOf(gdk_pixbuf_loader_get_pixbuf(loader)) != want)
    fail(std::string(when) + ": GdkPixbufLoader read other pixels");
  g_object_unref(loader);
  g_free(bytes);
  const QImage image(QString::fromLocal8Bit(file));
  if (image.isNull())
    fail(std::string(when) + ": Qt read nothing");
  else if (rgbOf(image) != want)
    fail(std::string(when) + ": Qt read other pixels");
}

int32_t FLT_CALL keepNothing(FltFormatInfo*, FltBitmap*, unsigned char*, int32_t, int32_t, int32_t,
                             FltHostValue) {
  return 1;
}

// Loads FILE through librasflt.so, whose kernel calls the program's.
bool loadThroughLibrary(const char* file) {
  FltFormatInfo info;
  FltProbeRequest probe;
  memset(&info, 0, sizeof info);
  memset(&probe, 0, sizeof probe);
  const int32_t handle = hostOpen(file, HOST_O_BINARY, HOST_S_IREAD);
  if (handle < 0) return false;
  probe.fileHandle = handle;
  probe.formatInfo = &info;
  const int32_t probed = fltInfo(&probe);
  hostClose(handle);
  if (probed != FLT_SUCCESS) return false;
  FltBitmap bitmap;
  CountkernBitmap own;
  memset(&bitmap, 0, sizeof bitmap);
  memset(&own, 0, sizeof own);
  countkernAttach(&bitmap, &own);
  bitmap.width = info.width;
  bitmap.height = info.height;
  bitmap.bitsPerPixel = info.bitsPerPixel;
  FltLoadRequest load;
  memset(&load, 0, sizeof load);
  load.fileName = file;
  load.bitmap = &bitmap;
  load.rowCallback = keepNothing;
  load.readBufferSize = 32768;
  load.formatInfo = &info;
  return fltLoad(&load) == FLT_SUCCESS;
}

long total(const CountkernCalls& c) {
  return c.open + c.close + c.read + c.seek + c.write + c.alloc + c.free + c.copyRow + c.setPalette;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 3) return fprintf(stderr, "usage: bind_test FILE WANT.ppm\n"), 2;
  int width = 0, height = 0;
  const std::vector<unsigned char> want = readPpm(argv[2], &width, &height);
  if (want.empty()) return fprintf(stderr, "bind_test: cannot read %s\n", argv[2]), 2;
  CountkernCalls before, between, after;
  countkernCalls(&before);
  readThroughToolkits(argv[1], want, "before the library's load");
  countkernCalls(&between);
  if (total(between) != total(before))
    fail("the plugins called the program's kernel services (" +
         std::to_string(total(between) - total(before)) + " calls)");
  if (!loadThroughLibrary(argv[1])) fail("the load through librasflt.so failed");
  countkernCalls(&after);
  if (after.open == between.open || after.read == between.read)
    fail("librasflt.so did not call the program's kernel: the test shows nothing");
  readThroughToolkits(argv[1], want, "after the library's load");
  CountkernCalls last;
  countkernCalls(&last);
  if (total(last) != total(after))
    fail("after the library's load, the plugins called the program's kernel services");
  printf("bind_test: %ld calls of the program's kernel, all by librasflt.so; %d failures\n",
         total(last) - total(before), failures);
  return failures == 0 ? 0 : 1;
}
