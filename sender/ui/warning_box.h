// The last thing the sender shows on a failure: the text of the code in a
// red warning box, the alarm, Exit, every counted window closed, the screen
// restored, and the code as the exit code.
#pragma once

#include <cstdint>
#include <string>

namespace ui {

// Every code of the warning box, from one list: name, value, text. Codes
// 0 to 19 are the codec's results, passed on unchanged (14 and 34 also
// serve the sender's own failures); 20 to 36 are the sender's. Each text
// begins with its code; "\n\r" inside a text starts a new line of the box.
#define WARNING_CODES(X)                                                                           \
  X(ReportOk, 0, "0  Report ok\n\r")                                                               \
  X(Writing, 1, "1  Writing error\n\r")                                                            \
  X(FileNotFound, 2, "2  File not found\n\r")                                                      \
  X(NoHeader, 3, "3  7plus Header not found\n\r")                                                  \
  X(WrongPart, 4, "4  Expected part not in the file\n\r")                                          \
  X(HeaderCorrupted, 5, "5  7Plus Header corrupted\n\r")                                           \
  X(NoExtractionFile, 6, "6  Extraction file not found\n\r")                                       \
  X(NumberNotValid, 7, "7  Number not valid\n\rcor err metafile\n\r")                              \
  X(TooManyParts, 8, "8  Number of parts excessive\n\r")                                           \
  X(EighthBit, 9, "9  Eighth bit stripped\n\r")                                                    \
  X(UserBreak, 10, "10 User Break \n\r")                                                           \
  X(ErrorReport, 11, "11 Error report generated\n\r")                                              \
  X(OneErrorReport, 12, "12 One error report at the time\n\r")                                     \
  X(NotCorrectionFile, 13, "13 Not a valid correction file \n\r")                                  \
  X(WorkFiles, 14, "14 Can't open 7plus.fls\n\r")                                                  \
  X(CorrectionSize, 15, "15 Cor file size incorrect\n\r")                                          \
  X(CorrectionFailed, 16, "16 Correction not successful\n\r")                                      \
  X(NoCrc, 17, "17 CRC not found\n\r")                                                             \
  X(TimeNotRelated, 18, "18 Time of cor file not\n\rrelated to original\n\r")                      \
  X(MetafileExists, 19, "19 Metafile already exist\n\r")                                           \
  X(DeleteInfoFile, 20, "20 Error delating file INF\n\r")                                          \
  X(WriteInfoFile, 21, "21 Error writing file INF\n\r")                                            \
  X(WriteConfig, 22, "22 Error writing quorb.cfg\n\r")                                             \
  X(WriteImportFile, 23, "23 Error writing FILE.IN\n\r")                                           \
  X(MakeMessage, 24, "24 Error generating 7plus message\n\r")                                      \
  X(DeleteWorkFiles, 25, "25 Error delating temporary files\n\r")                                  \
  X(ReadMessageStore, 26, "26 Error reading TSTHWIN.DMS\n\r")                                      \
  X(MessageNumber, 27, "27 Not a valid message number\n\r")                                        \
  X(ReadMessage, 28, "28 Error reading message\n\r")                                               \
  X(NoCorrectionInMessage, 29, "29 Error message do not contain\n\rrequested correction file\n\r") \
  X(WriteReport, 30, "30 Error writing file ERR\n\r")                                              \
  X(WriteCorrection, 31, "31 Error writing correction file\n\r")                                   \
  X(MessageKilled, 32, "32 Message already killed.\n\rTry again planning new status\n\r")          \
  X(WriteLog, 33, "33 Error writing log file")                                                     \
  X(Memory, 34, "34 Not enough memory !!\n\r130 kb of memory necessary")                           \
  X(ReadAuto7pConfig, 35, "35 Error reading auto7p.cfg")                                           \
  X(ReadInitSrv, 36, "36 Error reading init.srv")

enum : std::uint16_t {
#define WARNING_CODE_ENUM(name, value, text) kErr##name = value,
  WARNING_CODES(WARNING_CODE_ENUM)
#undef WARNING_CODE_ENUM
};

constexpr int kErrorTextCount = kErrReadInitSrv + 1;
// Indexed by code.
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
