// The station of the scan harnesses: 7plus/ and home/ in the run's scratch
// directory, the default configuration pointed at them, no wait for locks.
#pragma once

#include <chrono>
#include <filesystem>

#include "autodecoder/morvi.h"
#include "platform/files/mailfile.h"

namespace fuzz_scratch {

inline std::filesystem::path scan_station(morvi::Run& station) {
  namespace fs = std::filesystem;
  const fs::path here = fs::current_path();
  fs::create_directory(here / "7plus");
  fs::create_directory(here / "home");
  station = morvi::Run{};
  station.config.dir_7plus = (here / "7plus").string() + "/";
  station.program_dir = (here / "home").string() + "/";
  dos::mail::set_lock_wait(std::chrono::milliseconds(0));
  return here;
}

}  // namespace fuzz_scratch
