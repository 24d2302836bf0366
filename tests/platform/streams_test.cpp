// Streams: text-mode translation, Ctrl-Z, positions, modes, and failures
// injected through the seam.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/files/dosfs.h"
#include "platform/files/sys.h"
#include "platform/files/sys_handles.h"
#include "platform/files/textfile.h"
#include "tests/support/testsupport.h"

using testsupport::Bytes;
using testsupport::hex;
using testsupport::read_file;
using testsupport::write_file;

namespace {

// Exercises the dos:: stream calls on real files in a scratch directory: a test writes through a
// stream and compares the raw bytes on disk, or prepares the bytes and reads them through a
// stream. Tiny buffers make line ends and failures fall on buffer boundaries; setvbuf comes before
// the first transfer wherever it is used. Faults are injected by FailNth objects, which must still
// be alive when the buffer is really written, often as late as fclose. Further tests follow what
// happens to an old file under a reused name, and who closes a stream, descriptor or directory.
class Streams : public testsupport::ScratchDir {};

Bytes read_all(dos::Stream* s) {
  Bytes out;
  // The int keeps byte 0xFF apart from END_OF_FILE. A failed read ends the loop just as the end of
  // the file does, so the returned bytes alone don't tell which it was.
  for (int c; (c = dos::fgetc(s)) != dos::END_OF_FILE;) out.push_back(static_cast<char>(c));
  return out;
}

// ---- text-mode reading, over several buffer sizes (CR at a buffer's end) --

struct ReadCase {
  // Becomes part of the generated test name, so it must be unique in its table and hold just
  // letters, digits and underscores.
  const char* name;
  // Raw bytes on disk. Cases with Ctrl-Z split the literal after \x1A, because a hex escape would
  // take following letters such as a, b or c as more digits.
  Bytes file;
  Bytes text;  // what fgetc delivers in text mode
};

// Combines 12 files with 3 buffer sizes, 36 runs in all.
class TextRead : public testsupport::ScratchDir,
                 public ::testing::WithParamInterface<std::tuple<ReadCase, std::size_t>> {};

// Reads the same file three ways and compares hex dumps. With a buffer of 3, the first three bytes
// of the crlf case are a, b and CR, so whether that CR belongs to a line end is known only once
// the next byte has been fetched.
TEST_P(TextRead, TranslatesLineEndsAndStopsAtCtrlZ) {
  const auto& [c, bufsize] = GetParam();
  write_file("in.txt", c.file);
  dos::Stream* s = dos::fopen("in.txt", "r");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(dos::setvbuf(s, bufsize), 0);
  Bytes got = read_all(s);
  EXPECT_EQ(hex(got), hex(c.text));
  EXPECT_NE(dos::feof(s), 0);
  EXPECT_EQ(dos::ferror(s), 0);
  EXPECT_EQ(dos::fgetc(s), dos::END_OF_FILE);  // stays at the end
  EXPECT_EQ(dos::fclose(s), 0);

  // fread in text mode delivers the same bytes.
  s = dos::fopen("in.txt", "rt");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(dos::setvbuf(s, bufsize), 0);
  // Asks for 4 bytes more than the file holds, so fread has to run into the end. Translation never
  // lengthens the text, so the buffer is large enough, and the returned count cuts it to what was
  // delivered.
  Bytes viaread(c.file.size() + 4, '\0');
  viaread.resize(dos::fread(viaread.data(), 1, viaread.size(), s));
  EXPECT_EQ(hex(viaread), hex(c.text));
  dos::fclose(s);

  // Binary mode passes every byte unchanged.
  s = dos::fopen("in.txt", "rb");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(dos::setvbuf(s, bufsize), 0);
  // Ctrl-Z doesn't end a binary read: ctrl_z_ends gives all 7 bytes here but 2 in text mode.
  EXPECT_EQ(hex(read_all(s)), hex(c.file));
  dos::fclose(s);
}

// clang-format off
const ReadCase kReadCases[] = {
    {"crlf", "ab\r\ncd\r\n", "ab\ncd\n"},
    {"lone_lf", "ab\ncd\n", "ab\ncd\n"},
    {"lone_cr", "ab\rcd\r", "ab\rcd\r"},
    {"cr_cr_lf", "a\r\r\nb", "a\r\nb"},
    {"lf_cr", "a\n\rb", "a\n\rb"},
    {"only_cr", "\r", "\r"},
    {"crlf_pairs", "\r\n\r\n\r\n", "\n\n\n"},
    {"ctrl_z_ends", Bytes("ab\x1A" "cd\r\n", 7), "ab"},
    {"ctrl_z_first", Bytes("\x1A" "abc", 4), ""},
    {"cr_then_ctrl_z", Bytes("a\r\x1A" "b", 4), "a\r"},
    {"empty", "", ""},
    {"high_bytes", "\xB0\xB1\xDB\r\n\xFF", "\xB0\xB1\xDB\n\xFF"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, TextRead,
                         ::testing::Combine(::testing::ValuesIn(kReadCases),
                                            ::testing::Values(std::size_t{2}, std::size_t{3}, std::size_t{512})),
                         [](const auto& test) {
                           // Gives names such as crlf_buf2; the size is needed because each case
                           // name occurs once per buffer size.
                           return std::string(std::get<0>(test.param).name) + "_buf" +
                                  std::to_string(std::get<1>(test.param));
                         });

// ---- text-mode writing ------------------------------------------------

struct WriteCase {
  const char* name;
  Bytes text;
  Bytes file;
};

class TextWrite : public testsupport::ScratchDir, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(TextWrite, WritesCrLfForNewline) {
  const WriteCase& c = GetParam();
  // For "ab\ncd\n" a buffer of 3 is full after a, b and CR, which leaves the LF for the next one;
  // with 2 the pair starts on a fresh buffer. Each round opens the same name again, so "w" must
  // also drop what the round before left there.
  for (std::size_t bufsize : {std::size_t{2}, std::size_t{3}, std::size_t{16384}}) {
    dos::Stream* s = dos::fopen("out.txt", "w");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(dos::setvbuf(s, bufsize), 0);
    // Plain char may be signed; the cast keeps high bytes from being passed as negative values.
    for (char ch : c.text) ASSERT_NE(dos::fputc(static_cast<unsigned char>(ch), s), dos::END_OF_FILE);
    ASSERT_EQ(dos::fclose(s), 0);
    EXPECT_EQ(hex(read_file("out.txt")), hex(c.file)) << "buffer " << bufsize;
  }
  // fputs and fwrite translate the same way; binary does not.
  dos::Stream* s = dos::fopen("out.txt", "wt");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(dos::fputs(std::string_view(c.text), s), 0);
  ASSERT_EQ(dos::fclose(s), 0);
  EXPECT_EQ(hex(read_file("out.txt")), hex(c.file));
  s = dos::fopen("out.bin", "wb");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(dos::fwrite(c.text.data(), 1, c.text.size(), s), c.text.size());
  ASSERT_EQ(dos::fclose(s), 0);
  EXPECT_EQ(hex(read_file("out.bin")), hex(c.text));
}

// Translation looks at the newline alone and doesn't notice a CR already in front of it: "a\r\n"
// turns into a, CR, CR, LF. Text for a text-mode stream should therefore carry bare newlines.
INSTANTIATE_TEST_SUITE_P(Cases, TextWrite,
                         ::testing::Values(WriteCase{"lines", "ab\ncd\n", "ab\r\ncd\r\n"},
                                           WriteCase{"cr_kept", "a\rb", "a\rb"},
                                           WriteCase{"crlf_doubles_cr", "a\r\n", "a\r\r\n"},
                                           WriteCase{"newlines_only", "\n\n\n", "\r\n\r\n\r\n"},
                                           WriteCase{"ctrl_z_written", Bytes("a\x1A", 2), Bytes("a\x1A", 2)},
                                           WriteCase{"empty", "", ""}),
                         [](const auto& test) { return std::string(test.param.name); });

// A record and its line end: whole in the buffer, across buffer ends, and
// in records longer than the buffer.
TEST_F(Streams, RecordsGetTheLineEndOfTheMode) {
  // In text mode "abc" with its line end fills the buffer of 5 exactly. The long record takes 71
  // bytes: it fits into an empty buffer of 72, but not behind the 5 bytes of the first record.
  // With 2, even the short record has to be split.
  for (std::size_t bufsize : {std::size_t{2}, std::size_t{5}, std::size_t{72}, std::size_t{16384}}) {
    for (const char* mode : {"w", "wb"}) {
      dos::Stream* s = dos::fopen("rec.txt", mode);
      ASSERT_NE(s, nullptr);
      ASSERT_EQ(dos::setvbuf(s, bufsize), 0);
      const std::string l69(69, 'x');
      Bytes want;
      for (const std::string& r : {std::string("abc"), l69, std::string(), std::string("a\rb"), l69}) {
        ASSERT_TRUE(dos::fwrite_line(r.data(), r.size(), s));
        // For "w", mode[1] is the terminating zero of the string, so the index is in range. A CR
        // inside a record is data and stays as it is.
        want += r + (mode[1] == 'b' ? "\n" : "\r\n");
      }
      ASSERT_EQ(dos::fclose(s), 0);
      EXPECT_EQ(hex(read_file("rec.txt")), hex(want)) << mode << " buffer " << bufsize;
    }
  }
}

TEST_F(Streams, FailedRecordWriteIsReported) {
  dos::Stream* s = dos::fopen("f.txt", "w");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(dos::setvbuf(s, 8), 0);
  dos::sys::FailNth fail("write", 1, ENOSPC);
  EXPECT_TRUE(dos::fwrite_line("abcde", 5, s));   // 7 bytes: in the buffer
  EXPECT_FALSE(dos::fwrite_line("fghij", 5, s));  // the full buffer could not be written
  EXPECT_NE(dos::ferror(s), 0);
  // Just one write was made to fail, yet the close still returns -1: the stream remembers that
  // data was lost.
  EXPECT_EQ(dos::fclose(s), -1);
}

TEST_F(Streams, FprintfTranslatesAndHandlesLongText) {
  dos::Stream* s = dos::fopen("p.txt", "w");
  ASSERT_NE(s, nullptr);
  // The result counts characters before translation: "part 007\n" is 9, though 10 bytes reach the
  // file.
  EXPECT_EQ(dos::fprintf(s, "%s %03d\n", "part", 7), 9);
  std::string longtext(2000, 'x');
  EXPECT_EQ(dos::fprintf(s, "%s\n", longtext.c_str()), 2001);
  ASSERT_EQ(dos::fclose(s), 0);
  EXPECT_EQ(read_file("p.txt"), "part 007\r\n" + longtext + "\r\n");
}

TEST_F(Streams, BinaryRoundTripOfLargeFileWithCodecBuffer) {
  Bytes data = testsupport::random_bytes(300000, 7);
  dos::Stream* s = dos::fopen("big.bin", "wb");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(dos::setvbuf(s, 16384), 0);
  // Single bytes leave the buffer partly filled when the 100000-byte block arrives, and more
  // single bytes follow it. The bytes on disk must keep that order although the block is much
  // larger than the buffer.
  for (std::size_t i = 0; i < 1000; ++i) dos::fputc(static_cast<unsigned char>(data[i]), s);
  EXPECT_EQ(dos::fwrite(data.data() + 1000, 1, 100000, s), 100000u);
  for (std::size_t i = 101000; i < data.size(); ++i) dos::fputc(static_cast<unsigned char>(data[i]), s);
  // Bytes still waiting in the buffer count towards the position.
  EXPECT_EQ(dos::ftell(s), static_cast<long>(data.size()));
  ASSERT_EQ(dos::fclose(s), 0);
  ASSERT_EQ(read_file("big.bin"), data);

  s = dos::fopen("big.bin", "rb");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(dos::setvbuf(s, 16384), 0);
  // Room for all that the last read asks for, more than the file still holds.
  Bytes back(205000 + data.size(), '\0');
  for (std::size_t i = 0; i < 5000; ++i) back[i] = static_cast<char>(dos::fgetc(s));
  EXPECT_EQ(dos::fread(back.data() + 5000, 1, 200000, s), 200000u);
  // 205000 bytes are gone, so 95000 of the 300000 asked for remain. The short count comes together
  // with the end-of-file flag.
  std::size_t rest = dos::fread(back.data() + 205000, 1, data.size(), s);
  EXPECT_EQ(rest, data.size() - 205000);
  EXPECT_NE(dos::feof(s), 0);
  back.resize(data.size());
  EXPECT_EQ(back, data);
  EXPECT_EQ(dos::filelength(s), static_cast<long>(data.size()));
  dos::fclose(s);
}

// ---- positions --------------------------------------------------------

TEST_F(Streams, TellCountsFileBytesInTextMode) {
  write_file("t.txt", "ab\r\ncd\r\n");
  dos::Stream* s = dos::fopen("t.txt", "r");
  ASSERT_NE(s, nullptr);
  // The position after each character, in bytes of the file. The first newline moves it from 2 to
  // 4, because CR and LF are taken together.
  const std::vector<std::pair<int, long>> steps = {{'a', 1}, {'b', 2}, {'\n', 4}, {'c', 5}, {'d', 6}, {'\n', 8}};
  EXPECT_EQ(dos::ftell(s), 0);
  for (auto [ch, pos] : steps) {
    EXPECT_EQ(dos::fgetc(s), ch);
    EXPECT_EQ(dos::ftell(s), pos);
  }
  EXPECT_EQ(dos::fseek(s, 4, SEEK_SET), 0);
  EXPECT_EQ(dos::fgetc(s), 'c');
  EXPECT_EQ(dos::fseek(s, 3, SEEK_SET), 0);  // between CR and LF: the LF alone
  EXPECT_EQ(dos::fgetc(s), '\n');
  EXPECT_EQ(dos::ftell(s), 4);
  // 8 - 2 = 6 is the CR of the last pair, so one newline is left before the end.
  EXPECT_EQ(dos::fseek(s, -2, SEEK_END), 0);
  EXPECT_EQ(dos::fgetc(s), '\n');
  EXPECT_EQ(dos::fgetc(s), dos::END_OF_FILE);
  EXPECT_NE(dos::feof(s), 0);
  // From the end at 8 this goes to 5, the offset of 'd'.
  EXPECT_EQ(dos::fseek(s, -3, SEEK_CUR), 0);  // a seek clears the end
  EXPECT_EQ(dos::feof(s), 0);
  EXPECT_EQ(dos::fgetc(s), 'd');
  dos::rewind(s);
  EXPECT_EQ(dos::fgetc(s), 'a');
  EXPECT_EQ(dos::fseek(s, -1, SEEK_SET), -1);
  dos::fclose(s);
}

TEST_F(Streams, TellCountsFileBytesWhenWriting) {
  dos::Stream* s = dos::fopen("w.txt", "w");
  ASSERT_NE(s, nullptr);
  dos::fputs("ab\n", s);
  EXPECT_EQ(dos::ftell(s), 4);
  // The 4 buffered bytes must keep their place when the position moves. X then replaces b at
  // offset 1 and the file keeps its length of 4.
  EXPECT_EQ(dos::fseek(s, 1, SEEK_SET), 0);
  dos::fputc('X', s);
  EXPECT_EQ(dos::ftell(s), 2);
  ASSERT_EQ(dos::fclose(s), 0);
  EXPECT_EQ(read_file("w.txt"), "aX\r\n");
}

TEST_F(Streams, UngetcGivesBackOneByte) {
  write_file("u.txt", "a\r\nb");
  dos::Stream* s = dos::fopen("u.txt", "r");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(dos::ungetc('z', s), 'z');  // before any read
  EXPECT_EQ(dos::fgetc(s), 'z');
  EXPECT_EQ(dos::fgetc(s), 'a');
  // The pushed byte needn't be the one just read: 'q' comes back, 'a' is not delivered a second
  // time, and reading goes on with the newline.
  EXPECT_EQ(dos::ungetc('q', s), 'q');
  EXPECT_EQ(dos::fgetc(s), 'q');
  EXPECT_EQ(dos::fgetc(s), '\n');
  // The newline had moved the position from 1 to 3, over both CR and LF. Giving it back returns to
  // 1, not to 2, where a bare LF would remain.
  EXPECT_EQ(dos::ungetc('\n', s), '\n');  // the whole pair comes back
  EXPECT_EQ(dos::ftell(s), 1);
  EXPECT_EQ(dos::fgetc(s), '\n');
  EXPECT_EQ(dos::fgetc(s), 'b');
  EXPECT_EQ(dos::fgetc(s), dos::END_OF_FILE);
  EXPECT_EQ(dos::ungetc('b', s), 'b');  // clears the end
  EXPECT_EQ(dos::feof(s), 0);
  EXPECT_EQ(dos::fgetc(s), 'b');
  // END_OF_FILE is no byte and can't be pushed back.
  EXPECT_EQ(dos::ungetc(dos::END_OF_FILE, s), dos::END_OF_FILE);
  // A seek after ungetc reads the file again, not the pushed byte.
  EXPECT_EQ(dos::fseek(s, 0, SEEK_SET), 0);
  EXPECT_EQ(dos::fgetc(s), 'a');
  dos::fclose(s);
}

// ---- modes ------------------------------------------------------------

TEST_F(Streams, ModesOpenCreateTruncateAndAppend) {
  EXPECT_EQ(dos::fopen("missing.txt", "r"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(dos::fopen("missing.txt", "r+"), nullptr);
  EXPECT_EQ(dos::fopen("x", "q"), nullptr);

  write_file("f.txt", "old content");
  dos::Stream* s = dos::fopen("f.txt", "w");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(dos::fgetc(s), dos::END_OF_FILE);  // not open for reading
  EXPECT_NE(dos::ferror(s), 0);
  // The refused read has set the error flag, which must be gone before the close that is expected
  // to return 0.
  dos::clearerr(s);
  dos::fputs("new\n", s);
  ASSERT_EQ(dos::fclose(s), 0);
  EXPECT_EQ(read_file("f.txt"), "new\r\n");

  s = dos::fopen("f.txt", "a");
  ASSERT_NE(s, nullptr);
  // An append stream reports the end of the file before anything is written: "new" with CR LF is 5
  // bytes.
  EXPECT_EQ(dos::ftell(s), 5);
  dos::fputs("more\n", s);
  ASSERT_EQ(dos::fclose(s), 0);
  EXPECT_EQ(read_file("f.txt"), "new\r\nmore\r\n");

  s = dos::fopen("f.txt", "r");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(dos::fputc('x', s), dos::END_OF_FILE);  // not open for writing
  EXPECT_NE(dos::ferror(s), 0);
  dos::fclose(s);
  EXPECT_EQ(read_file("f.txt"), "new\r\nmore\r\n");
}

TEST_F(Streams, UpdateModesMixReadsAndWrites) {
  write_file("r.bin", "0123456789");
  // Reads and writes alternate here without a seek between them, which standard C stdio doesn't
  // allow for its update streams. A write has to land at the position the reader has reached, not
  // where the buffer's read-ahead ended.
  dos::Stream* s = dos::fopen("r.bin", "r+b");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(dos::fgetc(s), '0');
  EXPECT_EQ(dos::fgetc(s), '1');
  EXPECT_EQ(dos::fputc('X', s), 'X');  // lands at offset 2
  EXPECT_EQ(dos::fgetc(s), '3');
  ASSERT_EQ(dos::fclose(s), 0);
  EXPECT_EQ(read_file("r.bin"), "01X3456789");

  s = dos::fopen("w.bin", "w+b");
  ASSERT_NE(s, nullptr);
  dos::fputs("hello", s);
  dos::rewind(s);
  EXPECT_EQ(read_all(s), "hello");
  dos::fclose(s);

  s = dos::fopen("r.bin", "a+b");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(dos::fseek(s, 0, SEEK_SET), 0);
  EXPECT_EQ(dos::fgetc(s), '0');
  dos::fputs("!", s);  // appended, whatever the position
  // The read had left the position at 1, but the write went to the end: 10 old bytes and 1 new
  // one.
  EXPECT_EQ(dos::ftell(s), 11);
  ASSERT_EQ(dos::fclose(s), 0);
  EXPECT_EQ(read_file("r.bin"), "01X3456789!");
}

TEST_F(Streams, OpeningADirectoryFails) {
  // Made in capitals and opened in small letters, so the lookup without case is part of the test.
  // On Linux a plain read-only open of a directory succeeds, so the reading modes need a check of
  // their own to arrive at EISDIR.
  ASSERT_EQ(dos::mkdir("SUB"), 0);
  for (const char* mode : {"r", "rb", "r+", "w", "wb", "w+", "a", "ab", "a+"}) {
    SCOPED_TRACE(mode);
    errno = 0;
    EXPECT_EQ(dos::fopen("sub", mode), nullptr);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_TRUE(std::filesystem::is_directory("SUB"));
  }
}

// ---- "w" over an existing entry, with and without ReleaseAside ----------

// Descriptors of this process that lead to a file whose name is gone.
std::vector<std::string> held_removed_files() {
  std::vector<std::string> held;
  // Linux adds " (deleted)" to the link target of a descriptor whose file has lost its name. The
  // error code lets the loop pass over links that can't be read instead of throwing.
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
    if (!ec && target.ends_with(" (deleted)")) held.push_back(target);
  }
  return held;
}

// The iterator's own descriptor may be counted as well, on each call alike. The number is
// therefore good for comparing two calls, not as an absolute count.
int open_descriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

struct OverCase {
  const char* name;
  const char* entry;  // what "part" is before: file, hardlink, symlink, dangling, directory
  bool aside;         // inside a ReleaseAside
};

class WriteOver : public testsupport::ScratchDir, public ::testing::WithParamInterface<OverCase> {};

TEST_P(WriteOver, MakesANewFileAndNeverWritesThroughTheOldEntry) {
  const OverCase& c = GetParam();
  namespace fs = std::filesystem;
  const std::string entry = c.entry;
  // The file that the hard link and the symbolic link lead to. If its bytes change, the stream has
  // written through the old entry.
  write_file("outside", "outside bytes");
  if (entry == "file") write_file("part", "old part bytes, longer than the new ones");
  if (entry == "hardlink") fs::create_hard_link("outside", "part");
  if (entry == "symlink") fs::create_symlink(dir / "outside", "part");
  if (entry == "dangling") fs::create_symlink(dir / "nowhere", "part");
  if (entry == "directory") fs::create_directory("part");
  // Taken before the stream and the guard exist, so a descriptor left open by either shows up as a
  // difference after the block.
  const int before = open_descriptors();
  {
    // The optional makes the guard depend on the case while still ending it at the closing brace,
    // after the stream is closed and before the descriptor checks.
    std::optional<dos::ReleaseAside> aside;
    if (c.aside) aside.emplace();
    errno = 0;
    dos::Stream* s = dos::fopen("part", "wb");
    if (entry == "directory") {
      EXPECT_EQ(s, nullptr);
      EXPECT_EQ(errno, EISDIR);
    } else {
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(dos::fputs("new", s), 0);
      EXPECT_EQ(dos::fclose(s), 0);
    }
  }
  // The scope has ended: the old file is let go, not held.
  EXPECT_EQ(held_removed_files(), std::vector<std::string>{});
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_EQ(read_file("outside"), "outside bytes");
  // An open that followed the dangling link would have created its target.
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  if (entry == "directory") {
    EXPECT_TRUE(fs::is_directory("part"));
  } else {
    EXPECT_FALSE(fs::is_symlink("part"));
    EXPECT_EQ(read_file("part"), "new");
    // A count of 2 would mean that the name still shares its file with "outside".
    EXPECT_EQ(fs::hard_link_count("part"), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, WriteOver,
    ::testing::Values(OverCase{"none", "", false}, OverCase{"none_aside", "", true}, OverCase{"file", "file", false},
                      OverCase{"file_aside", "file", true}, OverCase{"hardlink", "hardlink", false},
                      OverCase{"hardlink_aside", "hardlink", true}, OverCase{"symlink", "symlink", false},
                      OverCase{"symlink_aside", "symlink", true}, OverCase{"dangling", "dangling", false},
                      OverCase{"dangling_aside", "dangling", true}, OverCase{"directory", "directory", false},
                      OverCase{"directory_aside", "directory", true}),
    [](const auto& i) { return std::string(i.param.name); });

// ---- "w" with 'o': written over in place, or replaced ------------------

struct InPlaceCase {
  const char* entry;  // what "part" is before
  // Checked by comparing inode numbers before and after, since the bytes are the same either way.
  bool in_place;      // the old file itself holds the new bytes
};

class WriteInPlace : public testsupport::ScratchDir, public ::testing::WithParamInterface<InPlaceCase> {};

// Only a regular file of the user's own, with one name and writable by its
// owner, is written over (and cut to the new length); whatever else lies at
// the name is replaced by a new file as "w" replaces it, never followed or
// written through, and never waited on.
TEST_P(WriteInPlace, OnlyAPlainFileOfOursIsWrittenOver) {
  namespace fs = std::filesystem;
  const InPlaceCase& c = GetParam();
  const std::string entry = c.entry;
  // 16 bytes: the longer case has to lose its old tail, the shorter one has to grow.
  const Bytes fresh = "new part bytes\r\n";
  write_file("outside", "outside bytes");
  if (entry == "longer") write_file("part", "old part bytes, longer than the new ones\r\n");
  if (entry == "shorter") write_file("part", "old");
  if (entry == "read_only" || entry == "other_owner") write_file("part", "old part bytes, also longer");
  // Root could open this file for writing regardless of its mode. The expected result is the same
  // for root, so the permission bits have to be looked at, not just the success of an open.
  if (entry == "read_only") fs::permissions("part", fs::perms::owner_read | fs::perms::group_read);
  if (entry == "other_owner") {
    // Root in a user namespace without other users cannot give it away either.
    if (geteuid() != 0 || chown("part", 65534, 65534) != 0) {
      GTEST_SKIP() << "no other user to give a file to here";
    }
  }
  if (entry == "hardlink") fs::create_hard_link("outside", "part");
  if (entry == "symlink") fs::create_symlink(dir / "outside", "part");
  if (entry == "dangling") fs::create_symlink(dir / "nowhere", "part");
  // Nothing ever opens this FIFO for reading, so an ordinary blocking open for writing would hang
  // the test.
  if (entry == "fifo") {
    ASSERT_EQ(mkfifo("part", 0644), 0);
  }
  if (entry == "directory") fs::create_directory("part");
  // Held open, the old entry keeps its inode number from being used again.
  const int old = open("part", O_PATH | O_NOFOLLOW | O_CLOEXEC);
  struct stat before {};
  if (old >= 0) {
    ASSERT_EQ(fstat(old, &before), 0);
  }

  errno = 0;
  dos::Stream* s = dos::fopen("part", "wbo");
  if (entry == "directory") {
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_TRUE(fs::is_directory("part"));
  } else {
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(dos::fwrite(fresh.data(), 1, fresh.size(), s), fresh.size());
    // Before the close, the stream shows the new length too.
    EXPECT_EQ(dos::filelength(s), static_cast<long>(fresh.size()));
    // Seeks from the end must use the new length of 16 even where the old file was longer;
    // otherwise the position would fall behind bytes that are about to be cut.
    ASSERT_EQ(dos::fseek(s, 0, SEEK_END), 0);
    EXPECT_EQ(dos::ftell(s), static_cast<long>(fresh.size()));
    ASSERT_EQ(dos::fclose(s), 0);
    EXPECT_EQ(read_file("part"), fresh);
    struct stat after {};
    // lstat, so that a symbolic link left at the name is seen as a link and not as the file it
    // points to.
    ASSERT_EQ(lstat("part", &after), 0);
    EXPECT_TRUE(S_ISREG(after.st_mode));
    EXPECT_EQ(after.st_nlink, 1u);
    EXPECT_EQ(after.st_uid, geteuid());
    // Without an old entry the left side is false before the inode numbers are compared, which
    // agrees with in_place being false for that case.
    EXPECT_EQ(old >= 0 && after.st_ino == before.st_ino, c.in_place);
  }
  EXPECT_EQ(read_file("outside"), "outside bytes");
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  if (old >= 0) close(old);
}

INSTANTIATE_TEST_SUITE_P(Entries, WriteInPlace,
                         ::testing::Values(InPlaceCase{"none", false}, InPlaceCase{"longer", true},
                                           InPlaceCase{"shorter", true}, InPlaceCase{"read_only", false},
                                           InPlaceCase{"other_owner", false}, InPlaceCase{"hardlink", false},
                                           InPlaceCase{"symlink", false}, InPlaceCase{"dangling", false},
                                           InPlaceCase{"fifo", false}, InPlaceCase{"directory", false}),
                         [](const auto& i) { return std::string(i.param.entry); });

// Through a directory's listing, a name it lacks is made at once (no try
// in place first), one it holds is opened in place: one open each.
TEST_F(Streams, InPlaceThroughAListingOpensOnce) {
  write_file("old", "old bytes, longer");
  // The listing is taken while just "old" exists. It isn't renewed between the rounds, so "new" is
  // opened as a name the listing lacks.
  const dos::DirNames here(".");
  for (const char* name : {"new", "old"}) {
    SCOPED_TRACE(name);
    // A limit of 1000 is never reached here, so the object works purely as a counter.
    dos::sys::FailNth count("open", 1000);
    dos::Stream* s = dos::fopen_in(here, name, "wbo");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(count.calls_seen(), 1);
    ASSERT_EQ(dos::fputs("bytes", s), 0);
    ASSERT_EQ(dos::fclose(s), 0);
    EXPECT_EQ(read_file(name), "bytes");
  }
}

// Written over, seeked back and written again: the file ends where the
// furthest write ended; "w+" with 'o' reads and writes a new file.
TEST_F(Streams, InPlaceEndsAtTheFurthestWrite) {
  write_file("part", "0123456789abcdefghij");
  dos::Stream* s = dos::fopen("part", "wbo");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(dos::fputs("ABCDEFGH", s), 0);
  // The second write ends at offset 4, the first had ended at 8. The file must be cut at 8:
  // cutting at the last position would lose EFGH, and not cutting would leave the old bytes from
  // offset 8 on.
  ASSERT_EQ(dos::fseek(s, 2, SEEK_SET), 0);
  ASSERT_EQ(dos::fputs("xy", s), 0);
  ASSERT_EQ(dos::fclose(s), 0);
  EXPECT_EQ(read_file("part"), "ABxyEFGH");

  write_file("part", "0123456789");
  s = dos::fopen("part", "w+bo");
  ASSERT_NE(s, nullptr);
  // The old 10 bytes are out of reach at once, not just after the close; otherwise a reader of
  // this stream could run into them behind the new text.
  EXPECT_EQ(dos::filelength(s), 0);
  ASSERT_EQ(dos::fputs("new", s), 0);
  dos::rewind(s);
  EXPECT_EQ(read_all(s), "new");
  ASSERT_EQ(dos::fclose(s), 0);
  EXPECT_EQ(read_file("part"), "new");
}

// Inside a ReleaseAside, "w" over an old file makes these calls: open (the
// name is taken), open (the hold), fstat (of the hold), unlink, open (the
// new file). Each failing in turn.
struct AsideFault {
  const char* kind;
  // Counted within its kind: the third open is the one for the new file, although fstat and unlink
  // have been called before it.
  int nth;
  // False just for the third open, because the old name has been unlinked by then.
  bool old_stays;  // the old file keeps its name and bytes
};

class AsideFaults : public testsupport::ScratchDir, public ::testing::WithParamInterface<AsideFault> {};

TEST_P(AsideFaults, FailedOpenReportsTheErrorAndHoldsNothing) {
  const AsideFault& c = GetParam();
  write_file("part", "old");
  const int before = open_descriptors();
  {
    dos::ReleaseAside aside;
    // Declared after the guard and so destroyed before it: the table is restored by the time the
    // guard ends and lets go of what it holds.
    dos::sys::FailNth fail(c.kind, c.nth, EIO);
    errno = 0;
    EXPECT_EQ(dos::fopen("part", "wb"), nullptr);
    EXPECT_EQ(errno, EIO);
    // Equality also shows that the failed call isn't tried again.
    EXPECT_EQ(fail.calls_seen(), c.nth);
  }
  EXPECT_EQ(held_removed_files(), std::vector<std::string>{});
  EXPECT_EQ(open_descriptors(), before);
  if (c.old_stays)
    EXPECT_EQ(read_file("part"), "old");
  else
    EXPECT_FALSE(testsupport::exists("part"));
  // A clean try afterwards does the work.
  dos::ReleaseAside aside;
  dos::Stream* s = dos::fopen("part", "wb");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(dos::fputs("new", s), 0);
  EXPECT_EQ(dos::fclose(s), 0);
  EXPECT_EQ(read_file("part"), "new");
}

INSTANTIATE_TEST_SUITE_P(Calls, AsideFaults,
                         ::testing::Values(AsideFault{"open", 1, true}, AsideFault{"open", 2, true},
                                           AsideFault{"fstat", 1, true}, AsideFault{"unlink", 1, true},
                                           AsideFault{"open", 3, false}),
                         [](const auto& i) { return std::string(i.param.kind) + std::to_string(i.param.nth); });

// The worker that lets go of old files takes no signal: SIGTERM, SIGINT,
// SIGHUP and SIGWINCH reach the program's own thread and its handlers.
TEST_F(Streams, ReleaseWorkerTakesNoSignals) {
  // Reads the masks from /proc, because a thread can query its own signal mask but not that of
  // another thread.
  auto blocked_by_thread = [] {  // thread id -> its blocked signals
    std::map<std::string, unsigned long long> masks;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream status(task.path() / "status");
      // The mask is a hexadecimal number behind "SigBlk:", which is 7 characters long; stoull
      // skips the white space that follows.
      for (std::string line; std::getline(status, line);)
        if (line.rfind("SigBlk:", 0) == 0)
          masks[task.path().filename().string()] = std::stoull(line.substr(7), nullptr, 16);
    }
    return masks;
  };
  const auto before = blocked_by_thread();
  dos::ReleaseAside aside;
  auto during = blocked_by_thread();
  // Threads that were already running are taken out by their id, so what remains was started by
  // the guard.
  for (const auto& [tid, mask] : before) during.erase(tid);
  ASSERT_EQ(during.size(), 1u);  // the worker
  // Signal n is bit n - 1 of the mask, so SIGTERM, 15, is bit 14.
  for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGWINCH, SIGPIPE})
    EXPECT_TRUE(during.begin()->second & (1ULL << (sig - 1))) << "signal " << sig;
  sigset_t now;
  // With a null set the call changes nothing and just returns the current mask. A new thread
  // inherits the mask of its creator, so blocking signals for the worker could easily leave them
  // blocked here as well.
  pthread_sigmask(SIG_SETMASK, nullptr, &now);
  EXPECT_FALSE(sigismember(&now, SIGTERM));  // the program's own mask is as it was
}

TEST_F(Streams, ChsizeCutsAndExtends) {
  dos::Stream* s = dos::fopen("c.bin", "w+b");
  ASSERT_NE(s, nullptr);
  dos::fputs("0123456789", s);  // still in the buffer: chsize flushes first
  // If the 10 bytes stayed in the buffer, they would be written after the cut and undo it.
  EXPECT_EQ(dos::chsize(s, 4), 0);
  EXPECT_EQ(dos::filelength(s), 4);
  EXPECT_EQ(read_file("c.bin"), "0123");
  // The added bytes read as zero. The expected value is given with its length, since a plain
  // literal would end at the first zero byte.
  EXPECT_EQ(dos::chsize(s, 6), 0);
  EXPECT_EQ(read_file("c.bin"), Bytes("0123\0\0", 6));
  EXPECT_EQ(dos::fseek(s, 0, SEEK_END), 0);
  dos::fputs("Z", s);
  ASSERT_EQ(dos::fclose(s), 0);
  EXPECT_EQ(read_file("c.bin"), Bytes("0123\0\0Z", 7));
}

TEST_F(Streams, ChsizeCutsBackAfterAFailedAppend) {
  write_file("import.txt", "old\r\n");
  dos::Stream* s = dos::fopen("IMPORT.TXT", "a");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(dos::setvbuf(s, 4), 0);
  // The end of the old text, 5, kept as the point to return to if the import fails.
  long start = dos::ftell(s);
  dos::sys::FailNth fail("write", 2, ENOSPC, true);  // the disk fills after the first write
  EXPECT_EQ(dos::fputs("new message\n", s), 0);
  EXPECT_EQ(dos::fputs("second line\n", s), dos::END_OF_FILE);
  // Compares 9 bytes, the 5 old ones and the first 4 new ones. That proves part of the message
  // reached the disk without fixing how much of it did.
  EXPECT_EQ(read_file("import.txt").substr(0, 9), "old\r\nnew ");
  EXPECT_EQ(dos::fputc('x', s), 'x');  // buffered: the cut must not wait for it
  // The fault covers write but not ftruncate. The cut succeeds although the buffered x can't be
  // written, while the error flag stays set and makes the close return -1.
  EXPECT_EQ(dos::chsize(s, start), 0);
  EXPECT_NE(dos::ferror(s), 0);
  EXPECT_EQ(dos::fclose(s), -1);
  EXPECT_EQ(read_file("import.txt"), "old\r\n");
}

TEST_F(Streams, FileTimeOfOpenStreamSurvivesClose) {
  const std::uint32_t stamp = 0x1A2B3C4D;
  dos::Stream* s = dos::fopen("s.txt", "w");
  ASSERT_NE(s, nullptr);
  dos::fputs("pending data\n", s);  // not yet written
  // The text is still in the buffer, and writing it would set the modification time to the
  // present. The stamp has to hold against that write, whether it happens here or at the close.
  ASSERT_EQ(dos::set_ftime(s, stamp), 0);
  std::uint32_t got = 0;
  EXPECT_EQ(dos::get_ftime(s, got), 0);
  EXPECT_EQ(got, stamp);
  ASSERT_EQ(dos::fclose(s), 0);
  EXPECT_EQ(read_file("s.txt"), "pending data\r\n");
  EXPECT_EQ(dos::get_file_timestamp("s.txt"), stamp);
  struct stat st;
  ASSERT_EQ(::stat("s.txt", &st), 0);
  EXPECT_EQ(st.st_mtime, dos::time_from_timestamp(stamp));
}

TEST_F(Streams, StreamPathIsTheHostPathFoundWithoutCase) {
  write_file("MIXED.TXT", "x");
  dos::Stream* s = dos::fopen("mixed.txt", "r");
  ASSERT_NE(s, nullptr);
  // The name as it stands on disk, not as the caller spelled it.
  EXPECT_EQ(dos::stream_path(s), "MIXED.TXT");
  dos::fclose(s);
}

// ---- failures through the seam ----------------------------------------

TEST_F(Streams, FailedWriteIsReportedByFputcWhenTheBufferIsWritten) {
  dos::Stream* s = dos::fopen("f.bin", "wb");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(dos::setvbuf(s, 4), 0);
  dos::sys::FailNth fail("write", 1, ENOSPC);
  // Four bytes fill the buffer exactly and nothing is written yet. The write comes with the fifth
  // byte, so the failure is reported for 'e' although it concerns "abcd".
  for (char c : std::string("abcd")) EXPECT_EQ(dos::fputc(c, s), c);
  EXPECT_EQ(fail.calls_seen(), 0);
  EXPECT_EQ(dos::fputc('e', s), dos::END_OF_FILE);  // the full buffer could not be written
  EXPECT_EQ(fail.calls_seen(), 1);
  EXPECT_NE(dos::ferror(s), 0);
  EXPECT_EQ(dos::fputc('f', s), 'f');  // the next write would work again
  EXPECT_EQ(dos::fclose(s), -1);       // but data was lost
  // "abcd" went with the failed write and 'e' was refused. 'f' therefore stands at the start of
  // the file, not at offset 4.
  EXPECT_EQ(read_file("f.bin"), "f");
}

TEST_F(Streams, FailedFinalFlushIsReportedByFclose) {
  dos::Stream* s = dos::fopen("f.txt", "w");
  ASSERT_NE(s, nullptr);
  // The text fits into the buffer, so fputs succeeds and the loss shows only at fclose. A caller
  // that ignored the result of the close would take the file for complete.
  dos::sys::FailNth fail("write", 1);
  EXPECT_EQ(dos::fputs("abc\n", s), 0);
  EXPECT_EQ(dos::fclose(s), -1);
  EXPECT_EQ(fail.calls_seen(), 1);
  EXPECT_EQ(read_file("f.txt"), "");
}

TEST_F(Streams, StickyWriteFailureFailsEveryFlush) {
  dos::Stream* s = dos::fopen("f.bin", "wb");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(dos::setvbuf(s, 2), 0);
  // With a buffer of 2, the flush of "01" is write 1 and passes. 'c' finds "ab" in the full buffer
  // and causes write 2, which fails; the buffer is then empty, so 'd' and 'e' are accepted and 'f'
  // meets the next failure.
  dos::sys::FailNth fail("write", 2, EIO, true);
  Bytes data = "0123456789";
  EXPECT_EQ(dos::fwrite(data.data(), 1, 2, s), 2u);
  EXPECT_EQ(dos::fflush(s), 0);  // first write passes
  EXPECT_EQ(dos::fputc('a', s), 'a');
  EXPECT_EQ(dos::fputc('b', s), 'b');
  EXPECT_EQ(dos::fputc('c', s), dos::END_OF_FILE);
  EXPECT_EQ(dos::fputc('d', s), 'd');
  EXPECT_EQ(dos::fputc('e', s), 'e');
  EXPECT_EQ(dos::fputc('f', s), dos::END_OF_FILE);
  EXPECT_EQ(dos::fclose(s), -1);
  EXPECT_EQ(read_file("f.bin"), "01");
}

TEST_F(Streams, LargeWriteFailureIsReported) {
  dos::Stream* s = dos::fopen("f.bin", "wb");
  ASSERT_NE(s, nullptr);
  Bytes data = testsupport::random_bytes(10000, 1);
  dos::sys::FailNth fail("write", 1);
  // Less than asked for is all that is required; how many bytes count as taken depends on the
  // buffering.
  EXPECT_LT(dos::fwrite(data.data(), 1, data.size(), s), data.size());
  EXPECT_EQ(dos::fclose(s), -1);
}

TEST_F(Streams, FailedOpenReturnsNullWithTheError) {
  // Opening a new name with "w" takes one open call, so the three streams are calls 1, 2 and 3 and
  // the fault hits b.txt.
  dos::sys::FailNth fail("open", 2, EACCES);
  dos::Stream* first = dos::fopen("a.txt", "w");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(dos::fopen("b.txt", "w"), nullptr);
  EXPECT_EQ(errno, EACCES);
  EXPECT_FALSE(testsupport::exists("b.txt"));
  dos::Stream* third = dos::fopen("c.txt", "w");  // not sticky
  EXPECT_NE(third, nullptr);
  EXPECT_EQ(fail.calls_seen(), 3);
  dos::fclose(first);
  dos::fclose(third);
}

TEST_F(Streams, FailedReadSetsErrorNotEnd) {
  write_file("r.txt", "abc");
  dos::Stream* s = dos::fopen("r.txt", "r");
  ASSERT_NE(s, nullptr);
  {
    dos::sys::FailNth fail("read", 1);
    EXPECT_EQ(dos::fgetc(s), dos::END_OF_FILE);
    EXPECT_NE(dos::ferror(s), 0);
    // fgetc returns the same value for a failure and for the end, so callers need ferror or feof
    // to tell them apart.
    EXPECT_EQ(dos::feof(s), 0);
  }
  dos::clearerr(s);
  // The failed read has used up nothing: after clearerr the stream starts with the first byte.
  EXPECT_EQ(dos::fgetc(s), 'a');
  dos::fclose(s);
}

TEST_F(Streams, FailedTimeAndTruncateAreReported) {
  dos::Stream* s = dos::fopen("t.bin", "wb");
  ASSERT_NE(s, nullptr);
  {
    // The blocks keep the faults apart, so one has been taken back before the next is set up.
    dos::sys::FailNth fail("futimens", 1, EPERM);
    EXPECT_EQ(dos::set_ftime(s, 0x1A2B3C4D), -1);
    EXPECT_EQ(errno, EPERM);
  }
  {
    dos::sys::FailNth fail("ftruncate", 1);
    EXPECT_EQ(dos::chsize(s, 0), -1);
  }
  {
    dos::sys::FailNth fail("fstat", 1);
    // Starts at 1 so that the 0 stored on failure can be seen.
    std::uint32_t stamp = 1;
    EXPECT_EQ(dos::get_ftime(s, stamp), -1);
    EXPECT_EQ(stamp, 0u);
    EXPECT_EQ(dos::filelength(s), 0);  // only the first call fails
  }
  // None of these failures lost written data, so the close still succeeds.
  EXPECT_EQ(dos::fclose(s), 0);
}

// ---- the owning handle ---------------------------------------------------

// Counts the closes of file descriptors (the 1000th would fail).
struct CloseCounter {
  dos::sys::FailNth count{"close", 1000};
  int closes() const { return count.calls_seen(); }
};

TEST_F(Streams, HandleClosesItsStreamAtTheEndOfTheScope) {
  CloseCounter fds;
  {
    dos::StreamHandle h(dos::fopen("f.txt", "w"));
    ASSERT_TRUE(h);
    EXPECT_EQ(dos::fputs("one\ntwo", h), 0);
    EXPECT_EQ(fds.closes(), 0);
  }
  EXPECT_EQ(fds.closes(), 1);
  EXPECT_EQ(read_file("f.txt"), "one\r\ntwo");  // the buffer was written on the way out
}

TEST_F(Streams, HandleCloseReportsAFailedFlushAndLeavesNothingToClose) {
  CloseCounter fds;
  {
    dos::StreamHandle h(dos::fopen("f.bin", "wb"));
    ASSERT_TRUE(h);
    EXPECT_EQ(dos::fputs("abc", h), 0);
    // The fault must be active at the explicit close, since that is where the 3 buffered bytes are
    // written.
    dos::sys::FailNth fail("write", 1, ENOSPC);
    EXPECT_EQ(h.close(), -1);
    EXPECT_FALSE(h);
    // An empty handle answers -1 too, so a second close can't be told from a failed one by its
    // result. The counter below shows that the descriptor was closed once, in spite of the failed
    // flush.
    EXPECT_EQ(h.close(), -1);  // nothing left to close
  }
  EXPECT_EQ(fds.closes(), 1);
  EXPECT_EQ(read_file("f.bin"), "");
}

TEST_F(Streams, HandleCloseOfGoodStreamIsZero) {
  dos::StreamHandle h(dos::fopen("f.bin", "wb"));
  ASSERT_TRUE(h);
  EXPECT_EQ(dos::fputs("abc", h), 0);
  EXPECT_EQ(h.close(), 0);
  EXPECT_EQ(read_file("f.bin"), "abc");
}

TEST_F(Streams, HandleOwnershipMovesAndReleases) {
  CloseCounter fds;
  dos::StreamHandle a(dos::fopen("a.bin", "wb"));
  dos::StreamHandle b(dos::fopen("b.bin", "wb"));
  ASSERT_TRUE(a && b);
  dos::Stream* first = a.get();
  b = std::move(a);  // b's own stream is closed, b now holds a's
  EXPECT_EQ(fds.closes(), 1);
  EXPECT_FALSE(a);
  EXPECT_EQ(b.get(), first);
  dos::StreamHandle c(std::move(b));
  EXPECT_EQ(c.get(), first);
  dos::Stream* raw = c.release();
  EXPECT_FALSE(c);
  EXPECT_EQ(fds.closes(), 1);  // released, not closed
  EXPECT_EQ(dos::fclose(raw), 0);
  EXPECT_EQ(fds.closes(), 2);
  // An empty handle can take a new stream; there is nothing to close first, so the count stays at
  // 2 until the next reset.
  c.reset(dos::fopen("c.bin", "wb"));
  EXPECT_TRUE(c);
  c.reset();
  // The three are b's first stream, the raw one closed by hand, and c.bin.
  EXPECT_EQ(fds.closes(), 3);
}

// Closing a handle by hand as well would close its stream twice.
template <class T>
concept ClosableByHand = requires(T& h) {
  dos::fclose(h);
};
// Temporaries are checked separately, because an overload can refuse a named handle and still
// accept a moved one.
template <class T>
concept ClosableAsTemporary = requires(T& h) {
  dos::fclose(std::move(h));
};
// Shows that the concept can be met at all; without it the negative checks would also pass if the
// expression were ill-formed for every type.
static_assert(ClosableByHand<dos::Stream*>);
static_assert(!ClosableByHand<dos::StreamHandle>);
static_assert(!ClosableAsTemporary<dos::StreamHandle>);
// A copy would give one stream two owners, and both would close it.
static_assert(!std::is_copy_constructible_v<dos::StreamHandle>);

// ---- the owners of descriptors and directory streams ---------------------

TEST_F(Streams, DescriptorHandleClosesOnceAndKeepsTheFailuresErrno) {
  CloseCounter fds;
  {
    dos::sys::FdHandle h(dos::sys::calls().open("d.bin", O_WRONLY | O_CREAT, 0644));
    ASSERT_TRUE(h);
    errno = ENOSPC;  // the failure the caller is about to report
  }
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(fds.closes(), 1);
  dos::sys::FdHandle h(dos::sys::calls().open("d.bin", O_RDONLY, 0));
  ASSERT_TRUE(h);
  // From here the test owns the descriptor, until reset hands it back to the handle.
  const int fd = h.release();
  EXPECT_FALSE(h);
  EXPECT_EQ(h.close(), -1);  // nothing held, nothing closed
  EXPECT_EQ(fds.closes(), 1);
  h.reset(fd);
  {
    dos::sys::FailNth fail("close", 1, EIO);
    EXPECT_EQ(h.close(), -1);  // a checked close reports its failure
    EXPECT_EQ(fail.calls_seen(), 1);
  }
  // The handle is empty even after a failed close. The number may already belong to another file
  // by then, so it must not be closed again.
  EXPECT_FALSE(h);
}

TEST_F(Streams, DirectoryHandleReadsThroughTheSeamAndClosesOnce) {
  write_file("only.txt", "x");
  dos::sys::FailNth closes("closedir", 1000);
  std::vector<std::string> names;
  {
    dos::sys::DirHandle d(".");
    ASSERT_TRUE(d);
    // Passes over "." and "..", which a directory stream lists too.
    while (struct dirent* e = d.next())
      if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    errno = EACCES;
  }
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(closes.calls_seen(), 1);
  EXPECT_EQ(names, std::vector<std::string>{"only.txt"});
  dos::sys::FailNth opens("opendir", 1, EMFILE);
  // A handle whose opendir failed is simply empty, and errno still names the reason after its
  // construction.
  dos::sys::DirHandle none(".");
  EXPECT_FALSE(none);
  EXPECT_EQ(errno, EMFILE);
}

// ---- a whole file at once ------------------------------------------------

struct WholeCase {
  const char* name;
  const char* mode;
  Bytes file;
  Bytes text;
};

class WholeFile : public testsupport::ScratchDir, public ::testing::WithParamInterface<WholeCase> {};

TEST_P(WholeFile, HoldsEveryByteTheModeGives) {
  write_file("w.txt", GetParam().file);
  // Old contents must be replaced, not added to; the empty case shows that they go even when
  // nothing is read.
  std::string text = "left from before";
  ASSERT_TRUE(dos::read_file("w.txt", GetParam().mode, text));
  EXPECT_EQ(hex(text), hex(GetParam().text));
}

// The first two cases hold the same bytes: text mode turns CR LF into a newline, keeps the lone CR
// and stops at Ctrl-Z, so "after" is missing, while binary mode gives everything.
INSTANTIATE_TEST_SUITE_P(Modes, WholeFile,
                         ::testing::Values(WholeCase{"text", "r",
                                                     Bytes("a\r\nb\rc\n\x1A"
                                                           "after"),
                                                     "a\nb\rc\n"},
                                           WholeCase{"binary", "rb",
                                                     Bytes("a\r\nb\rc\n\x1A"
                                                           "after"),
                                                     Bytes("a\r\nb\rc\n\x1A"
                                                           "after")},
                                           WholeCase{"empty", "r", "", ""},
                                           WholeCase{"large", "rb", Bytes(100000, 'x'), Bytes(100000, 'x')}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(Streams, WholeFileThatCannotBeReadIsFalseWithTheReason) {
  std::string text;
  EXPECT_FALSE(dos::read_file("missing.txt", "r", text));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(text, "");
  write_file("r.txt", Bytes(40000, 'y'));
  // The first read passes and the second fails, so the file is not complete. text may then hold a
  // part of it, and the return value has to decide whether it can be used.
  dos::sys::FailNth fail("read", 2, EIO);
  EXPECT_FALSE(dos::read_file("r.txt", "rb", text));
  EXPECT_EQ(errno, EIO);  // not lost in the close
  EXPECT_LT(text.size(), 40000u);
}

}  // namespace
