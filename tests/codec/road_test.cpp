// The whole road of a file between two stations, over many seeded random
// cases: encode at the sender, lose and damage lines in the mail, decode at
// the receiver (lines missing, error report), answer part of the report,
// apply that correction (exactly the rest still missing), answer the new
// report and apply it: the file is back byte for byte with its timestamp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "codec/codec_internal.h"
#include "platform/files/dosfs.h"
#include "tests/codec/codec_fixture.h"
#include "tests/codec/correction_fixture.h"
#include "tests/support/testsupport.h"

namespace fs = std::filesystem;
using namespace corr_test;
using testsupport::read_file;
using testsupport::write_file;

namespace {

// Missing lines as (part, line in part).
using LineSet = std::set<std::pair<int, int>>;

std::vector<std::string> split_lines(const Bytes& text) {
  std::vector<std::string> lines;
  std::string cur;
  for (char c : text) {
    if (c == '\n') {
      if (!cur.empty() && cur.back() == '\r') cur.pop_back();
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

// The lines an error report lists, and its lines per part.
LineSet report_lines(const Bytes& report, int& lines_per_part) {
  LineSet out;
  std::istringstream in(report.substr(report.find("7PLUS error report:")));
  std::string word;
  in >> word >> word >> word >> word >> word;  // "7PLUS" "error" "report:" name lines-per-part
  lines_per_part = static_cast<int>(std::stoul(word, nullptr, 16));
  in >> word;  // length
  int part = 0;
  while (in >> word && word[0] != '[') {
    const int v = static_cast<int>(std::stoul(word, nullptr, 16));
    if (part == 0) {
      part = v;
    } else if (v == 0xFFF) {
      part = 0;
    } else {
      out.insert({part, v});
    }
  }
  return out;
}

// An error report as the decoder would write it for `lines`.
Bytes report_for(const LineSet& lines, int lines_per_part, long length, std::uint32_t stamp) {
  std::vector<std::string> list;
  int part = 0;
  std::string numbers;
  for (const auto& [p, l] : lines) {
    if (p != part) {
      if (part) list.push_back(numbers + "FFF");
      list.push_back(hex_line("%02X", static_cast<unsigned>(p)));
      numbers.clear();
      part = p;
    }
    numbers += hex_line("%03X ", static_cast<unsigned>(l));
  }
  if (part) list.push_back(numbers + "FFF");
  char line[80];
  std::snprintf(line, sizeof line, "7PLUS error report: DATA.BIN %03X %ld", static_cast<unsigned>(lines_per_part),
                length);
  return error_report("DATA.ERR", line, list, hex_line("[%X]", stamp));
}

std::int32_t random_block(std::mt19937& rng) {
  switch (rng() % 5) {
    case 0: return 0;
    case 1: return 4960;
    case 2: return static_cast<std::int32_t>(1 + rng() % 40000);  // no multiple of 62, or past the limit
    default: return static_cast<std::int32_t>(62 * (1 + rng() % 512));
  }
}

// Correction files are cut at the size of a part of this block size: small
// ones spread a correction over many files.
std::int32_t random_correction_block(std::mt19937& rng) {
  switch (rng() % 4) {
    case 0: return 4960;
    case 1: return static_cast<std::int32_t>(62 * (1 + rng() % 40));
    case 2: return static_cast<std::int32_t>(rng() % 70000) - 10;  // below one line, or past any part
    default: return random_block(rng);
  }
}

class Road : public testsupport::ScratchDir, public testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    send = dir / "send";
    recv = dir / "recv";
    fs::create_directory(send);
    fs::create_directory(recv);
  }
  // One call of the codec with `station` as its place; what it says goes to the log.
  using StationCall = codec::CodecResult (*)(const codec::Place&, const std::string&, codec::Sink&);
  codec::CodecResult at(const fs::path& station, StationCall call, const std::string& arg) {
    testsupport::RecordingSink sink;
    const codec::CodecResult r = call(codec::Place{station.string()}, arg, sink);
    log += sink.text();
    return r;
  }
  // Moves the correction files of the sender to the receiver, replacing the
  // receiver's earlier set.
  void mail_corrections() {
    for (const auto& e : fs::directory_iterator(recv)) {
      const std::string n = e.path().filename().string();
      if (n.size() == 8 && n.compare(0, 6, "data.c") == 0) fs::remove(e.path());
    }
    for (const auto& e : fs::directory_iterator(send)) {
      const std::string n = e.path().filename().string();
      if (n.size() == 8 && n.compare(0, 6, "data.c") == 0) fs::rename(e.path(), recv / n);
    }
  }
  fs::path send, recv;
  std::string log;
};

// The block size of the next encoding at the sender.
std::int32_t block_for_encode = 0;
codec::CodecResult encode_all(const codec::Place& at, const std::string& path, codec::Sink& sink) {
  return codec::encode(at, path, block_for_encode, 0, {}, sink).code;
}
codec::CodecResult decode_set(const codec::Place& at, const std::string& path, codec::Sink& sink) {
  return codec::decode(at, path, false, {}, sink).code;
}
codec::CodecResult correct_set(const codec::Place& at, const std::string& path, codec::Sink& sink) {
  return codec::correct(at, path, {}, sink).code;
}

TEST_P(Road, FileComesBackWhole) {
  std::mt19937 rng(static_cast<std::uint32_t>(GetParam()));
  // The engine gives 32-bit values in a wider type.
  auto draw = [&rng] { return static_cast<std::uint32_t>(rng()); };
  const int size_class = static_cast<int>(draw() % 10);
  const std::size_t size = size_class == 0  ? 1 + draw() % 200
                           : size_class < 7 ? 200 + draw() % 20000
                                            : 20000 + draw() % 70000;
  const Bytes original = testsupport::random_bytes(size, draw());
  write_file(send / "DATA.BIN", original);
  // A DOS time: 1990 to 2029, two-second steps.
  const std::uint32_t date = ((10 + draw() % 40) << 9) | ((1 + draw() % 12) << 5) | (1 + draw() % 28);
  const std::uint32_t time = ((draw() % 24) << 11) | ((draw() % 60) << 5) | (draw() % 30);
  ASSERT_EQ(dos::set_file_timestamp((send / "DATA.BIN").string(), (date << 16) | time), 0);
  const std::uint32_t stamp = dos::get_file_timestamp((send / "DATA.BIN").string());

  std::int32_t block = random_block(rng);
  while (block != 0 && (static_cast<std::int64_t>(size) + block - 1) / block > 255) block = random_block(rng);
  block_for_encode = block;
  ASSERT_EQ(at(send, encode_all, "DATA.BIN"), codec::CR_OK) << log;

  // The mail loses lines, cuts others short and doubles some; headers and footers arrive.
  const double loss = (draw() % 30) / 100.0;
  std::uniform_real_distribution<double> u(0, 1);
  LineSet lost;
  std::vector<fs::path> parts;
  for (const auto& e : fs::directory_iterator(send))
    if (e.path().filename().string().rfind("data.", 0) == 0 && e.path().extension() != ".bin")
      parts.push_back(e.path());
  std::sort(parts.begin(), parts.end());
  for (std::size_t p = 0; p < parts.size(); ++p) {
    std::vector<std::string> lines = split_lines(read_file(parts[p]));
    std::vector<std::string> kept = {lines.front()};
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
      const double x = u(rng);
      if (x < loss) {
        lost.insert({static_cast<int>(p) + 1, static_cast<int>(i) - 1});
      } else if (x < loss + 0.02) {
        lost.insert({static_cast<int>(p) + 1, static_cast<int>(i) - 1});
        kept.push_back(lines[i].substr(0, 30));
      } else if (x < loss + 0.04) {
        // A line that arrives twice counts once. (Single-character damage is
        // left to the repair suites: a rebuild can, rarely, pick another
        // line that passes every check, so it has no exact outcome here.)
        kept.push_back(lines[i]);
        kept.push_back(lines[i]);
      } else {
        kept.push_back(lines[i]);
      }
    }
    kept.push_back(lines.back());
    write_file(recv / parts[p].filename(), crlf(kept));
    fs::remove(parts[p]);
  }

  const std::string first = parts[0].filename().string();
  const codec::CodecResult decoded = at(recv, decode_set, first);
  if (lost.empty()) {
    ASSERT_EQ(decoded, codec::CR_OK) << log;
    EXPECT_EQ(read_file(recv / "data.bin"), original);
    return;
  }
  ASSERT_EQ(decoded, codec::CR_LINES_MISSING) << log;
  int lines_per_part = 0;
  ASSERT_EQ(report_lines(read_file(recv / "data.err"), lines_per_part), lost);

  // The sender answers a part of the report first.
  LineSet answered, rest;
  for (const auto& l : lost) (draw() % 2 ? answered : rest).insert(l);
  if (!answered.empty()) {
    write_file(send / "DATA.ERR", report_for(answered, lines_per_part, static_cast<long>(size), stamp));
    block_for_encode = random_correction_block(rng);
    ASSERT_EQ(at(send, encode_all, "DATA.ERR"), codec::CR_OK) << log;
    fs::remove(send / "DATA.ERR");
    mail_corrections();
    const codec::CodecResult r = at(recv, correct_set, "data.cor");
    if (rest.empty()) {
      ASSERT_EQ(r, codec::CR_OK) << log;
    } else {
      ASSERT_EQ(r, codec::CR_STILL_MISSING) << log;
      int lpp = 0;
      ASSERT_EQ(report_lines(read_file(recv / "data.err"), lpp), rest);
    }
  }
  if (!rest.empty()) {
    // The new report goes back by mail and is answered whole.
    fs::copy_file(recv / "data.err", send / "DATA.ERR");
    block_for_encode = random_correction_block(rng);
    ASSERT_EQ(at(send, encode_all, "DATA.ERR"), codec::CR_OK) << log;
    mail_corrections();
    ASSERT_EQ(at(recv, correct_set, "data.cor"), codec::CR_OK) << log;
  }
  EXPECT_EQ(read_file(recv / "data.bin"), original);
  EXPECT_EQ(dos::get_file_timestamp((recv / "data.bin").string()), stamp);
  EXPECT_FALSE(testsupport::exists(recv / "data.7mf"));
}

INSTANTIATE_TEST_SUITE_P(Seeds, Road, testing::Range(1, 81));

}  // namespace
