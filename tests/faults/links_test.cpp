// Planted links and hostile names. A link of any name that a program writes
// (in the 7PLUS, decoded, program, sent-file and working directories,
// dangling or pointing at a file outside, in either case) is replaced or
// refused, never written through; and names from mail (separators, drive
// letters, "..", device names, control bytes, 255 bytes, the programs' own
// file names) create, write or delete nothing outside their directory.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "codec/line_format.h"
#include "tests/faults/scenario.h"

namespace {

namespace fs = std::filesystem;
using faults::MailScenario;
using station::Bytes;
using testsupport::read_file;
using testsupport::write_file;

enum class Where { plus, decoded, home, sent };

struct LinkCase {
  Where where;
  const char* name;
  // The terminal program holds the import file, so the mail waits in the queue.
  bool import_busy = false;
};

std::string case_name(const LinkCase& c) {
  static const char* const dirs[] = {"in7plus_", "indecoded_", "inhome_", "insent_"};
  std::string n = dirs[static_cast<int>(c.where)];
  for (const char* p = c.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return c.import_busy ? n + "_import_busy" : n;
}

const LinkCase kLinks[] = {
    {Where::plus, "ALPHA.P01"},         {Where::plus, "alpha.p02"},          {Where::plus, "BETA.P02"},
    {Where::plus, "BETA.COR"},          {Where::plus, "beta.7mf"},           {Where::plus, "BETA.7MF"},
    {Where::plus, "beta.err"},          {Where::plus, "BETA.ERR"},           {Where::plus, "GAMMA.ERR"},
    {Where::plus, "~MORVI-SCAN.TMP"},   {Where::plus, "beta.7mf-new"},       {Where::plus, "beta.err-new"},
    {Where::plus, "MORVI-WAITING.LST"}, {Where::plus, "MORVI-WAITING.NEW"},  {Where::plus, "alpha.bin"},
    {Where::plus, "ALPHA.BIN"},         {Where::plus, "beta.bin"},           {Where::decoded, "ALPHA.BIN"},
    {Where::decoded, "BETA.BIN"},       {Where::decoded, "~MORVI-COPY.TMP"}, {Where::home, "MORVI.TMP"},
    {Where::sent, "gamma.cor"},         {Where::sent, "GAMMA.COR"},          {Where::home, "MORVI.OUT", true},
    {Where::home, "morvi.out", true},   {Where::home, "MORVI.OUT"},
};

class Links : public ::testing::TestWithParam<std::tuple<LinkCase, bool>> {};

// Two runs of morvi with the link in place: the file outside keeps its
// bytes, and a dangling link makes nothing appear outside.
TEST_P(Links, MorviNeverWritesThroughALink) {
  const auto& [c, dangling] = GetParam();
  MailScenario sc;
  const fs::path outside = sc.st.top / "outside";
  fs::create_directories(outside);
  const fs::path target = outside / "target";
  if (!dangling) write_file(target, "precious");
  const fs::path dirs[] = {sc.st.plus, sc.st.decoded, sc.st.home, sc.sent_dir};
  fs::create_symlink(target, dirs[static_cast<int>(c.where)] / c.name);
  // Not in the lock's own format, and fresh: busy for the whole run.
  if (c.import_busy) write_file(sc.st.import.parent_path() / "MAIL.lck", "terminal\n");
  for (int i = 0; i < 2; ++i) faults::run_in_child({}, [&] { return sc.run_morvi(); });
  if (dangling) {
    EXPECT_FALSE(fs::exists(target));
  } else {
    EXPECT_EQ(read_file(target), "precious");
  }
  EXPECT_EQ(testsupport::list_dir(outside).size(), dangling ? 0u : 1u);
  // Nor is what a link leads to mailed as if it were ours.
  if (fs::exists(sc.st.import)) {
    EXPECT_EQ(read_file(sc.st.import).find("precious"), Bytes::npos);
  }
  EXPECT_EQ(read_file(sc.sent_dir / "gamma.bin"), sc.gamma);
}

INSTANTIATE_TEST_SUITE_P(Planted, Links, ::testing::Combine(::testing::ValuesIn(kLinks), ::testing::Bool()),
                         [](const auto& param_info) {
                           return case_name(std::get<0>(param_info.param)) +
                                  (std::get<1>(param_info.param) ? "_dangling" : "_to_a_file");
                         });

// ---- 7pcodec in its working directory ---------------------------------------

struct CodecLinkCase {
  const char* command;  // encode, decode, correct, answer
  const char* name;     // of the link in the working directory
};

int run_codec(const fs::path& dir, const std::vector<std::string>& args) {
  std::string cmd = "cd '" + dir.string() + "' && '" CODEC_EXE "'";
  for (const auto& a : args) cmd += " '" + a + "'";
  cmd += " >/dev/null 2>&1";
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class CodecLinks : public ::testing::TestWithParam<std::tuple<CodecLinkCase, bool>> {};

TEST_P(CodecLinks, SevenPcodecNeverWritesThroughALink) {
  const auto& [c, dangling] = GetParam();
  testsupport::TempDir top;
  const fs::path work = top.path() / "work", outside = top.path() / "outside", src = top.path() / "src";
  for (const fs::path& d : {work, outside, src}) fs::create_directories(d);
  const Bytes data = testsupport::random_bytes(5000, 41);
  write_file(src / "w.bin", data);
  ASSERT_EQ(run_codec(src, {"encode", "-b", "2480", "w.bin"}), 0);
  const std::string cmd = c.command;
  if (cmd == "encode") {
    write_file(work / "w.bin", data);
  } else {
    for (const char* p : {"w.p01", "w.p02", "w.p03"}) {
      Bytes b = read_file(src / p);
      if (std::string(p) == "w.p02") b = faults::without_code_line(b, 4);
      write_file(work / p, b);
    }
    if (cmd != "decode") {
      ASSERT_EQ(run_codec(work, {"decode", "w.p01"}), 11);
      // The correction for the report, built where the file is.
      fs::copy_file(work / "w.err", src / "w.err");
      ASSERT_EQ(run_codec(src, {"encode", "w.err"}), 0);
      if (cmd == "correct") fs::copy_file(src / "w.cor", work / "w.cor");
      if (cmd == "answer") {
        fs::copy_file(work / "w.err", work / "answer.err");
        fs::remove(src / "w.cor");
        fs::copy_file(src / "w.bin", work / "w.bin", fs::copy_options::overwrite_existing);
        fs::rename(work / "answer.err", work / "w.err");
      }
    }
  }
  const fs::path target = outside / "target";
  if (!dangling) write_file(target, "precious");
  fs::remove(work / c.name);
  fs::create_symlink(target, work / c.name);
  if (cmd == "encode") run_codec(work, {"encode", "-b", "2480", "w.bin"});
  if (cmd == "decode") run_codec(work, {"decode", "w.p01"});
  if (cmd == "correct") run_codec(work, {"correct", "w.cor"});
  if (cmd == "answer") run_codec(work, {"encode", "w.err"});
  if (dangling) {
    EXPECT_FALSE(fs::exists(target));
  } else {
    EXPECT_EQ(read_file(target), "precious");
  }
  EXPECT_EQ(testsupport::list_dir(outside).size(), dangling ? 0u : 1u);
}

const CodecLinkCase kCodecLinks[] = {
    {"encode", "w.p01"},      {"encode", "W.P02"},  {"encode", "w.p03"},  {"decode", "w.7mf"},
    {"decode", "W.7MF"},      {"decode", "w.err"},  {"decode", "W.ERR"},  {"decode", "w.7mf-new"},
    {"decode", "w.err-new"},  {"correct", "w.bin"}, {"correct", "W.BIN"}, {"correct", "w.7mf-new"},
    {"correct", "w.err-new"}, {"answer", "w.cor"},  {"answer", "W.COR"},
};

INSTANTIATE_TEST_SUITE_P(Planted, CodecLinks, ::testing::Combine(::testing::ValuesIn(kCodecLinks), ::testing::Bool()),
                         [](const auto& param_info) {
                           std::string n = std::string(std::get<0>(param_info.param).command) + "_";
                           for (const char* p = std::get<0>(param_info.param).name; *p; ++p)
                             n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n + (std::get<1>(param_info.param) ? "_dangling" : "_to_a_file");
                         });

// ---- hostile names from mail ---------------------------------------------------

struct NameCase {
  const char* label;
  std::string name;
};

std::vector<NameCase> hostile_names() {
  // clang-format off
  return {
      {"parent", "../ZQ-1"},           {"parent_twice", "../../ZQ-2"},   {"backslash_parent", "..\\ZQ-3"},
      {"absolute", "/tmp/ZQ-4"},       {"backslash_root", "\\ZQ-5"},     {"drive", "C:ZQ-6"},
      {"drive_root", "C:\\ZQ-7"},      {"other_drive", "D:ZQ-8.ERR"},    {"dot", "."},
      {"dotdot", ".."},               {"three_dots", "..."},           {"con", "CON"},
      {"nul_ext", "NUL.TXT"},         {"aux_err", "AUX.ERR"},          {"com1", "COM1"},
      {"lpt1_cor", "LPT1.COR"},       {"control", "\x01\x02ZQ-9"},      {"ctrl_z", "ZQ-\x1A" "A"},
      {"delete", "\x7FZQ-"},           {"cr", "ZQ-\rA"},                 {"long", std::string(255, 'Z')},
      {"morvi_tmp", "MORVI.TMP"},     {"morvi_cfg", "MORVI.CFG"},      {"quorb_log", "QUORB.LOG"},
      {"morvi_out", "MORVI.OUT"},     {"forward", "7PDATA.FWD"},       {"import", "MAIL.IN"},
      {"metafile", "ALPHA.7MF"},      {"scan_temp", "~MORVI-SCAN.TMP"}, {"waiting", "MORVI-WAITING.LST"},
      {"slash_inside", "a/ZQ-.ERR"},   {"backslash_inside", "a\\ZQ-.COR"}, {"colon", "a:ZQ-"},
      {"star", "*.*"},                {"question", "?.ERR"},           {"high_bytes", "\xE4\xF6ZQ-"},
      {"lock", "7PDATA.LCK"},         {"empty_ext", "ZQ-."},
  };
  // clang-format on
}

// One message with the name as the file of a part, one as the name of an
// error report and of a correction, and a one-part set whose header carries
// the name with a valid header check (so it is decoded).
Bytes hostile_mail(const std::string& name) {
  const std::vector<std::string> routes = {"R:970822/1200Z @:DB0ABC.#BAY.DEU.EU"};
  Bytes out;
  out += station::message("SB 7PLUS @ EU < DL9AAA", "x", routes,
                          " go_7+. 001 of 002 " + name + " 0005000 1400 050 (7PLUS v2.0)\r\n");
  out += station::message("SP DL1ABC < DL9AAA", "x", routes,
                          " go_text. " + name + "\r\n7PLUS error report: " + name + " 050 100\r\n");
  out += station::message("SP DL1ABC < DL9AAA", "x", routes,
                          " go_text. " + name + "\r\n7PLUS correction: " + name + " 100 050\r\n");
  const auto one = station::encode(testsupport::random_bytes(100, 42), "h.bin", 0);
  Bytes part = one.at("h.7pl");
  char line[codec::LINE_CHARS + 1] = {};
  codec::build_header_line(line, 1, 1, name.substr(0, 12), 100, 128, 2, 0xDB);
  part.replace(0, part.find("\r\n"), std::string(line, codec::LINE_CHARS));
  out += station::message("SB 7PLUS @ EU < DL9AAA", "h.bin", routes, part);
  return out;
}

class Names : public ::testing::TestWithParam<NameCase> {};

TEST_P(Names, NothingOutsideItsDirectory) {
  MailScenario sc;
  const fs::path outside = sc.st.top / "outside";
  fs::create_directories(outside);
  write_file(outside / "keep", "precious");
  const Bytes cfg = read_file(sc.st.home / "MORVI.CFG"), log = read_file(sc.st.home / "QUORB.LOG");
  sc.st.write_forward(hostile_mail(GetParam().name));
  for (int i = 0; i < 2; ++i) faults::run_in_child({}, [&] { return sc.run_morvi(); });
  // Only the station's own entries at its top; the programs' files unchanged.
  for (const auto& n : testsupport::list_dir(sc.st.top))
    EXPECT_TRUE(n == "home" || n == "7plus" || n == "decoded" || n == "sent" || n == "outside" || n == "MAIL.IN") << n;
  EXPECT_EQ(testsupport::list_dir(outside), std::vector<std::string>{"keep"});
  EXPECT_EQ(read_file(outside / "keep"), "precious");
  EXPECT_EQ(read_file(sc.st.home / "MORVI.CFG"), cfg);
  EXPECT_EQ(read_file(sc.st.home / "QUORB.LOG"), log);
  for (const auto& n : testsupport::list_dir(sc.st.home))
    EXPECT_TRUE(n == "MORVI.CFG" || n == "QUORB.LOG" || n == "MORVI.TMP" || n == "MORVI.OUT" || n == "MORVI.RUN" ||
                n == "MORVI.REQ" || n == "MORVI.HDR")
        << n;
  EXPECT_EQ(testsupport::list_dir(sc.sent_dir), std::vector<std::string>{"gamma.bin"});
  for (const fs::path& d : {sc.st.plus, sc.st.decoded})
    for (const auto& e : fs::directory_iterator(d)) EXPECT_TRUE(e.is_regular_file()) << e.path();
  // Nothing new beside the station either.
  for (const auto& n : testsupport::list_dir(sc.st.top.parent_path())) EXPECT_EQ(n.find("ZQ-"), std::string::npos) << n;
}

INSTANTIATE_TEST_SUITE_P(FromMail, Names, ::testing::ValuesIn(hostile_names()),
                         [](const auto& param_info) { return std::string(param_info.param.label); });

}  // namespace
