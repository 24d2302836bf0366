/*
 * Builds a throwaway station on disk and runs the real program in it through the shell, so tests
 * compare whole files and console output. The constructor fixes the paths before it writes the
 * configuration, since the configuration text contains three of them. Tests then put encoded
 * parts, wrapped as messages, into the forward file and call run, which hands back exit status and
 * output.
 */
#include "tests/autodecoder/station.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "codec/codec.h"

namespace station {

// Drops a CR only when an LF follows, so a lone CR or one at the very end stays: "a\r\r\n" becomes
// "a\r\n".
Bytes lf_only(const Bytes& text) {
  Bytes out;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

Bytes crlf(const std::vector<std::string>& lines) {
  Bytes out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

Bytes message(const std::string& sp_line, const std::string& subject, const std::vector<std::string>& routes,
              const Bytes& body) {
  // The empty string pushed last becomes the blank line before the body. The body must end its own
  // last line, or "/EX" would not stand on a line by itself.
  std::vector<std::string> head = {sp_line, subject};
  head.insert(head.end(), routes.begin(), routes.end());
  head.push_back("");
  return crlf(head) + body + "/EX\r\n";
}

std::map<std::string, Bytes> encode(const Bytes& data, const std::string& name, int block_size) {
  testsupport::TempDir src;
  testsupport::write_file(src.path() / name, data);
  const auto r =
      codec::encode(codec::Place{src.path().string()}, name, block_size, 0, codec::Options{}, codec::quiet_sink());
  EXPECT_EQ(r.code, 0) << "encoding " << name;
  std::map<std::string, Bytes> parts;
  // The codec writes its parts beside the source file, so the source itself is left out.
  for (const auto& f : testsupport::list_dir(src.path()))
    if (f != name) parts[f] = testsupport::read_file(src.path() / f);
  return parts;
}

std::string dos_upper(const std::string& s) {
  std::string u = s;
  // The cast matters for bytes above 0x7F, as toupper is undefined for negative values other than
  // EOF.
  for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

Station::Station(const Settings& s) {
  top = tmp_.path();
  home = top / "home";
  plus = top / "7plus";
  decoded = top / "decoded";
  import = top / "MAIL.IN";
  forward = top / "7PDATA.FWD";
  fs::create_directories(home);
  fs::create_directories(plus);
  fs::create_directories(decoded);
  write_config(s);
}

std::string Station::config_text(const Settings& s) const {
  return "# MORVI.CFG of a test station\r\n" + s.callsign + "\r\n" + s.home_bbs + "\r\n" + s.del_metafile + "\r\n" +
         s.days + "\r\n" + s.overwrite + "\r\n" + s.remove_rline + "\r\n" + s.header_test + "\r\n" + s.ask_cor_msg +
         "\r\n" + plus.string() + "\r\n" + import.string() + "\r\n" + decoded.string() + "\r\n";
}

void Station::write_config(const Settings& s) {
  callsign = s.callsign;
  write_config_text(config_text(s));
}

// Leaves the callsign member as it was, even if the text names another.
void Station::write_config_text(const std::string& text) { testsupport::write_file(home / "MORVI.CFG", text); }

void Station::write_forward(const Bytes& data) const { testsupport::write_file(forward, data); }

RunResult Station::run(const std::vector<std::string>& args, const std::string& env) const {
  // MORVI_UNDER_TEST runs the suites against another build of the program
  // (an older one, to see a test fail before its mend).
  const char* exe = std::getenv("MORVI_UNDER_TEST");
  // The caller's env comes after the fixed settings and so can override them. It is unquoted, so
  // it may hold several assignments; arguments are single-quoted and must contain no single quote.
  std::string cmd = "cd '" + top.string() + "' && env -u MORVI_KEY -u DOS_DRIVES LANG=C LC_ALL=C MORVI_HOME='" +
                    home.string() + "' MORVI_LOCK_WAIT=0 FBBCONF='" + (top / "fbb.conf").string() + "' " + env + " '" +
                    (exe && *exe ? exe : MORVI_EXE) + "'";
  for (const auto& a : args) cmd += " '" + a + "'";
  const fs::path out = top / "run.out";
  cmd += " > '" + out.string() + "' 2>&1 < /dev/null";
  RunResult r;
  const int status = std::system(cmd.c_str());
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.output = testsupport::read_file(out);
  fs::remove(out);
  return r;
}

std::string Station::report_message(const std::vector<std::string>& lines) const {
  std::string m = "\r\nSP " + callsign + " < Morvi\r\nMorvi Report\r\n";
  for (const auto& l : lines) m += "\r\n" + l;
  return m + "\r\n\r\n/EX\r\n";
}

}  // namespace station
