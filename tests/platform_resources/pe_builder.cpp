/*
 * Lays out a resource tree as one section and wraps it in minimal PE32+ headers. The resources are
 * first sorted into nested maps of type, name and language, and the section is then appended piece
 * by piece, with earlier fields patched once later offsets are known. Directory and string offsets
 * count from the section start, while data entries hold RVAs. The byte helpers write in place and
 * need the target bytes to exist already.
 */
#include "tests/platform_resources/pe_builder.h"

#include <cstring>
#include <map>

namespace inkpopup::testing {
namespace {

constexpr uint32_t kSectionRva = 0x1000;
constexpr size_t kHeadersSize = 0x200;
constexpr size_t kPeOffset = 0x40;

// Named keys sort before numbered ones, as the directory format wants.
struct KeyLess {
    bool operator()(const PeResourceKey& a, const PeResourceKey& b) const {
        // Index 1 is the string alternative, so the greater index goes first and map iteration
        // already gives the order in which entries are written.
        if (a.index() != b.index()) return a.index() > b.index();
        return a < b;
    }
};

void Align(std::vector<uint8_t>& b, size_t to) {
    while (b.size() % to) b.push_back(0);
}

}  // namespace

void PutU16(std::vector<uint8_t>& bytes, size_t at, uint16_t v) {
    bytes[at] = v & 0xFF;
    bytes[at + 1] = v >> 8;
}
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = (v >> (8 * i)) & 0xFF;
}
uint32_t GetU32(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | bytes[at + i];
    return v;
}

BuiltPe BuildPe(const std::vector<PeResource>& resources) {
    using LangMap = std::map<uint16_t, const PeResource*>;
    using NameMap = std::map<PeResourceKey, LangMap, KeyLess>;
    std::map<PeResourceKey, NameMap, KeyLess> tree;
    // Two resources with the same type, name and language share one slot, and the later one wins.
    // The tree keeps pointers into the caller's vector.
    for (const PeResource& r : resources) tree[r.type][r.name][r.language] = &r;

    // Directories first (root, then each type's, then each name's), then data entries,
    // then name strings, then the data itself; offsets are patched in as they become known.
    std::vector<uint8_t> s;
    auto directory = [&](uint16_t named, uint16_t numbered) {
        // Answers an offset rather than a pointer, because later growth of the section may move
        // its storage. A table takes 16 bytes plus 8 for each entry.
        size_t at = s.size();
        s.resize(at + 16 + 8 * (named + numbered), 0);
        PutU16(s, at + 12, named);
        PutU16(s, at + 14, numbered);
        return at;
    };
    auto counts = [](const auto& map) {
        uint16_t named = 0, numbered = 0;
        for (const auto& [k, v] : map) (k.index() == 1 ? named : numbered)++;
        return std::pair{named, numbered};
    };
    struct Pending {
        size_t entryField;
        PeResourceKey key;
    };
    std::vector<Pending> names;
    std::vector<std::pair<size_t, const PeResource*>> dataEntries;  // (entry offset field, resource)
    // A number goes straight into its entry. A string key has to wait, as its offset is unknown
    // until the directories and data entries are laid out.
    auto setKey = [&](size_t field, const PeResourceKey& key) {
        if (key.index() == 0) PutU32(s, field, std::get<0>(key));
        else names.push_back({field, key});
    };

    auto [rn, ri] = counts(tree);
    size_t root = directory(rn, ri);
    size_t typeIndex = 0;
    for (const auto& [type, nameMap] : tree) {
        size_t entry = root + 16 + 8 * typeIndex++;
        setKey(entry, type);
        auto [nn, ni] = counts(nameMap);
        size_t typeDir = directory(nn, ni);
        // The high bit marks the offset as leading to another directory; the language level below
        // leaves it clear to point at a data entry.
        PutU32(s, entry + 4, 0x80000000u | static_cast<uint32_t>(typeDir));
        size_t nameIndex = 0;
        for (const auto& [name, langMap] : nameMap) {
            size_t nameEntry = typeDir + 16 + 8 * nameIndex++;
            setKey(nameEntry, name);
            size_t langDir = directory(0, static_cast<uint16_t>(langMap.size()));
            PutU32(s, nameEntry + 4, 0x80000000u | static_cast<uint32_t>(langDir));
            size_t langIndex = 0;
            for (const auto& [lang, res] : langMap) {
                size_t langEntry = langDir + 16 + 8 * langIndex++;
                PutU32(s, langEntry, lang);
                dataEntries.push_back({langEntry + 4, res});
            }
        }
    }
    std::vector<std::pair<size_t, const PeResource*>> dataFields;
    for (auto& [field, res] : dataEntries) {
        size_t at = s.size();
        s.resize(at + 16, 0);
        PutU32(s, field, static_cast<uint32_t>(at));
        dataFields.push_back({at, res});
    }
    for (const Pending& p : names) {
        const auto& text = std::get<1>(p.key);
        size_t at = s.size();
        s.resize(at + 2 + 2 * text.size(), 0);
        // Names are stored as a count of UTF-16 units followed by the text, without a terminator.
        PutU16(s, at, static_cast<uint16_t>(text.size()));
        for (size_t i = 0; i < text.size(); ++i) PutU16(s, at + 2 + 2 * i, text[i]);
        PutU32(s, p.entryField, 0x80000000u | static_cast<uint32_t>(at));
    }
    for (auto& [at, res] : dataFields) {
        Align(s, 8);
        size_t dataAt = s.size();
        s.insert(s.end(), res->data.begin(), res->data.end());
        // Unlike the other offsets this is an RVA: data at section offset 0x88 is recorded as
        // 0x1088.
        PutU32(s, at, kSectionRva + static_cast<uint32_t>(dataAt));
        PutU32(s, at + 4, static_cast<uint32_t>(res->data.size()));
    }
    Align(s, 0x200);

    BuiltPe pe;
    std::vector<uint8_t>& b = pe.bytes;
    b.assign(kHeadersSize, 0);
    b[0] = 'M';
    b[1] = 'Z';
    PutU32(b, 0x3C, kPeOffset);
    std::memcpy(&b[kPeOffset], "PE\0\0", 4);
    size_t coff = kPeOffset + 4;
    PutU16(b, coff, 0x8664);
    PutU16(b, coff + 2, 1);
    // The optional header is 112 fixed bytes plus 16 data directories of 8 bytes, which makes 240.
    PutU16(b, coff + 16, 240);
    PutU16(b, coff + 18, 0x2022);
    size_t opt = coff + 20;
    PutU16(b, opt, 0x20B);
    PutU32(b, opt + 32, 0x1000);  // section alignment
    PutU32(b, opt + 36, 0x200);   // file alignment
    PutU32(b, opt + 56, kSectionRva + static_cast<uint32_t>(s.size()));
    PutU32(b, opt + 60, kHeadersSize);
    PutU32(b, opt + 108, 16);
    // The resource directory is the third 8-byte slot, hence 16 bytes past the start of the table.
    PutU32(b, opt + 112 + 16, kSectionRva);
    PutU32(b, opt + 112 + 20, static_cast<uint32_t>(s.size()));
    size_t section = opt + 240;
    std::memcpy(&b[section], ".rsrc", 5);
    PutU32(b, section + 8, static_cast<uint32_t>(s.size()));
    PutU32(b, section + 12, kSectionRva);
    PutU32(b, section + 16, static_cast<uint32_t>(s.size()));
    PutU32(b, section + 20, kHeadersSize);
    PutU32(b, section + 36, 0x40000040);
    b.insert(b.end(), s.begin(), s.end());
    pe.sectionOffset = kHeadersSize;
    pe.sectionRva = kSectionRva;
    return pe;
}

}  // namespace inkpopup::testing
