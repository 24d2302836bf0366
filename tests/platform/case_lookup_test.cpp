// Names are found without regard to case: open, create, rename, delete,
// exists, and the directory services.
#include <dirent.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/dosfs.h"
#include "platform/files/sys.h"
#include "platform/files/textfile.h"
#include "tests/support/testsupport.h"

namespace fs = std::filesystem;
using testsupport::list_dir;
using testsupport::read_file;
using testsupport::write_file;

namespace {

// Checks that the dos:: file calls reach existing files and directories whatever case the caller
// writes, and that new names keep the case given. The tests create entries under exact host names,
// call the dos:: functions with another spelling, then look at the result through list_dir,
// read_file or std::filesystem. HostPath tries the lookup alone from a table, CaseLookup goes
// through the operations built on it, and the DirNames tests hold a listing kept in an object to
// the same rules. Several cases put "abc" and "ABC" side by side, so the scratch directory must be
// on a host file system that tells case apart.
class CaseLookup : public testsupport::ScratchDir {};

// ---- host_path over a small tree --------------------------------------

struct LookupCase {
  // Also becomes the test's name, so it must be unique in the table and hold only letters, digits
  // and underscores.
  const char* name;
  std::vector<const char*> files;  // created first (directories end in '/')
  const char* path;                // as a program writes it
  const char* host;                // expected host path (relative to the scratch dir)
};

class HostPath : public testsupport::ScratchDir, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(HostPath, FindsExistingComponentsInAnyCase) {
  const LookupCase& c = GetParam();
  // Entries are made in the order of the row, so a directory is listed before the files in it.
  for (std::string f : c.files) {
    if (f.back() == '/') {
      fs::create_directories(f);
    } else {
      write_file(f, f);
    }
  }
  EXPECT_EQ(dos::host_path(c.path), c.host);
  // The same path given absolute, from the host root.
  EXPECT_EQ(dos::host_path(dir.string() + "/" + c.path), dir.string() + "/" + c.host);
}

// For "dot_dot_climbs", A is found as a, ".." takes it off again, and B and F are found as b and
// f, giving "b/f" with no dots left. Below a missing directory nothing can be looked up, so
// "NODIR\\Sub\\F" only has its separators changed.
INSTANTIATE_TEST_SUITE_P(Cases, HostPath,
                         ::testing::Values(LookupCase{"upper_finds_lower", {"prog.p01"}, "PROG.P01", "prog.p01"},
                                           LookupCase{"lower_finds_upper", {"PROG.P01"}, "prog.p01", "PROG.P01"},
                                           LookupCase{"missing_kept_as_given", {"other"}, "New.Txt", "New.Txt"},
                                           LookupCase{"directory_then_file",
                                                      {"tsthwin/", "tsthwin/tsthwin.in"},
                                                      "TSTHWIN\\TSTHWIN.IN",
                                                      "tsthwin/tsthwin.in"},
                                           LookupCase{"new_file_in_found_dir", {"Ham/"}, "HAM/NEW.DAT", "Ham/NEW.DAT"},
                                           LookupCase{"below_missing_dir_kept", {"x"}, "NODIR\\Sub\\F", "NODIR/Sub/F"},
                                           LookupCase{"exact_match_wins", {"abc", "ABC"}, "ABC", "ABC"},
                                           LookupCase{"exact_match_wins_lower", {"abc", "ABC"}, "abc", "abc"},
                                           LookupCase{
                                               "dots_and_doubled_separators", {"d/", "d/f"}, ".\\D\\\\.\\F", "d/f"},
                                           LookupCase{"dot_dot_climbs", {"a/", "b/", "b/f"}, "A\\..\\B\\F", "b/f"},
                                           LookupCase{"mixed_separators", {"a/", "a/b/", "a/b/c"}, "A/B\\C", "a/b/c"}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(CaseLookup, WithoutExactMatchTheFirstInHostOrderWins) {
  write_file("abc", "lower");
  write_file("ABC", "upper");
  // Whatever readdir lists first is the one found for a third spelling.
  std::string first;
  // The order of readdir belongs to the file system, so the expected name is read from the
  // directory here instead of being written into the test.
  DIR* d = opendir(".");
  ASSERT_NE(d, nullptr);
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "abc" || n == "ABC") {
      first = n;
      break;
    }
  }
  closedir(d);
  EXPECT_EQ(dos::host_path("Abc"), first);
}

TEST_F(CaseLookup, OpenAndCreateUseTheExistingSpelling) {
  write_file("PROG.P01", "part one");
  dos::Stream* s = dos::fopen("prog.p01", "rb");
  ASSERT_NE(s, nullptr);
  // Zeroed and larger than the 8 bytes in the file, so the text read is terminated for the
  // std::string below.
  char buf[16] = {};
  EXPECT_EQ(dos::fread(buf, 1, sizeof buf, s), 8u);
  EXPECT_EQ(std::string(buf), "part one");
  dos::fclose(s);

  // Writing "prog.p01" overwrites PROG.P01 instead of making a second file.
  s = dos::fopen("Prog.P01", "wb");
  ASSERT_NE(s, nullptr);
  dos::fputs("new", s);
  // Closed before the file is read back, since buffered output need not reach the host any
  // earlier.
  ASSERT_EQ(dos::fclose(s), 0);
  EXPECT_EQ(list_dir("."), std::vector<std::string>{"PROG.P01"});
  EXPECT_EQ(read_file("PROG.P01"), "new");

  // A new name is created as given.
  s = dos::fopen("MiXeD.TxT", "w");
  ASSERT_NE(s, nullptr);
  dos::fclose(s);
  EXPECT_TRUE(testsupport::exists("MiXeD.TxT"));
}

TEST_F(CaseLookup, ExistsSizeAndDirectoryTests) {
  write_file("DATA.BIN", "12345");
  fs::create_directory("Sub");
  EXPECT_TRUE(dos::file_exists("data.bin"));
  // A directory counts as existing, but file_size below gives -1 for it, the same as for a missing
  // name.
  EXPECT_TRUE(dos::file_exists("SUB"));
  EXPECT_FALSE(dos::file_exists("data.bi"));
  EXPECT_FALSE(dos::file_exists(""));
  EXPECT_EQ(dos::file_size("Data.Bin"), 5);
  EXPECT_EQ(dos::file_size("missing"), -1);
  EXPECT_EQ(dos::file_size("sub"), -1);
  EXPECT_TRUE(dos::is_directory("sub"));
  EXPECT_FALSE(dos::is_directory("data.bin"));
  // The host resolves the link's target itself, so that must be in the true spelling; only the
  // link's own name is looked up in any case.
  fs::create_symlink("DATA.BIN", "link");
  EXPECT_TRUE(dos::is_symlink("LINK"));
  EXPECT_FALSE(dos::is_symlink("data.bin"));
}

TEST_F(CaseLookup, RemoveFindsTheFileInAnyCase) {
  write_file("PROG.P01", "x");
  EXPECT_EQ(dos::remove("prog.p01"), 0);
  EXPECT_TRUE(list_dir(".").empty());
  EXPECT_EQ(dos::remove("prog.p01"), -1);
  // errno is checked straight after the failing call, before another call can change it.
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(CaseLookup, RenameFindsSourceAndRefusesAnExistingTarget) {
  write_file("PROG.P01", "one");
  write_file("other.dat", "two");
  EXPECT_EQ(dos::rename("prog.p01", "NEW.P01"), 0);
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"NEW.P01", "other.dat"}));
  // The target exists in another case: MS-DOS refuses, nothing changes.
  EXPECT_EQ(dos::rename("new.p01", "OTHER.DAT"), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(read_file("other.dat"), "two");
  EXPECT_EQ(dos::rename("missing", "x"), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(CaseLookup, RenameToTheSameNameInAnotherCaseChangesTheSpelling) {
  write_file("prog.p01", "x");
  // Looking up the target finds the source file itself here, which must not count as an existing
  // target as it does in the test above.
  EXPECT_EQ(dos::rename("PROG.P01", "Prog.P01"), 0);
  EXPECT_EQ(list_dir("."), std::vector<std::string>{"Prog.P01"});
  EXPECT_EQ(dos::rename("prog.p01", "Prog.P01"), 0);  // already so spelled
  EXPECT_EQ(list_dir("."), std::vector<std::string>{"Prog.P01"});
}

TEST_F(CaseLookup, RenameMovesIntoADirectoryFoundInAnyCase) {
  fs::create_directory("Store");
  write_file("f.txt", "x");
  // Only the directory part is matched to what exists; the new last name keeps its capitals.
  EXPECT_EQ(dos::rename("F.TXT", "STORE\\G.TXT"), 0);
  EXPECT_EQ(list_dir("Store"), std::vector<std::string>{"G.TXT"});
}

TEST_F(CaseLookup, DirectoryServicesFindDirectoriesInAnyCase) {
  fs::create_directory("sub");
  EXPECT_EQ(dos::mkdir("SUB"), -1);  // exists already, in another case
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(dos::mkdir("SUB\\Inner"), 0);
  EXPECT_TRUE(fs::is_directory("sub/Inner"));
  // The canonical form has symbolic links resolved, which is the form host_cwd is compared with.
  const fs::path top = fs::canonical(dir);
  // Moves only the directory that the dos:: calls start from. The process stays in the scratch
  // directory, which is why the fs:: checks here can go on using paths from the top.
  EXPECT_EQ(dos::change_dir("SUB\\INNER"), 0);
  EXPECT_EQ(dos::host_cwd(), (top / "sub" / "Inner").string());
  EXPECT_EQ(dos::change_dir(".."), 0);
  EXPECT_EQ(dos::host_cwd(), (top / "sub").string());
  // A failed change leaves the current directory where it was, in sub.
  EXPECT_EQ(dos::change_dir("NOWHERE"), -1);
  EXPECT_EQ(dos::host_cwd(), (top / "sub").string());
  EXPECT_EQ(fs::current_path(), dir) << "the process's working directory moved";
  // host_path turns a name relative to the dos:: current directory into one that the host calls
  // can use, so the file lands in sub.
  write_file(dos::host_path("file"), "x");
  EXPECT_TRUE(fs::exists(dir / "sub" / "file"));
  EXPECT_EQ(dos::change_dir("FILE"), -1);
  EXPECT_EQ(errno, ENOTDIR);
  // Back to the top, from where the names starting with "sub" below are resolved.
  EXPECT_EQ(dos::change_dir(".."), 0);
  EXPECT_EQ(dos::rmdir("sub\\INNER"), 0);
  EXPECT_FALSE(fs::exists("sub/Inner"));
  EXPECT_EQ(dos::rmdir("SUB"), -1);  // not empty: holds "file"
  EXPECT_EQ(dos::remove("Sub\\File"), 0);
  EXPECT_EQ(dos::rmdir("SUB"), 0);
  EXPECT_TRUE(list_dir(".").empty());
}

TEST_F(CaseLookup, FailuresOfTheSeamAreReturned) {
  write_file("a", "x");
  {
    // Set up before the call it is to upset: the first host rename fails with EACCES, and
    // dos::rename has to pass that errno on. The block limits the failure to this one check.
    dos::sys::FailNth fail("rename", 1, EACCES);
    EXPECT_EQ(dos::rename("A", "b"), -1);
    EXPECT_EQ(errno, EACCES);
  }
  EXPECT_EQ(list_dir("."), std::vector<std::string>{"a"});
  {
    dos::sys::FailNth fail("unlink", 1, EROFS);
    // The file has to survive this failed removal, as the lookups at the end of the test still
    // need it.
    EXPECT_EQ(dos::remove("A"), -1);
    EXPECT_EQ(errno, EROFS);
  }
  {
    dos::sys::FailNth fail("mkdir", 1, ENOSPC);
    EXPECT_EQ(dos::mkdir("D"), -1);
    EXPECT_EQ(errno, ENOSPC);
  }
  {
    // A directory that cannot be listed: the name is kept as given. (Read
    // anew: a listing from the calls above would still answer.)
    dos::FreshLookups fresh;
    dos::sys::FailNth fail("opendir", 1);
    EXPECT_EQ(dos::host_path("A"), "A");
  }
  // With opendir working again the name is found, so the failed listing has left no lasting answer
  // behind.
  EXPECT_EQ(dos::host_path("A"), "a");
}

}  // namespace

namespace {

// One reading of a directory serves many lookups, with the rules of host_path.
TEST(DirNames, FindsNamesAsHostPathDoes) {
  testsupport::TempDir t;
  const auto d = t.path();
  testsupport::write_file(d / "PROG.P01", "a");
  testsupport::write_file(d / "prog.p02", "b");
  testsupport::write_file(d / "Prog.P02", "c");
  // Built after the files are written, since its one reading of the directory has to include them.
  dos::DirNames names(d.string());
  EXPECT_EQ(names.host_path("prog.p01"), (d / "PROG.P01").string());
  EXPECT_EQ(names.host_path("prog.p02"), (d / "prog.p02").string());  // the exact name wins
  EXPECT_EQ(names.host_path("prog.p03"), (d / "prog.p03").string());  // none: as given
  // Neither file is spelled exactly so and both match, so the winner depends on host order; the
  // expected name is therefore taken from dos::host_path.
  EXPECT_EQ(names.host_path("PROG.P02"), dos::host_path((d / "PROG.P02").string()));
  // Puts a name into the listing without a file being made, and the next lookup finds it in
  // another case.
  names.add("prog.p03");
  EXPECT_EQ(names.host_path("PROG.P03"), (d / "prog.p03").string());
}

TEST(DirNames, CurrentDirectoryGivesPlainNames) {
  testsupport::TempDir t;
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(t.path());
  testsupport::write_file("ABC.7PL", "x");
  // For "." the result is the bare name, with no "./" in front.
  dos::DirNames here(".");
  EXPECT_EQ(here.host_path("abc.7pl"), "ABC.7PL");
  EXPECT_EQ(here.host_path("new.7pl"), "new.7pl");
  // Restored before t goes out of scope, so the process is not left in the temporary directory.
  // The checks above are EXPECT, not ASSERT, so a failing one still gets here.
  std::filesystem::current_path(old);
}

}  // namespace
