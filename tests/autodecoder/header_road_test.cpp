// The road of a set from the encoder through one damaged header, morvi's
// scan, its walk and the decoder, for many names, sizes and block sizes and
// for one-character changes all along the header line (the fuzz harness of
// the same name tries any other).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "fuzz/header_road.h"
#include "tests/support/testsupport.h"

namespace {

// Names as senders give them: plain ones, ones the name cleaning changes,
// ones that are not 8.3, UTF-8 and code page 437.
// clang-format off
const char* const kNames[] = {
    "prog.zip",        "a^b.zip",     ".bashrc",          "^x.txt",       "\xC3\x89T\xC3\x89.TXT",
    "\xC3\x8ATRE.TXT", "\xC3\x8DNDICE.TXT", "\xC3\x9ALTIMO.TXT", "A+B.ZIP",  "a~b.zip",
    "My File+1.Zipped", "longername.text", "x",            "NAME",         "+++.ZIP",
    "a.b.c",           "UPPER.TXT",   "semi;colon.dat",   "\x84\x94\x81.bin", "1234567890.123",
    "a b.c d",         "[x].y",       "=.=",              "tab\there.txt"};
// clang-format on

struct Layout {
  std::size_t size;
  std::int32_t block;
};
const Layout kLayouts[] = {{100, 0}, {1000, 310}, {2000, 620}};

// Output of the program under test goes nowhere; the test's own stays.
class Quiet {
 public:
  Quiet() : saved_(dup(1)) {
    std::fflush(stdout);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~Quiet() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }

 private:
  int saved_;
};

std::string run_in_scratch(const header_road::Case& c) {
  testsupport::TempDir dir;
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  std::string why;
  {
    Quiet quiet;
    why = header_road::run(c);
  }
  std::filesystem::current_path(old);
  return why;
}

// Every name undamaged in every layout, and with each kind of change every
// few positions of the header, the layouts taken in turn; each case names
// what it did when it fails.
TEST(HeaderRoad, EveryPartStoredIsDecodedAndDelivered) {
  int cases = 0, failed = 0;
  for (std::size_t n = 0; n < std::size(kNames); ++n) {
    for (std::size_t where = 7; where <= 69; where += 6) {
      for (const auto change : {header_road::Change::none, header_road::Change::replace, header_road::Change::insert,
                                header_road::Change::remove}) {
        if (change == header_road::Change::none && where > 7 + 6) continue;
        const Layout& l = kLayouts[(n + where / 6) % std::size(kLayouts)];
        header_road::Case c;
        c.name = kNames[n];
        c.size = l.size;
        c.block = l.block;
        c.part = static_cast<int>(where + n);
        c.change = change;
        c.where = where;
        c.byte = static_cast<unsigned char>(0x21 + (where * 37 + n * 11) % 0xDC);
        c.seed = static_cast<std::uint32_t>(n * 131 + where);
        const std::string why = run_in_scratch(c);
        ++cases;
        if (!why.empty() && ++failed <= 20)
          ADD_FAILURE() << "name '" << c.name << "' size " << c.size << " block " << c.block << " part " << c.part
                        << " change " << static_cast<int>(change) << " at " << where << " byte "
                        << static_cast<int>(c.byte) << ": " << why;
      }
    }
  }
  EXPECT_EQ(failed, 0) << "of " << cases;
}

// A line end or a zero byte cuts the header short: the message is kept for
// the operator, or the header is still read as far as it goes.
TEST(HeaderRoad, HeadersCutShortAreKeptOrRead) {
  for (const int byte : {0x00, 0x0A, 0x0D})
    for (std::size_t where = 7; where <= 68; where += 3) {
      header_road::Case c;
      c.name = "cut.zip";
      c.size = 1000;
      c.block = 310;
      c.part = static_cast<int>(where);
      c.change = header_road::Change::replace;
      c.where = where;
      c.byte = static_cast<unsigned char>(byte);
      EXPECT_EQ(run_in_scratch(c), "") << "byte " << int(byte) << " at " << where;
    }
}

}  // namespace
