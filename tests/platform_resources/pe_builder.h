// Builds small PE32+ images with a resource section in memory, so tests can shape the
// resource tree (names, languages, damaged offsets) byte by byte.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace inkpopup::testing {

using PeResourceKey = std::variant<uint16_t, std::u16string>;

struct PeResource {
    PeResourceKey type;
    PeResourceKey name;
    uint16_t language = 0;
    std::vector<uint8_t> data;
};

struct BuiltPe {
    std::vector<uint8_t> bytes;
    size_t sectionOffset = 0;  // file offset of the resource section
    uint32_t sectionRva = 0;
};

BuiltPe BuildPe(const std::vector<PeResource>& resources);

// Little-endian patching helpers.
void PutU16(std::vector<uint8_t>& bytes, size_t at, uint16_t v);
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v);
uint32_t GetU32(const std::vector<uint8_t>& bytes, size_t at);

}  // namespace inkpopup::testing
