#include "platform/files/exit.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {
namespace {

std::vector<ExitHook>& hooks() {
  static std::vector<ExitHook> h;
  return h;
}

constexpr int kSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE};
constexpr int kMaxSignalHooks = 16;
SignalHook g_signal_hooks[kMaxSignalHooks];
volatile sig_atomic_t g_signal_hook_count = 0;

constexpr std::size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];
// A handler that someone else installed over ours: it runs after the hooks.
struct sigaction g_previous[kSignalCount];

void on_terminating_signal(int sig) {
  for (int i = g_signal_hook_count; i-- > 0;) g_signal_hooks[i]();
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    const struct sigaction& prev = g_previous[i];
    if (kSignals[i] != sig || (prev.sa_flags & SA_SIGINFO) || prev.sa_handler == SIG_DFL ||
        prev.sa_handler == SIG_IGN || prev.sa_handler == nullptr)
      continue;
    prev.sa_handler(sig);
    return;
  }
  ::signal(sig, SIG_DFL);
  // Delivered as soon as the handler returns (the signal is blocked in it).
  ::raise(sig);
}

// At every registration: a handler installed since is chained to, not lost.
void install_signal_handler() {
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    struct sigaction prev {};
    ::sigaction(kSignals[i], nullptr, &prev);
    if (!(prev.sa_flags & SA_SIGINFO) && prev.sa_handler == on_terminating_signal) continue;
    if (!(prev.sa_flags & SA_SIGINFO) && prev.sa_handler == SIG_IGN) continue;  // left ignored
    struct sigaction sa {};
    sa.sa_handler = on_terminating_signal;
    sigemptyset(&sa.sa_mask);
    // While the hooks run, no other terminating signal starts them again.
    for (const int other : kSignals) sigaddset(&sa.sa_mask, other);
    g_previous[i] = prev;
    ::sigaction(kSignals[i], &sa, nullptr);
  }
}

sigset_t terminating_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : kSignals) sigaddset(&set, sig);
  return set;
}

}  // namespace

void add_exit_hook(ExitHook hook) { hooks().push_back(hook); }

void add_signal_hook(SignalHook hook) {
  SignalsHeld hold;
  install_signal_handler();
  for (int i = 0; i < g_signal_hook_count; ++i)
    if (g_signal_hooks[i] == hook) return;
  if (g_signal_hook_count >= kMaxSignalHooks) std::abort();
  g_signal_hooks[g_signal_hook_count] = hook;
  g_signal_hook_count = g_signal_hook_count + 1;
}

static_assert(sizeof(sigset_t) <= sizeof(unsigned long long[16]), "room for a signal mask");

SignalsHeld::SignalsHeld() {
  const sigset_t set = terminating_signals();
  sigset_t old;
  ::sigprocmask(SIG_BLOCK, &set, &old);
  std::memcpy(saved_, &old, sizeof old);
}

SignalsHeld::~SignalsHeld() {
  sigset_t old;
  std::memcpy(&old, saved_, sizeof old);
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

void terminate(int code) { terminate(code, nullptr); }

void terminate(int code, const char* message) {
  // The hooks do what the signal hooks would: a signal arriving now waits,
  // and the program ends with its code.
  const sigset_t set = terminating_signals();
  ::sigprocmask(SIG_BLOCK, &set, nullptr);
  auto& h = hooks();
  while (!h.empty()) {
    ExitHook hook = h.back();
    h.pop_back();
    hook();
  }
  std::fflush(nullptr);
  if (message) std::fprintf(stderr, "%s\n", message);
  std::exit(code);
}

}  // namespace platform
