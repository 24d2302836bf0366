#include "sender/messages.h"

namespace quorb {

int write_messages(const SendRequest&, const std::string&) { return 23; }

}  // namespace quorb
