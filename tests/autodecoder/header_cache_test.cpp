// What the walk keeps of waiting first parts between runs: an entry holds
// only for the same file, a damaged or foreign file holds nothing, and a run
// beside a cache that no longer fits the directory is the run without one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "autodecoder/morvi.h"
#include "tests/autodecoder/station.h"

namespace {

using namespace station;
using testsupport::list_dir;
using testsupport::read_file;
using testsupport::write_file;
namespace fs = std::filesystem;

morvi::FileState facts() {
  morvi::FileState st;
  st.callsign = "DL9AAA";
  st.subject = "w 100%\x01";
  st.auto7p = true;
  st.mailbox = "DB0XYZ.#BAY";
  st.name = "A B";
  st.file_name = "A B.ZIP";
  st.part = 1;
  st.total = 3;
  st.is_part = true;
  st.short_name = "A B.7MF";
  return st;
}

void expect_same(const morvi::FileState& a, const morvi::FileState& b) {
  EXPECT_EQ(a.callsign, b.callsign);
  EXPECT_EQ(a.subject, b.subject);
  EXPECT_EQ(a.auto7p, b.auto7p);
  EXPECT_EQ(a.mailbox, b.mailbox);
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.file_name, b.file_name);
  EXPECT_EQ(a.part, b.part);
  EXPECT_EQ(a.total, b.total);
  EXPECT_EQ(a.is_part, b.is_part);
  EXPECT_EQ(a.short_name, b.short_name);
}

struct Validity {
  const char* name;
  // Changes the id asked with, or the kept file; true when the entry holds after it.
  std::function<void(morvi::FileId&, const fs::path&)> change;
  bool holds;
};

void PrintTo(const Validity& v, std::ostream* os) { *os << v.name; }

class CacheValidity : public ::testing::TestWithParam<Validity> {
 protected:
  testsupport::TempDir tmp;
  fs::path file() const { return tmp.path() / "MORVI.HDR"; }
  fs::path temp() const { return tmp.path() / "MORVI-HDR.NEW"; }
};

const morvi::FileId kId{4711, 524, 1798786273, 890359300};

void replace_text(const fs::path& p, const std::string& from, const std::string& to) {
  std::string text = read_file(p);
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  write_file(p, text);
}

TEST_P(CacheValidity, AnEntryHoldsOnlyForTheSameFile) {
  {
    morvi::HeaderCache cache;
    cache.begin(file().string(), temp().string());
    cache.keep("A B.P01", kId, facts());
    cache.keep("OTHER.P01", morvi::FileId{1, 2, 3, 4}, facts());
    cache.finish();
  }
  ASSERT_TRUE(testsupport::exists(file()));
  EXPECT_FALSE(testsupport::exists(temp()));
  morvi::FileId asked = kId;
  GetParam().change(asked, file());
  morvi::HeaderCache cache;
  cache.begin(file().string(), temp().string());
  morvi::FileState st;
  EXPECT_EQ(cache.find("A B.P01", asked, st), GetParam().holds);
  if (GetParam().holds) expect_same(st, facts());
  // Never for another name, whatever the id.
  EXPECT_FALSE(cache.find("a b.p01", asked, st));
}

INSTANTIATE_TEST_SUITE_P(
    Rules, CacheValidity,
    ::testing::Values(
        Validity{"unchanged", [](morvi::FileId&, const fs::path&) {}, true},
        Validity{"other_inode", [](morvi::FileId& id, const fs::path&) { ++id.inode; }, false},
        Validity{"other_size", [](morvi::FileId& id, const fs::path&) { --id.size; }, false},
        Validity{"other_mtime_second", [](morvi::FileId& id, const fs::path&) { ++id.mtime_sec; }, false},
        Validity{"other_mtime_nanosecond", [](morvi::FileId& id, const fs::path&) { ++id.mtime_nsec; }, false},
        Validity{"missing", [](morvi::FileId&, const fs::path& p) { fs::remove(p); }, false},
        Validity{"other_version",
                 [](morvi::FileId&, const fs::path& p) { replace_text(p, "MORVI.HDR 1\n", "MORVI.HDR 2\n"); }, false},
        // One byte of an entry changed: the checksum no longer fits.
        Validity{"damaged_entry", [](morvi::FileId&, const fs::path& p) { replace_text(p, "DL9AAA", "DL9AAB"); },
                 false},
        Validity{"cut_short",
                 [](morvi::FileId&, const fs::path& p) {
                   const std::string text = read_file(p);
                   write_file(p, text.substr(0, text.rfind("end ")));
                 },
                 false},
        Validity{"count_wrong", [](morvi::FileId&, const fs::path& p) { replace_text(p, "end 2 ", "end 3 "); }, false},
        Validity{"empty", [](morvi::FileId&, const fs::path& p) { write_file(p, ""); }, false}),
    [](const ::testing::TestParamInfo<Validity>& case_info) { return std::string(case_info.param.name); });

// ---- whole runs --------------------------------------------------------------

struct Waiting {
  Station st;
  std::map<std::string, Bytes> a, b;
  Waiting() {
    a = encode(Bytes(600, 'a'), "WA.BIN", 248);
    b = encode(Bytes(400, 'b'), "WB.BIN", 248);
  }
  // Parts 1 and 3 of WA (3 parts) and part 2 of WB (2 parts) wait.
  Bytes forward() const {
    auto msg = [](const std::string& name, const Bytes& part) {
      return message("SP DL1ABC @ DB0XYZ.#BAY.DEU.EU < DL9AAA", name, {"R:261224/0700Z @:DB0XYZ.#BAY.DEU.EU"}, part);
    };
    return msg("wa.p01", a.at("wa.p01")) + msg("wa.p03", a.at("wa.p03")) + msg("wb.p02", b.at("wb.p02"));
  }
};

std::map<std::string, Bytes> files_of(const fs::path& dir) {
  std::map<std::string, Bytes> out;
  for (const auto& n : list_dir(dir))
    if (fs::is_regular_file(dir / n)) out[n] = read_file(dir / n);
  return out;
}

TEST(CacheRuns, AnUnchangedWalkLeavesTheCacheAsItIs) {
  Waiting w;
  w.st.write_forward(w.forward());
  ASSERT_EQ(w.st.run().exit_code, 0);
  const fs::path hdr = w.st.home / "MORVI.HDR";
  ASSERT_TRUE(testsupport::exists(hdr));
  const std::string kept = read_file(hdr);
  EXPECT_EQ(kept.substr(0, 12), "MORVI.HDR 1\n");
  EXPECT_NE(kept.find("WA.P01 "), std::string::npos);
  struct stat before {};
  ASSERT_EQ(::stat(hdr.c_str(), &before), 0);
  const RunResult again = w.st.run();
  EXPECT_EQ(again.exit_code, 0);
  struct stat after {};
  ASSERT_EQ(::stat(hdr.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(read_file(hdr), kept);
  EXPECT_FALSE(testsupport::exists(w.st.home / "MORVI-HDR.NEW"));
}

// The first part changes under a kept entry: it now holds part 1 of WB, so
// the set to test is WB's. A walk that trusted the entry would test WA's
// parts instead; the run must be exactly the run without a cache.
TEST(CacheRuns, ARunBesideAStaleCacheIsTheRunWithoutOne) {
  Waiting w;
  w.st.write_forward(w.forward());
  ASSERT_EQ(w.st.run().exit_code, 0);
  ASSERT_TRUE(testsupport::exists(w.st.home / "MORVI.HDR"));
  const auto msg =
      message("SP DL1ABC @ DB0XYZ.#BAY.DEU.EU < DL9BBB", "wb.p01", {"R:261224/0800Z @:DB0ABC"}, w.b.at("wb.p01"));
  write_file(w.st.plus / "WA.P01", msg);
  const auto plus = files_of(w.st.plus);
  const Bytes stale = read_file(w.st.home / "MORVI.HDR");

  auto run_from = [&](bool with_cache) {
    for (const auto& n : list_dir(w.st.plus)) fs::remove(w.st.plus / n);
    for (const auto& [n, bytes] : plus) write_file(w.st.plus / n, bytes);
    if (with_cache)
      write_file(w.st.home / "MORVI.HDR", stale);
    else
      fs::remove(w.st.home / "MORVI.HDR");
    fs::remove(w.st.import);
    const RunResult r = w.st.run();
    std::map<std::string, Bytes> home = files_of(w.st.home);
    home.erase("MORVI.RUN");  // the time of the run
    home.erase("MORVI.HDR");  // the inodes of the files written again
    return std::make_tuple(r.exit_code, r.output, files_of(w.st.plus), files_of(w.st.decoded), home,
                           testsupport::exists(w.st.import) ? read_file(w.st.import) : Bytes());
  };
  const auto with = run_from(true);
  const auto without = run_from(false);
  EXPECT_EQ(std::get<0>(with), std::get<0>(without));
  EXPECT_EQ(std::get<1>(with), std::get<1>(without));
  EXPECT_NE(std::get<1>(without).find("Testing: WB.P02"), std::string::npos) << std::get<1>(without);
  EXPECT_EQ(std::get<2>(with), std::get<2>(without));
  EXPECT_EQ(std::get<3>(with), std::get<3>(without));
  EXPECT_EQ(std::get<4>(with), std::get<4>(without));
  EXPECT_EQ(std::get<5>(with), std::get<5>(without));
}

}  // namespace
