#include "tool/commands/check.h"

#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "raster/header.h"
#include "raster/rows.h"
#include "refhost/diagnose.h"
#include "refhost/load.h"
#include "tool/cli/report.h"
#include "tool/files/atomic_file.h"

namespace rastool {
namespace {

// The header fields by their index in FileFacts::stored.
enum Field { kMagic, kWidth, kHeight, kDepth, kLength, kType, kMapType, kMapLength };
const char* const kFieldNames[8] = {"ras_magic",  "ras_width", "ras_height",  "ras_depth",
                                    "ras_length", "ras_type",  "ras_maptype", "ras_maplength"};
constexpr Field kShortFields[] = {kWidth, kHeight, kDepth, kType, kMapType, kMapLength};

const char kPadLastWords[] = "32-bit pixels store the pad byte last";

// Where decode reads the pad byte of a 32-bit file's pixels by default.
const char* padPlaceOf(const char* path, const refhost::FileFacts& facts,
                       const FltFormatInfo& format) {
  if (format.bitsPerPixel != 32 || format.width <= 0 || format.height <= 0) return nullptr;
  return refhost::storesPadLast(path, facts, static_cast<uint32_t>(format.width),
                                static_cast<uint32_t>(format.height))
             ? "last"
             : "first";
}

const char* typeName(uint32_t type) {
  switch (type) {
    case 0: return "old";
    case rasflt::kTypeStandard: return "standard";
    case rasflt::kTypeByteEncoded: return "byte-encoded";
    case rasflt::kTypeFormatRgb: return "RGB";
    case rasflt::kTypeFormatTiff: return "TIFF";
    case rasflt::kTypeFormatIff: return "IFF";
    case 0xFFFF: return "experimental";
    default: return nullptr;
  }
}

const char* mapTypeName(uint32_t mapType) {
  switch (mapType) {
    case rasflt::kMapNone: return "none";
    case rasflt::kMapEqualRgb: return "equal RGB";
    case rasflt::kMapRaw: return "raw";
    default: return nullptr;
  }
}

// Header fields whose high bytes the module ignores.
std::vector<std::string> fieldWarnings(const refhost::FileFacts& facts) {
  std::vector<std::string> warnings;
  for (Field field : kShortFields) {
    const uint32_t v = facts.stored[field];
    if (v > 0xFFFF) {
      warnings.push_back(std::string(kFieldNames[field]) + " " + std::to_string(v) +
                         " is above 16 bits (read as " + std::to_string(v & 0xFFFF) + ")");
    }
  }
  return warnings;
}

// The stored colour map's colours (map type 1), from the file's planes.
std::vector<refhost::Rgb> storedMap(const char* path, const refhost::FileFacts& facts) {
  std::vector<refhost::Rgb> colours;
  if (facts.mapType != rasflt::kMapEqualRgb || facts.mapLength == 0) return colours;
  if (int64_t{rasflt::kHeaderSize} + facts.mapLength > facts.size) return colours;
  FILE* f = fopen(path, "rb");
  if (f == nullptr) return colours;
  std::vector<unsigned char> map(facts.mapLength);
  const bool read = fseek(f, rasflt::kHeaderSize, SEEK_SET) == 0 &&
                    fread(map.data(), 1, map.size(), f) == map.size();
  fclose(f);
  if (!read) return colours;
  const uint32_t n = facts.mapLength / 3;
  for (uint32_t i = 0; i < n; ++i) colours.push_back({map[i], map[n + i], map[2 * n + i]});
  return colours;
}

std::string hexColour(const refhost::Rgb& c) {
  char text[8];
  snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
  return text;
}

// The first pixel of `row` (width pixels at depth 1, 4 or 8) whose index is
// `colours` or more; -1 when there is none.
int64_t indexBeyond(const unsigned char* row, int32_t depth, int32_t width, uint32_t colours) {
  for (int32_t x = 0; x < width; ++x) {
    uint32_t index;
    if (depth == 1) {
      index = (row[x / 8] >> (7 - x % 8)) & 1u;
    } else if (depth == 4) {
      index = x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0Fu;
    } else {
      index = row[x];
    }
    if (index >= colours) return index;
  }
  return -1;
}

std::string rowOf(uint64_t row, uint64_t height) {
  return "row " + std::to_string(row + 1) + " of " + std::to_string(height);
}

// Prints `items` as a JSON array of strings.
std::string jsonArray(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i == 0 ? "" : ", ") + jsonString(items[i]);
  return out + "]";
}

}  // namespace

std::vector<std::string> findProblems(const char* path, const refhost::FileFacts& facts) {
  std::vector<std::string> problems;
  if (facts.size == 0) return {"empty file"};
  if (facts.headerBytes >= 4 && !facts.magic) return {"not a Sun raster file"};
  if (facts.headerBytes < static_cast<int>(rasflt::kHeaderSize)) {
    return {"too short to be a Sun raster file"};
  }
  problems = fieldWarnings(facts);
  const uint32_t width = facts.stored[kWidth] & 0xFFFF;
  const uint32_t height = facts.stored[kHeight] & 0xFFFF;
  const int32_t depth = static_cast<int32_t>(facts.stored[kDepth] & 0xFFFF);
  const uint32_t type = facts.type;
  if (typeName(type) == nullptr) {
    problems.push_back("unknown image type " + std::to_string(type) + " (read as plain rows)");
  }
  if (mapTypeName(facts.mapType) == nullptr) {
    problems.push_back("unknown colour-map type " + std::to_string(facts.mapType) +
                       " (its bytes are passed over)");
  }
  if (facts.mapType == rasflt::kMapEqualRgb) {
    if (facts.mapLength % 3 != 0) {
      problems.push_back("colour map length " + std::to_string(facts.mapLength) +
                         " is no multiple of 3");
    }
    if (facts.mapLength > 768) {
      problems.push_back("colour map of " + std::to_string(facts.mapLength) +
                         " bytes is over 768 (256 colours)");
    }
  } else if (facts.mapLength > 0) {
    problems.push_back(std::to_string(facts.mapLength) + " colour-map bytes with map type " +
                       std::to_string(facts.mapType) + " (not read as colours)");
  }
  const int64_t start = int64_t{rasflt::kHeaderSize} + facts.mapLength;
  if (start > facts.size) {
    problems.push_back("file ends inside the colour map");
    return problems;
  }
  if (!rasflt::hasRowLayout(depth)) {
    problems.push_back("unsupported depth " + std::to_string(depth));
    return problems;
  }
  if (width == 0 || height == 0) {
    problems.push_back("image has no pixels");
    return problems;
  }
  const uint64_t rowBytes = rasflt::rowBytesFor(depth, width);
  const uint64_t stride = rasflt::evenRowStride(rowBytes);
  const uint64_t available = static_cast<uint64_t>(facts.size - start);
  const uint64_t length = facts.stored[kLength];
  const uint32_t colours =
      facts.mapType == rasflt::kMapEqualRgb && facts.mapLength > 0 ? facts.mapLength / 3 : 0;
  const bool indexed = depth <= 8 && colours > 0 && colours < (1u << depth);
  uint64_t rowsChecked = 0;
  std::string beyond;
  // Looks at one row's indices against the map.
  auto checkRow = [&](const unsigned char* row) {
    if (indexed && beyond.empty()) {
      const int64_t index = indexBeyond(row, depth, static_cast<int32_t>(width), colours);
      if (index >= 0) {
        beyond = "pixel index " + std::to_string(index) + " is beyond the " +
                 std::to_string(colours) + "-colour map (" + rowOf(rowsChecked, height) + ")";
      }
    }
    ++rowsChecked;
  };
  if (type == rasflt::kTypeByteEncoded) {
    const uint64_t need = height * stride;
    if (need + 1 > UINT32_MAX) {
      problems.push_back("image too large to check its byte-run data");
      return problems;
    }
    // One byte more than the image tells a stream that runs past it; but no
    // more than the stream can give (the header may claim gigabytes).
    const uint64_t most = refhost::mostDecodedBytes(available);
    const uint64_t room = most < need + 1 ? most : need + 1;
    std::vector<unsigned char> pixels(static_cast<size_t>(room));
    const uint64_t decoded =
        refhost::decodeStreamAt(path, start, available, pixels.data(), static_cast<uint32_t>(room));
    if (decoded < need) {
      problems.push_back("byte-run data end inside the pixel data (" +
                         rowOf(decoded / stride, height) + ")");
    } else if (decoded > need) {
      problems.push_back("byte-run data run past the end of the image");
    }
    for (uint64_t y = 0; y < height && (y + 1) * stride <= decoded; ++y) {
      checkRow(pixels.data() + y * stride);
    }
    if (depth == 32) {
      refhost::PadScan scan;
      scan.add(pixels.data(), static_cast<size_t>((decoded < need ? decoded : need) / 4));
      if (scan.padLast()) problems.push_back(kPadLastWords);
    }
    if (length != available) {
      problems.push_back("ras_length " + std::to_string(length) + " is not the " +
                         std::to_string(available) + " bytes of byte-run data stored");
    }
  } else {
    const bool unpadded = available == height * rowBytes && rowBytes != stride;
    const uint64_t rowStep = unpadded ? rowBytes : stride;
    const uint64_t expected = height * rowStep;
    if (unpadded) {
      problems.push_back("rows are not padded to an even length (" + std::to_string(rowBytes) +
                         " bytes each)");
    } else if (available < expected) {
      problems.push_back("file ends inside the pixel data (" + rowOf(available / stride, height) +
                         ")");
    } else if (available > expected) {
      problems.push_back(std::to_string(available - expected) +
                         " trailing bytes after the pixel data");
    }
    const uint64_t stored = available < expected ? available : expected;
    // Old (type 0) files may leave the length 0.
    if (length != stored && !(type == 0 && length == 0)) {
      problems.push_back("ras_length " + std::to_string(length) + " is not the " +
                         std::to_string(stored) + " bytes of pixel data stored");
    }
    if (depth == 32 && refhost::storesPadLast(path, facts, width, height)) {
      problems.push_back(kPadLastWords);
    }
    if (indexed) {
      FILE* f = fopen(path, "rb");
      if (f != nullptr && fseek(f, static_cast<long>(start), SEEK_SET) == 0) {
        std::vector<unsigned char> row(static_cast<size_t>(rowStep));
        for (uint64_t y = 0; y < height && beyond.empty(); ++y) {
          if (fread(row.data(), 1, row.size(), f) != row.size()) break;
          checkRow(row.data());
        }
      }
      if (f != nullptr) fclose(f);
    }
  }
  if (!beyond.empty()) problems.push_back(beyond);
  return problems;
}

int runInfo(const refhost::Module& module, const Options& options) {
  const std::vector<std::string>& files = options.operands;
  const bool json = options.json;
  int failures = 0;
  if (json) printf("[");
  for (size_t i = 0; i < files.size(); ++i) {
    SpooledInput input;
    std::string why;
    const bool opened = input.open(files[i], &why);
    const std::string name = input.displayName();
    const char* path = input.path().c_str();
    const refhost::FileFacts facts = opened ? refhost::readFileFacts(path) : refhost::FileFacts();
    FltFormatInfo format;
    memset(&format, 0, sizeof format);
    const int32_t status = facts.opened ? refhost::probeFile(module, path, &format) : FLT_ERR_OPEN;
    if (json) printf("%s\n  {\"file\": %s", i == 0 ? "" : ",", jsonString(name).c_str());
    if (status != FLT_SUCCESS) {
      if (why.empty()) why = refhost::describeFailure(status, facts, nullptr);
      fail(name, why);
      if (json) printf(", \"error\": %s}", jsonString(why).c_str());
      ++failures;
      continue;
    }
    const std::vector<std::string> warnings = fieldWarnings(facts);
    const char* pad = padPlaceOf(path, facts, format);
    const std::vector<refhost::Rgb> map =
        options.map ? storedMap(path, facts) : std::vector<refhost::Rgb>();
    if (json) {
      printf(
          ", \"width\": %d, \"height\": %d, \"bitsPerPixel\": %d, \"imageSize\": %u, "
          "\"compression\": %s, \"type\": %u, \"mapType\": %u, \"mapLength\": %u",
          format.width, format.height, format.bitsPerPixel, format.imageSize,
          jsonString(format.compressionName).c_str(), facts.type, facts.mapType, facts.mapLength);
      printf(", \"header\": {");
      for (int f = 0; f < 8; ++f) {
        printf("%s\"%s\": %u", f == 0 ? "" : ", ", kFieldNames[f], facts.stored[f]);
      }
      printf("}, \"padByte\": %s", pad != nullptr ? jsonString(pad).c_str() : "null");
      printf(", \"warnings\": %s", jsonArray(warnings).c_str());
      if (options.map) {
        std::vector<std::string> colours;
        for (const refhost::Rgb& c : map) colours.push_back(hexColour(c));
        printf(", \"map\": %s", jsonArray(colours).c_str());
      }
      printf("}");
    } else {
      printf("%s: %d x %d, %d bits per pixel, image size %u bytes, compression %s\n", name.c_str(),
             format.width, format.height, format.bitsPerPixel, format.imageSize,
             format.compressionName);
      const char* type = typeName(facts.type);
      const char* mapType = mapTypeName(facts.mapType);
      printf(
          "  header: width %u, height %u, depth %u, length %u, type %u (%s), maptype %u (%s), "
          "maplength %u\n",
          facts.stored[kWidth], facts.stored[kHeight], facts.stored[kDepth], facts.stored[kLength],
          facts.stored[kType], type != nullptr ? type : "unknown", facts.stored[kMapType],
          mapType != nullptr ? mapType : "unknown", facts.stored[kMapLength]);
      if (pad != nullptr) {
        printf("  pixels: pad byte %s%s\n", pad,
               pad[0] == 'l' ? " (colour bytes first, as its writer stored them)" : "");
      }
      for (const std::string& w : warnings) printf("  warning: %s\n", w.c_str());
      if (options.map) {
        if (map.empty()) printf("  map: none stored in the file\n");
        for (size_t c = 0; c < map.size(); ++c)
          printf("  map %3zu: %s\n", c, hexColour(map[c]).c_str());
      }
    }
  }
  if (json) printf("%s]\n", files.empty() ? "" : "\n");
  return failures == 0 ? 0 : 1;
}

int runCheck(const Options& options) {
  const std::vector<std::string>& files = options.operands;
  int status = 0;
  if (options.json) printf("[");
  for (size_t i = 0; i < files.size(); ++i) {
    SpooledInput input;
    std::string why;
    const bool opened = input.open(files[i], &why);
    const std::string name = input.displayName();
    refhost::FileFacts facts;
    if (opened) {
      facts = refhost::readFileFacts(input.path().c_str());
      if (!facts.opened || facts.error != 0) why = strerror(facts.error);
    }
    std::vector<std::string> problems;
    if (why.empty()) problems = findProblems(input.path().c_str(), facts);
    if (!why.empty() || !problems.empty()) status = 1;
    if (!why.empty()) fail(name, why);
    if (options.json) {
      printf("%s\n  {\"file\": %s", i == 0 ? "" : ",", jsonString(name).c_str());
      if (!why.empty()) {
        printf(", \"error\": %s}", jsonString(why).c_str());
      } else {
        printf(", \"sound\": %s, \"problems\": %s}", problems.empty() ? "true" : "false",
               jsonArray(problems).c_str());
      }
    } else if (why.empty()) {
      if (problems.empty()) printf("%s: sound\n", name.c_str());
      for (const std::string& p : problems) printf("%s: %s\n", name.c_str(), p.c_str());
    }
  }
  if (options.json) printf("%s]\n", files.empty() ? "" : "\n");
  return status;
}

}  // namespace rastool
