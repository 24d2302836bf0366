// auto7p.cfg with any content: every line counts once however long, the
// directories fit their slots, and the membership test stays inside them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/codec_scratch.h"
#include "sender/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_scratch::Run run;
  ::setenv("QUORB_HOME", std::filesystem::current_path().c_str(), 1);
  fuzz_scratch::write_bytes("AUTO7P.CFG", data, size);
  quorb::auto7p = quorb::Auto7pSettings{};
  quorb::hourly_budget = 0;
  const int r = quorb::load_auto7p_config();
  run.check_no_open_files();
  FUZZ_CHECK(r == 0 || r == 35);
  const auto& a = quorb::auto7p;
  FUZZ_CHECK(a.directory_count <= 8);
  for (std::size_t i = 0; i < a.directories.size(); ++i) {
    FUZZ_CHECK((i < a.directory_count) == !a.directories[i].empty());
    FUZZ_CHECK(a.directories[i].size() < 70);
  }
  FUZZ_CHECK(quorb::hourly_budget >= 0);
  FUZZ_CHECK(quorb::config.callsign.size() <= 6 || r == 35);
  if (a.directory_count > 0) {
    const std::string inside = a.directories[0] + "SUB\\FILE.ZIP";
    FUZZ_CHECK(quorb::auto7p_membership(inside) == 0);
    FUZZ_CHECK(a.sub_directory.size() <= 4);
  }
  return 0;
}
