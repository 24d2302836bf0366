// Every outcome of a run is shown with the text of its code and collected in
// the report file, which the end of the run mails to the station.
#include <cstdlib>

#include "autodecoder/morvi.h"
#include "codec/codec.h"
#include "platform/files/console.h"
#include "platform/files/dosfs.h"
#include "platform/files/exit.h"
#include "platform/files/textfile.h"

namespace morvi {
namespace {

// Turns a result code and a name into a line of text, shows it and appends it to MORVI.TMP.
// log_result drives this: it builds the text through result_text, sends it to the journal or the
// console, and hands it to report_line. The file stays closed between lines, so lines gather there
// until mail_run_report mails and removes it. A report that cannot be written ends the program.
struct ResultText {
  std::uint16_t code;
  const char* text;
};

// The text of every code, in code order.
constexpr ResultText kTexts[] = {
    {codec::CR_OK, "Decoding successful ' %s '"},
    {codec::CR_WRONG_LENGTH_OR_WRITE, "Error writing ' %s '"},
    {codec::CR_CANT_OPEN, "' %s ' file not found"},
    {codec::CR_NO_HEADER, "' %s ' 7PLUS header not found in"},
    {codec::CR_WRONG_PART, "File ' %s ' does not contain expected part"},
    {codec::CR_BAD_HEADER, "' %s ' 7PLUS header corrupted please remove this file"},
    {LOG_NO_FILE_NAME, "No filename defined ' %s '"},
    {codec::CR_NOT_VALID, "' %s ' a invalid error report / correction / index file"},
    {codec::CR_TOO_MANY_PARTS, "Max number of parts exceeded ' %s '"},
    {codec::CR_EIGHTH_BIT, "' %s ' bit 8 stripped"},
    {LOG_USER_BREAK, "User break in test_file()  ' %s '"},
    {codec::CR_LINES_MISSING, "Error report generated from ' %s '"},
    {LOG_MEMORY_ERROR, "Only one or no error report to join ' %s '"},
    {LOG_NOT_RELATED, "Error report/cor-file does not relate to the original file ' %s '"},
    {LOG_FLS_NOT_WRITTEN, "Not able to write 7plus.fls ' %s '"},
    {codec::CR_LENGTH_DIFFERS,
     "File size of original file and the size\n\rreported in err/cor-file not equal  ' %s '\n"},
    {codec::CR_STILL_MISSING, "Correction ' %s ' not successful"},
    {codec::CR_NO_CRC, "No CRC found in ' %s ' err/cor-file"},
    {codec::CR_TIMESTAMPS_DIFFER, "Timestamp in metafile ' %s ' differs from that in the correction file"},
    {codec::CR_METAFILE_EXISTS, "' %s ' metafile already exist"},
    {LOG_READ_ERROR, "Read error: ' %s '"},
    {LOG_ALREADY_IN_DESTINATION, "File ' %s ' already exist in the destination directory.\n\rFile was not moved\n"},
    {LOG_COR_SENT, "Have send cor file to: ' %s '"},
    {LOG_STALE_DELETED, "Deleting %s day"},
    {LOG_OVERWRITING, "File ' %s ' overwriting, try manual decoding"},
    {LOG_BAD_FORMAT, "Format of ' %s ' incorrect !!"},
};
// Also the bound that result_text checks before it indexes the table, so a new code needs its
// entry here or the build stops.
constexpr std::uint16_t kCodes = sizeof kTexts / sizeof kTexts[0];
static_assert(kCodes == LOG_BAD_FORMAT + 1, "one text for every code");

constexpr bool texts_in_code_order() {
  for (std::uint16_t i = 0; i < kCodes; ++i)
    if (kTexts[i].code != i) return false;
  return true;
}
static_assert(texts_in_code_order(), "the text of code n stands at n");

}  // namespace

std::string report_file(const Run& run) { return run.program_file("MORVI.TMP"); }

// A code past the table still gives a line: 200 with the name X becomes "Result 200 ' X '".
std::string result_text(std::uint16_t code, std::string_view name) {
  std::string filled(name);
  if (code == codec::CR_LINES_MISSING || code == codec::CR_METAFILE_EXISTS) filled = with_extension(filled, ".7MF");
  // The name is spliced in, never used as a format: names come from mail.
  std::string text = code < kCodes ? kTexts[code].text : "Result " + std::to_string(code) + " ' %s '";
  // Searched before the name goes in, so a "%s" inside the name stays as it is. Each text must
  // hold one "%s": without it, replace would throw on npos.
  const std::size_t at = text.find("%s");
  text.replace(at, 2, filled);
  return text;
}

void log_result(Run& run, std::uint16_t code, std::string_view name) {
  const std::string text = result_text(code, name);
  if (run.journal)
    journal_result(run, code, name);
  else if (code != LOG_OVERWRITING)
    console::outf("\n%s\n", text.c_str());
  // These two outcomes are shown but not mailed.
  if (code != codec::CR_STILL_MISSING && code != LOG_NOT_RELATED) report_line(run, text);
  // Comes last, so the line is already shown and in the report when the program ends.
  if (code == LOG_MEMORY_ERROR) platform::terminate(1);
}

void report_line(const Run& run, std::string_view text) {
  const std::string path = report_file(run);
  // A link of the report's name is nobody's report: it goes, and the lines
  // go into a file of our own.
  if (dos::is_symlink(path)) dos::remove(path);
  // Append mode creates the file when it is missing and keeps the lines already there.
  dos::StreamHandle f(dos::fopen(path, "a"));
  bool ok = static_cast<bool>(f);
  if (ok) {
    // The newline goes before the text, so the last line stays open; mail_run_report adds the line
    // ends that follow it and counts the newlines for its total.
    ok = dos::fputs("\n", f) != dos::END_OF_FILE && dos::fputs(text, f) != dos::END_OF_FILE;
    // Buffered text may reach the disk only at the close, so a full disk can show up here first.
    if (f.close() != 0) ok = false;
  }
  // Told through notice, not log_result, which would call back into this function.
  if (!ok) {
    notice(run, "Unable to open " + (run.journal ? shown_path(path) : path));
    platform::terminate(1);
  }
}

void memory_check(Run& run) {
  // Tries for 32 KB and gives it straight back; on failure log_result ends the run with exit code
  // 1.
  void* probe = std::malloc(32768);
  if (!probe) log_result(run, LOG_MEMORY_ERROR, "Memory error");
  std::free(probe);
}

}  // namespace morvi
