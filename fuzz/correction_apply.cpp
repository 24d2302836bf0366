// codec::correct over arbitrary correction sets against a valid metafile:
// the call returns one of its codes, leaves no stream open and no file
// outside its directory, never touches the bytes of lines that were not
// missing, and leaves either the finished file, or a metafile whose block
// lists no more than was missing (with a sealed report), or the block as
// it was.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "codec/codec_internal.h"
#include "codec/metafile.h"
#include "fuzz/codec_scratch.h"
#include "platform/files/textfile.h"

namespace {

constexpr std::uint16_t kLpp = 80;
constexpr std::uint32_t kStamp = 0x1A2B3C4D;
const std::uint32_t kMissing[] = {3, 10, 80, 161};
// Files of the set, taken from the input in this order, split at kSplit.
const char* const kNames[] = {"name.cor", "name.c01", "name.c02", "name.c05"};
constexpr char kSplit[] = "\n=====\n";
// A piece that begins so is written as it is; any other is sealed first.
constexpr char kRaw[] = "#raw\n";

void put_le(std::string& b, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string metafile(const std::string& file) {
  std::string data = file;
  for (std::uint32_t l : kMissing)
    for (std::size_t i = l * 62u; i < l * 62u + 62 && i < data.size(); ++i) data[i] = 0;
  data += "7PLUS-index\nname.zip\nname.zip\n";
  put_le(data, kStamp, 4);
  put_le(data, kLpp, 2);
  put_le(data, 4, 4);
  for (std::uint32_t l : kMissing) {
    put_le(data, l, 4);
    put_le(data, l + 1, 4);
  }
  put_le(data, 0xFFFFFFFFu, 4);
  put_le(data, static_cast<std::uint32_t>(file.size()), 4);
  return data;
}

bool was_missing(std::size_t line) {
  for (std::uint32_t l : kMissing)
    if (l == line) return true;
  return false;
}

// Every line that was whole before is whole now.
void check_whole_lines(const std::string& data, const std::string& original) {
  FUZZ_CHECK(data.size() >= original.size());
  for (std::size_t i = 0; i < original.size(); ++i)
    if (!was_missing(i / 62)) FUZZ_CHECK(data[i] == original[i]);
}

// The block of the metafile: read back, no line missing that was not.
std::set<std::uint32_t> block_lines() {
  static codec::IndexInfo info;
  dos::Stream* f = dos::fopen("name.7mf", "rb");
  FUZZ_CHECK(f != nullptr);
  const int r = codec::read_index_info(testsupport::quiet_call(), f, info);
  dos::fclose(f);
  FUZZ_CHECK(r == 0);
  FUZZ_CHECK(std::strcmp(info.file_name, "name.zip") == 0 && info.length == 10000 && info.timestamp == kStamp);
  std::set<std::uint32_t> lines;
  for (std::uint32_t l = 0; l < codec::MAP_LINES; ++l)
    if (codec::line_missing(info, l)) lines.insert(l);
  FUZZ_CHECK(lines.size() == info.missing_count);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_scratch::Run run;
  static const std::string original = fuzz_scratch::original_file();
  static const std::string meta = metafile(original);
  fuzz_scratch::write_bytes("name.7mf", meta.data(), meta.size());

  const std::string input(reinterpret_cast<const char*>(data), size);
  std::set<std::string> allowed = {"name.7mf", "name.zip", "name.err"};
  std::size_t from = 0;
  for (const char* name : kNames) {
    if (from > input.size()) break;
    std::size_t end = input.find(kSplit, from);
    if (end == std::string::npos) end = input.size();
    std::string piece = input.substr(from, end - from);
    from = end + sizeof kSplit - 1;
    const bool raw = piece.rfind(kRaw, 0) == 0;
    if (raw) piece.erase(0, sizeof kRaw - 1);
    fuzz_scratch::write_bytes(name, piece.data(), piece.size());
    if (!raw) codec::text_crc(testsupport::quiet_call(), name, "7PLUS corr", " P00:\n", false);
    allowed.insert(name);
  }

  const codec::CodecResult r = codec::correct({}, "name.cor", {}, codec::quiet_sink()).code;
  FUZZ_CHECK(r == codec::CR_OK || r == codec::CR_CANT_OPEN || r == codec::CR_NOT_VALID ||
             r == codec::CR_STILL_MISSING || r == codec::CR_TIMESTAMPS_DIFFER);
  run.check_no_open_files();
  for (const auto& f : run.files()) FUZZ_CHECK(allowed.count(f) == 1);

  const std::set<std::uint32_t> before(std::begin(kMissing), std::end(kMissing));
  const bool has_meta = std::filesystem::exists("name.7mf");
  const bool has_report = std::filesystem::exists("name.err");
  if (r == codec::CR_OK) {
    FUZZ_CHECK(!has_meta && !has_report);
    const std::string out = fuzz_scratch::read_bytes("name.zip");
    FUZZ_CHECK(out.size() == original.size());
    check_whole_lines(out, original);
    return 0;
  }
  FUZZ_CHECK(has_meta && !std::filesystem::exists("name.zip"));
  check_whole_lines(fuzz_scratch::read_bytes("name.7mf"), original);
  const std::set<std::uint32_t> lines = block_lines();
  if (r == codec::CR_STILL_MISSING && has_report) {
    for (std::uint32_t l : lines) FUZZ_CHECK(before.count(l) == 1);
    FUZZ_CHECK(codec::text_crc(testsupport::quiet_call(), "name.err", "7PLUS error", "00\n", true) == codec::CR_OK);
  } else {
    // Refused, or not one file of the set was usable: the block stands.
    FUZZ_CHECK(lines == before && !has_report);
  }
  return 0;
}
