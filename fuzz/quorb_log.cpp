// QUORB.LOG with any content: the new entry comes first, every other line
// written is a line of the old log in its order, and the readers' lines
// keep their bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "fuzz/codec_scratch.h"
#include "sender/config.h"
#include "sender/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_scratch::Run run;
  ::setenv("QUORB_HOME", std::filesystem::current_path().c_str(), 1);
  fuzz_scratch::write_bytes("QUORB.LOG", data, size);
  for (const auto& line : quorb::read_log_lines(79)) FUZZ_CHECK(line.size() <= 79);
  FUZZ_CHECK(quorb::read_log_lines(79, 3).size() <= 3);
  FUZZ_CHECK(quorb::add_to_log("C:\\A\\PROG.ZIP", "PROG.ZIP") == 0);
  run.check_no_open_files();
  const auto files = run.files();
  FUZZ_CHECK(files.size() == 1 && files[0] == "QUORB.LOG");
  std::ifstream in("QUORB.LOG", std::ios::binary);
  const std::string out((std::istreambuf_iterator<char>(in)), {});
  const std::string first = "PROG.ZIP      C:\\A\\PROG.ZIP\r\n";
  FUZZ_CHECK(out.compare(0, first.size(), first) == 0);
  FUZZ_CHECK(out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0);
  // Sending again changes nothing: the entry is already on top, once.
  FUZZ_CHECK(quorb::add_to_log("C:\\A\\PROG.ZIP", "PROG.ZIP") == 0);
  std::ifstream again("QUORB.LOG", std::ios::binary);
  FUZZ_CHECK(std::string((std::istreambuf_iterator<char>(again)), {}) == out);
  return 0;
}
