// morvi --status on a station that morvi itself built from forward files:
// sets delivered, incomplete, waiting for a correction, an unanswered
// report, a file not delivered, a stale set and a name meant to fool a
// terminal; the table and the JSON object against golden files. And the
// journal of --plain, whatever the locale.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "tests/autodecoder/station.h"

namespace {

using namespace station;
using testsupport::read_file;
using testsupport::write_file;

const std::string kSp = "SB 7PLUS @ EU < DL9AAA";
const std::vector<std::string> kRoutes = {"R:970822/1200Z @:DB0ABC.#BAY.DEU.EU"};

std::string local_date(int days_ago = 0) {
  const std::time_t t = std::time(nullptr) - static_cast<std::time_t>(days_ago) * 86400;
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
  return text;
}

// Noon `days` days before today, local time: the date of a file that old.
void age_file(const fs::path& p, int days) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  tm.tm_hour = 12;
  tm.tm_min = tm.tm_sec = 0;
  tm.tm_mday -= days;
  tm.tm_isdst = -1;
  t = std::mktime(&tm);
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(p, now + std::chrono::seconds(t - std::time(nullptr)));
}

Bytes parts_message(const std::map<std::string, Bytes>& parts, const std::string& file, const std::string& sp,
                    const std::string& name) {
  return message(sp, name, kRoutes, parts.at(file));
}

// A station as morvi leaves it after two runs.
struct Built {
  Station st;
  Bytes forward_1, forward_2;
  // Encoded once: the footers carry the time of encoding, and stations
  // compared with each other must get the same parts.
  struct Inputs {
    std::map<std::string, Bytes> ok, part, damaged, held, old;
  };
  static const Inputs& inputs() {
    static const Inputs in = {encode(testsupport::random_bytes(6000, 1), "ok.zip", 2480),
                              encode(testsupport::random_bytes(6000, 2), "part.zip", 2480),
                              encode(testsupport::random_bytes(6000, 3), "damaged.zip", 2480),
                              encode(testsupport::random_bytes(1000, 4), "held.bin", 4960),
                              encode(testsupport::random_bytes(4000, 5), "old.txt", 2480)};
    return in;
  }
  void build() {
    const auto& [ok, part, damaged, held, old] = inputs();
    // One code line of part 2 lost.
    auto lines = lines_of(damaged.at("damaged.p02"));
    lines.erase(lines.begin() + 4);
    write_file(st.decoded / "HELD.BIN", "the operator's own file\r\n");
    const Bytes report = crlf({" go_text. SENT.ERR", "7PLUS error report: SENT.ZIP 050 10000", "01", "003 FFF",
                               "[5D96735D]", "00", "CRC 1234", " stop_text."});
    const Bytes hostile = crlf({" go_7+. 001 of 002 E\x1B]0;X.ZIP 0000100 0040 001 (7PLUS v2.1) \xB0\xB1"});
    forward_1 = parts_message(ok, "ok.p01", kSp, "ok.zip 1/3") + parts_message(ok, "ok.p02", kSp, "ok.zip 2/3") +
                parts_message(ok, "ok.p03", kSp, "ok.zip 3/3") + parts_message(part, "part.p01", kSp, "part.zip 1/3") +
                parts_message(part, "part.p03", kSp, "part.zip 3/3") +
                parts_message(damaged, "damaged.p01", kSp, "damaged.zip 1/3") +
                message(kSp, "damaged.zip 2/3", kRoutes, crlf(lines)) +
                parts_message(damaged, "damaged.p03", kSp, "damaged.zip 3/3") +
                message("SP DL1ABC @ DB0XYZ < DL9CCC", "SENT.ERR", {"R:970822/1300Z @:DB0CCC"}, report) +
                parts_message(held, "held.7pl", kSp, "held.bin") +
                message("SB X @ EU < DL9\x1B[2J", "e 1/2", kRoutes, hostile);
    st.write_forward(forward_1);
    const auto r1 = st.run();
    ASSERT_NE(r1.exit_code, -1) << r1.output;
    forward_2 = parts_message(old, "old.p01", kSp, "old.txt 1/2");
    st.write_forward(forward_2);
    const auto r2 = st.run();
    ASSERT_EQ(r2.exit_code, 0) << r2.output;
    // Older than the stale removal would let it be, for the next run.
    age_file(st.plus / "OLD.P01", 30);
    // A header this morvi keeps for the operator, stored under its own name
    // by an older one: what it shows must not act on the terminal.
    write_file(st.plus / "E\x1B]0;X.P01", message("SB X @ EU < DL9\x1B[2J", "e 1/2", kRoutes, hostile));
  }
};

std::string golden(const std::string& name) { return read_file(fs::path(STATUS_GOLDEN_DIR) / name); }

// {TOP}, {REQUESTED} (the request's date and time; _DAY its date), {LAST_RUN}.
std::string filled(std::string text, const Built& b) {
  const std::string req = read_file(b.st.home / "MORVI.REQ");
  const std::string run = read_file(b.st.home / "MORVI.RUN");
  const std::pair<std::string, std::string> places[] = {
      {"{TOP}", b.st.top.string()},
      {"{REQUESTED_DAY}", req.substr(0, 10)},
      {"{REQUESTED}", req.substr(0, 16)},
      {"{LAST_RUN}", run.substr(0, 19)},
  };
  for (const auto& [key, value] : places)
    for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  return text;
}

class Status : public ::testing::Test {
 protected:
  void SetUp() override {
    // A station built across midnight would have files of two days.
    for (int tries = 0; tries < 2; ++tries) {
      b = std::make_unique<Built>();
      const std::string day = local_date();
      b->build();
      if (local_date() == day) return;
    }
  }
  std::unique_ptr<Built> b;
};

TEST_F(Status, TableAndJsonOfAStationMorviBuilt) {
  for (const char* form : {"--status", "--json"}) {
    const auto r = b->st.run({form});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    const std::string expected = filled(golden(std::string(form) == "--status" ? "status.txt" : "status.json"), *b);
    EXPECT_EQ(r.output, expected) << form;
    if (std::string(form) == "--status") {
      // A plain table of 80 columns at most.
      std::size_t at = 0;
      while (at < r.output.size()) {
        const std::size_t end = r.output.find('\n', at);
        const std::string line = r.output.substr(at, end - at);
        EXPECT_LE(line.size(), 80u) << line;
        at = end + 1;
      }
    }
    for (const char c : r.output) EXPECT_FALSE(c == '\x1B' || c == '\r' || c == '\a') << form;
  }
}

// A run beside a --status loop does byte for byte what it does alone.
TEST(StatusBesideARun, TheRunIsTheSame) {
  Built alone;
  alone.build();
  Built watched;
  std::atomic<bool> done{false};
  std::atomic<int> looks{0};
  std::thread watcher([&] {
    const std::string cmd = "env LANG=C MORVI_HOME='" + watched.st.home.string() +
                            "' '" MORVI_EXE
                            "' --status"
                            " >/dev/null 2>&1; env MORVI_HOME='" +
                            watched.st.home.string() + "' '" MORVI_EXE "' --json >/dev/null 2>&1";
    do {
      if (std::system(cmd.c_str()) != -1) ++looks;
    } while (!done);
  });
  watched.build();
  done = true;
  watcher.join();
  EXPECT_GE(looks.load(), 1);
  auto files = [](const Built& b) {
    std::string all;
    for (const fs::path& d : {b.st.plus, b.st.decoded})
      for (const auto& n : testsupport::list_dir(d)) all += n + " " + testsupport::hex(read_file(d / n)) + "\n";
    for (const auto& n : testsupport::list_dir(b.st.home)) all += n + "\n";
    return all + testsupport::hex(read_file(b.st.import));
  };
  EXPECT_EQ(files(watched), files(alone));
}

// Looking changes nothing: the station after --status is the station before.
TEST_F(Status, LooksWithoutTouching) {
  auto snapshot = [&] {
    std::string all;
    for (const fs::path& d : {b->st.home, b->st.plus, b->st.decoded})
      for (const auto& n : testsupport::list_dir(d)) {
        const auto t = fs::last_write_time(d / n).time_since_epoch().count();
        all += n + " " + std::to_string(t) + " " + testsupport::hex(read_file(d / n)) + "\n";
      }
    return all;
  };
  const std::string before = snapshot();
  EXPECT_EQ(b->st.run({"--status"}).exit_code, 0);
  EXPECT_EQ(b->st.run({"--json"}).exit_code, 0);
  EXPECT_EQ(snapshot(), before);
}

// The journal of --plain under `env -i`: no locale at all.
RunResult run_without_environment(const Station& st, const std::vector<std::string>& args) {
  std::string cmd =
      "cd '" + st.top.string() + "' && env -i MORVI_HOME='" + st.home.string() + "' MORVI_LOCK_WAIT=0 '" MORVI_EXE "'";
  for (const auto& a : args) cmd += " '" + a + "'";
  const fs::path out = st.top / "run.out";
  cmd += " > '" + out.string() + "' 2>&1 < /dev/null";
  RunResult r;
  const int status = std::system(cmd.c_str());
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.output = read_file(out);
  fs::remove(out);
  return r;
}

bool valid_utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

// The date lines, "YYYY-MM-DD HH:MM:SS morvi ...", as {DATE}.
std::string dates_out(std::string text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    if (line.size() > 26 && line.compare(19, 7, " morvi ") == 0 && line[4] == '-' && line[13] == ':') {
      text.replace(at, 19, "{DATE}");
      at += 6 + (line.size() - 19) + 1;
    } else {
      at = end + 1;
    }
  }
  return text;
}

TEST(Journal, EachThingDoneIsOneLineOfUtf8) {
  Built b;
  const auto data = testsupport::random_bytes(6000, 1);
  const auto ok = encode(data, "ok.zip", 2480);
  const auto damaged = encode(testsupport::random_bytes(6000, 3), "damaged.zip", 2480);
  auto lines = lines_of(damaged.at("damaged.p02"));
  lines.erase(lines.begin() + 4);
  // A CP437 subject, and a header with a name of bytes that are no UTF-8
  // that is kept for the operator (its block characters are gone).
  b.st.write_forward(parts_message(ok, "ok.p01", kSp, "ok.zip \x8E 1/3") + parts_message(ok, "ok.p02", kSp, "2/3") +
                     parts_message(ok, "ok.p03", kSp, "3/3") + parts_message(damaged, "damaged.p01", kSp, "1/3") +
                     message(kSp, "2/3", kRoutes, crlf(lines)) + parts_message(damaged, "damaged.p03", kSp, "3/3") +
                     message(kSp, "x", kRoutes, crlf({" go_7+. 001 of 002 \xE4\x01.ZIP 0000100 0040 001"})));
  const auto r = run_without_environment(b.st, {"--plain", "7PDATA.FWD"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(valid_utf8(r.output)) << r.output;
  std::string expected = golden("journal.txt");
  for (std::size_t at; (at = expected.find("{TOP}")) != std::string::npos;) expected.replace(at, 5, b.st.top.string());
  EXPECT_EQ(dates_out(r.output), expected);
  EXPECT_EQ(read_file(b.st.decoded / "OK.ZIP"), data);

  // A run that finds nothing to do: the date and the summary.
  const auto idle = run_without_environment(b.st, {"--plain", "7PDATA.FWD"});
  EXPECT_EQ(idle.exit_code, 0) << idle.output;
  EXPECT_EQ(dates_out(idle.output), "{DATE} morvi started: forward file " + b.st.top.string() +
                                        "/7PDATA.FWD\n{DATE} morvi ended, status 0: messages seen 0, parts stored "
                                        "0, sets decoded 0, files delivered 0, reports mailed 0, corrections mailed "
                                        "0, requests mailed 0, sets waiting 1\n");
}

// What keeps work for a later run is a journal line too, never only the
// exit status.
TEST(Journal, MailKeptForALaterRunIsSaid) {
  Station st;
  write_file(st.plus / "X.7PL", "no header line at all\r\n");
  write_file(st.top / "MAIL.lck", testsupport::live_owner_lock());
  const auto r = run_without_environment(st, {"--plain", "7PDATA.FWD"});
  EXPECT_EQ(r.exit_code, 1) << r.output;
  const std::string top = st.top.string();
  EXPECT_EQ(dates_out(r.output),
            "{DATE} morvi started: forward file " + top +
                "/7PDATA.FWD\n"
                "Format of ' X.7PL ' incorrect !!\n" +
                top +
                "/MAIL.IN is locked by another program.\n"
                "Error writing ' " +
                top +
                "/MAIL.IN '\n"
                "Unable to open " +
                top +
                "/MAIL.IN\n"
                "{DATE} morvi ended, status 1: messages seen 0, parts stored 0, sets decoded 0, files delivered 0, "
                "reports mailed 0, corrections mailed 0, requests mailed 0, sets waiting 1\n");
  // --status tells what waits for the next run.
  const auto status = st.run({"--status"});
  EXPECT_EQ(status.exit_code, 0);
  const std::size_t tail = status.output.find("MORVI.OUT:");
  ASSERT_NE(tail, std::string::npos) << status.output;
  const std::string run = read_file(st.home / "MORVI.RUN");
  EXPECT_EQ(status.output.substr(tail),
            "MORVI.OUT: 0 messages waiting to be mailed\nMORVI.TMP: 2 report lines "
            "waiting\nLast run: " +
                run.substr(0, 19) + ", status 1\n");
}

}  // namespace
