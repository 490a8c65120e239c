#include "platform/registry/hive_store.h"

#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/root.h"
#include "platform/profile/text_file.h"
#include "platform/text/text.h"

namespace inkpopup::platform::registry {

namespace fs = std::filesystem;

namespace {

// What identifies one version of a hive file. Every update renames a new file into
// place, so a changed file has a new inode even when size and time look the same.
struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    int64_t mtimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};

// Closes the descriptor of the file a cache entry was read from when the entry goes.
struct FdCloser {
    void operator()(const int* fd) const {
        if (*fd >= 0) ::close(*fd);
        delete fd;
    }
};

struct CachedHive {
    FileStamp stamp;
    std::shared_ptr<const format::KeyNode> root;
    // The file the tree was read from, kept open while the entry is cached: its inode
    // cannot be given to another file meanwhile, so a file with the same stamp is this
    // very file, however quickly other processes replace the hive.
    std::shared_ptr<const int> file;
    bool damaged = false;
    bool valid = false;
};

std::mutex cacheMutex;
CachedHive cache[2];

CachedHive& CacheOf(Hive hive) { return cache[hive == Hive::CurrentUser ? 0 : 1]; }

fs::path LockFile(Hive hive) { return RegistryFolder() / (text::ToUtf8(HiveName(hive)) + ".lock"); }

// Builds the tree from the text of a hive file; nullopt when the text is not a hive of
// this name (a damaged file).
std::optional<format::KeyNode> BuildTree(Hive hive, std::u16string_view text) {
    format::ParseResult parsed = format::Parse(text);
    if (!parsed.ok) return std::nullopt;
    format::KeyNode root;
    format::KeyNode* current = nullptr;
    std::u16string hiveName = HiveName(hive);
    for (format::Statement& st : parsed.statements) {
        switch (st.kind) {
        case format::Statement::Kind::Key:
            if (!text::EqualsNoCase(st.hive, hiveName)) return std::nullopt;
            current = &root;
            for (const std::u16string& part : st.path) current = &current->SubKey(part);
            break;
        case format::Statement::Kind::SetValue:
            current->values.Set(std::move(st.value));
            break;
        default:
            return std::nullopt;  // deletions belong in import files, not in a hive
        }
    }
    return root;
}

// `useCache` is off for updates: an update must start from the file itself, since a
// recycled inode with the same size and coarse time could make an old cache entry look
// current, and writing from it would lose another process's change.
CachedHive Load(Hive hive, bool useCache) {
    CachedHive loaded;
    loaded.valid = true;
    fs::path file = HiveFile(hive);
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0) ::close(fd);
        loaded.root = std::make_shared<const format::KeyNode>();
        return loaded;
    }
    loaded.stamp = FileStamp{st.st_dev, st.st_ino, st.st_size,
                             static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        CachedHive& cached = CacheOf(hive);
        if (useCache && cached.valid && cached.stamp == loaded.stamp) {
            ::close(fd);
            return cached;
        }
    }
    loaded.file = std::shared_ptr<const int>(new int(fd), FdCloser());
    std::string bytes;
    char chunk[65536];
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof chunk)) != 0) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        bytes.append(chunk, static_cast<size_t>(n));
    }
    bool readFailed = n < 0;
    std::optional<format::KeyNode> tree;
    if (!readFailed) {
        if (bytes.empty()) tree.emplace();
        else tree = BuildTree(hive, profile::DecodeText(bytes));
    }
    loaded.damaged = !tree;
    loaded.root = std::make_shared<const format::KeyNode>(tree ? std::move(*tree) : format::KeyNode());
    if (!readFailed) {
        std::lock_guard<std::mutex> lock(cacheMutex);
        CacheOf(hive) = loaded;
    }
    return loaded;
}

// Keeps a damaged hive file beside the new one for whoever wants to repair it by hand.
void MoveAside(const fs::path& file) {
    for (int n = 1; n < 10000; ++n) {
        fs::path aside = file;
        aside += ".damaged-" + std::to_string(n);
        std::error_code ec;
        if (fs::exists(aside, ec)) continue;
        fs::rename(file, aside, ec);
        return;
    }
}

// Temporary files of writers that died before their rename. Only called under the
// hive's exclusive lock, when no other writer of this hive can be half way.
void RemoveStaleTemporaries(const fs::path& file) {
    std::string prefix = "." + file.filename().string() + ".";
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(file.parent_path(), ec)) {
        std::string name = e.path().filename().string();
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0) fs::remove(e.path(), ec);
    }
}

}  // namespace

std::u16string HiveName(Hive hive) { return hive == Hive::CurrentUser ? u"HKEY_CURRENT_USER" : u"HKEY_LOCAL_MACHINE"; }

fs::path HiveFile(Hive hive) { return RegistryFolder() / (text::ToUtf8(HiveName(hive)) + ".reg"); }

std::shared_ptr<const format::KeyNode> HiveStore::Read(Hive hive, bool* damaged) {
    CachedHive loaded = Load(hive, true);
    if (damaged) *damaged = loaded.damaged;
    return loaded.root;
}

LSTATUS HiveStore::Update(Hive hive, const Change& change) {
    if (!EnsureFolder(RegistryFolder())) return ERROR_CANTWRITE;
    profile::FileLock lock(LockFile(hive), profile::FileLock::Mode::Exclusive);
    if (!lock.held()) return ERROR_CANTWRITE;
    CachedHive current = Load(hive, false);
    format::KeyNode root = *current.root;
    bool changed = false;
    LSTATUS rc = change(root, changed);
    if (rc != ERROR_SUCCESS || !changed) return rc;
    fs::path file = HiveFile(hive);
    RemoveStaleTemporaries(file);
    if (current.damaged) MoveAside(file);
    std::string bytes = profile::EncodeUtf16LeWithBom(format::Write(HiveName(hive), root));
    if (!profile::ReplaceFile(file, bytes)) return ERROR_CANTWRITE;
    return ERROR_SUCCESS;
}

}  // namespace inkpopup::platform::registry
