// What the codec suites share: a call of the codec's helpers for tests.
#pragma once

#include "codec/codec_internal.h"
#include "tests/support/codec_calls.h"

namespace codec_test {

using testsupport::TestCall;

}  // namespace codec_test
