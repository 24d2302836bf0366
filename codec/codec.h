// The 7PLUS codec: the one header that the programs include.
//
// Places. Every entry point (encode, decode, correct) is given the directory
// it works in, a Place. Every file it makes (parts, decoded file, metafile,
// error report, correction files) is created there, link-safe; a relative
// input path is taken relative to it. The codec never changes the process's
// working directory, so one process may run calls in different places.
//
// Options. What a program used to set once for the whole process travels
// with each call as an Options value: the stream buffer size, whether an
// existing output is replaced (`overwrite_always`), whether the inputs of a
// finished decoding or correction go (`delete_inputs`), and whose texts the
// codec speaks (morvi's or quorb's). Nothing needs setting up first; no
// global of the codec can be changed from outside.
//
// The sink. Everything the codec says (banners, status and progress lines,
// the texts of its failures) goes to the Sink the caller passes, each text
// with its channel (standard output, the screen, progress, flushes). The
// codec never prints and never ends the process: a failed write ends the
// call with code 1 and `write_failed` set, and the program decides (the
// programs of the kit end then, as they always have; codec_console/ holds
// their one console sink).
//
// Results. Each entry point returns what happened: the code from the list
// below, and for an encoding every part it wrote (file, part number, bytes),
// the set's total and its label part; for a decoding or correction the file
// it made, or the metafile and error report it left.
//
// The line reader. The marker words, the private-key markers and the one
// reader of a part header (read_part_header) are exported below, so that a
// program that scans mail reads a header exactly as the decoder does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace codec {

// ---- result codes -------------------------------------------------------

using CodecResult = std::uint16_t;

// Every code of the codec, from one list: name, value, meaning.
#define CODEC_RESULTS(X)                                                                    \
  X(OK, 0, "success")                                                                       \
  X(WRONG_LENGTH_OR_WRITE, 1, "wrong length, part number out of range, or write failed")    \
  X(CANT_OPEN, 2, "a file cannot be opened")                                                \
  X(NO_HEADER, 3, "a part file holds no 7PLUS header line")                                 \
  X(WRONG_PART, 4, "a part file holds another part than the one expected")                  \
  X(BAD_HEADER, 5, "a header is corrupted or does not match the first part")                \
  X(NOT_VALID, 7, "error report, correction file or index block not valid")                 \
  X(TOO_MANY_PARTS, 8, "the file would need more than 255 parts")                           \
  X(EIGHTH_BIT, 9, "eighth bit stripped")                                                   \
  X(LINES_MISSING, 11, "decoded with lines missing; metafile and error report written")     \
  X(LENGTH_DIFFERS, 15, "the length in an error report differs from the file's length")     \
  X(STILL_MISSING, 16, "correction applied, lines still missing; new error report written") \
  X(NO_CRC, 17, "a text block has no CRC line")                                             \
  X(TIMESTAMPS_DIFFER, 18, "timestamps of metafile and correction file differ")             \
  X(METAFILE_EXISTS, 19, "a metafile for this file already exists")

enum : CodecResult {
#define CODEC_RESULT_ENUM(name, value, text) CR_##name = value,
  CODEC_RESULTS(CODEC_RESULT_ENUM)
#undef CODEC_RESULT_ENUM
};

// The meaning of a code, for logs and --help texts ("" for unknown codes).
const char* result_meaning(CodecResult r);

// ---- entry points -------------------------------------------------------

// The file as an encoding found it: its size and modification time before
// the first read (and which file it was). The parts carry exactly that many
// bytes, so a file that changes while it is encoded (shrinks, grows, is
// written to or replaced) is refused: the call returns 1 and removes the
// parts it wrote. A job that encodes one file in several calls (parts sent
// one by one) passes one InputState to all of them: the first call records
// the file, every later one refuses a file that differs from it.
struct InputState {
  bool known = false;
  std::int64_t size = 0, mtime_sec = 0, mtime_nsec = 0;
  std::uint64_t device = 0, inode = 0;
};
// What a decoding left: the file it made (0: whole), or the metafile and
// error report it left (11); empty names for what it did not write.
struct DecodeOutcome {
  std::string file;      // the decoded file ("prog.zip")
  std::string metafile;  // "prog.7mf"
  std::string report;    // "prog.err"
};

// Places. Every call names the directory it works in (`Place::dir`: a host
// or DOS path; "" is the program's current directory, which is the working
// directory it started in until it moves its own). Every file the codec
// makes (parts, decoded file, metafile, error report, correction file) is
// created in that directory, link-safe; a relative input path is taken
// relative to it. The codec never changes the process's working directory.
struct Place {
  std::string dir;
};

// Options: what was process-wide set-up before, one value per call.
enum class Texts { Morvi, Quorb };  // whose console texts the codec speaks
struct Options {
  std::uint16_t stream_buffer_size = 16384;
  bool overwrite_always = true;  // replace an existing output without asking
  bool delete_inputs = false;    // remove the metafile and correction files once applied
  Texts texts = Texts::Quorb;
};

// The report sink. Everything the codec says goes to the sink the caller
// passes, as the bytes a console shows (code page 437), each with the
// channel it was meant for; the codec never prints and never ends the
// process. A program's sink writes exactly what its console wrote before.
enum class Say : std::uint8_t {
  out,                // text for standard output
  screen,             // text for the screen (the sender's current window)
  progress,           // a progress line for the screen, flushed only on a terminal
  flush,              // standard output is to be flushed now
  flush_if_terminal,  // ... only when it is a terminal
};
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void say(Say channel, std::string_view text) = 0;
};
// A sink that keeps nothing (for callers that want only the results).
Sink& quiet_sink();

// Results that say what happened.
struct EncodedPart {
  std::string file;  // the part file's name in the place ("prog.p01", "prog.7pl")
  int part = 0;      // 1.. (0 for a correction file)
  std::int64_t bytes = 0;
};
struct EncodeResult {
  CodecResult code = CR_OK;
  bool input_changed = false;      // code 1 because the input changed while it was read
  bool write_failed = false;       // code 1 because a write failed (the classic programs end then)
  int total = 0;                   // parts of the set (0 for correction files)
  std::string label_part;          // the file that carries the set's name line ("prog.p01")
  std::vector<EncodedPart> parts;  // what this call wrote, in the order written
};
EncodeResult encode(const Place& at, std::string_view path, std::int32_t block_size, std::int16_t part,
                    const Options& options, Sink& sink, InputState* job = nullptr);

struct DecodeResult {
  CodecResult code = CR_OK;
  bool write_failed = false;  // code 1 because a write failed
  DecodeOutcome made;         // the decoded file, or the metafile and error report left
};
DecodeResult decode(const Place& at, std::string_view path, bool correction_pending, const Options& options,
                    Sink& sink);

struct CorrectResult {
  CodecResult code = CR_OK;
  bool write_failed = false;  // code 1 because a write failed
  DecodeOutcome made;         // the repaired file, or the new error report (16)
};
CorrectResult correct(const Place& at, std::string_view path, const Options& options, Sink& sink);

// ---- names --------------------------------------------------------------

// The name a file travels under: the header name that an encoding writes
// for `path` ("PROG.ZIP"; at most 8 + 3 characters, cleaned, upper case).
std::string header_name(std::string_view path);
// The base name of the part files an encoding writes for `path` ("prog";
// empty for a name of removed characters or of an extension alone).
std::string part_base_name(std::string_view path);
// True when `path` is a metafile that holds a readable index block: a set
// with such a metafile waits for a correction. One without a block is
// nothing; the next decoding of its set replaces it.
bool metafile_valid(std::string_view path);
// What a metafile with a readable index block is for: the file's name in the
// headers (lower case), its length and its lines per part. False without one.
struct MetafileFor {
  std::string file_name;
  std::int32_t length = 0;
  std::uint16_t lines_per_part = 0;
};
bool metafile_for(std::string_view path, MetafileFor& what);

// ---- the line format's reader -------------------------------------------

// The words that begin a part's header and footer, and an error report's or
// correction file's first and last line.
inline constexpr std::string_view kGoMarker = " go_7+.";
inline constexpr std::string_view kStopMarker = " stop_7+.";
inline constexpr std::string_view kGoText = " go_text.";
inline constexpr std::string_view kStopText = " stop_text.";

// Private markers: the standard marker followed by the key's first four
// characters, padded with blanks (" go_7+.ZELK", " stop_7+.A B ").
std::string private_go_marker(std::string_view key);
std::string private_stop_marker(std::string_view key);
// A line that begins with a private marker of `key` with the standard marker
// in its place; any other line as it is.
std::string unmark_line(std::string_view line, std::string_view key);
// The other way, as a private message is sent: a line that begins with the
// standard marker and a blank, with the private marker of `key` in its
// place (" go_7+. PROG.ZIP" -> " go_7+.ZELK PROG.ZIP"); any other line as it is.
std::string mark_line(std::string_view line, std::string_view key);

// A part header as the decoder reads it.
struct PartHeader {
  int part = 0, total = 0;
  std::int32_t length = 0;
  std::uint16_t lines_per_part = 0;
  std::string name;       // the file-name field as it stands ("A+B.ZIP")
  std::string output;     // the file the decoder writes: its last component, lower case ("a+b.zip")
  std::string base;       // base name of the part files the decoder looks for ("ab")
  std::string ext;        // the output's extension, without its point ("zip")
  bool extended = false;  // mark '*': part 1 is followed by an extended-name line
  // The name field is one plain file name (no directory, drive or control
  // character): one a receiver may store under and deliver.
  bool plain = false;
  std::string line;  // the line as read, after any repair
  // The line passes its check character and 15-bit CRC (as sent, or once
  // repaired): its fields are those the sender wrote. The decoder reads an
  // unsound header too; a receiver trusts it less than a sound copy.
  bool sound = false;
  // The part numbers name a part of the set.
  bool numbers_possible() const { return part >= 1 && part <= total; }
  // "ab.7pl" for a set of one part, "ab.p01" .. otherwise.
  std::string part_file() const;
};
enum class HeaderVerdict {
  not_header,  // the line does not begin with the go marker
  eighth_bit,  // no 0xB0 0xB1: decoding impossible
  corrupted,   // a header the decoder refuses as corrupted
  ok,
};
// Reads one line (with or without its line end) as a part header: a private
// marker of `key` (none when empty) is taken for the standard one, a single
// faulty character is repaired, and the header is accepted or refused by
// exactly the checks the decoder makes of every header on its own. What a
// set's later parts must agree with is the decoder's to check. The fields
// are filled as far as they could be read whatever the verdict.
HeaderVerdict read_part_header(std::string_view line, PartHeader& h, std::string_view key = {});

}  // namespace codec
