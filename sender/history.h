// The "[ History of forwarded files ]": QUORB.LOG page by page, with More
// between pages and Exit at the end.
#pragma once

namespace quorb {

void show_history();

}  // namespace quorb
