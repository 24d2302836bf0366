// find first/next: DOS wildcards without regard to case, attributes, dates,
// host order.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/dosfs.h"
#include "platform/files/sys.h"
#include "tests/support/testsupport.h"

namespace fs = std::filesystem;
using testsupport::write_file;

namespace {

// Tests the DOS wildcard search at two levels: match_pattern on bare names, then find_first and
// find_next on a small scratch directory. A search lives in its FindData, so the same object goes
// from find_first to each find_next until a call returns non-zero. This helper gathers the names
// that way, which makes a failed search look like an empty one; tests that care about the error
// call find_first themselves. Names come in host order, so the table cases sort them first. The
// last tests replace directory calls to force an error or to count opens and closes.
std::vector<std::string> find_all(const std::string& pattern, std::uint8_t attrib) {
  std::vector<std::string> names;
  dos::FindData fd;
  for (int rc = dos::find_first(pattern, attrib, fd); rc == 0; rc = dos::find_next(fd)) names.push_back(fd.name);
  return names;
}

// Sorts by byte value, capitals before small letters, so expected lists must have "README" ahead
// of "prog.p02".
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// ---- the name test ----------------------------------------------------

struct MatchCase {
  const char* pattern;
  const char* name;
  bool match;
};

class Match : public ::testing::TestWithParam<MatchCase> {};

TEST_P(Match, MatchesAsDosDoes) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(dos::match_pattern(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, Match,
                         ::testing::Values(MatchCase{"*.*", "PROG.P01", true}, MatchCase{"*.*", "README", true},
                                           MatchCase{"*", "prog.p01", true}, MatchCase{"*.P??", "prog.p01", true},
                                           MatchCase{"*.P??", "PROG.P1", true},  // '?' may stand for nothing at the end
                                           MatchCase{"*.P??", "prog.p012", false},
                                           MatchCase{"*.P??", "prog.txt", false}, MatchCase{"*.P??", "prog", false},
                                           MatchCase{"PROG.*", "prog.err", true}, MatchCase{"PROG.*", "prog", true},
                                           MatchCase{"PROG.*", "program.err", false},
                                           MatchCase{"PR?G.P01", "prug.p01", true},
                                           MatchCase{"PR?G.P01", "prg.p01", false}, MatchCase{"PROG", "prog", true},
                                           MatchCase{"PROG", "prog.p01", false}, MatchCase{"*.COR", "a.b.cor", true},
                                           MatchCase{"*.", "readme", true}, MatchCase{"*.", "read.me", false},
                                           MatchCase{"P*1", "prog.p01", false}, MatchCase{"P*.*1", "prog.p01", true},
                                           MatchCase{"*.*", ".", true}, MatchCase{"*.*", "..", true},
                                           MatchCase{"*.P??", "..", false}),
                         [](const auto& test) {
                           // Patterns hold characters that are not allowed in test names, so the
                           // cases are numbered.
                           std::string n = std::to_string(test.index);
                           return n;
                         });

// ---- searching a directory --------------------------------------------

class Find : public testsupport::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    // Each file contains its own name, so its size is the length of that name; the size checks
    // below rely on this.
    for (const char* f : {"PROG.P01", "prog.p02", "prog.txt", "README", "x.p"}) write_file(f, f);
    fs::create_directory("Sub");
    write_file("Sub/inner.p01", "inner");
  }
};

struct FindCase {
  const char* name;
  const char* pattern;
  // Zero asks for plain files. FA_DIREC adds directories to them and does not leave the files out.
  std::uint8_t attrib;
  std::vector<std::string> found;  // sorted
};

class FindPatterns : public Find, public ::testing::WithParamInterface<FindCase> {};

TEST_P(FindPatterns, FindsTheMatchingEntries) {
  const FindCase& c = GetParam();
  EXPECT_EQ(sorted(find_all(c.pattern, c.attrib)), c.found);
}

// Found names carry no directory part, even when the pattern has one, and keep the host's
// spelling. A missing directory simply yields no names.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindPatterns,
    ::testing::Values(
        FindCase{"all_files", "*.*", 0, {"PROG.P01", "README", "prog.p02", "prog.txt", "x.p"}},
        FindCase{
            "with_dirs", "*.*", dos::FA_DIREC, {".", "..", "PROG.P01", "README", "Sub", "prog.p02", "prog.txt", "x.p"}},
        FindCase{"parts", "*.P??", 0, {"PROG.P01", "prog.p02", "x.p"}},
        FindCase{"one_name_any_case", "prog.P01", 0, {"PROG.P01"}},
        FindCase{"in_subdir_any_case", "SUB\\*.P01", 0, {"inner.p01"}},
        FindCase{"subdir_with_dots", "sub/*.*", dos::FA_DIREC, {".", "..", "inner.p01"}},
        FindCase{"dir_by_name", "SUB", dos::FA_DIREC, {"Sub"}}, FindCase{"dir_not_asked_for", "SUB", 0, {}},
        FindCase{"none", "*.COR", 0, {}}, FindCase{"missing_dir", "NODIR\\*.*", 0, {}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(Find, EntriesComeInHostOrder) {
  std::vector<std::string> host;
  DIR* d = opendir(".");
  ASSERT_NE(d, nullptr);
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    // Sub and the dot entries are skipped because a search with attribute 0 does not return
    // directories.
    if (n != "." && n != ".." && n != "Sub") host.push_back(n);
  }
  closedir(d);
  EXPECT_EQ(find_all("*.*", 0), host);
}

TEST_F(Find, FillsAttributesDateTimeAndSize) {
  ASSERT_EQ(dos::set_file_timestamp("prog.txt", 0x1A2B3C4D), 0);
  ASSERT_EQ(dos::set_file_timestamp("sub", 0x58E16000), 0);
  // Without write permission the file must show up as read-only, in addition to the archive bit.
  chmod("README", 0444);
  dos::FindData fd;
  ASSERT_EQ(dos::find_first("PROG.TXT", 0, fd), 0);
  EXPECT_EQ(fd.name, "prog.txt");
  EXPECT_EQ(fd.attrib, dos::FA_ARCH);
  // The stamp is split in two: 0x1A2B3C4D gives date 0x1A2B and time 0x3C4D.
  EXPECT_EQ(fd.date, 0x1A2B);
  EXPECT_EQ(fd.time, 0x3C4D);
  EXPECT_EQ(fd.size, 8);
  EXPECT_EQ(dos::find_next(fd), -1);
  EXPECT_EQ(dos::find_next(fd), -1);  // stays at the end

  // Using the same FindData again starts a new search, even after the last one ran to its end.
  ASSERT_EQ(dos::find_first("sub", dos::FA_DIREC, fd), 0);
  EXPECT_EQ(fd.attrib, dos::FA_DIREC);
  EXPECT_EQ(fd.date, 0x58E1);
  EXPECT_EQ(fd.time, 0x6000);

  ASSERT_EQ(dos::find_first("readme", 0, fd), 0);
  EXPECT_EQ(fd.attrib, dos::FA_ARCH | dos::FA_RDONLY);
  EXPECT_EQ(fd.size, 6);
}

TEST_F(Find, ADriveRootHasNoDotEntries) {
  std::vector<std::string> at_root = find_all("/*.*", dos::FA_DIREC);
  // The counts below would also be zero for a search that found nothing, so the root must yield
  // some entry first.
  EXPECT_FALSE(at_root.empty());
  EXPECT_EQ(std::count(at_root.begin(), at_root.end(), "."), 0);
  EXPECT_EQ(std::count(at_root.begin(), at_root.end(), ".."), 0);
}

TEST_F(Find, AnUnreadableDirectoryFindsNothing) {
  // The first opendir fails with EACCES. find_first has to return -1 with that errno intact, so a
  // caller can tell it from a pattern without matches.
  dos::sys::FailNth fail("opendir", 1, EACCES);
  dos::FindData fd;
  EXPECT_EQ(dos::find_first("*.*", 0, fd), -1);
  EXPECT_EQ(errno, EACCES);
}

TEST_F(Find, AbandonedSearchReleasesTheDirectory) {
  // Static, because the replacements are plain function pointers and their lambdas can capture
  // nothing. The counters are therefore reset by hand for a repeated run.
  static int opened, closed;
  opened = closed = 0;
  // Puts the call table back at the end of the test, so it must exist before the entries are
  // replaced.
  dos::sys::ScopedCalls restore;
  dos::sys::calls().opendir = [](const char* p) {
    // Goes through the real table; calling through the replaced entry would recurse. Only
    // successful opens count, as a failed one has nothing to close.
    DIR* d = dos::sys::real_calls().opendir(p);
    if (d) ++opened;
    return d;
  };
  dos::sys::calls().closedir = [](DIR* d) {
    ++closed;
    return dos::sys::real_calls().closedir(d);
  };
  {
    dos::FindData fd;
    ASSERT_EQ(dos::find_first("*.*", 0, fd), 0);
    // Directories opened along the way, such as for name lookup, are closed by now; one is still
    // open for find_next.
    EXPECT_EQ(closed, opened - 1);  // the search's own stays open while it lives
  }
  EXPECT_GE(opened, 1);
  // The search was left after one name, so it is the end of fd's life that closed its directory.
  EXPECT_EQ(closed, opened);
}

}  // namespace
