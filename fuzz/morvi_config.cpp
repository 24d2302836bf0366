// MORVI.CFG with any content: the reader finishes, leaves no stream open,
// and every value it keeps is one the run can use.
#include <cstddef>
#include <cstdint>
#include <string>

#include "autodecoder/morvi.h"
#include "fuzz/codec_scratch.h"
#include "platform/files/dosfs.h"

// Stores the input as MORVI.CFG next to an empty 7plus directory, has it read into a fresh
// station, then checks the resulting config fields and the names left on disk.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  fuzz_scratch::Run run;
  const fs::path here = fs::current_path();
  fs::create_directory(here / "7plus");
  morvi::Run station;
  station.program_dir = here.string() + "/";
  fuzz_scratch::write_bytes("MORVI.CFG", data, size);
  morvi::read_decoder_config(station, (here / "MORVI.CFG").string());
  run.check_no_open_files();

  const auto& c = station.config;
  FUZZ_CHECK(c.days_to_kill >= 10 && c.days_to_kill <= 365);
  FUZZ_CHECK(c.callsign.size() <= 6);
  // Digits and capitals only: DL1ABC passes, dl1abc fails, and an empty callsign passes because
  // the loop never runs.
  for (char ch : c.callsign) FUZZ_CHECK((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z'));
  FUZZ_CHECK(c.home_bbs.size() <= 25);
  for (const std::string* dir : {&c.dir_7plus, &c.decoded_dir}) {
    // A directory may stay unset; one that is set must end in a separator and exist once mapped to
    // a host path.
    if (dir->empty()) continue;
    FUZZ_CHECK(dir->back() == '\\' || dir->back() == '/');
    FUZZ_CHECK(fs::is_directory(fs::path(dos::host_path(*dir))));
  }
  // MORVI.TMP may remain but need not.
  for (const auto& name : run.files()) FUZZ_CHECK(name == "7plus" || name == "MORVI.CFG" || name == "MORVI.TMP");
  return 0;
}
