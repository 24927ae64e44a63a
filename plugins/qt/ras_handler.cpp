// SPDX-License-Identifier: MIT
#include "plugins/qt/ras_handler.h"

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QSize>
#include <QVariant>
#include <QVector>

#include "plugins/core/plugin_core.h"

namespace {

// Reads and writes Sun raster images for Qt by joining QIODevice and QImage to the rasflt calls
// through small callbacks. On reading, rasflt parses the stream and calls beginImage, which
// allocates the QImage and hands its own pixel memory back as the target, so the rows need no
// second buffer. Header queries only peek, so they can come before read() without moving the
// device. Writing converts the image to RGB888 and passes it on, with rle_ choosing the encoding.
const char kMagic[4] = {'\x59', '\xa6', '\x6a', '\x95'};

// Shared by beginImage and option(), so the ImageFormat reported before reading is the one read()
// allocates. Any kind other than the two named becomes RGB32.
QImage::Format formatOf(int natural) {
  switch (natural) {
    case RASFLT_PIXELS_MONO: return QImage::Format_Mono;
    case RASFLT_PIXELS_INDEX8: return QImage::Format_Indexed8;
    default: return QImage::Format_RGB32;
  }
}

// What the header of the device's file says, peeked; false when it cannot
// tell or the file would be refused.
bool peekHeader(QIODevice* device, RasfltImageInfo* info) {
  if (device == nullptr) return false;
  const QByteArray head = device->peek(32);
  char error[RASFLT_PLUGIN_ERROR_SIZE];
  return rasfltPeek(reinterpret_cast<const unsigned char*>(head.constData()),
                    static_cast<size_t>(head.size()), info, error) == 1;
}

struct ReadState {
  QImage* image;
};

// Called back during the read with the parsed header, before pixels are stored. Returns 1 with
// target filled in, or 0 with the reason in error, which read() then logs.
int beginImage(void* data, const RasfltImageInfo* info, RasfltTarget* target, char* error) {
  ReadState* state = static_cast<ReadState*>(data);
  const QImage::Format format = formatOf(info->natural);
  const QSize size(info->width, info->height);
  QImage image;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
  // Within the reader's allocation limit (QImageReader::setAllocationLimit,
  // QT_IMAGEIO_MAXALLOC), as every Qt 6 handler.
  if (!QImageIOHandler::allocateImage(size, format, &image)) {
    qsnprintf(error, RASFLT_PLUGIN_ERROR_SIZE,
              "%d x %d pixels pass Qt's image allocation limit (QImageReader::allocationLimit) "
              "or the memory there is",
              info->width, info->height);
    return 0;
  }
#else
  image = QImage(size, format);
#endif
  if (image.isNull()) {
    qsnprintf(error, RASFLT_PLUGIN_ERROR_SIZE, "not enough memory for %d x %d pixels", info->width,
              info->height);
    return 0;
  }
  if (info->colours > 0) {
    QVector<QRgb> table(info->colours);
    // The alpha byte is forced to opaque: an entry 0x00102030 becomes 0xFF102030.
    for (int i = 0; i < info->colours; ++i) table[i] = 0xFF000000u | info->palette[i];
    image.setColorTable(table);
  }
  // Moved, not shared: bits() of a shared image would copy it whole.
  state->image->swap(image);
  target->kind = info->natural;
  target->pixels = state->image->bits();
  // QImage pads each row to a multiple of 4 bytes, so the stride can exceed the pixel bytes: a
  // Mono row 33 pixels wide takes 8 bytes, not 5.
  target->stride = static_cast<size_t>(state->image->bytesPerLine());
  return 1;
}

// A device that can seek, read where its bytes lie from `base` on.
struct DeviceInput {
  QIODevice* device;
  qint64 base;
};

uint32_t readAt(void* data, uint64_t offset, unsigned char* out, uint32_t count) {
  DeviceInput* at = static_cast<DeviceInput*>(data);
  if (!at->device->seek(at->base + static_cast<qint64>(offset))) return 0;
  uint32_t done = 0;
  // A device may return fewer bytes than asked, so reading goes on until count is reached or
  // read() gives 0 or -1. The caller sees a short result then.
  while (done < count) {
    const qint64 got = at->device->read(reinterpret_cast<char*>(out) + done, count - done);
    if (got <= 0) break;
    done += static_cast<uint32_t>(got);
  }
  return done;
}

uint32_t writeBytes(void* data, const unsigned char* bytes, uint32_t count) {
  QIODevice* device = static_cast<QIODevice*>(data);
  const qint64 put = device->write(reinterpret_cast<const char*>(bytes), count);
  return put > 0 ? static_cast<uint32_t>(put) : 0;
}

}  // namespace

bool RasHandler::canRead(QIODevice* device) {
  return device != nullptr && device->peek(4) == QByteArray(kMagic, 4);
}

bool RasHandler::canRead() const {
  if (!canRead(device())) return false;
  // After a successful check format() reports "ras", even where create() had set another key such
  // as "sun".
  const_cast<RasHandler*>(this)->setFormat("ras");
  return true;
}

bool RasHandler::read(QImage* image) {
  QIODevice* device = this->device();
  // Decoded into a local image, so a failed read leaves the caller's *image untouched.
  QImage read;
  ReadState state{&read};
  RasfltReader reader = {beginImage, nullptr, &state};
  char error[RASFLT_PLUGIN_ERROR_SIZE];
  int status;
  // A sequential device cannot seek, which readAt relies on, so its remaining bytes are buffered
  // first.
  if (device->isSequential()) {
    const QByteArray bytes = device->readAll();
    status = rasfltRead(reinterpret_cast<const unsigned char*>(bytes.constData()),
                        static_cast<size_t>(bytes.size()), &reader, error);
  } else {
    // Read where the file lies, from where the device stands.
    DeviceInput at{device, device->pos()};
    // Only what lies from the current position on counts: at position 100 of a 1000-byte device
    // the input is 900 bytes, with offset 0 at byte 100. A negative difference becomes 0.
    RasfltInput input = {static_cast<uint64_t>(qMax<qint64>(0, device->size() - at.base)), nullptr,
                         readAt, &at};
    status = rasfltReadInput(&input, &reader, error);
    // readAt leaves the device wherever its last read ended, so the position is set explicitly,
    // after a failure too.
    device->seek(at.base + static_cast<qint64>(input.size));
  }
  if (status != 1) {
    qWarning("Sun raster file: %s", error);
    return false;
  }
  *image = read;
  return true;
}

bool RasHandler::write(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  if (rgb.isNull()) return false;
  char error[RASFLT_PLUGIN_ERROR_SIZE];
  // The 3 is the bytes per pixel of RGB888. Rows are padded here as well: 5 pixels use 15 bytes of
  // a 16-byte stride.
  if (rasfltWrite(rgb.width(), rgb.height(), rgb.constBits(),
                  static_cast<size_t>(rgb.bytesPerLine()), 3, rle_ ? 1 : 0, writeBytes, device(),
                  error) != 1) {
    qWarning("Sun raster file: %s", error);
    return false;
  }
  return true;
}

bool RasHandler::supportsOption(ImageOption option) const {
  return option == Size || option == ImageFormat || option == CompressionRatio ||
         option == SubType || option == SupportedSubTypes;
}

QVariant RasHandler::option(ImageOption option) const {
  RasfltImageInfo info;
  switch (option) {
    case Size:
      if (peekHeader(device(), &info)) return QSize(info.width, info.height);
      return QVariant();
    case ImageFormat:
      if (peekHeader(device(), &info)) return formatOf(info.natural);
      return QVariant();
    case CompressionRatio: return rle_ ? 1 : 0;
    case SubType: return QByteArray(rle_ ? "rle" : "standard");
    case SupportedSubTypes: return QVariant::fromValue(QList<QByteArray>{"standard", "rle"});
    default: return QVariant();
  }
}

// Both options set the same flag, so the later call wins. A ratio of 0, below 0 or not convertible
// to a number selects plain rows.
void RasHandler::setOption(ImageOption option, const QVariant& value) {
  if (option == CompressionRatio) rle_ = value.toInt() > 0;
  if (option == SubType) rle_ = value.toByteArray() == "rle";
}
