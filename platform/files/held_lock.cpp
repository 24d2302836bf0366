/*
 * Forwards to the mailfile.h locks; the mass release removes plain Locks' files too.
 */
#include "platform/files/held_lock.h"

namespace platform::dos::mail {

HeldLock::HeldLock(std::string_view file, bool own) : lock_(file, own) {}

void release_held_locks() { release_all_locks(); }

}  // namespace platform::dos::mail
