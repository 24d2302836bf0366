// The codec's entry points as the automatic decoder still calls them: the
// process's working directory as the place, the settings below as the
// options, the console as the sink, and the program ended after a failed
// write. They go once the automatic decoder passes its own places and options.
#pragma once

#include <cstdint>
#include <string_view>

#include "codec/codec.h"

namespace codec {

enum class Build { Morvi, Quorb };
void set_build(Build b);
Build build();

extern std::uint16_t stream_buffer_size;
extern std::uint16_t overwrite_always;
extern std::uint16_t delete_inputs;

void init_crc_table();
void init_decode_table();
void init_code_table();

CodecResult encode_7plus(std::string_view path, std::int32_t block_size, std::int16_t part);
CodecResult encode_7plus(std::string_view path, std::int32_t block_size, std::int16_t part, InputState& job);
// True when the last encode_7plus returned 1 because its input changed.
bool input_changed();
CodecResult decode_7plus(std::string_view path, std::uint16_t correction_pending);
CodecResult decode_7plus(std::string_view path, std::uint16_t correction_pending, DecodeOutcome& outcome);
CodecResult correct_7plus(std::string_view path);

}  // namespace codec
