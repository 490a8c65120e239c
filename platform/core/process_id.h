// The id of this process, asked of the system once rather than on every window-handle
// check (each getpid is a system call, and handles are checked on every paint).
#pragma once

#include <cstdint>

namespace inkpopup::platform {

// getpid(), remembered. A child made by fork() asks again: the remembered id is renewed
// in the child right after the fork.
uint32_t ThisProcessId();

}  // namespace inkpopup::platform
