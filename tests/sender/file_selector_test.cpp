// The file selector and the file finder on DOS drives in a scratch
// directory: listings, drives, "..", Esc, names that do not fit a line,
// the list-full line, the AUTO7P mode; the finder's masks, its order, its
// buttons, links and other file systems, and Esc during a long walk.
#include "sender/ui/file_selector.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/files/dosfs.h"
#include "platform/files/sys.h"
#include "platform/screen/pc.h"
#include "screen_script.h"
#include "sender/ui/buttons.h"
#include "sender/ui/keys.h"
#include "sender/ui/list_chooser.h"
#include "sender/ui/window_stack.h"

namespace fs = std::filesystem;

namespace {

using screens::Script;
using uitest::attrs;
using uitest::bytes;

constexpr long kNfs = 0x6969, kTmpfs = 0x01021994;

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The selector as the main menu calls it: list at (5, 6), items from cell
// (5, 6) on, title on cell row 4.
constexpr int kItemCol = 5, kItemRow = 6;
std::string item_row(int i) { return bytes(kItemCol, kItemRow + i, 41); }
// The visible row the bar is on, -1 when none.
int bar_row(int rows) {
  for (int i = 0; i < rows; ++i)
    if (attrs(kItemCol, kItemRow + i, 1)[0] == 0x30) return i;
  return -1;
}

std::optional<std::string> select(std::string start, int rows = 15) {
  return ui::select_file(start, 5, 6, rows, 0x1F, 0x30, 0x41);
}

// Names in the order the host lists them, directories or files only.
std::vector<std::string> host_order(const fs::path& dir, bool dirs) {
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  while (struct dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    if (fs::is_directory(dir / n) == dirs) out.push_back(n);
  }
  closedir(d);
  return out;
}

// prefix, i, suffix: "f12.dat".
std::string numbered(const char* prefix, int i, const char* suffix = "") {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%d%s", prefix, i, suffix);
  return buf;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The file-system calls a listing or a walk makes, counted through the seam:
// how often each directory (by its real path) is opened, and the stats of
// any kind.
struct CallCount {
  static inline std::map<std::string, int> opened;
  static inline int stats = 0;
  dos::sys::ScopedCalls restore;
  CallCount() {
    opened.clear();
    stats = 0;
    dos::sys::calls().opendir = [](const char* path) {
      char real[PATH_MAX];
      if (realpath(path, real)) ++opened[real];
      return dos::sys::real_calls().opendir(path);
    };
    dos::sys::calls().stat = [](const char* path, struct stat* st) {
      ++stats;
      return dos::sys::real_calls().stat(path, st);
    };
    dos::sys::calls().lstat = [](const char* path, struct stat* st) {
      ++stats;
      return dos::sys::real_calls().lstat(path, st);
    };
    dos::sys::calls().fstatat = [](int dir, const char* path, struct stat* st, int flags) {
      ++stats;
      return dos::sys::real_calls().fstatat(dir, path, st, flags);
    };
  }
  static int opens_of(const fs::path& dir) { return opened[fs::canonical(dir).string()]; }
};

class SelectorTest : public screens::DriveTest {};

// The listing of a directory with one subdirectory and one file, the
// drives of a machine with a floppy and its alias, a network and a RAM
// drive, the title, and the choice of the file.
TEST_F(SelectorTest, ListingDrivesAndTheChosenFile) {
  drives({"A", "B=A", "C", "N", "R"});
  fs_type('N', kNfs);
  fs_type('R', kTmpfs);
  const fs::path send = drive_dir('C') / "send";
  fs::create_directories(send / "sub");
  file(send / "prog.zip", 1234, 2001, 3, 3, 14, 5);
  date(send / "sub", 1999, 12, 31, 9, 30);
  date(send, 2000, 1, 1, 0, 0);
  date(drive_dir('C'), 2002, 2, 2, 2, 2);

  Script s;
  s.shot("selector_listing").key(ui::kKeyDown).key(ui::kKeyDown).key(ui::kKeyDown).key(ui::kKeyEnter);
  s.start();
  const auto before = uitest::snapshot();
  const auto chosen = select("C:\\SEND\\");
  EXPECT_TRUE(s.finished());
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, "C:\\send\\prog.zip");
  EXPECT_EQ(uitest::snapshot(), before);  // the list window is closed
  EXPECT_EQ(dos::current_dir(), "C:\\");  // back where it started
  EXPECT_EQ(ui::list_close_after, 1);
  EXPECT_EQ(ui::window_depth, 0);
}

// Directories first, then files, then drives; each in the host's order.
TEST_F(SelectorTest, DirectoriesThenFilesThenDrivesUnsorted) {
  drives({"C", "D"});
  const fs::path here = drive_dir('C') / "mix";
  for (const char* d : {"b", "a", "zz"}) fs::create_directories(here / d);
  for (const char* f : {"y.txt", "x.txt", "m.bin"}) file(here / f, 1, 2001, 3, 3, 14, 5);
  std::vector<std::string> expected{" C:\\", " ..  "};
  for (const auto& n : host_order(here, true)) expected.push_back(" " + upper(n) + " ");
  for (const auto& n : host_order(here, false)) expected.push_back(" " + upper(n) + " ");
  expected.push_back(" [C:]");
  expected.push_back(" [D:]");

  Script s;
  s.call([&] {
    ASSERT_EQ(uitest::ch(6, kItemRow + static_cast<int>(expected.size())), 0xC4);  // the frame below the last
    for (std::size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(item_row(static_cast<int>(i)).substr(0, expected[i].size()), expected[i]) << "line " << i;
  });
  s.key(ui::kKeyEsc);
  s.start();
  EXPECT_FALSE(select("C:\\MIX\\"));
  EXPECT_TRUE(s.finished());
}

TEST_F(SelectorTest, TheRootHasNoDotLines) {
  drives({"C"});
  fs::create_directories(drive_dir('C') / "only");
  Script s;
  s.call([] {
    EXPECT_EQ(item_row(0).substr(0, 23), " ONLY          <SUBDIR>");
    EXPECT_EQ(trimmed(bytes(kItemCol, kItemRow + 1, 40)), " [C:]             [\xF9\xCD\xCD]    Hard Disk");
    EXPECT_EQ(bytes(5, 4, 5), "[C:\\]");
  });
  s.key(ui::kKeyEsc).start();
  EXPECT_FALSE(select("C:\\"));
  EXPECT_TRUE(s.finished());
}

// Into a subdirectory and back up: the bar comes back to it; the ROUTE
// line leads to the root.
TEST_F(SelectorTest, UpDirPutsTheBarBackOnTheSubdirectoryLeft) {
  drives({"C"});
  const fs::path here = drive_dir('C') / "top";
  for (const char* d : {"one", "two", "three"}) fs::create_directories(here / d);
  const auto order = host_order(here, true);
  const std::string second = upper(order[1]);

  Script s;
  s.key(ui::kKeyDown).key(ui::kKeyDown).key(ui::kKeyDown).key(ui::kKeyEnter);  // the second subdirectory
  s.call([&] { EXPECT_EQ(bytes(5, 4, 10 + static_cast<int>(second.size())), "[C:\\TOP\\" + second + "\\]"); });
  s.key(ui::kKeyDown).key(ui::kKeyEnter);  // ".."
  s.pause(8);                              // the bar walks down to the preset
  s.call([&] {
    EXPECT_EQ(bar_row(15), 3);
    EXPECT_EQ(item_row(3).substr(0, 1 + second.size()), " " + second);
    EXPECT_EQ(ui::list_preset, 0);
  });
  s.key(ui::kKeyHome).key(ui::kKeyEnter);  // the ROUTE line: the root
  s.call([] { EXPECT_EQ(bytes(5, 4, 5), "[C:\\]"); });
  s.key(ui::kKeyEsc);
  s.start();
  EXPECT_FALSE(select("C:\\TOP\\"));
  EXPECT_TRUE(s.finished());
}

// Esc: nothing chosen, the caller's buffer holds "*.*", the current drive
// and directory are as before although another drive was browsed, and that
// drive keeps the directory browsed last.
TEST_F(SelectorTest, EscGivesNothingAndRestoresDriveAndDirectory) {
  drives({"C", "D"});
  fs::create_directories(drive_dir('C') / "work");
  fs::create_directories(drive_dir('D') / "deep");
  fs::current_path(drive_dir('C') / "work");
  std::string start = "C:\\WORK\\";
  Script s;
  // C:\WORK: ROUTE, UP-DIR, [C:], [D:]
  s.key(ui::kKeyEnd).key(ui::kKeyEnter);
  s.call([] { EXPECT_EQ(bytes(5, 4, 5), "[D:\\]"); });
  s.key(ui::kKeyEnter);  // DEEP
  s.call([] { EXPECT_EQ(bytes(5, 4, 10), "[D:\\DEEP\\]"); });
  s.key(ui::kKeyEsc);
  s.start();
  const auto before = uitest::snapshot();
  EXPECT_FALSE(ui::select_file(start, 5, 6, 15, 0x1F, 0x30, 0x41));
  EXPECT_TRUE(s.finished());
  EXPECT_EQ(start, "*.*");
  EXPECT_EQ(dos::current_dir(), "C:\\work");
  std::string d_dir;
  dos::getcurdir(4, d_dir);
  EXPECT_EQ(d_dir, "deep");
  EXPECT_EQ(uitest::snapshot(), before);
}

// Names longer than the line, with blanks, beginning with "[" or "." are
// chosen by their entry: the whole real name comes back.
struct NameCase {
  std::string label;
  std::vector<std::string> files;  // created in this order
  std::string wanted;
};
class SelectorNames : public SelectorTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(SelectorNames, TheChosenEntryGivesItsWholeName) {
  drives({"C"});
  const fs::path here = drive_dir('C') / "names";
  fs::create_directories(here);
  for (const auto& f : GetParam().files) file(here / f, 10, 2001, 3, 3, 14, 5);
  const auto order = host_order(here, false);
  const int index = 2 + static_cast<int>(std::find(order.begin(), order.end(), GetParam().wanted) - order.begin());
  Script s;
  for (int i = 0; i < index; ++i) s.key(ui::kKeyDown);
  s.key(ui::kKeyEnter).start();
  const auto chosen = select("C:\\NAMES\\");
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, "C:\\names\\" + GetParam().wanted);
}
INSTANTIATE_TEST_SUITE_P(Names, SelectorNames,
                         ::testing::Values(NameCase{"LongNamesAlikeIn13",
                                                    {"averyverylongname-1.txt", "averyverylongname-2.txt"},
                                                    "averyverylongname-2.txt"},
                                           NameCase{"Blanks", {"two words.txt", "two"}, "two words.txt"},
                                           NameCase{"Bracket", {"[x] y.txt", "x"}, "[x] y.txt"},
                                           NameCase{"BracketAlone", {"[", "b"}, "["},
                                           NameCase{"Lower", {"MiXeD.Zip"}, "MiXeD.Zip"}),
                         [](const auto& test) { return test.param.label; });

TEST_F(SelectorTest, DirectoriesNamedLikeOtherLinesAreEntered) {
  drives({"C"});
  fs::create_directories(drive_dir('C') / "up" / "[dir]" / "inner");
  fs::create_directories(drive_dir('C') / "up" / ".cfg" / "x");
  const auto order = host_order(drive_dir('C') / "up", true);
  const int bracket = 2 + static_cast<int>(std::find(order.begin(), order.end(), "[dir]") - order.begin());
  const int dot = 2 + static_cast<int>(std::find(order.begin(), order.end(), ".cfg") - order.begin());
  Script s;
  for (int i = 0; i < bracket; ++i) s.key(ui::kKeyDown);
  s.key(ui::kKeyEnter);
  s.call([] { EXPECT_EQ(bytes(5, 4, 12), "[C:\\UP\\[DIR]"); });
  s.key(ui::kKeyDown).key(ui::kKeyEnter);  // ".."
  s.pause(8);
  s.key(ui::kKeyHome);
  for (int i = 0; i < dot; ++i) s.key(ui::kKeyDown);
  s.key(ui::kKeyEnter);
  s.call([] { EXPECT_EQ(bytes(5, 4, 12), "[C:\\UP\\.CFG\\"); });
  s.key(ui::kKeyEsc).start();
  EXPECT_FALSE(select("C:\\UP\\"));
  EXPECT_TRUE(s.finished());
}

// A directory that cannot be entered leaves the current one: it is listed
// again.
TEST_F(SelectorTest, ADirectoryThatCannotBeEnteredListsTheSameAgain) {
  drives({"C"});
  fs::create_directories(drive_dir('C') / "here" / "locked");
  dos::sys::ScopedCalls restore;
  // No search permission (root would pass a real mode 000).
  dos::sys::calls().access = [](const char* path, int mode) {
    if (fs::path(path).filename() == "locked" && (mode & X_OK)) {
      errno = EACCES;
      return -1;
    }
    return dos::sys::real_calls().access(path, mode);
  };
  Script s;
  s.key(ui::kKeyDown).key(ui::kKeyDown).key(ui::kKeyEnter);  // LOCKED
  s.call([] {
    EXPECT_EQ(bytes(5, 4, 10), "[C:\\HERE\\]");
    EXPECT_EQ(item_row(2).substr(0, 7), " LOCKED");
  });
  s.key(ui::kKeyEsc).start();
  EXPECT_FALSE(select("C:\\HERE\\"));
  EXPECT_TRUE(s.finished());
}

TEST_F(SelectorTest, ALongDirectoryTextShowsItsLastThirtyCharacters) {
  drives({"C"});
  const fs::path deep = drive_dir('C') / "aaaaaaaaaa" / "bbbbbbbbbb" / "cccccccccc" / "ddd";
  fs::create_directories(deep);
  Script s;
  // "C:\AAAAAAAAAA\BBBBBBBBBB\CCCCCCCCCC\DDD\" is 40 characters.
  s.call([] { EXPECT_EQ(bytes(5, 4, 38), "[C:\\...AAA\\BBBBBBBBBB\\CCCCCCCCCC\\DDD\\]"); });
  s.key(ui::kKeyEsc).start();
  EXPECT_FALSE(select("C:\\AAAAAAAAAA\\BBBBBBBBBB\\CCCCCCCCCC\\DDD\\"));
  EXPECT_TRUE(s.finished());
}

// 560 files: line 551 is the list-full line, the drives follow it; choosing
// it lists the same directory again.
TEST_F(SelectorTest, AFullListEndsWithTheListFullLineThenTheDrives) {
  drives({"C"});
  const fs::path big = drive_dir('C') / "big";
  fs::create_directories(big);
  for (int i = 0; i < 560; ++i) std::ofstream(big / numbered("f", i, ".dat")) << "x";
  Script s;
  s.key(ui::kKeyEnd);
  s.call([] {
    // 2 dot lines + 549 files + the list-full line + [C:] = 552 lines; the
    // last 15 of them are shown.
    EXPECT_EQ(item_row(13), " [ Buffers is empity, max file is: 550 ] ");
    EXPECT_EQ(trimmed(item_row(14)), " [C:]             [\xF9\xCD\xCD]    Hard Disk");
    EXPECT_EQ(item_row(12).substr(0, 2), " F");
  });
  s.key(ui::kKeyUp).key(ui::kKeyEnter);
  s.call([] { EXPECT_EQ(bytes(5, 4, 9), "[C:\\BIG\\]"); });
  s.key(ui::kKeyEsc).start();
  EXPECT_FALSE(select("C:\\BIG\\"));
  EXPECT_TRUE(s.finished());
}

// The first screen of a directory of 1000 files reads it once and looks
// closer only at the lines it shows: the dot lines, the subdirectories and
// the files up to the list-full line.
TEST_F(SelectorTest, TheFirstScreenReadsTheDirectoryOnceAndStatsOnlyWhatItShows) {
  drives({"C"});
  const fs::path big = drive_dir('C') / "big";
  for (int i = 0; i < 3; ++i) fs::create_directories(big / numbered("d", i));
  for (int i = 0; i < 1000; ++i) std::ofstream(big / numbered("f", i, ".dat")) << "x";
  Script s;
  s.call([] { EXPECT_EQ(item_row(0).substr(0, 24), " C:\\           <ROUTE > "); });
  s.key(ui::kKeyEsc).start();
  std::optional<std::string> chosen;
  {
    CallCount count;
    chosen = select("C:\\BIG\\");
    EXPECT_EQ(CallCount::opens_of(big), 1);
    // ".", "..", 3 subdirectories, 546 files and the one that fills the list.
    EXPECT_LE(CallCount::stats, 552 + 8);
  }
  EXPECT_FALSE(chosen);
  EXPECT_TRUE(s.finished());
}

// ---- AUTO7P mode ---------------------------------------------------------

std::vector<std::string> g_checked;
int check_in_dir(const std::string& path) {
  g_checked.push_back(path);
  return upper(path).rfind("C:\\IN\\", 0) == 0 ? 0 : 1;
}
std::vector<std::string> g_auto7p_dirs;
std::vector<std::string> auto7p_dirs() { return g_auto7p_dirs; }

class Auto7pTest : public screens::DriveTest {
 protected:
  void SetUp() override {
    DriveTest::SetUp();
    g_checked.clear();
    ui::auto7p_link.active = [] { return true; };
    ui::auto7p_link.check = check_in_dir;
    ui::auto7p_link.directories = auto7p_dirs;
  }
  void TearDown() override {
    ui::auto7p_link = {};
    DriveTest::TearDown();
  }
};

// Outside AUTO7P's directories no file shows and the status says so with a
// beep; inside, the files show.
TEST_F(Auto7pTest, TheSelectorShowsFilesOnlyInAuto7pDirectories) {
  drives({"C"});
  file(drive_dir('C') / "outside.txt", 5, 2001, 3, 3, 14, 5);
  fs::create_directories(drive_dir('C') / "in");
  file(drive_dir('C') / "in" / "inside.txt", 7, 1999, 12, 31, 9, 30);
  date(drive_dir('C') / "in", 2000, 1, 1, 0, 0);
  date(drive_dir('C'), 2002, 2, 2, 2, 2);
  Script s;
  s.shot("selector_auto7p_invalid");
  s.key(ui::kKeyEnter);  // IN
  s.shot("selector_auto7p_valid");
  s.key(ui::kKeyDown).key(ui::kKeyDown).key(ui::kKeyEnter);
  s.start();
  const auto chosen = select("C:\\", 8);
  EXPECT_TRUE(s.finished());
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, "C:\\in\\inside.txt");
  EXPECT_EQ(g_checked, (std::vector<std::string>{"C:\\", "C:\\in\\"}));
  ASSERT_EQ(headless::tones().size(), 1u);
  EXPECT_EQ(headless::tones()[0].hz, 350u);
  EXPECT_EQ(headless::tones()[0].ms, 50u);
  EXPECT_EQ(ui::window_depth, 0);
}

// ---- the finder ------------------------------------------------------------

class FinderTest : public screens::DriveTest {
 protected:
  // The path the finder offers now (row 3 of its text window).
  static std::string offered() { return trimmed(bytes(3, 12, 70)); }
  bool find(std::string mask, std::string& found, int type = 0) { return ui::find_file(mask, type, found); }
};

TEST_F(FinderTest, MaskFieldThenAnOfferWithHoverHelp) {
  drives({"C"});
  fs::create_directories(drive_dir('C') / "ham" / "files");
  file(drive_dir('C') / "ham" / "files" / "prog.zip", 100, 2001, 3, 3, 14, 5);
  Script s;
  s.shot("finder_mask");
  s.type("C:\\HAM\\*.ZIP").key(ui::kKeyEnter);
  s.call([] { EXPECT_EQ(offered(), "C:\\HAM\\FILES\\PROG.ZIP"); });
  s.move(12, 15);
  s.pause(1);
  s.shot("finder_offer_help");
  s.type("a");
  s.start();
  std::string found;
  EXPECT_TRUE(find("*.", found));
  EXPECT_TRUE(s.finished());
  EXPECT_EQ(found, "C:\\HAM\\files\\prog.zip");
  EXPECT_EQ(ui::window_depth, 0);
  EXPECT_EQ(ui::help_window_open, 0);
}

// What a mask leads to: a name that exists is taken as it is, a short mask
// or one with a blank third character searches nothing.
struct MaskCase {
  std::string label;
  std::string typed;  // replaces the initial mask
  bool accepted;
  std::string found;
  bool searched;
};
class FinderMasks : public FinderTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(FinderMasks, WhatTheMaskLeadsTo) {
  drives({"C"});
  fs::create_directories(drive_dir('C') / "send");
  file(drive_dir('C') / "send" / "prog.zip", 100, 2001, 3, 3, 14, 5);
  bool searched = false;
  Script s;
  if (!GetParam().typed.empty()) s.type(GetParam().typed);
  s.key(ui::kKeyEnter);
  s.call([&] {
    searched = true;
    headless::key(ui::kKeyEsc);
  });
  s.start();
  std::string found = "before";
  EXPECT_EQ(find("*.", found), GetParam().accepted);
  EXPECT_EQ(found, GetParam().accepted ? GetParam().found : "before");
  EXPECT_EQ(searched, GetParam().searched);
}
INSTANTIATE_TEST_SUITE_P(
    Masks, FinderMasks,
    ::testing::Values(MaskCase{"InitialMask", "", false, "", false}, MaskCase{"TwoCharacters", "AB", false, "", false},
                      MaskCase{"BlankThird", "C: *.ZIP", false, "", false},
                      MaskCase{"ExistingFile", "C:\\SEND\\PROG.ZIP", true, "C:\\SEND\\PROG.ZIP", false},
                      MaskCase{"ExistingInAnyCase", "c:\\send\\prog.zip", true, "C:\\SEND\\PROG.ZIP", false},
                      MaskCase{"PatternSearched", "*.ZIP", false, "", true},
                      MaskCase{"NoMatchSearchesAndEnds", "*.NONE", false, "", false}),
    [](const auto& test) { return test.param.label; });

// Depth first, a directory's own files after those of its subdirectories;
// names beginning with "." are passed over, links to directories and other
// file systems are never entered.
TEST_F(FinderTest, TheWalkOrderAndWhatItNeverEnters) {
  drives({"C"});
  const fs::path t = drive_dir('C') / "t";
  fs::create_directories(t / "sub" / "deep");
  fs::create_directories(t / ".hidden");
  fs::create_directories(t / "mnt");
  file(t / "a.zip", 1, 2001, 3, 3, 14, 5);
  file(t / "sub" / "b.zip", 1, 2001, 3, 3, 14, 5);
  file(t / "sub" / "deep" / "c.zip", 1, 2001, 3, 3, 14, 5);
  file(t / ".hidden" / "h.zip", 1, 2001, 3, 3, 14, 5);
  file(t / "mnt" / "m.zip", 1, 2001, 3, 3, 14, 5);
  fs::create_directory_symlink(t, t / "sub" / "loop");
  fs::create_directory_symlink(t / "sub" / "deep", t / "link");

  // t/mnt stands for another file system mounted below the drive.
  static std::string other;
  other = (t / "mnt").string();
  dos::sys::ScopedCalls restore;
  dos::sys::calls().stat = [](const char* path, struct stat* st) {
    int rc = dos::sys::real_calls().stat(path, st);
    if (rc == 0 && std::string(path).rfind(other, 0) == 0) st->st_dev += 1;
    return rc;
  };
  // The walk asks after a subdirectory in the directory it has just read.
  dos::sys::calls().fstatat = [](int fd, const char* path, struct stat* st, int flags) {
    int rc = dos::sys::real_calls().fstatat(fd, path, st, flags);
    if (rc == 0 && (std::string(path) == "mnt" || std::string(path).rfind(other, 0) == 0)) st->st_dev += 1;
    return rc;
  };

  std::vector<std::string> seen;
  Script s;
  s.key(ui::kKeyEnter);  // the mask as given
  for (int i = 0; i < 3; ++i)
    s.call([&] {
      seen.push_back(offered());
      headless::type("n");
    });
  s.start();
  std::string found;
  EXPECT_FALSE(find("C:\\T\\*.ZIP", found));
  EXPECT_EQ(seen, (std::vector<std::string>{"C:\\T\\SUB\\B.ZIP", "C:\\T\\SUB\\DEEP\\C.ZIP", "C:\\T\\A.ZIP"}));
}

// The walk on its own, outside the finder's window, still enters the
// subdirectories of the file system it starts on.
TEST_F(FinderTest, TheTreeWalkAloneEntersSubdirectories) {
  drives({"C"});
  fs::create_directories(drive_dir('C') / "w" / "s");
  file(drive_dir('C') / "w" / "s" / "x.zip", 1, 2001, 3, 3, 14, 5);
  std::string shown;
  Script s;
  s.call([&] {
    shown = trimmed(bytes(0, 2, 70));  // row 3 of the whole screen
    headless::key(ui::kKeyEsc);
  });
  s.start();
  ui::draw_button(30, 15, " ESC ", 0x1F, ui::kButtonFramed, 2, 0, ui::kKeyEsc, 'B');
  ui::search_tree("C:\\W\\", "*.ZIP");
  EXPECT_TRUE(s.finished());
  EXPECT_EQ(shown, "C:\\W\\S\\X.ZIP");
}

// Next, ESC and Accept by their keys in either case and by clicks.
struct ButtonCase {
  std::string label;
  std::function<void()> first, second;
  bool accepted;
  std::string found;
};
class FinderButtons : public FinderTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(FinderButtons, NextEscAndAccept) {
  drives({"C"});
  fs::create_directories(drive_dir('C') / "d" / "s");
  file(drive_dir('C') / "d" / "s" / "one.zip", 1, 2001, 3, 3, 14, 5);
  file(drive_dir('C') / "d" / "two.zip", 1, 2001, 3, 3, 14, 5);
  Script s;
  s.key(ui::kKeyEnter).call(GetParam().first);
  if (GetParam().second) s.call(GetParam().second);
  s.start();
  std::string found;
  EXPECT_EQ(find("C:\\D\\*.ZIP", found), GetParam().accepted);
  EXPECT_EQ(found, GetParam().found);
  EXPECT_TRUE(s.finished());
}
INSTANTIATE_TEST_SUITE_P(
    Buttons, FinderButtons,
    ::testing::Values(
        ButtonCase{"LowerA", [] { headless::type("a"); }, nullptr, true, "C:\\D\\s\\one.zip"},
        ButtonCase{"UpperNThenA", [] { headless::type("N"); }, [] { headless::type("A"); }, true, "C:\\D\\two.zip"},
        ButtonCase{"EscStops", [] { headless::key(ui::kKeyEsc); }, nullptr, false, ""},
        ButtonCase{"ClickAccept", [] { headless::click(55, 15); }, nullptr, true, "C:\\D\\s\\one.zip"},
        ButtonCase{"ClickNextThenEsc", [] { headless::click(12, 14); }, [] { headless::click(32, 16); }, false, ""},
        ButtonCase{"NextPastTheLast", [] { headless::type("n"); }, [] { headless::type("n"); }, false, ""}),
    [](const auto& test) { return test.param.label; });

// Esc typed while the walk runs through many directories stops it.
TEST_F(FinderTest, EscStopsALongWalk) {
  drives({"C"});
  fs::path p = drive_dir('C') / "w";
  for (int i = 0; i < 40; ++i) fs::create_directories(p / numbered("d", i) / "x" / "y");
  static int opened = 0;
  opened = 0;
  dos::sys::ScopedCalls restore;
  dos::sys::calls().opendir = [](const char* path) {
    if (++opened == 10) pc::backend().keys.push(ui::kKeyEsc);
    return dos::sys::real_calls().opendir(path);
  };
  Script s;
  s.type("C:\\W\\*.ZIP").key(ui::kKeyEnter).start();
  std::string found;
  EXPECT_FALSE(find("*.", found));
  EXPECT_LT(opened, 20);
  EXPECT_TRUE(pc::backend().keys.empty());
}

// The walk reads every directory once; beside that it asks only for each
// subdirectory's file system, never about each file.
TEST_F(FinderTest, EachDirectoryReadOnceAndNoStatOfEachFile) {
  drives({"C"});
  const fs::path w = drive_dir('C') / "w";
  std::vector<fs::path> dirs{w};
  for (int i = 0; i < 4; ++i) {
    dirs.push_back(w / numbered("d", i));
    for (int j = 0; j < 3; ++j) dirs.push_back(w / numbered("d", i) / numbered("s", j));
  }
  for (const fs::path& d : dirs) {
    fs::create_directories(d);
    for (int k = 0; k < 30; ++k) std::ofstream(d / numbered("f", k, ".txt")) << "x";
  }
  Script s;
  s.type("C:\\W\\*.ZIP").key(ui::kKeyEnter).start();
  std::string found;
  CallCount count;
  EXPECT_FALSE(find("*.", found));
  EXPECT_TRUE(s.finished());
  // The mask's own directory is read once more, to look for a file of the
  // mask's name before the walk.
  EXPECT_EQ(CallCount::opens_of(w), 2);
  for (std::size_t i = 1; i < dirs.size(); ++i) EXPECT_EQ(CallCount::opens_of(dirs[i]), 1) << dirs[i];
  // One for each of the 17 directories, the rest for resolving the mask's
  // path; 510 files were never asked about.
  EXPECT_LE(CallCount::stats, 17 + 14);
}

// AUTO7P: each of its directories in turn, or only those that hold the
// mask's directory; the accepted file is checked at the end.
TEST_F(Auto7pTest, TheFinderWalksAuto7pDirectories) {
  drives({"C"});
  fs::create_directories(drive_dir('C') / "in1" / "sub");
  fs::create_directories(drive_dir('C') / "in2");
  fs::create_directories(drive_dir('C') / "out");
  file(drive_dir('C') / "in1" / "sub" / "a.zip", 1, 2001, 3, 3, 14, 5);
  file(drive_dir('C') / "in2" / "b.zip", 1, 2001, 3, 3, 14, 5);
  file(drive_dir('C') / "out" / "c.zip", 1, 2001, 3, 3, 14, 5);
  g_auto7p_dirs = {"C:\\IN1\\", "", "C:\\IN2\\"};

  std::vector<std::string> seen;
  Script s;
  s.type("*.ZIP").key(ui::kKeyEnter);
  for (int i = 0; i < 2; ++i)
    s.call([&] {
      seen.push_back(trimmed(bytes(3, 12, 70)));
      headless::type("n");
    });
  s.start();
  std::string found;
  std::string mask = "*.";
  EXPECT_FALSE(ui::find_file(mask, ui::kProgramTypeAuto7p, found));
  EXPECT_EQ(seen, (std::vector<std::string>{"C:\\IN1\\SUB\\A.ZIP", "C:\\IN2\\B.ZIP"}));
  EXPECT_EQ(g_checked, std::vector<std::string>{""});

  seen.clear();
  g_checked.clear();
  Script s2;
  s2.type("C:\\IN2\\*.ZIP").key(ui::kKeyEnter);
  s2.call([&] {
    seen.push_back(trimmed(bytes(3, 12, 70)));
    headless::type("a");
  });
  s2.start();
  mask = "*.";
  EXPECT_TRUE(ui::find_file(mask, ui::kProgramTypeAuto7p, found));
  EXPECT_EQ(seen, std::vector<std::string>{"C:\\IN2\\B.ZIP"});
  EXPECT_EQ(found, "C:\\IN2\\b.zip");
  EXPECT_EQ(g_checked, std::vector<std::string>{"C:\\IN2\\b.zip"});
}

TEST_F(SelectorTest, CurrentDirectoryText) {
  drives({"C", "D"});
  fs::create_directories(drive_dir('D') / "x" / "y");
  EXPECT_EQ(ui::get_current_dir(), "C:\\");
  dos::set_disk(3);
  dos::change_dir("D:\\X\\Y");
  EXPECT_EQ(ui::get_current_dir(), "D:\\x\\y\\");
}

// ---- the drive map: the selector and the finder never leave it ---------

// The list title as it stands on the frame, up to its "]".
std::string list_title() {
  const std::string row = bytes(5, 4, 60);
  return row.substr(0, row.find(']') + 1);
}
// Every visible line of the list, trailing blanks cut.
std::vector<std::string> list_lines(int rows = 15) {
  std::vector<std::string> out;
  for (int i = 0; i < rows; ++i) {
    std::string line = item_row(i);
    if (line[0] == '\xC4') break;  // the bottom of the frame
    if (line.back() == '\xB3') line.pop_back();
    out.push_back(trimmed(line));
  }
  return out;
}

std::string drive_line(char letter) {
  return std::string(" [") + letter + ":]             [\xF9\xCD\xCD]    Hard Disk";
}

// Where the selector starts for each current directory (on a drive or not)
// and last path (on a drive, gone, under no drive): always on a drive of
// the map, showing only drives of the map, and the working directory is
// given back exactly after Esc.
struct StartCase {
  std::string label;
  std::vector<std::string> drives;  // empty: DOS_DRIVES unset
  std::string cwd;                  // below the scratch directory
  std::string start;                // "@" stands for the scratch directory as a POSIX path
  std::string title;                // "@" as above, as the title shows it
  std::vector<std::string> lines;
};
class SelectorStart : public SelectorTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(SelectorStart, OnADriveOfTheMap) {
  const StartCase& c = GetParam();
  for (const char* d : {"C", "D", "E"}) fs::create_directories(root / d);
  fs::create_directories(root / "D" / "tmp" / "x");
  fs::create_directories(root / "E" / "sub");
  fs::create_directories(root / "home" / "ham");
  if (c.drives.empty()) {
    unsetenv("DOS_DRIVES");
    dos::reload_drive_map();
  } else {
    drives(c.drives);
  }
  fs::current_path(root / c.cwd);
  const auto at = [&](std::string text) {
    const std::size_t p = text.find('@');
    std::string dos_root = upper(root.string().substr(1));
    std::replace(dos_root.begin(), dos_root.end(), '/', '\\');
    return p == std::string::npos ? text : text.replace(p, 1, dos_root);
  };
  std::string start = c.start;
  if (const std::size_t p = start.find('@'); p != std::string::npos) start.replace(p, 1, root.string());
  Script s;
  s.call([&] {
    std::string title = at(c.title);
    if (title.size() > 32) title = title.substr(0, 4) + "..." + title.substr(title.size() - 31);
    EXPECT_EQ(list_title(), title);
    std::vector<std::string> expected;
    for (const std::string& l : c.lines) expected.push_back(l.size() == 1 ? drive_line(l[0]) : l);
    std::vector<std::string> shown = list_lines();
    for (std::string& l : shown) l = trimmed(l.substr(0, l.find(" <")));
    EXPECT_EQ(shown, expected);
  });
  s.key(ui::kKeyEsc).start();
  EXPECT_FALSE(select(start));
  EXPECT_TRUE(s.finished());
  EXPECT_EQ(fs::current_path(), root / c.cwd);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, SelectorStart,
    ::testing::Values(
        StartCase{"OutsideWithNoLastPath", {"D"}, "home/ham", "*.*", "[D:\\]", {" TMP", "D"}},
        StartCase{"OutsideLastPathOnADrive",
                  {"D"},
                  "home/ham",
                  "D:\\TMP\\X\\PROG.ZIP",
                  "[D:\\TMP\\X\\]",
                  {" D:\\", " ..", "D"}},
        StartCase{"OutsideLastPathGone", {"D", "E"}, "home/ham", "E:\\GONE\\PROG.ZIP", "[D:\\]", {" TMP", "D", "E"}},
        StartCase{"OutsideLastPathUnderNoDrive", {"D"}, "home/ham", "@/home/ham/PROG.ZIP", "[D:\\]", {" TMP", "D"}},
        StartCase{"OutsideFirstDriveIsC", {"C", "E"}, "home", "*.*", "[C:\\]", {"C", "E"}},
        StartCase{"InsideLastPathOnAnotherDrive",
                  {"D", "E"},
                  "E/sub",
                  "D:\\TMP\\",
                  "[D:\\TMP\\]",
                  {" D:\\", " ..", " X", "D", "E"}},
        StartCase{"InsideNoLastPath", {"D", "E"}, "E/sub", "*.*", "[E:\\]", {" SUB", "D", "E"}},
        StartCase{"UnsetMapLastPathOnC", {}, "home", "@/D/TMP/", "[C:\\@\\D\\TMP\\]", {" C:\\", " ..", " X", "C"}}),
    [](const auto& test) { return test.param.label; });

// A subdirectory that is a link off the drives is not entered; a file is
// chosen under its DOS path, so the last path it becomes is on a drive.
TEST_F(SelectorTest, ALinkOffTheDrivesIsNotEntered) {
  fs::create_directories(root / "C");
  fs::create_directories(root / "elsewhere");
  file(root / "elsewhere" / "away.zip", 5, 2001, 3, 3, 14, 5);
  drives({"D"});
  fs::create_symlink(root / "elsewhere", drive_dir('D') / "away");
  file(drive_dir('D') / "here.zip", 5, 2001, 3, 3, 14, 5);
  fs::current_path(root);
  Script s;
  s.call([] { EXPECT_EQ(list_title(), "[D:\\]"); });
  s.key(ui::kKeyEnter);  // AWAY, the link
  s.call([] {
    EXPECT_EQ(list_title(), "[D:\\]");
    EXPECT_EQ(trimmed(item_row(1)).substr(0, 9), " HERE.ZIP");
  });
  s.key(ui::kKeyDown).key(ui::kKeyEnter);
  s.start();
  const auto chosen = select("*.*");
  EXPECT_TRUE(s.finished());
  EXPECT_EQ(chosen, std::optional<std::string>("D:\\here.zip"));
  EXPECT_EQ(fs::current_path(), root);
}

// A mask without a drive searches C: when the map has one, else the first
// drive of the map.
struct DefaultDriveCase {
  std::string label;
  std::vector<std::string> drives;
  std::string offered;
};
class FinderDefaultDrive : public FinderTest, public ::testing::WithParamInterface<DefaultDriveCase> {};

TEST_P(FinderDefaultDrive, MaskWithoutADrive) {
  fs::create_directories(root / "C");
  drives(GetParam().drives);
  for (const char* d : {"C", "D", "E"}) {
    fs::create_directories(root / d / "send");
    file(root / d / "send" / (std::string(1, static_cast<char>(std::tolower(d[0]))) + ".zip"), 5, 2001, 3, 3, 14, 5);
  }
  fs::current_path(root);
  std::string seen;
  Script s;
  s.type("\\SEND\\*.ZIP").key(ui::kKeyEnter);
  s.call([&] { seen = offered(); });
  s.type("a");
  s.start();
  std::string found;
  EXPECT_TRUE(find("*.", found));
  EXPECT_TRUE(s.finished());
  EXPECT_EQ(seen, GetParam().offered);
}
INSTANTIATE_TEST_SUITE_P(Drives, FinderDefaultDrive,
                         ::testing::Values(DefaultDriveCase{"CMapped", {"E", "C"}, "C:\\SEND\\C.ZIP"},
                                           DefaultDriveCase{"NoC", {"E", "D"}, "D:\\SEND\\D.ZIP"}),
                         [](const auto& test) { return test.param.label; });

}  // namespace
