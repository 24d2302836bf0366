// The sender's log as its readers take it: name, padding, and the rest of
// the line as the path, blanks and all.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files/send_log.h"
#include "tests/support/testsupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::write_file;

// Checks the two steps of looking up a sent file: split_line cuts one log line into name and path,
// and find_sent goes through a whole log for the newest entry of a name whose path still leads to
// a plain file. Splitting runs over a table of lines, finding over logs and files built in a
// scratch directory. The files have to be created before the lookup, because the answer depends on
// what exists on disk.
struct SplitCase {
  std::string line;
  bool ok;
  std::string name, path;
};

class SplitLine : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitLine, NameAndRestOfLine) {
  const SplitCase& c = GetParam();
  std::string name = "unchanged", path = "unchanged";
  EXPECT_EQ(send_log::split_line(c.line, name, path), c.ok);
  if (c.ok) {
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(path, c.path);
  }
}

// The path limit is inclusive: kMaxPath characters are accepted and one more is refused. A name of
// 13 characters leaves a single blank as the separator.
INSTANTIATE_TEST_SUITE_P(
    Lines, SplitLine,
    ::testing::Values(
        SplitCase{"PROG.ZIP      C:\\A\\PROG.ZIP", true, "PROG.ZIP", "C:\\A\\PROG.ZIP"},
        SplitCase{"MY.ZIP        /home/ham/my files/a b.zip", true, "MY.ZIP", "/home/ham/my files/a b.zip"},
        SplitCase{"ENDS.ZIP      /x/ends in a blank ", true, "ENDS.ZIP", "/x/ends in a blank "},
        SplitCase{"ABCDEFGHIJKLM /thirteen", true, "ABCDEFGHIJKLM", "/thirteen"},
        SplitCase{"  LEAD.ZIP\t/tab/padded", true, "LEAD.ZIP", "/tab/padded"},
        SplitCase{"P.ZIP " + std::string(send_log::kMaxPath, 'p'), true, "P.ZIP", std::string(send_log::kMaxPath, 'p')},
        SplitCase{"P.ZIP " + std::string(send_log::kMaxPath + 1, 'p'), false, "", ""},
        SplitCase{"ONEWORD", false, "", ""}, SplitCase{"ONEWORD   ", false, "", ""}, SplitCase{"", false, "", ""},
        SplitCase{"     ", false, "", ""}));

class FindSent : public testsupport::ScratchDir {
 protected:
  std::string log() const { return (dir / "QUORB.LOG").string(); }
  std::string file(const std::string& rel) {
    const fs::path p = dir / rel;
    fs::create_directories(p.parent_path());
    write_file(p, "x");
    return p.string();
  }
  // Names must be at most 13 characters, since resize would cut a longer one. A.ZIP gets 8 blanks
  // of padding and then the separator, so its path starts at offset 14.
  static std::string entry(const std::string& name, const std::string& path) {
    std::string padded = name;
    padded.resize(13, ' ');
    return padded + " " + path + "\r\n";
  }
};

TEST_F(FindSent, NewestExistingPlainFileOfTheNameWins) {
  const std::string blank_path = file("sent files/a b.zip");
  const std::string older = file("old/A.ZIP");
  fs::create_directories(dir / "a directory");
  // The newest entry stands first. For A.ZIP the lookup passes gone.zip, which doesn't exist, then
  // the directory, and takes blank_path; older exists too but stands further down.
  write_file(log(), entry("OTHER.ZIP", blank_path) + entry("A.ZIP", (dir / "gone.zip").string()) +
                        entry("A.ZIP", (dir / "a directory").string()) + entry("A.ZIP", blank_path) +
                        entry("A.ZIP", older));
  EXPECT_EQ(send_log::find_sent(log(), "A.ZIP"), blank_path);
  EXPECT_EQ(send_log::find_sent(log(), "OTHER.ZIP"), blank_path);
  EXPECT_EQ(send_log::find_sent(log(), "a.zip"), "");  // names as the log writes them, exactly
  EXPECT_EQ(send_log::find_sent(log(), "NONE.ZIP"), "");
}

TEST_F(FindSent, LineEndsOfEveryKindAndOverlongLines) {
  const std::string a = file("dir one/A.ZIP"), b = file("dir two/B.ZIP"), c = file("dir three/C.ZIP");
  // It carries the name A.ZIP and comes first, so a lookup that gave up at this line would miss
  // the usable entry after it.
  const std::string overlong = "A.ZIP         /" + std::string(3 * send_log::kMaxPath, 'q') + "\n";
  write_file(log(), overlong + "A.ZIP         " + a + "\rB.ZIP         " + b + "\nC.ZIP         " + c);
  EXPECT_EQ(send_log::find_sent(log(), "A.ZIP"), a);
  EXPECT_EQ(send_log::find_sent(log(), "B.ZIP"), b);
  EXPECT_EQ(send_log::find_sent(log(), "C.ZIP"), c);
}

// A path that ends in a blank is taken as it stands when that file exists;
// blanks an editor left at the end of a line are dropped otherwise.
TEST_F(FindSent, BlanksAtTheEndOfALine) {
  const std::string ends_in_blank = file("dir/ends in a blank ");
  const std::string plain = file("dir/plain.zip");
  write_file(log(), entry("E.ZIP", ends_in_blank) + entry("P.ZIP", plain + "   "));
  EXPECT_EQ(send_log::find_sent(log(), "E.ZIP"), ends_in_blank);
  EXPECT_EQ(send_log::find_sent(log(), "P.ZIP"), plain);
}

// The result is the same empty string as for a name that isn't listed, so a caller can't tell the
// two apart.
TEST_F(FindSent, MissingLogFindsNothing) { EXPECT_EQ(send_log::find_sent(log(), "A.ZIP"), ""); }

}  // namespace
