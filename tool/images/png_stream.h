// SPDX-License-Identifier: MIT
// The image data of a PNG (its IDAT chunks) made by several threads: rows
// are filtered and deflated in bands of rows, each band on its own thread,
// and the bands' deflate streams, each ended by a sync flush, are joined
// into one zlib stream in row order.
#ifndef RASFLT_TOOL_IMAGES_PNG_STREAM_H
#define RASFLT_TOOL_IMAGES_PNG_STREAM_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rastool {

// Writes a chunk: its length, type, data and CRC. False on a write error,
// with errno the system's reason (0 when it gave none).
bool writePngChunk(FILE* out, const char type[4], const unsigned char* data, size_t size);

// Threads: up to 8 from the CPUs that no other thread of the process holds
// (see takeSpareThreads), none when every CPU is busy, and then the thread
// that adds the rows deflates each band itself. A thread out of memory fails
// its band, and the stream with it; nothing is thrown from a thread.
class PngStream {
 public:
  // Rows of rowBytes bytes, each pixel `pixelBytes` wide (1 below 8 bits a
  // pixel); `filtered` picks a filter per row (the one whose bytes have the
  // least sum of magnitudes), else every row is stored unfiltered. Deflate
  // at zlib `level` (0 to 9).
  PngStream(FILE* out, size_t rowBytes, size_t pixelBytes, bool filtered, int level);
  ~PngStream();
  PngStream(const PngStream&) = delete;
  PngStream& operator=(const PngStream&) = delete;

  // Room for the next row's rowBytes bytes; then add() takes it.
  unsigned char* rowRoom();
  bool add();
  // After the last row: the rest of the stream. False on a write error.
  bool finish();
  // Why add() or finish() failed: "cannot write the output" and the
  // system's reason, "not enough memory for the PNG stream" or "cannot
  // compress the image".
  const std::string& error() const { return error_; }

 private:
  struct Band;
  struct Deflater;
  void work();
  void filterBand(Band* band, Deflater* d) const;
  void deflateBand(Band* band, Deflater* d) const;
  void submit(bool last);
  bool writeOldest();

  FILE* out_;
  size_t rowBytes_;
  size_t pixelBytes_;
  bool filtered_;
  int level_;
  size_t bandRows_;
  std::vector<unsigned char> previous_;  // the row before the current band
  std::unique_ptr<Band> filling_;
  uint32_t adler_ = 1;
  bool failed_ = false;
  std::string error_;
  bool headerWritten_ = false;
  std::unique_ptr<Deflater> inline_;  // without threads: this thread's

  std::mutex mutex_;
  std::condition_variable workReady_;
  std::condition_variable bandDone_;
  std::deque<Band*> queue_;                  // bands waiting for a thread
  std::deque<std::unique_ptr<Band>> order_;  // bands in row order, not yet written
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace rastool

#endif  // RASFLT_TOOL_IMAGES_PNG_STREAM_H
