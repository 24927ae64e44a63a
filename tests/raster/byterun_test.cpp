// SPDX-License-Identifier: MIT
// The byte-run codec: the exact items both ways, run-length boundaries,
// streams split across a reader's refills, the round trip of any input, and
// the decoder's output bound and stop points on truncated and garbage streams.
#include "raster/byterun.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/testkit/reference_codec.h"

using testkit::ChunkedSource;
using testkit::Decoded;
using testkit::referenceDecode;
using testkit::referenceEncode;
using Bytes = std::vector<unsigned char>;

namespace {

// "41 80 00", "41x257 42": hexadecimal bytes, XxN standing for N copies.
Bytes hex(const std::string& text) {
  Bytes out;
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    const size_t x = word.find('x');
    const unsigned long v = strtoul(word.substr(0, x).c_str(), nullptr, 16);
    const unsigned long n = x == std::string::npos ? 1 : strtoul(word.c_str() + x + 1, nullptr, 10);
    out.insert(out.end(), n, static_cast<unsigned char>(v));
  }
  return out;
}

std::string show(const Bytes& b) {
  std::string s;
  char cell[4];
  for (size_t i = 0; i < b.size() && i < 48; ++i) {
    snprintf(cell, sizeof cell, "%02X ", b[i]);
    s += cell;
  }
  if (b.size() > 48) s += "... (" + std::to_string(b.size()) + " bytes)";
  return s;
}

Bytes encode(const Bytes& in) {
  // The input in a block of its exact size, for AddressSanitizer; guard
  // bytes behind the 2 * length area the encoder may use.
  std::unique_ptr<unsigned char[]> exact(new unsigned char[in.empty() ? 1 : in.size()]);
  if (!in.empty()) memcpy(exact.get(), in.data(), in.size());
  Bytes out(2 * in.size() + 16, 0xA5);
  const uint32_t n =
      rasflt::encodeByteRuns(exact.get(), static_cast<uint32_t>(in.size()), out.data());
  EXPECT_LE(n, 2 * in.size());
  for (size_t i = n; i < out.size(); ++i) {
    if (out[i] != 0xA5) {
      ADD_FAILURE() << "encoder wrote byte " << i << " behind its " << n << "-byte stream";
      break;
    }
  }
  out.resize(n);
  return out;
}

constexpr unsigned char kGuard = 0xC3;
constexpr size_t kGuardBytes = 32;

// Decodes with `Source`, the output bounded by `capacity`, into a block with
// guard bytes behind it; checks the returned count and the guards.
template <class Source>
Decoded decodeWith(Source& source, uint32_t inputCount, uint32_t capacity) {
  Bytes out(capacity + kGuardBytes, kGuard);
  const uint32_t n = rasflt::decodeByteRuns(source, inputCount, out.data(), capacity);
  EXPECT_LE(n, capacity);
  for (size_t i = n; i < out.size(); ++i) {
    if (out[i] != kGuard) {
      ADD_FAILURE() << "decoder wrote byte " << i << ", have " << n << " bytes, capacity "
                    << capacity;
      break;
    }
  }
  Decoded d;
  d.bytes.assign(out.begin(), out.begin() + (n < capacity ? n : capacity));
  d.taken = source.taken();
  return d;
}

Decoded decodeMemory(const Bytes& stream, uint32_t inputCount, uint32_t capacity) {
  rasflt::MemorySource source(stream.data(), stream.size());
  return decodeWith(source, inputCount, capacity);
}

Decoded decodeChunked(const Bytes& stream, uint32_t inputCount, uint32_t capacity,
                      uint32_t bufferSize, uint32_t firstFill,
                      ChunkedSource::Refill refill = ChunkedSource::kLazy) {
  ChunkedSource source(stream.data(), stream.size(), bufferSize, firstFill, refill);
  Decoded d = decodeWith(source, inputCount, capacity);
  EXPECT_EQ(source.overSkips(), 0) << "skip() past what peek() showed";
  return d;
}

// Decoding with the exact-size block that the loader would allocate, so
// that AddressSanitizer sees any write past it.
Decoded decodeExact(const Bytes& stream, uint32_t inputCount, uint32_t capacity) {
  std::unique_ptr<unsigned char[]> out(new unsigned char[capacity ? capacity : 1]);
  rasflt::MemorySource source(stream.data(), stream.size());
  const uint32_t n = rasflt::decodeByteRuns(source, inputCount, out.get(), capacity);
  Decoded d;
  d.bytes.assign(out.get(), out.get() + (n < capacity ? n : capacity));
  d.taken = source.taken();
  return d;
}

// ---------------------------------------------------------------------------
// Exact items.

struct CodecCase {
  const char* input;
  const char* stream;
};

// The encoder's items, each decoding back to its input taking every byte.
const CodecCase kCodecCases[] = {
    {"", ""},
    {"41", "41"},
    {"80", "80 00"},
    {"01 02 03 04", "01 02 03 04"},
    {"41 41 42 43", "41 41 42 43"},  // a pair inside the input: plain
    {"42 41 41", "42 80 01 41"},     // a pair that ends the input: a run item
    {"41 41", "80 01 41"},
    {"41 41 41 42 43", "80 02 41 42 43"},
    {"41 41 41 42", "80 02 41 42"},  // the final byte after the run item
    {"41 80 42", "41 80 00 42"},
    {"41 80", "41 80 00"},
    {"41 80 80 42", "41 80 01 80 42"},  // a pair of 0x80 anywhere: a run item
    {"80 80", "80 01 80"},
    {"41 80 80", "41 80 01 80"},
    {"80 80 41", "80 01 80 41"},
    {"41 80x5 42 43", "41 80 04 80 42 43"},
    {"41 41 80", "41 41 80 00"},
    {"41x256 42 43", "80 FF 41 42 43"},
    {"41x257 42 43", "80 FF 41 41 42 43"},
    {"41x258 42 43", "80 FF 41 80 01 41 42 43"},
    {"41x300 42 43", "80 FF 41 80 2B 41 42 43"},
    {"41x512 42 43", "80 FF 41 80 FF 41 42 43"},
    {"80x257 42 43", "80 FF 80 80 00 42 43"},
    // Two rows of four bytes: the run of 01 crosses the row end.
    {"00 00 00 01 01 01 01 02", "80 02 00 80 03 01 02"},
    // 0x80 alternating with another byte reaches the size bound: 9 for 6.
    {"41 80 41 80 41 41", "41 80 00 41 80 00 80 01 41"},
    // Longer than a word, with the events at every offset of it.
    {"01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11",
     "01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11"},
    {"01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 10",
     "01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 80 01 10"},
    {"01 02 03 04 05 06 07 80 09 0A 0B 0C 0D 0E 0F 10 11",
     "01 02 03 04 05 06 07 80 00 09 0A 0B 0C 0D 0E 0F 10 11"},
    {"01 02 03 04 05 06 07 07 09 0A 0B 0C 0D 0E 0F 10 11",
     "01 02 03 04 05 06 07 07 09 0A 0B 0C 0D 0E 0F 10 11"},
    {"01 02 03 04 05 06 07 08 08 08 0B 0C 0D 0E 0F 10 11",
     "01 02 03 04 05 06 07 80 02 08 0B 0C 0D 0E 0F 10 11"},
    {"01 02 03 04 05 06 07 08 09 80", "01 02 03 04 05 06 07 08 09 80 00"},
};

TEST(ByteRunCodec, ExactItemsBothWays) {
  for (const CodecCase& c : kCodecCases) {
    const Bytes input = hex(c.input), stream = hex(c.stream);
    const uint32_t count = static_cast<uint32_t>(stream.size());
    EXPECT_EQ(show(encode(input)), show(stream)) << "encoding " << c.input;
    const Decoded d = decodeMemory(stream, count, static_cast<uint32_t>(input.size()));
    EXPECT_EQ(show(d.bytes), show(input)) << "decoding " << c.stream;
    EXPECT_EQ(d.taken, stream.size()) << "decoding " << c.stream;
  }
}

// Runs at and around the item limit of 256, of 0x41 and of 0x80, inside the
// input and at its end: the encoder's items, and back to the same length.
TEST(ByteRunCodec, RunLengthBoundaries) {
  struct Case {
    uint32_t count;
    const char* items41;  // the items of count bytes 0x41
    const char* items80;  // the items of count bytes 0x80
  };
  const Case cases[] = {
      {255, "80 FE 41", "80 FE 80"},
      {256, "80 FF 41", "80 FF 80"},
      {257, "80 FF 41 41", "80 FF 80 80 00"},
      {258, "80 FF 41 80 01 41", "80 FF 80 80 01 80"},
      {512, "80 FF 41 80 FF 41", "80 FF 80 80 FF 80"},
      {513, "80 FF 41 80 FF 41 41", "80 FF 80 80 FF 80 80 00"},
  };
  for (const Case& c : cases) {
    for (const unsigned char v : {0x41, 0x80}) {
      const Bytes items = hex(v == 0x41 ? c.items41 : c.items80);
      for (const bool atEnd : {false, true}) {
        Bytes input(c.count, v), stream = items;
        if (!atEnd) {
          input.push_back(0x42);
          stream.push_back(0x42);
        }
        SCOPED_TRACE(std::to_string(c.count) + " bytes " + show({v}) + (atEnd ? "at the end" : ""));
        EXPECT_EQ(show(encode(input)), show(stream));
        const Decoded d = decodeMemory(stream, static_cast<uint32_t>(stream.size()), 1000);
        EXPECT_EQ(d.bytes, input);
        EXPECT_EQ(d.taken, stream.size());
      }
    }
  }
}

// Streams that the encoder does not make but that are valid all the same.
TEST(ByteRunCodec, DecoderTakesEveryItem) {
  const CodecCase cases[] = {
      {"41 41", "80 01 41"},          // a pair as a run item mid-stream
      {"80 80", "80 00 80 00"},       // two lone escapes
      {"41x6", "80 02 41 80 02 41"},  // a run split into two items
      {"00x256", "80 FF 00"},
      {"80x3 41", "80 02 80 41"},
      {"FFx2 80 FF", "80 01 FF 80 00 FF"},
  };
  for (const CodecCase& c : cases) {
    const Bytes input = hex(c.input), stream = hex(c.stream);
    const Decoded d = decodeMemory(stream, static_cast<uint32_t>(stream.size()), 1000);
    EXPECT_EQ(show(d.bytes), show(input)) << c.stream;
    EXPECT_EQ(d.taken, stream.size()) << c.stream;
  }
}

// ---------------------------------------------------------------------------
// Stop points: the end test between items, the output bound.

TEST(ByteRunCodec, StopsOnlyBetweenItemsAndAtTheOutputBound) {
  struct Case {
    const char* stream;  // what the source holds; zeros follow
    uint32_t inputCount;
    uint32_t capacity;
    const char* output;
    uint64_t taken;
  };
  const Case cases[] = {
      {"41 42", 0, 10, "", 0},                      // a count of 0 takes nothing
      {"41 42", 2, 0, "", 0},                       // no room: nothing is asked for
      {"41 42 43", 2, 10, "41 42", 2},              // bytes behind the count stay untaken
      {"41 80 02 43 44", 2, 10, "41 43 43 43", 4},  // the item at the count is read whole
      {"41 80 00 44", 2, 10, "41 80", 3},
      {"41 80", 2, 10, "41 80", 3},       // a final 80 completed with a 0 byte
      {"41 80 05", 3, 10, "41 00x6", 4},  // a final 80 n completed with its value
      {"80", 1, 10, "80", 2},
      {"80 FF", 2, 300, "00x256", 3},
      {"41 42 43", 3, 2, "41 42", 2},    // full: nothing more is taken
      {"80 05 41 42", 4, 3, "41x3", 3},  // a run cut at the end, its item taken
      {"80 02 41 42", 4, 3, "41x3", 3},  // full right after an item
      {"41 80 00 42", 4, 2, "41 80", 3},
      {"80 FF 41 80 FF 42", 6, 300, "41x256 42x44", 6},
  };
  for (const Case& c : cases) {
    const Bytes stream = hex(c.stream);
    SCOPED_TRACE(std::string(c.stream) + ", count " + std::to_string(c.inputCount) + ", capacity " +
                 std::to_string(c.capacity));
    const Decoded expected{hex(c.output), c.taken};
    EXPECT_EQ(show(decodeMemory(stream, c.inputCount, c.capacity).bytes), show(expected.bytes));
    EXPECT_EQ(decodeMemory(stream, c.inputCount, c.capacity), expected);
    EXPECT_EQ(decodeExact(stream, c.inputCount, c.capacity), expected);
    for (const uint32_t buffer : {1u, 2u, 3u}) {
      for (const auto refill : {ChunkedSource::kLazy, ChunkedSource::kEager}) {
        EXPECT_EQ(decodeChunked(stream, c.inputCount, c.capacity, buffer, 0, refill), expected)
            << "buffer " << buffer << ", eager " << refill;
      }
    }
  }
}

TEST(ByteRunCodec, InputCountZeroLeavesTheOutputAlone) {
  const Bytes stream = hex("41 42 43");
  rasflt::MemorySource source(stream.data(), stream.size());
  unsigned char out[4] = {1, 2, 3, 4};
  EXPECT_EQ(rasflt::decodeByteRuns(source, 0, out, sizeof out), 0u);
  EXPECT_EQ(source.taken(), 0u);
  EXPECT_EQ(show(Bytes(out, out + 4)), "01 02 03 04 ");
}

// ---------------------------------------------------------------------------
// Random inputs, biased towards runs, run lengths near 256 and 0x80.

Bytes randomInput(std::mt19937& rng, size_t maxLength) {
  Bytes in;
  const size_t length = std::uniform_int_distribution<size_t>(0, maxLength)(rng);
  const unsigned char alphabet[] = {0x80, 0x41, 0x80, 0x00, 0xFF, 0x7F, 0x81};
  while (in.size() < length) {
    const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
    const unsigned char pick = alphabet[rng() % sizeof alphabet];
    size_t n;
    switch (kind) {
      case 0:
      case 1:
        n = 1 + rng() % 40;  // noise
        for (size_t i = 0; i < n; ++i) in.push_back(static_cast<unsigned char>(rng()));
        continue;
      case 2:
      case 3:
        n = 1 + rng() % 12;  // 0x80 next to others, pairs of them
        for (size_t i = 0; i < n; ++i) in.push_back(alphabet[rng() % 3]);
        continue;
      case 4: n = 250 + rng() % 16; break;  // around one item
      case 5: n = 508 + rng() % 10; break;  // around two
      case 6: n = 1 + rng() % 1200; break;
      default: n = 1 + rng() % 5; break;
    }
    in.insert(in.end(), n, kind == 7 ? static_cast<unsigned char>(rng()) : pick);
  }
  in.resize(length);
  return in;
}

TEST(ByteRunCodec, EveryInputDecodesBackToItself) {
  std::mt19937 rng(20261223);
  for (int round = 0; round < 3000; ++round) {
    const Bytes input = randomInput(rng, round < 1000 ? 24 : 3000);
    const uint32_t length = static_cast<uint32_t>(input.size());
    SCOPED_TRACE("round " + std::to_string(round) + ": " + show(input));
    const Bytes stream = encode(input);
    ASSERT_EQ(stream, referenceEncode(input));
    ASSERT_LE(stream.size(), length / 2 * 3 + (length % 2 ? 2 : 0));
    const Decoded d = decodeMemory(stream, static_cast<uint32_t>(stream.size()), length);
    ASSERT_EQ(d.bytes, input);
    ASSERT_EQ(d.taken, stream.size());
  }
}

// Inputs long enough for the encoder's far loop (which may store up to a
// block behind its output, for what follows to overwrite) and the exact one
// near the end: noisy bytes full of 0x80 and pairs, of every length across
// the point where one loop gives way to the other, then a run short or long.
// Each input in a block of its exact size, guard bytes behind the output.
TEST(ByteRunCodec, LongInputsAcrossTheEncodersLoops) {
  using rasflt::byterun_words::kBlockBytes;
  using rasflt::byterun_words::kEncodeFarBytes;
  std::mt19937 rng(kEncodeFarBytes);
  for (const int spread : {5, 64}) {  // 0x80 one byte in 5, or in 64
    for (const size_t run :
         {size_t(0), size_t(1), size_t(3), size_t(300), size_t(kEncodeFarBytes)}) {
      for (size_t noise = kEncodeFarBytes - kBlockBytes; noise <= kEncodeFarBytes + 2 * kBlockBytes;
           ++noise) {
        Bytes input(noise + run, 0x41);
        for (size_t i = 0; i < noise; ++i)
          input[i] =
              static_cast<unsigned char>(0x80 - spread / 2 + static_cast<int>(rng() % spread));
        SCOPED_TRACE(std::to_string(noise) + " bytes of noise, a run of " + std::to_string(run));
        ASSERT_EQ(encode(input), referenceEncode(input));
      }
    }
  }
}

// The decoded bytes and the bytes taken do not depend on where the reader's
// buffer boundaries fall.
TEST(ByteRunCodec, ItemsSplitAcrossRefills) {
  std::mt19937 rng(4096);
  std::vector<Bytes> streams = {hex("80 FF 41 80 00 42 80 01 80 43 80 02 80 44 80 00")};
  for (int i = 0; i < 20; ++i) streams.push_back(encode(randomInput(rng, 9000)));
  for (const Bytes& stream : streams) {
    const uint32_t count = static_cast<uint32_t>(stream.size());
    const uint32_t capacity = count * 130;
    const Decoded whole = decodeMemory(stream, count, capacity);
    ASSERT_EQ(whole, referenceDecode(stream, count, capacity));
    for (const uint32_t buffer : {1u, 2u, 3u, 4u, 4096u}) {
      for (uint32_t first = 1; first <= buffer && first <= 9; ++first) {
        for (const auto refill : {ChunkedSource::kLazy, ChunkedSource::kEager}) {
          ASSERT_EQ(decodeChunked(stream, count, capacity, buffer, first, refill), whole)
              << "buffer " << buffer << ", first refill " << first << ", eager " << refill;
        }
      }
    }
  }
}

// Short items at every distance from the end of the stream, of the input
// count and of the output: the word-wide copies near those ends must write
// nothing behind the result and take nothing more.
TEST(ByteRunCodec, ItemsNearEveryEnd) {
  const char* const tails[] = {"80 00",
                               "41 80 00",
                               "80 01 41",
                               "41 42 43 44 45 46 47 80 00",
                               "80 00 80 00 41",
                               "80 FF 41",
                               "41 42 43 44 45 46 47 80 FF 48"};
  for (const char* tail : tails) {
    const Bytes t = hex(tail);
    for (uint32_t plain = 0; plain < 10; ++plain) {
      for (uint32_t repeats = 1; repeats < 6; ++repeats) {
        Bytes stream;
        for (uint32_t i = 0; i < plain; ++i) stream.push_back(static_cast<unsigned char>(i + 1));
        for (uint32_t i = 0; i < repeats; ++i) stream.insert(stream.end(), t.begin(), t.end());
        const uint32_t size = static_cast<uint32_t>(stream.size());
        // Capacities that end near the start of each repeat, or a longest
        // item and a word behind it.
        const uint32_t tailOut = static_cast<uint32_t>(
            referenceDecode(t, static_cast<uint32_t>(t.size()), 1000).bytes.size());
        std::vector<uint32_t> capacities;
        for (uint32_t j = 0; j <= repeats; ++j) {
          for (uint32_t e = 0; e <= 8; ++e) {
            const uint32_t boundary = plain + j * tailOut + 8;
            capacities.insert(capacities.end(),
                              {boundary - e, boundary + 256 - e, boundary + 264 - e});
          }
        }
        for (const uint32_t count : {size, size - 1, size - 2}) {
          for (const uint32_t capacity : capacities) {
            ASSERT_EQ(decodeMemory(stream, count, capacity),
                      referenceDecode(stream, count, capacity))
                << tail << ": " << plain << " plain, " << repeats << " repeats, count " << count
                << ", capacity " << capacity;
          }
        }
      }
    }
  }
}

// Garbage and truncated streams: never past the capacity, and the same
// output and bytes taken as the byte-at-a-time decoder.
TEST(ByteRunCodec, GarbageAndTruncatedStreamsStayInBounds) {
  std::mt19937 rng(77);
  for (int round = 0; round < 1500; ++round) {
    Bytes stream;
    if (round % 2) {
      stream = encode(randomInput(rng, 600));
      stream.resize(stream.size() - rng() % (stream.size() + 1));  // cut anywhere
    } else {
      const size_t n = rng() % 200;
      const unsigned char escapeHeavy[] = {0x80, 0x80, 0x00, 0xFF, 0x01, 0x41};
      for (size_t i = 0; i < n; ++i) {
        stream.push_back(rng() % 2 ? escapeHeavy[rng() % 6] : static_cast<unsigned char>(rng()));
      }
    }
    const uint32_t count = static_cast<uint32_t>(
        rng() % 4 == 0 ? rng() % (stream.size() + 3) : stream.size());  // also past the data
    const uint32_t capacity = static_cast<uint32_t>(rng() % 4 == 0 ? rng() % 64 : rng() % 60000);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + show(stream) + " count " +
                 std::to_string(count) + " capacity " + std::to_string(capacity));
    const Decoded expected = referenceDecode(stream, count, capacity);
    ASSERT_EQ(decodeMemory(stream, count, capacity), expected);
    ASSERT_EQ(decodeExact(stream, count, capacity), expected);
    ASSERT_EQ(decodeChunked(stream, count, capacity, 1 + rng() % 5, 0), expected);
  }
}

// ---------------------------------------------------------------------------
// The block loops' own bounds: the decoder's block path must leave the
// output's last block to the item-at-a-time path, and the encoder's must not
// read past its input. Both write and read word-wide, so only inputs and
// outputs of exact sizes near a block show a slip: each case decodes into a
// block with guard bytes behind it and into an exact-size heap block, and
// encodes from an exact-size heap block (AddressSanitizer and memcheck see
// any access past either).

// Streams of runs, the heaviest output a block can give, some after a plain
// byte or two so that items cross the blocks' edges, and runs mixed with
// spans of plain bytes: every capacity from below the block path's room for
// one block to a few blocks above it.
TEST(ByteRunCodec, DecoderBlockPathStopsAtTheCapacity) {
  std::vector<Bytes> streams;
  for (uint32_t lead = 0; lead < 3; ++lead) {
    Bytes runs(lead, 0x41);
    for (uint32_t i = 0; runs.size() < 4000; ++i) {
      runs.insert(runs.end(), {0x80, static_cast<unsigned char>(i % 7 ? 0xFF : 0xFE),
                               static_cast<unsigned char>(i)});
    }
    streams.push_back(runs);
  }
  Bytes mixed;
  for (uint32_t i = 0; mixed.size() < 4000; ++i) {
    mixed.insert(mixed.end(), {0x80, 0xFF, static_cast<unsigned char>(i)});
    for (uint32_t j = 0; j < i % 19; ++j) mixed.push_back(static_cast<unsigned char>(j + 1));
  }
  streams.push_back(mixed);
  constexpr uint32_t kRoom = rasflt::byterun_detail::kFastRoom;
  for (const Bytes& stream : streams) {
    const uint32_t count = static_cast<uint32_t>(stream.size());
    for (uint32_t capacity = kRoom - 300; capacity < kRoom + 3 * 256 + 200; ++capacity) {
      const Decoded expected = referenceDecode(stream, count, capacity);
      ASSERT_EQ(decodeMemory(stream, count, capacity), expected) << "capacity " << capacity;
      ASSERT_EQ(decodeExact(stream, count, capacity), expected) << "capacity " << capacity;
    }
  }
}

// Every length up to a few blocks, of inputs the block loop takes whole
// (plain bytes without 0x80), with 0x80 among them, and ending in a pair or
// a run, each in a block of its exact size.
TEST(ByteRunCodec, EncoderReadsNothingPastItsInput) {
  std::mt19937 rng(2020);
  for (uint32_t length = 0; length <= 4 * rasflt::byterun_words::kBlockBytes + 40; ++length) {
    for (int kind = 0; kind < 4; ++kind) {
      Bytes input(length);
      for (uint32_t i = 0; i < length; ++i) input[i] = static_cast<unsigned char>(i * 37 % 128 + 1);
      if (kind == 1) {
        for (uint32_t i = 0; i < length; i += 1 + rng() % 9) input[i] = 0x80;
      } else if (kind == 2 && length >= 2) {
        input[length - 1] = input[length - 2];
      } else if (kind == 3) {
        for (uint32_t i = length > 5 ? length - 5 : 0; i < length; ++i) input[i] = 0x55;
      }
      const Bytes stream = encode(input);
      ASSERT_EQ(stream, referenceEncode(input)) << "length " << length << " kind " << kind;
      ASSERT_EQ(decodeMemory(stream, static_cast<uint32_t>(stream.size()), length).bytes, input)
          << "length " << length << " kind " << kind;
    }
  }
}

// The parts a PartsOutput hands on, gathered, and where each ended.
struct Gathered {
  Bytes bytes;
  std::vector<uint32_t> counts;
  void take(const unsigned char* b, uint32_t n) {
    bytes.insert(bytes.end(), b, b + n);
    counts.push_back(n);
  }
};

// Decoding into parts writes and takes exactly what one buffer of the same
// limit does, whatever the part size and however a run or an item falls
// across a part's end; every part but the last is handed on full, and
// counting gives the same count.
TEST(ByteRunCodec, PartsAndCountsMatchOneBuffer) {
  std::mt19937 rng(1825);
  for (int round = 0; round < 600; ++round) {
    Bytes stream = encode(randomInput(rng, round < 300 ? 600 : 40000));
    if (round % 3 == 0) stream.resize(stream.size() - rng() % (stream.size() + 1));
    const uint32_t count = static_cast<uint32_t>(stream.size());
    const uint32_t limit = static_cast<uint32_t>(rng() % 4 == 0 ? rng() % 300 : rng() % 90000);
    const Decoded whole = decodeMemory(stream, count, limit);
    SCOPED_TRACE("round " + std::to_string(round) + ", limit " + std::to_string(limit));
    for (const uint32_t part : {1u, 2u, 3u, 255u, 257u, rasflt::kFastPartBytes, 20000u}) {
      Bytes window(part + kGuardBytes, kGuard);
      Gathered gathered;
      rasflt::PartsOutput<Gathered> output(window.data(), part, limit, &gathered);
      ChunkedSource source(stream.data(), stream.size(), 1 + rng() % 5000);
      const uint64_t n = rasflt::decodeByteRunsTo(source, count, output);
      ASSERT_EQ(n, whole.bytes.size()) << "part " << part;
      ASSERT_EQ(gathered.bytes, whole.bytes) << "part " << part;
      ASSERT_EQ(source.taken(), whole.taken) << "part " << part;
      for (size_t k = 0; k + 1 < gathered.counts.size(); ++k)
        ASSERT_EQ(gathered.counts[k], part) << "part " << k << " handed on before it was full";
      for (size_t k = part; k < window.size(); ++k) ASSERT_EQ(window[k], kGuard) << "part " << part;
    }
    rasflt::CountingOutput counting(limit);
    rasflt::MemorySource source(stream.data(), stream.size());
    ASSERT_EQ(rasflt::decodeByteRunsTo(source, count, counting), whole.bytes.size());
    ASSERT_EQ(source.taken(), whole.taken);
  }
}

// A limit beyond 32 bits: the count goes on past 2^32 (about 4 GiB of one
// run value from a 50 MiB stream, counted without being held).
TEST(ByteRunCodec, CountsBeyond32Bits) {
  const uint32_t items = (uint32_t{1} << 24) + 5;  // 256 bytes each
  Bytes stream(3 * static_cast<size_t>(items));
  for (size_t i = 0; i < stream.size(); i += 3) {
    stream[i] = 0x80;
    stream[i + 1] = 0xFF;
    stream[i + 2] = 0x41;
  }
  rasflt::CountingOutput counting(UINT64_MAX);
  rasflt::MemorySource source(stream.data(), stream.size());
  EXPECT_EQ(rasflt::decodeByteRunsTo(source, static_cast<uint32_t>(stream.size()), counting),
            uint64_t{items} * 256);
}

}  // namespace
