// Shared set-up of the codec suites: tables filled as every program fills them.
#pragma once

#include "codec_console/classic.h"
#include "codec/codec_internal.h"
#include "tests/support/codec_calls.h"

namespace codec_test {

inline void init_codec() {
  codec::stream_buffer_size = 16384;
  codec::init_crc_table();
  codec::init_decode_table();
  codec::init_code_table();
}

struct CodecEnvironment : ::testing::Environment {
  void SetUp() override { init_codec(); }
};

inline ::testing::Environment* const g_codec_env =
    ::testing::AddGlobalTestEnvironment(new CodecEnvironment);

using testsupport::TestCall;

}  // namespace codec_test
