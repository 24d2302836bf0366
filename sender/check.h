// quorb --check: the configuration and the environment as a start would
// read them; every problem on one line of standard output.
#pragma once

namespace quorb {

// 0 when all is well, 1 otherwise.
int check_configuration();

}  // namespace quorb
