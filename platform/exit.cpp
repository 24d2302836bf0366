/*
 * Keeps the exit hooks as a stack and empties it before flushing the output and leaving.
 */
#include "platform/exit.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace platform {
namespace {
std::vector<ExitHook>& hooks() {
  static std::vector<ExitHook> h;
  return h;
}
}  // namespace

void add_exit_hook(ExitHook hook) { hooks().push_back(hook); }

void terminate(int code) { terminate(code, nullptr); }

void terminate(int code, const char* message) {
  auto& h = hooks();
  while (!h.empty()) {
    ExitHook hook = h.back();
    // Popped before the call, so a hook that itself calls terminate goes on with the rest and is
    // not run twice.
    h.pop_back();
    hook();
  }
  std::fflush(nullptr);
  if (message) std::fprintf(stderr, "%s\n", message);
  std::exit(code);
}

}  // namespace platform
