// QUORB.CFG with any content: loading never reads past the record, an
// invalid record is deleted, a valid one leaves only values the run can use.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/codec_scratch.h"
#include "sender/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_scratch::Run run;
  ::setenv("QUORB_HOME", std::filesystem::current_path().c_str(), 1);
  fuzz_scratch::write_bytes("QUORB.CFG", data, size);
  quorb::set_first_start_defaults();
  const int r = quorb::load_config();
  run.check_no_open_files();
  const auto files = run.files();
  if (r == 1) {
    FUZZ_CHECK(files.empty());
    return 0;
  }
  FUZZ_CHECK(r == 0 && size >= quorb::kConfigSize);
  const auto& c = quorb::config;
  FUZZ_CHECK(c.program_type <= quorb::GENERIC);
  FUZZ_CHECK(quorb::part_size == 4960 || (quorb::part_size >= 3000 && quorb::part_size <= 15000));
  FUZZ_CHECK(quorb::hourly_budget == 0 || quorb::hourly_budget >= 4000);
  FUZZ_CHECK(c.callsign.size() >= 4 && c.callsign.size() <= 6);
  FUZZ_CHECK(!c.program_dir.empty() && (c.program_dir.back() == '\\' || c.program_dir.back() == '/'));
  for (const auto* list : {&c.bulletin_dests, &c.personal_history, &c.home_bbs_history})
    for (const auto& e : *list) FUZZ_CHECK(e.size() >= 6 && e.size() <= 6);
  // Saving what was loaded gives a record that loads again.
  FUZZ_CHECK(quorb::save_config() == 0);
  FUZZ_CHECK(quorb::load_config() == 0);
  run.check_no_open_files();
  return 0;
}
