#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <cstring>
#include <string>
#include <vector>

#include "codec/line_format.h"
#include "platform/files/dosfs.h"
#include "platform/files/sys.h"
#include "tests/codec/codec_fixture.h"
#include "tests/support/testsupport.h"

using testsupport::list_dir;
using testsupport::read_file;
using testsupport::write_file;

namespace {

class Encoder : public testsupport::ScratchDir {
 protected:
  // Encodes in the working directory with quorb's texts (or the given ones).
  codec::EncodeResult encode(const std::string& path, std::int32_t block, std::int16_t part,
                             codec::InputState* job = nullptr) {
    last = codec::encode(at, path, block, part, options, sink, job);
    return last;
  }
  codec::Place at;
  codec::Options options;
  testsupport::RecordingSink sink;
  codec::EncodeResult last;

  // The lines of a part file, each without its CR LF; fails if a line end is not CR LF.
  static std::vector<std::string> lines_of(const std::string& file) {
    const std::string s = read_file(file);
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < s.size()) {
      const std::size_t end = s.find("\r\n", at);
      // Going on from here would set at to npos + 2, which wraps round to 1, and the loop could
      // run for ever.
      if (end == std::string::npos) {
        ADD_FAILURE() << file << " has a line without CR LF";
        break;
      }
      lines.push_back(s.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  }
  // The file bytes carried by the code lines of a part file (padding included).
  static std::string payload(const std::vector<std::string>& lines) {
    std::string out;
    // The first line is the header and the last the footer. Writing i + 1 < size() instead of i <
    // size() - 1 keeps an empty vector from wrapping to a huge bound.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
      EXPECT_EQ(lines[i].size(), 69u);
      const auto* l = reinterpret_cast<const std::uint8_t*>(lines[i].data());
      EXPECT_TRUE(codec::code_line_ok(l)) << "line " << i;
      std::uint16_t crc, number;
      codec::get_line_crc14(lines[i].c_str(), crc, number);
      // Line numbers start again at 0 in each part, and index 0 is the header, so lines[1] must
      // carry number 0.
      EXPECT_EQ(number, i - 1);
      std::uint8_t bytes[62];
      // The 64 code characters are 16 groups of four, each holding 31 bits: 16 * 31 = 496 bits =
      // 62 bytes.
      codec::unpack_line(l, bytes);
      out.append(reinterpret_cast<char*>(bytes), 62);
    }
    return out;
  }
  // Header fields sit at fixed columns: the name at 19 (12 wide), the file length at 32, the
  // part's character count at 40 and the lines per full part at 45. The check mark begins at 62.
  static std::string field(const std::string& header, int from, int len) { return header.substr(from, len); }
};

TEST_F(Encoder, ThreeByteFileAsOnePart) {
  write_file("ABC.TXT", "abc");
  ASSERT_EQ(dos::set_file_timestamp("ABC.TXT", 0x1A2B3C4D), 0);
  EXPECT_EQ(encode("ABC.TXT", 0, 0).code, codec::CR_OK);
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"ABC.TXT", "abc.7pl"}));
  std::string footer = " stop_7+. (ABC.7PL) [1A2B3C4D]";
  footer.resize(62, ' ');
  const std::string want =
      " go_7+. 001 of 001 ABC.TXT      0000003 0040 001 (7PLUS v2.0) \xB0\xB1\xB2\xDB\x25\x32\x94\r\n"
      "\x21\x7A\x2F\x73" +
      std::string(60, '!') + "\x5E\x58\x21\x53\x7C\r\n" + footer + "\xB0\xB1\xB2\xDB\xD6\xAE\x69\r\n";
  EXPECT_EQ(read_file("abc.7pl"), want);
}

TEST_F(Encoder, ThreePartsOfNameDat) {
  const std::string data = testsupport::random_bytes(10000, 42);
  write_file("NAME.DAT", data);
  EXPECT_EQ(encode("NAME.DAT", 4960, 0).code, codec::CR_OK);
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"NAME.DAT", "name.p01", "name.p02", "name.p03"}));
  const std::uint32_t stamp = dos::get_file_timestamp("NAME.DAT");
  std::string joined;
  const int lines[] = {80, 80, 2};
  const char* chars[] = {"1400", "1400", "0080"};
  for (int j = 1; j <= 3; ++j) {
    char file[16];
    std::snprintf(file, sizeof file, "name.p%02x", j);
    const auto l = lines_of(file);
    ASSERT_EQ(l.size(), static_cast<std::size_t>(lines[j - 1] + 2)) << file;
    char head[48];
    std::snprintf(head, sizeof head, " go_7+. %03d of 003 NAME.DAT     0010000 ", j);
    EXPECT_EQ(field(l[0], 0, 40), head);
    EXPECT_EQ(field(l[0], 40, 4), chars[j - 1]);
    EXPECT_EQ(field(l[0], 44, 18), " 050 (7PLUS v2.0) ");
    char stop[48];
    std::snprintf(stop, sizeof stop, " stop_7+. (NAME.P%02X/03) [%X]", j, stamp);
    EXPECT_EQ(l.back().substr(0, std::strlen(stop)), stop);
    EXPECT_EQ(l.back().find_first_not_of(' ', std::strlen(stop)), 62u);
    joined += payload(l);
  }
  // 162 lines of 62 bytes: the file and 44 bytes of zero padding.
  ASSERT_EQ(joined.size(), 162u * 62);
  EXPECT_EQ(joined.substr(0, 10000), data);
  EXPECT_EQ(joined.substr(10000), std::string(44, '\0'));
}

TEST_F(Encoder, WholeFileInOnePart) {
  write_file("NAME.DAT", testsupport::random_bytes(10000, 42));
  EXPECT_EQ(encode("NAME.DAT", 0, 0).code, codec::CR_OK);
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"NAME.DAT", "name.7pl"}));
  const auto l = lines_of("name.7pl");
  ASSERT_EQ(l.size(), 164u);
  EXPECT_EQ(field(l[0], 0, 62), " go_7+. 001 of 001 NAME.DAT     0010000 2880 0A2 (7PLUS v2.0) ");
  EXPECT_EQ(l.back().substr(0, 22), " stop_7+. (NAME.7PL) [");
}

TEST_F(Encoder, BlockSizeClampedTo512Lines) {
  write_file("big.bin", testsupport::random_bytes(31745, 5));
  sink.clear();
  EXPECT_EQ(encode("big.bin", 0, 0).code, codec::CR_OK);
  const std::string out = sink.text();
  EXPECT_EQ(out.find("Blocksize limited to\n\r512 lines per file.\n"), 0u) << out;
  EXPECT_EQ(lines_of("big.p01").size(), 514u);
  const auto l2 = lines_of("big.p02");
  EXPECT_EQ(l2.size(), 3u);
  EXPECT_EQ(field(l2[0], 40, 8), "0040 200");
}

TEST_F(Encoder, At255PartsAndBeyond) {
  write_file("ok.bin", testsupport::random_bytes(15810, 1));
  write_file("no.bin", testsupport::random_bytes(15811, 1));
  EXPECT_EQ(encode("no.bin", 62, 0).code, codec::CR_TOO_MANY_PARTS);
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"no.bin", "ok.bin"}));
  EXPECT_EQ(encode("ok.bin", 62, 0).code, codec::CR_OK);
  EXPECT_EQ(list_dir(".").size(), 2u + 255u);
  EXPECT_EQ(lines_of("ok.pff")[0].substr(0, 19), " go_7+. 255 of 255 ");
}

TEST_F(Encoder, FileBeyondThirtyTwoBitLengthsNeedsTooManyParts) {
  // 4 GiB and 100 bytes (sparse): its length does not fit the header, and
  // must not be taken as 100 bytes.
  write_file("huge.bin", "");
  std::error_code ec;
  std::filesystem::resize_file("huge.bin", (std::uintmax_t{1} << 32) + 100, ec);
  if (ec) GTEST_SKIP() << "no sparse file here: " << ec.message();
  EXPECT_EQ(encode("huge.bin", 0, 0).code, codec::CR_TOO_MANY_PARTS);
  EXPECT_EQ(encode("huge.bin", 4960, 0).code, codec::CR_TOO_MANY_PARTS);
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"huge.bin"}));
}

TEST_F(Encoder, SinglePartsStartAtTheirOffsets) {
  const std::string data = testsupport::random_bytes(10000, 9);
  write_file("NAME.DAT", data);
  ASSERT_EQ(encode("NAME.DAT", 4960, 0).code, codec::CR_OK);
  const std::string p2 = read_file("name.p02"), p3 = read_file("name.p03");
  std::filesystem::remove("name.p01");
  std::filesystem::remove("name.p02");
  std::filesystem::remove("name.p03");

  EXPECT_EQ(encode("NAME.DAT", 4960, 2).code, codec::CR_OK);
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"NAME.DAT", "name.p02"}));
  EXPECT_EQ(read_file("name.p02"), p2);
  EXPECT_EQ(payload(lines_of("name.p02")).substr(0, 62), data.substr(4960, 62));

  EXPECT_EQ(encode("NAME.DAT", 4960, 3).code, codec::CR_OK);
  EXPECT_EQ(read_file("name.p03"), p3);
  EXPECT_EQ(payload(lines_of("name.p03")).substr(0, 80), data.substr(9920, 80));
}

TEST_F(Encoder, PartOutOfRange) {
  write_file("NAME.DAT", testsupport::random_bytes(10000, 9));
  options.texts = codec::Texts::Morvi;
  sink.clear();
  EXPECT_EQ(encode("NAME.DAT", 4960, 4).code, codec::CR_WRONG_LENGTH_OR_WRITE);
  EXPECT_EQ(encode("NAME.DAT", 4960, -1).code, codec::CR_WRONG_LENGTH_OR_WRITE);
  const std::string out = sink.text();
  EXPECT_NE(out.find("\aCan't encode part 4 of 3...\n\r You're pulling my leg!\n\r"), std::string::npos);
  EXPECT_NE(out.find("\aCan't encode part -1 of 3..."), std::string::npos);
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"NAME.DAT"}));
}

using Events = std::vector<std::pair<codec::Say, std::string>>;

TEST_F(Encoder, WhatEachProgramsTextsSay) {
  write_file("NAME.DAT", testsupport::random_bytes(5000, 9));
  ASSERT_EQ(encode("NAME.DAT", 4960, 0).code, codec::CR_OK);
  EXPECT_EQ(sink.events, (Events{{codec::Say::progress, "Encoding name.p01 Split 001 of 002.\r"},
                                 {codec::Say::progress, "Encoding name.p02 Split 002 of 002.\r"},
                                 {codec::Say::screen, "\n\rAll encoded OK     \r"}}));
  options.texts = codec::Texts::Morvi;
  sink.clear();
  ASSERT_EQ(encode("NAME.DAT", 0, 0).code, codec::CR_OK);
  const std::string rule(11, '\xC4');
  EXPECT_EQ(sink.events, (Events{{codec::Say::out, "\n\r" + rule + "\n\rCoding ....\n\r" + rule + "\n\n\r"},
                                 {codec::Say::flush, ""},
                                 {codec::Say::progress, "Merging file: name.7pl\r"},
                                 {codec::Say::screen, "\n\rDecoding Succesfull \r"}}));
}

// The result names what the call wrote: every part, in order, with its
// bytes on disk, the set's total and the part that carries its name.
TEST_F(Encoder, ResultListsThePartsWritten) {
  write_file("NAME.DAT", testsupport::random_bytes(10000, 9));
  const codec::EncodeResult all = encode("NAME.DAT", 4960, 0);
  ASSERT_EQ(all.code, codec::CR_OK);
  EXPECT_EQ(all.total, 3);
  EXPECT_EQ(all.label_part, "name.p01");
  EXPECT_FALSE(all.input_changed || all.write_failed);
  ASSERT_EQ(all.parts.size(), 3u);
  for (int j = 0; j < 3; ++j) {
    SCOPED_TRACE(j);
    EXPECT_EQ(all.parts[j].file, "name.p0" + std::to_string(j + 1));
    EXPECT_EQ(all.parts[j].part, j + 1);
    EXPECT_EQ(all.parts[j].bytes, static_cast<std::int64_t>(read_file(all.parts[j].file).size()));
  }
  const codec::EncodeResult one = encode("NAME.DAT", 4960, 2);
  ASSERT_EQ(one.code, codec::CR_OK);
  EXPECT_EQ(one.total, 3);
  EXPECT_EQ(one.label_part, "name.p01");
  ASSERT_EQ(one.parts.size(), 1u);
  EXPECT_EQ(one.parts[0].file, "name.p02");
  EXPECT_EQ(one.parts[0].part, 2);
  // What a refused call wrote is gone, and so is its list.
  EXPECT_TRUE(encode("NAME.DAT", 4960, 4).parts.empty());
}

// Every part is made in the call's place and a relative input is found
// there; the working directory is neither used nor changed.
TEST_F(Encoder, WorksInItsPlace) {
  std::filesystem::create_directories("station/out");
  write_file("station/out/NAME.DAT", testsupport::random_bytes(10000, 9));
  write_file("NAME.DAT", "another file of the name, in the working directory");
  const auto cwd = std::filesystem::current_path();
  for (const std::string& place :
       {std::string("station/out"), (cwd / "station/out").string(), std::string("station\\out\\")}) {
    SCOPED_TRACE(place);
    at.dir = place;
    const codec::EncodeResult r = encode("NAME.DAT", 4960, 0);
    ASSERT_EQ(r.code, codec::CR_OK);
    EXPECT_EQ(list_dir("station/out"), (std::vector<std::string>{"NAME.DAT", "name.p01", "name.p02", "name.p03"}));
    EXPECT_EQ(list_dir("."), (std::vector<std::string>{"NAME.DAT", "station"}));
    EXPECT_EQ(std::filesystem::current_path(), cwd);
    EXPECT_EQ(lines_of("station/out/name.p01")[0].substr(0, 40), " go_7+. 001 of 003 NAME.DAT     0010000 ");
  }
}

TEST_F(Encoder, LengthMultipleOf62EndsOnFullLine) {
  write_file("even.bin", testsupport::random_bytes(124, 2));
  ASSERT_EQ(encode("even.bin", 0, 0).code, codec::CR_OK);
  EXPECT_EQ(lines_of("even.7pl").size(), 4u);
  write_file("odd.bin", testsupport::random_bytes(63, 2));
  ASSERT_EQ(encode("odd.bin", 0, 0).code, codec::CR_OK);
  const auto l = lines_of("odd.7pl");
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(payload(l).substr(63), std::string(61, '\0'));
}

TEST_F(Encoder, NamesFromThePath) {
  std::filesystem::create_directories("in/sub");
  write_file("in/sub/+++.ZIP", "zip");
  write_file("in/My File+1.Zipped", "x");
  EXPECT_EQ(encode("in/sub/+++.ZIP", 0, 0).code, codec::CR_OK);
  EXPECT_EQ(encode("in\\My File+1.Zipped", 0, 0).code, codec::CR_OK);
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{".7pl", "in", "myfile1.7pl"}));
  // No receiver finds a name that begins with its point.
  EXPECT_EQ(field(lines_of(".7pl")[0], 19, 12), "_ZIP        ");
  EXPECT_EQ(lines_of(".7pl").back().substr(0, 17), " stop_7+. (.7PL) ");
  EXPECT_EQ(field(lines_of("myfile1.7pl")[0], 19, 12), "MYFILE1.ZIP ");
}

// Parts received or written before under the other case are replaced, not doubled.
TEST_F(Encoder, ExistingPartsOfOtherCaseAreReplaced) {
  write_file("NAME.DAT", testsupport::random_bytes(10000, 9));
  write_file("NAME.P02", "old part two");
  write_file("Name.P03", "old part three");
  ASSERT_EQ(encode("NAME.DAT", 4960, 0).code, codec::CR_OK);
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"NAME.DAT", "NAME.P02", "Name.P03", "name.p01"}));
  EXPECT_EQ(lines_of("NAME.P02").size(), 82u);
  EXPECT_EQ(lines_of("Name.P03").size(), 4u);
  EXPECT_EQ(lines_of("NAME.P02")[0].substr(0, 19), " go_7+. 002 of 003 ");
}

// An old part file is replaced by a new file, not cut short and written
// over: a second name of the old file (a hard link) keeps the old bytes.
TEST_F(Encoder, OldPartFileIsReplacedNotOverwritten) {
  write_file("NAME.DAT", testsupport::random_bytes(10000, 9));
  write_file("name.p01", "old part one");
  std::filesystem::create_hard_link("name.p01", "kept.old");
  ASSERT_EQ(encode("NAME.DAT", 4960, 0).code, codec::CR_OK);
  EXPECT_EQ(read_file("kept.old"), "old part one");
  EXPECT_EQ(lines_of("name.p01").size(), 82u);
  EXPECT_EQ(std::filesystem::hard_link_count("name.p01"), 1u);
}

// What lies at a part's name before the encoder writes it. A plain file of
// ours, longer or shorter, is written over in place and cut to the new
// part; anything else is replaced by a new file without being followed,
// written through or waited on. The parts equal those of an encoding into
// an empty directory.
struct OldEntry {
  const char* entry;
  bool in_place;
};

class EncodeOver : public Encoder, public testing::WithParamInterface<OldEntry> {};

TEST_P(EncodeOver, PartsEqualAFreshEncodingAndNothingElseChanges) {
  namespace fs = std::filesystem;
  const std::string entry = GetParam().entry;
  const std::string data = testsupport::random_bytes(10000, 9);
  fs::create_directory("fresh");
  write_file("fresh/NAME.DAT", data);
  at.dir = "fresh";
  ASSERT_EQ(encode("NAME.DAT", 4960, 0).code, codec::CR_OK);
  at.dir.clear();
  write_file("NAME.DAT", data);
  write_file("outside", "outside bytes");
  if (entry == "longer") write_file("name.p01", std::string(40000, 'x'));
  if (entry == "shorter") write_file("name.p01", "old part one");
  if (entry == "other_owner") {
    write_file("name.p01", std::string(40000, 'x'));
    // Root in a user namespace without other users cannot give it away either.
    if (geteuid() != 0 || chown("name.p01", 65534, 65534) != 0) {
      GTEST_SKIP() << "no other user to give a file to here";
    }
  }
  if (entry == "symlink") fs::create_symlink(dir / "outside", "name.p01");
  if (entry == "hardlink") fs::create_hard_link("outside", "name.p01");
  if (entry == "fifo") {
    ASSERT_EQ(mkfifo("name.p01", 0644), 0);
  }
  if (entry == "directory") fs::create_directory("name.p01");
  // Held open, the old entry keeps its inode number from being used again.
  const int old = open("name.p01", O_PATH | O_NOFOLLOW | O_CLOEXEC);
  struct stat before {};
  if (old >= 0) {
    ASSERT_EQ(fstat(old, &before), 0);
  }

  const codec::CodecResult r = encode("NAME.DAT", 4960, 0).code;
  EXPECT_EQ(read_file("outside"), "outside bytes");
  if (entry == "directory") {
    // As before: the part cannot be written, and nothing else is.
    EXPECT_EQ(r, codec::CR_WRONG_LENGTH_OR_WRITE);
    EXPECT_TRUE(fs::is_directory("name.p01"));
    EXPECT_FALSE(fs::exists("name.p02"));
  } else {
    ASSERT_EQ(r, codec::CR_OK);
    for (const char* part : {"name.p01", "name.p02", "name.p03"}) {
      EXPECT_TRUE(read_file(part) == read_file(std::string("fresh/") + part)) << part;
      struct stat st {};
      ASSERT_EQ(lstat(part, &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode)) << part;
      EXPECT_EQ(st.st_nlink, 1u) << part;
      EXPECT_EQ(st.st_uid, geteuid()) << part;
    }
    struct stat after {};
    ASSERT_EQ(lstat("name.p01", &after), 0);
    EXPECT_EQ(old >= 0 && after.st_ino == before.st_ino, GetParam().in_place);
  }
  if (old >= 0) close(old);
}

INSTANTIATE_TEST_SUITE_P(Entries, EncodeOver,
                         testing::Values(OldEntry{"none", false}, OldEntry{"longer", true}, OldEntry{"shorter", true},
                                         OldEntry{"other_owner", false}, OldEntry{"symlink", false},
                                         OldEntry{"hardlink", false}, OldEntry{"fifo", false},
                                         OldEntry{"directory", false}),
                         [](const auto& i) { return std::string(i.param.entry); });

TEST_F(Encoder, EmptyAndMissingFiles) {
  write_file("empty.bin", "");
  EXPECT_EQ(encode("empty.bin", 0, 0).code, codec::CR_WRONG_LENGTH_OR_WRITE);
  EXPECT_EQ(encode("missing.bin", 0, 0).code, codec::CR_CANT_OPEN);
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"empty.bin"}));
}

TEST_F(Encoder, FailedWritesGiveResultOne) {
  write_file("NAME.DAT", testsupport::random_bytes(10000, 9));
  {
    // The second part file cannot be written: the first stays whole.
    dos::sys::FailNth fail("write", 2, 28 /* ENOSPC */, true);
    EXPECT_EQ(encode("NAME.DAT", 4960, 0).code, codec::CR_WRONG_LENGTH_OR_WRITE);
    EXPECT_FALSE(last.input_changed);
  }
  EXPECT_EQ(lines_of("name.p01").size(), 82u);
  {
    // A part file that cannot be created (nor the old one written over).
    dos::sys::FailNth fail("open", 2, 13 /* EACCES */, true);
    EXPECT_EQ(encode("NAME.DAT", 4960, 0).code, codec::CR_WRONG_LENGTH_OR_WRITE);
  }
}

// A file that changes while it is encoded: the change is made at the
// encoder's Nth read of its input. Whatever the change, the call returns 1,
// says why, and leaves no part file of this call behind.
struct Change {
  const char* name;
  std::int32_t block;
  int at_read;
  std::function<void(const std::string&)> apply;
};

void set_mtime_ahead(const std::string& path, int seconds) {
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  const struct timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec + seconds, st.st_mtim.tv_nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

const Change kChanges[] = {
    {"shrinks", 4960, 2, [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 20000), 0); }},
    {"grows", 4960, 2,
     [](const std::string& p) {
       const int fd = ::open(p.c_str(), O_WRONLY | O_APPEND);
       ASSERT_EQ(::write(fd, "more", 4), 4);
       ::close(fd);
     }},
    {"is_written_in_place", 4960, 2,
     [](const std::string& p) {
       const int fd = ::open(p.c_str(), O_WRONLY);
       ASSERT_EQ(::pwrite(fd, "X", 1, 30000), 1);
       ::close(fd);
       set_mtime_ahead(p, 4);
     }},
    {"is_replaced_by_a_copy", 4960, 2,
     [](const std::string& p) {
       // Same bytes and modification time, but another file under the name.
       struct stat st;
       ASSERT_EQ(::stat(p.c_str(), &st), 0);
       write_file("copy.tmp", read_file(p));
       const struct timespec times[2] = {st.st_atim, st.st_mtim};
       ASSERT_EQ(::utimensat(AT_FDCWD, "copy.tmp", times, 0), 0);
       ASSERT_EQ(::rename("copy.tmp", p.c_str()), 0);
     }},
    // One part used to take the file to its end however long it had grown.
    {"grows_under_a_single_part", 0, 1,
     [](const std::string& p) {
       const int fd = ::open(p.c_str(), O_WRONLY | O_APPEND);
       ASSERT_EQ(::write(fd, std::string(700, 'g').data(), 700), 700);
       ::close(fd);
     }},
    {"shrinks_under_a_single_part", 0, 1, [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 16000), 0); }},
};

class ChangingInput : public Encoder, public ::testing::WithParamInterface<Change> {};

TEST_P(ChangingInput, IsRefusedAndLeavesNoPart) {
  const Change& c = GetParam();
  write_file("NAME.DAT", testsupport::random_bytes(c.block == 0 ? 20000 : 40000, 3));
  static const Change* g_change;
  static int g_reads;
  g_change = &c;
  g_reads = 0;
  {
    dos::sys::ScopedCalls restore;
    dos::sys::calls().read = [](int fd, void* buf, size_t n) -> ssize_t {
      if (++g_reads == g_change->at_read) g_change->apply("NAME.DAT");
      return dos::sys::real_calls().read(fd, buf, n);
    };
    EXPECT_EQ(encode("NAME.DAT", c.block, 0).code, codec::CR_WRONG_LENGTH_OR_WRITE);
  }
  EXPECT_GE(g_reads, c.at_read) << "the change was never made";
  EXPECT_TRUE(last.input_changed);
  EXPECT_EQ(list_dir("."), std::vector<std::string>{"NAME.DAT"});
  // The file as it is now encodes, and says nothing of a change.
  EXPECT_EQ(encode("NAME.DAT", c.block, 0).code, codec::CR_OK);
  EXPECT_FALSE(last.input_changed);
}

INSTANTIATE_TEST_SUITE_P(Files, ChangingInput, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<Change>& i) { return std::string(i.param.name); });

// Parts sent one by one are cut from one version of the file: a later call
// of the job refuses a file that changed since the first, and keeps the
// parts of the earlier calls.
TEST_F(Encoder, PartsOfOneJobComeFromOneVersion) {
  write_file("NAME.DAT", testsupport::random_bytes(10000, 4));
  codec::InputState job;
  ASSERT_EQ(encode("NAME.DAT", 4960, 1, &job).code, codec::CR_OK);
  EXPECT_TRUE(job.known);
  ASSERT_EQ(encode("NAME.DAT", 4960, 3, &job).code, codec::CR_OK);
  set_mtime_ahead("NAME.DAT", 2);
  EXPECT_EQ(encode("NAME.DAT", 4960, 2, &job).code, codec::CR_WRONG_LENGTH_OR_WRITE);
  EXPECT_TRUE(last.input_changed);
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"NAME.DAT", "name.p01", "name.p03"}));
  // A failed write is no change of the input.
  {
    codec::InputState fresh;
    dos::sys::FailNth fail("write", 1, 28 /* ENOSPC */, true);
    EXPECT_EQ(encode("NAME.DAT", 4960, 2, &fresh).code, codec::CR_WRONG_LENGTH_OR_WRITE);
  }
  EXPECT_FALSE(last.input_changed);
}

}  // namespace
