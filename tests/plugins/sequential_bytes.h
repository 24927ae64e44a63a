// SPDX-License-Identifier: MIT
// Bytes handed out once, in pieces of at most 61 bytes, by a device that
// cannot seek, as a pipe or a network reply. (A QBuffer that only says it
// is sequential does not do: it reads the same bytes for ever.)
#ifndef RASFLT_TESTS_PLUGINS_SEQUENTIAL_BYTES_H
#define RASFLT_TESTS_PLUGINS_SEQUENTIAL_BYTES_H

#include <string.h>

#include <QByteArray>
#include <QIODevice>

class SequentialBytes : public QIODevice {
 public:
  explicit SequentialBytes(const QByteArray& bytes) : bytes_(bytes) {}
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override {
    return bytes_.size() - at_ + QIODevice::bytesAvailable();
  }

 protected:
  qint64 readData(char* data, qint64 max) override {
    const qint64 n = qMin<qint64>(qMin<qint64>(max, 61), bytes_.size() - at_);
    memcpy(data, bytes_.constData() + at_, static_cast<size_t>(n));
    at_ += n;
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray bytes_;
  qint64 at_ = 0;
};

#endif  // RASFLT_TESTS_PLUGINS_SEQUENTIAL_BYTES_H
