/*
 * Wraps the codec's encode, decode and correct calls for callers that keep their settings in
 * process-wide variables. Each call gathers those variables and the chosen build into fresh
 * Options, so a setting counts only if assigned before the call. A failed write ends the program
 * before a result code is returned.
 */
#include "codec_console/classic.h"

#include "codec_console/console_sink.h"

namespace codec {

std::uint16_t stream_buffer_size = 16384;
std::uint16_t overwrite_always = 1;
std::uint16_t delete_inputs = 0;

namespace {

Build g_build = Build::Quorb;
// Overwritten by each encode that returns here; decode and correct leave it alone, so it still
// speaks of the last encode after them.
bool g_input_changed = false;

Options classic_options() {
  Options o;
  o.stream_buffer_size = stream_buffer_size;
  o.overwrite_always = overwrite_always != 0;
  o.delete_inputs = delete_inputs != 0;
  o.texts = g_build == Build::Morvi ? Texts::Morvi : Texts::Quorb;
  return o;
}

}  // namespace

void set_build(Build b) { g_build = b; }
Build build() { return g_build; }

// These three have empty bodies, so calling them early, late or not at all changes nothing.
void init_crc_table() {}
void init_decode_table() {}
void init_code_table() {}

CodecResult encode_7plus(std::string_view path, std::int32_t block_size, std::int16_t part, InputState& job) {
  const EncodeResult r =
      encode(Place{}, path, block_size, part, classic_options(), codec_console::console_sink(), &job);
  codec_console::end_on_write_error(r.write_failed);
  g_input_changed = r.input_changed;
  return r.code;
}

CodecResult encode_7plus(std::string_view path, std::int32_t block_size, std::int16_t part) {
  // Lives for this one call, so the caller gets nothing of the state back.
  InputState alone;
  return encode_7plus(path, block_size, part, alone);
}

bool input_changed() { return g_input_changed; }

CodecResult decode_7plus(std::string_view path, std::uint16_t correction_pending, DecodeOutcome& outcome) {
  const DecodeResult r =
      decode(Place{}, path, correction_pending != 0, classic_options(), codec_console::console_sink());
  codec_console::end_on_write_error(r.write_failed);
  outcome = r.made;
  return r.code;
}

CodecResult decode_7plus(std::string_view path, std::uint16_t correction_pending) {
  DecodeOutcome ignored;
  return decode_7plus(path, correction_pending, ignored);
}

CodecResult correct_7plus(std::string_view path) {
  const CorrectResult r = correct(Place{}, path, classic_options(), codec_console::console_sink());
  codec_console::end_on_write_error(r.write_failed);
  return r.code;
}

}  // namespace codec
