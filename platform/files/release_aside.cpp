// Giving back the space of replaced files on a thread of their own.
//
// Removing a file frees its blocks in the unlink when nothing else holds
// it; on a file system that discards freed blocks at once (ext4 mounted
// with -o discard) that is a wait for the disk of some 0.3 ms a file,
// longer than writing its replacement. Held open while its name goes, the
// old file is freed when the hold is let go: on the worker here, while the
// program goes on with its next file. The worker takes no signals: the
// handlers that let go of locks run where the program runs.
//
// Threads: scopes may live on several threads at once; the worker lives
// while any does. Its start, its end and every hand-over happen under one
// lock, so a hold handed over as the last scope ends is let go at once.
#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/files/dosfs.h"
#include "platform/files/dosfs_internal.h"
#include "platform/files/sys.h"

namespace platform::dos {

namespace {

struct Releaser {
  std::mutex m;
  std::condition_variable wake;
  std::deque<int> holds;
  bool stop = false;
  std::thread worker;

  void run() {
    std::unique_lock lock(m);
    for (;;) {
      wake.wait(lock, [this] { return stop || !holds.empty(); });
      if (holds.empty()) return;
      const int fd = holds.front();
      holds.pop_front();
      lock.unlock();
      // The real call: a test's table of calls is no place for a second
      // thread. Letting go of a hold has nothing to report.
      sys::real_calls().close(fd);
      lock.lock();
    }
  }
};

std::mutex g_scope_mutex;  // g_releaser and g_scopes
Releaser* g_releaser = nullptr;
int g_scopes = 0;

}  // namespace

ReleaseAside::ReleaseAside() {
  std::lock_guard scope(g_scope_mutex);
  if (g_scopes++ > 0 || g_releaser) return;
  auto* r = new Releaser;
  // The worker is born with every signal blocked.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    r->worker = std::thread([r] { r->run(); });
  } catch (const std::system_error&) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    delete r;  // no thread: files are freed in their unlink, as without the scope
    return;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  g_releaser = r;
}

ReleaseAside::~ReleaseAside() {
  std::lock_guard scope(g_scope_mutex);
  if (--g_scopes > 0 || !g_releaser) return;
  {
    std::lock_guard lock(g_releaser->m);
    g_releaser->stop = true;
  }
  g_releaser->wake.notify_one();
  g_releaser->worker.join();
  delete g_releaser;
  g_releaser = nullptr;
}

namespace detail {

bool releasing_aside() {
  std::lock_guard scope(g_scope_mutex);
  return g_releaser != nullptr;
}

void release_aside(int fd) {
  std::lock_guard scope(g_scope_mutex);
  if (!g_releaser) {
    sys::real_calls().close(fd);
    return;
  }
  {
    std::lock_guard lock(g_releaser->m);
    g_releaser->holds.push_back(fd);
  }
  g_releaser->wake.notify_one();
}

}  // namespace detail

}  // namespace platform::dos
