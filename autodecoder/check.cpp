// What stops a station from working, found before a run and named: the
// environment, every setting of MORVI.CFG, the forward file's place and
// what the mailbox's own configuration says. `morvi --check` shows all of
// it at once; a run stops at the first of these that it cannot go on from.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "autodecoder/morvi.h"
#include "platform/files/ascii.h"
#include "platform/files/console.h"
#include "platform/files/dosfs.h"
#include "platform/files/mailfile.h"
#include "platform/files/progdir.h"

#ifndef STATION_EXAMPLES_DIR
// The value is joined to "/MORVI.CFG" by placing two string literals side by side, so a build that
// sets its own path must also pass a quoted literal, without a slash at the end.
#define STATION_EXAMPLES_DIR "/usr/share/doc/station-kit/examples"
#endif

namespace morvi {
namespace {

std::string quoted(std::string_view text) {
  std::string q(1, '"');
  q += shown_host(text);
  q += '"';
  return q;
}

// Narrows a view from both ends and copies only what is left, so the result does not depend on the
// caller's text. The carriage return counts as blank, which removes the rest of a CR LF line end.
std::string trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// The directory part of a host path ("" for a plain name: the working directory).
std::string directory_of(const std::string& host) {
  const std::size_t slash = host.find_last_of('/');
  if (slash == std::string::npos) return "";
  // A file directly under the root, such as "/fbb.conf", must give "/": an empty string would mean
  // the working directory.
  return slash == 0 ? "/" : host.substr(0, slash);
}

// Takes digits with an optional fraction that has digits on both sides of the point: "5" and "0.5"
// pass, while ".5", "5.", "+5" and "1e1" fail. The text is scanned by hand because strtod alone
// would also take signs, exponents and leading blanks.
bool valid_lock_wait(const char* text) {
  const char* p = text;
  if (*p < '0' || *p > '9') return false;
  while (*p >= '0' && *p <= '9') ++p;
  if (*p == '.') {
    ++p;
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') ++p;
  }
  // The whole text must be used up before the value counts. Only the upper limit is tested, since
  // a minus sign has already been refused: 60 passes, 60.5 does not.
  return *p == 0 && std::strtod(text, nullptr) <= 60;
}

// The forward file's directory: morvi locks the file there and deletes it
// after the scan.
void check_forward_file(const std::string& forward, std::vector<std::string>& out) {
  // A missing directory ends the check here, so the lock test does not add a second message for
  // the same cause.
  if (const std::string dir = forward_directory_problem(forward); !dir.empty()) {
    out.push_back(dir);
    return;
  }
  const std::string lock = lock_problem(forward);
  if (!lock.empty()) out.push_back("command line, forward file: " + lock);
}

struct MailboxConfig {
  std::string conf;    // fbb.conf
  std::string data;    // its data directory (forward paths are relative to it)
  std::string config;  // its configuration directory (forward.sys)
  // Stays empty when fbb.conf has no such line; check_mailbox then has nothing to compare the
  // station's setting with.
  std::string import;
};

// fbb.conf is "key = value" lines.
bool read_mailbox_config(const std::string& path, MailboxConfig& m) {
  std::string text;
  if (!read_text_file(path, text)) return false;
  m.conf = path;
  // Set before the lines are read, so that forward.sys is looked for beside fbb.conf unless a
  // "config" line names another directory.
  m.config = directory_of(path);
  for (const std::string_view raw : text_lines(text)) {
    const std::string line = trimmed(raw);
    // The first '=' divides the line, so a value may contain more of them. With "Import =
    // /a/mail.in" the key becomes "import" and the value "/a/mail.in"; if a key is repeated, the
    // later line wins.
    const std::size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    const std::string key = ascii::lower(trimmed(std::string_view(line).substr(0, eq)));
    const std::string value = trimmed(std::string_view(line).substr(eq + 1));
    if (key == "import")
      m.import = value;
    else if (key == "data")
      m.data = value;
    else if (key == "config")
      m.config = value;
  }
  return true;
}

// The files forward.sys has the mailbox write ("C out/name.fwd"), as the
// mailbox names them: lower case, relative to its data directory.
std::vector<std::string> forward_targets(const MailboxConfig& m) {
  std::vector<std::string> targets;
  std::string text;
  // An unreadable forward.sys gives the same empty list as one without file targets, and
  // check_mailbox reports nothing in both cases.
  if (m.config.empty() || !read_text_file(m.config + "/forward.sys", text)) return targets;
  for (const std::string_view raw : text_lines(text)) {
    const std::string line = trimmed(raw);
    // The line is already trimmed, so with three characters or more its last one is a non-blank
    // behind the "C" and the blank. The target is therefore not empty, and target[0] below exists.
    if (line.size() < 3 || (line[0] != 'C' && line[0] != 'c') || (line[1] != ' ' && line[1] != '\t')) continue;
    const std::string target = ascii::lower(trimmed(std::string_view(line).substr(2)));
    if (target.find(' ') != std::string::npos) continue;  // a connect script, not a file
    // A slash or a name in front of ".fwd" marks a file: "out/bbs" and "bbs.fwd" count, a bare
    // "bbs" or ".fwd" does not.
    const bool file = target.find('/') != std::string::npos ||
                      (target.size() > 4 && target.compare(target.size() - 4, 4, ".fwd") == 0);
    if (!file) continue;
    // With the data directory "/var/fbb", "out/a.fwd" becomes "/var/fbb/out/a.fwd", while an
    // absolute target stays as it is. Only the target was lower-cased; the data directory keeps
    // its spelling.
    targets.push_back(target[0] == '/' || m.data.empty() ? target : m.data + "/" + target);
  }
  return targets;
}

void check_mailbox(const ConfigLines& lines, const char* forward, std::vector<std::string>& out) {
  const char* named = std::getenv("FBBCONF");
  const bool from_env = named && *named;
  const std::string conf = from_env ? named : "/etc/ax25/fbb/fbb.conf";
  MailboxConfig m;
  if (!read_mailbox_config(conf, m)) {
    // An unreadable file is a problem only if FBBCONF named it; the default path may be absent
    // without a message. EIO stands in when the access test finds no error although the read
    // failed, so the message still gives a cause.
    if (from_env)
      out.push_back("FBBCONF names " + shown_host(conf) + ", which cannot be read: " +
                    std::strerror(dos::access_error(conf, false) ? dos::access_error(conf, false) : EIO) +
                    "; set FBBCONF to the mailbox's fbb.conf or unset it");
    return;
  }
  if (!m.import.empty() && !lines.import_written.empty()) {
    const std::string ours = dos::mail::mail_file_spelling(lines.import_written);
    const std::string theirs = dos::host_path(m.import);
    // The mailbox's path may match either as fbb.conf spells it or after host_path has converted
    // it; the setting is reported only if it differs from both.
    if (ours != m.import && ours != theirs)
      out.push_back(lines.path + " line " + std::to_string(lines.import_line) + ", Inport file: " +
                    shown_host(lines.import_written) + " is not the file the mailbox takes its mail from (" +
                    shown_host(conf) + ", import: " + shown_host(m.import) + "); write that path on the line");
  }
  if (!forward) return;
  const std::vector<std::string> targets = forward_targets(m);
  // Without known targets there is nothing to hold the forward file against, so it is not
  // reported.
  if (targets.empty()) return;
  const std::string ours = dos::host_path(forward);
  for (const auto& t : targets)
    if (t == ours || dos::host_path(t) == ours) return;
  std::string list;
  for (const auto& t : targets) list += (list.empty() ? "" : ", ") + shown_host(t);
  out.push_back("command line, forward file: " + shown_host(forward) + " is not a file the mailbox writes (" +
                shown_host(m.config + "/forward.sys") + ": " + list + "); give morvi one of them");
}

}  // namespace

// Returns an empty string when there is no problem. Only the directory is tested, not the file,
// and a name without a directory part passes because it belongs to the working directory.
std::string forward_directory_problem(const std::string& forward) {
  const std::string host = dos::mail::mail_file_spelling(forward);
  const std::string dir = directory_of(host);
  if (dir.empty() || dos::is_directory(dir)) return "";
  return "command line, forward file: the directory " + shown_host(dir) + " of " + shown_host(forward) +
         " does not exist; create it or give the file the terminal program or mailbox writes";
}

// The text does not say where the file was named. Callers add that: check_forward_file puts the
// command line in front, check_config the line and setting.
std::string lock_problem(const std::string& file) { return shown_host(dos::mail::lock_problem(file)); }

std::vector<std::string> environment_problems() {
  std::vector<std::string> out;
  const char* home = std::getenv("MORVI_HOME");
  if (home && *home) {
    const int err = dos::access_error(home, true);
    // The branches exclude each other, so MORVI_HOME gives at most one message. The directory test
    // comes before the general error, so that a plain file is called that and not a permission
    // problem.
    if (err == ENOENT || err == ENOTDIR)
      out.push_back("MORVI_HOME names " + shown_host(home) + ", which " +
                    (err == ENOENT ? "does not exist" : "is not a directory") +
                    "; set MORVI_HOME to the station's directory");
    else if (!dos::is_directory(home))
      out.push_back("MORVI_HOME names " + shown_host(home) +
                    ", which is not a directory; set MORVI_HOME to the station's directory");
    else if (err != 0)
      out.push_back("MORVI_HOME names " + shown_host(home) + ", which this user cannot write: " + std::strerror(err) +
                    "; morvi keeps MORVI.TMP there: give the station's user write permission");
  } else if (platform::find_program_directory("MORVI_HOME").empty()) {
    out.push_back(
        "MORVI_HOME is not set, and the directory of the executable is a system directory or not writable;"
        " set MORVI_HOME to the station's directory");
  }
  const char* wait = std::getenv("MORVI_LOCK_WAIT");
  if (wait && *wait && !valid_lock_wait(wait))
    out.push_back("MORVI_LOCK_WAIT is " + quoted(wait) +
                  ", not a number of seconds from 0 to 60; set it to one or unset it (default 60)");
  for (const auto& p : dos::drive_map_problems()) out.push_back(shown_host(p));
  return out;
}

std::string missing_config_problem(const std::string& path) {
  const std::string dir = directory_of(dos::host_path(path));
  // Where the package put it, else where this build installs it.
  std::string example = platform::installed_path("share/doc/station-kit/examples/MORVI.CFG");
  if (example.empty()) example = STATION_EXAMPLES_DIR "/MORVI.CFG";
  // When the path has no directory part, the path itself is shown, so the message does not end up
  // with an empty place.
  return "no MORVI.CFG in " + shown_host(dir.empty() ? path : dir) + "; copy " + shown_host(example) + " and edit it";
}

// Collects problems instead of stopping at the first. A null `forward` means that no file was
// given; the settings and the mailbox's import file are still checked.
std::vector<std::string> station_problems(const char* forward) {
  std::vector<std::string> out = environment_problems();
  const std::string home = platform::find_program_directory("MORVI_HOME");
  if (!home.empty() && dos::is_directory(home)) {
    // The name is appended directly, which relies on find_program_directory returning a path that
    // ends in a separator.
    const std::string cfg = home + "MORVI.CFG";
    if (!dos::file_exists(cfg)) {
      out.push_back(missing_config_problem(cfg));
    } else {
      // check_config must come first: check_mailbox needs the import file and its line number from
      // the result.
      const ConfigLines lines = check_config(cfg, out);
      check_mailbox(lines, forward, out);
    }
  }
  if (forward) check_forward_file(forward, out);
  return out;
}

int check_station(const char* forward) {
  const std::vector<std::string> problems = station_problems(forward);
  for (const auto& p : problems) console::out_utf8("morvi: " + p + "\n");
  if (problems.empty()) {
    const std::string home = platform::find_program_directory("MORVI_HOME");
    console::out_utf8("morvi: " + shown_host(home + "MORVI.CFG") + " and the environment are in order\n");
  }
  console::flush();
  return problems.empty() ? 0 : 1;
}

// insert reports whether the text was new, so a problem is printed once for this Run. The whole
// text is the key: the same trouble with a different path or cause is printed again.
void say_once(Run& run, const std::string& problem) {
  if (run.said.insert(problem).second) console::err_utf8("morvi: " + problem + "\n");
}

}  // namespace morvi
