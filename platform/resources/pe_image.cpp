/*
 * Reads the resources out of a PE file held in memory and answers lookups by type, name and
 * language. Parse takes over the bytes, ReadLayout checks the headers and sections,
 * DirectoryWalker collects the entries of the three-level resource tree, and BuildIndex makes the
 * tables that Find uses. The entries' data are spans into the image's own byte buffer, so that
 * buffer must not change after the walk and results are valid only as long as the image lives. A
 * broken header fails the whole parse, while a broken tree entry is merely skipped.
 */
#include "platform/resources/pe_image.h"

#include "platform/resources/byte_reader.h"
#include "platform/text/text.h"

namespace inkpopup::platform::resources {
namespace {

using detail::ByteReader;

constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr uint32_t kResourceDirectoryIndex = 2;
constexpr uint32_t kHighBit = 0x80000000u;
constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kDirectoryHeaderSize = 16;
constexpr size_t kDirectoryEntrySize = 8;
constexpr size_t kDataEntrySize = 16;

struct Section {
    uint32_t virtualAddress = 0;
    uint32_t rawSize = 0;
    uint32_t rawOffset = 0;
};

// Where an RVA's bytes lie in the file. Only bytes that the file holds count: data the
// loader would zero-fill beyond a section's raw size are not resource data we can hand out.
class SectionMap {
public:
    // Each section's raw range must already lie inside the file, as ReadLayout ensures; the
    // subspan calls below do not test it again.
    SectionMap(std::span<const uint8_t> file, std::vector<Section> sections)
        : file_(file), sections_(std::move(sections)) {}

    std::optional<std::span<const uint8_t>> Span(uint32_t rva, uint32_t size) const {
        for (const Section& s : sections_) {
            if (rva < s.virtualAddress) continue;
            uint64_t inSection = static_cast<uint64_t>(rva) - s.virtualAddress;
            // An empty range exactly at the end of the raw data is accepted. With a raw size of
            // 0x200, offset 0x200 passes for size 0 and moves on to the next section for any other
            // size.
            if (inSection >= s.rawSize && !(inSection == s.rawSize && size == 0)) continue;
            // A range that starts in this section but runs past its raw data is refused, never
            // continued into the next section.
            if (size > s.rawSize - inSection) return std::nullopt;
            return file_.subspan(s.rawOffset + inSection, size);
        }
        return std::nullopt;
    }
    // From an RVA to the end of its section's raw data.
    std::optional<std::span<const uint8_t>> Rest(uint32_t rva) const {
        for (const Section& s : sections_) {
            if (rva < s.virtualAddress) continue;
            uint64_t inSection = static_cast<uint64_t>(rva) - s.virtualAddress;
            // Unlike Span, this needs at least one byte, so the returned span is never empty.
            if (inSection >= s.rawSize) continue;
            return file_.subspan(s.rawOffset + inSection, s.rawSize - inSection);
        }
        return std::nullopt;
    }

private:
    std::span<const uint8_t> file_;
    std::vector<Section> sections_;
};

struct ImageLayout {
    std::vector<Section> sections;
    uint32_t resourceRva = 0;
};

std::optional<ImageLayout> ReadLayout(const ByteReader& file) {
    if (file.U16(0) != uint16_t{0x5A4D}) return std::nullopt;  // "MZ"
    auto peOffset = file.U32(0x3C);
    if (!peOffset || file.U32(*peOffset) != uint32_t{0x00004550}) return std::nullopt;  // "PE\0\0"
    // The COFF header starts after the four signature bytes and is 20 bytes long; the optional
    // header follows it.
    uint64_t coff = static_cast<uint64_t>(*peOffset) + 4;
    auto sectionCount = file.U16(coff + 2);
    auto optionalSize = file.U16(coff + 16);
    if (!sectionCount || !optionalSize || *sectionCount == 0) return std::nullopt;
    uint64_t optional = coff + 20;
    if (!file.Has(optional, *optionalSize)) return std::nullopt;
    // A reader limited to the declared optional header, so a short one fails here and does not
    // pick up section table bytes as directory fields.
    ByteReader header(*file.Sub(optional, *optionalSize));
    auto magic = header.U16(0);
    uint64_t countOffset = 0;
    uint64_t directoriesOffset = 0;
    if (magic == kPe32Magic) {
        countOffset = 92;
        directoriesOffset = 96;
    } else if (magic == kPe32PlusMagic) {
        // The 64-bit format's wider fields move the directory count and the table 16 bytes further
        // on.
        countOffset = 108;
        directoriesOffset = 112;
    } else {
        return std::nullopt;
    }
    auto directoryCount = header.U32(countOffset);
    // The resource directory has index 2, so at least three directories must be declared. Its
    // address is then at 96 + 16 = 112 in PE32 and 112 + 16 = 128 in PE32+.
    if (!directoryCount || *directoryCount <= kResourceDirectoryIndex) return std::nullopt;
    auto resourceRva = header.U32(directoriesOffset + 8 * kResourceDirectoryIndex);
    if (!resourceRva || *resourceRva == 0) return std::nullopt;

    // The section table is found through the declared optional header size, not through a fixed
    // size for the format.
    uint64_t table = optional + *optionalSize;
    if (!file.Has(table, static_cast<uint64_t>(*sectionCount) * kSectionHeaderSize)) return std::nullopt;
    std::vector<Section> sections;
    sections.reserve(*sectionCount);
    for (uint32_t i = 0; i < *sectionCount; ++i) {
        uint64_t at = table + i * kSectionHeaderSize;
        Section s{*file.U32(at + 12), *file.U32(at + 16), *file.U32(at + 20)};
        if (s.rawSize == 0) s.rawOffset = 0;  // nothing in the file; the offset means nothing
        if (!file.Has(s.rawOffset, s.rawSize)) return std::nullopt;  // a truncated image
        sections.push_back(s);
    }
    return ImageLayout{std::move(sections), *resourceRva};
}

class DirectoryWalker {
public:
    // Keeps references to the map and the output vector, so both must outlive the walker.
    DirectoryWalker(std::span<const uint8_t> root, const SectionMap& map, std::vector<ResourceEntry>& out)
        : root_(root), map_(map), out_(out) {}

    // Must have succeeded for an offset before ForEachEntry is called on it, because that method
    // dereferences the counts and entry fields without testing them.
    bool IsDirectory(uint32_t offset) const {
        auto named = root_.U16(offset + 12);
        auto numbered = root_.U16(offset + 14);
        if (!named || !numbered) return false;
        return root_.Has(offset + kDirectoryHeaderSize,
                         (static_cast<uint64_t>(*named) + *numbered) * kDirectoryEntrySize);
    }

    void Walk() {
        // The levels are type, name and language. A set high bit in a target marks a subdirectory,
        // whose offset counts from the root; entries of the wrong kind for their level are passed
        // over.
        ForEachEntry(0, [&](const ResourceId& type, uint32_t target) {
            if (!(target & kHighBit)) return;
            uint32_t names = target & ~kHighBit;
            if (!IsDirectory(names)) return;
            ForEachEntry(names, [&](const ResourceId& name, uint32_t nameTarget) {
                if (!(nameTarget & kHighBit)) return;
                uint32_t languages = nameTarget & ~kHighBit;
                if (!IsDirectory(languages)) return;
                ForEachEntry(languages, [&](const ResourceId& language, uint32_t dataTarget) {
                    // At the last level the target must be a data entry and the language a number.
                    if ((dataTarget & kHighBit) || language.IsName()) return;
                    AddData(type, name, language.Number(), dataTarget);
                });
            });
        });
    }

private:
    template <class F>
    void ForEachEntry(uint32_t directory, F&& f) {
        // Named entries come first and numbered ones follow directly, so both counts form one run.
        uint32_t count = static_cast<uint32_t>(*root_.U16(directory + 12)) + *root_.U16(directory + 14);
        for (uint32_t i = 0; i < count && out_.size() < PeResourceImage::kMaxEntries && budget_ > 0; ++i, --budget_) {
            uint64_t at = directory + kDirectoryHeaderSize + static_cast<uint64_t>(i) * kDirectoryEntrySize;
            uint32_t nameField = *root_.U32(at);
            uint32_t target = *root_.U32(at + 4);
            std::optional<ResourceId> id;
            // With the high bit set, the rest is the offset of a name string from the root;
            // otherwise the field is a number. A number above 0xFFFF gives no id and the entry is
            // skipped.
            if (nameField & kHighBit) {
                id = ReadName(nameField & ~kHighBit);
            } else if (nameField <= 0xFFFF) {
                id = ResourceId(static_cast<uint16_t>(nameField));
            }
            if (id) f(*id, target);
        }
    }

    std::optional<ResourceId> ReadName(uint32_t offset) const {
        auto length = root_.U16(offset);
        if (!length) return std::nullopt;
        // The name is a length in 16-bit units followed by that many units, with no terminator.
        // They are assembled from bytes, so the string may lie at an odd offset.
        auto chars = root_.Sub(offset + 2, static_cast<uint64_t>(*length) * 2);
        if (!chars) return std::nullopt;
        std::u16string name(*length, u'\0');
        for (size_t i = 0; i < name.size(); ++i) name[i] = static_cast<char16_t>((*chars)[2 * i] | ((*chars)[2 * i + 1] << 8));
        return ResourceId(std::move(name));
    }

    void AddData(const ResourceId& type, const ResourceId& name, uint16_t language, uint32_t offset) {
        if (!root_.Has(offset, kDataEntrySize)) return;
        // Directory offsets count from the root, but the data entry stores an RVA, so the section
        // map must translate it. Data that the file does not fully hold drops the entry.
        auto data = map_.Span(*root_.U32(offset), *root_.U32(offset + 4));
        if (!data) return;
        out_.push_back(ResourceEntry{type, name, language, *root_.U32(offset + 8), *data});
    }

    // Directories may share subdirectories, so a small file can describe a huge tree;
    // the walk examines a bounded number of directory entries in all.
    static constexpr size_t kEntryBudget = 1u << 20;

    ByteReader root_;
    const SectionMap& map_;
    size_t budget_ = kEntryBudget;
    std::vector<ResourceEntry>& out_;
};

// The key of a type and name in the lookup tables: each id as a tag (number or name), then
// the number, or the length and the upper-cased name, so that no two ids share a key.
void AppendKey(std::u16string& key, const ResourceId& id) {
    if (id.IsName()) {
        key.push_back(u'N');
        // The length is split over two units, low half first: a name of 5 characters adds 5 and 0.
        key.push_back(static_cast<char16_t>(id.Name().size() & 0xFFFF));
        key.push_back(static_cast<char16_t>(id.Name().size() >> 16));
        key += text::ToUpper(id.Name());
    } else {
        key.push_back(u'#');
        key.push_back(static_cast<char16_t>(id.Number()));
    }
}

std::u16string NameKey(const ResourceId& type, const ResourceId& name) {
    std::u16string key;
    AppendKey(key, type);
    AppendKey(key, name);
    return key;
}

std::u16string LanguageKey(std::u16string nameKey, uint16_t language) {
    // The key is taken by value, so the caller's copy stays usable for further languages.
    nameKey.push_back(static_cast<char16_t>(language));
    return nameKey;
}

}  // namespace

ResourceId ResourceId::Parse(std::u16string_view text) {
    // A hash and decimal digits up to 65535 make a number: "#007" is 7. Everything else stays a
    // name with its hash, such as "#", "#12a" or "#70000". The limit is tested after each digit,
    // so a long run of digits cannot overflow value.
    if (text.size() >= 2 && text[0] == u'#') {
        uint32_t value = 0;
        bool digits = true;
        for (char16_t c : text.substr(1)) {
            if (c < u'0' || c > u'9') {
                digits = false;
                break;
            }
            value = value * 10 + (c - u'0');
            if (value > 0xFFFF) {
                digits = false;
                break;
            }
        }
        if (digits) return ResourceId(static_cast<uint16_t>(value));
    }
    return ResourceId(std::u16string(text));
}

bool ResourceId::operator==(const ResourceId& other) const {
    // A number never equals a name, even if the name spells the same digits.
    if (isName_ != other.isName_) return false;
    return isName_ ? text::EqualsNoCase(name_, other.name_) : number_ == other.number_;
}

std::unique_ptr<PeResourceImage> PeResourceImage::Parse(std::vector<uint8_t> bytes) {
    if (bytes.size() > kMaxFileSize) return nullptr;
    std::unique_ptr<PeResourceImage> image(new PeResourceImage());
    // Moved into the image before anything takes a span of it, because the entries found later
    // point into this buffer.
    image->bytes_ = std::move(bytes);
    ByteReader file(image->bytes_);
    auto layout = ReadLayout(file);
    if (!layout) return nullptr;
    SectionMap map(image->bytes_, std::move(layout->sections));
    // The tree is read from the resource address to the end of that section's raw data; the size
    // declared in the directory table is not consulted.
    auto root = map.Rest(layout->resourceRva);
    if (!root) return nullptr;
    DirectoryWalker walker(*root, map, image->entries_);
    // Walk starts at the root without testing it, so the test has to happen here. A valid root
    // without usable entries still gives an image, one in which each lookup fails.
    if (!walker.IsDirectory(0)) return nullptr;
    walker.Walk();
    image->BuildIndex();
    return image;
}

void PeResourceImage::BuildIndex() {
    byName_.reserve(entries_.size());
    byLanguage_.reserve(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) {
        std::u16string key = NameKey(entries_[i].type, entries_[i].name);
        // With duplicates try_emplace keeps the first entry. The language key has to be built
        // before the next line moves key away.
        byLanguage_.try_emplace(LanguageKey(key, entries_[i].language), i);
        byName_.try_emplace(std::move(key), i);
    }
}

std::optional<std::span<const uint8_t>> PeResourceImage::Find(const ResourceId& type, const ResourceId& name) const {
    return Find(type, name, LANG_NEUTRAL);
}

std::optional<std::span<const uint8_t>> PeResourceImage::Find(const ResourceId& type, const ResourceId& name,
                                                              uint16_t language) const {
    const std::u16string key = NameKey(type, name);
    auto first = byName_.find(key);
    // Past this point the name exists in some language, so the lookup can no longer fail.
    if (first == byName_.end()) return std::nullopt;
    // Tries the requested language, then neutral, then US English. If none of them exists, the
    // first entry found in the directory for this type and name is returned.
    for (uint16_t wanted : {language, LANG_NEUTRAL, LANG_ENGLISH_US}) {
        auto found = byLanguage_.find(LanguageKey(key, wanted));
        if (found != byLanguage_.end()) return entries_[found->second].data;
    }
    return entries_[first->second].data;
}

}  // namespace inkpopup::platform::resources
