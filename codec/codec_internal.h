// The codec's own tables and file helpers, for the codec itself and for its
// tests, benchmarks and fuzzers. Programs include codec.h only.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/codec.h"
#include "platform/files/namespaces.h"

namespace platform::dos {
struct Stream;
class StreamHandle;
}  // namespace platform::dos

namespace codec {

// ---- one call ------------------------------------------------------------

// What one call of an entry point works with: its place, its options and the
// sink it speaks to. Every helper that names a file, reads a setting or says
// something is given the call; nothing of it outlives the call.
class Call {
 public:
  Call(const Place& at, const Options& options, Sink& sink) : at_(at), options_(options), sink_(sink) {}
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  const Options& options() const { return options_; }
  bool morvi_texts() const { return options_.texts == Texts::Morvi; }
  std::uint16_t buffer_size() const { return options_.stream_buffer_size; }
  // A name as the platform opens it: relative names are taken in the place;
  // absolute ones and names with a drive stay as they are ("" is the place).
  std::string path(std::string_view name) const;

  void out(std::string_view text) { sink_.say(Say::out, text); }
  void outf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void screen(std::string_view text) { sink_.say(Say::screen, text); }
  void screenf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void progressf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void flush() { sink_.say(Say::flush, {}); }
  void flush_if_terminal() { sink_.say(Say::flush_if_terminal, {}); }

  // The decoder's status line, built here: it is said twice for every
  // damaged line.
  std::string status_line;

 private:
  [[gnu::format(printf, 3, 0)]] void sayv(Say channel, const char* fmt, va_list ap);
  const Place& at_;
  const Options& options_;
  Sink& sink_;
};

// Thrown by a write that failed deep inside a call and caught by its entry
// point, which says `text` and returns 1: the program decides whether it
// ends. Streams are closed on the way out.
struct WriteFailed {
  const char* text = "\a\nWrite error! Can't continue.\n";
};

// Runs `work` (which fills a result and returns its code) as the body of an
// entry point: a write that failed inside it ends it with code 1.
template <class Result, class Work>
Result run_call(Call& c, Work&& work) {
  Result result;
  try {
    result.code = work(result);
  } catch (const WriteFailed& failed) {
    if (*failed.text) c.out(failed.text);
    result.code = CR_WRONG_LENGTH_OR_WRITE;
    result.write_failed = true;
  }
  return result;
}

// ---- tables -------------------------------------------------------------

// Constant data, computed by the compiler: no call has to fill them first.
struct CodeTables {
  std::uint8_t code[216];    // digit -> code character
  std::uint8_t decode[256];  // code character -> digit; 255 for other bytes
  std::uint16_t crc[256];    // the codec CRC, one byte at a time
};

constexpr CodeTables make_code_tables() {
  // The character ranges of the code, in digit order.
  constexpr std::uint8_t ranges[][2] = {{0x21, 0x29}, {0x2B, 0x7E}, {0x80, 0x90}, {0x92, 0x92}, {0x94, 0xFC}};
  // The table row of each bit of the index, most significant bit first.
  constexpr std::uint16_t crc_rows[8] = {0x9188, 0x48C4, 0x2462, 0x1231, 0x8108, 0x4084, 0x2042, 0x1021};
  CodeTables t{};
  for (auto& d : t.decode) d = 255;
  int digit = 0;
  for (const auto& r : ranges)
    for (int c = r[0]; c <= r[1]; ++c, ++digit) {
      t.code[digit] = static_cast<std::uint8_t>(c);
      t.decode[c] = static_cast<std::uint8_t>(digit);
    }
  for (int i = 0; i < 256; ++i) {
    std::uint16_t v = 0;
    for (int bit = 0; bit < 8; ++bit)
      if (i & (0x80 >> bit)) v = static_cast<std::uint16_t>(v ^ crc_rows[bit]);
    t.crc[i] = v;
  }
  return t;
}

inline constexpr CodeTables code_tables = make_code_tables();
inline constexpr const std::uint8_t (&code_table)[216] = code_tables.code;
inline constexpr const std::uint8_t (&decode_table)[256] = code_tables.decode;
inline constexpr const std::uint16_t (&crc_table)[256] = code_tables.crc;

// The codec CRC over bytes, continuing from `crc`.
std::uint16_t crc16(const void* data, std::size_t n, std::uint16_t crc = 0);

// ---- file helpers -------------------------------------------------------

// Names are relative to the call's place unless a helper says otherwise.
char* read_line(char* buffer, int max, dos::Stream* stream);
// A failed write throws WriteFailed.
void put_checked(int byte, dos::Stream* stream);
[[noreturn]] void write_error();
// Closes a stream that was written: a failed close is a failed write.
void close_checked(dos::StreamHandle& stream);
CodecResult text_crc(Call& c, std::string_view name, std::string_view start, std::string_view end, bool check);
// Cleans `name` in place (lower case, bit 7 cleared, the separators and
// punctuation of 8.3 names removed, '^' and control characters as '_').
void clean_name(std::string& name);
std::uint16_t hex_value(std::string_view text);
int file_missing(Call& c, std::string_view name);
int ask_overwrite(Call& c, std::string_view name);
// A failed copy says so and throws WriteFailed.
int copy_file(Call& c, std::string_view target, std::string_view source, std::uint32_t timestamp);
// 0 when moved; -1, with the source left in place, when the target is a directory.
int move_file(Call& c, std::string_view target, std::string_view source, std::uint32_t timestamp);
// Deletes directory + name + each extension in the place. Extensions: ""
// ends the list; a 3-character extension names one file, any other is a
// prefix for the numbered files 01.. ff.
void delete_files(Call& c, std::string_view name, std::string_view directory, std::string_view ext1,
                  std::string_view ext2 = {}, std::string_view ext3 = {}, std::string_view ext4 = {},
                  std::string_view ext5 = {});
// Closes second, then first (each when open), and deletes `name` unless it is empty.
void close_and_remove(Call& c, dos::StreamHandle& first, dos::StreamHandle& second, std::string_view name);
std::uint32_t get_timestamp(Call& c, dos::Stream* stream);
void set_timestamp(Call& c, dos::Stream* stream, std::uint32_t timestamp);
// Opens the file `name` for appending and sets its timestamp; nothing when
// it cannot be opened.
void stamp_file(Call& c, std::string_view name, std::uint32_t timestamp);

}  // namespace codec
