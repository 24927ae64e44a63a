// SPDX-License-Identifier: MIT
// The Qt handler's read on any input, from a sequential device and from a
// buffer, with the size and format it tells beforehand. Aborts when the
// two reads disagree, when a read gives another size or format than the
// handler told, when canRead or option() consumed the device, or when a
// read leaves a kernel session holding a block or a handle. The corpus is
// plain raster files.
#include <stdint.h>

#include <QBuffer>
#include <QImage>

#include "fuzz/invariant.h"
#include "plugins/core/kernel.h"
#include "plugins/qt/ras_handler.h"
#include "tests/plugins/sequential_bytes.h"

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qInstallMessageHandler(quiet);
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
  SequentialBytes pipe(bytes);
  pipe.open(QIODevice::ReadOnly);
  RasHandler fromPipe;
  fromPipe.setDevice(&pipe);
  const bool could = fromPipe.canRead();
  const QVariant told = fromPipe.option(QImageIOHandler::Size);
  const QVariant toldFormat = fromPipe.option(QImageIOHandler::ImageFormat);
  fuzzing::check(pipe.pos() == 0);
  QImage a;
  const bool readA = fromPipe.read(&a);
  fuzzing::check(rasplug::takeLeakedSessions() == 0);

  QByteArray copy = bytes;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  RasHandler fromBuffer;
  fromBuffer.setDevice(&buffer);
  QImage b;
  const bool readB = fromBuffer.read(&b);
  fuzzing::check(rasplug::takeLeakedSessions() == 0);

  fuzzing::check(readA == readB);
  if (readA) {
    fuzzing::check(could);
    fuzzing::check(told.toSize() == a.size());
    fuzzing::check(toldFormat.value<QImage::Format>() == a.format());
    fuzzing::check(a == b);
  }
  return 0;
}
