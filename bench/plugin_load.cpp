// SPDX-License-Identifier: MIT
// One load of a raster file through a toolkit, as a program does, for
// bench/plugins to time as a whole process (the plugins are found through
// GDK_PIXBUF_MODULE_FILE and QT_PLUGIN_PATH):
//   plugin_load gdk FILE [OUT.ppm]         gdk_pixbuf_new_from_file
//   plugin_load gdk-loader FILE [OUT.ppm]  a GdkPixbufLoader fed 64 KiB at a time
//   plugin_load qt FILE [OUT.ppm]          QImageReader on the file
//   plugin_load gdk-share FILE | gdk-loader-share FILE | qt-share FILE
//       the toolkit's own share of a load, with no decoding: its image of
//       the file's size and natural format made and every byte of it
//       written once (and for gdk-loader-share the file read in the pieces
//       that the program feeds the loader)
//   plugin_load none FILE                  the toolkit set up, nothing read
// With OUT.ppm the pixels are written there, for the check before timing.
// gdk-pixbuf's headers before Qt's, whose `signals` they use as a name.
#if defined(RASFLT_WITH_GDK)
#include <gdk-pixbuf/gdk-pixbuf.h>
#endif
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <vector>

namespace {

bool writePpm(const char* path, int width, int height, const std::vector<const uint8_t*>& rows) {
  FILE* out = fopen(path, "wb");
  if (out == nullptr) return false;
  fprintf(out, "P6\n%d %d\n255\n", width, height);
  for (const uint8_t* row : rows) fwrite(row, 1, 3 * static_cast<size_t>(width), out);
  return fclose(out) == 0;
}

// The width, height and depth of a raster file's header.
bool sizeOf(const char* file, int* width, int* height, int* depth) {
  unsigned char h[16];
  FILE* f = fopen(file, "rb");
  const bool ok = f != nullptr && fread(h, 1, sizeof h, f) == sizeof h;
  if (f != nullptr) fclose(f);
  *width = h[6] << 8 | h[7];
  *height = h[10] << 8 | h[11];
  *depth = h[14] << 8 | h[15];
  return ok;
}

#if defined(RASFLT_WITH_GDK)
int gdkDone(GdkPixbuf* pixbuf, const char* out) {
  if (pixbuf == nullptr) return fprintf(stderr, "plugin_load: gdk-pixbuf read nothing\n"), 1;
  int status = 0;
  if (out != nullptr) {
    std::vector<const uint8_t*> rows;
    for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); ++y)
      rows.push_back(gdk_pixbuf_read_pixels(pixbuf) +
                     static_cast<size_t>(y) * gdk_pixbuf_get_rowstride(pixbuf));
    status =
        writePpm(out, gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), rows) ? 0 : 1;
  }
  g_object_unref(pixbuf);
  return status;
}

int gdkLoad(const char* file, const char* out, bool incremental) {
  if (!incremental) return gdkDone(gdk_pixbuf_new_from_file(file, nullptr), out);
  FILE* f = fopen(file, "rb");
  if (f == nullptr) return 1;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  static unsigned char piece[65536];
  size_t n;
  bool ok = true;
  while (ok && (n = fread(piece, 1, sizeof piece, f)) > 0)
    ok = gdk_pixbuf_loader_write(loader, piece, n, nullptr);
  fclose(f);
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf != nullptr) g_object_ref(pixbuf);
  g_object_unref(loader);
  return gdkDone(pixbuf, out);
}

int gdkShare(const char* file, bool fed) {
  int width, height, depth;
  if (!sizeOf(file, &width, &height, &depth)) return 1;
  if (fed) {
    FILE* f = fopen(file, "rb");
    static unsigned char piece[65536];
    while (f != nullptr && fread(piece, 1, sizeof piece, f) > 0) {
    }
    if (f != nullptr) fclose(f);
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, 0);
  g_object_unref(pixbuf);
  return 0;
}
#endif

int qtLoad(const char* file, const char* out) {
  QImageReader reader(QString::fromLocal8Bit(file));
  QImage image = reader.read();
  if (image.isNull()) return fprintf(stderr, "plugin_load: Qt read nothing\n"), 1;
  if (out == nullptr) return 0;
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  std::vector<const uint8_t*> rows;
  for (int y = 0; y < rgb.height(); ++y) rows.push_back(rgb.constScanLine(y));
  return writePpm(out, rgb.width(), rgb.height(), rows) ? 0 : 1;
}

int qtShare(const char* file) {
  int width, height, depth;
  if (!sizeOf(file, &width, &height, &depth)) return 1;
  QImage image(width, height,
               depth == 1   ? QImage::Format_Mono
               : depth <= 8 ? QImage::Format_Indexed8
                            : QImage::Format_RGB32);
  image.fill(0);
  return image.isNull();
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc < 3) return fprintf(stderr, "usage: plugin_load MODE FILE [OUT.ppm]\n"), 2;
  const char* mode = argv[1];
  const char* file = argv[2];
  const char* out = argc > 3 ? argv[3] : nullptr;
  if (strcmp(mode, "none") == 0) return 0;
  if (strcmp(mode, "qt") == 0) return qtLoad(file, out);
  if (strcmp(mode, "qt-share") == 0) return qtShare(file);
#if defined(RASFLT_WITH_GDK)
  if (strcmp(mode, "gdk") == 0) return gdkLoad(file, out, false);
  if (strcmp(mode, "gdk-loader") == 0) return gdkLoad(file, out, true);
  if (strcmp(mode, "gdk-share") == 0) return gdkShare(file, false);
  if (strcmp(mode, "gdk-loader-share") == 0) return gdkShare(file, true);
#endif
  return fprintf(stderr, "plugin_load: no mode %s in this build\n", mode), 2;
}
