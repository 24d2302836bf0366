/*
 * Tests how the list of missing lines is kept at the end of a metafile and how it is turned into
 * an error report. info_for builds an IndexInfo, write_block appends it to the data as a block,
 * and read_block reads it back, while block_bytes gives the expected bytes independently of the
 * writer. The report tests call write_error_report and compare the whole .err file, CRC line
 * included. The damage table then breaks a block in one way per row, and the last test shows that
 * the block it starts from can be read.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codec/metafile.h"
#include "platform/files/textfile.h"
#include "tests/codec/codec_fixture.h"
#include "tests/codec/part_set.h"
#include "tests/support/testsupport.h"

using namespace codec_test;
using codec::IndexForm;
using codec::IndexInfo;
using testsupport::read_file;
using testsupport::write_file;

namespace {

// Both names start out equal, which keeps the output name out of the report. missing_count is
// taken from the size of the list and not from the map, so the list must hold no line twice; its
// order does not matter, since the lines are marked in a map.
std::unique_ptr<IndexInfo> info_for(const char* name, std::int32_t length, std::uint16_t lines_per_part,
                                    const std::vector<std::uint32_t>& missing, std::uint32_t stamp = 0x2B3C4D5E) {
  auto info = std::make_unique<IndexInfo>();
  codec::set_info_name(info->file_name, sizeof info->file_name, name);
  codec::set_info_name(info->output_name, sizeof info->output_name, name);
  info->length = length;
  info->timestamp = stamp;
  info->lines_per_part = lines_per_part;
  for (std::uint32_t l : missing) codec::mark_missing(*info, l);
  info->missing_count = static_cast<std::uint32_t>(missing.size());
  return info;
}

// Half-open like the runs in a block: range(14, 18) gives 14, 15, 16 and 17, and first equal to
// end gives nothing.
std::vector<std::uint32_t> range(std::uint32_t first, std::uint32_t end) {
  std::vector<std::uint32_t> v;
  for (std::uint32_t l = first; l < end; ++l) v.push_back(l);
  return v;
}

// The whole report for a list (LF ends, from "7PLUS error report" through "00").
std::string report(const std::string& name_upper, const std::string& list) {
  char crc[16];
  // The CRC is taken over the list while it still has LF ends, before crlf changes them. The
  // go_text line, the CRC line itself and the stop_text line are outside it.
  std::snprintf(crc, sizeof crc, "CRC %04X", codec::crc16(list.data(), list.size()));
  return crlf(" go_text. " + name_upper + "\n" + list + crc + "\n stop_text.\n");
}

// Works with relative file names in a scratch directory, so tests can use the same short names; t
// collects what the codec prints.
class Metafile : public testsupport::ScratchDir {
 protected:
  codec_test::TestCall t;

  // Writes `data` and the block of `info` into name, returns the file.
  std::string write_block(const std::string& name, const std::string& data, const IndexInfo& info) {
    write_file(name, data);
    // Opened for update and not for writing, because "w" would empty the file and lose the data
    // that the block must follow.
    dos::Stream* f = dos::fopen(name, "r+b");
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(codec::write_index_info(f, info, IndexForm::Block), 0);
    // Closed before the file is read again, so that the result holds all that was written.
    dos::fclose(f);
    return read_file(name);
  }
  // Returns what read_index_info returns, 0 for a block that was read and 1 for none found, and
  // hands the printed text to out when one is given.
  int read_block(const std::string& name, IndexInfo& info, std::string* out = nullptr) {
    dos::Stream* f = dos::fopen(name, "rb");
    EXPECT_NE(f, nullptr);
    // Text from an earlier call must not mix with the message of this one.
    t.sink.clear();
    const int r = codec::read_index_info(t.call, f, info);
    const std::string printed = t.sink.text(codec::Say::out);
    if (out) *out = printed;
    if (r == 0) {
      // After a good read the stream must stand at the start of the file again, ready for the
      // data; after a failure its place is not checked.
      EXPECT_EQ(dos::ftell(f), 0);
    }
    dos::fclose(f);
    return r;
  }
  // Passes on to the shared helper and adds the default stamp. It is the same default as in
  // info_for, so a test that changes one must change the other.
  static std::string block_bytes(const std::string& name, std::uint16_t lines, std::uint32_t count,
                                 const std::vector<std::pair<std::uint32_t, std::uint32_t>>& runs, std::uint32_t length,
                                 std::uint32_t stamp = 0x2B3C4D5E) {
    return codec_test::block_bytes(name, lines, count, runs, length, stamp);
  }
};

TEST_F(Metafile, LittleEndianValues) {
  dos::Stream* f = dos::fopen("le.bin", "w+b");
  codec::put_u16_le(f, 0x1234);
  codec::put_u32_le(f, 0xA1B2C3D4u);
  // A stream open for both needs a seek between writing and reading, and the reads must begin at
  // the first byte.
  dos::fseek(f, 0, SEEK_SET);
  std::uint16_t a = 0;
  std::uint32_t b = 0, c = 7;
  EXPECT_TRUE(codec::get_u16_le(f, a));
  EXPECT_TRUE(codec::get_u32_le(f, b));
  // The two reads before this took all six bytes, so a further value must be reported as not
  // there.
  EXPECT_FALSE(codec::get_u32_le(f, c));
  dos::fclose(f);
  EXPECT_EQ(a, 0x1234);
  EXPECT_EQ(b, 0xA1B2C3D4u);
  // The length is given because the literal is binary: 34 12 for the 16-bit value, then D4 C3 B2
  // A1, low byte first.
  EXPECT_EQ(read_file("le.bin"), std::string("\x34\x12\xD4\xC3\xB2\xA1", 6));
}

TEST_F(Metafile, BlockBytesAndReadBack) {
  // A run across a word boundary, a long run from a word boundary, a single
  // line, and a run to the very end of the map.
  std::vector<std::uint32_t> missing = range(14, 18);
  for (auto l : range(32, 70)) missing.push_back(l);
  missing.push_back(100);
  // The end, 130560, is one past the last line the map can hold; a run to 130561 is refused in the
  // damage table.
  for (auto l : range(130550, 130560)) missing.push_back(l);
  const std::int32_t length = 1000;
  auto info = info_for("prog.zip", length, 0x200, missing);
  const std::string data = testsupport::random_bytes(length, 1);
  // An older, longer file is cut after the block.
  const std::string file = write_block("prog.7mf", data + std::string(5000, 'x'), *info);
  // The count 53 is the sum of the run lengths: 4 + 38 + 1 + 10.
  EXPECT_EQ(file, data + block_bytes("prog.zip", 0x200, 53, {{14, 18}, {32, 70}, {100, 101}, {130550, 130560}}, 1000));

  auto back = std::make_unique<IndexInfo>();
  back->missing_map[5] = 0xFFFF;  // cleared by the reader
  ASSERT_EQ(read_block("prog.7mf", *back), 0);
  EXPECT_STREQ(back->file_name, "prog.zip");
  EXPECT_STREQ(back->output_name, "prog.zip");
  EXPECT_EQ(back->length, length);
  EXPECT_EQ(back->timestamp, 0x2B3C4D5Eu);
  EXPECT_EQ(back->lines_per_part, 0x200);
  EXPECT_EQ(back->missing_count, 53u);
  // The whole map is compared, not just the listed lines, so the bits set in word 5 before the
  // read would show here if they were left.
  EXPECT_EQ(std::memcmp(back->missing_map, info->missing_map, sizeof info->missing_map), 0);
}

TEST_F(Metafile, OneMissingLine) {
  auto info = info_for("a.b", 130, 2, {1}, 0);
  EXPECT_EQ(write_block("a.7mf", std::string(130, 'd'), *info),
            std::string(130, 'd') + block_bytes("a.b", 2, 1, {{1, 2}}, 130, 0));
  t.sink.clear();
  // Flag 1 writes the report alone and needs no metafile. The stamp 0 appears as [0], in
  // hexadecimal without leading zeros.
  EXPECT_EQ(codec::write_error_report(t.call, *info, 1), codec::CR_OK);
  EXPECT_EQ(read_file("a.err"), report("A.ERR", "7PLUS error report: A.B 002 130\n01\n001 FFF\n[0]\n00\n"));
}

TEST_F(Metafile, ReportListsTheMissingLinesPartByPartAndTheBlockGoesIntoTheMetafile) {
  // 40000 bytes in 3 parts of 255 lines; lines 0, 1, 2 of part 1 and 126 of part 3.
  auto info = info_for("file.zip", 40000, 0xFF, {0, 1, 2, 2 * 255 + 126});
  write_file("file.7mf", std::string(40000, '\0'));
  t.sink.clear();
  EXPECT_EQ(codec::write_error_report(t.call, *info, 0), codec::CR_OK);
  EXPECT_EQ(t.sink.text(codec::Say::out), "");
  const std::string list = "7PLUS error report: FILE.ZIP 0FF 40000\n01\n000 001 002 FFF\n03\n07E FFF\n[2B3C4D5E]\n00\n";
  EXPECT_EQ(read_file("file.err"), report("FILE.ERR", list));
  // Flag 0 put the block into the metafile named after the file.
  EXPECT_EQ(read_file("file.7mf"),
            std::string(40000, '\0') + block_bytes("file.zip", 0xFF, 4, {{0, 3}, {636, 637}}, 40000));
}

// FFF closes the numbers of a part and takes a place in the row like a number. After 17 numbers it
// is the 18th entry; after 18 the row is full and it stands alone on the next one.
TEST_F(Metafile, EighteenNumbersToALine) {
  struct Case {
    int count;
    std::string numbers;
  };
  const std::string first18 = "000 001 002 003 004 005 006 007 008 009 00A 00B 00C 00D 00E 00F 010 011";
  // Each number with its space is four characters, so 17 * 4 keeps 000 to 010 and the space before
  // FFF.
  for (const Case& c :
       {Case{17, first18.substr(0, 17 * 4) + "FFF\n"}, Case{18, first18 + "\nFFF\n"}, Case{19, first18 + "\n012 FFF\n"},
        Case{36, first18 + "\n012 013 014 015 016 017 018 019 01A 01B 01C 01D 01E 01F 020 021 022 023\nFFF\n"}}) {
    SCOPED_TRACE(c.count);
    // Part 2 of a set of 0x50 lines per part: the counting starts again there.
    std::vector<std::uint32_t> missing = range(0x50, 0x50 + static_cast<std::uint32_t>(c.count));
    missing.push_back(0);
    auto info = info_for("x", 10000, 0x50, missing, 0x10);
    t.sink.clear();
    EXPECT_EQ(codec::write_error_report(t.call, *info, 1), codec::CR_OK);
    EXPECT_EQ(read_file("x.err"),
              report("X.ERR", "7PLUS error report: X 050 10000\n01\n000 FFF\n02\n" + c.numbers + "[10]\n00\n"));
  }
}

TEST_F(Metafile, OutputNameOnlyWhenItDiffers) {
  auto info = info_for("prog.zip", 62, 1, {0}, 1);
  // The output name goes between slashes as it is, with its space and small letters, while the
  // file name is put in capitals.
  codec::set_info_name(info->output_name, sizeof info->output_name, "Program archive.zip");
  t.sink.clear();
  EXPECT_EQ(codec::write_error_report(t.call, *info, 1), codec::CR_OK);
  EXPECT_EQ(read_file("prog.err"),
            report("PROG.ERR", "7PLUS error report: PROG.ZIP 001 /Program archive.zip/ 62\n01\n000 FFF\n[1]\n00\n"));
}

TEST_F(Metafile, ReportWithoutMetafile) {
  auto info = info_for("none.bin", 62, 1, {0});
  t.sink.clear();
  // Flag 0 has to put the block into an existing metafile. When there is none the call fails with
  // a message, and it must not leave a new file behind.
  EXPECT_EQ(codec::write_error_report(t.call, *info, 0), codec::CR_CANT_OPEN);
  EXPECT_EQ(t.sink.text(codec::Say::out), "\n'none.7mf': Unable to open. Break.\n");
  EXPECT_FALSE(testsupport::exists("none.7mf"));
}

// ---- damaged blocks ------------------------------------------------------

struct Damage {
  const char* name;
  std::function<std::string(const std::string& data, const std::string& block)> file;
};

// Metafile already brings the gtest base class, so the parameter comes through WithParamInterface;
// TestWithParam would bring that base in a second time.
class DamagedBlock : public Metafile, public testing::WithParamInterface<Damage> {};

TEST_P(DamagedBlock, IsNoIndexInfo) {
  const std::string data(200, 'd');
  const std::string block = block_bytes("prog.zip", 0x50, 3, {{4, 6}, {90, 91}}, 200);
  write_file("prog.7mf", GetParam().file(data, block));
  auto info = std::make_unique<IndexInfo>();
  std::string printed;
  // All rows must end the same way, with result 1 and the one message, whatever is wrong with the
  // block.
  EXPECT_EQ(read_block("prog.7mf", *info, &printed), 1);
  EXPECT_EQ(printed, "\aNo index info found.\n");
}

// Builds a block from runs and a count that it does not compare, so a row can break one rule and
// keep the rest right: {{4, 6}} with count 3 differs in the count alone.
std::string with_runs(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& runs, std::uint32_t count) {
  std::string b = "7PLUS-index\nprog.zip\nprog.zip\n" + le32(0) + le16(0x50) + le32(count);
  for (auto [first, end] : runs) b += le32(first) + le32(end);
  // 0xFFFFFFFF stands where a further run would begin and ends the list; the 200 after it is the
  // offset of the block and must equal the length of the data in front.
  return b + le32(0xFFFFFFFFu) + le32(200);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Blocks, DamagedBlock,
    testing::Values(
        Damage{"Empty", [](auto&, auto&) { return std::string(); }},
        Damage{"NoBlock", [](auto& d, auto&) { return d; }},
        Damage{"Truncated", [](auto& d, auto& b) { return d + b.substr(0, b.size() - 6); }},
        Damage{"OffsetPastTheEnd", [](auto& d, auto& b) { return d + b.substr(0, b.size() - 4) + le32(5000); }},
        Damage{"OffsetFarPastTheEnd", [](auto& d, auto& b) { return d + b.substr(0, b.size() - 4) + le32(0xFFFFFFF0u); }},
        Damage{"OffsetIntoTheData", [](auto& d, auto& b) { return d + b.substr(0, b.size() - 4) + le32(100); }},
        Damage{"WrongMarker", [](auto& d, auto& b) { return d + "7PLUS-indeX" + b.substr(11); }},
        Damage{"NameTooLong",
               [](auto& d, auto&) { return d + "7PLUS-index\nprogramname.zip\nprog.zip\n" + le32(0) + le16(0x50) + le32(0) + le32(0xFFFFFFFFu) + le32(200); }},
        Damage{"NameWithSeparator",
               [](auto& d, auto&) { return d + "7PLUS-index\n../prog.zip\nprog.zip\n" + le32(0) + le16(0x50) + le32(0) + le32(0xFFFFFFFFu) + le32(200); }},
        Damage{"OutputNameDotDot",
               [](auto& d, auto&) { return d + "7PLUS-index\nprog.zip\n..\n" + le32(0) + le16(0x50) + le32(0) + le32(0xFFFFFFFFu) + le32(200); }},
        Damage{"RunEmpty", [](auto& d, auto&) { return d + with_runs({{4, 4}}, 0); }},
        Damage{"RunBackwards", [](auto& d, auto&) { return d + with_runs({{6, 4}}, 2); }},
        Damage{"RunPastTheMap", [](auto& d, auto&) { return d + with_runs({{130550, 130561}}, 11); }},
        Damage{"RunsOverlap", [](auto& d, auto&) { return d + with_runs({{4, 10}, {8, 12}}, 10); }},
        Damage{"CountDiffers", [](auto& d, auto&) { return d + with_runs({{4, 6}}, 3); }},
        Damage{"NoEndOfRuns",
               [](auto& d, auto&) {
                 // The count 2 fits the run from 4 to 6, so the end mark is all that is absent,
                 // and the offset 200 stands where the next run or the mark is expected.
                 return d + "7PLUS-index\nprog.zip\nprog.zip\n" + le32(0) + le16(0x50) + le32(2) + le32(4) + le32(6) + le32(200);
               }},
        Damage{"TrailingBytes", [](auto& d, auto& b) { return d + b + "x"; }},
        Damage{"LinesPerPartZero",
               [](auto& d, auto&) { return d + "7PLUS-index\nprog.zip\nprog.zip\n" + std::string(10, '\0') + le32(0xFFFFFFFFu) + le32(200); }}),
    [](const testing::TestParamInfo<Damage>& i) { return std::string(i.param.name); });
// clang-format on

TEST_F(Metafile, SoundBlockOfTheDamageTable) {
  // The block that the damage rows start from is itself valid.
  write_file("prog.7mf", std::string(200, 'd') + block_bytes("prog.zip", 0x50, 3, {{4, 6}, {90, 91}}, 200));
  // If this block could not be read, the damage rows would be refused for the wrong reason and
  // prove nothing.
  auto info = std::make_unique<IndexInfo>();
  ASSERT_EQ(read_block("prog.7mf", *info), 0);
  EXPECT_TRUE(codec::line_missing(*info, 4));
  EXPECT_TRUE(codec::line_missing(*info, 5));
  EXPECT_FALSE(codec::line_missing(*info, 6));
  EXPECT_TRUE(codec::line_missing(*info, 90));
}

}  // namespace
