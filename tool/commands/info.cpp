// SPDX-License-Identifier: MIT
// info: the facts of each file's reading, as lines or JSON.
#include "tool/commands/info.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "refhost/load.h"
#include "tool/cli/report.h"
#include "tool/reading/findings.h"
#include "tool/reading/reading.h"

namespace rastool {
namespace {

// What info says of one file: the words of a failure, or the facts.
struct InfoRecord {
  std::string name;
  std::string error;  // empty when the file was probed
  // As the module's probe reports it, where `header` and `stored` come from the tool's own
  // reading.
  FltFormatInfo format;
  rasflt::RasterHeader header;
  // The numbers shown as the header in both outputs; the type names in the text come from `header`
  // instead.
  rasflt::StoredHeader stored;
  // Points to a string literal, so it outlives the reading. Null when the image is not 32-bit or
  // has no pixels.
  const char* pad = nullptr;  // 32 bits: "first" or "last"
  std::string padNote;        // 32 bits: the words when the pad bytes vary
  std::vector<std::string> warnings;
  // Tells a map that was not asked for from one the file does not store, since `map` is empty in
  // both cases.
  bool withMap = false;
  std::vector<rasflt::MapColour> map;
};

// Reads the file first, then has the module probe the handle that reading holds. Either failure
// returns early with only the name and error to go by, so callers must test the error before using
// the other fields.
InfoRecord recordOf(const refhost::Module& module, const std::string& operand, bool withMap) {
  InfoRecord record;
  // A failed reading returns before the probe fills this in; the zeros keep the record from being
  // copied with indeterminate values.
  memset(&record.format, 0, sizeof record.format);
  RasterReading input;
  const bool read = input.read(operand, Look::kPadByte);
  record.name = operandName(operand);
  if (!read) {
    record.error = input.facts().why;
    return record;
  }
  const int32_t status = refhost::probeHandle(module, input.handle(), &record.format);
  if (status != FLT_SUCCESS) {
    record.error = input.failureWords(status, nullptr);
    return record;
  }
  const RasterFacts& facts = input.facts();
  record.header = facts.header;
  record.stored = facts.stored;
  const FltFormatInfo& f = record.format;
  if (f.bitsPerPixel == 32 && f.width > 0 && f.height > 0) {
    // Anything but kLast is reported as "first", including a reading that settled on neither.
    record.pad = facts.pad == PadReading::kLast ? "last" : "first";
    record.padNote = facts.wordsOf(FindingCode::kPadVaries);
  }
  for (const Finding& w : fieldFindings(facts)) record.warnings.push_back(w.words);
  record.withMap = withMap;
  if (withMap) record.map = facts.map;
  return record;
}

// Red 255, green 128 and blue 0 give "#ff8000"; the eight characters are the hash, six digits and
// the terminating null.
std::string hexColour(const rasflt::MapColour& c) {
  char text[8];
  snprintf(text, sizeof text, "#%02x%02x%02x", c.red, c.green, c.blue);
  return text;
}

// An empty list gives "[]", so the member is still valid JSON.
std::string jsonArray(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i == 0 ? "" : ", ") + jsonString(items[i]);
  return out + "]";
}

// The name lookups can give null for a value they do not know, and printf's %s must not be handed
// null.
const char* orUnknown(const char* name) { return name != nullptr ? name : "unknown"; }

// Only for records without an error, as the facts are not filled in otherwise.
void printText(const InfoRecord& r) {
  const FltFormatInfo& f = r.format;
  // The module's imageSize is the image in memory, each row padded to whole
  // 4-byte words: not the bytes the file stores (ras_length below).
  printf("%s: %d x %d, %s per pixel, %s in memory (rows in 4-byte words), compression %s\n",
         r.name.c_str(), f.width, f.height,
         counted(static_cast<uint32_t>(f.bitsPerPixel), "bit").c_str(),
         counted(f.imageSize, "byte").c_str(), f.compressionName);
  // Field 0 is not shown in the text; the JSON header lists every field.
  const uint32_t* s = r.stored.field;
  printf(
      "  header: width %u, height %u, depth %u, length %u, type %u (%s), maptype %u (%s), "
      "maplength %u\n",
      s[1], s[2], s[3], s[4], s[5], orUnknown(imageTypeName(r.header.type)), s[6],
      orUnknown(mapTypeName(r.header.mapType)), s[7]);
  if (r.pad != nullptr) {
    printf("  pixels: pad byte %s%s\n", r.pad,
           strcmp(r.pad, "last") == 0 ? " (colour bytes first, as its writer stored them)" : "");
  }
  if (!r.padNote.empty()) printf("  note: %s\n", r.padNote.c_str());
  for (const std::string& w : r.warnings) printf("  warning: %s\n", w.c_str());
  if (!r.withMap) return;
  // Reached only when the map was asked for, so this line means the file has none.
  if (r.map.empty()) printf("  map: none stored in the file\n");
  // The index is padded to three places, so the colours of entries 7 and 255 line up.
  for (size_t c = 0; c < r.map.size(); ++c)
    printf("  map %3zu: %s\n", c, hexColour(r.map[c]).c_str());
}

// Type, map type and map length appear twice: here from the interpreted header, and under "header"
// as the stored numbers, which lets a reader compare the two.
void printJson(const InfoRecord& r, bool first) {
  printf("%s\n  {\"file\": %s", first ? "" : ",", jsonString(r.name).c_str());
  if (!r.error.empty()) {
    printf(", \"error\": %s}", jsonString(r.error).c_str());
    return;
  }
  const FltFormatInfo& f = r.format;
  printf(
      ", \"width\": %d, \"height\": %d, \"bitsPerPixel\": %d, \"imageSize\": %u, "
      "\"compression\": %s, \"type\": %u, \"mapType\": %u, \"mapLength\": %u",
      f.width, f.height, f.bitsPerPixel, f.imageSize, jsonString(f.compressionName).c_str(),
      r.header.type, r.header.mapType, r.header.mapLength);
  printf(", \"header\": {");
  // Names and values are paired by index alone, so kHeaderFieldNames must keep the order of the
  // stored fields and have kHeaderFields entries.
  for (uint32_t i = 0; i < rasflt::kHeaderFields; ++i)
    printf("%s\"%s\": %u", i == 0 ? "" : ", ", kHeaderFieldNames[i], r.stored.field[i]);
  printf("}, \"padByte\": %s", r.pad != nullptr ? jsonString(r.pad).c_str() : "null");
  // Three answers: null where there is no pad byte to speak of, false where it has no note, true
  // where its values vary.
  printf(", \"padVaries\": %s", r.pad == nullptr ? "null" : r.padNote.empty() ? "false" : "true");
  printf(", \"warnings\": %s", jsonArray(r.warnings).c_str());
  // The member is left out when the map was not asked for, and is an empty array when the file
  // stores none.
  if (r.withMap) {
    std::vector<std::string> colours;
    for (const rasflt::MapColour& c : r.map) colours.push_back(hexColour(c));
    printf(", \"map\": %s", jsonArray(colours).c_str());
  }
  printf("}");
}

}  // namespace

// A file that fails is reported and counted, and the run goes on to the next operand.
int runInfo(const refhost::Module& module, const Options& options) {
  const std::vector<std::string>& files = options.operands;
  int failures = 0;
  if (options.json) printf("[");
  for (size_t i = 0; i < files.size(); ++i) {
    const InfoRecord record = recordOf(module, files[i], options.map);
    if (!record.error.empty()) {
      printLine(record.name, record.error);
      ++failures;
    }
    if (options.json)
      printJson(record, i == 0);
    else if (record.error.empty())
      printText(record);
  }
  if (options.json) printf("%s]\n", files.empty() ? "" : "\n");
  // The count itself is not returned: POSIX keeps only the low eight bits of an exit status, so
  // 256 failures would read as success.
  return failures == 0 ? 0 : 1;
}

}  // namespace rastool
