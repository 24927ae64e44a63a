/* SPDX-License-Identifier: MIT */
/* The gdk-pixbuf loader for Sun raster files: every read and write through
 * the rasflt module linked into it, over the plugins' own kernel, which
 * serves the bytes gdk-pixbuf hands over (plugins/core/plugin_core.h).
 *
 * Reading: from a FILE* (gdk_pixbuf_new_from_file) the file is read where it
 * lies (a regular file; anything else is read into memory first);
 * incrementally (GdkPixbufLoader, and so every GTK
 * program) the bytes are gathered as they come, the size is announced as
 * soon as the header is in, and the image is read when the last bytes have
 * come, each row announced (area-updated) as the module hands it over.
 * Images are RGB, 8 bits a channel, without alpha.
 *
 * Writing: gdk_pixbuf_save (..., "ras", ..., "rle", "1", NULL) writes a
 * byte-encoded file; the depth is chosen as rastool encode chooses it.
 * Alpha is dropped. */
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "plugins/core/plugin_core.h"

typedef struct {
  GdkPixbufModuleSizeFunc sizeFunc;
  GdkPixbufModulePreparedFunc preparedFunc;
  GdkPixbufModuleUpdatedFunc updatedFunc;
  gpointer userData;
  GByteArray* bytes;
  gboolean sized;  /* the size has been announced */
  gboolean ignore; /* the size function asked for no image (0 x 0) */
} LoadContext;

/* What a read hands the toolkit: the pixbuf, made once the file passed its
 * checks. */
typedef struct {
  LoadContext* context; /* null for a load from a FILE* */
  GdkPixbuf* pixbuf;
} ReadState;

static void setError(GError** error, int code, const char* words) {
  g_set_error(error, GDK_PIXBUF_ERROR, code, "Sun raster file: %s", words);
}

static void freePixels(guchar* pixels, gpointer data) {
  (void)data;
  g_free(pixels);
}

/* The pixbuf, its rows 4-byte aligned as gdk_pixbuf_new makes them, over
 * zeroed memory: a viewer may show it before its rows come, and a large
 * zeroed block costs no pass of its own. */
static int beginImage(void* data, const RasfltImageInfo* info, RasfltTarget* target, char* error) {
  ReadState* state = data;
  const size_t stride = ((size_t)info->width * 3 + 3) / 4 * 4;
  guchar* pixels = g_try_malloc0_n((gsize)info->height, stride);
  if (pixels == NULL) {
    snprintf(error, RASFLT_PLUGIN_ERROR_SIZE, "not enough memory for %d x %d pixels",
             (int)info->width, (int)info->height);
    return 0;
  }
  state->pixbuf = gdk_pixbuf_new_from_data(pixels, GDK_COLORSPACE_RGB, FALSE, 8, info->width,
                                           info->height, (int)stride, freePixels, NULL);
  target->kind = RASFLT_PIXELS_RGB24;
  target->pixels = pixels;
  target->stride = stride;
  if (state->context != NULL && state->context->preparedFunc != NULL)
    state->context->preparedFunc(state->pixbuf, NULL, state->context->userData);
  return 1;
}

static void rowsDone(void* data, int32_t first, int32_t count) {
  ReadState* state = data;
  LoadContext* context = state->context;
  if (context != NULL && context->updatedFunc != NULL)
    context->updatedFunc(state->pixbuf, 0, first, gdk_pixbuf_get_width(state->pixbuf), count,
                         context->userData);
}

/* Reads the file `input` holds; the pixbuf, or null with *error set. */
static GdkPixbuf* readImage(const RasfltInput* input, LoadContext* context, GError** error) {
  ReadState state = {context, NULL};
  RasfltReader reader = {beginImage, rowsDone, &state};
  char words[RASFLT_PLUGIN_ERROR_SIZE];
  if (rasfltReadInput(input, &reader, words) == 1) return state.pixbuf;
  if (state.pixbuf != NULL) g_object_unref(state.pixbuf);
  setError(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, words);
  return NULL;
}

static GdkPixbuf* readBytes(const guint8* bytes, size_t size, LoadContext* context,
                            GError** error) {
  RasfltInput input = {size, bytes, NULL, NULL};
  return readImage(&input, context, error);
}

/* `count` bytes of the file at `offset`, read where they lie. */
static uint32_t readAt(void* data, uint64_t offset, unsigned char* out, uint32_t count) {
  const int fd = *(const int*)data;
  uint32_t done = 0;
  while (done < count) {
    const ssize_t got = pread(fd, out + done, count - done, (off_t)(offset + done));
    if (got <= 0) break;
    done += (uint32_t)got;
  }
  return done;
}

static GdkPixbuf* loadFile(FILE* file, GError** error) {
  GByteArray* bytes;
  guint8 chunk[65536];
  size_t n;
  GdkPixbuf* pixbuf = NULL;
  int fd = fileno(file);
  struct stat about;
  if (fd >= 0 && fstat(fd, &about) == 0 && S_ISREG(about.st_mode)) {
    RasfltInput input = {(uint64_t)about.st_size, NULL, readAt, &fd};
    return readImage(&input, NULL, error);
  }
  bytes = g_byte_array_new();
  while ((n = fread(chunk, 1, sizeof chunk, file)) > 0) g_byte_array_append(bytes, chunk, (guint)n);
  if (ferror(file))
    setError(error, GDK_PIXBUF_ERROR_FAILED, "cannot be read");
  else
    pixbuf = readBytes(bytes->data, bytes->len, NULL, error);
  g_byte_array_unref(bytes);
  return pixbuf;
}

static gpointer beginLoad(GdkPixbufModuleSizeFunc sizeFunc,
                          GdkPixbufModulePreparedFunc preparedFunc,
                          GdkPixbufModuleUpdatedFunc updatedFunc, gpointer userData,
                          GError** error) {
  LoadContext* context = g_new0(LoadContext, 1);
  (void)error;
  context->sizeFunc = sizeFunc;
  context->preparedFunc = preparedFunc;
  context->updatedFunc = updatedFunc;
  context->userData = userData;
  context->bytes = g_byte_array_new();
  return context;
}

static gboolean loadIncrement(gpointer data, const guchar* buf, guint size, GError** error) {
  LoadContext* context = data;
  RasfltImageInfo info;
  char words[RASFLT_PLUGIN_ERROR_SIZE];
  int known;
  if (context->ignore) return TRUE;
  g_byte_array_append(context->bytes, buf, size);
  if (context->sized) return TRUE;
  /* The size as soon as the header is in; a header no read would take
   * stops the load at once. */
  known = rasfltPeek(context->bytes->data, context->bytes->len, &info, words);
  if (known < 0) return TRUE;
  if (known == 0) {
    setError(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, words);
    return FALSE;
  }
  context->sized = TRUE;
  if (context->sizeFunc != NULL) {
    gint width = info.width, height = info.height;
    context->sizeFunc(&width, &height, context->userData);
    if (width == 0 || height == 0) {
      /* Only the size was wanted (gdk_pixbuf_get_file_info). */
      context->ignore = TRUE;
      g_byte_array_set_size(context->bytes, 0);
    }
  }
  return TRUE;
}

static gboolean stopLoad(gpointer data, GError** error) {
  LoadContext* context = data;
  gboolean ok = TRUE;
  if (!context->ignore) {
    GdkPixbuf* pixbuf = readBytes(context->bytes->data, context->bytes->len, context, error);
    ok = pixbuf != NULL;
    /* The loader took its own reference in the prepared callback. */
    if (pixbuf != NULL) g_object_unref(pixbuf);
  }
  g_byte_array_unref(context->bytes);
  g_free(context);
  return ok;
}

/* "rle": "1", "yes" or "true" for a byte-encoded file; "0", "no" or
 * "false" for a plain one. */
static gboolean rleOption(gchar** keys, gchar** values, gboolean* rle, GError** error) {
  *rle = FALSE;
  for (; keys != NULL && *keys != NULL; ++keys, ++values) {
    if (strcmp(*keys, "rle") != 0) {
      g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_BAD_OPTION,
                  "Sun raster files take no option \"%s\" (only \"rle\")", *keys);
      return FALSE;
    }
    if (strcmp(*values, "1") == 0 || strcmp(*values, "yes") == 0 || strcmp(*values, "true") == 0) {
      *rle = TRUE;
    } else if (strcmp(*values, "0") == 0 || strcmp(*values, "no") == 0 ||
               strcmp(*values, "false") == 0) {
      *rle = FALSE;
    } else {
      g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_BAD_OPTION,
                  "the Sun raster option \"rle\" takes 1 or 0, not \"%s\"", *values);
      return FALSE;
    }
  }
  return TRUE;
}

typedef struct {
  GdkPixbufSaveFunc func;
  gpointer userData;
  FILE* file;
  GError* error; /* the save function's own, when it failed */
} Sink;

static uint32_t writeBytes(void* data, const unsigned char* bytes, uint32_t count) {
  Sink* sink = data;
  if (sink->file != NULL) return (uint32_t)fwrite(bytes, 1, count, sink->file);
  if (sink->error != NULL) return 0;
  return sink->func((const gchar*)bytes, count, &sink->error, sink->userData) ? count : 0;
}

static gboolean saveTo(Sink* sink, GdkPixbuf* pixbuf, gchar** keys, gchar** values,
                       GError** error) {
  gboolean rle;
  char words[RASFLT_PLUGIN_ERROR_SIZE];
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  if (!rleOption(keys, values, &rle, error)) return FALSE;
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || (channels != 3 && channels != 4)) {
    setError(error, GDK_PIXBUF_ERROR_UNSUPPORTED_OPERATION, "only 8-bit RGB images are written");
    return FALSE;
  }
  if (rasfltWrite(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf),
                  gdk_pixbuf_read_pixels(pixbuf), (size_t)gdk_pixbuf_get_rowstride(pixbuf),
                  channels, rle, writeBytes, sink, words) == 1)
    return TRUE;
  if (sink->error != NULL) {
    g_propagate_error(error, sink->error);
    sink->error = NULL;
  } else {
    setError(error, GDK_PIXBUF_ERROR_FAILED, words);
  }
  return FALSE;
}

static gboolean saveFile(FILE* file, GdkPixbuf* pixbuf, gchar** keys, gchar** values,
                         GError** error) {
  Sink sink = {NULL, NULL, file, NULL};
  return saveTo(&sink, pixbuf, keys, values, error);
}

static gboolean saveToCallback(GdkPixbufSaveFunc func, gpointer userData, GdkPixbuf* pixbuf,
                               gchar** keys, gchar** values, GError** error) {
  Sink sink = {func, userData, NULL, NULL};
  return saveTo(&sink, pixbuf, keys, values, error);
}

static gboolean saveOptionSupported(const gchar* key) { return strcmp(key, "rle") == 0; }

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module);
G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info);

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module) {
  module->load = loadFile;
  module->begin_load = beginLoad;
  module->load_increment = loadIncrement;
  module->stop_load = stopLoad;
  module->save = saveFile;
  module->save_to_callback = saveToCallback;
  module->is_save_option_supported = saveOptionSupported;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info) {
  static GdkPixbufModulePattern signature[] = {
      {(char*)"\x59\xa6\x6a\x95", NULL, 100},
      {NULL, NULL, 0},
  };
  static gchar* mimeTypes[] = {(gchar*)"image/x-sun-raster", NULL};
  static gchar* extensions[] = {(gchar*)"ras", (gchar*)"sun",  (gchar*)"rs",   (gchar*)"im1",
                                (gchar*)"im8", (gchar*)"im24", (gchar*)"im32", NULL};
  info->name = (gchar*)"ras";
  info->signature = signature;
  info->description = (gchar*)"Sun raster";
  info->mime_types = mimeTypes;
  info->extensions = extensions;
  info->flags = GDK_PIXBUF_FORMAT_WRITABLE | GDK_PIXBUF_FORMAT_THREADSAFE;
  info->license = (gchar*)"MIT";
}
