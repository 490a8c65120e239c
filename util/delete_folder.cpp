#include "util/delete_folder.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/text/text.h"

namespace inkpopup {

namespace {

std::string Native(const std::u16string& path) { return text::ToUtf8(path); }

bool IsFolder(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct Entry {
    std::string name;
    bool folder;
};

// The entries of one folder, read before any of them is removed.
bool ListFolder(const std::string& path, std::vector<Entry>& entries) {
    DIR* dir = opendir(path.c_str());
    if (!dir) return false;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        std::string full = path + "/" + name;
        struct stat st {};
        // A symbolic link is removed as a link: never follow it out of the tree.
        bool folder = lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        entries.push_back({name, folder});
    }
    closedir(dir);
    return true;
}

// Clears the owner's write protection the way clearing the read-only attribute does.
bool ClearReadOnly(const std::string& file) {
    struct stat st {};
    if (lstat(file.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode) || (st.st_mode & S_IWUSR)) return true;
    return chmod(file.c_str(), st.st_mode | S_IWUSR) == 0;
}

}  // namespace

int CDeleteFolder::TestExclusiveOpen(const std::u16string& file) {
    std::string path = Native(file);
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return 0;  // a link holds nothing open
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno == ENOENT ? 1 : 3;
    // Linux has no share modes; a program that keeps a file for itself holds a lock on it.
    int answer = 0;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) answer = (errno == EWOULDBLOCK) ? 2 : 3;
    close(fd);
    return answer;
}

int CDeleteFolder::RemoveFolder(const std::u16string& path, int32_t option) {
    m_nOption = option;
    if (path.empty()) return 1;
    if (!IsFolder(Native(path))) return 0;
    return RemoveTree(path);
}

int CDeleteFolder::RemoveTree(const std::u16string& folder) {
    if (m_csPattern.empty()) m_csPattern = u"*.*";
    std::string base = Native(folder);
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::vector<Entry> entries;
    if (!ListFolder(base, entries)) return 0;

    bool failed = false;
    for (const Entry& e : entries) {
        if (e.name == "." || e.name == "..") continue;
        std::u16string child = text::FromUtf8(base + "/" + e.name);
        if (e.folder) {
            if (!RemoveTree(child)) failed = true;
            continue;
        }
        std::string file = Native(child);
        if (!ClearReadOnly(file) || TestExclusiveOpen(child) != 0) {
            failed = true;
            continue;
        }
        switch (TestExclusiveOpen(child)) {
            case 2: failed = true; break;
            case 1:
            case 3: break;  // gone meanwhile, or nothing more can be learnt: counted as done
            default:
                if (unlink(file.c_str()) != 0 && errno != ENOENT) failed = true;
        }
    }
    if (failed) return 0;
    if (IsFolder(base) && rmdir(base.c_str()) != 0) return 0;
    return 1;
}

}  // namespace inkpopup
