// The last thing the sender shows on a failure: the text of the code in a
// red warning box, the alarm, Exit, every counted window closed, the screen
// restored, and the code as the exit code.
#pragma once

#include <cstdint>
#include <string>

namespace ui {

// Codes 0 to 19 are the codec's results, passed on unchanged; these are
// the sender's own.
enum : std::uint16_t {
  kErrDeleteInfoFile = 20,
  kErrWriteInfoFile = 21,
  kErrWriteConfig = 22,
  kErrWriteImportFile = 23,
  kErrMakeMessage = 24,
  kErrDeleteWorkFiles = 25,
  kErrReadMessageStore = 26,
  kErrMessageNumber = 27,
  kErrReadMessage = 28,
  kErrNoCorrectionInMessage = 29,
  kErrWriteReport = 30,
  kErrWriteCorrection = 31,
  kErrMessageKilled = 32,
  kErrWriteLog = 33,
  kErrMemory = 34,
  kErrReadAuto7pConfig = 35,
  kErrReadInitSrv = 36,
};

constexpr int kErrorTextCount = kErrReadInitSrv + 1;
// Indexed by code; each text begins with its code. "\n\r" inside a text
// starts a new line of the box.
extern const char* const error_texts[kErrorTextCount];

// Without a display (no terminal: cron, a pipe, "/SPLIT") nothing is drawn
// and nothing waited for: the box's text goes to standard error as one
// line (warning_line) and the program ends with the code just the same.
[[noreturn]] void warn_and_exit(std::uint16_t code);
// The same with one more line under the code's text, before the prompt
// (what became of the file the box is about).
[[noreturn]] void warn_and_exit(std::uint16_t code, const char* line);

// The box's lines joined by one blank: "18 Time of cor file not related to
// original".
std::string warning_line(std::uint16_t code);

}  // namespace ui
