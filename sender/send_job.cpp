#include "sender/send_job.h"

#include "sender/ui/warning_box.h"

namespace quorb {

const char* const work_dir_name = "$$$--$$$.$$$";

void send_job(const SendRequest&) { ui::warn_and_exit(14); }

}  // namespace quorb
