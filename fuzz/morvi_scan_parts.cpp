// The forward-file scan over forward files that carry real part bodies
// (the seeds are whole sets; the fuzzer bends them): every extracted file is
// whole (it ends where its message ends, with the line end the scan adds),
// has a plain name, no stream stays open and nothing lands outside the
// 7PLUS and program directories; the forward file is deleted or kept as it came.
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
  station.config.header_test = true;

  const std::string input(reinterpret_cast<const char*>(data), size);
  fuzz_scratch::write_bytes("7PDATA.FWD", input.data(), input.size());
  const morvi::ScanResult r = morvi::scan_forward_file(station, (here / "7PDATA.FWD").string());
  run.check_no_open_files();
  if (r == morvi::ScanResult::done) {
    FUZZ_CHECK(!fs::exists(here / "7PDATA.FWD"));
  } else {
    FUZZ_CHECK(r == morvi::ScanResult::kept);
    FUZZ_CHECK(fuzz_scratch::read_bytes("7PDATA.FWD") == input);
  }
  for (const auto& name : run.files()) FUZZ_CHECK(name == "7plus" || name == "home" || name == "7PDATA.FWD");
  for (const auto& e : fs::directory_iterator(here / "7plus")) {
    FUZZ_CHECK(e.is_regular_file());
    const std::string name = e.path().filename().string();
    FUZZ_CHECK(morvi::safe_file_name(name));
    // No working file of the scan is left, and each message is whole: the
    // scan ends what it writes with one more line end.
    FUZZ_CHECK(name != "~MORVI-SCAN.TMP");
    const std::string bytes = fuzz_scratch::read_bytes("7plus/" + name);
    // Messages kept for the operator are kept as a forward file (LF ends).
    const char* const end = name == morvi::kBadHeaders ? "\n\n" : "\r\n";
    FUZZ_CHECK(bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, end) == 0);
  }
  for (const auto& e : fs::directory_iterator(here / "home")) FUZZ_CHECK(e.path().filename() == "MORVI.TMP");
  return 0;
}
