// A station directory for whole runs of morvi: program directory (MORVI.CFG,
// MORVI.TMP, QUORB.LOG), 7PLUS directory, decoded directory, import file and
// forward file, all in a fresh temporary directory.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"

namespace station {

namespace fs = std::filesystem;
using testsupport::Bytes;

struct Settings {
  std::string callsign = "DL1ABC";
  std::string home_bbs = "DB0XYZ.#BAY.DEU.EU";
  std::string del_metafile = "No";
  std::string days = "30";
  std::string overwrite = "No";
  std::string remove_rline = "No";
  std::string header_test = "Yes";
  std::string ask_cor_msg = "Yes";
};

struct RunResult {
  int exit_code = -1;
  std::string output;  // standard output and standard error
};

// Lines joined with CR LF, each line ended.
Bytes crlf(const std::vector<std::string>& lines);
using testsupport::lines_of;
// CR LF line ends as LF: messages as the run keeps them in its own files.
Bytes lf_only(const Bytes& text);

// One received message as the terminal program saves it: SP line, subject,
// route lines, an empty line, the body (already CR LF), "/EX".
Bytes message(const std::string& sp_line, const std::string& subject, const std::vector<std::string>& routes,
              const Bytes& body);

// 7PLUS parts of `data` saved as `name`, as the codec writes them
// ("file.p01" -> bytes), and the timestamp the footers carry.
std::map<std::string, Bytes> encode(const Bytes& data, const std::string& name, int block_size);

class Station {
 public:
  explicit Station(const Settings& s = Settings());
  void write_config(const Settings& s);
  void write_config_text(const std::string& text);
  // The configuration lines for `s` (CR LF ends), for tests that change them.
  std::string config_text(const Settings& s) const;
  // Runs the real program in the station's top directory.
  RunResult run(const std::vector<std::string>& args = {"7PDATA.FWD"}, const std::string& env = "") const;
  void write_forward(const Bytes& data) const;
  // The run report as it lands in the import file for these report lines.
  std::string report_message(const std::vector<std::string>& lines) const;

  fs::path top, home, plus, decoded, import, forward;
  std::string callsign;  // of the last configuration written

 private:
  testsupport::TempDir tmp_;
};

// Upper case, as the configuration stores directories.
std::string dos_upper(const std::string& s);

}  // namespace station
