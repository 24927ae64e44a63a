// SPDX-License-Identifier: MIT
// The gdk-pixbuf loader's read paths on any input, as gdk-pixbuf drives
// them: incrementally (begin_load, load_increment in pieces of 1 to 64
// bytes chosen from the input's bytes, stop_load), and from a FILE* of a
// regular file (in memory), which it reads where it lies.
// Aborts when the two disagree (one reads and the other refuses, or other
// pixels), when the incremental path announces another size than it reads
// or an area outside the image, or when a read leaves a kernel session
// holding a block or a handle. The corpus is plain raster files.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include "fuzz/invariant.h"
#include "plugins/core/kernel.h"

extern "C" void fill_vtable(GdkPixbufModule* module);

namespace {

struct Seen {
  int width = -1, height = -1;
  GdkPixbuf* pixbuf = nullptr;
  bool outside = false;
};

void sized(gint* width, gint* height, gpointer data) {
  Seen* seen = static_cast<Seen*>(data);
  seen->width = *width;
  seen->height = *height;
}

void prepared(GdkPixbuf* pixbuf, GdkPixbufAnimation*, gpointer data) {
  static_cast<Seen*>(data)->pixbuf = GDK_PIXBUF(g_object_ref(pixbuf));
}

void updated(GdkPixbuf* pixbuf, int x, int y, int width, int height, gpointer data) {
  if (x < 0 || y < 0 || width < 0 || height < 0 || x + width > gdk_pixbuf_get_width(pixbuf) ||
      y + height > gdk_pixbuf_get_height(pixbuf))
    static_cast<Seen*>(data)->outside = true;
}

std::vector<unsigned char> pixelsOf(GdkPixbuf* pixbuf) {
  std::vector<unsigned char> out;
  const guint8* p = gdk_pixbuf_read_pixels(pixbuf);
  const size_t rowBytes = 3 * static_cast<size_t>(gdk_pixbuf_get_width(pixbuf));
  for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); ++y) {
    const guint8* row = p + static_cast<size_t>(y) * gdk_pixbuf_get_rowstride(pixbuf);
    out.insert(out.end(), row, row + rowBytes);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GdkPixbufModule module;
  memset(&module, 0, sizeof module);
  fill_vtable(&module);

  Seen seen;
  GError* error = nullptr;
  gpointer context = module.begin_load(sized, prepared, updated, &seen, &error);
  bool fed = context != nullptr;
  for (size_t at = 0, i = 0; fed && at < size; ++i) {
    const size_t piece = 1 + data[i % size] % 64;
    const size_t n = piece < size - at ? piece : size - at;
    fed = module.load_increment(context, data + at, static_cast<guint>(n), &error);
    at += n;
  }
  const bool stopped = module.stop_load(context, error == nullptr ? &error : nullptr);
  g_clear_error(&error);
  const bool incremental = fed && stopped && seen.pixbuf != nullptr;
  fuzzing::check(!seen.outside);
  fuzzing::check(rasplug::takeLeakedSessions() == 0);

  // A file in memory that is a regular file: the loader reads it where it
  // lies, by pread.
  const int fd = memfd_create("pixbuf_fuzz", 0);
  fuzzing::check(fd >= 0 && write(fd, data, size) == static_cast<ssize_t>(size));
  FILE* file = fdopen(fd, "rb");
  fuzzing::check(file != nullptr);
  GdkPixbuf* whole = module.load(file, &error);
  fclose(file);
  g_clear_error(&error);
  fuzzing::check(rasplug::takeLeakedSessions() == 0);

  fuzzing::check(incremental == (whole != nullptr));
  if (whole != nullptr) {
    fuzzing::check(seen.width == gdk_pixbuf_get_width(whole) &&
                   seen.height == gdk_pixbuf_get_height(whole));
    fuzzing::check(pixelsOf(whole) == pixelsOf(seen.pixbuf));
    g_object_unref(whole);
  }
  if (seen.pixbuf != nullptr) g_object_unref(seen.pixbuf);
  return 0;
}
