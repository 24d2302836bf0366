// The codec from several threads of one process: each round of a thread
// takes one set the whole road in directories of its own (encode; a part
// loses a line in the mailbox; decode leaves metafile and error report;
// the sender's correction file; the correction makes the file whole), each
// call given its place and a sink of its own. Every file of every round,
// and everything the codec said, must be what the same road gives on one
// thread. Run under ThreadSanitizer too, where a data race fails the run.
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "codec/codec.h"
#include "platform/files/dosfs.h"
#include "tests/support/codec_calls.h"
#include "tests/support/testsupport.h"

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::read_file;
using testsupport::write_file;

namespace {

struct Set {
  std::string name;
  std::size_t size;
  std::int32_t block;  // bytes per part, 0: one part
  std::uint32_t seed;
};

const Set kSets[] = {
    {"alpha.bin", 20000, 5000, 1},
    {"Beta.ZIP", 60000, 0, 2},
    {"gamma.txt", 12345, 3100, 3},
    {"delta.dat", 900, 0, 4},
};
constexpr int kThreads = 4;
constexpr int kRounds = 20;

using Files = std::map<std::string, Bytes>;

Files files_in(const fs::path& dir) {
  Files out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) out[e.path().filename().string()] = read_file(e.path());
  return out;
}

// What one road left: the sender's and the receiver's directory, and what
// the codec said on the way.
struct Road {
  Files sender, receiver;
  std::string said;
  std::string fault;  // empty when every step gave the code it should
};

bool operator==(const Road& a, const Road& b) {
  return a.sender == b.sender && a.receiver == b.receiver && a.said == b.said && a.fault == b.fault;
}

// The part without its tenth line: a line lost in the mailbox.
Bytes damaged(const Bytes& part) {
  std::size_t at = 0;
  for (int line = 0; line < 9; ++line) at = part.find("\r\n", at) + 2;
  const std::size_t end = part.find("\r\n", at) + 2;
  return part.substr(0, at) + part.substr(end);
}

Road road(const Set& s, const fs::path& where) {
  Road r;
  const fs::path tx = where / "tx", rx = where / "rx";
  fs::create_directories(tx);
  fs::create_directories(rx);
  write_file(tx / s.name, testsupport::random_bytes(s.size, s.seed));
  dos::set_file_timestamp((tx / s.name).string(), 0x5A8C6B20);
  codec::Options quorb;
  codec::Options morvi;
  morvi.texts = codec::Texts::Morvi;
  testsupport::RecordingSink sink;

  const codec::EncodeResult sent = codec::encode(codec::Place{tx.string()}, s.name, s.block, 0, quorb, sink);
  if (sent.code != codec::CR_OK || sent.parts.empty()) r.fault = "encode " + std::to_string(sent.code);
  for (const codec::EncodedPart& p : sent.parts) {
    const Bytes bytes = read_file(tx / p.file);
    write_file(rx / p.file, p.part == 1 ? damaged(bytes) : bytes);
  }
  const std::string first = sent.parts.empty() ? std::string() : sent.parts.front().file;
  const codec::DecodeResult got = codec::decode(codec::Place{rx.string()}, first, false, morvi, sink);
  if (r.fault.empty() && (got.code != codec::CR_LINES_MISSING || got.made.report.empty()))
    r.fault = "decode " + std::to_string(got.code);
  if (r.fault.empty()) {
    write_file(tx / got.made.report, read_file(rx / got.made.report));
    const codec::EncodeResult cor = codec::encode(codec::Place{tx.string()}, got.made.report, s.block, 0, quorb, sink);
    if (cor.code != codec::CR_OK || cor.parts.empty()) r.fault = "correction file " + std::to_string(cor.code);
    for (const codec::EncodedPart& p : cor.parts) write_file(rx / p.file, read_file(tx / p.file));
    if (r.fault.empty()) {
      const codec::CorrectResult fixed = codec::correct(codec::Place{rx.string()}, cor.parts.front().file, morvi, sink);
      if (fixed.code != codec::CR_OK || fixed.made.file.empty()) r.fault = "correct " + std::to_string(fixed.code);
      // The road went all the way: the file is whole at the receiver.
      else if (read_file(rx / fixed.made.file) != read_file(tx / s.name))
        r.fault = "not whole: " + fixed.made.file;
    }
  }
  r.sender = files_in(tx);
  r.receiver = files_in(rx);
  r.said = sink.text();
  return r;
}

TEST(CodecThreads, RoadsOnSeveralThreadsEndAsOnOne) {
  testsupport::TempDir tmp;
  const fs::path top = fs::canonical(tmp.path());
  // The process's working directory holds nothing of any road.
  const fs::path idle = top / "idle";
  fs::create_directories(idle);
  const fs::path before = fs::current_path();
  fs::current_path(idle);

  std::vector<Road> alone;
  for (std::size_t i = 0; i < std::size(kSets); ++i) {
    alone.push_back(road(kSets[i], top / ("alone" + std::to_string(i))));
    ASSERT_EQ(alone.back().fault, "") << kSets[i].name;
  }

  std::vector<std::string> faults(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // Each thread goes through the sets in its own order: different
        // sets run side by side.
        const std::size_t i = static_cast<std::size_t>(t + round) % std::size(kSets);
        const fs::path where = top / "rounds" / std::to_string(t) / std::to_string(round);
        if (!(road(kSets[i], where) == alone[i])) {
          faults[static_cast<std::size_t>(t)] += " round " + std::to_string(round) + " (" + kSets[i].name + ")";
        }
        fs::remove_all(where);
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[static_cast<std::size_t>(t)], "") << "thread " << t;
  EXPECT_TRUE(fs::is_empty(idle));
  fs::current_path(before);
}

}  // namespace
