/*
 * Prepares the surroundings of a sender test: two fresh directories, the environment and global
 * settings pointed at them, and ready-made requests and part lists. Station wraps the screen
 * fixture around this, set up first and taken down last. tear_down restores the working directory
 * and clears QUORB_HOME; lock times and configuration stay until the next set_up.
 */
#include "tests/sender/station.h"

#include <cstdlib>

#include "platform/files/dosfs.h"
#include "platform/files/mailfile.h"
#include "sender/config.h"
#include "sender/ui/keys.h"

namespace senderstation {

void Station::SetUp() {
  UiTest::SetUp();
  set_up();
}

void Station::TearDown() {
  tear_down();
  UiTest::TearDown();
}

void StationDirs::set_up() {
  home = tmp.path() / "home";
  term = tmp.path() / "term";
  fs::create_directories(home);
  fs::create_directories(term);
  old_cwd = fs::current_path();
  fs::current_path(tmp.path());
  ::setenv("QUORB_HOME", home.c_str(), 1);
  ::unsetenv("DOS_DRIVES");
  dos::reload_drive_map();
  // A held lock is given up after 200 ms, polled every 20 ms, so about ten tries, which keeps
  // tests of locked files short.
  dos::mail::set_lock_wait(std::chrono::milliseconds(200));
  dos::mail::set_lock_poll(std::chrono::milliseconds(20));
  // The defaults go first, or they would overwrite the callsign and directory; derive_values comes
  // after both so that it sees them.
  quorb::set_first_start_defaults();
  quorb::config.callsign = "DB0ABC";
  quorb::config.program_dir = term.string() + "/";
  quorb::derive_values();
  quorb::auto7p = quorb::Auto7pSettings{};
}

void StationDirs::tear_down() {
  fs::current_path(old_cwd);
  ::unsetenv("QUORB_HOME");
}

int exit_code_of(const std::function<void()>& body) {
  return uitest::run_in_child([&] {
           headless::on_idle([] { headless::key(ui::kKeyEnter); });
           body();
         })
      .exit_code;
}

fs::path fixture(const std::string& name) { return fs::path(STATION_FILES) / name; }

quorb::SendRequest prog_zip_job() {
  quorb::SendRequest job;
  job.chosen_file = "/data/prog.zip";
  job.display_name = "PROG.ZIP";
  job.file_size = 12345;
  job.message_type = "SB";
  job.destination = "7PLUS";
  job.route = "WW";
  return job;
}

std::vector<quorb::JobPart> fixture_parts(const std::string& set) {
  if (set == "three_label")
    return {{"_rog.7pl", 1, 1, true}, {"prog.p01", 1, 3}, {"prog.p02", 2, 3}, {"prog.p03", 3, 3}};
  if (set == "single") return {{"prog.7pl", 1, 1}};
  if (set == "ten") return {{"prog.p03", 3, 10}, {"prog.p07", 7, 10}};
  if (set == "big") return {{"big.p01", 1, 4}, {"big.p02", 2, 4}, {"big.p03", 3, 4}, {"big.p04", 4, 4}};
  // An unknown set fails the test without stopping it, and the caller goes on with an empty list.
  ADD_FAILURE() << "no fixture set " << set;
  return {};
}

}  // namespace senderstation
