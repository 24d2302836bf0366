// Names looked up in any case are answered from the directory's listing
// while the directory is unchanged; changes by other programs are seen, the
// platform's own creates, removes and renames keep the listing current.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/files/dosfs.h"
#include "platform/files/sys.h"
#include "platform/files/textfile.h"
#include "tests/support/testsupport.h"

namespace fs = std::filesystem;
using testsupport::write_file;

namespace {

int g_reads = 0;
DIR* counting_opendir(const char* path) {
  ++g_reads;
  return dos::sys::real_calls().opendir(path);
}

class Listings : public testsupport::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    fs::create_directory("d");
    write_file("d/Alpha.txt", "a");
    write_file("d/beta.TXT", "b");
    settle("d");
    settle(".");
    dos::sys::calls().opendir = counting_opendir;
    g_reads = 0;
  }
  // The directory was last changed long ago: a change now gives it another time.
  static void settle(const fs::path& p) {
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  dos::sys::ScopedCalls restore_;
};

TEST_F(Listings, NamesInAnyCaseFromOneReading) {
  EXPECT_EQ(dos::host_path("d/ALPHA.TXT"), "d/Alpha.txt");
  EXPECT_EQ(dos::host_path("d\\Beta.txt"), "d/beta.TXT");
  EXPECT_EQ(dos::host_path("d/GAMMA.TXT"), "d/GAMMA.TXT");  // none: as given
  EXPECT_FALSE(dos::file_exists("d/GAMMA.TXT"));
  EXPECT_TRUE(dos::file_exists("d/alpha.TXT"));
  EXPECT_EQ(g_reads, 1);
  // The exact name needs no listing at all.
  EXPECT_EQ(dos::host_path("d/Alpha.txt"), "d/Alpha.txt");
  EXPECT_EQ(g_reads, 1);
}

TEST_F(Listings, ChangesByOtherProgramsAreSeen) {
  EXPECT_EQ(dos::host_path("d/GAMMA.TXT"), "d/GAMMA.TXT");
  std::ofstream("d/Gamma.txt") << "g";  // another program, not through the platform
  EXPECT_EQ(dos::host_path("d/GAMMA.TXT"), "d/Gamma.txt");
  settle("d");
  EXPECT_EQ(dos::host_path("d/ALPHA.TXT"), "d/Alpha.txt");
  fs::remove("d/Alpha.txt");
  EXPECT_EQ(dos::host_path("d/ALPHA.TXT"), "d/ALPHA.TXT");
  EXPECT_FALSE(dos::file_exists("d/ALPHA.TXT"));
}

TEST_F(Listings, OwnCreatesRemovesAndRenamesKeepTheListing) {
  EXPECT_EQ(dos::host_path("d/ALPHA.TXT"), "d/Alpha.txt");
  ASSERT_EQ(g_reads, 1);
  dos::Stream* f = dos::fopen("d/NEW.TXT", "w");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(dos::fclose(f), 0);
  EXPECT_EQ(dos::host_path("d/new.txt"), "d/NEW.TXT");
  ASSERT_EQ(dos::rename("d/new.txt", "d/Other.txt"), 0);
  EXPECT_EQ(dos::host_path("d/OTHER.TXT"), "d/Other.txt");
  EXPECT_EQ(dos::host_path("d/new.txt"), "d/new.txt");
  ASSERT_EQ(dos::remove("d/OTHER.txt"), 0);
  EXPECT_EQ(dos::host_path("d/OTHER.TXT"), "d/OTHER.TXT");
  ASSERT_EQ(dos::remove("d/ALPHA.TXT"), 0);
  EXPECT_EQ(dos::host_path("d/alpha.txt"), "d/alpha.txt");
  EXPECT_EQ(g_reads, 1);
  // What the listing says is what the directory holds.
  EXPECT_EQ(testsupport::list_dir("d"), (std::vector<std::string>{"beta.TXT"}));
}

// A file written under a working name and then put in place, over an old
// file of that name or as a new one, as each received part is.
TEST_F(Listings, OwnReplacesKeepTheListing) {
  EXPECT_EQ(dos::host_path("d/ALPHA.TXT"), "d/Alpha.txt");
  ASSERT_EQ(g_reads, 1);
  for (const char* target : {"d/Alpha.txt", "d/Fresh.txt"}) {
    dos::Stream* f = dos::fopen("d/WORK.TMP", "w");
    ASSERT_NE(f, nullptr);
    ASSERT_GE(dos::fputs(target, f), 0);
    ASSERT_EQ(dos::fclose(f), 0);
    ASSERT_EQ(dos::replace("d/WORK.TMP", target), 0);
    EXPECT_EQ(dos::host_path("d/work.tmp"), "d/work.tmp") << target;
    EXPECT_FALSE(dos::file_exists("d/work.tmp")) << target;
  }
  EXPECT_EQ(dos::host_path("d/FRESH.TXT"), "d/Fresh.txt");
  EXPECT_EQ(dos::host_path("d/ALPHA.TXT"), "d/Alpha.txt");
  EXPECT_EQ(g_reads, 1);
  EXPECT_EQ(testsupport::list_dir("d"), (std::vector<std::string>{"Alpha.txt", "Fresh.txt", "beta.TXT"}));
  EXPECT_EQ(testsupport::read_file("d/Alpha.txt"), "d/Alpha.txt");
  // A change by another program after ours is still seen.
  std::ofstream("d/Gamma.txt") << "g";
  EXPECT_EQ(dos::host_path("d/GAMMA.TXT"), "d/Gamma.txt");
}

// Another program that changes the directory while one of our own calls is
// under way is not hidden by what that call tells the listing.
int g_intrusions = 0;
int intruding_open(const char* path, int flags, mode_t mode) {
  if (g_intrusions-- > 0) {
    const int fd = dos::sys::real_calls().open("d/Intruder.txt", O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) dos::sys::real_calls().close(fd);
  }
  return dos::sys::real_calls().open(path, flags, mode);
}

TEST_F(Listings, ChangeByAnotherProgramDuringAnOwnCallIsSeen) {
  EXPECT_EQ(dos::host_path("d/INTRUDER.TXT"), "d/INTRUDER.TXT");
  dos::sys::calls().open = intruding_open;
  for (const char* mode : {"a", "w"}) {  // an existing file: no change of ours
    g_intrusions = 1;
    dos::Stream* f = dos::fopen("d/Alpha.txt", mode);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(dos::fclose(f), 0);
    EXPECT_EQ(dos::host_path("d/INTRUDER.TXT"), "d/Intruder.txt") << mode;
    fs::remove("d/Intruder.txt");
    EXPECT_EQ(dos::host_path("d/INTRUDER.TXT"), "d/INTRUDER.TXT");
  }
}

// Lock files and the mail files of other programs are looked up as the
// directory is now.
TEST_F(Listings, FreshLookupsReadTheDirectory) {
  EXPECT_EQ(dos::host_path("d/ALPHA.TXT"), "d/Alpha.txt");
  {
    dos::FreshLookups fresh;
    EXPECT_EQ(dos::host_path("d/ALPHA.TXT"), "d/Alpha.txt");
    EXPECT_EQ(dos::host_path("D/BETA.TXT"), "d/beta.TXT");  // the working directory, then d
  }
  EXPECT_EQ(g_reads, 4);
  EXPECT_EQ(dos::host_path("D/ALPHA.TXT"), "d/Alpha.txt");  // both listings read once more
  EXPECT_EQ(dos::host_path("D/BETA.TXT"), "d/beta.TXT");
  EXPECT_EQ(g_reads, 5);
}

// Many names asked after at once: one reading for all, in any case, and the
// answers follow changes by other programs as single lookups do.
TEST_F(Listings, ManyNamesFromOneReading) {
  const std::vector<std::string> names = {"ALPHA.TXT", "Beta.txt", "gamma.txt", "alpha.txt"};
  EXPECT_EQ(dos::entries_present("d", names), (std::vector<bool>{true, true, false, true}));
  EXPECT_EQ(dos::entries_present("D\\", names), (std::vector<bool>{true, true, false, true}));
  EXPECT_EQ(g_reads, 2);                // the working directory (to find D), then d once
  std::ofstream("d/GAMMA.TXT") << "g";  // another program
  EXPECT_EQ(dos::entries_present("d", names), (std::vector<bool>{true, true, true, true}));
  EXPECT_EQ(g_reads, 3);
  fs::create_symlink("nowhere", "d/link.p01");  // dangling: present, for the caller to ask about
  EXPECT_EQ(dos::entries_present("d", {"LINK.P01", "link.p02"}), (std::vector<bool>{true, false}));
  EXPECT_EQ(dos::entries_present("missing", names), (std::vector<bool>(4, false)));
}

// The names a search finds, in its order.
std::vector<std::string> found_by(const std::string& pattern) {
  std::vector<std::string> out;
  dos::FindData fd;
  for (int r = dos::find_first(pattern, 0, fd); r == 0; r = dos::find_next(fd)) out.push_back(fd.name);
  return out;
}
// The files of `dir` as the host lists them now.
std::vector<std::string> host_order(const char* dir) {
  std::vector<std::string> out;
  DIR* d = opendir(dir);
  while (struct dirent* e = readdir(d))
    if (e->d_name[0] != '.') out.push_back(e->d_name);
  closedir(d);
  return out;
}

int g_entries = 0;
struct dirent* counting_readdir(DIR* d) {
  struct dirent* e = dos::sys::real_calls().readdir(d);
  if (e) ++g_entries;
  return e;
}

// A search of a directory unchanged since it was read takes the names of that
// reading; after any change, by another program or our own, it reads the
// directory again, so the names always come in the host's current order.
TEST_F(Listings, SearchesReadOnlyAChangedDirectory) {
  for (int i = 0; i < 40; ++i) write_file("d/F" + std::to_string(i) + ".P02", "x");
  dos::sys::calls().readdir = counting_readdir;
  EXPECT_EQ(found_by("d/*.*"), host_order("d"));
  const int one_reading = g_entries;
  std::vector<std::string> parts = host_order("d");
  std::erase_if(parts, [](const std::string& n) { return n.find(".P02") == std::string::npos; });
  EXPECT_EQ(found_by("d/*.P02"), parts);
  EXPECT_EQ(dos::host_path("d/f7.p02"), "d/F7.P02");
  EXPECT_EQ(g_entries, one_reading);
  std::ofstream("d/Other.P02") << "o";  // another program
  EXPECT_EQ(found_by("d/*.*"), host_order("d"));
  const int before_own = g_entries;
  dos::Stream* f = dos::fopen("d/OWN.P02", "w");  // our own: the listing knows it, not its place
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(dos::fclose(f), 0);
  EXPECT_EQ(dos::host_path("d/own.p02"), "d/OWN.P02");
  EXPECT_EQ(g_entries, before_own);
  EXPECT_EQ(found_by("d/*.*"), host_order("d"));
  EXPECT_GT(g_entries, before_own);
}

// Two spellings of one name: the first the host lists answers; once it is
// removed through the platform, the other; once both are gone, none.
TEST_F(Listings, SpellingsOfOneNameGoOneByOne) {
  write_file("d/ALPHA.TXT", "A");
  settle("d");
  std::vector<std::string> spellings;
  for (const auto& n : host_order("d"))
    if (n == "Alpha.txt" || n == "ALPHA.TXT") spellings.push_back(n);
  ASSERT_EQ(spellings.size(), 2u);
  EXPECT_EQ(dos::host_path("d/alpha.txt"), "d/" + spellings[0]);
  ASSERT_EQ(dos::remove("d/" + spellings[0]), 0);
  EXPECT_EQ(dos::host_path("d/alpha.txt"), "d/" + spellings[1]);
  EXPECT_TRUE(dos::file_exists("d/alpha.TXT"));
  ASSERT_EQ(dos::remove("d/" + spellings[1]), 0);
  EXPECT_EQ(dos::host_path("d/alpha.txt"), "d/alpha.txt");
  EXPECT_FALSE(dos::file_exists("d/alpha.TXT"));
  EXPECT_EQ(g_reads, 1);  // all from the one listing, kept current by the removes
}

// The names of a set's directory come from the kept listing when there is
// one, one reading for many, and the platform's own creates are seen at
// once; a change by another program meanwhile is not. Without a kept
// listing each reads its own and starts none (a listing kept costs every
// create in its directory two stats).
TEST_F(Listings, DirNamesShareTheKeptListing) {
  {
    const dos::DirNames a("d"), b("d");
    EXPECT_EQ(b.host_path("ALPHA.TXT"), "d/Alpha.txt");
  }
  EXPECT_EQ(g_reads, 2);
  EXPECT_EQ(dos::host_path("d/ALPHA.TXT"), "d/Alpha.txt");  // the lookups keep theirs
  const dos::DirNames first("d");
  const dos::DirNames second("d");
  EXPECT_EQ(g_reads, 3);
  EXPECT_EQ(second.host_path("BETA.TXT"), "d/beta.TXT");
  dos::Stream* f = dos::fopen("d/Part.P01", "w");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(dos::fclose(f), 0);
  EXPECT_EQ(first.host_path("PART.P01"), "d/Part.P01");
  std::ofstream("d/Other.P02") << "o";                      // another program
  EXPECT_EQ(dos::host_path("d/OTHER.P02"), "d/Other.P02");  // the lookups read d again
  EXPECT_EQ(g_reads, 4);
  EXPECT_EQ(first.host_path("OTHER.P02"), "d/OTHER.P02");
  EXPECT_EQ(first.host_path("beta.txt"), "d/beta.TXT");
  const dos::DirNames third("d");
  EXPECT_EQ(third.host_path("OTHER.P02"), "d/Other.P02");
  EXPECT_EQ(g_reads, 4);
}

// A reading cut short by an error is no listing: the search fails, and the
// next lookup reads the whole directory.
TEST_F(Listings, ReadingCutShortIsNotKept) {
  {
    dos::sys::FailNth fail("readdir", 2);
    dos::host_path("d/BETA.TXT");
  }
  EXPECT_EQ(dos::host_path("d/BETA.TXT"), "d/beta.TXT");
  settle("d");
  {
    dos::sys::FailNth fail("readdir", 2);
    dos::FindData fd;
    EXPECT_EQ(dos::find_first("d/*.*", 0, fd), -1);
    EXPECT_EQ(errno, EIO);
  }
  EXPECT_EQ(found_by("d/*.TXT"), host_order("d"));
}

// A directory found in another case is remembered while it is the same
// directory; one that took its place is found anew.
TEST_F(Listings, DirectoryReplacedUnderItsNameIsFoundAgain) {
  fs::create_directories("Top/Sub");
  write_file("Top/Sub/f", "1");
  EXPECT_EQ(dos::host_path("TOP\\SUB\\F"), "Top/Sub/f");
  fs::rename("Top/Sub", "Top/Old");
  fs::create_directory("Top/sub");
  write_file("Top/sub/F", "2");
  EXPECT_EQ(dos::host_path("TOP\\SUB\\F"), "Top/sub/F");
  fs::rename("Top", "top2");
  EXPECT_EQ(dos::host_path("TOP\\SUB\\F"), "TOP/SUB/F");
  EXPECT_EQ(dos::host_path("TOP2\\SUB\\F"), "top2/sub/F");
}

}  // namespace
