// Times quorb's finder and the selector's first screen as whole processes,
// without a terminal: the headless PC answers every wait for a key with Esc.
//   screens_bench find DIR MASK   the finder's walk of drive C: (= DIR) for
//                                 MASK ("C:\*.ZZZ"); prints the matches it
//                                 was offered, one a line
//   screens_bench select DIR      the selector's first screen of DIR (drive
//                                 C:'s root); prints its lines
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files/dosfs.h"
#include "platform/screen/conio.h"
#include "platform/screen/headless.h"
#include "platform/screen/screen.h"
#include "sender/ui/file_selector.h"
#include "sender/ui/keys.h"

namespace {

int usage() {
  std::fputs("usage: screens_bench find DIR MASK | screens_bench select DIR\n", stderr);
  return 2;
}

std::string row_text(int row) {
  std::string s;
  for (int c = 0; c < screen::columns(); ++c) s += static_cast<char>(screen::at(c, row).ch);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string what = argv[1];
  if (setenv("DOS_DRIVES", (std::string("C=") + argv[2]).c_str(), 1) != 0 || chdir(argv[2]) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  dos::reload_drive_map();
  headless::start();
  conio::textmode(screen::C80);
  if (what == "find" && argc == 4) {
    std::string shown;
    // Each match the finder offers waits for a key: Next ("n") passes it.
    headless::on_idle([&] {
      const std::string offered = row_text(12);
      if (offered != shown) std::printf("%s\n", (shown = offered).c_str());
      headless::type("n");
    });
    headless::type(argv[3]);
    headless::key(ui::kKeyEnter);
    std::string mask = "*.", found;
    ui::find_file(mask, 0, found);
  } else if (what == "select" && argc == 3) {
    headless::on_idle([] {
      for (int r = 0; r < screen::rows(); ++r) std::printf("%s\n", row_text(r).c_str());
      headless::key(ui::kKeyEsc);
    });
    std::string start = "C:\\*.*";
    ui::select_file(start, 1, 1, 20, 0x1F, 0x4F, 0);
  } else {
    return usage();
  }
  headless::stop();
  return 0;
}
