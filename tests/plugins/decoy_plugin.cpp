// SPDX-License-Identifier: MIT
// A second plugin claiming "ras", as KImageFormats' kimg_ras does, for the
// test of which one Qt takes: its handler reads any file as one black
// pixel and knows no sub-type option, so that the reading tells whose
// handler read.
#include <QImage>
#include <QImageIOHandler>
#include <QImageIOPlugin>

class DecoyHandler : public QImageIOHandler {
 public:
  bool canRead() const override { return device() != nullptr && device()->peek(1).size() == 1; }
  bool read(QImage* image) override {
    *image = QImage(1, 1, QImage::Format_RGB32);
    image->fill(0);
    return true;
  }
};

class DecoyPlugin : public QImageIOPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QImageIOHandlerFactoryInterface" FILE
                        "decoy_plugin.json")

 public:
  Capabilities capabilities(QIODevice*, const QByteArray& format) const override {
    return format == "ras" || format.isEmpty() ? CanRead : Capabilities();
  }
  QImageIOHandler* create(QIODevice* device, const QByteArray& format) const override {
    QImageIOHandler* handler = new DecoyHandler;
    handler->setDevice(device);
    handler->setFormat(format);
    return handler;
  }
};

#include "decoy_plugin.moc"
