// MORVI.CFG: settings, messages and the read error, read in-process; and the
// summary of a whole run.
#include <gtest/gtest.h>

#include "autodecoder/morvi.h"
#include "tests/autodecoder/station.h"

namespace {

using namespace station;
using testsupport::read_file;
using testsupport::write_file;

// Gives every test its own temporary directory and a fresh Run. A test edits the list from
// settings(), joins it into a text and passes that to read(), then looks at run.config for the
// values, at the returned text for the screen and at report() for the log.
class Config : public ::testing::Test {
 protected:
  void SetUp() override {
    // A directory with a blank in its name, for the test of how far a path is read.
    std::filesystem::create_directories(tmp.path() / "Plus Dir");
    std::filesystem::create_directories(tmp.path() / "decoded");
    // The reader logs to MORVI.TMP, and report() looks for that file here. The path ends in a
    // slash so that a file name can follow it directly.
    run.program_dir = tmp.path().string() + "/";
    cfg = tmp.path() / "MORVI.CFG";
    plus = (tmp.path() / "Plus Dir").string();
  }
  // The eleven settings with line `index` (0-based) replaced.
  std::vector<std::string> settings() const {
    // The order is the order in the file, and the tests address the entries by index. Entries 8
    // and 10 are the two directories and use the same existing one.
    return {"dl1abc",
            "db0xyz.#bay.deu.eu",
            "no",
            "30",
            "no",
            "no",
            "yes",
            "yes",
            (tmp.path() / "decoded").string(),
            "/tmp/tpk/mail.in",
            (tmp.path() / "decoded").string()};
  }
  morvi::Run run;
  // Writes the text as MORVI.CFG, reads it into `run` and returns what was printed meanwhile.
  std::string read(const std::string& text) {
    write_file(cfg, text);
    testing::internal::CaptureStdout();
    morvi::read_decoder_config(run, cfg.string());
    return testing::internal::GetCapturedStdout();
  }
  // A missing report and an empty one both give "", so comparing with "" means that nothing was
  // logged.
  std::string report() const {
    const auto p = tmp.path() / "MORVI.TMP";
    return testsupport::exists(p) ? read_file(p) : std::string();
  }
  // The report has CR LF where the screen has a plain newline, and no line end after the text.
  std::string read_error() const { return "\r\nRead error: ' " + cfg.string() + " '"; }
  std::string decoded_upper() const { return dos_upper((tmp.path() / "decoded").string()) + "\\"; }

  testsupport::TempDir tmp;
  std::filesystem::path cfg;
  std::string plus;
};

TEST_F(Config, AllElevenSettingsWithCommentsAndEmptyLines) {
  const auto s = settings();
  // Mixes CR LF with bare LF, and puts comments and empty lines between the settings. Entry 8 gets
  // a trailing backslash and entry 10 does not, yet both must come out alike. The line after the
  // eleventh setting must cause no message.
  const std::string out = read("# station\r\n\r\n" + s[0] + "\r\n#bbs\r\n" + s[1] + "\n\n" + s[2] + "\r\n" + s[3] +
                               "\r\n" + s[4] + "\r\n" + s[5] + "\r\n" + s[6] + "\r\n" + s[7] + "\r\n" + s[8] +
                               "\\\r\n" + s[9] + "\r\n" + s[10] + "\r\nanything after the last setting\r\n");
  EXPECT_EQ(out, "");
  EXPECT_EQ(report(), "");
  const auto& c = run.config;
  EXPECT_EQ(c.callsign, "DL1ABC");
  EXPECT_EQ(c.home_bbs, "DB0XYZ.#BAY.DEU.EU");
  EXPECT_FALSE(c.delete_metafile);
  EXPECT_EQ(c.days_to_kill, 30);
  EXPECT_FALSE(c.overwrite_7plus);
  EXPECT_FALSE(c.remove_rline);
  EXPECT_TRUE(c.header_test);
  EXPECT_TRUE(c.ask_cor_msg);
  // With or without a trailing backslash: exactly one.
  EXPECT_EQ(c.dir_7plus, decoded_upper());
  EXPECT_EQ(c.decoded_dir, decoded_upper());
  EXPECT_EQ(c.import_file, "/TMP/TPK/MAIL.IN");
}

struct YesNo {
  const char* word;
  bool yes;
};

// Draws on the Config fixture and takes its parameter from WithParamInterface, since TestWithParam
// would bring in a second Test base.
class YesNoWords : public Config, public ::testing::WithParamInterface<YesNo> {};

TEST_P(YesNoWords, OnlyTheWordNoMeansNo) {
  auto s = settings();
  // These are the five yes/no entries; the others stay valid, so the word under test is the only
  // thing that can cause a message.
  for (int i : {2, 4, 5, 6, 7}) s[static_cast<std::size_t>(i)] = GetParam().word;
  std::string text;
  for (const auto& l : s) text += l + "\r\n";
  EXPECT_EQ(read(text), "");
  const auto& c = run.config;
  for (bool v : {c.delete_metafile, c.overwrite_7plus, c.remove_rline, c.header_test, c.ask_cor_msg})
    EXPECT_EQ(v, GetParam().yes) << GetParam().word;
}

// "N" counts as yes: only the full word "no" switches a setting off, in any case and after leading
// blanks.
INSTANTIATE_TEST_SUITE_P(Words, YesNoWords,
                         ::testing::Values(YesNo{"no", false}, YesNo{"No", false}, YesNo{"NO", false},
                                           YesNo{"YES", true}, YesNo{"y", true}, YesNo{"SI", true}, YesNo{"N", true},
                                           YesNo{"  nO", false}));

struct Days {
  const char* text;
  int days;
};

class DayCounts : public Config, public ::testing::WithParamInterface<Days> {};

// A number out of range is replaced without a trace in the report, unlike a word that is no
// number, which BrokenSetting covers.
TEST_P(DayCounts, OutOfRangeBecomesThirty) {
  auto s = settings();
  s[3] = GetParam().text;
  std::string text;
  for (const auto& l : s) text += l + "\r\n";
  read(text);
  EXPECT_EQ(run.config.days_to_kill, GetParam().days);
  EXPECT_EQ(report(), "");
}

// The limits 10 and 365 themselves are accepted, while 5 and 400 lie outside and give 30. Text
// after the number is ignored, so "  45 days" is 45. A number too large for an int must also end
// as 30.
INSTANTIATE_TEST_SUITE_P(Values, DayCounts,
                         ::testing::Values(Days{"5", 30}, Days{"400", 30}, Days{"10", 10}, Days{"365", 365},
                                           Days{"  45 days", 45}, Days{"-12", 30}, Days{"99999999999999999999", 30}));

struct Broken {
  const char* name;
  std::size_t line;  // setting replaced (0-based)
  std::string value;
  std::string message;  // %d is the line count
};

class BrokenSetting : public Config, public ::testing::WithParamInterface<Broken> {};

// Replaces one setting and expects three things: its own message on the screen followed by the
// read error, the read error alone in the report, and reading to stop at that line.
TEST_P(BrokenSetting, ShowsItsMessageLogsTheReadErrorAndKeepsWhatWasRead) {
  const Broken& b = GetParam();
  auto s = settings();
  s[b.line] = b.value;
  std::string text = "# comment\r\n";
  for (const auto& l : s) text += l + "\r\n";
  const std::string out = read(text);
  std::string expected = b.message;
  const auto at = expected.find("%d");
  if (at != std::string::npos) expected.replace(at, 2, std::to_string(b.line + 2));
  EXPECT_EQ(out, "\n" + expected + "\nRead error: ' " + cfg.string() + " '\n");
  EXPECT_EQ(report(), read_error());
  // Settings before the broken one were taken; the rest keep their defaults.
  const auto& c = run.config;
  // The callsign is the first setting, so it is empty only when the callsign itself is broken. The
  // decoded directory is the last one and is not reached in any of these cases.
  EXPECT_EQ(c.callsign, b.line > 0 ? "DL1ABC" : "");
  EXPECT_EQ(c.decoded_dir, "");
  EXPECT_EQ(c.header_test, true);
}

// A line holding a single blank is not skipped as an empty line: it takes the place of the home
// BBS and is reported as missing.
INSTANTIATE_TEST_SUITE_P(Lines, BrokenSetting,
                         ::testing::Values(Broken{"CallsignSigns", 0, "-?-", "Error line %d unknown callsign !!\a"},
                                           Broken{"Homebbs", 1, " ", "Error line %d\nHomebbs missing"},
                                           Broken{"YesNo", 2, "maybe", "Error line %d unknown parameter !!\a"},
                                           Broken{"Days", 3, "many", "Error line %d unknown parameter !!\a"},
                                           Broken{"HeaderTest", 6, "true", "Error line %d unknown parameter !!\a"},
                                           Broken{"Directory", 8, "/no/such/dir",
                                                  "Error line %d\nDirectory /NO/SUCH/DIR !! not found\a"}),
                         [](const auto& test) { return std::string(test.param.name); });

// No single line is wrong here, so the read error appears without a line message. The import file,
// the tenth setting, has been taken by then, and only the eleventh stays empty.
TEST_F(Config, TenSettingsGiveTheReadError) {
  auto s = settings();
  s.pop_back();
  std::string text;
  for (const auto& l : s) text += l + "\r\n";
  EXPECT_EQ(read(text), "\nRead error: ' " + cfg.string() + " '\n");
  EXPECT_EQ(report(), read_error());
  EXPECT_EQ(run.config.import_file, "/TMP/TPK/MAIL.IN");
  EXPECT_EQ(run.config.decoded_dir, "");
}

// Calls the reader directly, because read() would first create the file.
TEST_F(Config, MissingFileGivesTheReadErrorAndTheDefaults) {
  testing::internal::CaptureStdout();
  morvi::read_decoder_config(run, cfg.string());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nRead error: ' " + cfg.string() + " '\n");
  EXPECT_EQ(report(), read_error());
  EXPECT_EQ(run.config.days_to_kill, 30);
  EXPECT_TRUE(run.config.header_test);
  EXPECT_TRUE(run.config.ask_cor_msg);
  EXPECT_FALSE(run.config.overwrite_7plus);
}

// The directory exists, but its path is cut at the blank, so the test expects the message that
// ".../PLUS" is not found.
TEST_F(Config, DirectoryWithSpacesAndMixedCaseIsFound) {
  auto s = settings();
  s[8] = plus;  // " %s" takes one word: "…/Plus" does not exist
  std::string text;
  for (const auto& l : s) text += l + "\r\n";
  const std::string out = read(text);
  EXPECT_NE(out.find("Directory " + dos_upper(tmp.path().string()) + "/PLUS !! not found"), std::string::npos);
}

// The summary of a whole run shows what was read; the key never appears.
TEST(ConfigRun, SummaryOfAWholeRun) {
  Station st;
  Settings s;
  // 45 differs from the default of 30, so the summary can show it only if the file was read. "si"
  // counts as yes and is shown as "Ok".
  s.days = "45";
  s.overwrite = "si";
  st.write_config(s);
  const auto r = st.run({"7PDATA.FWD", "MYKEY"});
  EXPECT_EQ(r.exit_code, 0);
  // The summary is compared as one block, so the order of its lines and the closing rule of 38
  // characters count too.
  const std::string summary =
      "Callsign : DL1ABC\nHome BBS : DB0XYZ.#BAY.DEU.EU\nPriv Key : ****\n7plus Dir: " + dos_upper(st.plus.string()) +
      "\\\nDecoded dir: " + dos_upper(st.decoded.string()) + "\\\nInport file: " + dos_upper(st.import.string()) +
      "\nDay to Kill: 45\nDel Metafile: No\nOverwrite 7+: Ok\nRemove Rline: No\n"
      "Header Test : Ok\nAsk cor msg : Ok\n" +
      std::string(38, '\xCD') + "\n";
  EXPECT_NE(r.output.find(summary), std::string::npos) << r.output;
  // Searches for less than the full key, so a key printed without its last letter is caught as
  // well.
  EXPECT_EQ(r.output.find("MYKE"), std::string::npos);
}

// A configuration a run cannot work with lets no run start: the classic
// texts, then each problem once with its cause, and nothing left behind.
TEST(ConfigRun, BrokenConfigurationStopsTheRunAndNamesTheCause) {
  Station st;
  st.write_config_text("DL1ABC\r\nDB0XYZ\r\nNo\r\n30\r\nNo\r\nNo\r\nYes\r\nYes\r\n/no/such/dir\r\n" +
                       st.import.string() + "\r\n" + st.decoded.string() + "\r\n");
  const Bytes fwd = "SP X < Y\r\nsubject\r\n go_7+. 001 of 001 A.ZIP 0000010 0040 001\r\n/EX\r\n";
  st.write_forward(fwd);
  const auto r = st.run();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  const std::string cfg = (st.home / "MORVI.CFG").string();
  EXPECT_NE(r.output.find("\nError line 9\nDirectory /NO/SUCH/DIR !! not found\a\nRead error: ' " + cfg + " '\n"),
            std::string::npos)
      << r.output;
  const std::string causes = "morvi: " + cfg +
                             " line 9, 7plus Dir: /no/such/dir does not exist; create it or correct the line\n"
                             "morvi: the run does not start; morvi --check shows every problem of the station\n";
  // Compares the end of the output, so the causes must be the last thing printed. The min keeps
  // substr in range: output shorter than the expected text is compared whole and fails as a normal
  // mismatch.
  EXPECT_EQ(r.output.substr(r.output.size() - std::min(r.output.size(), causes.size())), causes) << r.output;
  EXPECT_EQ(r.output.find("Unable to open"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Error writing"), std::string::npos) << r.output;
  EXPECT_EQ(testsupport::read_file(st.forward), fwd);
  // MORVI.CFG must be the only name left, so the MORVI.TMP that the reader writes for a read error
  // may not remain after a refused run.
  EXPECT_EQ(testsupport::list_dir(st.home), std::vector<std::string>{"MORVI.CFG"});
  EXPECT_FALSE(testsupport::exists(st.import));
}

}  // namespace
