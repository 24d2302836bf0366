// The forward-file scan over arbitrary forward files: it finishes, leaves no
// stream open, writes nothing outside the 7PLUS directory and the program
// directory, gives every extracted file a plain name, and either deletes the
// forward file or keeps it exactly as it came.
#include <cstddef>
#include <cstdint>
#include <string>

#include "autodecoder/morvi.h"
#include "fuzz/codec_scratch.h"
#include "fuzz/morvi_scan_station.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  fuzz_scratch::Run run;
  morvi::Run station;
  const fs::path here = fuzz_scratch::scan_station(station);
  // The first byte picks the options.
  const std::uint8_t options = size ? data[0] : 0;
  station.config.overwrite_7plus = options & 1;
  station.config.remove_rline = options & 2;
  station.config.header_test = options & 4;
  morvi::set_private_key(station, options & 8 ? "AB" : "ZELK");
  if (options & 16) fuzz_scratch::write_bytes("7plus/FILE.P01", " go_7+. 001 of 003 FILE.ZIP 0010000 1400 050\r\n", 46);

  const std::string input(reinterpret_cast<const char*>(data), size);
  fuzz_scratch::write_bytes("7PDATA.FWD", input.data(), input.size());
  const morvi::ScanResult r = morvi::scan_forward_file(station, (here / "7PDATA.FWD").string());
  run.check_no_open_files();

  const auto top = run.files();
  if (r == morvi::ScanResult::done) {
    FUZZ_CHECK(!fs::exists(here / "7PDATA.FWD"));
  } else {
    FUZZ_CHECK(r == morvi::ScanResult::kept);
    FUZZ_CHECK(fuzz_scratch::read_bytes("7PDATA.FWD") == input);
  }
  for (const auto& name : top) FUZZ_CHECK(name == "7plus" || name == "home" || name == "7PDATA.FWD");
  for (const auto& e : fs::directory_iterator(here / "7plus")) {
    FUZZ_CHECK(e.is_regular_file());
    FUZZ_CHECK(morvi::safe_file_name(e.path().filename().string()));
  }
  for (const auto& e : fs::directory_iterator(here / "home")) FUZZ_CHECK(e.path().filename() == "MORVI.TMP");
  return 0;
}
