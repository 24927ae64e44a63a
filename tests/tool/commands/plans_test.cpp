// SPDX-License-Identifier: MIT
// The rules a conversion follows before it writes, from facts made here:
// what a decode refuses and warns of, and in what order; the bytes it takes
// as present; a batch's outputs, its clashes and the outputs that are
// inputs.
#include "tool/commands/plans.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "raster/header.h"

namespace rastool {
namespace {

// ---- Decode

FltFormatInfo probedAs(int32_t width, int32_t height) {
  // Value-initialised, so the fields the test does not name are zero; only the size varies between
  // cases.
  FltFormatInfo info = {};
  info.width = width;
  info.height = height;
  return info;
}

// The facts of a plain 8-bit file of 4 x 2 pixels, whole, with `findings`.
RasterFacts factsWith(std::vector<Finding> findings) {
  // The raw fields and the parsed header are set apart: stored.field holds the 32-bit words, so a
  // header offset is divided by 4 to index it, while header.type is what was read from them. The
  // cases below change one without the other.
  RasterFacts f;
  f.stored.field[rasflt::kFieldWidth / 4] = 4;
  f.stored.field[rasflt::kFieldHeight / 4] = 2;
  f.header.type = rasflt::kTypeStandard;
  f.findings = std::move(findings);
  return f;
}

// Row 2 of 2 agrees with the cut case below: 5 bytes present at 4 a row end one byte into the
// second row.
const Finding kCut{FindingCode::kEndsInPixels, "file ends inside the pixel data (row 2 of 2)"};
const Finding kRunsCut{FindingCode::kRunsEndEarly, "byte-run data end inside the pixel data"};
const Finding kUnpadded{FindingCode::kUnpaddedOrCut, "rows read without fill bytes"};
// The words of this finding are also spelled out in the "a deep field" case, so a change here
// needs the same change there. Other cases build their expected lines from the words member.
const Finding kBeyond{FindingCode::kIndexBeyondMap, "pixel index 3 is beyond the map"};
const Finding kUnknown{FindingCode::kUnknownType, "unknown image type 9 (read as plain rows)"};
const Finding kPadVaries{FindingCode::kPadVaries, "pad bytes vary (--pad=alpha writes them)"};

TEST(LoadPlan, RefusalsAndWarningsInOrder) {
  // Rows are aggregate-initialised, so the member order is the column order. The last four members
  // have defaults that stand for a plan with no special stride, no row limit and no alpha pad; a
  // row that sets a later one must spell out those before it.
  struct Case {
    const char* name;
    RasterFacts facts;
    FltFormatInfo probed;
    uint64_t maxPixels;
    bool partial;
    std::vector<std::string> lines;
    bool refused;
    uint64_t present;
    uint64_t stride = 0;
    // UINT32_MAX is expected wherever the plan sets no limit on the rows to load.
    uint32_t loadRows = UINT32_MAX;
    bool padAlpha = false;
  };
  RasterFacts wide = factsWith({});
  // 65540 is 0x10004, whose low 16 bits are 4. The probed size is therefore an ordinary 4 x 2,
  // within the limit of 8 pixels, and the refusal can come only from the stored field.
  wide.stored.field[rasflt::kFieldWidth / 4] = 65540;  // read as 4
  wide.stored.field[rasflt::kFieldDepth / 4] = 0x10008;
  // Only the depth is too large here, which is a warning and not a refusal. The added finding pins
  // the order: field warnings come before those of the findings.
  RasterFacts deep = factsWith({kBeyond});
  deep.stored.field[rasflt::kFieldDepth / 4] = 0x10008;
  RasterFacts cut = factsWith({kCut});
  cut.complete = false;
  // One whole row of 4 bytes and the first byte of the next. The plan gives this 5 only with
  // partial set; the refused case expects UINT64_MAX.
  cut.present = 5;
  cut.rowStride = cut.fileStride = 4;
  // Rows of 3 bytes that ras_length counts without their fill bytes, cut:
  // the loader reads them 4 apart.
  RasterFacts cutUnpadded = cut;
  // With the strides apart, the partial plan must name the file's own, 3. Where both are 4, as in
  // cut, plan.stride stays 0.
  cutUnpadded.fileStride = 3;
  // Both findings are given, yet one line is expected, with the words of kRunsCut; the general cut
  // is not reported a second time.
  RasterFacts runsCut = factsWith({kRunsCut, kCut});
  runsCut.complete = false;
  // 3 bytes only begin the first row of 4, and a begun row counts: one row is loaded. The later
  // copy has 5 bytes, which reach into the second row, so two are loaded; its case probes a height
  // of 3 to keep that apart from the full height.
  runsCut.present = 3;
  runsCut.rowStride = runsCut.fileStride = 4;
  runsCut.header.type = rasflt::kTypeByteEncoded;
  RasterFacts runsCutLater = runsCut;
  runsCutLater.present = 5;
  RasterFacts unpadded = factsWith({kUnpadded, kBeyond});
  // The length counts two padded rows of 4 bytes, 8 in all, but the data hold 6, two rows of 3.
  // Without partial the rows are taken 3 apart and whole; with it, as 4 apart and cut after 6
  // bytes.
  unpadded.stored.field[rasflt::kFieldLength / 4] = 8;
  unpadded.dataBytes = 6;
  unpadded.rowBytes = unpadded.rowStride = unpadded.fileStride = 3;
  const std::string zeros = "; the rest of the image is written as zeros";
  // The 8 in this text is the ras_length stored in unpadded above; the two must change together.
  const std::string asCut =
      "warning: rows read as padded rows of a file cut short (ras_length 8 counts them padded)" +
      zeros;
  // The "no pixels" row sets width 0 only through probedAs while the facts still say 4, so the
  // probed size is what decides. The limit is inclusive: 4 x 2 passes at 8 and is refused at 7.
  const Case cases[] = {
      {"sound", factsWith({}), probedAs(4, 2), 8, false, {}, false, UINT64_MAX},
      {"no pixels",
       factsWith({}),
       probedAs(0, 2),
       8,
       false,
       {"image has no pixels"},
       true,
       UINT64_MAX},
      // The fields above 16 bits named, then the refusal.
      {"wide",
       wide,
       probedAs(4, 2),
       8,
       false,
       {"ras_width 65540 is above 16 bits (read as 4)",
        "ras_depth 65544 is above 16 bits (read as 8)",
        "refused: its width or height is beyond what the module reads"},
       true,
       UINT64_MAX},
      {"a deep field: a warning",
       deep,
       probedAs(4, 2),
       8,
       false,
       {"warning: ras_depth 65544 is above 16 bits (read as 8)",
        "warning: pixel index 3 is beyond the map"},
       false,
       UINT64_MAX},
      // --max-pixels at the limit and one above.
      {"at --max-pixels", factsWith({}), probedAs(4, 2), 8, false, {}, false, UINT64_MAX},
      {"above --max-pixels",
       factsWith({}),
       probedAs(4, 2),
       7,
       false,
       {"4 x 2 pixels is more than --max-pixels 7"},
       true,
       UINT64_MAX},
      {"cut", cut, probedAs(4, 2), 8, false, {kCut.words}, true, UINT64_MAX},
      {"cut, --partial",
       cut,
       probedAs(4, 2),
       8,
       true,
       {"warning: " + kCut.words + zeros},
       false,
       5},
      {"runs cut: the runs' words",
       runsCut,
       probedAs(4, 2),
       8,
       false,
       {kRunsCut.words},
       true,
       UINT64_MAX},
      {"runs cut, --partial: the one row held loaded",
       runsCut,
       probedAs(4, 2),
       8,
       true,
       {"warning: " + kRunsCut.words + zeros},
       false,
       3,
       0,
       1},
      {"unpadded",
       unpadded,
       probedAs(4, 2),
       8,
       false,
       {"warning: " + kUnpadded.words, "warning: " + kBeyond.words},
       false,
       UINT64_MAX},
      {"unpadded, --partial: read as cut",
       unpadded,
       probedAs(4, 2),
       8,
       true,
       {asCut, "warning: " + kBeyond.words},
       false,
       6,
       4},
      // --partial: the rows as ras_length lays them out; of a byte-run
      // stream only the rows it holds loaded (above, one).
      {"cut without fill bytes, --partial",
       cutUnpadded,
       probedAs(4, 2),
       8,
       true,
       {"warning: " + kCut.words + zeros},
       false,
       5,
       3},
      {"runs cut in row 2, --partial: two rows loaded",
       runsCutLater,
       probedAs(4, 3),
       12,
       true,
       {"warning: " + kRunsCut.words + zeros},
       false,
       5,
       0,
       2},
      // What check finds, decode warns of: an unknown type read as plain
      // rows, pad bytes that vary (unless they are written as alpha).
      {"unknown type",
       factsWith({kUnknown}),
       probedAs(4, 2),
       8,
       false,
       {"warning: " + kUnknown.words},
       false,
       UINT64_MAX},
      {"pad bytes vary",
       factsWith({kPadVaries}),
       probedAs(4, 2),
       8,
       false,
       {"warning: " + kPadVaries.words},
       false,
       UINT64_MAX},
      {"pad bytes vary, --pad=alpha",
       factsWith({kPadVaries}),
       probedAs(4, 2),
       8,
       false,
       {},
       false,
       UINT64_MAX,
       0,
       UINT32_MAX,
       true},
  };
  for (const Case& c : cases) {
    const LoadPlan plan = planLoad(c.facts, c.probed, c.maxPixels, c.partial, c.padAlpha);
    // Whole vectors are compared, so an extra line or a changed order fails too.
    EXPECT_EQ(plan.lines, c.lines) << c.name;
    EXPECT_EQ(plan.refused, c.refused) << c.name;
    EXPECT_EQ(plan.present, c.present) << c.name;
    EXPECT_EQ(plan.stride, c.stride) << c.name;
    EXPECT_EQ(plan.loadRows, c.loadRows) << c.name;
  }
}

// ---- Batches

FileIdentity fileAt(uint64_t index) {
  // The volume is the same for all, so two identities made here differ only by index.
  FileIdentity id;
  id.known = id.regular = true;
  id.volume = 1;
  id.index = index;
  return id;
}

TEST(BatchPlan, OutputsByStem) {
  // Only the last extension goes, so b.c.ras keeps b.c, and a backslash separates folders as a
  // slash does.
  EXPECT_EQ(
      batchOutputs({"a/rings.ras", "b.c.ras", ".hidden.ras", "bare", "x\\win.ras"}, "out", ".png"),
      (std::vector<std::string>{"out/rings.png", "out/b.c.png", "out/.hidden.png", "out/bare.png",
                                "out/win.png"}));
  // A folder that already ends in a slash gets no second one.
  EXPECT_EQ(batchOutputs({"a.ppm"}, "out/", ".ras"), std::vector<std::string>{"out/a.ras"});
}

TEST(BatchPlan, ClashesAndOutputsThatAreInputs) {
  // Left at its defaults, this stands for an output with no file there yet.
  const FileIdentity none;
  struct Case {
    const char* name;
    std::vector<std::string> outputs;
    // Both run parallel to outputs: existing[i] identifies the file now found at outputs[i].
    std::vector<FileIdentity> inputs, existing;
    bool foldCase;
    // Pairs of output indexes, the first holder of the name and a later one. Three equal names
    // give {0, 1} and {0, 2}, not {1, 2}.
    std::vector<std::pair<size_t, size_t>> clashes;
    // For each output, the index of the input it would overwrite, or SIZE_MAX for none. In "onto
    // another input", output 1 is already file 1, which is input 0, so the entry is 0.
    std::vector<size_t> overwrites;
  };
  // Names can differ and still clash: o/a.ras and o/b.ras both lead to file 9. When the shared
  // file is itself an input, as in the last row, both jobs report the overwrite and no clash is
  // listed.
  const Case cases[] = {
      {"apart",
       {"o/a.ras", "o/b.ras"},
       {fileAt(1), fileAt(2)},
       {none, none},
       false,
       {},
       {SIZE_MAX, SIZE_MAX}},
      {"one stem",
       {"o/a.ras", "o/b.ras", "o/a.ras"},
       {fileAt(1), fileAt(2), fileAt(3)},
       {none, none, none},
       false,
       {{0, 2}},
       {SIZE_MAX, SIZE_MAX, SIZE_MAX}},
      {"three of one stem",
       {"o/a.ras", "o/a.ras", "o/a.ras"},
       {fileAt(1), fileAt(2), fileAt(3)},
       {none, none, none},
       false,
       {{0, 1}, {0, 2}},
       {SIZE_MAX, SIZE_MAX, SIZE_MAX}},
      {"letter case, told apart",
       {"o/A.ras", "o/a.ras"},
       {fileAt(1), fileAt(2)},
       {none, none},
       false,
       {},
       {SIZE_MAX, SIZE_MAX}},
      {"letter case, folded",
       {"o/A.ras", "o/a.ras"},
       {fileAt(1), fileAt(2)},
       {none, none},
       true,
       {{0, 1}},
       {SIZE_MAX, SIZE_MAX}},
      {"two names of one existing file",
       {"o/a.ras", "o/b.ras"},
       {fileAt(1), fileAt(2)},
       {fileAt(9), fileAt(9)},
       false,
       {{0, 1}},
       {SIZE_MAX, SIZE_MAX}},
      // An output that is an input: its own, or another's.
      {"onto its own input",
       {"o/a.ras", "o/b.ras"},
       {fileAt(1), fileAt(2)},
       {fileAt(1), none},
       false,
       {},
       {0, SIZE_MAX}},
      {"onto another input",
       {"o/a.ras", "o/b.ras"},
       {fileAt(1), fileAt(2)},
       {none, fileAt(1)},
       false,
       {},
       {SIZE_MAX, 0}},
      // Both outputs one name, and that name an input: refused as such.
      {"one stem onto an input",
       {"o/a.ras", "o/a.ras"},
       {fileAt(1), fileAt(2)},
       {fileAt(2), fileAt(2)},
       false,
       {},
       {1, 1}},
  };
  for (const Case& c : cases) {
    const BatchPlan plan = planBatch(c.outputs, c.inputs, c.existing, c.foldCase);
    // Copied into pairs, which EXPECT_EQ can compare with the table as a whole, order included.
    std::vector<std::pair<size_t, size_t>> clashes;
    for (const BatchClash& k : plan.clashes) clashes.emplace_back(k.first, k.second);
    EXPECT_EQ(clashes, c.clashes) << c.name;
    std::vector<size_t> overwrites;
    // One entry per job, so this also checks that there are as many jobs as outputs, in the same
    // order.
    for (const BatchJob& j : plan.jobs) overwrites.push_back(j.overwrites);
    EXPECT_EQ(overwrites, c.overwrites) << c.name;
  }
}

}  // namespace
}  // namespace rastool
