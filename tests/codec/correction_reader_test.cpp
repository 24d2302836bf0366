// Correction sets applied to a metafile: completion, partial corrections
// with their new block and report, follow-up files, every refusal, and
// correction files of any shape that must not break anything.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "codec/codec_internal.h"
#include "platform/files/console.h"
#include "platform/files/dosfs.h"
#include "tests/codec/codec_fixture.h"
#include "tests/codec/correction_fixture.h"
#include "tests/codec/part_set.h"
#include "tests/support/testsupport.h"

using namespace corr_test;
using testsupport::exists;
using testsupport::list_dir;
using testsupport::random_bytes;
using testsupport::read_file;
using testsupport::write_file;

namespace {

// Runs codec::correct on a metafile in which chosen lines are zeroed and compares the result code,
// the printed text and the files left behind with what is expected. The fixture starts each test
// with a file of random bytes and its metafile name.7mf; a test then writes one or more correction
// files, usually through body() and correction(), and calls correct(). A finished run is judged by
// expect_complete(), an unfinished one by building the expected metafile afresh with the lines
// that should still be missing. Parameterised suites do the same for damaged code lines, refused
// inputs and malformed groups.
constexpr std::uint32_t kStamp = 0x1A2B3C4D;
constexpr int kLpp = 80;
// The header repeats the other constants and has to change with them: the length is decimal, while
// the lines per part and the timestamp are hexadecimal, so 050 is kLpp (80) and the bracketed
// value is kStamp.
const std::string kHeader = "7PLUS correction: NAME.ZIP 10000 050 [1A2B3C4D]";
// 10000 bytes are 162 lines: part 1 lines 0-79, part 2 80-159, part 3 160-161.
const std::vector<std::uint32_t> kMissing = {3, 10, 80, 161};

// Holds the original bytes in `file` and the stored metafile in `meta`, so a test can check both a
// completed file and an untouched metafile. Tests that need another length or name replace these
// and write their own metafile.
class CorrectionReader : public testsupport::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    file = random_bytes(10000, 11);
    meta = metafile(file, "name.zip", kStamp, kLpp, kMissing);
    write_file("name.7mf", meta);
  }
  // Corrects in the working directory with the sender's texts (text_crc's).
  codec::CodecResult correct(const std::string& path = "name.cor") {
    // A new sink for each run, so `out` holds the text of the latest call alone. Tests that print
    // `<< out` after a failed assertion thus show the run that failed.
    testsupport::RecordingSink sink;
    // The empty place means the working directory, which is where the tests look for the metafile
    // and the results, even if `path` leads elsewhere.
    last = codec::correct({}, path, options, sink);
    out = sink.text();
    return last.code;
  }
  codec::Options options;
  codec::CorrectResult last;
  // Part blocks carrying the lines `lines` (over all parts) in the given order.
  std::vector<std::string> body(const std::vector<std::uint32_t>& lines) const {
    std::vector<std::string> b;
    // Part numbers start at 1, so 0 makes the first line open a part block.
    std::uint32_t part = 0;
    for (std::uint32_t l : lines) {
      // Lines are numbered over the whole file, but groups by part and line within the part: 161 /
      // 80 + 1 = 3 and 161 % 80 = 1 give " P03:" and " L001:". A part line is written at each
      // change of part, so an unsorted list simply repeats part lines.
      if (l / kLpp + 1 != part) {
        part = l / kLpp + 1;
        b.push_back(hex_line(" P%02x:", part));
      }
      b.push_back(hex_line(" L%03X:", l % kLpp));
      // The number coded inside the line is the one within the part, the same as in the " L" line
      // above it; GroupChecks shows that a group in which the two differ is refused.
      b.push_back(code_line(file, l * 62u, static_cast<int>(l % kLpp)));
    }
    return b;
  }
  // Looks for name.zip and name.7mf by fixed name, so it fits only runs for that output. It
  // compares with the current `file`, which a test may have replaced.
  void expect_complete() {
    EXPECT_EQ(read_file("name.zip"), file);
    EXPECT_EQ(dos::get_file_timestamp("name.zip"), kStamp);
    EXPECT_FALSE(exists("name.7mf"));
  }
  Bytes file, meta;
  std::string out;
};

TEST_F(CorrectionReader, FullCorrectionCompletesTheFile) {
  write_file("name.cor", correction("NAME.COR", kHeader, body(kMissing)));
  ASSERT_EQ(correct(), codec::CR_OK) << out;
  expect_complete();
  // The correction file is still there, and neither a report nor a temporary file is left.
  // DeleteInputsRemovesTheUsedFiles covers the run that removes its inputs.
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"name.cor", "name.zip"}));
  EXPECT_NE(out.find("Creation 'name.cor'. Not present line: 0      \r"), std::string::npos) << out;
  EXPECT_NE(out.find("\nCorrection successful! 'name.zip', 10000 bytes.\n"), std::string::npos) << out;
  EXPECT_EQ(last.made.file, "name.zip");
  // Joining the two names checks in one step that both are empty: a completed run reports no
  // metafile and no report.
  EXPECT_EQ(last.made.metafile + last.made.report, "");
}

// A directory of the output's name: the run goes on and the bytes stay in the metafile.
TEST_F(CorrectionReader, OutputNameTakenByADirectory) {
  std::filesystem::create_directory("name.zip");
  write_file("name.cor", correction("NAME.COR", kHeader, body(kMissing)));
  EXPECT_EQ(correct(), codec::CR_WRONG_LENGTH_OR_WRITE) << out;
  EXPECT_NE(out.find("\a\nFatal error. Can't write 'name.zip'! Break.\n"), std::string::npos) << out;
  // The metafile now equals the whole original, without an index block: all lines were filled in
  // and the block cut off before the move to name.zip failed, so no data is lost.
  EXPECT_EQ(read_file("name.7mf"), file);
  EXPECT_TRUE(std::filesystem::is_directory("name.zip"));
}

// The correction works in its place: the metafile, the correction and the
// finished file are all there, and nothing is read or made here.
TEST_F(CorrectionReader, WorksInItsPlace) {
  std::filesystem::create_directory("rx");
  std::filesystem::rename("name.7mf", "rx/name.7mf");
  write_file("rx/name.cor", correction("NAME.COR", kHeader, body(kMissing)));
  // A decoy: were it read in place of rx/name.cor, the run could not succeed. It also has to
  // survive, as the last listing checks.
  write_file("name.cor", "a file of the name that is no correction");
  testsupport::RecordingSink sink;
  const codec::CorrectResult r = codec::correct(codec::Place{"rx"}, "name.cor", options, sink);
  ASSERT_EQ(r.code, codec::CR_OK) << sink.text();
  // The name is reported without the directory of the place.
  EXPECT_EQ(r.made.file, "name.zip");
  EXPECT_EQ(list_dir("rx"), (std::vector<std::string>{"name.cor", "name.zip"}));
  EXPECT_EQ(read_file("rx/name.zip"), file);
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"name.cor", "rx"}));
}

TEST_F(CorrectionReader, PartialCorrectionLeavesBlockAndReportOfTheRest) {
  write_file("name.cor", correction("NAME.COR", kHeader, body({3, 161})));
  ASSERT_EQ(correct(), codec::CR_STILL_MISSING) << out;
  EXPECT_EQ(read_file("name.7mf"), metafile(file, "name.zip", kStamp, kLpp, {10, 80}));
  EXPECT_EQ(read_file("name.err"), error_report("NAME.ERR", "7PLUS error report: NAME.ZIP 050 10000",
                                                {"01", "00A FFF", "02", "000 FFF"}, "[1A2B3C4D]"));
  EXPECT_NE(out.find("\nCorrection of name.zip not result.\n"), std::string::npos) << out;
  EXPECT_EQ(last.made.file, "");
  EXPECT_EQ(last.made.metafile, "name.7mf");
  EXPECT_EQ(last.made.report, "name.err");

  // The same correction again changes nothing; the rest completes the file.
  const Bytes report = read_file("name.err");
  ASSERT_EQ(correct(), codec::CR_STILL_MISSING);
  EXPECT_EQ(read_file("name.7mf"), metafile(file, "name.zip", kStamp, kLpp, {10, 80}));
  EXPECT_EQ(read_file("name.err"), report);
  write_file("name.cor", correction("NAME.COR", kHeader, body({10, 80})));
  ASSERT_EQ(correct(), codec::CR_OK);
  expect_complete();
}

TEST_F(CorrectionReader, LinesNotMissingAreIgnored) {
  // Lines 0 and 5 are whole in the metafile; a correction carrying other
  // bytes for them must not overwrite them.
  Bytes other = random_bytes(10000, 12);
  // This block for part 1 is followed by the one from body(), so " P01:" occurs twice in the file.
  // The foreign lines are well formed and carry the right numbers; the one reason to pass over
  // them is that the index block does not list them as missing.
  std::vector<std::string> b = {" P01:", " L000:", code_line(other, 0, 0), " L005:", code_line(other, 5 * 62, 5)};
  for (const auto& l : body(kMissing)) b.push_back(l);
  write_file("name.cor", correction("NAME.COR", kHeader, b));
  ASSERT_EQ(correct(), codec::CR_OK);
  expect_complete();
}

// One fault in a code line of the correction, at a position of the line.
struct Fault {
  const char* what;
  char kind;  // 'd' dropped, 'c' changed, 'i' doubled
  int position;
  bool two;  // a second fault: not rebuilt
};

class DamagedLines : public CorrectionReader, public testing::WithParamInterface<Fault> {};

TEST_P(DamagedLines, RebuiltOrIgnored) {
  const Fault& f = GetParam();
  std::vector<std::string> b = body(kMissing);
  std::string& line = b[2];  // the code line of line 3
  ASSERT_EQ(line.size(), 69u);
  // Changes the line in place. A changed character becomes '!', or '#' if it was '!' already, so
  // the fault is real whatever the random data gave.
  auto damage = [&](int pos) {
    if (f.kind == 'd') line.erase(static_cast<std::size_t>(pos), 1);
    if (f.kind == 'c') line[static_cast<std::size_t>(pos)] = line[static_cast<std::size_t>(pos)] == '!' ? '#' : '!';
    if (f.kind == 'i') line.insert(static_cast<std::size_t>(pos), 1, line[static_cast<std::size_t>(pos)]);
  };
  // The line is damaged before correction() seals the text, so the block CRC fits the damaged
  // line. The file therefore passes the text check, and the fault has to be found by the checks of
  // the line itself.
  damage(f.position);
  // Counts in the line as the first fault left it: after dropping position 40, position 60 is the
  // original character 61. For changed characters nothing shifts, so 5 and 25 are hit.
  if (f.two) damage(f.position + 20);
  // The damage happens on the way, after the CRC was written.
  write_file("name.cor", correction("NAME.COR", kHeader, b));
  if (!f.two) {
    ASSERT_EQ(correct(), codec::CR_OK) << out;
    expect_complete();
  } else {
    ASSERT_EQ(correct(), codec::CR_STILL_MISSING) << out;
    EXPECT_EQ(read_file("name.7mf"), metafile(file, "name.zip", kStamp, kLpp, {3}));
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, DamagedLines,
                         testing::Values(Fault{"dropped_first", 'd', 0, false}, Fault{"dropped_check", 'd', 65, false},
                                         Fault{"changed_middle", 'c', 30, false}, Fault{"changed_crc", 'c', 66, false},
                                         Fault{"doubled", 'i', 12, false}, Fault{"doubled_last", 'i', 66, false},
                                         Fault{"two_changed", 'c', 5, true}, Fault{"two_dropped", 'd', 40, true}),
                         [](const auto& test) { return std::string(test.param.what); });

// A damaged code line that passes its 14-bit line check fails its 15-bit
// CRC: it is rebuilt, never written as received.
TEST_F(CorrectionReader, LinePassingOnlyItsLineCheckIsRebuilt) {
  std::vector<std::string> b = body(kMissing);
  int damaged = 0;
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Code lines are the entries of 69 characters; part and line headings are much shorter and
    // stay as they are.
    if (b[i].size() != 69) continue;
    const std::string bad = codec_test::passing_line_check_only(b[i]);
    if (bad.empty()) continue;
    b[i] = bad;
    ++damaged;
  }
  // An empty result leaves a line undamaged, so without this check the test could pass without
  // having tried a single damaged line.
  ASSERT_GT(damaged, 0);
  write_file("name.cor", correction("NAME.COR", kHeader, b));
  ASSERT_EQ(correct(), codec::CR_OK) << out;
  expect_complete();
}

// The extension counts in hexadecimal, so from c05 to c0a the four names c06 to c09 are absent, as
// c01 to c04 are before it. The upper-case NAME.C05 also shows that names are found regardless of
// case.
TEST_F(CorrectionReader, FollowUpFilesWithGapsOfUpToFour) {
  write_file("name.cor", correction("NAME.COR", kHeader, body({3})));
  // c01 to c04 never arrived; c05 and c0a carry the rest.
  write_file("NAME.C05", correction("NAME.COR", kHeader, body({10})));
  write_file("name.c0a", correction("NAME.COR", kHeader, body({80, 161})));
  // Not read: no line is missing any more.
  write_file("name.c0b", "damaged");
  ASSERT_EQ(correct(), codec::CR_OK) << out;
  expect_complete();
  EXPECT_NE(out.find("Creation 'name.c0a'"), std::string::npos) << out;
}

TEST_F(CorrectionReader, GapOfFiveEndsTheSet) {
  write_file("name.cor", correction("NAME.COR", kHeader, body({3, 10})));
  write_file("name.c06", correction("NAME.COR", kHeader, body({80, 161})));
  ASSERT_EQ(correct(), codec::CR_STILL_MISSING) << out;
  EXPECT_EQ(read_file("name.7mf"), metafile(file, "name.zip", kStamp, kLpp, {80, 161}));
}

// The search for further files starts from a .cor file. Given name.c01 itself, the run reads that
// one file and leaves name.c02 alone, although it is the very next number.
TEST_F(CorrectionReader, OtherExtensionHasNoFollowUps) {
  write_file("name.c01", correction("NAME.COR", kHeader, body({3, 10})));
  write_file("name.c02", correction("NAME.COR", kHeader, body({80, 161})));
  ASSERT_EQ(correct("name.c01"), codec::CR_STILL_MISSING) << out;
  EXPECT_EQ(read_file("name.7mf"), metafile(file, "name.zip", kStamp, kLpp, {80, 161}));
}

// The first file differs in length, the second in name. Neither stops the run: both are passed
// over with a message, and the third completes the file.
TEST_F(CorrectionReader, NotCorrespondentFileIsSkipped) {
  write_file("name.cor", correction("NAME.COR", "7PLUS correction: NAME.ZIP 9999 050 [1A2B3C4D]", body(kMissing)));
  write_file("name.c01", correction("NAME.COR", "7PLUS correction: OTHER.ZIP 10000 050", body(kMissing)));
  write_file("name.c02", correction("NAME.COR", kHeader, body(kMissing)));
  ASSERT_EQ(correct(), codec::CR_OK) << out;
  expect_complete();
  const std::string skip =
      "\nCorrection file 'name.cor' and metafile 'name.7mf' not correspondent\n to the same original file!\n";
  ASSERT_NE(out.find(skip), std::string::npos) << out;
  // Searching again from one character past the first hit demands a second message. Its text is
  // the same, naming 'name.cor', even though the second skipped file is name.c01.
  EXPECT_NE(out.find(skip, out.find(skip) + 1), std::string::npos) << out;
}

TEST_F(CorrectionReader, HeaderWithoutTimestampOrLinesPerPartUsesTheMetafile) {
  // Length 0 is not compared; no lines per part takes the metafile's.
  write_file("name.cor", correction("NAME.COR", "7PLUS correction: name.zip 0", body(kMissing)));
  // The name in the header is in lower case here, which must match as well as the upper-case form
  // used elsewhere.
  ASSERT_EQ(correct(), codec::CR_OK) << out;
  expect_complete();
}

// The stamps differ in the last digit alone. Unlike a wrong length or name, which skips one file,
// this ends the run with its own result code and leaves the metafile as it was.
TEST_F(CorrectionReader, TimestampsThatDifferRefuseAndKeepTheMetafile) {
  write_file("name.cor", correction("NAME.COR", "7PLUS correction: NAME.ZIP 10000 050 [1A2B3C4E]", body(kMissing)));
  ASSERT_EQ(correct(), codec::CR_TIMESTAMPS_DIFFER) << out;
  EXPECT_EQ(read_file("name.7mf"), meta);
  EXPECT_NE(out.find("Attention: date metafile and cor file\n'name.cor' different!\n"), std::string::npos) << out;
  EXPECT_FALSE(exists("name.err"));
}

TEST_F(CorrectionReader, TimestampOfAnEarlierFileHoldsForTheNext) {
  write_file("name.cor", correction("NAME.COR", "7PLUS correction: NAME.ZIP 10000 050 [1A2B3C4E]", {}));
  // name.cor itself is refused before the second file is read.
  ASSERT_EQ(correct(), codec::CR_TIMESTAMPS_DIFFER);
  write_file("name.cor", correction("NAME.COR", "7PLUS correction: NAME.ZIP 10000 050 [0]", body({3})));
  write_file("name.c01", correction("NAME.COR", "7PLUS correction: NAME.ZIP 10000 050", body({10})));
  ASSERT_EQ(correct(), codec::CR_STILL_MISSING) << out;
  EXPECT_EQ(read_file("name.7mf"), metafile(file, "name.zip", kStamp, kLpp, {80, 161}));
}

// One row of the refusal table. The functions make a spoilt input from the good one, so each row
// changes a single thing and the other file stays usable; they capture nothing, as plain function
// pointers require.
struct Refusal {
  const char* what;
  Bytes (*cor)(const std::string& good);  // name.cor from a good one (nullptr: none)
  Bytes (*meta)(const Bytes& good);       // name.7mf from the good one (nullptr: none)
  codec::CodecResult result;
  // A piece of the printed text that must occur, which tells apart rows sharing the same result
  // code.
  const char* note;
};

class Refusals : public CorrectionReader, public testing::WithParamInterface<Refusal> {};

// Each refusal must come before anything is written: the metafile keeps its bytes, and neither a
// report nor an output file appears. The correction carries all missing lines, so without the
// fault the run would have completed the file.
TEST_P(Refusals, MetafileUnchangedNoReport) {
  const Refusal& r = GetParam();
  const Bytes good = correction("NAME.COR", kHeader, body(kMissing));
  if (r.cor) write_file("name.cor", r.cor(good));
  if (r.meta) {
    // Keeps the spoilt version in `meta`, since the comparison after the run is with what was
    // stored, not with the good metafile from SetUp().
    meta = r.meta(meta);
    write_file("name.7mf", meta);
  } else {
    // SetUp() has already written a metafile, so a row without one has to remove it.
    std::filesystem::remove("name.7mf");
  }
  EXPECT_EQ(correct(), r.result) << out;
  if (r.meta) {
    EXPECT_EQ(read_file("name.7mf"), meta);
  }
  EXPECT_FALSE(exists("name.err"));
  EXPECT_FALSE(exists("name.zip"));
  EXPECT_NE(out.find(r.note), std::string::npos) << out;
}

// Stands for "use the good file" in either column. A nullptr would mean that the file does not
// exist.
Bytes same(const Bytes& b) { return b; }

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Corrections, Refusals,
    testing::Values(
        Refusal{"damaged", [](const std::string& g) { Bytes b = g; b[b.find(" L00A:") + 3] = '1'; return b; },
                same, codec::CR_NOT_VALID, "' is corrupted. Break."},
        Refusal{"no_crc_line", [](const std::string& g) { Bytes b = g; b.replace(b.find("CRC "), 8, ""); return b; },
                same, codec::CR_NOT_VALID, "no CRC found"},
        Refusal{"no_end_line", [](const std::string& g) { return g.substr(0, g.find(" P00:")); }, same,
                codec::CR_NOT_VALID, "String ' P00:\n' not found"},
        Refusal{"missing", nullptr, same, codec::CR_CANT_OPEN, "\a\n'name.cor': Can't open. Break."},
        Refusal{"no_metafile", same, nullptr, codec::CR_CANT_OPEN, "'name.7mf': Unable to open. Break."},
        Refusal{"metafile_without_block", same, [](const Bytes& m) { return m.substr(0, 10000); },
                codec::CR_NOT_VALID, "\aNo index info found.\nNot a valid Index info.\n"},
        Refusal{"metafile_block_damaged", same,
                [](const Bytes& m) { Bytes b = m; b[10000 + 3] = 'x'; return b; }, codec::CR_NOT_VALID,
                "Not a valid Index info."}),
    [](const auto& test) { return std::string(test.param.what); });
// clang-format on

TEST_F(CorrectionReader, NoUsableFileWritesNoReport) {
  // Passes the text check but holds no correction header.
  write_file("name.cor", crlf(sealed({"7PLUS corrupted", " P00:", "________"}, "7P", " P00:\n")));
  // The CRC fits, so this is not the refusal CR_NOT_VALID of a damaged text. The file is passed
  // over for want of a header, and the run ends with all lines still missing.
  ASSERT_EQ(correct(), codec::CR_STILL_MISSING) << out;
  EXPECT_NE(out.find("\n'name.cor': not a valid cor file.\n"), std::string::npos) << out;
  EXPECT_EQ(read_file("name.7mf"), meta);
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"name.7mf", "name.cor"}));
}

// Groups that the checks must refuse; each leaves exactly line 3 written.
struct BadGroups {
  const char* what;
  std::vector<std::string> (*groups)(const Bytes& file);
};

class GroupChecks : public CorrectionReader, public testing::WithParamInterface<BadGroups> {};

TEST_P(GroupChecks, OnlyTheGoodLineIsWritten) {
  std::vector<std::string> b = GetParam().groups(file);
  b.push_back(" P01:");
  b.push_back(" L003:");
  b.push_back(code_line(file, 3 * 62, 3));
  write_file("name.cor", correction("NAME.COR", kHeader, b));
  ASSERT_EQ(correct(), codec::CR_STILL_MISSING) << out;
  EXPECT_EQ(read_file("name.7mf"), metafile(file, "name.zip", kStamp, kLpp, {10, 80, 161}));
}

INSTANTIATE_TEST_SUITE_P(Groups, GroupChecks,
                         testing::Values(BadGroups{"no_part_line_yet",
                                                   [](const Bytes& f) -> std::vector<std::string> {
                                                     return {" L00A:", code_line(f, 10 * 62, 10)};
                                                   }},
                                         BadGroups{"other_number_inside",
                                                   [](const Bytes& f) -> std::vector<std::string> {
                                                     return {" P01:", " L00A:", code_line(f, 10 * 62, 11)};
                                                   }},
                                         BadGroups{"huge_part_and_line",
                                                   [](const Bytes& f) -> std::vector<std::string> {
                                                     // In the second group heading and code line agree on
                                                     // 1FF, so the number check cannot refuse it. Its
                                                     // place, 510 * 80 + 511 = 41311, lies far beyond the
                                                     // 162 lines of the file.
                                                     return {" PFFFF:", " LFFFF:", code_line(f, 0, 0x1FF),
                                                             " P1FF:",  " L1FF:",  code_line(f, 0, 0x1FF)};
                                                   }},
                                         BadGroups{"beyond_the_file",
                                                   [](const Bytes& f) -> std::vector<std::string> {
                                                     return {" P03:", " L002:", code_line(f, 162 * 62, 2)};
                                                   }},
                                         BadGroups{"words_that_are_no_numbers",
                                                   [](const Bytes& f) -> std::vector<std::string> {
                                                     return {" P01:", " Lqq:", code_line(f, 10 * 62, 10)};
                                                   }},
                                         BadGroups{"short_and_empty_lines",
                                                   [](const Bytes&) -> std::vector<std::string> {
                                                     return {" P01:", "", "x", "", " L00A:", "!!!", "L"};
                                                   }}),
                         [](const auto& test) { return std::string(test.param.what); });

// The correction files are read from mail, follow-up included, while the metafile is found and the
// result made in the working directory.
TEST_F(CorrectionReader, SetInAnotherDirectory) {
  std::filesystem::create_directory("mail");
  write_file("mail/NAME.COR", correction("NAME.COR", kHeader, body({3, 10})));
  write_file("mail/NAME.C01", correction("NAME.COR", kHeader, body({80, 161})));
  ASSERT_EQ(correct("mail/NAME.COR"), codec::CR_OK) << out;
  expect_complete();
}

// The directory in the header's name is dropped: the metafile used is the one here, and the equal
// one under sub, which would have fitted too, keeps its bytes.
TEST_F(CorrectionReader, HeaderNameWithDirectoriesStaysHere) {
  std::filesystem::create_directory("sub");
  write_file("sub/name.7mf", meta);
  write_file("name.cor", correction("NAME.COR", "7PLUS correction: sub/NAME.ZIP 10000 050 [1A2B3C4D]", body({3})));
  ASSERT_EQ(correct(), codec::CR_STILL_MISSING) << out;
  EXPECT_EQ(read_file("sub/name.7mf"), meta);
  EXPECT_EQ(read_file("name.7mf"), metafile(file, "name.zip", kStamp, kLpp, {10, 80, 161}));
}

// Used corrections are removed even if lines are still missing, which is why the second run needs
// a new name.cor. That loses nothing, since their lines are already in the metafile.
TEST_F(CorrectionReader, DeleteInputsRemovesTheUsedFiles) {
  options.delete_inputs = true;
  write_file("name.cor", correction("NAME.COR", kHeader, body({3})));
  write_file("name.c01", correction("NAME.COR", kHeader, body({10})));
  ASSERT_EQ(correct(), codec::CR_STILL_MISSING);
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"name.7mf", "name.err"}));
  write_file("name.cor", correction("NAME.COR", kHeader, body({80, 161})));
  ASSERT_EQ(correct(), codec::CR_OK);
  // The report of the first run is gone too, so nothing but the finished file remains.
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"name.zip"}));
}

TEST_F(CorrectionReader, LastLineOfALongFile) {
  // 70000 bytes: 1130 lines, the last holding 70000 mod 62 = 2 bytes.
  file = random_bytes(70000, 13);
  write_file("name.7mf", metafile(file, "name.zip", kStamp, 0x200, {1, 1129}));
  write_file("name.cor", correction("NAME.COR", "7PLUS correction: NAME.ZIP 70000 200 [1A2B3C4D]",
                                    {" P01:", " L001:", code_line(file, 62, 1),
                                     " P03:", " L069:", code_line(file, 1129 * 62, 0x69)}));
  ASSERT_EQ(correct(), codec::CR_OK) << out;
  expect_complete();
}

}  // namespace

namespace {

// Checks its results itself, because expect_complete() looks for name.zip and expects the metafile
// to be gone, whereas here output and metafile are one file.
TEST_F(CorrectionReader, FileNamedLikeItsMetafileIsCompletedInPlace) {
  // A file called X.7MF decodes into the metafile x.7mf itself: completing
  // it must keep the bytes, not delete them in the move onto itself.
  std::filesystem::remove("name.7mf");
  write_file("x.7mf", metafile(file, "x.7mf", kStamp, kLpp, kMissing));
  write_file("x.cor", correction("X.COR", "7PLUS correction: X.7MF 10000 050 [1A2B3C4D]", body(kMissing)));
  ASSERT_EQ(correct("x.cor"), codec::CR_OK) << out;
  EXPECT_EQ(read_file("x.7mf"), file);
  EXPECT_EQ(dos::get_file_timestamp("x.7mf"), kStamp);
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"x.7mf", "x.cor"}));
}

}  // namespace
