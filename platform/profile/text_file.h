// Whole-file helpers that the file-backed platform services share: reading a text file in
// whatever encoding it carries, replacing a file atomically, and serialising updates
// across processes with a lock file.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace inkpopup::platform::profile {

// The bytes of a file; nullopt when it cannot be opened or read.
std::optional<std::string> ReadBytes(const std::filesystem::path& file);

enum class TextEncoding { Ansi, Utf8Bom, Utf16LeBom, Utf16BeBom };

// Decodes file bytes by their byte-order mark: UTF-16LE (FF FE), UTF-16BE (FE FF), UTF-8
// (EF BB BF); without one the bytes are ANSI text in the machine's ANSI code page. ANSI text
// that does not convert is taken line by line, and a line that still fails keeps its ASCII
// characters and gets U+FFFD for the others, so one bad line never hides the rest.
// An odd byte at the end of UTF-16 text is dropped.
std::u16string DecodeText(std::string_view bytes, TextEncoding* encoding = nullptr);

// UTF-16LE bytes with a byte-order mark.
std::string EncodeUtf16LeWithBom(std::u16string_view text);

// Writes a file so that readers see either the old or the new contents, never a part:
// the bytes go to a temporary file in the same folder (".<name>.XXXXXX", six random
// characters), are flushed to disk and renamed
// over the target. The folder must exist. false when any step fails (the old file is then
// unchanged and the temporary file removed). A writer holds its temporary file locked
// until the rename, and each writer first removes the temporary files of the same target
// that nobody holds (those of writers that died half way), so they never pile up.
bool ReplaceFile(const std::filesystem::path& file, std::string_view bytes);

// ReplaceFile's temporary files, for other writers that need the same (downloads): a new
// file made from `pattern` (its "XXXXXX" followed by `suffixLength` more characters, as mkostemps
// takes it) and locked for as long as the descriptor stays open; -1 on failure. `path`
// gets its name.
int MakeLockedTemporary(std::string& path, const std::string& pattern, int suffixLength = 0);
// Removes the files of `folder` (not below it) that `isTemporary` takes for temporary files
// and that no writer holds locked: those of writers that died before their rename.
void RemoveUnheldTemporaries(const std::filesystem::path& folder,
                             const std::function<bool(const std::string& name)>& isTemporary);

// An advisory lock on a lock file (flock), held for the object's lifetime and released by
// the kernel when the process ends, so a crashed holder never blocks others. Blocks until
// the lock is granted. The lock file (and its folder) is created when missing.
class FileLock {
public:
    enum class Mode { Shared, Exclusive };
    FileLock(const std::filesystem::path& lockFile, Mode mode);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    // false when the lock file could not be opened or locked.
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace inkpopup::platform::profile
