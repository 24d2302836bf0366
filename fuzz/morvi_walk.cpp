// A whole run of morvi (scan, walk with decoding, corrections and answers,
// stale files, run report) over arbitrary forward files in a station: it
// finishes, leaves no stream open and no lock, writes decoded files only
// into the decoded directory under plain names, never touches the sent file
// and creates nothing outside the station's directories.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "autodecoder/morvi.h"
#include "fuzz/codec_scratch.h"

namespace {

const char kSent[] = "the sent file, which a report may ask about\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  fuzz_scratch::Run run;
  const fs::path here = fs::current_path();
  for (const char* d : {"7plus", "decoded", "home", "sent"}) fs::create_directory(here / d);
  const std::string cfg = "DL1ABC\r\nDB0XYZ.#BAY.DEU.EU\r\nNo\r\n30\r\nNo\r\nNo\r\nYes\r\nYes\r\n" +
                          (here / "7plus").string() + "\r\n" + (here / "MAIL.IN").string() + "\r\n" +
                          (here / "decoded").string() + "\r\n";
  fuzz_scratch::write_bytes("home/MORVI.CFG", cfg.data(), cfg.size());
  const std::string log = "FILE.ZIP " + (here / "sent" / "FILE.ZIP").string() + "\r\n";
  fuzz_scratch::write_bytes("home/QUORB.LOG", log.data(), log.size());
  fuzz_scratch::write_bytes("sent/FILE.ZIP", kSent, sizeof kSent - 1);
  fuzz_scratch::write_bytes("7PDATA.FWD", data, size);
  setenv("MORVI_HOME", (here / "home").c_str(), 1);
  setenv("MORVI_LOCK_WAIT", "0", 1);
  unsetenv("MORVI_KEY");

  std::string prog = "morvi", fwd = (here / "7PDATA.FWD").string();
  char* argv[] = {prog.data(), fwd.data(), nullptr};
  const int code = morvi::run(2, argv);
  fs::current_path(here);
  run.check_no_open_files();
  FUZZ_CHECK(code == 0 || code == 1);

  for (const auto& name : run.files())
    FUZZ_CHECK(name == "7plus" || name == "decoded" || name == "home" || name == "sent" || name == "MAIL.IN" ||
               name == "7PDATA.FWD");
  for (const auto& e : fs::recursive_directory_iterator(here)) {
    FUZZ_CHECK(!e.is_symlink());
    // No lock is left behind. The 7PLUS directory holds no lock of ours;
    // a text from mail may be stored there under any plain name.
    const std::string ext = e.path().extension().string();
    FUZZ_CHECK(e.path().parent_path() == here / "7plus" || (ext != ".LCK" && ext != ".lck"));
  }
  for (const auto& e : fs::directory_iterator(here / "decoded")) {
    FUZZ_CHECK(e.is_regular_file());
    FUZZ_CHECK(morvi::safe_file_name(e.path().filename().string()));
  }
  for (const auto& e : fs::directory_iterator(here / "7plus")) FUZZ_CHECK(e.is_regular_file());
  for (const auto& e : fs::directory_iterator(here / "home")) {
    const std::string name = e.path().filename().string();
    FUZZ_CHECK(name == "MORVI.CFG" || name == "QUORB.LOG" || name == "MORVI.TMP" || name == "MORVI.OUT" ||
               name == "MORVI.RUN" || name == "MORVI.REQ" || name == "MORVI.HDR");
  }
  // The answer to a report may put a correction beside the sent file only for
  // as long as it takes to mail it.
  for (const auto& e : fs::directory_iterator(here / "sent")) FUZZ_CHECK(e.path().filename() == "FILE.ZIP");
  FUZZ_CHECK(fuzz_scratch::read_bytes("sent/FILE.ZIP") == kSent);
  return 0;
}
