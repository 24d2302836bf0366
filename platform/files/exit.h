// Ending the program from deep inside (a fatal write error, a warning box
// that ends the run). One function, so that every way out restores what the
// program changed (the terminal) and tests can check these paths.
//
// The terminating signals (SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE) are
// another way out: one handler for the whole program runs the signal hooks
// (the terminal given back, the locks removed) and then lets the signal end
// the process as it would have. Signals left ignored by whoever started the
// program (nohup) stay ignored.
#pragma once

namespace platform {

using ExitHook = void (*)();
// Hooks run in reverse order of registration before the process ends.
void add_exit_hook(ExitHook hook);
[[noreturn]] void terminate(int code);
// The same, with a line for the operator on standard error, written after
// the hooks have given the terminal back so that it stays on the screen.
[[noreturn]] void terminate(int code, const char* message);

// A hook for the terminating signals: it must be async-signal-safe (write,
// unlink, tcsetattr and the like, on data prepared beforehand). Hooks run in
// reverse order of registration; a hook registered twice runs once. Each
// registration also puts the handler back in front of one installed since
// by other code, which then runs after the hooks.
using SignalHook = void (*)();
void add_signal_hook(SignalHook hook);

// Holds the terminating signals back for its lifetime: a step that takes or
// gives back something the signal hooks undo (a lock) is never cut in two.
// A signal that arrives meanwhile acts when the step is done.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  unsigned long long saved_[16];
};

}  // namespace platform
