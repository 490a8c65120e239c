#include "platform/registry/hive_store.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/root.h"
#include "platform/profile/text_file.h"
#include "platform/text/text.h"

namespace inkpopup::platform::registry {

namespace fs = std::filesystem;

namespace {

// The file system's handle of an inode (name_to_handle_at). Held in place rather than in a
// string: the hive cache is a global that must be ready before any constructor runs, and a
// stamp with no constructor of its own keeps it so.
struct InodeHandle {
    int type = 0;
    unsigned size = 0;  // 0: the file system gave none
    std::array<unsigned char, MAX_HANDLE_SZ> bytes{};
    bool operator==(const InodeHandle&) const = default;
};

// What identifies one version of a hive file. Every update renames a new file into
// place, so a changed file is another inode even when size and time look the same.
struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    int64_t mtimeNs = 0;
    // The file system's handle of the inode, which tells a reused inode number from the
    // file that had it before (ext4, XFS, Btrfs and tmpfs put a generation in it); empty
    // where the file system gives none.
    InodeHandle handle;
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
    // Never changed while anyone may read it: an update changes it in place only when it
    // holds the last reference (TakeForChange).
    std::shared_ptr<format::KeyNode> root;
    // Without a handle in the stamp, the file the tree was read from, kept open while the
    // entry is cached: its inode cannot be given to another file meanwhile, so a file with
    // the same stamp is this very file, however quickly other processes replace the hive.
    // With a handle that holds already; an old file kept open would also be ours to free
    // when the entry goes, a cost that belongs to the process that replaced it.
    std::shared_ptr<const int> file;
    // The file's bytes the tree was built from: a file read again that holds the same
    // bytes (an update reads the file itself; another process may have rewritten it
    // unchanged) gives the same tree without parsing it again.
    std::shared_ptr<const std::string> bytes;
    bool damaged = false;
    bool valid = false;
};

std::mutex cacheMutex;
constinit CachedHive cache[2];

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
    std::vector<format::Statement>& statements = parsed.statements;
    for (size_t i = 0; i < statements.size(); ++i) {
        format::Statement& st = statements[i];
        switch (st.kind) {
        case format::Statement::Kind::Key: {
            if (!text::EqualsNoCase(st.hive, hiveName)) return std::nullopt;
            current = &root;
            for (const std::u16string& part : st.path) current = &current->SubKey(part);
            // A key's values follow its line: room for them all at once.
            size_t values = 0;
            while (i + 1 + values < statements.size() &&
                   statements[i + 1 + values].kind == format::Statement::Kind::SetValue)
                ++values;
            current->values.Reserve(current->values.size() + values);
            break;
        }
        case format::Statement::Kind::SetValue:
            current->values.Set(std::move(st.value));
            break;
        default:
            return std::nullopt;  // deletions belong in import files, not in a hive
        }
    }
    return root;
}

// The file system's handle of an open file; one of size 0 when it has none to give.
InodeHandle HandleOf(int fd) {
    union {
        file_handle head;
        char room[sizeof(file_handle) + MAX_HANDLE_SZ];
    } buffer{};
    buffer.head.handle_bytes = MAX_HANDLE_SZ;
    int mountId = 0;
    InodeHandle handle;
    if (::name_to_handle_at(fd, "", &buffer.head, &mountId, AT_EMPTY_PATH) != 0 ||
        buffer.head.handle_bytes > MAX_HANDLE_SZ)
        return handle;
    handle.type = buffer.head.handle_type;
    handle.size = buffer.head.handle_bytes;
    std::memcpy(handle.bytes.data(), buffer.head.f_handle, handle.size);
    return handle;
}

FileStamp StampOf(int fd, const struct stat& st) {
    return FileStamp{st.st_dev, st.st_ino, st.st_size,
                     static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, HandleOf(fd)};
}

// Keeps the descriptor where the stamp alone cannot tell a reused inode (see CachedHive).
std::shared_ptr<const int> KeepOpenIfNeeded(int fd, const FileStamp& stamp) {
    if (stamp.handle.size != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<const int>(new int(fd), FdCloser());
}

// The whole content of an open file of `expectedSize` bytes (as its stat said); nullopt
// when a read fails. Read into a buffer of that size: a hive is a megabyte and more, and
// growing a string to it copies it several times over.
std::optional<std::string> ReadAll(int fd, off_t expectedSize) {
    std::string bytes(static_cast<size_t>(std::max<off_t>(expectedSize, 0)) + 1, '\0');
    size_t filled = 0;
    while (true) {
        // Room for one byte more than the file should hold: the read that finds the end
        // needs no larger buffer, and a file that grew meanwhile is still read to its end.
        if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
        const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        filled += static_cast<size_t>(n);
    }
    bytes.resize(filled);
    return bytes;
}

// `useCache` is off for updates: an update must start from the file itself, since a
// file changed in place (same inode, same size, within one tick of the coarse file
// time) could make an old cache entry look current, and writing from it would lose
// another process's change. It still takes the cached tree when the file's bytes are the
// ones that tree was built from.
CachedHive Load(Hive hive, bool useCache) {
    CachedHive loaded;
    loaded.valid = true;
    fs::path file = HiveFile(hive);
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0) ::close(fd);
        loaded.root = std::make_shared<format::KeyNode>();
        return loaded;
    }
    loaded.stamp = StampOf(fd, st);
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        CachedHive& cached = CacheOf(hive);
        if (useCache && cached.valid && cached.stamp == loaded.stamp) {
            ::close(fd);
            return cached;
        }
    }
    std::optional<std::string> bytes = ReadAll(fd, st.st_size);
    loaded.file = KeepOpenIfNeeded(fd, loaded.stamp);
    if (!bytes) {
        loaded.damaged = true;
        loaded.root = std::make_shared<format::KeyNode>();
        return loaded;  // not cached: the next look reads the file again
    }
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        CachedHive& cached = CacheOf(hive);
        if (cached.valid && cached.bytes && *cached.bytes == *bytes) {
            cached.stamp = loaded.stamp;
            cached.file = loaded.file;
            return cached;
        }
    }
    std::optional<format::KeyNode> tree;
    if (bytes->empty()) tree.emplace();
    else tree = BuildTree(hive, profile::DecodeText(*bytes));
    loaded.damaged = !tree;
    loaded.root = std::make_shared<format::KeyNode>(tree ? std::move(*tree) : format::KeyNode());
    loaded.bytes = std::make_shared<const std::string>(std::move(*bytes));
    std::lock_guard<std::mutex> lock(cacheMutex);
    CacheOf(hive) = loaded;
    return loaded;
}

// After an update wrote `bytes` (under the hive's lock): the tree written becomes the
// cached one, so the next look needs no parse. The file is read back first; should it
// not hold those bytes (a program that does not take the lock changed it meanwhile), the
// next look reads it as it is.
void RememberWritten(Hive hive, std::shared_ptr<format::KeyNode> root, std::string&& bytes) {
    int fd = ::open(HiveFile(hive).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (fstat(fd, &st) != 0 || static_cast<size_t>(st.st_size) != bytes.size()) {
        ::close(fd);
        return;
    }
    const std::optional<std::string> now = ReadAll(fd, st.st_size);
    CachedHive written;
    written.stamp = StampOf(fd, st);
    written.file = KeepOpenIfNeeded(fd, written.stamp);
    if (!now || *now != bytes) return;
    written.valid = true;
    written.root = std::move(root);
    written.bytes = std::make_shared<const std::string>(std::move(bytes));
    std::lock_guard<std::mutex> lock(cacheMutex);
    CacheOf(hive) = std::move(written);
}

// The tree an update may change: the loaded one itself when nobody else holds it once the
// cache has let it go (a tree of 8000 values takes a millisecond to copy), else a copy.
// Either way the cache no longer offers it; the next look reads the file.
std::shared_ptr<format::KeyNode> TakeForChange(Hive hive, std::shared_ptr<format::KeyNode> loaded) {
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        CachedHive& cached = CacheOf(hive);
        if (cached.root == loaded) cached = CachedHive();
    }
    if (loaded.use_count() == 1) return loaded;
    return std::make_shared<format::KeyNode>(*loaded);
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
    std::shared_ptr<format::KeyNode> root = TakeForChange(hive, std::move(current.root));
    bool changed = false;
    LSTATUS rc = change(*root, changed);
    if (rc == ERROR_SUCCESS && !changed && current.bytes) {
        // Nothing to write: the tree is the file's still, and the cache may have it back.
        std::lock_guard<std::mutex> guard(cacheMutex);
        CachedHive& cached = CacheOf(hive);
        if (!cached.valid) {
            current.root = std::move(root);
            cached = std::move(current);
        }
    }
    if (rc != ERROR_SUCCESS || !changed) return rc;
    const bool damaged = current.damaged;
    current = CachedHive();  // lets the file go before it is replaced
    fs::path file = HiveFile(hive);
    RemoveStaleTemporaries(file);
    if (damaged) MoveAside(file);
    std::string bytes = profile::EncodeUtf16LeWithBom(format::Write(HiveName(hive), *root));
    if (!profile::ReplaceFile(file, bytes)) return ERROR_CANTWRITE;
    RememberWritten(hive, std::move(root), std::move(bytes));
    return ERROR_SUCCESS;
}

}  // namespace inkpopup::platform::registry
