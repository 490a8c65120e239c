// The private memory and processor time of a process and every process below it (for a
// WebKit program: the program itself and its web and network processes), from /proc.
#pragma once

#include <cstdint>
#include <sys/types.h>

namespace inkpopup::bench {

struct TreeMemory {
    uint64_t privateKb = 0;  // Private_Clean + Private_Dirty of every process read
    int processes = 0;       // processes whose memory was read
    int unreadable = 0;      // processes of the tree whose memory could not be read
};

TreeMemory ProcessTreeMemory(pid_t root);

// Processor time (user and system) the process and every process below it have used, in
// milliseconds.
double ProcessTreeCpuMs(pid_t root);

// Milliseconds on the monotonic clock.
double NowMs();

}  // namespace inkpopup::bench
