// The error-report reader of correction mode over arbitrary reports: the
// call returns one of its codes, leaves no stream open and no file outside
// its directory, and every correction file it leaves is sealed and carries
// only code lines that are the bytes of the answered file at their place.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "codec/codec_internal.h"
#include "codec/line_format.h"
#include "fuzz/codec_scratch.h"

namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values other than EOF,
// and bytes above 127 may be negative as char.
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Accepts "cor" and "c01" to "cff". The distance of 4 from the last dot guarantees three extension
// characters, so ext[1] and ext[2] exist.
bool is_correction_name(const std::string& n) {
  const std::size_t dot = n.rfind('.');
  if (dot == std::string::npos || n.size() - dot != 4) return false;
  const std::string ext = n.substr(dot + 1);
  return ext == "cor" || (ext[0] == 'c' && std::isxdigit(static_cast<unsigned char>(ext[1])) &&
                          std::isxdigit(static_cast<unsigned char>(ext[2])) && ext != "c00");
}

// Lines of a text file without their CR LF.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (std::size_t p; (p = text.find("\r\n", from)) != std::string::npos; from = p + 2)
    out.push_back(text.substr(from, p - from));
  // After the loop, from stands just behind the last CR LF. Text left after it means an unfinished
  // last line, which fails here.
  FUZZ_CHECK(from == text.size());
  return out;
}

void check_correction(const std::string& file, const std::map<std::string, std::string>& present) {
  // Checks the seal first: text_crc sums from the "7PLUS corr" line through " P00:" and compares
  // the result with the CRC line after it.
  FUZZ_CHECK(codec::text_crc(testsupport::quiet_call(), file, "7PLUS corr", " P00:\n", true) == codec::CR_OK);
  const std::vector<std::string> lines = lines_of(fuzz_scratch::read_bytes(file));
  FUZZ_CHECK(lines.size() >= 6);
  FUZZ_CHECK(lines[0].rfind(" go_text. ", 0) == 0);
  std::istringstream header(lines[1]);
  std::string w1, w2, name, lpp_text;
  long length = 0;
  header >> w1 >> w2 >> name >> length >> lpp_text;
  FUZZ_CHECK(w1 == "7PLUS" && w2 == "correction:");
  // The answered file lies in this directory.
  const auto found = present.find(lower(name));
  // The keys of present are lower case, so a header naming name.zip in whatever case finds
  // NAME.ZIP, and found->second gives the spelling needed to open it.
  FUZZ_CHECK(found != present.end());
  const std::string source = fuzz_scratch::read_bytes(found->second);
  FUZZ_CHECK(static_cast<long>(source.size()) == length);
  const auto lpp = static_cast<unsigned>(std::stoul(lpp_text, nullptr, 16));
  FUZZ_CHECK(lpp >= 1 && lpp <= 512);
  // Zero means that no part line has been seen yet; a line number that comes before one fails the
  // check on part below.
  unsigned part = 0;
  std::size_t i = 2;
  for (; i < lines.size() && lines[i] != " P00:"; ++i) {
    const std::string& l = lines[i];
    if (l.rfind(" P", 0) == 0) {
      FUZZ_CHECK(l.size() == 5 && l[4] == ':');
      // Part numbers are two hex digits: " P0A:" gives 10. Zero is refused because the offset
      // below subtracts 1.
      part = static_cast<unsigned>(std::stoul(l.substr(2, 2), nullptr, 16));
      FUZZ_CHECK(part >= 1);
      continue;
    }
    FUZZ_CHECK(part >= 1 && l.size() == 6 && l.rfind(" L", 0) == 0 && l[5] == ':');
    const auto number = static_cast<unsigned>(std::stoul(l.substr(2, 3), nullptr, 16));
    // The code line must exist before ++i steps onto it; the loop's own increment then moves past
    // it.
    FUZZ_CHECK(number < lpp && i + 1 < lines.size());
    const std::string& code = lines[++i];
    FUZZ_CHECK(code.size() == 69 && codec::code_line_ok(reinterpret_cast<const std::uint8_t*>(code.data())));
    std::uint16_t crc14, in_line;
    codec::get_line_crc14(code.c_str(), crc14, in_line);
    // The number is carried twice, in the " L" line and inside the code line itself, and both must
    // agree.
    FUZZ_CHECK(in_line == number);
    std::uint8_t bytes[62];
    codec::unpack_line(reinterpret_cast<const std::uint8_t*>(code.data()), bytes);
    const std::size_t offset = ((part - 1) * static_cast<std::size_t>(lpp) + number) * 62;
    FUZZ_CHECK(offset < source.size());
    for (std::size_t k = 0; k < 62; ++k)
      FUZZ_CHECK(bytes[k] == (offset + k < source.size() ? static_cast<std::uint8_t>(source[offset + k]) : 0));
  }
  // Here i is at " P00:", with exactly the CRC and stop lines after it. If " P00:" never came, i
  // equals lines.size() and the first condition fails before lines is indexed.
  FUZZ_CHECK(i + 3 == lines.size() && lines[i + 1].rfind("CRC ", 0) == 0 && lines[i + 2] == " stop_text.");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_scratch::Run run;
  static const std::string original = fuzz_scratch::original_file();
  fuzz_scratch::write_bytes("NAME.ZIP", original.data(), original.size());
  fuzz_scratch::write_bytes("name.err", data, size);
  // Small blocks spread a correction over several files.
  const std::int32_t block = static_cast<std::int32_t>(62 * (1 + size % 97));
  const codec::CodecResult r = codec::encode({}, "name.err", block, 0, {}, codec::quiet_sink()).code;
  FUZZ_CHECK(r == codec::CR_OK || r == codec::CR_CANT_OPEN || r == codec::CR_NOT_VALID ||
             r == codec::CR_LENGTH_DIFFERS);
  run.check_no_open_files();

  const std::vector<std::string> files = run.files();
  std::map<std::string, std::string> present;  // lower case -> as on disk
  // The map is completed before the first check_correction, which looks up the answered file in
  // it.
  for (const auto& f : files) present[lower(f)] = f;
  std::size_t corrections = 0;
  for (const auto& f : files) {
    if (f == "NAME.ZIP" || f == "name.err") continue;
    FUZZ_CHECK(is_correction_name(f));
    check_correction(f, present);
    ++corrections;
  }
  // CR_NOT_VALID sets no demand on the count, but the loop above has still checked each correction
  // file it left.
  if (r == codec::CR_CANT_OPEN || r == codec::CR_LENGTH_DIFFERS) FUZZ_CHECK(corrections == 0);
  if (r == codec::CR_OK) FUZZ_CHECK(corrections >= 1);
  // The inputs are left as they were.
  FUZZ_CHECK(fuzz_scratch::read_bytes("NAME.ZIP") == original);
  FUZZ_CHECK(fuzz_scratch::read_bytes("name.err") == std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
