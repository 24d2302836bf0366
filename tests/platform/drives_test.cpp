// The drive map (DOS_DRIVES), the current drive and a current directory per
// drive.
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/files/dosfs.h"
#include "platform/files/textfile.h"
#include "tests/support/testsupport.h"

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::write_file;

namespace {

constexpr int A = 0, C = 2, D = 3, E = 4;

// Two drive roots in temporary directories; the process starts on C:'s root.
class Drives : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    c_ = fs::canonical(c_dir_.path()).string();
    d_ = fs::canonical(d_dir_.path()).string();
    setenv("DOS_DRIVES", ("C=" + c_ + ";d=" + d_ + "/").c_str(), 1);
    dos::reload_drive_map();
    fs::current_path(c_);
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    unsetenv("DOS_DRIVES");
    dos::reload_drive_map();
  }
  std::string cwd() const { return fs::current_path().string(); }

  testsupport::TempDir c_dir_, d_dir_;
  std::string c_, d_;
  fs::path old_cwd_;
};

TEST(DriveMapUnset, CIsTheHostRootAndNoOtherDriveExists) {
  unsetenv("DOS_DRIVES");
  dos::reload_drive_map();
  EXPECT_TRUE(dos::drive_exists(C));
  EXPECT_EQ(dos::drive_root(C), "/");
  EXPECT_FALSE(dos::drive_exists(A));
  EXPECT_FALSE(dos::drive_exists(D));
  EXPECT_EQ(dos::drive_root(D), "");
  EXPECT_FALSE(dos::drive_is_remote(C));
  EXPECT_EQ(dos::get_disk(), C);
  EXPECT_EQ(dos::set_disk(D), 3);  // nothing changes
  EXPECT_EQ(dos::get_disk(), C);
  EXPECT_EQ(dos::host_path("D:\\X"), "");
  EXPECT_EQ(dos::fopen("D:\\X", "w"), nullptr);
  EXPECT_EQ(dos::change_dir("D:\\"), -1);
  std::string dir;
  EXPECT_EQ(dos::getcurdir(4, dir), -1);
}

TEST(DriveMapUnset, DosPathsNameHostPaths) {
  testsupport::TempDir t;
  std::string root = fs::canonical(t.path()).string();
  fs::create_directory(root + "/Ham");
  unsetenv("DOS_DRIVES");
  dos::reload_drive_map();
  std::string dos_root = "C:" + root;
  for (char& c : dos_root) {
    if (c == '/') c = '\\';
  }
  EXPECT_EQ(dos::host_path(dos_root + "\\HAM\\X.TXT"), root + "/Ham/X.TXT");
  EXPECT_EQ(dos::host_path(root + "/HAM/X.TXT"), root + "/Ham/X.TXT");
  EXPECT_EQ(dos::host_path("c:\\"), "/");
  fs::path old = fs::current_path();
  fs::current_path(root + "/Ham");
  std::string cur;
  EXPECT_EQ(dos::getcurdir(0, cur), 0);
  EXPECT_EQ(cur, dos_root.substr(3) + "\\Ham");
  EXPECT_EQ(dos::current_dir(), dos_root + "\\Ham");
  EXPECT_EQ(dos::host_path("C:Y"), root + "/Ham/Y");  // the drive's current directory
  fs::current_path(old);
}

TEST_F(Drives, MapGivesRootsAndMissingDrivesFail) {
  EXPECT_EQ(dos::drive_root(C), c_);
  EXPECT_EQ(dos::drive_root(D), d_);  // trailing separator dropped, letter in any case
  EXPECT_FALSE(dos::drive_exists(E));
  EXPECT_EQ(dos::set_disk(C), 4);
  EXPECT_EQ(dos::host_path("E:\\X"), "");
  EXPECT_EQ(dos::fopen("e:x.txt", "w"), nullptr);
  EXPECT_EQ(dos::mkdir("E:\\DIR"), -1);
  EXPECT_FALSE(dos::file_exists("E:\\"));
}

TEST_F(Drives, DrivePathsResolveBelowTheirRoot) {
  fs::create_directories(d_ + "/tsthwin");
  write_file(d_ + "/tsthwin/tsthwin.in", "in");
  EXPECT_EQ(dos::host_path("D:\\TSTHWIN\\TSTHWIN.IN"), d_ + "/tsthwin/tsthwin.in");
  EXPECT_EQ(dos::host_path("D:\\TSTHWIN\\NEW.OUT"), d_ + "/tsthwin/NEW.OUT");
  EXPECT_EQ(dos::host_path("d:/"), d_);
  // ".." stops at the drive's root.
  EXPECT_EQ(dos::host_path("D:\\..\\..\\TSTHWIN"), d_ + "/tsthwin");
  dos::Stream* s = dos::fopen("D:\\TSTHWIN\\tsthwin.IN", "r");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(dos::fgetc(s), 'i');
  dos::fclose(s);
}

TEST_F(Drives, CurrentDriveIsTheOneHoldingTheWorkingDirectory) {
  EXPECT_EQ(dos::get_disk(), C);
  EXPECT_EQ(dos::current_dir(), "C:\\");
  fs::create_directories(d_ + "/ham/7plus");
  fs::current_path(d_ + "/ham/7plus");
  EXPECT_EQ(dos::get_disk(), D);
  EXPECT_EQ(dos::current_dir(), "D:\\ham\\7plus");
  // Outside every root: C:, with the host path as its directory.
  testsupport::TempDir elsewhere;
  fs::current_path(elsewhere.path());
  EXPECT_EQ(dos::get_disk(), C);
}

// The current drive and directories are the program's own: relative DOS
// paths follow them, the process's working directory never moves.
TEST_F(Drives, EachDriveKeepsItsOwnCurrentDirectory) {
  fs::create_directories(c_ + "/work");
  fs::create_directories(d_ + "/Mail/In");
  ASSERT_EQ(dos::change_dir("\\WORK"), 0);
  EXPECT_EQ(dos::host_cwd(), c_ + "/work");
  ASSERT_EQ(dos::change_dir("D:\\MAIL"), 0);  // another drive: the current one stays
  EXPECT_EQ(dos::host_cwd(), c_ + "/work");
  std::string dir;
  EXPECT_EQ(dos::getcurdir(4, dir), 0);
  EXPECT_EQ(dir, "Mail");
  EXPECT_EQ(dos::getcurdir(0, dir), 0);
  EXPECT_EQ(dir, "work");
  EXPECT_EQ(dos::getcurdir(3, dir), 0);
  EXPECT_EQ(dir, "work");
  // "D:X" is relative to D:'s current directory, "D:\X" to its root.
  EXPECT_EQ(dos::host_path("D:IN\\F"), d_ + "/Mail/In/F");
  EXPECT_EQ(dos::host_path("D:\\F"), d_ + "/F");
  EXPECT_EQ(dos::host_path("F"), c_ + "/work/F");
  ASSERT_EQ(dos::change_dir("D:IN"), 0);
  EXPECT_EQ(dos::getcurdir(4, dir), 0);
  EXPECT_EQ(dir, "Mail\\In");

  // Changing drives moves to that drive's directory and back.
  dos::set_disk(D);
  EXPECT_EQ(dos::get_disk(), D);
  EXPECT_EQ(dos::host_cwd(), d_ + "/Mail/In");
  EXPECT_EQ(dos::current_dir(), "D:\\Mail\\In");
  dos::Stream* s = dos::fopen("here.txt", "w");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(dos::fclose(s), 0);
  EXPECT_TRUE(dos::file_exists("D:\\MAIL\\IN\\HERE.TXT"));
  EXPECT_TRUE(fs::exists(d_ + "/Mail/In/here.txt"));
  EXPECT_EQ(dos::host_path("\\F"), d_ + "/F");            // the current drive's root
  EXPECT_EQ(dos::host_path("..\\..\\..\\F"), d_ + "/F");  // never above it
  dos::set_disk(C);
  EXPECT_EQ(dos::host_cwd(), c_ + "/work");
  EXPECT_EQ(dos::current_dir(), "C:\\work");
  EXPECT_EQ(cwd(), c_) << "the process's working directory moved";
}

// What the process could not enter is no current directory either; a
// drive whose directory is gone is entered at its root.
TEST_F(Drives, ChangingToAMissingDirectoryFails) {
  EXPECT_EQ(dos::change_dir("D:\\NOWHERE"), -1);
  std::string dir = "unchanged";
  EXPECT_EQ(dos::getcurdir(4, dir), 0);
  EXPECT_EQ(dir, "");
  write_file(c_ + "/file", "x");
  errno = 0;
  EXPECT_EQ(dos::change_dir("FILE"), -1);
  EXPECT_EQ(errno, ENOTDIR);
  fs::create_directories(d_ + "/gone");
  ASSERT_EQ(dos::change_dir("D:\\GONE"), 0);
  fs::remove(d_ + "/gone");
  dos::set_disk(D);
  EXPECT_EQ(dos::current_dir(), "D:\\");
  EXPECT_EQ(cwd(), c_);
}

// Coming back to where the program was: the working directory it follows
// until it moves, or the directory it moved to; other drives keep theirs.
TEST_F(Drives, GoBackRestoresTheCurrentDriveAndDirectory) {
  fs::create_directories(c_ + "/work");
  fs::create_directories(d_ + "/x");
  const dos::Here start = dos::here();
  EXPECT_FALSE(start.own);
  ASSERT_EQ(dos::change_dir("D:\\X"), 0);
  dos::set_disk(D);
  ASSERT_EQ(dos::change_dir("\\"), 0);
  dos::go_back(start);
  EXPECT_EQ(dos::current_dir(), "C:\\");
  EXPECT_EQ(dos::host_path("REL"), "REL") << "relative to the working directory again";
  std::string dir;
  EXPECT_EQ(dos::getcurdir(4, dir), 0);
  EXPECT_EQ(dir, "");
  ASSERT_EQ(dos::change_dir("WORK"), 0);
  const dos::Here work = dos::here();
  EXPECT_TRUE(work.own);
  dos::set_disk(D);
  dos::go_back(work);
  EXPECT_EQ(dos::current_dir(), "C:\\work");
  EXPECT_EQ(dos::host_path("REL"), c_ + "/work/REL");
}

TEST_F(Drives, LeadingSeparatorPrefersTheDriveThenTheHost) {
  fs::create_directories(c_ + "/tmp");
  testsupport::TempDir host;
  std::string h = fs::canonical(host.path()).string();
  fs::create_directories(h + "/Sub");
  // On the drive (exists there): the drive.
  EXPECT_EQ(dos::host_path("\\TMP"), c_ + "/tmp");
  // Not on the drive, but on the host: the host path (tests, configuration).
  EXPECT_EQ(dos::host_path(h), h);
  EXPECT_EQ(dos::host_path(h + "/SUB/new.txt"), h + "/Sub/new.txt");
  // A new name in a directory of the drive: the drive.
  EXPECT_EQ(dos::host_path("\\TMP\\NEW"), c_ + "/tmp/NEW");
  // Nothing exists anywhere: the drive.
  EXPECT_EQ(dos::host_path("\\NO\\SUCH"), c_ + "/NO/SUCH");
  EXPECT_EQ(dos::host_path("\\NEWFILE"), c_ + "/NEWFILE");
  dos::Stream* s = dos::fopen(h + "/sub/x.txt", "w");
  ASSERT_NE(s, nullptr);
  dos::fclose(s);
  EXPECT_TRUE(fs::exists(h + "/Sub/x.txt"));
}

TEST(DriveMapMalformed, BadEntriesAreSkipped) {
  testsupport::TempDir e;
  std::string root = fs::canonical(e.path()).string();
  setenv("DOS_DRIVES", ("D=relative;;X;7=/tmp;E=" + root).c_str(), 1);
  dos::reload_drive_map();
  EXPECT_FALSE(dos::drive_exists(D));
  EXPECT_FALSE(dos::drive_exists(C));  // a map without C: has no C:
  EXPECT_TRUE(dos::drive_exists(E));
  EXPECT_EQ(dos::host_path("E:\\A"), root + "/A");
  unsetenv("DOS_DRIVES");
  dos::reload_drive_map();
  EXPECT_TRUE(dos::drive_exists(C));
}

TEST(SplitPath, SplitsAsFnsplit) {
  struct Case {
    const char* path;
    dos::PathParts parts;
  } cases[] = {
      {"C:\\HAM\\7PLUS\\PROG.P01", {"C:", "\\HAM\\7PLUS\\", "PROG", ".P01"}},
      {"prog.p01", {"", "", "prog", ".p01"}},
      {"/home/ham/file.tar.gz", {"", "/home/ham/", "file.tar", ".gz"}},
      {"D:NAME", {"D:", "", "NAME", ""}},
      {"dir\\", {"", "dir\\", "", ""}},
      {"..", {"", "", "..", ""}},
      {"a/.profile", {"", "a/", "", ".profile"}},
      {"", {"", "", "", ""}},
  };
  for (const auto& c : cases) {
    dos::PathParts p = dos::split_path(c.path);
    EXPECT_EQ(p.drive, c.parts.drive) << c.path;
    EXPECT_EQ(p.dir, c.parts.dir) << c.path;
    EXPECT_EQ(p.name, c.parts.name) << c.path;
    EXPECT_EQ(p.ext, c.parts.ext) << c.path;
  }
}

}  // namespace
