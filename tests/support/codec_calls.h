// Calls of the codec for tests: a sink that keeps what the codec says,
// channel by channel (tests assert the codec's events instead of console
// bytes), and calls of its helpers in the working directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/codec.h"
#include "codec/codec_internal.h"

namespace testsupport {

class RecordingSink final : public codec::Sink {
 public:
  void say(codec::Say channel, std::string_view text) override { events.emplace_back(channel, std::string(text)); }
  // The texts in order, as one console showing every channel would show them.
  std::string text() const {
    std::string all;
    for (const auto& e : events) all += e.second;
    return all;
  }
  // The texts of one channel only.
  std::string text(codec::Say channel) const {
    std::string some;
    for (const auto& e : events)
      if (e.first == channel) some += e.second;
    return some;
  }
  void clear() { events.clear(); }
  std::vector<std::pair<codec::Say, std::string>> events;
};

// One call of the codec's helpers: the working directory as the place, the
// given texts, a sink that keeps what is said.
struct TestCall {
  explicit TestCall(codec::Texts texts = codec::Texts::Quorb) { options.texts = texts; }
  codec::Place at;
  codec::Options options;
  RecordingSink sink;
  codec::Call call{at, options, sink};
};

// A call of the helpers in the working directory that says nothing.
inline codec::Call& quiet_call() {
  static const codec::Place here;
  static const codec::Options options;
  static codec::Call call(here, options, codec::quiet_sink());
  return call;
}

// The entry points in the working directory, with the options' defaults
// (quorb's texts), saying nothing: for tests that prepare or check files.
inline codec::CodecResult encode_here(std::string_view path, std::int32_t block, std::int16_t part = 0) {
  return codec::encode({}, path, block, part, {}, codec::quiet_sink()).code;
}
inline codec::CodecResult decode_here(std::string_view path) {
  return codec::decode({}, path, false, {}, codec::quiet_sink()).code;
}
inline codec::CodecResult correct_here(std::string_view path) {
  return codec::correct({}, path, {}, codec::quiet_sink()).code;
}

}  // namespace testsupport
