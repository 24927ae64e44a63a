// SPDX-License-Identifier: MIT
// The findings of a reading, each a small check over its facts.
#include "tool/reading/findings.h"

#include <string>

#include "raster/rows.h"

namespace rastool {

// Turns the facts gathered about one raster file into a list of worded findings. findingsOf drives
// the work: each helper looks at one aspect and appends through add, so the order of the calls is
// the order of the findings. notAHeader and noRowsToJudge return true to end the list early, which
// keeps later helpers from working on facts that mean nothing for such a file. After them the path
// splits on the image type, one way for byte-run data and one for plain rows. Checks of what the
// file literally claims use f.stored, the others f.header.
const char* const kHeaderFieldNames[rasflt::kHeaderFields] = {
    "ras_magic",  "ras_width", "ras_height",  "ras_depth",
    "ras_length", "ras_type",  "ras_maptype", "ras_maplength"};

namespace {

using rasflt::kFieldDepth;
using rasflt::kFieldHeight;
using rasflt::kFieldLength;
using rasflt::kFieldMapLength;
using rasflt::kFieldMapType;
using rasflt::kFieldType;
using rasflt::kFieldWidth;

// The fields of which the module reads only the low 16 bits.
constexpr uint32_t kShortFields[] = {kFieldWidth, kFieldHeight,  kFieldDepth,
                                     kFieldType,  kFieldMapType, kFieldMapLength};

// "1 byte", "2 bytes"; `kind` ("trailing ") before the word.
std::string bytes(uint64_t n, const char* kind = "") {
  // Only 1 takes the singular, so 0 gives "0 bytes". `kind` has to bring its own trailing space.
  return std::to_string(n) + " " + kind + (n == 1 ? "byte" : "bytes");
}

// `row` counts from 0 and the words from 1: row 2 of a 10-row image reads "row 3 of 10".
std::string rowOf(uint64_t row, uint64_t height) {
  return "row " + std::to_string(row + 1) + " of " + std::to_string(height);
}

void add(std::vector<Finding>* list, FindingCode code, const std::string& words) {
  list->push_back(Finding{code, words});
}

// A file with nothing to judge but this: empty, no raster file, too short.
bool notAHeader(const RasterFacts& f, std::vector<Finding>* list) {
  // The order of the tests decides the words. Ten bytes without the magic are "not a Sun raster
  // file", ten bytes with it are "too short", and so are three bytes of anything, as the magic is
  // judged only from 4 bytes on.
  if (f.size == 0) {
    add(list, FindingCode::kEmpty, "empty file");
  } else if (f.headerBytes >= 4 && !f.magic) {
    add(list, FindingCode::kNotRaster, "not a Sun raster file");
  } else if (f.headerBytes < rasflt::kHeaderSize) {
    add(list, FindingCode::kTooShort, "too short to be a Sun raster file");
  } else {
    return false;
  }
  return true;
}

void typeFindings(const RasterFacts& f, std::vector<Finding>* list) {
  const uint32_t type = f.header.type;
  // A null name is the test for a value outside the format, so a type added to imageTypeName stops
  // being reported here.
  if (imageTypeName(type) == nullptr) {
    add(list, FindingCode::kUnknownType,
        "unknown image type " + std::to_string(type) + " (read as plain rows)");
  }
  if (mapTypeName(f.header.mapType) == nullptr) {
    add(list, FindingCode::kUnknownMapType,
        "unknown colour-map type " + std::to_string(f.header.mapType) +
            " (its bytes are passed over)");
  }
}

void mapFindings(const RasterFacts& f, std::vector<Finding>* list) {
  const uint32_t length = f.header.mapLength;
  // Map bytes count as colours for the equal RGB type alone. A file with an unknown map type and a
  // non-zero length therefore gets two findings, one from typeFindings and one here, and none of
  // the length checks below.
  if (f.header.mapType != rasflt::kMapEqualRgb) {
    if (length > 0) {
      add(list, FindingCode::kMapBytesNotColours,
          bytes(length, "colour-map ") + " with map type " + std::to_string(f.header.mapType) +
              " (not read as colours)");
    }
    return;
  }
  // The length checks are independent and can add up: a 1-bit image with a 4-byte map is reported
  // both as no multiple of 3 and as having fewer than 2 colours. A length of 0 passes them all.
  if (length % 3 != 0) {
    add(list, FindingCode::kMapLengthNotThrees,
        "colour map length " + std::to_string(length) + " is no multiple of 3");
  }
  if (f.header.depth == 1 && length > 0 && length < 6) {
    // netpbm and GraphicsMagick refuse such a file, ImageMagick warns.
    add(list, FindingCode::kOneBitMapShort,
        "1-bit image with a colour map of fewer than 2 colours (common readers refuse it)");
  }
  if (length > 3 * rasflt::kPaletteSize) {
    add(list, FindingCode::kMapOver768,
        "colour map of " + std::to_string(length) + " bytes is over 768 (256 colours)");
  }
}

// What stops the pixel data from being judged: the map cut, a depth without
// rows, no pixels.
bool noRowsToJudge(const RasterFacts& f, std::vector<Finding>* list) {
  // Summed in 64 bits. A file that ends exactly where the map does is not cut in the map: with 768
  // map bytes after the 32-byte header, 800 bytes pass and 799 do not.
  if (int64_t{rasflt::kHeaderSize} + f.header.mapLength > f.size) {
    add(list, FindingCode::kEndsInMap, "file ends inside the colour map");
  } else if (!rasflt::hasRowLayout(static_cast<int32_t>(f.header.depth))) {
    // This and the test for no pixels must come before runFindings and plainFindings, which divide
    // by the row strides.
    add(list, FindingCode::kUnsupportedDepth,
        "unsupported depth " + std::to_string(f.header.depth));
  } else if (f.header.width == 0 || f.header.height == 0) {
    add(list, FindingCode::kNoPixels, "image has no pixels");
  } else {
    return false;
  }
  return true;
}

// A byte-run stream against the image it should decode to.
void runFindings(const RasterFacts& f, std::vector<Finding>* list) {
  const uint64_t height = f.header.height;
  if (f.present < f.imageBytes) {
    // The division gives the number of whole rows present, which is also the index of the row that
    // is cut: 250 bytes at a stride of 100 end in row 3.
    add(list, FindingCode::kRunsEndEarly,
        "byte-run data end inside the pixel data (" + rowOf(f.present / f.rowStride, height) + ")");
  } else if (f.present > f.imageBytes) {
    add(list, FindingCode::kRunsPastImage, "byte-run data run past the end of the image");
  }
}

void runLengthFinding(const RasterFacts& f, std::vector<Finding>* list) {
  const uint64_t length = f.stored.at(kFieldLength);
  // There is no exception for a length of 0 here, unlike the one plainFindings makes for type 0.
  if (length != f.dataBytes) {
    add(list, FindingCode::kRunLengthNotStored,
        "ras_length " + std::to_string(length) + " is not the " + bytes(f.dataBytes) +
            " of byte-run data stored");
  }
}

// Plain rows: without fill bytes, cut, or with bytes behind them; then
// ras_length against what is stored.
void plainFindings(const RasterFacts& f, std::vector<Finding>* list) {
  const uint64_t height = f.header.height;
  const uint64_t evenStride = rasflt::evenRowStride(f.rowBytes);
  const uint64_t expected = height * f.fileStride;
  const uint64_t length = f.stored.at(kFieldLength);
  // For example, 10 rows of 5 bytes with a ras_length of 60 (10 x 6), read at a stride of 5. The
  // return keeps the checks below from reporting the same mismatch again in other words.
  if (f.rowStride != evenStride && length == height * evenStride) {
    // The module reads these as unpadded rows; a padded file cut short by
    // exactly `height` bytes looks the same.
    add(list, FindingCode::kUnpaddedOrCut,
        "rows read without fill bytes (" + bytes(f.rowBytes) + " each) although ras_length " +
            std::to_string(length) + " counts padded rows: a padded file cut short by " +
            bytes(height) + " would read as shifted rows (--partial reads it as cut)");
    return;
  }
  if (f.fileStride != evenStride) {
    add(list, FindingCode::kRowsUnpadded,
        "rows are not padded to an even length (" + bytes(f.rowBytes) + " each)");
  }
  if (f.dataBytes < expected) {
    // Rows are counted by the stride in the file, fill bytes included: 50 bytes at a stride of 6
    // end in row 9.
    add(list, FindingCode::kEndsInPixels,
        "file ends inside the pixel data (" + rowOf(f.dataBytes / f.fileStride, height) + ")");
  } else if (f.dataBytes > expected) {
    add(list, FindingCode::kTrailingBytes,
        bytes(f.dataBytes - expected, "trailing ") + " after the pixel data");
  }
  // Capped at the expected size, so trailing bytes are not held against ras_length: with 60
  // expected, 64 present and a length of 60, only the 4 trailing bytes are reported. A cut file
  // whose length is still 60 gets both findings.
  const uint64_t stored = f.dataBytes < expected ? f.dataBytes : expected;
  // Old (type 0) files may leave the length 0.
  if (length != stored && !(f.header.type == 0 && length == 0)) {
    add(list, FindingCode::kLengthNotStored,
        "ras_length " + std::to_string(length) + " is not the " + bytes(stored) +
            " of pixel data stored");
  }
}

void padFinding(const RasterFacts& f, std::vector<Finding>* list) {
  if (f.pad == PadReading::kLast)
    add(list, FindingCode::kPadLast, "32-bit pixels store the pad byte last");
  if (f.padVaries) {
    add(list, FindingCode::kPadVaries,
        "32-bit pixels have pad bytes that are not all zero and vary, as where a writer stored "
        "alpha in them (decode --pad=alpha writes them as alpha)");
  }
}

void indexFinding(const RasterFacts& f, std::vector<Finding>* list) {
  if (f.indicesBeyond == 0) return;
  // The colour count is a whole division, so a partial last entry does not count: 767 map bytes
  // make 255 colours.
  add(list, FindingCode::kIndexBeyondMap,
      "pixel index " + std::to_string(f.firstBeyond) + " is beyond the " +
          std::to_string(f.header.mapLength / 3) + "-colour map (" +
          rowOf(f.firstBeyondRow, f.header.height) + ", " + std::to_string(f.indicesBeyond) +
          (f.indicesBeyond == 1 ? " pixel" : " pixels") + " in all, shown black)");
}

}  // namespace

// Returns null for unknown values, so test the result before making a string of it.
const char* imageTypeName(uint32_t rasType) {
  switch (rasType) {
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

std::vector<Finding> fieldFindings(const RasterFacts& f) {
  std::vector<Finding> list;
  for (uint32_t field : kShortFields) {
    // Taken from the stored value, where the high bytes are still visible: a width of 65836 is
    // reported as read as 300.
    const uint32_t v = f.stored.at(field);
    if (v > 0xFFFF) {
      add(&list, FindingCode::kFieldAbove16Bits,
          std::string(kHeaderFieldNames[field / 4]) + " " + std::to_string(v) +
              " is above 16 bits (read as " + std::to_string(v & 0xFFFF) + ")");
    }
  }
  return list;
}

bool sizeAbove16Bits(const RasterFacts& f) {
  return f.stored.at(kFieldWidth) > 0xFFFF || f.stored.at(kFieldHeight) > 0xFFFF;
}

std::vector<Finding> findingsOf(const RasterFacts& f) {
  std::vector<Finding> list;
  if (notAHeader(f, &list)) return list;
  // Replaces the list, which loses nothing: notAHeader adds no finding when it returns false.
  list = fieldFindings(f);
  typeFindings(f, &list);
  mapFindings(f, &list);
  // The findings made so far are returned along with the one that ends the list.
  if (noRowsToJudge(f, &list)) return list;
  if (f.header.type == rasflt::kTypeByteEncoded) {
    // Without decoded data to judge, the pad, length and index checks are left out as well.
    if (f.tooLarge) {
      add(&list, FindingCode::kTooLargeToCheck, "image too large to check its byte-run data");
      return list;
    }
    runFindings(f, &list);
    padFinding(f, &list);
    runLengthFinding(f, &list);
  } else {
    plainFindings(f, &list);
    padFinding(f, &list);
  }
  indexFinding(f, &list);
  return list;
}

}  // namespace rastool
