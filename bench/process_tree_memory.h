// The private memory and processor time of a process and every process below it (for a
// WebKit program: the program itself and its web and network processes), from /proc.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace inkpopup::bench {

// One process of the tree: its command name and its memory from smaps_rollup.
struct ProcessMemory {
    pid_t pid = 0;
    std::string name;
    uint64_t privateKb = 0;  // Private_Clean + Private_Dirty
    uint64_t dirtyKb = 0;    // Private_Dirty alone
    uint64_t pssKb = 0;      // proportional set size (shared pages split among their users)
};

struct TreeMemory {
    uint64_t privateKb = 0;  // Private_Clean + Private_Dirty of every process read
    uint64_t dirtyKb = 0;    // Private_Dirty of every process read
    int processes = 0;       // processes whose memory was read
    int unreadable = 0;      // processes of the tree whose memory could not be read
    std::vector<ProcessMemory> each;  // every process read, the root first
};

TreeMemory ProcessTreeMemory(pid_t root);

// The tree's processes as "name:privateKb" words separated by commas, for a figures line.
std::string Breakdown(const TreeMemory& memory);

// When INKPOPUP_BENCH_SMAPS names a folder, copies every process's smaps there (as
// <name>-<pid>.smaps), for a look at which mappings hold the memory.
void KeepSmaps(const TreeMemory& memory);

// Processor time (user and system) the process and every process below it have used, in
// milliseconds.
double ProcessTreeCpuMs(pid_t root);

// Milliseconds on the monotonic clock.
double NowMs();

}  // namespace inkpopup::bench
