// SPDX-License-Identifier: MIT
// Reads and writes raster files through Qt's own QImageReader and
// QImageWriter, as any Qt program does, with the plugins Qt finds
// (QT_PLUGIN_PATH): built for Qt 6 and for Qt 5.
//
//   qt_read read OUT FILE...
//       Each FILE read from the file (format found by Qt from the name and
//       the contents) and again from a sequential device holding its bytes
//       (no name, no format: the contents alone). Prints "FILE ok" or
//       "FILE error"; writes the pixels of a file read as OUT/N.ppm (N the
//       FILE's place, from 0), once both readings agreed with each other
//       and with the size and format the reader told before reading. Exits
//       1 when a reading broke a rule of its own, else 0.
//   qt_read write IN.ppm OUT.ras [rle|ratio]
//       Writes IN through QImageWriter as format "ras": plain, with the
//       sub-type "rle", or with a compression ratio of 1.
//   qt_read file FILE OUT.ppm
//       FILE read from the file alone, its pixels written to OUT; exit 1
//       when Qt read nothing (for tests/plugins/readers.py).
//   qt_read which FILE
//       Prints "ours" when the handler that reads FILE is ours (it knows
//       the sub-type option), else "other".
#include <stdio.h>
#include <string.h>

#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include "tests/plugins/sequential_bytes.h"

namespace {

bool fail(const QString& file, const char* what) {
  fprintf(stderr, "%s: %s\n", qPrintable(file), what);
  return false;
}

// Reads `file` both ways; true when the readings agree. *image is empty
// when the file was refused (both ways).
bool readBothWays(const QString& file, QImage* image) {
  QImageReader fromFile(file);
  const QSize told = fromFile.size();
  const QImage::Format toldFormat = fromFile.imageFormat();
  const bool could = fromFile.canRead();
  QImage a = fromFile.read();
  QFile raw(file);
  if (!raw.open(QIODevice::ReadOnly)) return fail(file, "cannot be opened");
  QByteArray bytes = raw.readAll();
  SequentialBytes device(bytes);
  device.open(QIODevice::ReadOnly);
  QImageReader fromDevice(&device);
  const QSize toldAgain = fromDevice.size();
  const bool couldAgain = fromDevice.canRead();
  if (fromDevice.device()->pos() != 0) return fail(file, "canRead or size consumed the device");
  QImage b = fromDevice.read();
  if (a.isNull() != b.isNull()) return fail(file, "read from the file and the device differently");
  if (!a.isNull()) {
    if (!could || !couldAgain) return fail(file, "read, but canRead said no");
    if (told != a.size() || toldAgain != a.size())
      return fail(file, "size told is not the size read");
    if (toldFormat != a.format()) return fail(file, "format told is not the format read");
    if (a != b) return fail(file, "pixels from the file and the device differ");
  }
  *image = a;
  return true;
}

bool writePpm(const QImage& image, const QString& path) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  FILE* out = fopen(qPrintable(path), "wb");
  if (out == nullptr) return false;
  fprintf(out, "P6\n%d %d\n255\n", rgb.width(), rgb.height());
  for (int y = 0; y < rgb.height(); ++y)
    fwrite(rgb.constScanLine(y), 1, static_cast<size_t>(3 * rgb.width()), out);
  return fclose(out) == 0;
}

int readFiles(const QString& out, const QStringList& files) {
  int status = 0;
  for (int i = 0; i < files.size(); ++i) {
    QImage image;
    if (!readBothWays(files[i], &image)) {
      status = 1;
      continue;
    }
    if (!image.isNull() && !writePpm(image, QStringLiteral("%1/%2.ppm").arg(out).arg(i))) {
      fprintf(stderr, "cannot write into %s\n", qPrintable(out));
      return 1;
    }
    printf("%s %s\n", qPrintable(files[i]), image.isNull() ? "error" : "ok");
  }
  return status;
}

int writeFile(const QString& in, const QString& out, const QString& how) {
  QImage image(in);
  if (image.isNull()) return fprintf(stderr, "cannot read %s\n", qPrintable(in)), 1;
  QImageWriter writer(out, "ras");
  if (how == "rle") writer.setSubType("rle");
  if (how == "ratio") writer.setCompression(1);
  if (!writer.write(image)) {
    fprintf(stderr, "%s: %s\n", qPrintable(out), qPrintable(writer.errorString()));
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() >= 4 && args[1] == "read") return readFiles(args[2], args.mid(3));
  if (args.size() >= 4 && args[1] == "write")
    return writeFile(args[2], args[3], args.size() > 4 ? args[4] : QString());
  if (args.size() == 4 && args[1] == "file") {
    const QImage image = QImageReader(args[2]).read();
    return !image.isNull() && writePpm(image, args[3]) ? 0 : 1;
  }
  if (args.size() == 3 && args[1] == "which") {
    QImageReader reader(args[2]);
    printf("%s\n", reader.supportsOption(QImageIOHandler::SubType) ? "ours" : "other");
    return 0;
  }
  fprintf(
      stderr,
      "usage: qt_read read OUT FILE... | file FILE OUT | write IN OUT [rle|ratio] | which FILE\n");
  return 2;
}
