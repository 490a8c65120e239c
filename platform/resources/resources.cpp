/*
 * Keeps a process-wide table of parsed PE images and answers resource lookups by handle. Loading
 * goes from a path to the file's bytes, to PeResourceImage::Parse, to a table entry whose number
 * is returned as the handle. A lookup turns the handle back into a shared pointer and asks that
 * image; string lookups then walk a block of counted strings. The table's mutex covers just the
 * map and the handle counter, so file reading, parsing and searching run outside it.
 */
#include "platform/resources/resources.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

#include "platform/text/text.h"

namespace inkpopup::platform::resources {
namespace {

// What one handle stands for. The image is never null, because LoadDataModuleFromBytes returns
// before Add when parsing fails; FindResource relies on this and dereferences it unchecked.
struct LoadedModule {
    std::filesystem::path path;
    std::unique_ptr<PeResourceImage> image;
};

// Handles are tagged numbers, not addresses: a freed handle is never handed out again,
// so a stale handle finds nothing instead of someone else's module.
class ModuleTable {
public:
    static ModuleTable& Instance() {
        static ModuleTable table;
        return table;
    }

    HINSTANCE Add(std::filesystem::path path, std::unique_ptr<PeResourceImage> image) {
        std::lock_guard lock(mutex_);
        // Chosen under the same lock as the insertion, so two threads loading at once cannot get
        // the same number.
        uintptr_t value = NextFreeHandle();
        modules_.emplace(value, std::make_shared<LoadedModule>(LoadedModule{std::move(path), std::move(image)}));
        return reinterpret_cast<HINSTANCE>(value);
    }
    bool Remove(HINSTANCE module) {
        std::lock_guard lock(mutex_);
        return modules_.erase(reinterpret_cast<uintptr_t>(module)) == 1;
    }
    // Hands out shared ownership, so a module removed by another thread during a lookup lives
    // until that lookup drops its pointer. A span taken from the image holds no such share.
    std::shared_ptr<const LoadedModule> Get(HINSTANCE module) const {
        std::lock_guard lock(mutex_);
        auto it = modules_.find(reinterpret_cast<uintptr_t>(module));
        return it == modules_.end() ? nullptr : it->second;
    }

private:
    // Handles count up; only after some two million loads in one process do they wrap
    // around, and then the ones still loaded are skipped.
    uintptr_t NextFreeHandle() {
        for (;;) {
            // The first handle is 0x7E000002 + (1 << 4) = 0x7E000012, and steps of 16 leave the
            // low four bits at 2. Counter 0x1FFFFF gives 0x7FFFFFF2, the last one allowed; the
            // next value exceeds the limit and restarts the counter at 1.
            uintptr_t value = kHandleTag + (next_++ << 4);
            if (value > kHandleLimit) {
                next_ = 1;
                continue;
            }
            if (modules_.count(value) == 0) return value;
        }
    }

    // Low bits 0x2 mark data modules, the way LoadLibraryEx marks data-file handles.
    // Handles stay below 2^31: the gauge control's parameter block carries a module
    // handle in one signed 32-bit slot, as the dialog templates' controls expect.
    static constexpr uintptr_t kHandleTag = 0x7E000002u;
    static constexpr uintptr_t kHandleLimit = 0x7FFFFFF2u;
    mutable std::mutex mutex_;
    uintptr_t next_ = 1;
    std::map<uintptr_t, std::shared_ptr<const LoadedModule>> modules_;
};

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    auto size = std::filesystem::file_size(file, ec);
    if (ec || size > PeResourceImage::kMaxFileSize) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // A short read sets the stream's fail state, so a file that shrank after its size was taken is
    // refused instead of being padded with zeros.
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) return std::nullopt;
    return bytes;
}

constexpr size_t kStringsPerBlock = 16;

}  // namespace

HINSTANCE LoadDataModule(const std::filesystem::path& file) {
    auto bytes = ReadWholeFile(file);
    if (!bytes) return nullptr;
    return LoadDataModuleFromBytes(std::move(*bytes), file);
}

HINSTANCE LoadDataModule(std::u16string_view file) {
    if (file.empty()) return nullptr;
    return LoadDataModule(std::filesystem::path(text::ToUtf8(file)));
}

HINSTANCE LoadDataModuleFromBytes(std::vector<uint8_t> bytes, const std::filesystem::path& label) {
    auto image = PeResourceImage::Parse(std::move(bytes));
    if (!image) return nullptr;
    return ModuleTable::Instance().Add(label, std::move(image));
}

bool FreeDataModule(HINSTANCE module) { return module && ModuleTable::Instance().Remove(module); }

bool IsDataModule(HINSTANCE module) { return module && ModuleTable::Instance().Get(module) != nullptr; }

std::filesystem::path DataModulePath(HINSTANCE module) {
    auto loaded = ModuleTable::Instance().Get(module);
    return loaded ? loaded->path : std::filesystem::path();
}

std::optional<std::span<const uint8_t>> FindResource(HINSTANCE module, const ResourceId& type, const ResourceId& name) {
    if (!module) return std::nullopt;
    auto loaded = ModuleTable::Instance().Get(module);
    if (!loaded) return std::nullopt;
    return loaded->image->Find(type, name);
}

std::span<const uint8_t> FindResourceData(HINSTANCE module, uint16_t type, uint16_t id) {
    return FindResource(module, ResourceId(type), ResourceId(id)).value_or(std::span<const uint8_t>());
}

std::span<const uint8_t> FindResourceData(HINSTANCE module, std::u16string_view type, std::u16string_view name) {
    if (type.empty() || name.empty()) return {};
    return FindResource(module, ResourceId::Parse(type), ResourceId::Parse(name)).value_or(std::span<const uint8_t>());
}

std::optional<std::u16string> FindStringResource(HINSTANCE module, uint32_t id) {
    if (id > 0xFFFF) return std::nullopt;
    // Id 40 lies in block 40 / 16 + 1 = 3, as entry 40 % 16 = 8. The highest id, 65535, gives
    // block 4096, so the cast loses nothing.
    auto block = FindResource(module, ResourceId(RT_STRING), ResourceId(static_cast<uint16_t>(id / kStringsPerBlock + 1)));
    if (!block) return std::nullopt;
    // A block is 16 counted strings in a row; walk to our entry, checking every length.
    size_t at = 0;
    const size_t wanted = id % kStringsPerBlock;
    for (size_t entry = 0; entry <= wanted; ++entry) {
        if (at + 2 > block->size()) return std::nullopt;
        size_t length = (*block)[at] | ((*block)[at + 1] << 8);
        at += 2;
        // The check before the length was read keeps `at` within the block, so this subtraction
        // cannot wrap. The length counts UTF-16 units of two bytes each.
        if (length * 2 > block->size() - at) return std::nullopt;
        if (entry == wanted) {
            if (length == 0) return std::nullopt;
            std::u16string result(length, u'\0');
            for (size_t i = 0; i < length; ++i) {
                // Assembled from single bytes, low byte first, so neither the host's byte order
                // nor the block's alignment matters.
                result[i] = static_cast<char16_t>((*block)[at + 2 * i] | ((*block)[at + 2 * i + 1] << 8));
            }
            return result;
        }
        at += length * 2;
    }
    return std::nullopt;
}

int LoadStringW(HINSTANCE module, uint32_t id, char16_t* buffer, int size) {
    auto found = FindStringResource(module, id);
    if (size == 0) return found ? static_cast<int>(found->size()) : 0;
    if (!buffer || size < 0) return 0;
    // One place is kept for the terminator: with size 5, a string of seven characters gives count
    // 4, buffer[4] = 0 and the answer 4. With size 1 or an absent string, just the terminator is
    // written.
    size_t count = found ? std::min(found->size(), static_cast<size_t>(size) - 1) : 0;
    if (count > 0) std::copy_n(found->data(), count, buffer);
    buffer[count] = u'\0';
    return static_cast<int>(count);
}

std::u16string LoadString(HINSTANCE module, uint32_t id) {
    auto found = FindStringResource(module, id);
    return found.value_or(std::u16string());
}

}  // namespace inkpopup::platform::resources
