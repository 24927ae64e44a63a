// SPDX-License-Identifier: MIT
#include "plugins/qt/ras_plugin.h"

#include "plugins/qt/ras_handler.h"

namespace {

// The keys of ras_plugin.json: the names and extensions of the format.
bool isOurs(const QByteArray& format) {
  static const char* const kKeys[] = {"ras", "sun", "rs", "im1", "im8", "im24", "im32"};
  // Lowercasing makes the match ignore case, so "IM8" is found as "im8".
  const QByteArray lower = format.toLower();
  for (const char* key : kKeys)
    if (lower == key) return true;
  return false;
}

}  // namespace

// A known format name is answered without looking at the device. With no name given, the content
// decides, and only reading can be offered; an unknown name gets no capabilities.
QImageIOPlugin::Capabilities RasPlugin::capabilities(QIODevice* device,
                                                     const QByteArray& format) const {
  if (isOurs(format)) return CanRead | CanWrite;
  if (!format.isEmpty() || device == nullptr || !device->isOpen()) return {};
  Capabilities can;
  if (device->isReadable() && RasHandler::canRead(device)) can |= CanRead;
  return can;
}

// The caller owns the returned handler. An empty format, as when the content was probed, is
// recorded as "ras".
QImageIOHandler* RasPlugin::create(QIODevice* device, const QByteArray& format) const {
  QImageIOHandler* handler = new RasHandler;
  handler->setDevice(device);
  handler->setFormat(format.isEmpty() ? QByteArray("ras") : format);
  return handler;
}
