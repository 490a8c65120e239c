// The resource section of a PE/COFF image, read as data.
//
// Nothing of the image is run or relocated: the file's bytes are kept in memory and the
// resource directory tree (type, name, language) is indexed once. Every offset and size
// in the file is treated as untrusted: a directory, name or data entry that points
// outside the file or its section is skipped, so a damaged image yields fewer resources,
// never a read past the data.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace inkpopup::platform::resources {

// Resource types (their numbers are the Windows ones: resource files carry them).
constexpr uint16_t RT_CURSOR = 1;
constexpr uint16_t RT_BITMAP = 2;
constexpr uint16_t RT_ICON = 3;
constexpr uint16_t RT_MENU = 4;
constexpr uint16_t RT_DIALOG = 5;
constexpr uint16_t RT_STRING = 6;
constexpr uint16_t RT_FONTDIR = 7;
constexpr uint16_t RT_FONT = 8;
constexpr uint16_t RT_ACCELERATOR = 9;
constexpr uint16_t RT_RCDATA = 10;
constexpr uint16_t RT_MESSAGETABLE = 11;
constexpr uint16_t RT_GROUP_CURSOR = 12;
constexpr uint16_t RT_GROUP_ICON = 14;
constexpr uint16_t RT_VERSION = 16;
constexpr uint16_t RT_HTML = 23;

constexpr uint16_t LANG_NEUTRAL = 0x0000;
constexpr uint16_t LANG_ENGLISH_US = 0x0409;

// A resource type or name: a 16-bit number or a string. Strings compare without regard to
// case, as resource compilers store them upper-cased and lookups ignore case.
class ResourceId {
public:
    ResourceId(uint16_t number) : number_(number) {}  // NOLINT: numbers are the common case
    explicit ResourceId(std::u16string name) : isName_(true), name_(std::move(name)) {}
    // "#123" means the number 123 (the resource-script convention); anything else is a name.
    static ResourceId Parse(std::u16string_view text);

    bool IsName() const { return isName_; }
    uint16_t Number() const { return number_; }
    const std::u16string& Name() const { return name_; }
    bool operator==(const ResourceId& other) const;

private:
    bool isName_ = false;
    uint16_t number_ = 0;
    std::u16string name_;
};

struct ResourceEntry {
    ResourceId type;
    ResourceId name;
    uint16_t language = 0;
    uint32_t codePage = 0;
    std::span<const uint8_t> data;  // into the image's bytes
};

class PeResourceImage {
public:
    // Guards against absurd inputs; real resource modules are far below these.
    static constexpr size_t kMaxFileSize = 256u << 20;
    static constexpr size_t kMaxEntries = 1u << 16;

    // The image, or null when the bytes are not a well-formed PE/COFF image (MZ header,
    // PE signature, PE32 or PE32+ optional header, a section table whose raw data lies in
    // the file) with a resource directory in one of its sections.
    static std::unique_ptr<PeResourceImage> Parse(std::vector<uint8_t> bytes);

    PeResourceImage(const PeResourceImage&) = delete;
    PeResourceImage& operator=(const PeResourceImage&) = delete;

    // The bytes of a resource. Language: the one asked for, else neutral, else US English,
    // else the first stored. nullopt when absent (an empty resource is found and empty).
    std::optional<std::span<const uint8_t>> Find(const ResourceId& type, const ResourceId& name) const;
    std::optional<std::span<const uint8_t>> Find(const ResourceId& type, const ResourceId& name,
                                                 uint16_t language) const;

    const std::vector<ResourceEntry>& Entries() const { return entries_; }

private:
    PeResourceImage() = default;
    void BuildIndex();

    std::vector<uint8_t> bytes_;
    std::vector<ResourceEntry> entries_;
    // Made once after the walk, so a lookup costs the same in a module of 10 entries or
    // of 65 536: the first entry of each (type, name, language), and of each (type, name).
    std::unordered_map<std::u16string, size_t> byLanguage_;
    std::unordered_map<std::u16string, size_t> byName_;
};

}  // namespace inkpopup::platform::resources
