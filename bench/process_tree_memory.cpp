/*
 * Measures the memory and processor time of a process and its descendants from the text files
 * under /proc. Each measurement first takes a new snapshot of all parent links, gathers the tree
 * from it, and then reads the files of each member. Processes can end between those steps, so a
 * file that cannot be read yields an empty or failed result instead of stopping the measurement.
 * The memory result is a plain record that the breakdown and the smaps copies are made from
 * afterwards.
 */
#include "process_tree_memory.h"

#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace inkpopup::bench {

namespace {

// The fields of /proc/<pid>/stat after the command name (which may hold blanks and
// parentheses: the fields follow the last ')'), from the state on.
std::vector<std::string> StatFields(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    std::vector<std::string> fields;
    if (!std::getline(stat, line)) return fields;
    // For "7 (a) b) S 1" the last parenthesis leaves "S 1", so field 0 is the state and field 1
    // the parent's pid.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return fields;
    std::istringstream rest(line.substr(close + 1));
    for (std::string field; rest >> field;) fields.push_back(field);
    return fields;
}

// Parent of every process now running.
std::map<pid_t, pid_t> Parents() {
    std::map<pid_t, pid_t> parents;
    DIR* proc = opendir("/proc");
    if (!proc) return parents;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Only names that are numbers throughout are processes; "self" or "meminfo" fail here.
        if (!end || *end != '\0' || pid <= 0) continue;
        const std::vector<std::string> fields = StatFields(entry->d_name);
        if (fields.size() >= 2) parents[static_cast<pid_t>(pid)] = static_cast<pid_t>(std::atol(fields[1].c_str()));
    }
    closedir(proc);
    return parents;
}

// Adds to the figures already in the process, so it expects a fresh one. Private_Clean 100 and
// Private_Dirty 40 give privateKb 140 and dirtyKb 40. The result is true only when a private line
// was read.
bool ReadRollup(ProcessMemory& process) {
    std::ifstream rollup("/proc/" + std::to_string(process.pid) + "/smaps_rollup");
    if (!rollup) return false;
    std::string name;
    uint64_t value = 0;
    std::string unit;
    bool any = false;
    while (rollup >> name) {
        const bool isPrivate = name == "Private_Clean:" || name == "Private_Dirty:";
        if (!isPrivate && name != "Pss:") continue;
        if (!(rollup >> value >> unit)) break;
        if (isPrivate) {
            process.privateKb += value;
            if (name == "Private_Dirty:") process.dirtyKb += value;
            any = true;
        } else {
            process.pssKb += value;
        }
    }
    return any;
}

std::string CommandName(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    // These characters separate the entries of the breakdown, and a slash would break the file
    // name in KeepSmaps.
    for (char& c : name)
        if (c == ' ' || c == ',' || c == ':' || c == '/') c = '_';
    return name.empty() ? "?" : name;
}

std::vector<pid_t> Tree(pid_t root) {
    const std::map<pid_t, pid_t> parents = Parents();
    std::vector<pid_t> tree{root};
    // The list grows while it is walked, so children of children are found too; an index stays
    // valid when push_back moves the storage.
    for (size_t i = 0; i < tree.size(); ++i)
        for (const auto& [pid, parent] : parents)
            if (parent == tree[i]) tree.push_back(pid);
    return tree;
}

}  // namespace

TreeMemory ProcessTreeMemory(pid_t root) {
    TreeMemory memory;
    for (pid_t pid : Tree(root)) {
        ProcessMemory process;
        process.pid = pid;
        process.name = CommandName(pid);
        if (ReadRollup(process)) {
            memory.privateKb += process.privateKb;
            memory.dirtyKb += process.dirtyKb;
            ++memory.processes;
            // The move comes last, since the sums above still read the process.
            memory.each.push_back(std::move(process));
        } else {
            ++memory.unreadable;
        }
    }
    return memory;
}

std::string Breakdown(const TreeMemory& memory) {
    std::string out;
    for (const ProcessMemory& process : memory.each) {
        if (!out.empty()) out += ',';
        out += process.name + ':' + std::to_string(process.privateKb) + '/' + std::to_string(process.dirtyKb);
    }
    return out;
}

// Reads smaps anew, so a copy can differ slightly from the figures measured before. The pid in the
// file name keeps processes of the same name apart.
void KeepSmaps(const TreeMemory& memory) {
    const char* folder = std::getenv("INKPOPUP_BENCH_SMAPS");
    if (!folder || !*folder) return;
    for (const ProcessMemory& process : memory.each) {
        std::ifstream from("/proc/" + std::to_string(process.pid) + "/smaps");
        std::ofstream to(std::string(folder) + "/" + process.name + "-" + std::to_string(process.pid) + ".smaps");
        to << from.rdbuf();
    }
}

double ProcessTreeCpuMs(pid_t root) {
    // Milliseconds per clock tick: 10 at 100 ticks a second.
    const double tick = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    double total = 0;
    for (pid_t pid : Tree(root)) {
        // utime and stime are the 14th and 15th fields of the line, the 12th and 13th
        // from the state on.
        const std::vector<std::string> fields = StatFields(std::to_string(pid));
        if (fields.size() > 12) total += (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) * tick;
    }
    return total;
}

// The monotonic clock does not jump when the system time is set; only differences between two
// calls have a meaning.
double NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

}  // namespace inkpopup::bench
