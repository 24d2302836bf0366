// Whole runs of morvi on part headers that are read one way by the scan and
// another by the decoder unless they share one reader: names the encoder
// writes, names of other writers, headers damaged on the way, private keys.
// Forward file in; decoded directory, 7PLUS directory and report out.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include "codec/codec_internal.h"
#include "codec/line_format.h"
#include "tests/autodecoder/station.h"

namespace {

using namespace station;
using testsupport::list_dir;
using testsupport::read_file;

const std::string kSp = "SB 7PLUS @ EU < DL9AAA";
const std::vector<std::string> kRoutes = {"R:970822/1200Z @:DB0ABC.#BAY.DEU.EU"};

// The part with its header line replaced by what `change` makes of it.
Bytes with_header(const Bytes& part, const std::function<std::string(const std::string&)>& change) {
  auto lines = lines_of(part);
  for (auto& l : lines)
    if (l.rfind(" go_7+.", 0) == 0) {
      l = change(l);
      break;
    }
  return crlf(lines);
}

// A header as another writer makes it: the fields of `header` with another
// name in the name field, sealed with a good check character and CRC.
std::string renamed(const std::string& header, const std::string& name) {
  int part = 0, total = 0;
  long length = 0;
  unsigned chars = 0, lines = 0;
  EXPECT_EQ(std::sscanf(header.c_str(), " go_7+. %d of %d %*s %ld %x %x", &part, &total, &length, &chars, &lines), 5);
  char line[80] = {};
  codec::build_header_line(line, part, total, name, static_cast<std::int32_t>(length), static_cast<int>(chars),
                           static_cast<int>(lines), 0xDB);
  return std::string(line, 69);
}

class HeaderRun : public ::testing::Test {
 protected:
  void SetUp() override { data = testsupport::random_bytes(10000, 11); }
  // The parts of `data` saved as `name`, in part order.
  std::vector<Bytes> parts_of(const std::string& name) const {
    std::vector<Bytes> out;
    for (const auto& [file, bytes] : encode(data, name, 4960)) out.push_back(bytes);
    EXPECT_EQ(out.size(), 3u) << name;
    return out;
  }
  Bytes mail(const Bytes& body) const { return message(kSp, "file 1/3", kRoutes, body); }
  Bytes mail_all(const std::vector<Bytes>& bodies) const {
    Bytes fwd;
    for (const auto& b : bodies) fwd += mail(b);
    return fwd;
  }
  // One run over `forward`: the file comes out under `delivered` and nothing
  // of its set is left behind.
  void expect_delivered(const Bytes& forward, const std::string& delivered, const std::vector<std::string>& left = {}) {
    st.write_forward(forward);
    const auto r = st.run();
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(list_dir(st.decoded), std::vector<std::string>{delivered}) << r.output;
    if (testsupport::exists(st.decoded / delivered)) {
      EXPECT_EQ(read_file(st.decoded / delivered), data);
    }
    EXPECT_EQ(list_dir(st.plus), left) << r.output;
    EXPECT_FALSE(testsupport::exists(st.forward));
  }

  Station st;
  Bytes data;
};

// ---- names this kit writes ---------------------------------------------

struct KitName {
  const char* test;
  std::string file;       // the file the sender encodes
  std::string delivered;  // what lands in the decoded directory
};

class KitNames : public HeaderRun, public ::testing::WithParamInterface<KitName> {};

TEST_P(KitNames, AreDecodedAndDelivered) {
  expect_delivered(mail_all(parts_of(GetParam().file)), GetParam().delivered);
}

INSTANTIATE_TEST_SUITE_P(Encoded, KitNames,
                         ::testing::Values(
                             // A caret: receivers cut a name there.
                             KitName{"Caret", "a^b.zip", "A_B.ZIP"},
                             // A name of an extension alone, and one that begins with a caret.
                             KitName{"LeadingPoint", ".bashrc", "_BAS"}, KitName{"LeadingCaret", "^x.txt", "_X.TXT"},
                             // UTF-8 names: with bit 7 cleared their second bytes are a TAB, an
                             // LF, a CR and a Ctrl-Z.
                             KitName{"Utf8Tab", "\xC3\x89T\xC3\x89.TXT", "C_TC_.TXT"},
                             KitName{"Utf8LineFeed", "\xC3\x8ATRE.TXT", "C_TRE.TXT"},
                             KitName{"Utf8Return", "\xC3\x8DNDICE.TXT", "C_NDICE.TXT"},
                             KitName{"Utf8CtrlZ", "\xC3\x9ALTIMO.TXT", "C_LTIMO.TXT"}),
                         [](const auto& test) { return std::string(test.param.test); });

// ---- names other writers write -------------------------------------------

struct OtherName {
  const char* test;
  std::string header_name;  // in the name field of every part
  std::string delivered;
};

class OtherNames : public HeaderRun, public ::testing::WithParamInterface<OtherName> {};

TEST_P(OtherNames, AreDecodedAndDeliveredUnderTheHeadersName) {
  std::vector<Bytes> bodies;
  for (const auto& p : parts_of("file.zip"))
    bodies.push_back(with_header(p, [&](const std::string& h) { return renamed(h, GetParam().header_name); }));
  expect_delivered(mail_all(bodies), GetParam().delivered);
}

INSTANTIATE_TEST_SUITE_P(
    Received, OtherNames,
    ::testing::Values(OtherName{"Caret", "A^B.ZIP", "A^B.ZIP"}, OtherName{"NineCharacters", "ABCDEFGHI", "ABCDEFGHI"},
                      OtherName{"LongExtension", "AB.CDEF", "AB.CDEF"}, OtherName{"TwoPoints", "A.B.CD", "A.B.CD"},
                      OtherName{"TrailingPoint", "A.ZIP.", "A.ZIP."}, OtherName{"LeadingPoint", ".BAS", ".BAS"},
                      OtherName{"LeadingCaret", "^X.TXT", "^X.TXT"},
                      // Characters the name cleaning drops or changes.
                      OtherName{"Plus", "A+B.ZIP", "A+B.ZIP"}, OtherName{"Tilde", "A~B.ZIP", "A~B.ZIP"},
                      OtherName{"EighthBit",
                                "\xC4"
                                "B.ZIP",
                                "\xC4"
                                "B.ZIP"}),
    [](const auto& test) { return std::string(test.param.test); });

// A name that cannot be one plain file name is filed under no set's name:
// the message is kept for the operator, and later runs do not trip over it.
TEST_F(HeaderRun, NameWithASeparatorInItsExtensionIsKeptNotStored) {
  for (const std::string name : {"A.Z/P", "A.Z\\P", "A.Z:P"}) {
    SCOPED_TRACE(name);
    Station here;
    const Bytes m = mail(with_header(parts_of("file.zip")[0], [&](const std::string& h) { return renamed(h, name); }));
    here.write_forward(m);
    EXPECT_EQ(here.run().exit_code, 0);
    EXPECT_EQ(list_dir(here.plus), std::vector<std::string>{"~MORVI-BAD.FWD"});
    EXPECT_EQ(read_file(here.plus / "~MORVI-BAD.FWD"), lf_only(m + "\r\n"));
    EXPECT_FALSE(testsupport::exists(here.forward));
    const std::string corrupted = "' " + name + " ' 7PLUS header corrupted please remove this file";
    EXPECT_EQ(read_file(here.import), here.report_message({corrupted}));
    // The next run has nothing to say about it.
    std::filesystem::remove(here.import);
    EXPECT_EQ(here.run({"NONE.FWD"}).exit_code, 0);
    EXPECT_FALSE(testsupport::exists(here.import));
    EXPECT_EQ(list_dir(here.plus), std::vector<std::string>{"~MORVI-BAD.FWD"});
  }
}

// ---- one character damaged on the way ----------------------------------

struct Damage {
  const char* test;
  int part;           // 1 to 3
  std::size_t where;  // position in the header line
  char now;           // the character there after the damage
};

class DamagedHeaders : public HeaderRun, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedHeaders, AreFiledByTheRepairedFields) {
  const Damage& d = GetParam();
  auto bodies = parts_of("logbook.txt");
  bodies[d.part - 1] = with_header(bodies[d.part - 1], [&](std::string h) {
    EXPECT_NE(h[d.where], d.now);
    h[d.where] = d.now;
    return h;
  });
  expect_delivered(mail_all(bodies), "LOGBOOK.TXT");
}

INSTANTIATE_TEST_SUITE_P(OneCharacter, DamagedHeaders,
                         ::testing::Values(Damage{"PartNumberOfTheNextPart", 2, 10, '3'},  // "003 of 003" for part 2
                                           Damage{"PartNumberPastTheTotal", 3, 10, '4'},   // "004 of 003"
                                           Damage{"TotalOfOne", 2, 17, '1'},               // "002 of 001"
                                           Damage{"FirstLetterOfTheName", 1, 19, 'X'},     // XOGBOOK.TXT
                                           Damage{"BlankAfterTheMarker", 1, 7, '0'}),
                         [](const auto& test) { return std::string(test.param.test); });

// What waits is shown by the same reading: a set whose stored first part
// carries a damaged name is listed under the file the decoder will write.
TEST_F(HeaderRun, StatusShowsTheFileTheDamagedHeaderNames) {
  auto bodies = parts_of("logbook.txt");
  bodies[0] = with_header(bodies[0], [](std::string h) {
    h[19] = 'X';  // XOGBOOK.TXT
    return h;
  });
  st.write_forward(mail(bodies[0]));
  ASSERT_EQ(st.run().exit_code, 0);
  ASSERT_EQ(list_dir(st.plus), std::vector<std::string>{"LOGBOOK.P01"});
  const auto r = st.run({"--json"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("{\"file\":\"LOGBOOK.TXT\",\"sender\":\"DL9AAA\""), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("XOGBOOK"), std::string::npos) << r.output;
}

// ---- headers the decoder refuses -------------------------------------------

struct Refused {
  const char* test;
  std::function<std::string(const std::string&)> damage;  // of part 1's header
  bool kept;  // the damaged message is kept for the operator (else replaced by the good copy)
};

class RefusedHeaders : public HeaderRun, public ::testing::WithParamInterface<Refused> {};

// Under the header test (on in this station) the damaged part 1 comes first;
// a good copy of it follows with the other parts.
TEST_P(RefusedHeaders, HoldNothingBackAndDoNotPassForAGoodCopy) {
  const Refused& c = GetParam();
  const auto bodies = parts_of("file.zip");
  const Bytes bad = mail(with_header(bodies[0], c.damage));
  const Bytes forward = bad + mail_all(bodies);
  if (c.kept) {
    expect_delivered(forward, "FILE.ZIP", {"~MORVI-BAD.FWD"});
    EXPECT_EQ(read_file(st.plus / "~MORVI-BAD.FWD"), lf_only(bad + "\r\n"));
  } else {
    expect_delivered(forward, "FILE.ZIP");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Part1, RefusedHeaders,
    ::testing::Values(
        Refused{"CutAfterLinesPerPart", [](const std::string& h) { return h.substr(0, 48); }, true},
        Refused{"WordsMissing", [](const std::string& h) { return h.substr(0, 48) + h.substr(61); }, true},
        Refused{"PartNumberPast32Bits", [](const std::string& h) { return " go_7+. 4294967297" + h.substr(11); }, true},
        Refused{"ZeroByteInTheName", [](const std::string& h) { return h.substr(0, 21) + '\0' + h.substr(22); }, true},
        // Two characters of the length: no repair; the fields are read as
        // they stand, so the good copy must replace it and set the measure.
        Refused{"LengthDamagedTwice", [](const std::string& h) { return h.substr(0, 35) + "11" + h.substr(37); },
                false}),
    [](const auto& test) { return std::string(test.param.test); });

// ---- private markers --------------------------------------------------------

// quorb writes the key with "%-4.4s": a key of three characters with a blank.
TEST_F(HeaderRun, KeyWithABlankIsTurnedBackBeforeTheHeaderIsRead) {
  std::vector<Bytes> bodies;
  for (const auto& p : parts_of("file.zip")) {
    auto lines = lines_of(p);
    for (auto& l : lines) {
      if (l.rfind(" go_7+. ", 0) == 0) l = " go_7+.A B  " + l.substr(8);
      if (l.rfind(" stop_7+. ", 0) == 0) l = " stop_7+.A B  " + l.substr(10);
    }
    bodies.push_back(crlf(lines));
  }
  st.write_forward(mail_all(bodies));
  const auto r = st.run({"7PDATA.FWD", "A B"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(list_dir(st.decoded), std::vector<std::string>{"FILE.ZIP"});
  EXPECT_EQ(read_file(st.decoded / "FILE.ZIP"), data);
  EXPECT_EQ(list_dir(st.plus), std::vector<std::string>{});
}

// Another writer leaves out the blank after the marker and seals the line
// as it stands.
TEST_F(HeaderRun, NoBlankAfterTheMarker) {
  std::vector<Bytes> bodies;
  for (const auto& p : parts_of("file.zip"))
    bodies.push_back(with_header(p, [](const std::string& h) {
      char line[80] = {};
      const std::string shorter = h.substr(0, 7) + h.substr(8);
      std::copy(shorter.begin(), shorter.end(), line);
      codec::header_check(line, 1);
      return std::string(line, shorter.size());
    }));
  expect_delivered(mail_all(bodies), "FILE.ZIP");
}

}  // namespace

namespace {

// The kept messages go like stale files: Day to Kill days after the last one.
TEST(KeptHeaders, AreRemovedAfterDayToKillDays) {
  for (const int days : {29, 31}) {
    SCOPED_TRACE(days);
    Station st;
    const auto kept = st.plus / "~MORVI-BAD.FWD";
    testsupport::write_file(kept, "SP X < Y\nx\n\n go_7+. broken\n/EX\n\n");
    std::filesystem::last_write_time(kept,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * days));
    EXPECT_EQ(st.run({"NONE.FWD"}).exit_code, 0);
    if (days == 31) {
      EXPECT_EQ(list_dir(st.plus), std::vector<std::string>{});
      EXPECT_EQ(read_file(st.import), st.report_message({"Deleting 1 files old of 30 day"}));
    } else {
      EXPECT_EQ(list_dir(st.plus), std::vector<std::string>{"~MORVI-BAD.FWD"});
      EXPECT_FALSE(testsupport::exists(st.import));
    }
  }
}

}  // namespace
