// Every outcome of a run is shown with the text of its code and collected in
// the report file, which the end of the run mails to the station.
#include <cstdlib>

#include "autodecoder/morvi.h"
#include "codec/codec.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/textfile.h"

namespace morvi {
namespace {

const char* const kTexts[] = {
    "Decoding successful ' %s '",
    "Error writing ' %s '",
    "' %s ' file not found",
    "' %s ' 7PLUS header not found in",
    "File ' %s ' does not contain expected part",
    "' %s ' 7PLUS header corrupted please remove this file",
    "No filename defined ' %s '",
    "' %s ' a invalid error report / correction / index file",
    "Max number of parts exceeded ' %s '",
    "' %s ' bit 8 stripped",
    "User break in test_file()  ' %s '",
    "Error report generated from ' %s '",
    "Only one or no error report to join ' %s '",
    "Error report/cor-file does not relate to the original file ' %s '",
    "Not able to write 7plus.fls ' %s '",
    "File size of original file and the size\n\rreported in err/cor-file not equal  ' %s '\n",
    "Correction ' %s ' not successful",
    "No CRC found in ' %s ' err/cor-file",
    "Timestamp in metafile ' %s ' differs from that in the correction file",
    "' %s ' metafile already exist",
    "Read error: ' %s '",
    "File ' %s ' already exist in the destination directory.\n\rFile was not moved\n",
    "Have send cor file to: ' %s '",
    "Deleting %s day",
    "File ' %s ' overwriting, try manual decoding",
    "Format of ' %s ' incorrect !!",
};
constexpr std::uint16_t kCodes = sizeof kTexts / sizeof kTexts[0];

constexpr std::uint16_t kMemoryError = 12;

}  // namespace

std::string report_file() { return program_file("MORVI.TMP"); }

std::string result_text(std::uint16_t code, std::string_view name) {
  std::string filled(name);
  if (code == codec::CR_LINES_MISSING || code == codec::CR_METAFILE_EXISTS)
    filled = with_extension(filled, ".7MF");
  // The name is spliced in, never used as a format: names come from mail.
  std::string text = code < kCodes ? kTexts[code] : "Result " + std::to_string(code) + " ' %s '";
  const std::size_t at = text.find("%s");
  text.replace(at, 2, filled);
  return text;
}

void log_result(std::uint16_t code, std::string_view name) {
  const std::string text = result_text(code, name);
  if (code != LOG_OVERWRITING) console::outf("\n%s\n", text.c_str());
  if (code != codec::CR_STILL_MISSING && code != 13) report_line(text);
  if (code == kMemoryError) platform::terminate(1);
}

void report_line(std::string_view text) {
  const std::string path = report_file();
  dos::StreamHandle f(dos::fopen(path, "a"));
  bool ok = static_cast<bool>(f);
  if (ok) {
    ok = dos::fputs("\n", f) != dos::END_OF_FILE && dos::fputs(text, f) != dos::END_OF_FILE;
    if (f.close() != 0) ok = false;
  }
  if (!ok) {
    console::outf("Unable to open %s", path.c_str());
    platform::terminate(1);
  }
}

void memory_check() {
  void* probe = std::malloc(32768);
  if (!probe) log_result(kMemoryError, "Memory error");
  std::free(probe);
  codec::stream_buffer_size = 16384;
  codec::init_crc_table();
  codec::init_decode_table();
  codec::init_code_table();
}

}  // namespace morvi
