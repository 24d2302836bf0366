// Answering an error report by its message number: the index record and
// the report read from TstHWin's files, the original found through the log
// or chosen in the selector, and the road of a file from quorb to a
// receiving morvi, through lost lines and quorb's correction, to the file
// whole again.
#include <fcntl.h>
#include <sys/stat.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "platform/files/dosfs.h"
#include "platform/files/exit.h"
#include "platform/files/mailfile.h"
#include "platform/files/sys.h"
#include "platform/screen/headless.h"
#include "platform/screen/screen.h"
#include "sender/config.h"
#include "sender/correction.h"
#include "sender/send_job.h"
#include "sender/ui/keys.h"
#include "tests/autodecoder/station.h"
#include "tests/sender/screen_script.h"
#include "tests/sender/station.h"
#include "tests/sender/ui_fixture.h"
#include "tests/support/codec_calls.h"
#include "tests/support/testsupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::live_owner_lock;
using testsupport::read_file;
using testsupport::write_file;

// ---- TSTHWIN.DMS records --------------------------------------------------

struct Record {
  char status = ' ';
  std::uint32_t number = 0;
  std::string call, title, bbs;  // raw bytes, NUL-terminated in the record when shorter
};

Bytes dms_record(const Record& r) {
  Bytes b(quorb::kDmsRecordSize, '\0');
  b[1] = r.status;
  for (int i = 0; i < 4; ++i) b[2 + i] = static_cast<char>((r.number >> (8 * i)) & 0xFF);
  b.replace(28, std::min<std::size_t>(r.call.size(), 7), r.call.substr(0, 7));
  b.replace(35, std::min<std::size_t>(r.title.size(), 62), r.title.substr(0, 62));
  b.replace(97, std::min<std::size_t>(r.bbs.size(), 31), r.bbs.substr(0, 31));
  return b;
}

Bytes dms(const std::vector<Record>& records) {
  Bytes b;
  for (const auto& r : records) b += dms_record(r);
  return b;
}

struct DmsCase {
  const char* what;
  Bytes file;
  std::uint32_t number;
  int result;
  const char* header;
};

class FindMessageTest : public testsupport::ScratchDir, public ::testing::WithParamInterface<DmsCase> {};

TEST_P(FindMessageTest, RecordGivesTheReply) {
  const DmsCase& c = GetParam();
  quorb::config.callsign = "DL9AAA";
  write_file(dir / "TSTHWIN.DMS", c.file);
  quorb::ReplyAddress reply;
  EXPECT_EQ(quorb::find_message((dir / "TSTHWIN.DMS").string(), c.number, reply), c.result);
  if (c.result == 0) {
    EXPECT_EQ(reply.header, c.header);
  }
}

const Record kOther{' ', 122, "DK0ZZZ", "OTHER.ERR", "DB0AAA"};

INSTANTIATE_TEST_SUITE_P(
    Records, FindMessageTest,
    ::testing::Values(
        DmsCase{"bbs", dms({kOther, {' ', 123, "DL1ABC", "LOGBOOK.ERR", "DB0XYZ"}}), 123, 0,
                "SP DL1ABC @ DB0XYZ < DL9AAA"},
        DmsCase{"bbs of three", dms({{' ', 123, "DL1ABC", "LOGBOOK.ERR", "DB0"}}), 123, 0, "SP DL1ABC < DL9AAA"},
        DmsCase{"no bbs", dms({{' ', 123, "DL1ABC", "LOGBOOK.ERR", ""}}), 123, 0, "SP DL1ABC < DL9AAA"},
        DmsCase{"auto7p", dms({{' ', 123, "DL1ABC", "LOGBOOK.ERR <+AUTO7P", "DB0XYZ"}}), 123, 0,
                "SP AUTO7P @ DB0XYZ < DL9AAA"},
        DmsCase{"auto7p after blanks", dms({{' ', 123, "DL1ABC", "LOGBOOK.ERR   \t <+AUTO7P", "DB0XYZ"}}), 123, 0,
                "SP AUTO7P @ DB0XYZ < DL9AAA"},
        DmsCase{"not quite auto7p", dms({{' ', 123, "DL1ABC", "LOGBOOK.ERR <+AUTO7PX", "DB0XYZ"}}), 123, 0,
                "SP DL1ABC @ DB0XYZ < DL9AAA"},
        // Fields of a received record are single words within their bytes.
        DmsCase{"bbs with line end", dms({{' ', 123, "DL1ABC", "LOGBOOK.ERR", "DB0XYZ\r\nSP X < Y"}}), 123, 0,
                "SP DL1ABC @ DB0XYZ < DL9AAA"},
        DmsCase{"call of seven", dms({{' ', 123, "DL1ABCD", "LOGBOOK.ERR", "DB0XYZ"}}), 123, 0,
                "SP DL1ABC @ DB0XYZ < DL9AAA"},
        DmsCase{"call with blank", dms({{' ', 123, "DL1 ABC", "LOGBOOK.ERR", "DB0XYZ"}}), 123, 0,
                "SP DL1 @ DB0XYZ < DL9AAA"},
        DmsCase{"bbs filling its bytes", dms({{' ', 123, "DL1ABC", "X.ERR", std::string(40, 'B')}}), 123, 0,
                "SP DL1ABC @ BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB < DL9AAA"},
        DmsCase{"empty call", dms({{' ', 123, "", "LOGBOOK.ERR", "DB0XYZ"}}), 123, 26, ""},
        DmsCase{"call of a blank", dms({{' ', 123, " DL1ABC", "LOGBOOK.ERR", "DB0XYZ"}}), 123, 26, ""},
        DmsCase{"killed", dms({kOther, {'K', 123, "DL1ABC", "LOGBOOK.ERR", "DB0XYZ"}}), 123, 32, ""},
        DmsCase{"first record counts", dms({{'K', 123, "DL1ABC", "A.ERR", "DB0XYZ"}, {' ', 123, "DL2X", "B.ERR", ""}}),
                123, 32, ""},
        DmsCase{"no such number", dms({kOther}), 123, 29, ""}, DmsCase{"empty index", "", 123, 29, ""},
        DmsCase{"short last record", dms({kOther}) + dms_record({' ', 123, "DL1ABC", "X.ERR", "DB0XYZ"}).substr(0, 127),
                123, 29, ""},
        DmsCase{"number above 16 bits", dms({{' ', 0x01000123, "DL1ABC", "X.ERR", "DB0XYZ"}}), 0x123, 29, ""},
        DmsCase{"nine digits", dms({{' ', 999999999, "DL1ABC", "X.ERR", "DB0XYZ"}}), 999999999, 0,
                "SP DL1ABC @ DB0XYZ < DL9AAA"}),
    [](const ::testing::TestParamInfo<DmsCase>& test) {
      std::string n;
      for (const char* p = test.param.what; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return n;
    });

TEST(FindMessage, MissingIndexGives26) {
  quorb::ReplyAddress reply;
  EXPECT_EQ(quorb::find_message("/nonexistent/TSTHWIN.DMS", 1, reply), 26);
}

// ---- the report in the message file ----------------------------------------

struct ReportCase {
  const char* what;
  Bytes message;
  int result;
  const char* title;
  const char* file_name;
};

class ReportNamesTest : public testsupport::ScratchDir, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(ReportNamesTest, TitleAndFileName) {
  const ReportCase& c = GetParam();
  write_file(dir / "00000123.MES", c.message);
  quorb::ReportNames names;
  EXPECT_EQ(quorb::read_report_names((dir / "00000123.MES").string(), names), c.result);
  if (c.result == 0) {
    EXPECT_EQ(names.title, c.title);
    EXPECT_EQ(names.file_name, c.file_name);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ReportNamesTest,
    ::testing::Values(
        ReportCase{"one",
                   station::crlf({"R:970823/0800Z @:DB0XYZ", "", " go_text. LOGBOOK.ERR",
                                  "7PLUS error report: LOGBOOK.TXT 03C 10000", "01 2 FFF", "CRC 1234"}),
                   0, "LOGBOOK.ERR", "LOGBOOK.TXT"},
        // Only the first report line counts, with the last title before it.
        ReportCase{"several",
                   station::crlf({" go_text. A.ERR", " go_text. B.ERR", "7PLUS error report: B.ZIP 03C 1",
                                  " go_text. C.ERR", "7PLUS error report: C.ZIP 03C 1"}),
                   0, "B.ERR", "B.ZIP"},
        ReportCase{"lf and cr ends", Bytes(" go_text. X.ERR\n7PLUS error report: X.ZIP 03C 1\r"), 0, "X.ERR", "X.ZIP"},
        ReportCase{"long name cut", station::crlf({" go_text. X.ERR", "7PLUS error report: ABCDEFGHIJKLMNOP 03C 1"}), 0,
                   "X.ERR", "ABCDEFGHIJKL"},
        ReportCase{"no title", station::crlf({"7PLUS error report: X.ZIP 03C 1"}), 0, "", "X.ZIP"},
        // The excess of a long line is not a line of its own.
        ReportCase{"report inside a long line",
                   station::crlf({std::string(99, 'x') + "7PLUS error report: X.ZIP 03C 1"}), 29, "", ""},
        ReportCase{"no report", station::crlf({" go_text. X.ERR", "7PLUS error: X.ZIP"}), 29, "", ""},
        ReportCase{"ctrl-z is data", Bytes(" go_text. X.ERR\r\n\x1a\r\n7PLUS error report: X.ZIP 03C 1\r\n"), 0,
                   "X.ERR", "X.ZIP"}));

TEST(ReportNames, MissingMessageGives27) {
  quorb::ReportNames names;
  EXPECT_EQ(quorb::read_report_names("/nonexistent/00000123.MES", names), 27);
}

TEST(CorrectionTitle, ExtensionReplaced) {
  EXPECT_EQ(quorb::correction_title("LOGBOOK.ERR"), "LOGBOOK.COR");
  EXPECT_EQ(quorb::correction_title("LOGBOOK"), "LOGBOOK.COR");
  EXPECT_EQ(quorb::correction_title(""), ".COR");
}

TEST(TravellingName, CodecHeaderName) {
  EXPECT_EQ(quorb::travelling_name("C:\\FILES\\logbook.txt"), "LOGBOOK.TXT");
  EXPECT_EQ(quorb::travelling_name("/srv/files/logbook_of_1997.text"), "LOGBOOK_.TEX");
  EXPECT_EQ(quorb::travelling_name("/srv/my file+name.tar.gz"), "MYFILENA.GZ");
  EXPECT_EQ(quorb::travelling_name("README"), "README");
}

// ---- whole runs on a station ------------------------------------------------

constexpr const char* kOwnCall = "DL9AAA";
constexpr const char* kRoute = "R:970823/0800Z @:DB0XYZ.#BAY.DEU.EU";

// Sending station A: drive C: holds the terminal program's directory, the
// program directory and the operator's files.
class CorrectionRun : public senderstation::Station {
 public:
  void SetUp() override {
    Station::SetUp();
    c = tmp.path() / "c";
    tsthwin = c / "TSTHWIN";
    home = c / "QUORB";
    files = c / "FILES";
    for (const auto& d : {tsthwin / "MAIL", home, files}) fs::create_directories(d);
    setenv("DOS_DRIVES", ("C=" + c.string()).c_str(), 1);
    setenv("QUORB_HOME", home.string().c_str(), 1);
    dos::reload_drive_map();
    fs::current_path(c);  // the process starts on C:'s root
    dos::mail::set_lock_wait(std::chrono::milliseconds(0));
    quorb::set_first_start_defaults();
    quorb::config.callsign = kOwnCall;
    quorb::config.program_dir = "C:\\TSTHWIN\\";
    quorb::config.program_type = quorb::TSTHWIN;
    quorb::config.split_length = "5000";
    quorb::config.label_text = "";
    quorb::derive_values();
    original = testsupport::random_bytes(10000, 7);
  }
  void TearDown() override {
    dos::mail::set_lock_wait(std::chrono::milliseconds(60000));
    unsetenv("DOS_DRIVES");
    Station::TearDown();
    dos::reload_drive_map();
  }

  // quorb sends `name` from the files directory as a bulletin.
  void send(const std::string& name) {
    quorb::SendRequest job;
    job.chosen_file = "C:\\FILES\\" + name;
    job.display_name = quorb::travelling_name(name);
    job.file_size = static_cast<std::int64_t>(original.size());
    job.message_type = "SB";
    job.destination = "7PLUS";
    job.route = "EU";
    const uitest::ChildResult r = uitest::run_in_child([&] {
      quorb::send_job(job);
      platform::terminate(0);
    });
    ASSERT_EQ(r.exit_code, 0);
  }
  // The correction run for `number`; `script` types what the operator types.
  int correct(std::uint32_t number, const std::function<void()>& script = {}) {
    if (script) script();
    return uitest::run_in_child([&] { quorb::send_correction(number); }).exit_code;
  }
  void write_index(const std::vector<Record>& records) { write_file(tsthwin / "TSTHWIN.DMS", dms(records)); }
  // The entries of a directory with their bytes and modification times.
  static std::map<std::string, std::pair<Bytes, long>> snapshot_dir(const fs::path& d) {
    std::map<std::string, std::pair<Bytes, long>> m;
    for (const auto& name : testsupport::list_dir(d)) {
      struct stat st {};
      ::stat((d / name).c_str(), &st);
      m[name] = {read_file(d / name), static_cast<long>(st.st_mtime)};
    }
    return m;
  }

  fs::path c, tsthwin, files;
  Bytes original;
};

// The messages of an import file as the mailbox forwards them: each gets a
// route line after its subject; `drop` names lines (counted from the
// message's " go_7+." line) lost from message `lossy`.
Bytes through_bbs(const Bytes& import, int lossy = -1, std::vector<int> drop = {}) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < import.size();) {
    const std::size_t end = import.find("\r\n", at);
    lines.push_back(import.substr(at, end - at));
    at = end == std::string::npos ? import.size() : end + 2;
  }
  Bytes out;
  int message = -1;
  int since_header = -1000000;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.rfind("SB ", 0) == 0 || l.rfind("SP ", 0) == 0) {
      ++message;
      out += l + "\r\n" + lines[i + 1] + "\r\n" + kRoute + "\r\n";
      ++i;
      continue;
    }
    if (l.rfind(" go_7+.", 0) == 0) since_header = 0;
    const bool lost = message == lossy && std::find(drop.begin(), drop.end(), since_header) != drop.end();
    ++since_header;
    if (!lost && message >= 0) out += l + "\r\n";
  }
  return out;
}

// The one message of a morvi import file addressed to `call`, from its SP
// line to its /EX line.
Bytes message_to(const Bytes& import, const std::string& sp_start) {
  const std::size_t at = import.find(sp_start);
  if (at == std::string::npos) return {};
  const std::size_t end = import.find("/EX\r\n", at);
  return import.substr(at, end + 5 - at);
}

// What the codec makes of `report` for `data` named `name`: the first
// correction file, built apart from the run under test.
Bytes expected_correction(const Bytes& data, const std::string& name, const std::uint32_t stamp, const Bytes& report,
                          std::int32_t block) {
  testsupport::TempDir d;
  const fs::path old = fs::current_path();
  write_file(d.path() / name, data);
  dos::set_file_timestamp((d.path() / name).string(), stamp);
  write_file(d.path() / "x.err", report);
  fs::current_path(d.path());
  const dos::Here was = dos::here();
  dos::go_back({});  // the codec's names are taken from the working directory
  const auto r = testsupport::encode_here("x.err", block);
  fs::current_path(old);
  dos::go_back(was);
  EXPECT_EQ(r, 0);
  for (const auto& f : testsupport::list_dir(d.path()))
    if (f.size() > 4 && f.substr(f.size() - 4) == ".cor") return read_file(d.path() / f);
  return {};
}

// The whole road: quorb sends, the mailbox loses two lines, B's morvi asks
// for them, the request is answered by message number in automatic mode,
// and B's morvi completes the file.
TEST_F(CorrectionRun, RoadAutomaticModeCompletesTheFile) {
  write_file(files / "LOGBOOK.TXT", original);
  // The operator's own files beside the original stay as they are.
  write_file(files / "LOGBOOK.ERR", "the operator's own report\r\n");
  write_file(files / "LOGBOOK.COR", "the operator's own correction\r\n");
  send("LOGBOOK.TXT");
  const auto before = snapshot_dir(files);
  const Bytes parts = read_file(tsthwin / "TSTHWIN.IN");
  fs::remove(tsthwin / "TSTHWIN.IN");  // the terminal program imported it
  EXPECT_NE(read_file(home / "QUORB.LOG").find("LOGBOOK.TXT   C:\\FILES\\LOGBOOK.TXT\r\n"), std::string::npos);

  station::Settings s;
  s.callsign = "DL1ABC";
  station::Station b(s);
  b.write_forward(through_bbs(parts, 1, {3, 7}));
  ASSERT_EQ(b.run().exit_code, 0);
  const Bytes request = message_to(read_file(b.import), "SP DL9AAA");
  ASSERT_FALSE(request.empty()) << read_file(b.import);
  fs::remove(b.import);

  // TstHWin at A files the request as message 123.
  const std::size_t body = request.find("\r\n", request.find("\r\n") + 2) + 2;
  write_file(tsthwin / "MAIL" / "00000123.MES", Bytes(kRoute) + "\r\n" + request.substr(body));
  write_index({{' ', 7, "DK0ZZZ", "OTHER.ERR", "DB0AAA"}, {' ', 123, "DL1ABC", "LOGBOOK.ERR", "DB0XYZ"}});

  ASSERT_EQ(correct(123), 0);

  const Bytes report = request.substr(request.find(" go_text."), request.size() - 5 - request.find(" go_text."));
  const Bytes cor = expected_correction(
      original, "LOGBOOK.TXT", dos::get_file_timestamp((files / "LOGBOOK.TXT").string()), report, quorb::part_size);
  char head[96];
  std::snprintf(head, sizeof head, " go_text. LOGBOOK.COR\r\n7PLUS correction: LOGBOOK.TXT 10000 %03X [",
                static_cast<unsigned>(quorb::part_size / 62));
  ASSERT_EQ(cor.rfind(head, 0), 0u) << cor;
  ASSERT_NE(cor.find("\r\n P02:\r\n L002:"), std::string::npos) << cor;
  ASSERT_NE(cor.find("\r\n L006:"), std::string::npos);
  ASSERT_EQ(cor.substr(cor.size() - 13), " stop_text.\r\n");
  EXPECT_EQ(read_file(tsthwin / "TSTHWIN.IN"),
            "SP DL1ABC @ DB0XYZ < DL9AAA\r\nLOGBOOK.COR <+Quorb\r\n" + cor + "\r\n/EX\r\n");

  // Nothing beside the original changed, and the work directory is gone.
  EXPECT_EQ(snapshot_dir(files), before);
  EXPECT_EQ(testsupport::list_dir(home), (std::vector<std::string>{"QUORB.CFG", "QUORB.LOG"}));
  EXPECT_EQ(testsupport::list_dir(tsthwin), (std::vector<std::string>{"MAIL", "TSTHWIN.DMS", "TSTHWIN.IN"}));

  b.write_forward(through_bbs(read_file(tsthwin / "TSTHWIN.IN")));
  ASSERT_EQ(b.run().exit_code, 0);
  EXPECT_EQ(read_file(b.decoded / "LOGBOOK.TXT"), original);
}

// ---- reports made by the decoder --------------------------------------------

// The error report the decoder writes for `data` sent as `name` in parts of
// `block` bytes when code lines `drop` of part 1 are lost.
Bytes report_for(const Bytes& data, const std::string& name, std::uint32_t stamp, int block,
                 const std::vector<int>& drop) {
  testsupport::TempDir d;
  const fs::path src = d.path() / "src";
  fs::create_directories(src);
  write_file(src / name, data);
  dos::set_file_timestamp((src / name).string(), stamp);
  const fs::path old = fs::current_path();
  fs::current_path(src);
  const dos::Here was = dos::here();
  dos::go_back({});  // the codec's names are taken from the working directory
  EXPECT_EQ(testsupport::encode_here(name, block), 0);
  fs::remove(src / name);
  std::string first;
  for (const auto& f : testsupport::list_dir(src)) {
    if (first.empty()) first = f;
    if (f.substr(f.size() - 4) != ".p01") continue;
    Bytes part = read_file(src / f), kept;
    int line = -1;
    for (std::size_t at = 0; at < part.size();) {
      const std::size_t end = part.find("\r\n", at) + 2;
      const Bytes l = part.substr(at, end - at);
      if (l.rfind(" go_7+.", 0) == 0) line = 0;
      if (std::find(drop.begin(), drop.end(), line) == drop.end()) kept += l;
      if (line >= 0) ++line;
      at = end;
    }
    write_file(src / f, kept);
  }
  EXPECT_EQ(testsupport::decode_here(first), 11);
  fs::current_path(old);
  dos::go_back(was);
  for (const auto& f : testsupport::list_dir(src))
    if (f.substr(f.size() - 4) == ".err") return read_file(src / f);
  ADD_FAILURE() << "no error report";
  return {};
}

constexpr std::uint32_t kStamp = 0x2F5D4A10;  // a fixed date, so the reports never change

// Station A with `name` in C:\FILES and message 123 holding the report that
// B's decoder wrote about it.
class AnswerRun : public CorrectionRun {
 public:
  void prepare(const std::string& name, const std::string& bbs = "DB0XYZ") {
    write_file(files / name, original);
    dos::set_file_timestamp((files / name).string(), kStamp);
    report = report_for(original, name, kStamp, quorb::part_size, {2, 5});
    write_file(tsthwin / "MAIL" / "00000123.MES",
               Bytes(kRoute) + "\r\n\r\nMorvi by vebrik v2.2 7+ Automatic decoder\r\n" +
                   "Pse send correction file to: DL1ABC @ DB0XYZ.#BAY.DEU.EU\r\n\r\n" + report + "\r\n/EX\r\n");
    const std::string err = report.substr(10, report.find("\r\n") - 10);
    write_index({{' ', 123, "DL1ABC", err, bbs}});
  }
  void log(const std::string& line) { write_file(home / "QUORB.LOG", line + "\r\n"); }
  // The reply that answers the report: what the codec makes of it for the
  // file under its travelling name.
  Bytes expected_reply(const std::string& travelling, const std::string& header = "SP DL1ABC @ DB0XYZ < DL9AAA") {
    const std::string base = travelling.substr(0, travelling.find('.'));
    return header + "\r\n" + base + ".COR <+Quorb\r\n" +
           expected_correction(original, travelling, kStamp, report, quorb::part_size) + "\r\n/EX\r\n";
  }
  // The operator, in the selector: opens the directories and picks the files
  // named, one per listing, and confirms each warning with Enter.
  void operator_picks(std::vector<std::string> names) {
    auto left = std::make_shared<std::vector<std::string>>(std::move(names));
    headless::on_idle([left] {
      for (int row = 0; row < screen::rows(); ++row)
        if (uitest::bytes(0, row, 80).find("Push ENTER") != std::string::npos) {
          headless::key(ui::kKeyEnter);
          return;
        }
      if (left->empty()) {
        headless::key(ui::kKeyEsc);
        return;
      }
      if (std::getenv("CORRECTION_TEST_SCREENS"))
        for (int row = 0; row < screen::rows(); ++row)
          std::fprintf(stderr, "%02d|%s|\n", row, uitest::bytes(0, row, 80).c_str());
      int target = -1, bar = -1;
      for (int row = 0; row < screen::rows(); ++row) {
        const std::string text = uitest::bytes(0, row, 80);
        if (text.find(" " + left->front() + " ") != std::string::npos) target = row;
        if (uitest::attr(6, row) == 0x17) bar = row;
      }
      if (target < 0 || bar < 0) {
        headless::key(ui::kKeyEsc);
        return;
      }
      for (int i = bar; i < target; ++i) headless::key(ui::kKeyDown);
      for (int i = target; i < bar; ++i) headless::key(ui::kKeyUp);
      headless::key(ui::kKeyEnter);
      left->erase(left->begin());
    });
  }
  Bytes report;
};

TEST_F(AnswerRun, LongHostNameAnsweredThroughTheLog) {
  prepare("logbook_of_1997.text");
  log("OTHER.TXT     C:\\FILES\\OTHER.TXT");
  write_file(home / "QUORB.LOG", read_file(home / "QUORB.LOG") + "LOGBOOK_.TEX  C:\\FILES\\logbook_of_1997.text\r\n");
  const auto before = snapshot_dir(files);
  ASSERT_EQ(correct(123), 0);
  EXPECT_EQ(read_file(tsthwin / "TSTHWIN.IN"), expected_reply("LOGBOOK_.TEX"));
  EXPECT_EQ(snapshot_dir(files), before);
  EXPECT_EQ(testsupport::list_dir(home), (std::vector<std::string>{"QUORB.CFG", "QUORB.LOG"}));
}

// A logged path with blanks is read whole: automatic mode answers from it,
// with no operator (an Esc in a selector would end without a reply).
TEST_F(AnswerRun, LoggedPathWithBlanksAnsweredAutomatically) {
  prepare("LOGBOOK.TXT");
  fs::create_directories(files.parent_path() / "MY  FILES");
  fs::rename(files / "LOGBOOK.TXT", files.parent_path() / "MY  FILES" / "LOGBOOK.TXT");
  log("LOGBOOK.TXT   C:\\MY  FILES\\LOGBOOK.TXT");
  operator_picks({});
  ASSERT_EQ(correct(123), 0);
  EXPECT_EQ(read_file(tsthwin / "TSTHWIN.IN"), expected_reply("LOGBOOK.TXT"));
}

// Without a usable log line the operator picks the file; a file that
// travels under another name is refused and the selector comes back.
TEST_F(AnswerRun, ManualModeRefusesOtherFilesThenAnswers) {
  prepare("logbook_of_1997.text");
  write_file(files / "LOGBOOK.TXT", "another file\r\n");
  write_file(files / "LOGBOOK_.ERR", "the operator's own report\r\n");
  // Logged under a path that no longer exists.
  log("LOGBOOK_.TEX  C:\\OLD\\logbook_of_1997.text");
  const auto before = snapshot_dir(files);
  // The selector shows names as MS-DOS would, upper case and cut to 13.
  operator_picks({"FILES", "LOGBOOK.TXT", "FILES", "LOGBOOK_OF_19"});
  ASSERT_EQ(correct(123), 0);
  EXPECT_EQ(read_file(tsthwin / "TSTHWIN.IN"), expected_reply("LOGBOOK_.TEX"));
  EXPECT_EQ(snapshot_dir(files), before);
  EXPECT_EQ(testsupport::list_dir(home), (std::vector<std::string>{"QUORB.CFG", "QUORB.LOG"}));
}

TEST_F(AnswerRun, EscInTheSelectorEndsWithoutAReply) {
  prepare("LOGBOOK.TXT");
  const auto before = snapshot_dir(files);
  operator_picks({});
  ASSERT_EQ(correct(123), 0);
  EXPECT_FALSE(testsupport::exists(tsthwin / "TSTHWIN.IN"));
  EXPECT_EQ(snapshot_dir(files), before);
  EXPECT_EQ(testsupport::list_dir(home), std::vector<std::string>{"QUORB.CFG"});
}

TEST_F(AnswerRun, BbsOfThreeAndAuto7pTitles) {
  prepare("LOGBOOK.TXT", "DB0");
  log("LOGBOOK.TXT   C:\\FILES\\LOGBOOK.TXT");
  ASSERT_EQ(correct(123), 0);
  EXPECT_EQ(read_file(tsthwin / "TSTHWIN.IN"), expected_reply("LOGBOOK.TXT", "SP DL1ABC < DL9AAA"));
  fs::remove(tsthwin / "TSTHWIN.IN");
  write_index({{' ', 123, "DL1ABC", "LOGBOOK.ERR  <+AUTO7P", "DB0XYZ\r\nSP DL1ABC < X"}});
  ASSERT_EQ(correct(123), 0);
  EXPECT_EQ(read_file(tsthwin / "TSTHWIN.IN"), expected_reply("LOGBOOK.TXT", "SP AUTO7P @ DB0XYZ < DL9AAA"));
}

// A reply goes into TSTHWIN.IN, appended whole after what is waiting
// there, whatever the configured program type.
TEST_F(AnswerRun, ReplyAppendedToTsthwinInForEveryType) {
  prepare("LOGBOOK.TXT");
  log("LOGBOOK.TXT   C:\\FILES\\LOGBOOK.TXT");
  quorb::config.program_type = quorb::TPK;
  quorb::derive_values();
  write_file(tsthwin / "TSTHWIN.IN", "waiting\r\n");
  ASSERT_EQ(correct(123), 0);
  EXPECT_EQ(read_file(tsthwin / "TSTHWIN.IN"), "waiting\r\n" + expected_reply("LOGBOOK.TXT"));
  EXPECT_FALSE(testsupport::exists(tsthwin / "MAIL.IN"));
}

// Another job holds the work directory: the run waits for it like for any
// mail lock, then ends with 14 and leaves that job's files alone.
TEST_F(AnswerRun, BusyWorkDirectoryGives14AndStaysUntouched) {
  prepare("LOGBOOK.TXT");
  log("LOGBOOK.TXT   C:\\FILES\\LOGBOOK.TXT");
  write_file(home / "$$$--$$$.LCK", live_owner_lock());
  fs::create_directories(home / "$$$--$$$.$$$");
  write_file(home / "$$$--$$$.$$$" / "logbook.p01", "another job's part\r\n");
  EXPECT_EQ(correct(123, [] { headless::key(ui::kKeyEnter); }), 14);
  EXPECT_EQ(read_file(home / "$$$--$$$.$$$" / "logbook.p01"), "another job's part\r\n");
  EXPECT_EQ(read_file(home / "$$$--$$$.LCK"), live_owner_lock());
  EXPECT_FALSE(testsupport::exists(tsthwin / "TSTHWIN.IN"));
}

// A correction file that cannot be read to its end is never mailed short.
int g_cor_fd = -1;
int open_marking_corrections(const char* path, int flags, mode_t mode) {
  const int fd = dos::sys::real_calls().open(path, flags, mode);
  const std::string p = path;
  if (fd >= 0 && (flags & O_ACCMODE) == O_RDONLY && p.size() > 4 &&
      (p.substr(p.size() - 4) == ".cor" || p.substr(p.size() - 4) == ".COR"))
    g_cor_fd = fd;
  return fd;
}
ssize_t read_failing_corrections(int fd, void* buf, size_t n) {
  if (fd == g_cor_fd) {
    errno = EIO;
    return -1;
  }
  return dos::sys::real_calls().read(fd, buf, n);
}

TEST_F(AnswerRun, UnreadableCorrectionIsNotMailed) {
  prepare("LOGBOOK.TXT");
  log("LOGBOOK.TXT   C:\\FILES\\LOGBOOK.TXT");
  const auto before = snapshot_dir(files);
  headless::key(ui::kKeyEnter);
  const int code = uitest::run_in_child([] {
                     dos::sys::calls().open = open_marking_corrections;
                     dos::sys::calls().read = read_failing_corrections;
                     quorb::send_correction(123);
                   }).exit_code;
  EXPECT_EQ(code, 28);
  EXPECT_FALSE(testsupport::exists(tsthwin / "TSTHWIN.IN"));
  EXPECT_EQ(snapshot_dir(files), before);
  EXPECT_EQ(testsupport::list_dir(home), std::vector<std::string>{"QUORB.LOG"});
}

// The run ends where it began: drive and directory as they were.
TEST_F(AnswerRun, DriveAndDirectoryRestored) {
  prepare("LOGBOOK.TXT");
  log("LOGBOOK.TXT   C:\\FILES\\LOGBOOK.TXT");
  fs::create_directories(c / "HAM");
  const uitest::ChildResult r = uitest::run_in_child([] {
    dos::change_dir("C:\\HAM");
    platform::add_exit_hook([] { uitest::report() = dos::current_dir(); });
    quorb::send_correction(123);
  });
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.report, "C:\\HAM");
  EXPECT_EQ(read_file(tsthwin / "TSTHWIN.IN"), expected_reply("LOGBOOK.TXT"));
}

// The codec is given the work directory by name: an answer never moves
// the process to another directory.
TEST_F(AnswerRun, NeverChangesTheProcessDirectory) {
  prepare("LOGBOOK.TXT");
  log("LOGBOOK.TXT   C:\\FILES\\LOGBOOK.TXT");
  const uitest::ChildResult r = uitest::run_in_child([] {
    dos::sys::calls().chdir = [](const char*) -> int { std::_Exit(99); };
    quorb::send_correction(123);
  });
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(read_file(tsthwin / "TSTHWIN.IN"), expected_reply("LOGBOOK.TXT"));
}

// The screen of a run at its first pause of `delay_ms` (2000: the two
// seconds after "Operation complete"), text and attributes.
std::string screen_at_delay(unsigned delay_ms, const std::function<void()>& run) {
  const uitest::ChildResult r = uitest::run_in_child([&] {
    static unsigned wanted;
    wanted = delay_ms;
    headless::on_delay([](unsigned ms) {
      if (ms == wanted && uitest::report().empty()) uitest::report() = screens::dump();
    });
    run();
  });
  EXPECT_EQ(r.exit_code, 0);
  return r.report;
}

TEST_F(AnswerRun, WindowsOfAnAutomaticRun) {
  prepare("LOGBOOK.TXT");
  log("LOGBOOK.TXT   C:\\FILES\\LOGBOOK.TXT");
  screens::expect_dump("automatic_end", screen_at_delay(2000, [] { quorb::send_correction(123); }));
}

// The second it warns that automatic mode is not available.
TEST_F(AnswerRun, WindowsBeforeManualMode) {
  prepare("LOGBOOK.TXT", "DB0");
  operator_picks({});
  screens::expect_dump("manual_warning", screen_at_delay(1000, [] { quorb::send_correction(123); }));
}

// TstHWin's directory and message file are found in any case.
TEST_F(AnswerRun, MessageFileFoundInAnyCase) {
  prepare("LOGBOOK.TXT");
  log("LOGBOOK.TXT   C:\\FILES\\LOGBOOK.TXT");
  fs::rename(tsthwin / "MAIL" / "00000123.MES", tsthwin / "MAIL" / "00000123.mes");
  fs::rename(tsthwin / "MAIL", tsthwin / "mail");
  fs::rename(tsthwin / "TSTHWIN.DMS", tsthwin / "tsthwin.dms");
  ASSERT_EQ(correct(123), 0);
  EXPECT_EQ(read_file(tsthwin / "TSTHWIN.IN"), expected_reply("LOGBOOK.TXT"));
}

struct FailCase {
  const char* what;
  std::function<void(AnswerRun&)> arrange;
  int code;
};

class AnswerFailure : public AnswerRun, public ::testing::WithParamInterface<FailCase> {};

TEST_P(AnswerFailure, EndsWithItsCodeAndNoReply) {
  prepare("LOGBOOK.TXT");
  log("LOGBOOK.TXT   C:\\FILES\\LOGBOOK.TXT");
  GetParam().arrange(*this);
  const auto before = snapshot_dir(files);
  const auto mail = snapshot_dir(tsthwin / "MAIL");
  // Any key closes the warning box.
  EXPECT_EQ(correct(123, [] { headless::key(ui::kKeyEnter); }), GetParam().code);
  EXPECT_FALSE(testsupport::exists(tsthwin / "TSTHWIN.IN"));
  EXPECT_EQ(snapshot_dir(files), before);
  EXPECT_EQ(snapshot_dir(tsthwin / "MAIL"), mail);
  fs::remove(tsthwin / "TSTHWIN.LCK");
  EXPECT_EQ(testsupport::list_dir(home), std::vector<std::string>{"QUORB.LOG"});
}

INSTANTIATE_TEST_SUITE_P(
    Codes, AnswerFailure,
    ::testing::Values(
        FailCase{"no_index", [](AnswerRun& run) { fs::remove(run.tsthwin / "TSTHWIN.DMS"); }, 26},
        FailCase{"empty_call",
                 [](AnswerRun& run) {
                   run.write_index({{' ', 123, "", "LOGBOOK.ERR", "DB0XYZ"}});
                 },
                 26},
        FailCase{"no_message_file", [](AnswerRun& run) { fs::remove(run.tsthwin / "MAIL" / "00000123.MES"); }, 27},
        FailCase{"no_record",
                 [](AnswerRun& run) {
                   run.write_index({{' ', 124, "DL1ABC", "LOGBOOK.ERR", "DB0XYZ"}});
                 },
                 29},
        FailCase{"no_report_line",
                 [](AnswerRun& run) { write_file(run.tsthwin / "MAIL" / "00000123.MES", "Hello\r\n/EX\r\n"); }, 29},
        FailCase{"killed",
                 [](AnswerRun& run) {
                   run.write_index({{'K', 123, "DL1ABC", "LOGBOOK.ERR", "DB0XYZ"}});
                 },
                 32},
        // A name from mail never leaves the directory of the original.
        FailCase{"report_names_a_path",
                 [](AnswerRun& run) {
                   Bytes m = read_file(run.tsthwin / "MAIL" / "00000123.MES");
                   m.replace(m.find("LOGBOOK.TXT"), 11, "..\\LOG.TXT");
                   write_file(run.tsthwin / "MAIL" / "00000123.MES", m);
                 },
                 29},
        // The terminal program holds TSTHWIN.IN: nothing is mailed, not even in part.
        FailCase{"import_file_locked",
                 [](AnswerRun& run) { write_file(run.tsthwin / "TSTHWIN.LCK", live_owner_lock()); }, 23},
        FailCase{"damaged_report",
                 [](AnswerRun& run) {
                   Bytes m = read_file(run.tsthwin / "MAIL" / "00000123.MES");
                   m[m.find("FFF")] = 'E';
                   write_file(run.tsthwin / "MAIL" / "00000123.MES", m);
                 },
                 7},
        FailCase{"length_differs", [](AnswerRun& run) { write_file(run.files / "LOGBOOK.TXT", run.original + "x"); },
                 15}),
    [](const ::testing::TestParamInfo<FailCase>& test) { return std::string(test.param.what); });

#ifdef QUORB_EXE
// quorb NUMBER as a script or cron runs it: its own session, standard input
// from /dev/null, TERM=dumb. The automatic mode runs to its end unseen; a
// warning box is its text on one line of standard error and the box's
// code; what needs the operator (manual mode, the first configuration)
// says so and ends. Every case ends within seconds.
class UnattendedCorrection;
struct UnattendedCase {
  const char* what;
  std::function<void(UnattendedCorrection&)> arrange;
  int status;
  std::string errors;  // "" for none; a leading '~' asks only that it holds the rest
  bool replied;
};

void PrintTo(const UnattendedCase& c, std::ostream* os) { *os << c.what; }

class UnattendedCorrection : public AnswerRun, public ::testing::WithParamInterface<UnattendedCase> {
 public:
  void write_config() {
    const auto bytes = quorb::encode_config(quorb::config);
    write_file(home / "QUORB.CFG", std::string(bytes.begin(), bytes.end()));
  }
  int run(const std::string& arg, std::string& errors, double& seconds) {
    const fs::path err = tmp.path() / "err";
    const std::string cmd = "cd '" + c.string() + "' && env DOS_DRIVES='C=" + c.string() + "' QUORB_HOME='" +
                            home.string() +
                            "' TERM=dumb QUORB_LOCK_WAIT=1 timeout -s KILL 30 setsid -w '" QUORB_EXE "' " + arg +
                            " < /dev/null > /dev/null 2> '" + err.string() + "'";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(cmd.c_str());
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    errors = read_file(err);
    // The station's place, which differs from run to run, as "$TMP".
    for (std::size_t at; (at = errors.find(tmp.path().string())) != std::string::npos;)
      errors.replace(at, tmp.path().string().size(), "$TMP");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_P(UnattendedCorrection, EndsWithItsStatusWithinSeconds) {
  const UnattendedCase& t = GetParam();
  prepare("LOGBOOK.TXT");
  log("LOGBOOK.TXT   C:\\FILES\\LOGBOOK.TXT");
  write_config();
  t.arrange(*this);
  const auto before = snapshot_dir(files);
  std::string errors;
  double seconds = 0;
  EXPECT_EQ(run("123", errors, seconds), t.status);
  if (!t.errors.empty() && t.errors[0] == '~')
    EXPECT_NE(errors.find(t.errors.substr(1)), std::string::npos) << errors;
  else
    EXPECT_EQ(errors, t.errors);
  EXPECT_LT(seconds, 10.0);
  if (t.replied)
    EXPECT_EQ(read_file(tsthwin / "TSTHWIN.IN"), expected_reply("LOGBOOK.TXT"));
  else
    EXPECT_FALSE(testsupport::exists(tsthwin / "TSTHWIN.IN"));
  EXPECT_EQ(snapshot_dir(files), before);
  for (const auto& name : testsupport::list_dir(home)) EXPECT_EQ(name.find(".lck"), std::string::npos) << name;
  for (const auto& name : testsupport::list_dir(tsthwin)) EXPECT_EQ(name.find(".lck"), std::string::npos) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, UnattendedCorrection,
    ::testing::Values(
        UnattendedCase{"automatic", [](UnattendedCorrection&) {}, 0, "", true},
        UnattendedCase{"manual_needs_the_operator",
                       [](UnattendedCorrection& run) { fs::remove(run.home / "QUORB.LOG"); }, 1,
                       "quorb: LOGBOOK.TXT is not in QUORB.LOG as an existing file; choosing the original needs a "
                       "terminal\n",
                       false},
        UnattendedCase{"no_configuration", [](UnattendedCorrection& run) { fs::remove(run.home / "QUORB.CFG"); }, 22,
                       "~ holds no valid configuration; the configuration menu needs a terminal\n", false},
        UnattendedCase{"configuration_unreadable",
                       [](UnattendedCorrection& run) {
                         fs::remove(run.home / "QUORB.CFG");
                         fs::create_directory(run.home / "QUORB.CFG");
                       },
                       22, "22 Error writing quorb.cfg $TMP/c/QUORB/QUORB.CFG: Is a directory\n", false},
        UnattendedCase{"no_index", [](UnattendedCorrection& run) { fs::remove(run.tsthwin / "TSTHWIN.DMS"); }, 26,
                       "26 Error reading TSTHWIN.DMS $TMP/c/TSTHWIN/TSTHWIN.DMS: No such file or directory\n", false},
        UnattendedCase{"program_directory_missing",
                       [](UnattendedCorrection& run) {
                         quorb::config.program_dir = "C:\\NOWHERE\\";
                         run.write_config();
                       },
                       26, "26 Error reading TSTHWIN.DMS $TMP/c/NOWHERE/TSTHWIN.DMS: No such file or directory\n",
                       false},
        UnattendedCase{"auto7p_without_its_configuration",
                       [](UnattendedCorrection& run) {
                         quorb::config.program_type = quorb::AUTO7P;
                         run.write_config();
                       },
                       35, "35 Error reading auto7p.cfg $TMP/c/QUORB/AUTO7P.CFG: No such file or directory\n", false},
        UnattendedCase{"damaged_report",
                       [](UnattendedCorrection& run) {
                         Bytes m = read_file(run.tsthwin / "MAIL" / "00000123.MES");
                         m[m.find("FFF")] = 'E';
                         write_file(run.tsthwin / "MAIL" / "00000123.MES", m);
                       },
                       7, "7  Number not valid cor err metafile\n", false},
        UnattendedCase{"import_file_locked",
                       [](UnattendedCorrection& run) { write_file(run.tsthwin / "TSTHWIN.LCK", live_owner_lock()); },
                       23, "23 Error writing FILE.IN $TMP/c/TSTHWIN/TSTHWIN.IN: locked by another program\n", false}),
    [](const ::testing::TestParamInfo<UnattendedCase>& test) { return std::string(test.param.what); });
#endif

}  // namespace
