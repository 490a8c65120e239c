#include "platform/profile/text_file.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/root.h"
#include "platform/text/text.h"

namespace inkpopup::platform::profile {

namespace fs = std::filesystem;

std::optional<std::string> ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return s.str();
}

namespace {

std::u16string DecodeUtf16(std::string_view bytes, bool littleEndian) {
    // Sized once and filled in place: a file of a large hive is a megabyte and more.
    std::u16string out(bytes.size() / 2, u'\0');
    if (littleEndian == (std::endian::native == std::endian::little)) {
        if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 2);
        return out;
    }
    const size_t lowAt = littleEndian ? 0 : 1;
    for (size_t i = 0; i < out.size(); ++i) {
        auto lo = static_cast<unsigned char>(bytes[2 * i + lowAt]);
        auto hi = static_cast<unsigned char>(bytes[2 * i + 1 - lowAt]);
        out[i] = static_cast<char16_t>(lo | (hi << 8));
    }
    return out;
}

std::u16string AsciiOnly(std::string_view line) {
    std::u16string out;
    out.reserve(line.size());
    for (char c : line) {
        auto b = static_cast<unsigned char>(c);
        out.push_back(b < 0x80 ? static_cast<char16_t>(b) : u'\uFFFD');
    }
    return out;
}

std::u16string DecodeAnsi(std::string_view bytes) {
    if (std::optional<std::u16string> whole = text::FromAnsi(bytes)) return *whole;
    std::u16string out;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        size_t stop = end == std::string_view::npos ? bytes.size() : end + 1;
        std::string_view line = bytes.substr(start, stop - start);
        std::optional<std::u16string> converted = text::FromAnsi(line);
        out += converted ? *converted : AsciiOnly(line);
        start = stop;
    }
    return out;
}

}  // namespace

std::u16string DecodeText(std::string_view bytes, TextEncoding* encoding) {
    auto starts = [&](std::string_view bom) { return bytes.substr(0, bom.size()) == bom; };
    TextEncoding found = TextEncoding::Ansi;
    std::u16string out;
    if (starts("\xFF\xFE")) {
        found = TextEncoding::Utf16LeBom;
        out = DecodeUtf16(bytes.substr(2), true);
    } else if (starts("\xFE\xFF")) {
        found = TextEncoding::Utf16BeBom;
        out = DecodeUtf16(bytes.substr(2), false);
    } else if (starts("\xEF\xBB\xBF")) {
        found = TextEncoding::Utf8Bom;
        out = text::FromUtf8(bytes.substr(3));
    } else {
        out = DecodeAnsi(bytes);
    }
    if (encoding) *encoding = found;
    return out;
}

std::string EncodeUtf16LeWithBom(std::u16string_view text) {
    std::string out(2 + text.size() * 2, '\0');
    out[0] = '\xFF';
    out[1] = '\xFE';
    if constexpr (std::endian::native == std::endian::little) {
        if (!text.empty()) std::memcpy(out.data() + 2, text.data(), text.size() * 2);
    } else {
        for (size_t i = 0; i < text.size(); ++i) {
            out[2 + 2 * i] = static_cast<char>(text[i] & 0xFF);
            out[3 + 2 * i] = static_cast<char>(text[i] >> 8);
        }
    }
    return out;
}

namespace {

bool SameFile(int fd, const fs::path& path) {
    struct stat open {}, named {};
    return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 && open.st_ino == named.st_ino &&
           open.st_dev == named.st_dev;
}

}  // namespace

// A temporary file of ours: made and locked, and still the file its name stands for (a
// sweeper may have taken it for a dead writer's in the moment before the lock).
int MakeLockedTemporary(std::string& path, const std::string& pattern, int suffixLength) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        path = pattern;
        int fd = mkostemps(path.data(), suffixLength, O_CLOEXEC);
        if (fd < 0) return -1;
        int rc;
        do {
            rc = flock(fd, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        if (rc == 0 && SameFile(fd, path)) return fd;
        ::close(fd);
        if (rc != 0) {
            ::unlink(path.c_str());
            return -1;
        }
    }
    return -1;
}

// A writer holds its temporary file locked until it has renamed it, so a file whose lock
// can be had belongs to nobody; it is removed while the lock is held, and only if the name
// still stands for the file that was locked.
void RemoveUnheldTemporaries(const fs::path& folder, const std::function<bool(const std::string&)>& isTemporary) {
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(folder.empty() ? "." : folder, ec)) {
        if (!isTemporary(e.path().filename().string())) continue;
        int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && SameFile(fd, e.path())) ::unlink(e.path().c_str());
        ::close(fd);
    }
}

bool ReplaceFile(const fs::path& file, std::string_view bytes) {
    const std::string pattern = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    std::string temporary;
    int fd = MakeLockedTemporary(temporary, pattern);
    if (fd < 0) return false;
    // Temporary files of writers of the same file that died before their rename.
    const std::string prefix = "." + file.filename().string() + ".";
    RemoveUnheldTemporaries(file.parent_path(), [&prefix](const std::string& name) {
        return name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0;
    });
    bool ok = true;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<size_t>(n);
    }
    // A rename is atomic only for what reached the disk first. The file stays open (and
    // locked) until it has its final name, so no sweeper ever takes it for a dead one's.
    if (ok && fsync(fd) != 0) ok = false;
    if (ok && ::rename(temporary.c_str(), file.c_str()) != 0) ok = false;
    if (!ok) ::unlink(temporary.c_str());
    ::close(fd);  // after fsync a close has nothing left to fail on
    if (!ok) return false;
    int dir = ::open(file.parent_path().empty() ? "." : file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        ::close(dir);
    }
    return true;
}

FileLock::FileLock(const fs::path& lockFile, Mode mode) {
    EnsureFolder(lockFile.parent_path());
    int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    int rc;
    do {
        rc = flock(fd, mode == Mode::Exclusive ? LOCK_EX : LOCK_SH);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the lock
}

}  // namespace inkpopup::platform::profile
