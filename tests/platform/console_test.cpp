// What a person sees: code page 437 bytes as Unicode glyphs in a UTF-8
// locale, bytes unchanged otherwise, and the replaceable screen sink.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/console.h"
#include "platform/files/cp437.h"

namespace {

// Most tests here catch standard output, send text through the console functions and compare the
// exact bytes. What comes out depends on process-wide state: the locale variables, the screen sink
// and the plain-lines mode. The fixture saves the variables and puts them back, and each test
// calls set() before it writes, so the host's own locale has no say. The sink and the mode are not
// restored by the fixture; each test that turns one on turns it off itself.
class Locale : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"LC_ALL", "LC_CTYPE", "LANG"})
      if (const char* s = std::getenv(v)) saved_.emplace_back(v, s);
  }
  void TearDown() override {
    // All three are cleared first, because saved_ holds just those that had a value at the start.
    // One that was unset would otherwise keep what the test gave it.
    for (const char* v : {"LC_ALL", "LC_CTYPE", "LANG"}) unsetenv(v);
    for (auto& [k, v] : saved_) setenv(k.c_str(), v.c_str(), 1);
  }
  static void set(const char* lc_all, const char* lang) {
    // LC_CTYPE ranks above LANG, so a value left over from the host would hide the one under test.
    // A null argument means the variable is unset, which differs from an empty string.
    unsetenv("LC_CTYPE");
    if (lc_all)
      setenv("LC_ALL", lc_all, 1);
    else
      unsetenv("LC_ALL");
    if (lang)
      setenv("LANG", lang, 1);
    else
      unsetenv("LANG");
  }
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(Locale, Utf8LocaleShowsGlyphs) {
  set(nullptr, "de_DE.UTF-8");
  ASSERT_TRUE(console::utf8_locale());
  testing::internal::CaptureStdout();
  // The high bytes become glyphs, such as C4 to U+2500 and 81 to U+00FC, while line feed, carriage
  // return and bell must pass as controls although the code page has pictures for those values
  // too.
  console::out("\n\r\xC4\xC4 Coding \xB0\xB1\xB2\xDB \x81\a");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n\r\u2500\u2500 Coding \u2591\u2592\u2593\u2588 \u00FC\a");
}

TEST_F(Locale, OtherLocalesGetTheBytes) {
  set("C", "de_DE.UTF-8");  // LC_ALL decides over LANG
  EXPECT_FALSE(console::utf8_locale());
  testing::internal::CaptureStdout();
  console::out("\xC4\xB0");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\xC4\xB0");
  set(nullptr, nullptr);
  EXPECT_FALSE(console::utf8_locale());
}

// Shared by the sink tests. collect() only appends, so each test empties it before it installs the
// sink.
std::string g_seen;
void collect(std::string_view text) { g_seen += text; }

TEST_F(Locale, ScreenSinkTakesTheRawBytes) {
  set(nullptr, "C.UTF-8");
  g_seen.clear();
  console::set_screen_sink(collect);
  testing::internal::CaptureStdout();
  // With a sink installed nothing reaches standard output, and the sink gets DB as it is, even in
  // a UTF-8 locale.
  console::screenf("Encoding %s Split %03d of %03d.\r", "name.p01", 1, 3);
  console::screen("\xDB");
  // A null sink sends the screen back to standard output, so the second DB is the one captured, as
  // a glyph.
  console::set_screen_sink(nullptr);
  console::screen("\xDB");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\u2588");
  EXPECT_EQ(g_seen, "Encoding name.p01 Split 001 of 003.\r\xDB");
}

TEST(Cp437, TableCorners) {
  EXPECT_EQ(cp437::to_unicode(0x01), U'\u263A');
  EXPECT_EQ(cp437::to_unicode(0x7F), U'\u2302');
  EXPECT_EQ(cp437::to_unicode(0xC9), U'\u2554');
  EXPECT_EQ(cp437::to_unicode(0xFF), U'\u00A0');
  EXPECT_EQ(cp437::to_unicode('A'), U'A');
  for (int b = 1; b < 256; ++b) {
    // Bytes 0, 0x20 and 0xFF are left out of the round trip, so nothing here fixes what their
    // characters turn back into.
    if (b == 0x20 || b == 0xFF) continue;
    EXPECT_EQ(cp437::from_unicode(cp437::to_unicode(static_cast<unsigned char>(b))), b) << b;
  }
  EXPECT_EQ(cp437::from_unicode(U'\u4E00'), '?');
}

}  // namespace

// Plain lines: what a log gets instead of the console bytes.
struct PlainCase {
  const char* name;
  // Each string is one call of console::out, so a case can spread a line over several calls.
  std::vector<std::string> writes;
  std::string lines;
};
class PlainLines : public Locale, public ::testing::WithParamInterface<PlainCase> {};
TEST_P(PlainLines, AsTheTerminalShowsThemAtLast) {
  set("C", nullptr);
  testing::internal::CaptureStdout();
  console::set_plain_lines(true);
  for (const std::string& w : GetParam().writes) console::out(w);
  // Leaving the mode also writes out a line still open, with a line end added, so it has to happen
  // before the captured text is taken.
  console::set_plain_lines(false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), GetParam().lines);
  // Ordinary output again: controls pass unchanged, and no text kept from the case turns up in
  // front.
  testing::internal::CaptureStdout();
  console::out("\rstays\a\r");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\rstays\a\r");
}
// A carriage return goes back to the first column without erasing: "abcdef", then "XY" over it,
// leaves "XYcdef". Blanks at the end of a line and bells are dropped, and an open line of blanks
// alone gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlainLines,
    ::testing::Values(PlainCase{"ProgressCollapses",
                                {"\rWriting: A.P01      \r", "\rWriting: B.P01      \r",
                                 "\nDecoding successful ' B.ZIP '\n"},
                                "Writing: B.P01\nDecoding successful ' B.ZIP '\n"},
                      PlainCase{"ShorterTextLeavesTheTail", {"abcdef\rXY", "\n"}, "XYcdef\n"},
                      PlainCase{"NoBell",
                                {"\a\nWrite error! Can't continue.\n", "See doc file to config\a"},
                                "\nWrite error! Can't continue.\nSee doc file to config\n"},
                      PlainCase{"LineEndsStay", {"\n\r\n", "x\n\r"}, "\n\nx\n"},
                      PlainCase{"OpenLineAtTheEnd", {"Encoding x.p01\r", "All encoded OK     \r"}, "All encoded OK\n"},
                      PlainCase{"BlankLineAtTheEndIsDropped", {"done\n", "      \r"}, "done\n"},
                      PlainCase{"Glyphs", {"\xC4\xC4\r\xCD\n"}, "\xCD\xC4\n"}),
    [](const auto& test) { return std::string(test.param.name); });

namespace {

// What has reached the descriptor (not the stdio buffer) so far.
std::string drain(int fd) {
  std::string got;
  char buf[256];
  // Ends at end of file or on an error. On an empty non-blocking pipe that is the error return, so
  // the call never waits for more.
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  return got;
}

TEST_F(Locale, ProgressGoesToTheSinkOrWaitsForTheNextFlushOffATerminal) {
  set(nullptr, "C");
  g_seen.clear();
  console::set_screen_sink(collect);
  console::progressf("Encoding %s Split %03d of %03d.\r", "name.p02", 2, 3);
  console::set_screen_sink(nullptr);
  EXPECT_EQ(g_seen, "Encoding name.p02 Split 002 of 003.\r");

  if (isatty(STDOUT_FILENO)) GTEST_SKIP() << "standard output is a terminal: progress is flushed at once";
  // Text still buffered from earlier would otherwise go into the pipe and spoil the comparison.
  std::fflush(stdout);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  // The write end stays open in this process, so a blocking read of the empty pipe would hang.
  ASSERT_EQ(fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK), 0);
  const int saved = dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_GE(dup2(pipe_fds[1], STDOUT_FILENO), 0);
  console::progressf("Encoding %s Split %03d of %03d.\r", "name.p03", 3, 3);
  const std::string before = drain(pipe_fds[0]);
  console::screen("\n\rAll encoded OK     \r");  // the screen flushes
  const std::string after = drain(pipe_fds[0]);
  // Standard output is put back before the expectations, so that a failure report goes to the real
  // output and not into the pipe.
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  EXPECT_EQ(before, "");
  EXPECT_EQ(after, "Encoding name.p03 Split 003 of 003.\r\n\rAll encoded OK     \r");
}

}  // namespace
