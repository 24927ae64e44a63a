// SPDX-License-Identifier: MIT
// The byte-run codec on arbitrary input. Aborts when an invariant breaks:
//   - the encoder makes exactly the items of the byte-at-a-time rule, within
//     its 2 * length output area, and the stream decodes back to the input;
//   - the decoder, given the input as a stream (after four bytes choosing
//     the output capacity, the input count and the reader's buffer size),
//     writes only within its capacity (nothing behind its result) and writes and takes exactly what
//     the byte-at-a-time decoder does, whatever the reader's buffer size.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "fuzz/invariant.h"
#include "raster/byterun.h"
#include "tests/testkit/reference_codec.h"

using testkit::ChunkedSource;
using testkit::Decoded;

namespace {

using fuzzing::check;

// Decodes into a block of exactly `capacity` bytes, so that AddressSanitizer
// sees any write past it.
template <class Source>
Decoded decode(Source& source, uint32_t inputCount, uint32_t capacity) {
  std::unique_ptr<unsigned char[]> out(new unsigned char[capacity ? capacity : 1]);
  memset(out.get(), 0xC3, capacity);
  const uint32_t n = rasflt::decodeByteRuns(source, inputCount, out.get(), capacity);
  check(n <= capacity);
  for (uint32_t i = n; i < capacity; ++i) check(out[i] == 0xC3);  // the rest left alone
  Decoded d;
  d.bytes.assign(out.get(), out.get() + n);
  d.taken = source.taken();
  return d;
}

void roundTrip(const uint8_t* data, uint32_t size) {
  const std::vector<unsigned char> input(data, data + size);
  const uint32_t room = size != 0 ? 2 * size : 1;
  std::unique_ptr<unsigned char[]> area(new unsigned char[room]);
  const uint32_t n = rasflt::encodeByteRuns(data, size, area.get());
  check(n <= 2 * size);
  check(n <= size / 2 * 3 + (size % 2 ? 2 : 0));
  const std::vector<unsigned char> stream(area.get(), area.get() + n);
  check(stream == testkit::referenceEncode(input));

  rasflt::MemorySource memory(stream.data(), stream.size());
  const Decoded back = decode(memory, n, size);
  check(back.bytes == input && back.taken == n);
  ChunkedSource chunked(stream.data(), stream.size(), 1 + size % 7);
  check(decode(chunked, n, size) == back && chunked.overSkips() == 0);
}

void decodeArbitrary(const uint8_t* data, uint32_t size) {
  if (size < 4) return;
  const uint32_t capacity = static_cast<uint32_t>(data[0]) << 4 | data[1] >> 4;  // 0 to 4095
  const uint32_t bufferSize = 1 + (data[1] & 0x0F) * (data[2] >> 7 ? 300 : 1);
  const std::vector<unsigned char> stream(data + 4, data + size);
  const uint32_t length = static_cast<uint32_t>(stream.size());
  // The input count: the stream's length, or shorter, or past the data.
  uint32_t count = length;
  if (data[2] & 1) count = length > data[3] ? length - data[3] : 0;
  if (data[2] & 2) count = length + data[3] % 4;

  const Decoded expected = testkit::referenceDecode(stream, count, capacity);
  rasflt::MemorySource memory(stream.data(), stream.size());
  check(decode(memory, count, capacity) == expected);
  ChunkedSource chunked(stream.data(), stream.size(), bufferSize, 1 + data[3] % bufferSize,
                        data[2] & 4 ? ChunkedSource::kEager : ChunkedSource::kLazy);
  check(decode(chunked, count, capacity) == expected && chunked.overSkips() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;  // keeps every count far inside 32 bits
  roundTrip(data, static_cast<uint32_t>(size));
  decodeArbitrary(data, static_cast<uint32_t>(size));
  return 0;
}
