// The platform's shared state under several threads: each thread replaces
// the parts of a set in a directory of its own (names found in another
// case through the kept listings and the known directories, old files
// freed aside, renames, removes, searches) while another moves the current
// drive and directory around. Every directory ends byte for byte as the
// same work leaves it on one thread, and the seam counts every call.
// Run under ThreadSanitizer too, where a data race fails the run.
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/dosfs.h"
#include "platform/files/sys.h"
#include "platform/files/textfile.h"
#include "tests/support/testsupport.h"

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::write_file;

namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 25;
constexpr int kParts = 8;

std::string part_name(int i, bool upper) {
  return std::string(upper ? "SET\\PART.P0" : "set/part.p0") + static_cast<char>('1' + i);
}

std::string content(int worker, int round, int part) {
  std::string s =
      "worker " + std::to_string(worker) + " round " + std::to_string(round) + " part " + std::to_string(part) + "\n";
  for (int k = 0; k < part * 37 + round; ++k) s += static_cast<char>('A' + (k + worker) % 26);
  return s + "\n";
}

// A set of parts written in upper case, as morvi stores them.
void lay_out(const fs::path& top) {
  fs::create_directories(top / "Set");
  for (int i = 0; i < kParts; ++i)
    write_file(top / "Set" / ("PART.P0" + std::string(1, static_cast<char>('1' + i))), "old\n");
}

// What one thread does in its own directory `top`; false on the first
// thing that went wrong, with `why` saying what.
bool work(const std::string& top, int worker, std::string& why) {
  for (int round = 0; round < kRounds; ++round) {
    dos::ReleaseAside aside;
    dos::DirNames names(top + "/SET");
    for (int i = 0; i < kParts; ++i) {
      const std::string name = part_name(i, false).substr(4);
      dos::StreamHandle f(dos::fopen_in(names, name, "wb"));
      const std::string bytes = content(worker, round, i);
      if (!f || dos::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size() || f.close() != 0) {
        why = "writing " + name;
        return false;
      }
    }
    // The parts keep the spelling they had; names in any case find them.
    const std::string found = dos::host_path(top + "\\" + part_name(round % kParts, true));
    if (fs::path(found).filename() != "PART.P0" + std::string(1, static_cast<char>('1' + round % kParts))) {
      why = "looked up " + found;
      return false;
    }
    {
      dos::StreamHandle t(dos::fopen(top + "/set/extra.tmp", "w"));
      if (!t || dos::fputs("x\n", t.get()) < 0 || t.close() != 0) {
        why = "writing extra.tmp";
        return false;
      }
    }
    if (dos::rename(top + "\\SET\\EXTRA.TMP", top + "\\SET\\Extra.Out") != 0) {
      why = "renaming extra.tmp";
      return false;
    }
    const std::vector<bool> present = dos::entries_present(top + "/set", {"EXTRA.TMP", "extra.out", "part.p03"});
    if (present != std::vector<bool>{false, true, true}) {
      why = "entries present";
      return false;
    }
    int listed = 0;
    dos::FindData fd;
    for (int rc = dos::find_first(top + "\\SET\\*.P0?", 0, fd); rc == 0; rc = dos::find_next(fd)) ++listed;
    if (listed != kParts) {
      why = "found " + std::to_string(listed) + " parts";
      return false;
    }
    if (round + 1 < kRounds && dos::remove(top + "/Set/EXTRA.OUT") != 0) {
      why = "removing extra.out";
      return false;
    }
  }
  return true;
}

std::map<std::string, std::string> contents(const fs::path& top) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(top))
    if (e.is_regular_file()) out[fs::relative(e.path(), top).string()] = read_file(e.path());
  return out;
}

class Threads : public ::testing::Test {
 protected:
  void SetUp() override {
    top_ = fs::canonical(tmp_.path());
    fs::create_directories(top_ / "c" / "work");
    fs::create_directories(top_ / "d" / "mail");
    setenv("DOS_DRIVES", ("C=" + (top_ / "c").string() + ";D=" + (top_ / "d").string()).c_str(), 1);
    dos::reload_drive_map();
  }
  void TearDown() override {
    unsetenv("DOS_DRIVES");
    dos::reload_drive_map();
  }
  testsupport::TempDir tmp_;
  fs::path top_;
};

TEST_F(Threads, SetsInTheirOwnDirectoriesEndAsOnOneThread) {
  // On one thread: what every directory is to hold, and how many opens it takes.
  const fs::path alone = top_ / "alone";
  lay_out(alone);
  int opens_alone;
  {
    dos::sys::FailNth count("open", 1 << 30);
    std::string why;
    ASSERT_TRUE(work(alone.string(), 0, why)) << why;
    opens_alone = count.calls_seen();
  }
  const auto expected = contents(alone);
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(kParts + 1));

  std::vector<fs::path> tops;
  for (int t = 0; t < kThreads; ++t) {
    tops.push_back(top_ / ("t" + std::to_string(t)));
    lay_out(tops.back());
  }
  const dos::Here start = dos::here();
  std::vector<std::string> why(kThreads);
  std::vector<char> ok(kThreads, 0);
  std::string wander_why;
  int opens_all;
  {
    dos::sys::FailNth count("open", 1 << 30);
    std::vector<std::thread> threads;
    // Worker 0's bytes in every directory: each must match the lone run.
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        ok[static_cast<std::size_t>(t)] =
            work(tops[static_cast<std::size_t>(t)].string(), 0, why[static_cast<std::size_t>(t)]);
      });
    // The current drive and directory move meanwhile: the workers' paths
    // name their directories whole and do not follow.
    threads.emplace_back([&] {
      for (int i = 0; i < 200 && wander_why.empty(); ++i) {
        if (dos::change_dir(i % 2 ? "C:\\WORK" : "D:\\MAIL") != 0) wander_why = "change_dir";
        dos::set_disk(i % 3 ? 2 : 3);
        std::string dir;
        if (dos::getcurdir(0, dir) != 0) wander_why = "getcurdir";
        const std::string cwd = dos::current_dir();
        if (cwd != "C:\\work" && cwd != "D:\\mail" && cwd != "C:\\" && cwd != "D:\\") wander_why = "current_dir " + cwd;
        if (dos::host_path("X").empty()) wander_why = "host_path";
      }
    });
    for (auto& th : threads) th.join();
    opens_all = count.calls_seen();
  }
  dos::go_back(start);
  ASSERT_EQ(wander_why, "");
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_TRUE(ok[static_cast<std::size_t>(t)]) << "thread " << t << ": " << why[static_cast<std::size_t>(t)];
    EXPECT_EQ(contents(tops[static_cast<std::size_t>(t)]), expected) << "thread " << t;
  }
  EXPECT_EQ(opens_all, kThreads * opens_alone);
}

// Several threads create and remove files in one directory whose listing
// is kept: afterwards every name is found in another case, and no name that
// went is, as a reading of the directory would answer.
TEST_F(Threads, ChangesOfSeveralThreadsInOneDirectoryKeepItsListingTrue) {
  const fs::path shared = top_ / "shared";
  fs::create_directories(shared);
  for (int i = 0; i < 50; ++i) write_file(shared / ("OLD" + std::to_string(i) + ".DAT"), "old");
  ASSERT_EQ(fs::path(dos::host_path((shared / "old7.dat").string())).filename(), "OLD7.DAT");  // kept from now on
  constexpr int kFiles = 40;
  auto name = [](int t, int i) { return "t" + std::to_string(t) + "_" + std::to_string(i) + ".dat"; };
  auto upper = [](std::string n) {
    for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return n;
  };
  std::vector<std::string> why(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      std::string& w = why[static_cast<std::size_t>(t)];
      for (int i = 0; i < kFiles && w.empty(); ++i) {
        const std::string n = name(t, i);
        dos::StreamHandle f(dos::fopen((shared / n).string(), "w"));
        if (!f || f.close() != 0) w = "creating " + n;
        // Every third file goes again at once.
        if (i % 3 == 2 && dos::remove((shared / upper(n)).string()) != 0) w = "removing " + n;
        const std::string kept = name(t, i % 3 == 2 ? i - 1 : i);
        const std::string seen = dos::host_path((shared / upper(kept)).string());
        if (w.empty() && fs::path(seen).filename() != kept) w = "looked up " + seen;
      }
    });
  for (auto& th : threads) th.join();
  std::vector<std::string> names;
  std::vector<bool> wanted;
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(why[static_cast<std::size_t>(t)], "") << "thread " << t;
    for (int i = 0; i < kFiles; ++i) {
      names.push_back(upper(name(t, i)));
      wanted.push_back(i % 3 != 2);
    }
  }
  EXPECT_EQ(dos::entries_present(shared.string(), names), wanted);
  for (std::size_t k = 0; k < names.size(); ++k) {
    const fs::path found = dos::host_path((shared / names[k]).string());
    EXPECT_EQ(found.filename() != names[k], static_cast<bool>(wanted[k])) << names[k];
    EXPECT_EQ(fs::exists(found), static_cast<bool>(wanted[k])) << names[k];
  }
}

}  // namespace
