// Whole runs of morvi in a station directory: forward file in; parts,
// decoded files, mailed messages and the run report out, byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "autodecoder/morvi.h"
#include "codec/codec_internal.h"
#include "platform/files/sys.h"
#include "tests/autodecoder/station.h"

namespace {

using namespace station;
using testsupport::read_file;
using testsupport::write_file;

const std::string kSp = "SB 7PLUS @ EU < DL9AAA";
const std::vector<std::string> kRoutes = {"R:970822/1200Z @:DB0ABC.#BAY.DEU.EU"};

Bytes without_line(const Bytes& part, std::size_t index) {
  auto lines = lines_of(part);
  lines.erase(lines.begin() + static_cast<long>(index));
  return crlf(lines);
}

// The timestamp text of a part's footer ("5D96735D"): the first bracket after
// the stop marker (the check bytes that end the line may hold a '[' too).
std::string footer_stamp(const Bytes& part) {
  const auto open = part.find('[', part.rfind(" stop_7+."));
  return part.substr(open + 1, part.find(']', open) - open - 1);
}

std::string crc_line(const std::vector<std::string>& block) {
  std::uint16_t crc = 0;
  for (const auto& l : block) crc = codec::crc16((l + "\n").data(), l.size() + 1, crc);
  char text[16];
  std::snprintf(text, sizeof text, "CRC %04X", crc);
  return text;
}

class MorviRun : public ::testing::Test {
 protected:
  void SetUp() override {
    data = testsupport::random_bytes(10000, 7);
    parts = encode(data, "file.zip", 4960);
    ASSERT_EQ(parts.size(), 3u);
  }
  Bytes part_message(int n, const Bytes& body) const {
    return message(kSp, "file.zip " + std::to_string(n) + "/3", kRoutes, body);
  }
  Bytes part_message(int n) const { return part_message(n, parts.at("file.p0" + std::to_string(n))); }
  // The error report the decoder writes when line `line` of part 2 is lost.
  std::vector<std::string> report_for_part2_line(const std::string& line) const {
    const std::vector<std::string> block = {"7PLUS error report: FILE.ZIP 050 10000", "02", line + " FFF",
                                            "[" + footer_stamp(parts.at("file.p01")) + "]", "00"};
    std::vector<std::string> report = {" go_text. FILE.ERR"};
    report.insert(report.end(), block.begin(), block.end());
    report.push_back(crc_line(block));
    report.push_back(" stop_text.");
    return report;
  }

  Station st;
  Bytes data;
  std::map<std::string, Bytes> parts;
};

TEST_F(MorviRun, CompleteSetIsDecodedMovedAndReported) {
  st.write_forward(part_message(1) + part_message(2) + part_message(3));
  const auto r = st.run();
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(read_file(st.decoded / "FILE.ZIP"), data);
  EXPECT_EQ(testsupport::list_dir(st.plus), std::vector<std::string>{});
  EXPECT_FALSE(testsupport::exists(st.forward));
  EXPECT_EQ(read_file(st.import), st.report_message({"Decoding successful ' FILE.ZIP '"}));
  EXPECT_NE(r.output.find("\nDecoding successful ' FILE.ZIP '\n"), std::string::npos);
  EXPECT_FALSE(testsupport::exists(st.home / "MORVI.TMP"));
}

TEST_F(MorviRun, SetWithMissingPartWaitsAndMailsNothing) {
  st.write_forward(part_message(1) + part_message(3));
  const auto r = st.run();
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(testsupport::list_dir(st.plus), (std::vector<std::string>{"FILE.P01", "FILE.P03"}));
  // The search stops at the first missing part.
  EXPECT_NE(r.output.find("\rTesting: FILE.P03            \rTesting: FILE.P01            "
                          "\rTesting: FILE.P02            "),
            std::string::npos)
      << r.output;
  EXPECT_FALSE(testsupport::exists(st.import));
  EXPECT_EQ(testsupport::list_dir(st.decoded), std::vector<std::string>{});

  // The missing part arrives in a later run and completes the set.
  st.write_forward(part_message(2));
  EXPECT_EQ(st.run().exit_code, 0);
  EXPECT_EQ(read_file(st.decoded / "FILE.ZIP"), data);
  EXPECT_EQ(testsupport::list_dir(st.plus), std::vector<std::string>{});
}

struct RequestCase {
  const char* name;
  std::string subject;
  std::vector<std::string> routes;
  std::string sp_line;  // of the request
};

class CorrectionRequest : public MorviRun, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(CorrectionRequest, DamagedSetMailsTheReportToItsSender) {
  const RequestCase& c = GetParam();
  // Line 4 of part 2 is code line 3.
  const Bytes damaged = without_line(parts.at("file.p02"), 4);
  st.write_forward(message(kSp, c.subject, c.routes, parts.at("file.p01")) +
                   message(kSp, c.subject, c.routes, damaged) +
                   message(kSp, c.subject, c.routes, parts.at("file.p03")));
  const auto r = st.run();
  EXPECT_EQ(r.exit_code, 0) << r.output;
  std::vector<std::string> request = {"",
                                      c.sp_line,
                                      "FILE.ERR",
                                      "",
                                      "Morvi by vebrik v2.2 7+ Automatic decoder",
                                      "Pse send correction file to: DL1ABC @ DB0XYZ.#BAY.DEU.EU",
                                      ""};
  for (const auto& l : report_for_part2_line("003")) request.push_back(l);
  request.push_back("");
  request.push_back("/EX");
  EXPECT_EQ(read_file(st.import), crlf(request) + st.report_message({"Error report generated from ' FILE.7MF '"}));
  EXPECT_EQ(testsupport::list_dir(st.plus), (std::vector<std::string>{"FILE.P01", "FILE.P02", "FILE.P03", "file.7mf"}));
}

INSTANTIATE_TEST_SUITE_P(
    Senders, CorrectionRequest,
    ::testing::Values(RequestCase{"ToTheSender", "file.zip", kRoutes, "SP DL9AAA @ DB0ABC < DL1ABC"},
                      RequestCase{"ToAuto7p", "file.zip <+AUTO7P", kRoutes, "SP AUTO7P @ DB0ABC < DL1ABC"},
                      // The last route line names the sender's mailbox.
                      RequestCase{"LastRouteCounts",
                                  "file.zip",
                                  {"R:970822/1210Z @:DB0XYZ.#BAY.DEU.EU", "R:970822/1200Z @:DB0ABC.#BAY.DEU.EU"},
                                  "SP DL9AAA @ DB0ABC < DL1ABC"},
                      // A mailbox of fewer than four characters gives a blank instead of '@'.
                      RequestCase{"ShortMailbox", "file.zip", {"R:970822/1200Z @:DB0"}, "SP DL9AAA   DB0 < DL1ABC"},
                      RequestCase{"NoRouteLine", "file.zip", {}, "SP DL9AAA    < DL1ABC"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(MorviRun, NoRequestWhenAskCorMsgIsOff) {
  Settings s;
  s.ask_cor_msg = "No";
  st.write_config(s);
  st.write_forward(part_message(1) + part_message(2, without_line(parts.at("file.p02"), 4)) + part_message(3));
  EXPECT_EQ(st.run().exit_code, 0);
  EXPECT_EQ(read_file(st.import), st.report_message({"Error report generated from ' FILE.7MF '"}));
  EXPECT_FALSE(testsupport::exists(st.plus / "file.err"));
}

TEST_F(MorviRun, DeleteMetafileOptionRemovesThePartsOfADamagedSet) {
  Settings s;
  s.del_metafile = "Yes";
  st.write_config(s);
  st.write_forward(part_message(1) + part_message(2, without_line(parts.at("file.p02"), 4)) + part_message(3));
  EXPECT_EQ(st.run().exit_code, 0);
  EXPECT_EQ(testsupport::list_dir(st.plus), std::vector<std::string>{"file.7mf"});
}

// FILE.7PL (file.txt, a line lost) and FILE.P01... (file.zip, whole) share
// one base name: the first waits for a correction in file.7mf, and the second
// cannot be decoded beside that metafile. It waits with its parts, and the
// report says why.
class SharedBaseName : public MorviRun, public ::testing::WithParamInterface<const char*> {};

TEST_P(SharedBaseName, TheSetHeldBackIsReported) {
  Settings s;
  s.del_metafile = GetParam();
  st.write_config(s);
  const auto one = encode(testsupport::random_bytes(3000, 9), "file.txt", 0);
  ASSERT_EQ(one.count("file.7pl"), 1u);
  st.write_forward(message(kSp, "file.txt", kRoutes, without_line(one.at("file.7pl"), 4)) + part_message(1) +
                   part_message(2) + part_message(3));
  const auto r = st.run();
  EXPECT_EQ(r.exit_code, 0) << r.output;
  std::vector<std::string> plus = {"FILE.P01", "FILE.P02", "FILE.P03", "file.7mf"};
  if (std::string(GetParam()) == "No") plus.insert(plus.begin(), "FILE.7PL");
  EXPECT_EQ(testsupport::list_dir(st.plus), plus);
  EXPECT_EQ(testsupport::list_dir(st.decoded), std::vector<std::string>{});
  const Bytes mailed = read_file(st.import);
  const Bytes report =
      st.report_message({"Error report generated from ' FILE.7MF '", "' FILE.7MF ' metafile already exist"});
  ASSERT_GE(mailed.size(), report.size());
  EXPECT_EQ(mailed.substr(mailed.size() - report.size()), report);
}

INSTANTIATE_TEST_SUITE_P(DelMetafile, SharedBaseName, ::testing::Values("No", "Yes"));

TEST_F(MorviRun, FileAlreadyInDecodedDirectoryStaysInThe7plusDirectory) {
  write_file(st.decoded / "FILE.ZIP", "older");
  st.write_forward(part_message(1) + part_message(2) + part_message(3));
  EXPECT_EQ(st.run().exit_code, 0);
  EXPECT_EQ(read_file(st.decoded / "FILE.ZIP"), "older");
  // The file waits, noted with the day of its decoding, for a later walk.
  EXPECT_EQ(testsupport::list_dir(st.plus), (std::vector<std::string>{"MORVI-WAITING.LST", "file.zip"}));
  EXPECT_EQ(read_file(st.plus / "file.zip"), data);
  const Bytes note = read_file(st.plus / "MORVI-WAITING.LST");
  EXPECT_EQ(note.substr(note.find(' ')), " FILE.ZIP FILE.P\r\n");
  EXPECT_EQ(read_file(st.import),
            st.report_message({"File ' FILE.ZIP ' already exist in the destination directory.\r\n\r"
                               "File was not moved\r\n"}));
}

TEST_F(MorviRun, OnePartFileIsDecoded) {
  const Bytes small = testsupport::random_bytes(3000, 9);
  const auto one = encode(small, "notes.txt", 0);
  ASSERT_EQ(one.count("notes.7pl"), 1u);
  st.write_forward(message(kSp, "notes.txt", kRoutes, one.at("notes.7pl")));
  EXPECT_EQ(st.run().exit_code, 0);
  EXPECT_EQ(read_file(st.decoded / "NOTES.TXT"), small);
  EXPECT_EQ(read_file(st.import), st.report_message({"Decoding successful ' NOTES.TXT '"}));
}

// A private part carries the key in its markers; with the right key it is
// stored with the standard markers, with another it is stored as it came
// and cannot be decoded.
Bytes make_private(const Bytes& part, const std::string& key) {
  auto lines = lines_of(part);
  for (auto& l : lines) {
    if (l.rfind(" go_7+.", 0) == 0) l = " go_7+." + key + l.substr(7);
    if (l.rfind(" stop_7+.", 0) == 0) l = " stop_7+." + key + l.substr(9);
  }
  return crlf(lines);
}

TEST_F(MorviRun, PrivatePartsWithTheKeyDecode) {
  Bytes fwd;
  for (int n = 1; n <= 3; ++n) fwd += part_message(n, make_private(parts.at("file.p0" + std::to_string(n)), "SECR"));
  st.write_forward(fwd);
  EXPECT_EQ(st.run({"7PDATA.FWD", "SECRET"}).exit_code, 0);
  EXPECT_EQ(read_file(st.decoded / "FILE.ZIP"), data);
}

TEST_F(MorviRun, PrivateKeyFromTheEnvironment) {
  Bytes fwd;
  for (int n = 1; n <= 3; ++n) fwd += part_message(n, make_private(parts.at("file.p0" + std::to_string(n)), "SECR"));
  st.write_forward(fwd);
  const auto r = st.run({"7PDATA.FWD"}, "MORVI_KEY=SECR");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(read_file(st.decoded / "FILE.ZIP"), data);
  // The key is never shown.
  EXPECT_NE(r.output.find("Priv Key : ****\n"), std::string::npos);
  EXPECT_EQ(r.output.find("SECR"), std::string::npos);
}

// A part of another key is none the decoder could read: it is kept whole for
// the operator, under no name of a set.
TEST_F(MorviRun, PrivatePartsWithAnotherKeyAreKeptAsTheyCame) {
  const Bytes p1 = make_private(parts.at("file.p01"), "SECR");
  st.write_forward(part_message(1, p1));
  EXPECT_EQ(st.run({"7PDATA.FWD", "OTHR"}).exit_code, 0);
  EXPECT_EQ(testsupport::list_dir(st.plus), std::vector<std::string>{"~MORVI-BAD.FWD"});
  EXPECT_EQ(read_file(st.plus / "~MORVI-BAD.FWD"), lf_only(part_message(1, p1) + "\r\n"));
  EXPECT_FALSE(testsupport::exists(st.forward));
}

// ---- corrections: the road of a file between two stations ----------------

// The mailbox network adds its route line under the subject of each message.
Bytes through_bbs(const Bytes& import_file) {
  auto lines = lines_of(import_file);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out.push_back(lines[i]);
    if (lines[i].rfind("SP ", 0) == 0 && i + 1 < lines.size()) {
      out.push_back(lines[++i]);
      out.push_back("R:970823/0800Z @:DB0XYZ.#BAY.DEU.EU");
    }
  }
  return crlf(out);
}

class Road : public MorviRun {
 protected:
  void SetUp() override {
    MorviRun::SetUp();
    // Station A sent file.zip with quorb, whose log lists it.
    std::filesystem::create_directories(a.top / "files");
    sent = a.top / "files" / "file.zip";
    write_file(sent, data);
    // The parts were made from it, so they carry its timestamp.
    parts = encode_at(sent);
    write_file(a.home / "QUORB.LOG", "FILE.ZIP     " + sent.string() + "\r\n");
    Settings s;
    s.callsign = "DL9AAA";
    a.write_config(s);
  }
  std::map<std::string, Bytes> encode_at(const std::filesystem::path& file) {
    EXPECT_EQ(codec::encode(codec::Place{file.parent_path().string()}, file.filename().string(), 4960, 0,
                            codec::Options{}, codec::quiet_sink())
                  .code,
              0);
    std::map<std::string, Bytes> out;
    for (const auto& n : testsupport::list_dir(file.parent_path()))
      if (n != file.filename()) {
        out[n] = read_file(file.parent_path() / n);
        std::filesystem::remove(file.parent_path() / n);
      }
    return out;
  }
  // B receives the parts, part 2 without code lines 3 and 7.
  void damaged_parts_reach_b() {
    Bytes p2 = without_line(without_line(parts.at("file.p02"), 8), 4);
    st.write_forward(part_message(1) + part_message(2, p2) + part_message(3));
    ASSERT_EQ(st.run().exit_code, 0);
    ASSERT_TRUE(testsupport::exists(st.plus / "file.7mf"));
  }

  // A's answer to B's request: the correction, as the codec builds it for
  // the report, from a copy of the sent file elsewhere.
  Bytes answer_to(const Bytes& request) {
    std::vector<std::string> report_lines;
    for (const auto& l : lines_of(request)) {
      if (l == " go_text. FILE.ERR") report_lines.clear();
      report_lines.push_back(l);
      if (l == " stop_text.") break;
    }
    const auto scratch = a.top / "scratch";
    std::filesystem::create_directories(scratch);
    std::filesystem::copy_file(sent, scratch / "file.zip");
    std::filesystem::last_write_time(scratch / "file.zip", std::filesystem::last_write_time(sent));
    write_file(scratch / "file.err", crlf(report_lines));
    const auto cor = encode_at(scratch / "file.err");
    std::filesystem::remove_all(scratch);
    EXPECT_EQ(cor.count("file.cor"), 1u);
    return "\r\nSP DL1ABC @ DB0XYZ < DL9AAA\r\nFILE.COR\r\nMorvi by vebrik v2.2 7+ Automatic decoder\r\n" +
           (cor.count("file.cor") ? cor.at("file.cor") : Bytes()) + "\r\n/EX\r\n";
  }

  Station a;
  std::filesystem::path sent;
};

TEST_F(Road, ReportAnsweredByTheSenderAndTheFileCompletedAtTheReceiver) {
  damaged_parts_reach_b();
  const Bytes request = read_file(st.import);
  std::filesystem::remove(st.import);

  // A finds the report in its mail and the file in its log.
  write_file(a.forward, through_bbs(request));
  const auto ra = a.run();
  EXPECT_EQ(ra.exit_code, 0) << ra.output;
  const Bytes a_mail = read_file(a.import);
  EXPECT_EQ(a_mail, answer_to(request) + a.report_message({"Have send cor file to: ' " + sent.string() + " '"}));
  // The report is answered and gone; the correction is not left beside the file.
  EXPECT_EQ(testsupport::list_dir(a.plus), std::vector<std::string>{});
  EXPECT_EQ(testsupport::list_dir(a.top / "files"), std::vector<std::string>{"file.zip"});

  // B applies the correction and has the file.
  st.write_forward(through_bbs(a_mail));
  const auto rb = st.run();
  EXPECT_EQ(rb.exit_code, 0) << rb.output;
  EXPECT_EQ(read_file(st.decoded / "FILE.ZIP"), data);
  EXPECT_EQ(testsupport::list_dir(st.plus), std::vector<std::string>{});
  EXPECT_EQ(read_file(st.import), st.report_message({"Decoding successful ' FILE.ZIP '"}));
}

// A path with blanks is logged whole and read whole: the answer is made from
// the file it names.
TEST_F(Road, SentFileWhosePathHasBlanksIsAnswered) {
  damaged_parts_reach_b();
  const auto moved = a.top / "sent  files" / "file.zip";
  std::filesystem::create_directories(moved.parent_path());
  std::filesystem::rename(sent, moved);
  sent = moved;
  write_file(a.home / "QUORB.LOG", "FILE.ZIP      " + sent.string() + "\r\n");
  const Bytes request = read_file(st.import);
  write_file(a.forward, through_bbs(request));
  const auto ra = a.run();
  EXPECT_EQ(ra.exit_code, 0) << ra.output;
  EXPECT_EQ(read_file(a.import),
            answer_to(request) + a.report_message({"Have send cor file to: ' " + sent.string() + " '"}));
  EXPECT_EQ(testsupport::list_dir(a.plus), std::vector<std::string>{});
}

// Files of the correction's and the report's names beside the sent file are
// the operator's: the answer is built elsewhere and they keep their bytes.
TEST_F(Road, OperatorsFilesBesideTheSentFileStay) {
  damaged_parts_reach_b();
  const Bytes request = read_file(st.import);
  const auto files = a.top / "files";
  write_file(files / "file.cor", "the operator's own correction\r\n");
  write_file(files / "FILE.ERR", "the operator's own report\r\n");
  write_file(a.forward, through_bbs(request));
  const auto ra = a.run();
  EXPECT_EQ(ra.exit_code, 0) << ra.output;
  EXPECT_EQ(read_file(files / "file.cor"), "the operator's own correction\r\n");
  EXPECT_EQ(read_file(files / "FILE.ERR"), "the operator's own report\r\n");
  EXPECT_EQ(read_file(sent), data);
  EXPECT_EQ(testsupport::list_dir(files), (std::vector<std::string>{"FILE.ERR", "file.cor", "file.zip"}));
  EXPECT_EQ(read_file(a.import),
            answer_to(request) + a.report_message({"Have send cor file to: ' " + sent.string() + " '"}));
  EXPECT_EQ(testsupport::list_dir(a.plus), std::vector<std::string>{});
  // Nothing of the answer is left in the program directory; the record of
  // the last run is there.
  EXPECT_EQ(testsupport::list_dir(a.home), (std::vector<std::string>{"MORVI.CFG", "MORVI.RUN", "QUORB.LOG"}));
}

TEST_F(Road, ReportAboutAFileThatIsNotInTheLogStays) {
  damaged_parts_reach_b();
  write_file(a.home / "QUORB.LOG", "OTHER.ZIP    " + sent.string() + "\r\nfile.zip     " + sent.string() + "\r\n");
  write_file(a.forward, through_bbs(read_file(st.import)));
  EXPECT_EQ(a.run().exit_code, 0);
  EXPECT_EQ(testsupport::list_dir(a.plus), std::vector<std::string>{"FILE.ERR"});
  EXPECT_FALSE(testsupport::exists(a.import));
}

TEST_F(Road, AnswerToAnAuto7pStationGoesToAuto7p) {
  damaged_parts_reach_b();
  Bytes request = through_bbs(read_file(st.import));
  request.replace(request.find("FILE.ERR\r\n"), 10, "FILE.ERR <+AUTO7P\r\n");
  write_file(a.forward, request);
  EXPECT_EQ(a.run().exit_code, 0);
  EXPECT_EQ(read_file(a.import).substr(0, 31), "\r\nSP AUTO7P @ DB0XYZ < DL9AAA\r\n");
}

// A whole run of morvi in this process, on the station's forward file, with
// entries of the call table replaced for the run.
int run_in_process(const Station& at, void (*patch)(dos::sys::Calls&), std::string* out = nullptr) {
  setenv("MORVI_HOME", at.home.c_str(), 1);
  setenv("MORVI_LOCK_WAIT", "0", 1);
  unsetenv("MORVI_KEY");
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(at.top);
  std::string prog = "morvi", fwd = "7PDATA.FWD";
  char* argv[] = {prog.data(), fwd.data(), nullptr};
  int code;
  testing::internal::CaptureStdout();
  {
    dos::sys::ScopedCalls restore;
    patch(dos::sys::calls());
    code = morvi::run(2, argv);
  }
  const std::string shown = testing::internal::GetCapturedStdout();
  if (out) *out = shown;
  std::filesystem::current_path(old);
  return code;
}

// The correction file cannot be read back (refused through the seam): the
// failure is logged and the file is not reported as sent.
int open_refusing_correction(const char* path, int flags, mode_t mode) {
  const std::string p = path;
  if ((flags & O_ACCMODE) == O_RDONLY && p.size() >= 8 && strcasecmp(p.c_str() + p.size() - 8, "file.cor") == 0) {
    errno = EACCES;
    return -1;
  }
  return dos::sys::real_calls().open(path, flags, mode);
}

TEST_F(Road, CorrectionThatCannotBeReadIsNotReportedAsSent) {
  damaged_parts_reach_b();
  write_file(a.forward, through_bbs(read_file(st.import)));
  const int code = run_in_process(a, [](dos::sys::Calls& c) { c.open = open_refusing_correction; });
  // The report is kept for a later run, which the exit code tells.
  EXPECT_EQ(code, 1);
  // The correction is built in morvi's own directory, never beside the sent file.
  EXPECT_EQ(read_file(a.import),
            a.report_message({"Error writing ' " + (a.home / "MORVI-COR.WRK" / "FILE.COR").string() + " '"}));
}

TEST_F(Road, PartialCorrectionAsksAgainForWhatIsStillMissing) {
  damaged_parts_reach_b();
  std::filesystem::remove(st.import);
  // A correction that carries only line 3 of the two lost lines.
  const auto scratch = a.top / "scratch";
  std::filesystem::create_directories(scratch);
  std::filesystem::copy_file(sent, scratch / "file.zip");
  std::filesystem::last_write_time(scratch / "file.zip", std::filesystem::last_write_time(sent));
  const std::vector<std::string> block = {"7PLUS error report: FILE.ZIP 050 10000", "02", "003 FFF",
                                          "[" + footer_stamp(parts.at("file.p01")) + "]", "00"};
  std::vector<std::string> report = {" go_text. FILE.ERR"};
  report.insert(report.end(), block.begin(), block.end());
  report.push_back(crc_line(block));
  report.push_back(" stop_text.");
  write_file(scratch / "file.err", crlf(report));
  const auto cor = encode_at(scratch / "file.err");
  st.write_forward(message("SP DL1ABC @ DB0XYZ < DL9AAA", "FILE.COR", kRoutes, cor.at("file.cor")));
  EXPECT_EQ(st.run().exit_code, 0);
  EXPECT_EQ(testsupport::list_dir(st.decoded), std::vector<std::string>{});
  std::vector<std::string> request = {"",
                                      "SP DL9AAA @ DB0ABC < DL1ABC",
                                      "FILE.ERR",
                                      "",
                                      "Morvi by vebrik v2.2 7+ Automatic decoder",
                                      "Pse send correction file to: DL1ABC @ DB0XYZ.#BAY.DEU.EU",
                                      ""};
  for (const auto& l : report_for_part2_line("007")) request.push_back(l);
  request.push_back("");
  request.push_back("/EX");
  // Code 16 is shown but not reported.
  EXPECT_EQ(read_file(st.import), crlf(request));
  EXPECT_EQ(testsupport::list_dir(st.plus),
            (std::vector<std::string>{"FILE.COR", "FILE.P01", "FILE.P02", "FILE.P03", "file.7mf"}));
}

// The metafile of a file the correction completed cannot be removed: the
// run says so (exit 1), and the next run delivers the file once and leaves
// nothing of its set.
int unlink_refusing_metafile(const char* path) {
  const std::string p = path;
  if (p.size() >= 8 && strcasecmp(p.c_str() + p.size() - 8, "file.7mf") == 0) {
    errno = EACCES;
    return -1;
  }
  return dos::sys::real_calls().unlink(path);
}

TEST_F(Road, MetafileThatCannotGoAfterTheCorrectionIsNotASuccess) {
  damaged_parts_reach_b();
  const Bytes request = read_file(st.import);
  std::filesystem::remove(st.import);
  write_file(a.forward, through_bbs(request));
  ASSERT_EQ(a.run().exit_code, 0);
  st.write_forward(through_bbs(read_file(a.import)));
  std::string out;
  const int code = run_in_process(
      st, [](dos::sys::Calls& c) { c.unlink = unlink_refusing_metafile; }, &out);
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find("\a\nWrite error! Can't continue.\n"), std::string::npos) << out;
  EXPECT_EQ(testsupport::list_dir(st.decoded), std::vector<std::string>{});
  EXPECT_EQ(read_file(st.import), st.report_message({"Error writing ' FILE.COR '"}));
  std::filesystem::remove(st.import);

  const auto again = st.run();
  EXPECT_EQ(again.exit_code, 0) << again.output;
  EXPECT_EQ(testsupport::list_dir(st.decoded), std::vector<std::string>{"FILE.ZIP"});
  EXPECT_EQ(read_file(st.decoded / "FILE.ZIP"), data);
  EXPECT_EQ(testsupport::list_dir(st.plus), std::vector<std::string>{});
  EXPECT_EQ(read_file(st.import), st.report_message({"Decoding successful ' FILE.ZIP '"}));
}

// ---- two files of one base name, the second arriving later ------------------

struct LaterFile {
  const char* name;
  std::size_t size;
  int block;  // 0: one part (NAME.7PL)
};

struct LaterCase {
  const char* name;
  LaterFile first, second;  // the first loses a line and waits for its correction
  const char* del_metafile;
  std::vector<std::string> first_inputs;  // what the first set leaves with Del Metafile off
};

// The first file of LOGBOOK waits in logbook.7mf for its correction when the
// parts of a second file of that base name arrive: they wait too, held back
// (code 19 in the report), and are decoded once the correction has
// completed the first file. Both files are delivered; nothing is left.
class TwoFilesOfOneName : public Road {
 protected:
  // Each sent file in a directory of its own, as the sender keeps it.
  std::filesystem::path sent_dir(const LaterFile& f) const { return a.top / (std::string("sent-") + f.name); }
  // The sent file and its parts, made where it stays for the correction.
  std::map<std::string, Bytes> send(const LaterFile& f, const Bytes& bytes) {
    const auto path = sent_dir(f) / f.name;
    std::filesystem::create_directories(path.parent_path());
    write_file(path, bytes);
    EXPECT_EQ(codec::encode(codec::Place{path.parent_path().string()}, f.name, f.block, 0, codec::Options{},
                            codec::quiet_sink())
                  .code,
              0);
    std::map<std::string, Bytes> out;
    for (const auto& n : testsupport::list_dir(path.parent_path()))
      if (n != f.name) {
        out[n] = read_file(path.parent_path() / n);
        std::filesystem::remove(path.parent_path() / n);
      }
    return out;
  }
  static Bytes messages(const std::map<std::string, Bytes>& set) {
    Bytes out;
    for (const auto& [n, body] : set) out += message(kSp, n, kRoutes, body);
    return out;
  }
  // The correction for the report in B's request, from the sent file.
  Bytes correction(const LaterFile& f, const Bytes& request) {
    std::vector<std::string> report;
    for (const auto& l : lines_of(request)) {
      if (l == " go_text. LOGBOOK.ERR") report.clear();
      report.push_back(l);
      if (l == " stop_text.") break;
    }
    const auto files = sent_dir(f);
    write_file(files / "logbook.err", crlf(report));
    EXPECT_EQ(
        codec::encode(codec::Place{files.string()}, "logbook.err", 4960, 0, codec::Options{}, codec::quiet_sink()).code,
        0);
    const Bytes cor = read_file(files / "logbook.cor");
    std::filesystem::remove(files / "logbook.err");
    std::filesystem::remove(files / "logbook.cor");
    EXPECT_TRUE(testsupport::exists(files / f.name));
    return message("SP DL1ABC @ DB0XYZ < DL9AAA", "LOGBOOK.COR", kRoutes, cor);
  }
};

class SharedBaseNameLater : public TwoFilesOfOneName, public ::testing::WithParamInterface<LaterCase> {};

// Held messages are kept as they would be stored, each line with a line end,
// and one line end more after each message.
Bytes as_held(const Bytes& messages) {
  Bytes out;
  std::size_t at = 0;
  while (at < messages.size()) {
    std::size_t end = messages.find("\r\n", at);
    out += messages.substr(at, end - at) + "\n";
    at = end + 2;
    if (messages.compare(at - 5, 5, "/EX\r\n") == 0) out += "\n";
  }
  return out;
}

TEST_P(SharedBaseNameLater, BothFilesAreDelivered) {
  const LaterCase& c = GetParam();
  Settings s;
  s.del_metafile = c.del_metafile;
  st.write_config(s);
  const Bytes first = testsupport::random_bytes(c.first.size, 41);
  const Bytes second = testsupport::random_bytes(c.second.size, 42);
  auto first_parts = send(c.first, first);
  const auto second_parts = send(c.second, second);
  // The first file loses a code line on the way.
  Bytes& damaged = first_parts.begin()->second;
  damaged = without_line(damaged, 4);
  st.write_forward(messages(first_parts));
  ASSERT_EQ(st.run().exit_code, 0);
  ASSERT_TRUE(testsupport::exists(st.plus / "logbook.7mf"));
  const Bytes request = read_file(st.import);
  std::filesystem::remove(st.import);

  // The second file arrives while the first waits.
  st.write_forward(messages(second_parts));
  const auto r2 = st.run();
  EXPECT_EQ(r2.exit_code, 0) << r2.output;
  EXPECT_FALSE(testsupport::exists(st.forward));
  std::vector<std::string> plus = {"logbook.7mf", "~MORVI-HELD.FWD"};
  if (std::string(c.del_metafile) == "No") plus.insert(plus.begin(), c.first_inputs.begin(), c.first_inputs.end());
  EXPECT_EQ(testsupport::list_dir(st.plus), plus);
  EXPECT_EQ(read_file(st.plus / "~MORVI-HELD.FWD"), as_held(messages(second_parts)));
  EXPECT_EQ(testsupport::list_dir(st.decoded), std::vector<std::string>{});
  EXPECT_EQ(read_file(st.import), st.report_message({"' LOGBOOK.7MF ' metafile already exist"}));
  std::filesystem::remove(st.import);

  // The correction completes the first file; the second follows in the same run.
  st.write_forward(correction(c.first, request));
  const auto r3 = st.run();
  EXPECT_EQ(r3.exit_code, 0) << r3.output;
  const std::string first_name = dos_upper(c.first.name), second_name = dos_upper(c.second.name);
  std::vector<std::string> decoded = {first_name, second_name};
  std::sort(decoded.begin(), decoded.end());
  EXPECT_EQ(testsupport::list_dir(st.decoded), decoded);
  EXPECT_EQ(read_file(st.decoded / first_name), first);
  EXPECT_EQ(read_file(st.decoded / second_name), second);
  EXPECT_EQ(testsupport::list_dir(st.plus), std::vector<std::string>{});
  EXPECT_EQ(read_file(st.import), st.report_message({"Decoding successful ' " + first_name + " '",
                                                     "Decoding successful ' " + second_name + " '"}));
}

const std::vector<std::string> kThreeParts = {"LOGBOOK.P01", "LOGBOOK.P02", "LOGBOOK.P03"};

INSTANTIATE_TEST_SUITE_P(
    Kinds, SharedBaseNameLater,
    ::testing::Values(
        LaterCase{"OnePartThenParts", {"logbook.txt", 3000, 0}, {"logbook.key", 7000, 2480}, "No", {"LOGBOOK.7PL"}},
        LaterCase{"OnePartThenPartsDel", {"logbook.txt", 3000, 0}, {"logbook.key", 7000, 2480}, "Yes", {}},
        LaterCase{"PartsThenOnePart", {"logbook.key", 7000, 2480}, {"logbook.txt", 3000, 0}, "No", kThreeParts},
        LaterCase{"PartsThenOnePartDel", {"logbook.key", 7000, 2480}, {"logbook.txt", 3000, 0}, "Yes", {}},
        LaterCase{"PartsThenParts", {"logbook.key", 7000, 2480}, {"logbook.dat", 6000, 2480}, "No", kThreeParts},
        LaterCase{"PartsThenPartsDel", {"logbook.key", 7000, 2480}, {"logbook.dat", 6000, 2480}, "Yes", {}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Both files in one forward file: the parts of the second wait beside the
// first's metafile, and the correction that completes the first takes only
// the first's inputs with it.
TEST_F(TwoFilesOfOneName, TheCorrectionOfTheFirstLeavesTheSecondsParts) {
  const LaterFile one{"logbook.txt", 3000, 0}, many{"logbook.key", 7000, 2480};
  const Bytes text = testsupport::random_bytes(3000, 43), key = testsupport::random_bytes(7000, 44);
  auto one_parts = send(one, text);
  one_parts.at("logbook.7pl") = without_line(one_parts.at("logbook.7pl"), 4);
  st.write_forward(messages(one_parts) + messages(send(many, key)));
  ASSERT_EQ(st.run().exit_code, 0);
  EXPECT_EQ(testsupport::list_dir(st.plus),
            (std::vector<std::string>{"LOGBOOK.7PL", "LOGBOOK.P01", "LOGBOOK.P02", "LOGBOOK.P03", "logbook.7mf"}));
  const Bytes request = read_file(st.import);
  std::filesystem::remove(st.import);

  st.write_forward(correction(one, request));
  const auto r = st.run();
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(testsupport::list_dir(st.decoded), (std::vector<std::string>{"LOGBOOK.KEY", "LOGBOOK.TXT"}));
  EXPECT_EQ(read_file(st.decoded / "LOGBOOK.TXT"), text);
  EXPECT_EQ(read_file(st.decoded / "LOGBOOK.KEY"), key);
  EXPECT_EQ(testsupport::list_dir(st.plus), std::vector<std::string>{});
  EXPECT_EQ(read_file(st.import),
            st.report_message({"Decoding successful ' LOGBOOK.TXT '", "Decoding successful ' LOGBOOK.KEY '"}));
}

// A part of the waiting file itself, sent again, is refused as before: the
// file waits for its correction, not for parts.
TEST_F(Road, APartOfTheWaitingFileItselfIsRefused) {
  damaged_parts_reach_b();
  std::filesystem::remove(st.import);
  st.write_forward(part_message(2));
  const auto r = st.run();
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("\rBad CRC file : FILE.P02"), std::string::npos) << r.output;
  EXPECT_FALSE(testsupport::exists(st.forward));
  EXPECT_EQ(testsupport::list_dir(st.plus), (std::vector<std::string>{"FILE.P01", "FILE.P02", "FILE.P03", "file.7mf"}));
  EXPECT_FALSE(testsupport::exists(st.import));
}

// ---- stale files ------------------------------------------------------------

struct StaleCase {
  int age_days;
  bool removed;
};

class StaleFiles : public ::testing::TestWithParam<StaleCase> {};

// Noon, `days` days before today, local time: far from any change of date.
std::filesystem::file_time_type days_ago(int days) {
  std::time_t now = std::time(nullptr);
  std::tm t = *std::localtime(&now);
  t.tm_mday -= days;
  t.tm_hour = 12;
  t.tm_min = 0;
  t.tm_sec = 0;
  t.tm_isdst = -1;
  const std::time_t then = std::mktime(&t);
  return std::filesystem::file_time_type::clock::now() + std::chrono::seconds(then - now);
}

TEST_P(StaleFiles, OldSetsGoWithEveryFileOfTheirName) {
  Station st;
  const StaleCase c = GetParam();
  // Parts that the walk passes over: a set that never got its first part.
  write_file(st.plus / "OLD.P02", "part two\r\n");
  write_file(st.plus / "old.7mf", "meta");
  write_file(st.plus / "KEEP.P02", "young part\r\n");
  std::filesystem::last_write_time(st.plus / "OLD.P02", days_ago(c.age_days));
  const auto r = st.run();
  EXPECT_EQ(r.exit_code, 0) << r.output;
  if (c.removed) {
    EXPECT_EQ(testsupport::list_dir(st.plus), std::vector<std::string>{"KEEP.P02"});
    EXPECT_EQ(read_file(st.import), st.report_message({"Deleting 2 files old of 30 day"}));
  } else {
    EXPECT_EQ(testsupport::list_dir(st.plus), (std::vector<std::string>{"KEEP.P02", "OLD.P02", "old.7mf"}));
    EXPECT_FALSE(testsupport::exists(st.import));
  }
}

INSTANTIATE_TEST_SUITE_P(Ages, StaleFiles,
                         ::testing::Values(StaleCase{29, false}, StaleCase{30, true}, StaleCase{31, true}),
                         [](const auto& test) { return std::to_string(test.param.age_days) + "Days"; });

// Day numbers count the days of the calendar from 1 January 1980 (day 0),
// leap days once, for every date a DOS date word holds up to 2099.
TEST(DayNumber, CountsEveryCalendarDayFrom1980) {
  using namespace std::chrono;
  const sys_days epoch = year{1980} / January / 1;
  int mismatches = 0;
  for (sys_days d = epoch; d < sys_days(year{2100} / January / 1); d += days{1}) {
    const year_month_day ymd{d};
    const auto word =
        static_cast<std::uint16_t>(((static_cast<int>(ymd.year()) - 1980) << 9) |
                                   (static_cast<unsigned>(ymd.month()) << 5) | static_cast<unsigned>(ymd.day()));
    if (morvi::day_number(word) != static_cast<std::uint32_t>((d - epoch).count()) && ++mismatches <= 3)
      ADD_FAILURE() << static_cast<int>(ymd.year()) << "-" << static_cast<unsigned>(ymd.month()) << "-"
                    << static_cast<unsigned>(ymd.day()) << ": " << morvi::day_number(word);
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(StaleLinks, ALinkOutOfThe7plusDirectoryIsNeverFollowed) {
  Station st;
  write_file(st.top / "precious.txt", "keep me");
  std::filesystem::last_write_time(st.top / "precious.txt", days_ago(90));
  std::filesystem::create_symlink(st.top / "precious.txt", st.plus / "OLD.P02");
  write_file(st.plus / "old.7mf", "meta");
  std::filesystem::last_write_time(st.plus / "old.7mf", days_ago(90));
  EXPECT_EQ(st.run().exit_code, 0);
  EXPECT_EQ(read_file(st.top / "precious.txt"), "keep me");
  EXPECT_TRUE(std::filesystem::is_symlink(st.plus / "OLD.P02"));
  EXPECT_FALSE(testsupport::exists(st.plus / "old.7mf"));
}

// ---- run report ---------------------------------------------------------------

// Names from mail may hold a Ctrl-Z byte; the report still carries every line.
TEST(RunReport, ACtrlZInALoggedNameDoesNotCutTheReport) {
  Station st;
  st.write_forward(message(kSp, "a", {},
                           crlf({" go_7+. 999 of 002 A\x1A"
                                 "B.ZIP 0001000 0050"})) +
                   message(kSp, "b", {}, crlf({" go_7+. 999 of 002 SECOND.ZIP 0001000 0050"})));
  EXPECT_EQ(st.run().exit_code, 0);
  EXPECT_EQ(read_file(st.import), st.report_message({"' A\x1A"
                                                     "B.ZIP ' bit 8 stripped",
                                                     "' SECOND.ZIP ' bit 8 stripped"}));
}

// ---- command line -----------------------------------------------------------

TEST(MorviCommandLine, UsageWithoutForwardFile) {
  Station st;
  const auto r = st.run({});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("\nFor use MORVI C:\\YOURDIR\\7PDATA.FWD {ZELK key}\nPriv key, default is ZELK\n"
                          "See doc file to config\a"),
            std::string::npos);
  EXPECT_NE(r.output.find(" 7+ Autodecoding by vebrik Aug 22 1997\n"), std::string::npos);
}

TEST(MorviCommandLine, HelpAndVersion) {
  Station st;
  const auto help = st.run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.output.find("usage: morvi [--plain] [--] FORWARDFILE [KEY]"), std::string::npos);
  const auto version = st.run({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.output, "morvi " STATION_VERSION " (Morvi v2.2)\n");
}

TEST(MorviCommandLine, MissingForwardFileStillWalksTheDirectory) {
  Station st;
  // A set left complete by an earlier run is decoded although no mail came.
  const Bytes data = testsupport::random_bytes(500, 3);
  const auto one = encode(data, "a.bin", 0);
  write_file(st.plus / "A.7PL", message(kSp, "a.bin", kRoutes, one.at("a.7pl")));
  const auto r = st.run({"NOSUCH.FWD"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(read_file(st.decoded / "A.BIN"), data);
}

TEST(MorviCommandLine, UnwritableImportFileKeepsTheReport) {
  Station st;
  Settings s;
  st.write_config(s);
  // The import file's directory does not exist.
  std::string text = st.config_text(s);
  text.replace(text.find(st.import.string()), st.import.string().size(), (st.top / "nodir" / "MAIL.IN").string());
  st.write_config_text(text);
  write_file(st.plus / "X.7PL", "no header line at all\r\n");
  const auto r = st.run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("Unable to open " + dos_upper((st.top / "nodir" / "MAIL.IN").string())), std::string::npos);
  EXPECT_TRUE(testsupport::exists(st.home / "MORVI.TMP"));
}

// An option morvi does not know is never taken for the forward file: the
// usage text, a line naming the option, exit code 1, and the mail untouched.
class MorviUnknownOption : public MorviRun, public ::testing::WithParamInterface<std::vector<std::string>> {};
TEST_P(MorviUnknownOption, GivesTheUsageAndTouchesNothing) {
  const Bytes mail = part_message(1) + part_message(2) + part_message(3);
  st.write_forward(mail);
  const auto r = st.run(GetParam());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("\nFor use MORVI C:\\YOURDIR\\7PDATA.FWD {ZELK key}\nPriv key, default is ZELK\n"
                          "See doc file to config\a"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("\nmorvi: unknown option -x (a forward file whose name begins with - is given after --)\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(read_file(st.forward), mail);
  EXPECT_EQ(testsupport::list_dir(st.plus), std::vector<std::string>{});
  EXPECT_FALSE(testsupport::exists(st.import));
}
INSTANTIATE_TEST_SUITE_P(Lines, MorviUnknownOption,
                         ::testing::Values(std::vector<std::string>{"-x"}, std::vector<std::string>{"-x", "7PDATA.FWD"},
                                           std::vector<std::string>{"7PDATA.FWD", "-x"},
                                           std::vector<std::string>{"7PDATA.FWD", "KEY", "-x", "--", "-y"}));

TEST_F(MorviRun, ForwardFileNamedWithADashComesAfterTheEndOfOptions) {
  write_file(st.top / "-7PDATA.FWD", part_message(1) + part_message(2) + part_message(3));
  const auto r = st.run({"--", "-7PDATA.FWD"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(read_file(st.decoded / "FILE.ZIP"), data);
  EXPECT_FALSE(testsupport::exists(st.top / "-7PDATA.FWD"));
}

TEST_F(MorviRun, HelpAndVersionAnywhereBeforeTheEndOfOptions) {
  const Bytes mail = part_message(1) + part_message(2) + part_message(3);
  st.write_forward(mail);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"7PDATA.FWD", "--help"}, std::vector<std::string>{"7PDATA.FWD", "KEY", "-h"}}) {
    const auto r = st.run(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output.find("morvi - unattended 7PLUS decoder\n"), 0u) << r.output;
  }
  const auto v = st.run({"--plain", "7PDATA.FWD", "--version"});
  EXPECT_EQ(v.exit_code, 0);
  EXPECT_EQ(v.output, "morvi " STATION_VERSION " (Morvi v2.2)\n");
  EXPECT_EQ(read_file(st.forward), mail);
  // After "--" it is the name of a forward file, here one that does not exist.
  const auto after = st.run({"--", "--help"});
  EXPECT_EQ(after.exit_code, 0);
  EXPECT_NE(after.output.find(" 7+ Autodecoding by vebrik"), std::string::npos);
  EXPECT_EQ(read_file(st.forward), mail);
}

// Without --plain the console gets the bytes of the run as they are; with
// it, standard output is the journal: the date, one line for each thing
// done, the summary, and no bell, no carriage return, no banner.
TEST_F(MorviRun, PlainLinesForTheJournal) {
  const Bytes mail = part_message(1) + part_message(2) + part_message(3);
  st.write_forward(mail);
  const auto bytes = st.run();
  EXPECT_EQ(bytes.exit_code, 0);
  EXPECT_NE(bytes.output.find("\rWriting: FILE.P01"), std::string::npos);
  st.write_forward(mail);
  fs::remove(st.decoded / "FILE.ZIP");
  const auto r = st.run({"--plain", "7PDATA.FWD"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(read_file(st.decoded / "FILE.ZIP"), data);
  EXPECT_EQ(r.output.find_first_of("\r\a"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Testing:"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Callsign :"), std::string::npos) << r.output;
  // The configuration's messages lose their bell too.
  st.write_config_text("!!!\r\n");
  EXPECT_NE(st.run().output.find("\nError line 1 unknown callsign !!\a"), std::string::npos);
  const auto bell = st.run({"--plain", "7PDATA.FWD"});
  EXPECT_EQ(bell.output.find('\a'), std::string::npos) << bell.output;
  EXPECT_NE(bell.output.find("\nRead error: ' " + (st.home / "MORVI.CFG").string() + " '\n"), std::string::npos)
      << bell.output;
}

}  // namespace

namespace {

// The import file is shown in upper case, but a missing one is created as the
// configuration spells it, with its lock beside it in the same spelling: a
// mailbox on Linux reads and deletes mail.in, never MAIL.IN.
TEST(MorviImportFile, CreatedInTheConfiguredSpelling) {
  Station st;
  Settings s;
  std::string text = st.config_text(s);
  const fs::path lower = st.top / "mailbox" / "mail.in";
  fs::create_directory(st.top / "mailbox");
  text.replace(text.find(st.import.string()), st.import.string().size(), lower.string());
  st.write_config_text(text);
  write_file(st.plus / "X.7PL", "no header line at all\r\n");
  const auto r = st.run();
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("Inport file: " + dos_upper(lower.string()) + "\n"), std::string::npos) << r.output;
  EXPECT_EQ(testsupport::list_dir(st.top / "mailbox"), std::vector<std::string>{"mail.in"});
  EXPECT_EQ(read_file(lower), st.report_message({"Format of ' X.7PL ' incorrect !!"}));
}

}  // namespace

namespace {

// Options before the forward file do not change which file is read; a
// configuration without a decoded directory lets no run start, and the
// forward file stays as it is.
TEST_F(MorviRun, OptionsBeforeTheForwardFileWithoutADecodedDirectory) {
  std::string text = st.config_text(Settings());
  text.erase(text.rfind(st.decoded.string()));  // line 11 left empty
  st.write_config_text(text);
  const Bytes mail = part_message(1) + part_message(2) + part_message(3);
  st.write_forward(mail);
  const auto r = st.run({"--plain", "7PDATA.FWD"});
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find("\nmorvi: " + (st.home / "MORVI.CFG").string() +
                          ": 10 of the 11 settings; the file ends before Decoded dir (setting 11)\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(testsupport::list_dir(st.plus), std::vector<std::string>{});
  EXPECT_EQ(read_file(st.forward), mail);
}

}  // namespace
