/*
 * Checks the 7PLUS decoder end to end: files are encoded into parts, the parts are damaged,
 * reordered or forged as text, and the decoder's result code, console text and output files are
 * compared with expected values. The Decode fixture carries this path: make_set puts a source
 * under src and leaves the parts in the working directory, edit changes a part's lines, and decode
 * runs with out as its place, so parts are named by paths that begin with "../". Crafted writes
 * one-part sets by hand, and the parameterized suites run one body over a table of cases. Many
 * expectations rest on 62 data bytes to a code line, so 10000 bytes in blocks of 4960 make parts
 * of 80, 80 and 2 lines.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "codec/codec_internal.h"
#include "codec/line_format.h"
#include "codec/metafile.h"
#include "platform/files/dosfs.h"
#include "platform/files/sys.h"
#include "tests/codec/codec_fixture.h"
#include "tests/codec/part_set.h"
#include "tests/support/testsupport.h"

namespace fs = std::filesystem;
using namespace codec_test;
using testsupport::list_dir;
using testsupport::read_file;
using testsupport::write_file;

namespace {

// A packed DOS date and time, with the date in the high half. Seconds are stored halved (26 is
// kept as 13), so a test stamp must have even seconds to come back unchanged. Error reports show
// the same value as [1A2B3C4D].
constexpr std::uint32_t kStamp = 0x1A2B3C4D;  // 11 January 1993, 07:34:26
const std::vector<std::string> kNone;

// One run's results by value: the sink exists only inside Decode::decode, so its text is copied
// out before the call returns.
struct Outcome {
  codec::CodecResult result;
  std::string out;            // all the decoder said
  codec::DecodeOutcome made;  // what it says it made
  bool write_failed = false;
};

// The status line that the decoder leaves at the end of a run.
std::string done_status(const std::string& part, int parts, long missing, long rebuilt) {
  // The format gives 69 characters with its carriage return as long as the fields keep their
  // widths, well inside the buffer. The part number and the total are both `parts`, because the
  // last part is the current one when the run ends.
  char buf[128];
  std::snprintf(buf, sizeof buf, "%-12s %3d %3d %6ld  %6ld   %-30s\r", part.c_str(), parts, parts, missing, rebuilt,
                "done...");
  return buf;
}

// The CRC line of an error report whose lines (LF ends) from "7PLUS error
// report" through "00" are `block`.
std::string crc_line(const std::string& block) {
  // The checksum is taken over LF ends although the report on disk has CR LF, so callers must
  // build the list with "\n", call this, and only then pass the whole text through crlf().
  char buf[16];
  std::snprintf(buf, sizeof buf, "CRC %04X", codec::crc16(block.data(), block.size()));
  return buf;
}

// Gives every test its own scratch directory with the parts at the top, the source in src and the
// results in out. Keeping the three apart lets a test list one directory and see just what the
// decoder added or removed there.
class Decode : public testsupport::ScratchDir {
 protected:
  // The base class goes first, so that the relative names src and out are made in the scratch
  // directory and not where the test program was started.
  void SetUp() override {
    ScratchDir::SetUp();
    fs::create_directories("src");
    fs::create_directories("out");
  }

  // Encodes `data` as src/data.bin into parts data.p01... (or data.7pl) here.
  void make_set(const std::string& data, std::int32_t block, const std::string& name = "data.bin") {
    // The source lies in src so that a decoded data.bin can't be mistaken for it and it stays out
    // of the way when a test lists or deletes parts.
    write_file("src/" + name, data);
    // ASSERT_ macros need a function returning void, and a failure here leaves only this helper;
    // the calling test goes on to its own checks. The stamp must be set before encoding, since the
    // footer carries it to the decoder.
    ASSERT_EQ(dos::set_file_timestamp("src/" + name, kStamp), 0);
    const auto r = codec::encode({}, "src/" + name, block, 0, {}, codec::quiet_sink());
    ASSERT_EQ(r.code, codec::CR_OK);
  }

  // Decodes with `out` as the place.
  Outcome decode(const std::string& path = "../data.p01", bool pending = false) {
    // Both the default path and the paths given by tests are relative to the place, not to the
    // working directory: "../data.p01" seen from out is data.p01 beside it.
    testsupport::RecordingSink sink;
    const codec::DecodeResult d = codec::decode(codec::Place{"out"}, path, pending, options, sink);
    return Outcome{d.code, sink.text(), d.made, d.write_failed};
  }
  // Read by decode on each call and kept between calls of the same test; make_set encodes with
  // defaults and doesn't look at it.
  codec::Options options;

  std::vector<std::string> lines(const std::string& file) { return split_lines(read_file(file)); }
  void put_lines(const std::string& file, const std::vector<std::string>& l) { write_file(file, join_lines(l)); }
  void edit(const std::string& file, const std::function<void(std::vector<std::string>&)>& f) {
    auto l = lines(file);
    f(l);
    put_lines(file, l);
  }

  // The decoded data with the given lines (over the whole file) as zeros.
  static std::string with_zero_lines(std::string data, const std::vector<std::uint32_t>& gone) {
    for (std::uint32_t l : gone)
      for (std::size_t i = 62u * l; i < 62u * l + 62 && i < data.size(); ++i) data[i] = 0;
    return data;
  }

  static std::string block(const std::string& name, std::uint16_t lines_per_part, std::uint32_t count,
                           const std::vector<std::pair<std::uint32_t, std::uint32_t>>& runs, std::uint32_t length) {
    return block_bytes(name, lines_per_part, count, runs, length, kStamp);
  }
};

// ---- round trips ----------------------------------------------------------

struct Trip {
  std::size_t size;
  // Bytes per part; 0 leaves the choice to the encoder, which then puts up to 31744 bytes (512
  // lines) in a part.
  std::int32_t block;
  int parts;
};

class RoundTrip : public Decode, public testing::WithParamInterface<Trip> {};

TEST_P(RoundTrip, DecodesToTheOriginalBytesAndTimestamp) {
  const Trip t = GetParam();
  // The seed is derived from the case, so sizes differ in content while a failing case can be run
  // again with the same bytes.
  const std::string data = testsupport::random_bytes(t.size, static_cast<std::uint32_t>(t.size + t.block));
  make_set(data, t.block);
  // A set of one part has the extension 7pl and no part number. substr(3) below takes off the
  // "../", because the test itself looks from the working directory.
  const std::string first = t.parts == 1 ? "../data.7pl" : "../data.p01";
  ASSERT_TRUE(fs::exists(first.substr(3)));
  ASSERT_EQ(fs::exists(part_name("data", t.parts, t.parts)), true);
  // One part more than expected must not exist; otherwise an encoder that splits too finely would
  // pass unnoticed.
  ASSERT_EQ(fs::exists(part_name("data", t.parts + 1, t.parts + 1)), false);

  const Outcome r = decode(first);
  ASSERT_EQ(r.result, codec::CR_OK) << r.out;
  EXPECT_EQ(list_dir("out"), std::vector<std::string>{"data.bin"});
  EXPECT_TRUE(read_file("out/data.bin") == data);
  EXPECT_EQ(dos::get_file_timestamp("out/data.bin"), kStamp);
  EXPECT_NE(r.out.find(done_status(part_name("data", t.parts, t.parts), t.parts, 0, 0)), std::string::npos);
  EXPECT_NE(r.out.find("\nDecoding successful 'data.bin', " + std::to_string(t.size) + " bytes.\n"), std::string::npos);
  // The parts stay unless the program asks for them to go.
  EXPECT_TRUE(fs::exists(first.substr(3)));
}

// The sizes sit on the edges: 61, 62 and 63 bytes around one code line, 4960 and 4961 around a
// part of 80 lines, 31744 and 31745 around the default part of 512 lines. 15810 is 255 parts of
// one line, 100000 / 620 rounds up to 162 parts, and 8094720 is 255 * 31744, the most a set can
// hold.
INSTANTIATE_TEST_SUITE_P(Sizes, RoundTrip,
                         testing::Values(Trip{1, 0, 1}, Trip{61, 0, 1}, Trip{62, 0, 1}, Trip{63, 0, 1},
                                         Trip{4960, 4960, 1}, Trip{4961, 4960, 2}, Trip{9920, 4960, 2},
                                         Trip{10000, 4960, 3}, Trip{31744, 0, 1}, Trip{31745, 0, 2},
                                         Trip{63488, 31744, 2}, Trip{15810, 62, 255}, Trip{100000, 620, 162},
                                         Trip{8094720, 0, 255}));

// Mail systems change line ends; the reader takes LF and CR alike, with
// any stream buffer for the metafile (the end of the read block: below).
TEST_F(Decode, LineEndsOfAnyKindAndSmallBuffers) {
  const std::string data = testsupport::random_bytes(10000, 3);
  for (const std::string eol : {"\n", "\r", "\r\n"}) {
    for (std::uint16_t buffer : {std::uint16_t{256}, std::uint16_t{16384}}) {
      SCOPED_TRACE(testing::Message() << "line end " << testsupport::hex(eol) << "buffer " << buffer);
      // An output left from the pass before would change how the decoder starts and could hide a
      // run that wrote nothing.
      fs::remove_all("out");
      fs::create_directories("out");
      // The set is encoded anew in each pass, so the line ends put in below replace fresh ones and
      // don't pile up on those of the last pass.
      make_set(data, 4960);
      for (int p = 1; p <= 3; ++p) write_file(part_name("data", p, 3), join_lines(lines(part_name("data", p, 3)), eol));
      options.stream_buffer_size = buffer;
      const Outcome r = decode();
      ASSERT_EQ(r.result, codec::CR_OK) << r.out;
      EXPECT_TRUE(read_file("out/data.bin") == data);
      EXPECT_EQ(dos::get_file_timestamp("out/data.bin"), kStamp);
    }
  }
}

// A part is read in blocks of 64 KiB: a text before the header moves the
// end of the first block through every place of a code line and its line
// end (the CR of a CR LF the last byte of the block, say), where the lines
// taken whole from the block give way to the careful reader and back.
TEST_F(Decode, CodeLinesAcrossTheEndOfTheReadBlock) {
  const std::string data = testsupport::random_bytes(4960, 16);
  make_set(data, 4960);
  const std::vector<std::string> part = lines("data.7pl");
  for (const std::string eol : {"\n", "\r", "\r\n"}) {
    // 69 characters is the full length of header, code line and footer alike, before the line end.
    const std::size_t line = 69 + eol.size();
    // The block ends in code line 40 or so, at each of its places once.
    const std::size_t first = 65536 - 41 * line;
    for (std::size_t text = first; text < first + line; ++text) {
      SCOPED_TRACE(testing::Message() << "line end " << testsupport::hex(eol) << " text " << text);
      // The filler is shortened by the line end so that `text` is the exact offset of the header,
      // and the line end is needed because the header must start a line of its own.
      write_file("data.7pl", std::string(text - eol.size(), 'a') + eol + join_lines(part, eol));
      const Outcome r = decode("../data.7pl");
      ASSERT_EQ(r.result, codec::CR_OK) << r.out;
      ASSERT_TRUE(read_file("out/data.bin") == data);
      // Every line read as sent: none had to be rebuilt.
      ASSERT_NE(r.out.find(done_status("data.7pl", 1, 0, 0)), std::string::npos) << r.out;
      // Removed so that the next pass has to write the file itself; the comparison above would
      // otherwise accept the old one.
      fs::remove("out/data.bin");
    }
  }
}

// ---- single faults ----------------------------------------------------------

enum class Where { CodeLine, Header, Footer };
// Drop and Double move everything behind the position by one column, while Change leaves the
// length and the other columns alone. The decoder has to handle both kinds.
enum class Fault { Drop, Change, Double };

struct FaultCase {
  const char* name;
  Where where;
  Fault fault;
  // Column from 0 in a line of 69 characters. It must lie inside the line, as damaged() indexes
  // without a check.
  int pos;
};

// Works on its own copy, so the caller assigns the result back to the line it wants to damage.
std::string damaged(std::string line, Fault f, int pos) {
  switch (f) {
    case Fault::Drop: line.erase(static_cast<std::size_t>(pos), 1); break;
    case Fault::Change:
      // A column that already holds 'x' gets 'y', so the line is sure to differ from what was
      // sent; writing 'x' blindly would sometimes do no damage.
      line[static_cast<std::size_t>(pos)] = line[static_cast<std::size_t>(pos)] == 'x' ? 'y' : 'x';
      break;
    case Fault::Double: line.insert(static_cast<std::size_t>(pos), 1, line[static_cast<std::size_t>(pos)]); break;
  }
  return line;
}

class SingleFault : public Decode, public testing::WithParamInterface<FaultCase> {};

// The same fault in every part of a three-part set: all are rebuilt.
TEST_P(SingleFault, IsRebuilt) {
  const FaultCase c = GetParam();
  const std::string data = testsupport::random_bytes(10000, 77);
  make_set(data, 4960);
  for (int p = 1; p <= 3; ++p) {
    edit(part_name("data", p, 3), [&](std::vector<std::string>& l) {
      const std::size_t at = c.where == Where::Header   ? 0
                             : c.where == Where::Footer ? l.size() - 1
                                                        : 1 + (p == 3 ? 1 : 5);
      l[at] = damaged(l[at], c.fault, c.pos);
    });
  }
  const Outcome r = decode();
  ASSERT_EQ(r.result, codec::CR_OK) << r.out;
  EXPECT_TRUE(read_file("out/data.bin") == data);
  EXPECT_EQ(dos::get_file_timestamp("out/data.bin"), kStamp);
  // Only code lines count as rebuilt.
  EXPECT_NE(r.out.find(done_status("data.p03", 3, 0, c.where == Where::CodeLine ? 3 : 0)), std::string::npos) << r.out;
  // Header cases are left out of this check. Footer cases show the rebuilding state although they
  // add nothing to the rebuilt count.
  if (c.where != Where::Header) {
    EXPECT_NE(r.out.find("### rebuilding a line ###"), std::string::npos);
  }
}

// The columns cover the start, middle and end of a code line, including its last characters at 65
// to 68, as well as number, blank and name columns of header and footer. The names become part of
// the test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Faults, SingleFault,
                         testing::Values(FaultCase{"CodeDropStart", Where::CodeLine, Fault::Drop, 0},
                                         FaultCase{"CodeDropMiddle", Where::CodeLine, Fault::Drop, 31},
                                         FaultCase{"CodeDropCheck", Where::CodeLine, Fault::Drop, 65},
                                         FaultCase{"CodeDropEnd", Where::CodeLine, Fault::Drop, 66},
                                         FaultCase{"CodeChangeStart", Where::CodeLine, Fault::Change, 0},
                                         FaultCase{"CodeChangeMiddle", Where::CodeLine, Fault::Change, 40},
                                         FaultCase{"CodeChangeEnd", Where::CodeLine, Fault::Change, 66},
                                         FaultCase{"CodeChangeCrcLow", Where::CodeLine, Fault::Change, 67},
                                         FaultCase{"CodeChangeCrcHigh", Where::CodeLine, Fault::Change, 68},
                                         FaultCase{"CodeDoubleStart", Where::CodeLine, Fault::Double, 0},
                                         FaultCase{"CodeDoubleMiddle", Where::CodeLine, Fault::Double, 20},
                                         FaultCase{"CodeDoubleEnd", Where::CodeLine, Fault::Double, 65},
                                         FaultCase{"HeaderChangePartNumber", Where::Header, Fault::Change, 10},
                                         FaultCase{"HeaderDropBlank", Where::Header, Fault::Drop, 18},
                                         FaultCase{"HeaderDoubleName", Where::Header, Fault::Double, 20},
                                         FaultCase{"FooterChangeStamp", Where::Footer, Fault::Change, 30},
                                         FaultCase{"FooterDropBlank", Where::Footer, Fault::Drop, 50},
                                         FaultCase{"FooterDoubleName", Where::Footer, Fault::Double, 12}),
                         [](const testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

// ---- missing lines, metafile and error report -------------------------------

// A damaged line that passes the 14-bit line check still fails its 15-bit
// CRC: it is rebuilt, not written as received.
TEST_F(Decode, LinePassingOnlyItsLineCheckIsRebuilt) {
  const std::string data = testsupport::random_bytes(10000, 91);
  make_set(data, 4960);
  // Stays negative until a line is found, and doubles as the stop condition of the loop, so
  // exactly one line is damaged.
  int damaged_at = -1;
  edit("data.p02", [&](std::vector<std::string>& l) {
    // Runs from the first code line to the one before the footer. Not every line has a change that
    // passes one check and fails the other; an empty string means try the next.
    for (std::size_t i = 1; i + 1 < l.size() && damaged_at < 0; ++i) {
      const std::string bad = passing_line_check_only(l[i]);
      if (bad.empty()) continue;
      l[i] = bad;
      damaged_at = static_cast<int>(i);
    }
  });
  // Without this the test would pass on an undamaged set and prove nothing, apart from the count
  // of one rebuilt line at the end.
  ASSERT_GE(damaged_at, 0);
  const Outcome r = decode();
  ASSERT_EQ(r.result, codec::CR_OK) << r.out;
  EXPECT_TRUE(read_file("out/data.bin") == data);
  EXPECT_NE(r.out.find(done_status("data.p03", 3, 0, 1)), std::string::npos) << r.out;
}

// The status line, built without a format parser, against the format.
TEST(DecodeStatus, SameBytesAsTheFormat) {
  struct Case {
    const char* part;
    int part_no, parts;
    long missing, rebuilt;
    const char* state;
  };
  // The later cases overrun the field widths on purpose: printf widths are minimums, so a name
  // over 12, a number over 6 or a state over 30 characters must be written in full and push the
  // rest to the right, not be cut.
  for (const Case& c : {Case{"data.p01", 1, 3, 0, 0, "decoding..."}, Case{"x.7pl", 1, 1, 7, 123456, "done..."},
                        Case{"longname.p0f", 15, 255, 130560, 99, "### rebuilding a line ###"},
                        Case{"averyverylongname.p01", 255, 255, 1234567, 7654321, ""},
                        Case{"", 0, 0, 0, 0, "a state text that is longer than thirty characters"}}) {
    char want[256];
    std::snprintf(want, sizeof want, "%-12s %3d %3d %6ld  %6ld   %-30s\r", c.part, c.part_no, c.parts, c.missing,
                  c.rebuilt, c.state);
    codec_test::TestCall t;
    codec::show_decode_status(t.call, c.part, c.part_no, c.parts, static_cast<std::int32_t>(c.missing),
                              static_cast<std::int32_t>(c.rebuilt), c.state);
    EXPECT_EQ(t.sink.text(codec::Say::out), want);
    // The status ends in a carriage return and no line feed, so line-buffered output could hold it
    // back; the flush has to come after the text.
    EXPECT_EQ(t.sink.events.back().first, codec::Say::flush_if_terminal);
  }
}

TEST_F(Decode, TwoFaultsInOneLineBecomeAMissingLine) {
  const std::string data = testsupport::random_bytes(10000, 5);
  make_set(data, 4960);
  edit("data.p02", [](std::vector<std::string>& l) {
    l[1 + 5][3] = l[1 + 5][3] == 'x' ? 'y' : 'x';
    l[1 + 5][50] = l[1 + 5][50] == 'x' ? 'y' : 'x';
  });
  const Outcome r = decode();
  ASSERT_EQ(r.result, codec::CR_LINES_MISSING) << r.out;
  EXPECT_EQ(list_dir("out"), (std::vector<std::string>{"data.7mf", "data.err"}));
  // The metafile is the data at full length with zeros where lines are missing, followed by the
  // block that lists the gaps.
  EXPECT_TRUE(read_file("out/data.7mf") == with_zero_lines(data, {85}) + block("data.bin", 0x50, 1, {{85, 86}}, 10000));
  const std::string list = "7PLUS error report: DATA.BIN 050 10000\n02\n005 FFF\n[1A2B3C4D]\n00\n";
  EXPECT_EQ(read_file("out/data.err"), crlf(" go_text. DATA.ERR\n" + list + crc_line(list) + "\n stop_text.\n"));
  EXPECT_NE(r.out.find(done_status("data.p03", 3, 1, 0)), std::string::npos);
  EXPECT_NE(r.out.find("\nDecoding of 'data.bin' not successful.\n"), std::string::npos);
  // One missing line is far below the limit of 16 for 10000 bytes, see
  // TenPercentWarningAndPendingCorrection.
  EXPECT_EQ(r.out.find("WARNING"), std::string::npos);
}

TEST_F(Decode, LostLinesAndLostLastLine) {
  const std::string data = testsupport::random_bytes(10000, 6);
  make_set(data, 4960);
  // Part 1 loses its first 19 lines, part 3 its last line (the file's last).
  edit("data.p01", [](std::vector<std::string>& l) { l.erase(l.begin() + 1, l.begin() + 20); });
  edit("data.p03", [](std::vector<std::string>& l) { l.erase(l.begin() + 2); });
  const Outcome r = decode();
  ASSERT_EQ(r.result, codec::CR_LINES_MISSING) << r.out;
  std::vector<std::uint32_t> gone;
  for (std::uint32_t l = 0; l < 19; ++l) gone.push_back(l);
  gone.push_back(161);
  EXPECT_TRUE(read_file("out/data.7mf") ==
              with_zero_lines(data, gone) + block("data.bin", 0x50, 20, {{0, 19}, {161, 162}}, 10000));
  // A row takes 18 numbers, 000 to 011, and the nineteenth (012) goes to the next row. Parts
  // without gaps don't appear: 02 is absent here.
  const std::string list =
      "7PLUS error report: DATA.BIN 050 10000\n01\n"
      "000 001 002 003 004 005 006 007 008 009 00A 00B 00C 00D 00E 00F 010 011\n"
      "012 FFF\n03\n001 FFF\n[1A2B3C4D]\n00\n";
  EXPECT_EQ(read_file("out/data.err"), crlf(" go_text. DATA.ERR\n" + list + crc_line(list) + "\n stop_text.\n"));
  // 20 lines missing of 162: more than a tenth.
  EXPECT_NE(
      r.out.find("\nDecoding of 'data.bin' not successful.\n\nWARNING:\n========\nMost of 10% of file corrupted\n"),
      std::string::npos);
}

TEST_F(Decode, PartWithAllCodeLinesLost) {
  const std::string data = testsupport::random_bytes(10000, 7);
  make_set(data, 4960);
  // Header and footer stay, so the part itself is accepted and its 80 lines, 80 to 159, form a
  // single run.
  edit("data.p02", [](std::vector<std::string>& l) { l = {l.front(), l.back()}; });
  const Outcome r = decode();
  ASSERT_EQ(r.result, codec::CR_LINES_MISSING) << r.out;
  std::vector<std::uint32_t> gone;
  for (std::uint32_t l = 80; l < 160; ++l) gone.push_back(l);
  EXPECT_TRUE(read_file("out/data.7mf") ==
              with_zero_lines(data, gone) + block("data.bin", 0x50, 80, {{80, 160}}, 10000));
  EXPECT_NE(r.out.find(done_status("data.p03", 3, 80, 0)), std::string::npos);
}

// The largest file fills the map; its last line is the map's last.
TEST_F(Decode, LostLastLineOfTheLargestFileEndsAtTheMapEnd) {
  const std::string data = testsupport::random_bytes(8094720, 8);
  make_set(data, 0);
  edit("data.pff", [](std::vector<std::string>& l) { l.erase(l.end() - 2); });
  const Outcome r = decode();
  ASSERT_EQ(r.result, codec::CR_LINES_MISSING) << r.out;
  const std::string meta = read_file("out/data.7mf");
  EXPECT_TRUE(meta == with_zero_lines(data, {130559}) + block("data.bin", 0x200, 1, {{130559, 130560}}, 8094720));
  const std::string list = "7PLUS error report: DATA.BIN 200 8094720\nFF\n1FF FFF\n[1A2B3C4D]\n00\n";
  EXPECT_EQ(read_file("out/data.err"), crlf(" go_text. DATA.ERR\n" + list + crc_line(list) + "\n stop_text.\n"));
  EXPECT_EQ(r.out.find("WARNING"), std::string::npos);
}

TEST_F(Decode, TenPercentWarningAndPendingCorrection) {
  const std::string data = testsupport::random_bytes(10000, 9);
  // 10000 / 620 = 16: sixteen missing lines are no warning, seventeen are.
  for (int lost : {16, 17}) {
    // A pending correction silences the failure message and the warning, but not the result code
    // or the error report.
    for (std::uint16_t pending : {std::uint16_t{0}, std::uint16_t{1}}) {
      SCOPED_TRACE(testing::Message() << lost << " lost, pending " << pending);
      fs::remove_all("out");
      fs::create_directories("out");
      make_set(data, 4960);
      // The range is half open, so exactly `lost` code lines go and the header stays.
      edit("data.p01", [&](std::vector<std::string>& l) { l.erase(l.begin() + 1, l.begin() + 1 + lost); });
      const Outcome r = decode("../data.p01", pending);
      ASSERT_EQ(r.result, codec::CR_LINES_MISSING);
      EXPECT_EQ(r.out.find("not successful") != std::string::npos, pending == 0);
      EXPECT_EQ(r.out.find("\nWARNING:\n========\nMost of 10% of file corrupted\n") != std::string::npos,
                pending == 0 && lost == 17);
      EXPECT_TRUE(fs::exists("out/data.err"));
    }
  }
}

// ---- what received mail holds besides the parts -----------------------------

TEST_F(Decode, MailHeadersBeforeAndTextAfterAParts) {
  const std::string data = testsupport::random_bytes(10000, 10);
  make_set(data, 4960);
  // The text after the footer includes a line that begins like a header. The reader must not take
  // it for a new start once the part has been read.
  for (int p = 1; p <= 3; ++p)
    write_file(part_name("data", p, 3), "From: DL1ABC @ DB0XYZ\r\nSubject: data.bin " + std::to_string(p) +
                                            "/3\r\n\r\n" + read_file(part_name("data", p, 3)) +
                                            "\r\n73 de DL1ABC\r\n go_7+. is not a header here\r\n");
  const Outcome r = decode();
  ASSERT_EQ(r.result, codec::CR_OK) << r.out;
  EXPECT_TRUE(read_file("out/data.bin") == data);
}

TEST_F(Decode, RepeatedLinesAreIgnored) {
  const std::string data = testsupport::random_bytes(10000, 11);
  make_set(data, 4960);
  edit("data.p01", [](std::vector<std::string>& l) {
    l.insert(l.begin() + 4, l[3]);
    l.insert(l.begin() + 10, l[1]);
  });
  const Outcome r = decode();
  ASSERT_EQ(r.result, codec::CR_OK) << r.out;
  EXPECT_TRUE(read_file("out/data.bin") == data);
}

TEST_F(Decode, LineOutOfOrderIsIgnoredAndMissing) {
  const std::string data = testsupport::random_bytes(10000, 12);
  make_set(data, 4960);
  // Line 3 of part 1 arrives after line 7.
  edit("data.p01", [](std::vector<std::string>& l) {
    const std::string three = l[4];
    l.erase(l.begin() + 4);
    l.insert(l.begin() + 8, three);
  });
  const Outcome r = decode();
  ASSERT_EQ(r.result, codec::CR_LINES_MISSING) << r.out;
  EXPECT_TRUE(read_file("out/data.7mf") == with_zero_lines(data, {3}) + block("data.bin", 0x50, 1, {{3, 4}}, 10000));
}

// A line number past the part's last line does not belong to the part and
// must not lengthen the file.
TEST_F(Decode, LineNumberPastThePartIsIgnored) {
  const std::string data = testsupport::random_bytes(10000, 13);
  make_set(data, 4960);
  edit("data.p03", [](std::vector<std::string>& l) { l.insert(l.end() - 1, code_line("stray", 40)); });
  const Outcome r = decode();
  ASSERT_EQ(r.result, codec::CR_OK) << r.out;
  EXPECT_TRUE(read_file("out/data.bin") == data);
}

TEST_F(Decode, LinesOfAnyBytesAndLength) {
  const std::string data = testsupport::random_bytes(10000, 14);
  make_set(data, 4960);
  // The length is given because a plain literal would end at the embedded NUL: 4 + 1 + 10
  // characters.
  std::string junk("junk\0with a NUL", 15);
  junk.push_back('\0');
  // The lone CR counts as a line end for the reader, so this junk reaches it as two lines.
  junk += std::string("\x80\xFF\xFE high bytes and a lone\rCR");
  auto l1 = lines("data.p01");
  std::string text = join_lines({l1.begin(), l1.begin() + 3});
  text += std::string("\0\0\0\r\n", 5) + junk + "\r\n" + std::string(300, '\xDB') + "\r\n\r\n";
  text += join_lines({l1.begin() + 3, l1.end()});
  write_file("data.p01", text);
  const Outcome r = decode();
  ASSERT_EQ(r.result, codec::CR_OK) << r.out;
  EXPECT_TRUE(read_file("out/data.bin") == data);
}

TEST_F(Decode, PartEndingInTheMiddleOfALine) {
  const std::string data = testsupport::random_bytes(10000, 15);
  make_set(data, 4960);
  // Part 3 breaks off 30 characters into its last line: no footer.
  auto l3 = lines("data.p03");
  write_file("data.p03", join_lines({l3[0], l3[1]}) + l3[2].substr(0, 30));
  const Outcome r = decode();
  ASSERT_EQ(r.result, codec::CR_LINES_MISSING) << r.out;
  EXPECT_TRUE(read_file("out/data.7mf") ==
              with_zero_lines(data, {161}) + block("data.bin", 0x50, 1, {{161, 162}}, 10000));
}

TEST_F(Decode, FooterWithoutStampLeavesTheTimeOfWriting) {
  const std::string data = testsupport::random_bytes(100, 16);
  make_set(data, 0);
  edit("data.7pl", [](std::vector<std::string>& l) {
    std::string text = " stop_7+. (DATA.7PL)";
    // 62 columns of text and the four bytes after them make 66; completed() adds the rest of the
    // 69, so this is a valid footer in all but the stamp.
    text.resize(62, ' ');
    l.back() = completed(text + "\xB0\xB1\xB2\xDB");
  });
  auto l = lines("data.7pl");
  // Guards the set-up: with a stamp still present the checks below would be testing something
  // else.
  ASSERT_EQ(l.back().find('['), std::string::npos);
  const Outcome r = decode("../data.7pl");
  ASSERT_EQ(r.result, codec::CR_OK) << r.out;
  EXPECT_TRUE(read_file("out/data.bin") == data);
  EXPECT_NE(dos::get_file_timestamp("out/data.bin"), kStamp);
  EXPECT_NE(dos::get_file_timestamp("out/data.bin"), 0u);
}

// The result names what the decoding made, in its place; the working
// directory and the parts are left as they were.
TEST_F(Decode, ResultNamesWhatWasMadeInThePlace) {
  const std::string data = testsupport::random_bytes(10000, 17);
  make_set(data, 4960);
  // Taken after encoding, so the comparisons below show that neither the good run nor the failed
  // one adds to or removes from the working directory.
  const auto before = list_dir(".");
  Outcome r = decode();
  ASSERT_EQ(r.result, codec::CR_OK) << r.out;
  EXPECT_EQ(r.made.file, "data.bin");
  EXPECT_EQ(r.made.metafile, "");
  EXPECT_EQ(r.made.report, "");
  EXPECT_EQ(list_dir("out"), std::vector<std::string>{"data.bin"});
  EXPECT_TRUE(read_file("out/data.bin") == data);
  EXPECT_EQ(list_dir("."), before);

  fs::remove("out/data.bin");
  // Part 2 loses its first code line, which turns the same set from a file into a metafile and a
  // report; the names in `made` must change over completely.
  edit("data.p02", [](std::vector<std::string>& l) { l.erase(l.begin() + 1); });
  r = decode();
  ASSERT_EQ(r.result, codec::CR_LINES_MISSING) << r.out;
  EXPECT_EQ(r.made.file, "");
  EXPECT_EQ(r.made.metafile, "data.7mf");
  EXPECT_EQ(r.made.report, "data.err");
  EXPECT_EQ(list_dir("out"), (std::vector<std::string>{"data.7mf", "data.err"}));
  EXPECT_EQ(list_dir("."), before);
}

// A write that fails ends the call, not the process: the result says so,
// the sink has the text the console always got, and nothing half written
// is left in the place.
TEST_F(Decode, FailedWriteIsAResult) {
  make_set(testsupport::random_bytes(10000, 17), 4960);
  Outcome r;
  {
    // The failure holds only inside this block. The closing brace ends it, and the second decode
    // needs that to succeed.
    dos::sys::FailNth fail("write", 1, 28 /* ENOSPC */, true);
    r = decode();
  }
  EXPECT_EQ(r.result, codec::CR_WRONG_LENGTH_OR_WRITE);
  EXPECT_TRUE(r.write_failed);
  const std::string said = "\a\nWrite error! Can't continue.\n";
  // Checked first, since the subtraction below is unsigned and would wrap around on a shorter
  // text.
  ASSERT_GE(r.out.size(), said.size());
  EXPECT_EQ(r.out.substr(r.out.size() - said.size()), said);
  EXPECT_EQ(r.made.file, "");
  EXPECT_EQ(list_dir("out"), std::vector<std::string>{});
  // The same parts decode once the disk takes them.
  r = decode();
  EXPECT_EQ(r.result, codec::CR_OK) << r.out;
  EXPECT_FALSE(r.write_failed);
}

TEST_F(Decode, DeleteInputsRemovesThePartsThatWereUsed) {
  const std::string data = testsupport::random_bytes(10000, 17);
  make_set(data, 4960);
  // Leftovers of the same set, which a full decode removes with the parts. other.p01 has a
  // different base name and must survive.
  write_file("data.err", "old report");
  write_file("data.cor", "old correction");
  write_file("other.p01", "another set");
  options.delete_inputs = true;
  Outcome r = decode();
  ASSERT_EQ(r.result, codec::CR_OK) << r.out;
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"other.p01", "out", "src"}));
  EXPECT_NE(r.out.find("Deleting: ../data.p01\r"), std::string::npos);

  // With lines missing only the parts go; the metafile holds their data.
  fs::remove_all("out");
  fs::create_directories("out");
  // The first run deleted the parts, so they are made again; options.delete_inputs is still set
  // from above.
  make_set(data, 4960);
  write_file("data.err", "old report");
  edit("data.p02", [](std::vector<std::string>& l) { l.erase(l.begin() + 1); });
  r = decode();
  ASSERT_EQ(r.result, codec::CR_LINES_MISSING) << r.out;
  // The old report stays this time, because the set is not complete. data.cor is missing here only
  // because the first run took it away.
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"data.err", "other.p01", "out", "src"}));
  EXPECT_EQ(list_dir("out"), (std::vector<std::string>{"data.7mf", "data.err"}));
}

// ---- crafted headers -----------------------------------------------------

// A one-part set whose header says what the test wants.
class Crafted : public Decode {
 protected:
  // Lays out header, extra lines, code lines numbered from 0, and a footer. 100 bytes give two
  // code lines, 62 and 38 bytes. The header is not compared with the data here, so a test may let
  // them disagree.
  void one_part(const std::string& header, const std::string& data, std::vector<std::string> extra = {}) {
    std::vector<std::string> l{header};
    for (auto& e : extra) l.push_back(e);
    for (std::size_t i = 0; i * 62 < data.size(); ++i)
      l.push_back(code_line(data.substr(i * 62, 62), static_cast<int>(i)));
    l.push_back(footer_line("X.7PL", 1, kStamp));
    put_lines("x.7pl", l);
  }

 public:
  // Takes name, length and the following fields as plain text, so that a header can hold what
  // header_line, with its numbers, can't express. Public and static because the case tables use it
  // from outside the class. A 12-character name, 7-digit length and default rest give the normal
  // 69 characters.
  static std::string raw_header(const std::string& name, const char* length, const char* rest = " 0080 002") {
    std::string text = " go_7+. 001 of 001 " + name + " " + length + rest + " (7PLUS v2.0) ";
    text += "\xB0\xB1\xB2\xDB";
    // Room for the check characters, which must exist before header_check works on the buffer in
    // place.
    text.resize(text.size() + 3, ' ');
    // copy() adds no NUL; the zeroed array supplies it, so the text must stay below 96 characters.
    char buf[96] = {};
    text.copy(buf, text.size());
    codec::header_check(buf, 1);
    return std::string(buf, text.size());
  }
};

struct NameCase {
  // Padded with blanks to the 12 columns a header gives the name, except in the case that is too
  // long on purpose.
  const char* header_name;
  const char* output;  // nullptr: refused as corrupted
};

class HeaderName : public Crafted, public testing::WithParamInterface<NameCase> {};

TEST_P(HeaderName, OutputStaysInTheCurrentDirectory) {
  const NameCase c = GetParam();
  const std::string data = testsupport::random_bytes(100, 18);
  one_part(raw_header(c.header_name, "0000100"), data);
  const Outcome r = decode("../x.7pl");
  if (!c.output) {
    EXPECT_EQ(r.result, codec::CR_BAD_HEADER) << r.out;
    EXPECT_NE(r.out.find("'x.7pl': Header corrupted\n"), std::string::npos);
    EXPECT_EQ(list_dir("out"), kNone);
    return;
  }
  ASSERT_EQ(r.result, codec::CR_OK) << r.out;
  EXPECT_EQ(list_dir("out"), std::vector<std::string>{c.output});
  EXPECT_TRUE(read_file(fs::path("out") / c.output) == data);
  // The place is a subdirectory, so a name that climbed out with ".." would leave a file here; the
  // exact list shows that none did.
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"out", "src", "x.7pl"}));
}

// Directories and drive are cut off with either kind of slash and the rest is put in lower case:
// "..\..\A.B" becomes a.b. A name with nothing left, or with nine characters before the dot, is
// refused.
INSTANTIATE_TEST_SUITE_P(Names, HeaderName,
                         testing::Values(NameCase{"X.BIN       ", "x.bin"}, NameCase{"../A.BIN    ", "a.bin"},
                                         NameCase{"..\\..\\A.B   ", "a.b"}, NameCase{"C:A.BIN     ", "a.bin"},
                                         NameCase{"X/Y/Z.BIN   ", "z.bin"}, NameCase{"..          ", nullptr},
                                         NameCase{"A/..        ", nullptr}, NameCase{"A:          ", nullptr},
                                         NameCase{"ABCDEFGHI.ZIP", nullptr}));

struct HeaderCase {
  const char* name;
  // A function and not a string, so the header is built when the test runs and not while the cases
  // are being registered at program start.
  std::function<std::string()> header;
};

class BadHeader : public Crafted, public testing::WithParamInterface<HeaderCase> {};

TEST_P(BadHeader, IsRefusedAsCorrupted) {
  one_part(GetParam().header(), testsupport::random_bytes(100, 19));
  const Outcome r = decode("../x.7pl");
  EXPECT_EQ(r.result, codec::CR_BAD_HEADER) << r.out;
  EXPECT_NE(r.out.find("'x.7pl': Header corrupted\n"), std::string::npos);
  EXPECT_EQ(list_dir("out"), kNone);
}

// Apart from the field under test the headers are kept well formed. 32500 bytes in one part would
// take 525 lines, over the 512 a part may have, and 255 * 0x201 = 130815 lines is over the map's
// 130560. Part 2 of 2 is a good header in itself, but not for the file the decoding starts from.
INSTANTIATE_TEST_SUITE_P(
    Fields, BadHeader,
    testing::Values(HeaderCase{"TotalZero", [] { return header_line(1, 0, "X.BIN", 100, 2, 2); }},
                    HeaderCase{"TotalOver255", [] { return header_line(1, 256, "X.BIN", 100, 2, 2); }},
                    HeaderCase{"LinesPerPartZero", [] { return header_line(1, 1, "X.BIN", 100, 2, 0); }},
                    HeaderCase{"PartTooLong", [] { return header_line(1, 1, "X.BIN", 32500, 2, 2); }},
                    HeaderCase{"LengthZero", [] { return header_line(1, 1, "X.BIN", 0, 2, 2); }},
                    HeaderCase{"MoreLinesThanTheMap", [] { return header_line(1, 255, "X.BIN", 8094720, 2, 0x201); }},
                    HeaderCase{"FewerThanTenFields", [] { return Crafted::raw_header("X.BIN", "0000100", ""); }},
                    HeaderCase{"LengthNotANumber", [] { return Crafted::raw_header("X.BIN", "0x00100"); }},
                    HeaderCase{"OldStyleBadCheck",
                               [] {
                                 // Cut to 67 characters, the header lacks the last two columns of
                                 // the newer form, and index 66 is now its final character.
                                 std::string h = header_line(1, 1, "X.BIN", 100, 2, 2).substr(0, 67);
                                 // Picks whichever of two characters is not there already, so the
                                 // check is sure to be wrong.
                                 h[66] = h[66] == '!' ? '"' : '!';
                                 return h;
                               }},
                    HeaderCase{"FirstHeaderNotPartOne", [] { return header_line(2, 2, "X.BIN", 100, 1, 1); }}),
    [](const testing::TestParamInfo<HeaderCase>& i) { return std::string(i.param.name); });

// A header that names the metafile: the decoded file stays where it is.
TEST_F(Crafted, HeaderNamingTheMetafile) {
  const std::string data = testsupport::random_bytes(100, 22);
  // The part x.7pl gives the metafile the name x.7mf, the same as the output name from this
  // header. The closing steps must neither delete the result nor trip over it.
  one_part(header_line(1, 1, "X.7MF", 100, 2, 2), data);
  const Outcome r = decode("../x.7pl");
  ASSERT_EQ(r.result, codec::CR_OK) << r.out;
  EXPECT_EQ(list_dir("out"), std::vector<std::string>{"x.7mf"});
  EXPECT_TRUE(read_file("out/x.7mf") == data);
  EXPECT_EQ(dos::get_file_timestamp("out/x.7mf"), kStamp);
}

// A directory of the output's name: the run goes on, the bytes stay in the metafile.
TEST_F(Crafted, OutputNameTakenByADirectory) {
  const std::string data = testsupport::random_bytes(100, 23);
  one_part(header_line(1, 1, "X.BIN", 100, 2, 2), data);
  // A directory can't be replaced by the finished file, so the last step fails after all lines
  // were decoded. Both names are then left in the place.
  fs::create_directory(dir / "out" / "x.bin");
  const Outcome r = decode("../x.7pl");
  EXPECT_EQ(r.result, codec::CR_WRONG_LENGTH_OR_WRITE) << r.out;
  EXPECT_NE(r.out.find("\a\nFatal error. Can't write 'x.bin'! Break.\n"), std::string::npos) << r.out;
  EXPECT_EQ(list_dir("out"), (std::vector<std::string>{"x.7mf", "x.bin"}));
  EXPECT_TRUE(read_file("out/x.7mf") == data);
}

// The counterpart of MoreLinesThanTheMap: 255 * 512 = 130560 lines is the largest set allowed.
// Failing to open part 2 is the proof that the header of part 1 was accepted.
TEST_F(Crafted, MapBoundaryIsAccepted) {
  // 255 parts of 512 lines address exactly the map: part 1 of such a set decodes
  // as far as the next part (missing).
  put_lines("x.p01",
            {header_line(1, 255, "X.BIN", 8094720, 1, 0x200), code_line("a", 0), footer_line("X.P01", 255, kStamp)});
  const Outcome r = decode("../x.p01");
  EXPECT_EQ(r.result, codec::CR_CANT_OPEN) << r.out;
  EXPECT_NE(r.out.find("'../x.p02': Break not foud.\n"), std::string::npos);
}

TEST_F(Crafted, ExtendedNameLineIsReadAndNotDecoded) {
  const std::string data = testsupport::random_bytes(200, 20);
  std::string ext = "/A long file name.tar.gz/";
  // The name is filled to 62 columns, four bytes follow with '*' last, and completed() adds the
  // remaining three to make 69. The '*' given to header_line announces that such a line comes
  // next.
  ext.resize(62, '/');
  ext += "\xB0\xB1\xB2*";
  one_part(header_line(1, 1, "LONGFI.TGZ", 200, 4, 4, '*'), data, {completed(ext)});
  Outcome r = decode("../x.7pl");
  ASSERT_EQ(r.result, codec::CR_OK) << r.out;
  EXPECT_EQ(list_dir("out"), std::vector<std::string>{"longfi.tgz"});
  EXPECT_TRUE(read_file("out/longfi.tgz") == data);
  EXPECT_EQ(r.out.find("Extended Filename corrupted"), std::string::npos);

  fs::remove_all("out");
  fs::create_directories("out");
  std::string bad = completed(ext);
  // Index 66 is the first character that completed() added. Only the message depends on it: the
  // code lines behind the broken name line must still be decoded.
  bad[66] = bad[66] == '!' ? '"' : '!';
  one_part(header_line(1, 1, "LONGFI.TGZ", 200, 4, 4, '*'), data, {bad});
  r = decode("../x.7pl");
  ASSERT_EQ(r.result, codec::CR_OK) << r.out;
  EXPECT_TRUE(read_file("out/longfi.tgz") == data);
  EXPECT_NE(r.out.find("\nExtended Filename corrupted. Using filename from header.\n"), std::string::npos);
}

// ---- the failure rows ------------------------------------------------------

// A metafile of data.bin (10000 bytes, 0x50 lines per part) that misses line 0.
std::string metafile_with_block() {
  // Least significant byte first on any machine: 10000 (0x2710) becomes 10 27 00 00.
  auto u32 = [](std::uint32_t v) {
    std::string b;
    for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
    return b;
  };
  // Written out byte by byte instead of through block(), which is a protected member of the
  // fixture and out of reach here. The length 2 is needed to keep the NUL in the two bytes of
  // 0x50.
  return std::string(10000, '\0') + "7PLUS-index\ndata.bin\ndata.bin\n" + u32(0) + std::string("\x50\0", 2) + u32(1) +
         u32(0) + u32(1) + u32(0xFFFFFFFFu) + u32(10000);
}

struct FailureCase {
  const char* name;
  // Takes the base class because Failure is declared further down. The cases cast to Failure,
  // which is correct as long as they run only from that suite.
  std::function<void(Decode&)> damage;
  std::string path;
  codec::CodecResult result;
  std::string message;
  std::vector<std::string> files;  // left in the current directory
};

// The using declarations make these two protected helpers public, so that the lambdas in the
// table, which are not members, can call them.
class Failure : public Decode, public testing::WithParamInterface<FailureCase> {
 public:
  using Decode::edit;
  using Decode::put_lines;
};

TEST_P(Failure, ResultMessageAndFiles) {
  const FailureCase& c = GetParam();
  // The undamaged three-part set is there before every row. The damage runs after it and may
  // change the parts, put something in out, or write a set of its own such as w.p01.
  make_set(testsupport::random_bytes(10000, 21), 4960);
  c.damage(*this);
  const Outcome r = decode(c.path);
  EXPECT_EQ(r.result, c.result) << r.out;
  EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  // Compared with the contents of out, the place of the run. An empty list means that a refused
  // set leaves no metafile behind.
  EXPECT_EQ(list_dir("out"), c.files);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Rows, Failure,
    testing::Values(
        FailureCase{"MetafileExists", [](Decode&) { write_file("out/data.7mf", metafile_with_block()); },
                    "../data.p01", codec::CR_METAFILE_EXISTS, "Metafile 'data.7mf' already' existing.\n",
                    {"data.7mf"}},
        // A metafile without its block describes nothing: it must not hold the set back.
        FailureCase{"MetafileWithoutBlock", [](Decode&) { write_file("out/data.7mf", "x"); }, "../data.p01",
                    codec::CR_OK, "\nDecoding successful 'data.bin', 10000 bytes.\n", {"data.bin"}},
        FailureCase{"FirstPartMissing", [](Decode&) {}, "../nothing.p01", codec::CR_CANT_OPEN,
                    "\n'nothing.7pl/p01': Unable to open. Break.\n", {}},
        FailureCase{"LaterPartMissing", [](Decode&) { fs::remove("data.p02"); }, "../data.p01", codec::CR_CANT_OPEN,
                    "'../data.p02': Break not foud.\n\n not we be enough part for recompose file!\n"
                    "              ===\nfind the file lacking and retry\n",
                    {}},
        FailureCase{"NoHeaderLine",
                    [](Decode& d) { static_cast<Failure&>(d).edit("data.p02", [](auto& l) { l.erase(l.begin()); }); },
                    "../data.p01", codec::CR_NO_HEADER, "'data.p02': 7PLUS-startline Not found. Break.\n", {}},
        FailureCase{"EighthBitStripped",
                    [](Decode& d) {
                      static_cast<Failure&>(d).edit("data.p01", [](auto& l) {
                        // Clearing the top bit turns the header's bytes B0 B1 B2 DB into the plain
                        // characters 0, 1, 2 and [, which is how a 7-bit mail path would deliver
                        // them.
                        for (auto& c : l[0]) c = static_cast<char>(c & 0x7F);
                      });
                    },
                    "../data.p01", codec::CR_EIGHTH_BIT, "'data.p01':\nEighth bit stripped, decoding impossible", {}},
        FailureCase{"HeaderOfAnotherFile",
                    [](Decode& d) {
                      // A valid header for part 2 whose name differs in one letter. It fails only
                      // by comparison with the header of part 1.
                      static_cast<Failure&>(d).edit("data.p02",
                                                    [](auto& l) { l[0] = header_line(2, 3, "DATA.BIM", 10000, 80, 80); });
                    },
                    "../data.p01", codec::CR_BAD_HEADER, "'data.p02': Header corrupted\n", {}},
        FailureCase{"HeaderOfAnotherLength",
                    [](Decode& d) {
                      // 10001 bytes still make 162 lines with two in part 3, so the length field
                      // alone gives the difference away.
                      static_cast<Failure&>(d).edit("data.p03",
                                                    [](auto& l) { l[0] = header_line(3, 3, "DATA.BIN", 10001, 2, 80); });
                    },
                    "../data.p01", codec::CR_BAD_HEADER, "'data.p03': Header corrupted\n", {}},
        FailureCase{"HeaderOfAnotherBlockSize",
                    [](Decode& d) {
                      // 81 lines per part instead of 80 would shift the file position of every
                      // line after part 1, so the mismatch has to be refused before any line is
                      // placed.
                      static_cast<Failure&>(d).edit("data.p02",
                                                    [](auto& l) { l[0] = header_line(2, 3, "DATA.BIN", 10000, 80, 81); });
                    },
                    "../data.p01", codec::CR_BAD_HEADER, "'data.p02': Header corrupted\n", {}},
        FailureCase{"AnotherPart", [](Decode&) { fs::copy_file("data.p03", "data.p02", fs::copy_options::overwrite_existing); },
                    "../data.p01", codec::CR_WRONG_PART, "'data.p02': not contain she part 002. Break.\n", {}},
        FailureCase{"WrongLength",
                    [](Decode& d) {
                      // Two parts of one line for a file of one line.
                      for (int p = 1; p <= 2; ++p)
                        static_cast<Failure&>(d).put_lines(
                            part_name("w", p, 2), {header_line(p, 2, "W.BIN", 62, 1, 1), code_line("w", 0),
                                                   footer_line(p == 1 ? "W.P01" : "W.P02", 2, kStamp)});
                    },
                    "../w.p01", codec::CR_WRONG_LENGTH_OR_WRITE,
                    "\nDecoded file has wrong length! Disk full?\nThis error should never have occured.....I hoped...\n",
                    {"w.7mf"}}),
    [](const testing::TestParamInfo<FailureCase>& i) { return std::string(i.param.name); });
// clang-format on

}  // namespace
