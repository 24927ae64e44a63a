// SPDX-License-Identifier: MIT
// The Qt image handler for Sun raster files: reads from any QIODevice,
// sequential ones too, and writes, every read and write through the rasflt
// module linked into the plugin (plugins/core/plugin_core.h).
//
//   canRead()   the magic number, peeked: the device is not consumed
//   read()      the whole device, into the natural format: Mono (1 bit),
//               Indexed8 (4 and 8 bits) with a colour table of every index,
//               RGB32 (24 and 32 bits, the pad byte dropped)
//   option()    Size and ImageFormat from the header, peeked, without
//               decoding the pixels
//   write()     plain rows, or byte-encoded (type 2) with a CompressionRatio
//               above 0 or the sub-type "rle"; the depth as rastool encode
//               chooses it
#ifndef RASFLT_PLUGINS_QT_RAS_HANDLER_H
#define RASFLT_PLUGINS_QT_RAS_HANDLER_H

#include <QImageIOHandler>

class RasHandler : public QImageIOHandler {
 public:
  bool canRead() const override;
  bool read(QImage* image) override;
  bool write(const QImage& image) override;
  bool supportsOption(ImageOption option) const override;
  QVariant option(ImageOption option) const override;
  void setOption(ImageOption option, const QVariant& value) override;

  // Whether the device's next bytes are a raster file's magic number.
  static bool canRead(QIODevice* device);

 private:
  bool rle_ = false;
};

#endif  // RASFLT_PLUGINS_QT_RAS_HANDLER_H
