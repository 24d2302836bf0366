// Correction files built from error reports: exact bytes of the files, the
// split at the size limit, the report variants and every refusal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "codec/codec_internal.h"
#include "platform/files/console.h"
#include "platform/files/dosfs.h"
#include "platform/files/sys.h"
#include "tests/codec/codec_fixture.h"
#include "tests/codec/correction_fixture.h"
#include "tests/support/testsupport.h"

using namespace corr_test;
using testsupport::exists;
using testsupport::list_dir;
using testsupport::random_bytes;
using testsupport::read_file;
using testsupport::write_file;

namespace {

// The high half is the DOS date 0x1A2B: 13 years after 1980, month 1, day 11. The low half is the
// time 0x3C4D: hour 7, minute 34 and 13 units of two seconds.
constexpr std::uint32_t kStamp = 0x1A2B3C4D;  // 11 January 1993, 07:34:26

class CorrectionBuilder : public testsupport::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    file = random_bytes(10000, 7);
    write_file("NAME.ZIP", file);
    ASSERT_EQ(dos::set_file_timestamp("NAME.ZIP", kStamp), 0);
  }
  // Runs the builder: what it says for standard output into `out`, for the
  // screen into `g_screen`.
  codec::CodecResult encode(const std::string& report, std::int32_t block = 4960, std::int16_t part = 0) {
    testsupport::RecordingSink sink;
    last = codec::encode({}, report, block, part, options, sink);
    out = sink.text(codec::Say::out);
    g_screen += sink.text(codec::Say::screen);
    return last.code;
  }
  codec::Options options;
  codec::EncodeResult last;
  std::string g_screen;
  // name.cor for a report that asks for part 1 lines 3 and 10 and part 2 line 0.
  std::vector<std::string> three_line_cor(const std::string& header) const {
    return sealed(
        {" go_text. NAME.COR", header, " P01:", " L003:", code_line(file, 186, 3), " L00A:", code_line(file, 620, 10),
         " P02:", " L000:", code_line(file, 4960, 0), " P00:", "________", " stop_text."},
        "7P", " P00:\n");
  }
  Bytes file;
  std::string out;
};

const std::vector<std::string> kThreeLineList = {"01", "003 00A FFF", "02", "000 FFF"};
// After the name come the lines per part in hex, 050 for 80, and the length of the original in
// decimal.
const std::string kLine = "7PLUS error report: NAME.ZIP 050 10000";

TEST_F(CorrectionBuilder, ThreeMissingLinesOfTwoPartsGiveOneSealedCorrectionFile) {
  write_file("name.err",
             error_report("NAME.ERR", "7PLUS error report: NAME.ZIP 050 10000", kThreeLineList, "[1A2B3C4D]"));
  ASSERT_EQ(encode("name.err"), codec::CR_OK);
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"NAME.ZIP", "name.cor", "name.err"}));
  EXPECT_EQ(read_file("name.cor"), crlf(three_line_cor("7PLUS correction: NAME.ZIP 10000 050 [1A2B3C4D]")));
  EXPECT_NE(out.find("Encoding: name.cor\r"), std::string::npos) << out;
  EXPECT_EQ(g_screen, "\n");
  // The file passes the reader's check.
  EXPECT_EQ(codec::text_crc(testsupport::quiet_call(), "name.cor", "7PLUS corr", " P00:\n", true), codec::CR_OK);
}

// An old correction file of ours is written over in place and cut to the
// new one; one with a second name is replaced, the other name keeping the
// old bytes.
TEST_F(CorrectionBuilder, OldCorrectionFileIsWrittenOverOrReplaced) {
  write_file("name.err", error_report("NAME.ERR", kLine, kThreeLineList, "[1A2B3C4D]"));
  const Bytes want = crlf(three_line_cor("7PLUS correction: NAME.ZIP 10000 050 [1A2B3C4D]"));
  const Bytes old(20000, 'x');
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "hard link" : "plain file");
    write_file("name.cor", old);
    if (linked) std::filesystem::create_hard_link("name.cor", "kept.cor");
    // Held open, the old file keeps its inode number from being used again.
    const int held = open("name.cor", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    struct stat before {};
    ASSERT_EQ(fstat(held, &before), 0);
    ASSERT_EQ(encode("name.err"), codec::CR_OK);
    close(held);
    EXPECT_EQ(read_file("name.cor"), want);
    struct stat after {};
    ASSERT_EQ(stat("name.cor", &after), 0);
    EXPECT_EQ(after.st_nlink, 1u);
    if (linked) {
      EXPECT_EQ(read_file("kept.cor"), old);
    } else {
      EXPECT_EQ(after.st_ino, before.st_ino);
    }
  }
}

// Reports that differ from the plain one only where the builder must not care.
struct Variant {
  const char* what;
  const char* report_line;
  const char* stamp_line;  // "" for none
  bool with_crc;
  const char* screen;  // what lands on the screen
  const char* note;    // in standard output ("" for nothing to look for)
};

// Each variant must give the same bytes as the plain report, so a difference shows that the
// builder let something through that it should ignore.
class ReportVariants : public CorrectionBuilder, public testing::WithParamInterface<Variant> {};

TEST_P(ReportVariants, SameCorrection) {
  const Variant& v = GetParam();
  write_file("name.err", error_report("NAME.ERR", v.report_line, kThreeLineList, v.stamp_line, v.with_crc));
  ASSERT_EQ(encode("name.err"), codec::CR_OK);
  // The timestamp in the header is that of the file on disk, not the report's: the variants with
  // no stamp or with 1A2B3C4E still yield 1A2B3C4D. The name and the hex digits likewise come out
  // in one form however the report spells them.
  EXPECT_EQ(read_file("name.cor"), crlf(three_line_cor("7PLUS correction: NAME.ZIP 10000 050 [1A2B3C4D]")));
  EXPECT_EQ(g_screen, v.screen);
  if (*v.note) {
    EXPECT_NE(out.find(v.note), std::string::npos) << out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reports, ReportVariants,
    testing::Values(
        Variant{"long name ignored", "7PLUS error report: NAME.ZIP 050 /A long name.zip/ 10000", "[1A2B3C4D]", true,
                "\n", ""},
        Variant{"report line past 80 characters read whole",
                "7PLUS error report: NAME.ZIP 050 /A very long name of the file that was sent, "
                "as the sender typed it.zip/ 10000",
                "[1A2B3C4D]", true, "\n", ""},
        Variant{"length 0 not compared", "7PLUS error report: NAME.ZIP 050 0", "[1A2B3C4D]", true, "\n", ""},
        Variant{"no timestamp word, no warning", "7PLUS error report: NAME.ZIP 050 10000", "", true, "\n", ""},
        Variant{"lower-case name and hex", "7PLUS error report: name.zip 50 10000", "[1a2b3c4d]", true, "\n", ""},
        Variant{"other timestamp only warns", "7PLUS error report: NAME.ZIP 050 10000", "[1A2B3C4E]", true,
                "\n\aWarning: Timestamp in error report\n\r differs from the original file!\n\r", ""},
        Variant{"report of an older version without CRC", "7PLUS error report: NAME.ZIP 050 10000", "[1A2B3C4D]", false,
                "\n", "no CRC found"},
        Variant{"name with directories: only the last component", "7PLUS error report: ../x/NAME.ZIP 050 10000",
                "[1A2B3C4D]", true, "\n", ""}),
    [](const auto& test) {
      std::string n = test.param.what;
      for (auto& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

TEST_F(CorrectionBuilder, PartNumbersLowerCaseLineNumbersUpperCase) {
  // 11 parts of 16 lines: part 10 (0a) line 10 (00A) is line 154 of the file.
  write_file("name.err", error_report("NAME.ERR", "7PLUS error report: NAME.ZIP 010 10000", {"0A", "00A FFF"}));
  ASSERT_EQ(encode("name.err"), codec::CR_OK);
  EXPECT_EQ(read_file("name.cor"),
            crlf(sealed({" go_text. NAME.COR", "7PLUS correction: NAME.ZIP 10000 010 [1A2B3C4D]",
                         " P0a:", " L00A:", code_line(file, 154 * 62, 10), " P00:", "________", " stop_text."},
                        "7P", " P00:\n")));
}

TEST_F(CorrectionBuilder, LastLineOfTheFileIsZeroPadded) {
  // 10000 = 161 * 62 + 18: line 161, part 3 line 1 with 80 lines per part,
  // holds 18 bytes of the file and 44 zero bytes.
  write_file("name.err", error_report("NAME.ERR", kLine, {"03", "001 FFF"}, "[1A2B3C4D]"));
  ASSERT_EQ(encode("name.err"), codec::CR_OK);
  Bytes tail = file.substr(161 * 62) + Bytes(44, '\0');
  EXPECT_EQ(read_file("name.cor"),
            crlf(sealed({" go_text. NAME.COR", "7PLUS correction: NAME.ZIP 10000 050 [1A2B3C4D]",
                         " P03:", " L001:", code_line(tail, 0, 1), " P00:", "________", " stop_text."},
                        "7P", " P00:\n")));
}

TEST_F(CorrectionBuilder, SplitAtTheLimitRepeatsHeaderAndPartLine) {
  // 100 lines of part 1 of a file encoded with 512 lines per part.
  Bytes big = random_bytes(40000, 3);
  write_file("NAME.ZIP", big);
  ASSERT_EQ(dos::set_file_timestamp("NAME.ZIP", kStamp), 0);
  std::vector<std::string> list = {"01"};
  std::string numbers;
  for (int i = 0; i < 100; ++i) numbers += hex_line("%03X ", static_cast<unsigned>(i * 5));
  list.push_back(numbers + "FFF");
  write_file("name.err", error_report("NAME.ERR", "7PLUS error report: NAME.ZIP 200 40000", list, "[1A2B3C4D]"));
  options.texts = codec::Texts::Morvi;
  ASSERT_EQ(encode("name.err"), codec::CR_OK);
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"NAME.ZIP", "name.c01", "name.cor", "name.err"}));
  // The result lists the correction files in the order written.
  ASSERT_EQ(last.parts.size(), 2u);
  EXPECT_EQ(last.parts[0].file, "name.cor");
  EXPECT_EQ(last.parts[1].file, "name.c01");
  for (const codec::EncodedPart& p : last.parts) {
    EXPECT_EQ(p.part, 0);
    EXPECT_EQ(p.bytes, static_cast<std::int64_t>(read_file(p.file).size()));
  }
  EXPECT_EQ(last.total, 0);
  EXPECT_EQ(last.label_part, "");

  // The header lines count 68 (one less than the 69 they take), the part
  // line 7, every line 79 (its number line 8, the code line 71): after 71
  // lines the count is 5684, past 5680.
  const std::string header = "7PLUS correction: NAME.ZIP 40000 200 [1A2B3C4D]";
  std::vector<std::string> first = {" go_text. NAME.COR", header, " P01:"};
  std::vector<std::string> second = {" go_text. NAME.COR", header, " P01:"};
  for (int i = 0; i < 100; ++i) {
    auto& f = i < 71 ? first : second;
    f.push_back(hex_line(" L%03X:", static_cast<unsigned>(i * 5)));
    f.push_back(code_line(big, static_cast<std::size_t>(i) * 5 * 62, i * 5));
  }
  for (auto* f : {&first, &second}) {
    f->push_back(" P00:");
    f->push_back("________");
    f->push_back(" stop_text.");
  }
  EXPECT_EQ(read_file("name.cor"), crlf(sealed(first, "7P", " P00:\n")));
  EXPECT_EQ(read_file("name.c01"), crlf(sealed(second, "7P", " P00:\n")));
  EXPECT_NE(out.find("Creation : name.cor\r"), std::string::npos) << out;
  EXPECT_NE(out.find("Correction en progress...."), std::string::npos) << out;
  EXPECT_EQ(g_screen, "Coding : name.c01\r\n");
}

TEST_F(CorrectionBuilder, BlockSizeSetsTheLimit) {
  // 8556 bytes a part are 138 lines, 9798 bytes on disk: after the header
  // (68), the part line (7) and 123 lines of 79 bytes the count is 9792, so
  // line 123 still goes into the first file and line 124 begins the second.
  Bytes big = random_bytes(40000, 4);
  write_file("NAME.ZIP", big);
  ASSERT_EQ(dos::set_file_timestamp("NAME.ZIP", kStamp), 0);
  std::vector<std::string> list = {"01"};
  // Here each number has its own line, unlike the single long line of the split test: the list of
  // a part goes on across lines until FFF.
  for (int i = 0; i < 130; ++i) list.push_back(hex_line("%03X", static_cast<unsigned>(i)));
  list.push_back("FFF");
  write_file("name.err", error_report("NAME.ERR", "7PLUS error report: NAME.ZIP 200 40000", list));
  ASSERT_EQ(encode("name.err", 8556), codec::CR_OK);
  const Bytes second = read_file("name.c01");
  EXPECT_EQ(second.find(" L07B:"), std::string::npos);
  EXPECT_EQ(second.find(" P01:\r\n L07C:"), 69u);
  EXPECT_NE(read_file("name.cor").find(" L07B:"), std::string::npos);
  EXPECT_EQ(read_file("name.cor").find(" L07C:"), std::string::npos);
}

TEST_F(CorrectionBuilder, LineBeyondTheEndSealsWhatWasWrittenAndRefuses) {
  // 10000 bytes have 162 lines: with 80 lines per part, part 3 line 2 is the first beyond.
  write_file("name.err", error_report("NAME.ERR", "7PLUS error report: NAME.ZIP 050 10000",
                                      {"01", "003 FFF", "03", "001 002 FFF"}, "[1A2B3C4D]"));
  EXPECT_EQ(encode("name.err"), codec::CR_NOT_VALID);
  EXPECT_EQ(read_file("name.cor"), crlf(sealed({" go_text. NAME.COR", "7PLUS correction: NAME.ZIP 10000 050 [1A2B3C4D]",
                                                " P01:", " L003:", code_line(file, 186, 3), " P03:", " L001:",
                                                code_line(file, 161 * 62, 1), " P00:", "________", " stop_text."},
                                               "7P", " P00:\n")));
}

TEST_F(CorrectionBuilder, FailedCrcWriteIsAFailedWrite) {
  // The correction file is written whole (write 1); its CRC line, written
  // in place afterwards, is not (write 2): the file is no valid correction.
  write_file("name.err", error_report("NAME.ERR", kLine, kThreeLineList, "[1A2B3C4D]"));
  {
    // The failure is confined to this block, so it is over when the file is read back.
    dos::sys::FailNth fail("write", 2, 28 /* ENOSPC */, true);
    EXPECT_EQ(encode("name.err"), codec::CR_WRONG_LENGTH_OR_WRITE);
  }
  // The place for the CRC still holds its underscores, so the file itself shows that it was never
  // sealed.
  EXPECT_NE(read_file("name.cor").find("\r\n________\r\n"), std::string::npos);
}

struct Refusal {
  const char* what;
  Bytes (*report)();  // written to name.err (nullptr for none); built once the tables are filled
  std::int16_t part;
  codec::CodecResult result;
  const char* note;  // in standard output
};

class Refusals : public CorrectionBuilder, public testing::WithParamInterface<Refusal> {};

// Besides the result, no name.cor may be left, so each of these has to be refused before the
// output file is made or the file has to be removed again.
TEST_P(Refusals, NoCorrectionFile) {
  const Refusal& r = GetParam();
  if (r.report) write_file("name.err", r.report());
  EXPECT_EQ(encode("name.err", 4960, r.part), r.result);
  EXPECT_FALSE(exists("name.cor"));
  if (*r.note) {
    EXPECT_NE(out.find(r.note), std::string::npos) << out;
  }
}

Bytes damaged_report() {
  Bytes b = error_report("NAME.ERR", "7PLUS error report: NAME.ZIP 050 10000", kThreeLineList, "[1A2B3C4D]");
  // Turns 00A into 10A after the report was sealed. The length and layout stay as they were, but
  // the stored CRC no longer fits the text.
  b[b.find("00A")] = '1';
  return b;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Reports, Refusals,
    testing::Values(
        Refusal{"no report", nullptr, 0, codec::CR_CANT_OPEN, "Can't open. Break."},
        Refusal{"damaged report", damaged_report, 0, codec::CR_NOT_VALID, "is corrupted"},
        Refusal{"no 00 line", [] { return crlf({" go_text. NAME.ERR", kLine, "01", "003 FFF"}); }, 0, codec::CR_NOT_VALID,
                "String '00\n' not found"},
        Refusal{"original missing", [] { return error_report("NAME.ERR", "7PLUS error report: OTHER.ZIP 050 10000",
                                                 kThreeLineList); }, 0, codec::CR_CANT_OPEN, ""},
        Refusal{"length differs", [] { return error_report("NAME.ERR", "7PLUS error report: NAME.ZIP 050 10001",
                                               kThreeLineList); }, 0, codec::CR_LENGTH_DIFFERS, ""},
        Refusal{"part 2", [] { return error_report("NAME.ERR", kLine, kThreeLineList); }, 2, codec::CR_WRONG_LENGTH_OR_WRITE, ""},
        Refusal{"part -1", [] { return error_report("NAME.ERR", kLine, kThreeLineList); }, -1, codec::CR_WRONG_LENGTH_OR_WRITE, ""},
        Refusal{"lines per part 0", [] { return error_report("NAME.ERR", "7PLUS error report: NAME.ZIP 000 10000",
                                                 kThreeLineList); }, 0, codec::CR_NOT_VALID, ""},
        Refusal{"lines per part over 512", [] { return error_report("NAME.ERR", "7PLUS error report: NAME.ZIP 201 10000",
                                                        kThreeLineList); }, 0, codec::CR_NOT_VALID, ""},
        Refusal{"empty list", [] { return error_report("NAME.ERR", kLine, {}, "[1A2B3C4D]"); }, 0, codec::CR_NOT_VALID, ""},
        Refusal{"part over 255", [] { return error_report("NAME.ERR", kLine, {"100", "000 FFF"}); }, 0, codec::CR_NOT_VALID, ""},
        Refusal{"list of words that are no numbers", [] { return error_report("NAME.ERR", kLine, {"zz", "003 FFF"}); }, 0,
                codec::CR_NOT_VALID, ""},
        Refusal{"name is a parent directory", [] { return error_report("NAME.ERR", "7PLUS error report: .. 050 10000",
                                                           kThreeLineList); }, 0, codec::CR_NOT_VALID, ""},
        Refusal{"no name", [] { return error_report("NAME.ERR", "7PLUS error report:", kThreeLineList); }, 0,
                codec::CR_NOT_VALID, ""}),
    [](const auto& test) {
      // The descriptions must stay different after the replacement: "part 2" becomes part_2 and
      // "part -1" becomes part__1.
      std::string n = test.param.what;
      for (auto& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });
// clang-format on

TEST_F(CorrectionBuilder, NameWithDirectoriesNeverLeavesTheCurrentDirectory) {
  // The station works in station/; the file of that name one level up must not be read.
  std::filesystem::create_directory("station");
  std::filesystem::current_path("station");
  // A length of 0 is not compared, so the file one level up could not be turned down for its size.
  // The only way to get "can't open" is to look for NAME.ZIP in station itself.
  write_file("name.err", error_report("NAME.ERR", "7PLUS error report: ..\\NAME.ZIP 050 0", kThreeLineList));
  EXPECT_EQ(encode("name.err"), codec::CR_CANT_OPEN);
  write_file("name.err", error_report("NAME.ERR", "7PLUS error report: C:../NAME.ZIP 050 0", kThreeLineList));
  EXPECT_EQ(encode("name.err"), codec::CR_CANT_OPEN);
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"name.err"}));
  write_file("NAME.ZIP", file);
  ASSERT_EQ(dos::set_file_timestamp("NAME.ZIP", kStamp), 0);
  // The report is unchanged and still says C:../NAME.ZIP. It succeeds now only because a file with
  // the last component of that name lies in the current directory.
  EXPECT_EQ(encode("name.err"), codec::CR_OK);
  EXPECT_EQ(read_file("name.cor"), crlf(three_line_cor("7PLUS correction: NAME.ZIP 10000 050 [1A2B3C4D]")));
}

TEST_F(CorrectionBuilder, ReportInAnotherDirectoryAnswersTheFileOfTheCurrentOne) {
  testsupport::TempDir mail;
  write_file(mail.path() / "NAME.ERR", error_report("NAME.ERR", kLine, kThreeLineList, "[1A2B3C4D]"));
  ASSERT_EQ(encode((mail.path() / "NAME.ERR").string()), codec::CR_OK);
  // The correction goes to the current directory, not beside the report, and its name is in small
  // letters although the report's file is NAME.ERR.
  EXPECT_EQ(read_file("name.cor"), crlf(three_line_cor("7PLUS correction: NAME.ZIP 10000 050 [1A2B3C4D]")));
  EXPECT_EQ(list_dir(mail.path()), (std::vector<std::string>{"NAME.ERR"}));
}

}  // namespace
