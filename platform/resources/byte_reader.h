// Little-endian reads from untrusted bytes: every read is bounds-checked and answers
// nullopt instead of touching memory outside the span.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace inkpopup::platform::resources::detail {

// Holds a view of bytes it does not own, so the storage must outlive the reader and each span that
// Sub hands out. Has is the one range test: the unsigned reads and Sub call it before indexing,
// and the signed reads reinterpret the unsigned results.
class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    size_t size() const { return bytes_.size(); }
    // Subtracts instead of adding offset and count, so a huge count cannot wrap round and pass.
    // With 10 bytes, offset 8 accepts count 2 and refuses 3; offset 10 accepts only count 0.
    bool Has(uint64_t offset, uint64_t count) const {
        return offset <= bytes_.size() && count <= bytes_.size() - offset;
    }
    std::optional<uint8_t> U8(uint64_t offset) const {
        if (!Has(offset, 1)) return std::nullopt;
        return bytes_[offset];
    }
    std::optional<uint16_t> U16(uint64_t offset) const {
        if (!Has(offset, 2)) return std::nullopt;
        return static_cast<uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8));
    }
    std::optional<uint32_t> U32(uint64_t offset) const {
        if (!Has(offset, 4)) return std::nullopt;
        // Widened before shifting, because a top byte of 0x80 or more shifted by 24 would not fit
        // in an int.
        return static_cast<uint32_t>(bytes_[offset]) | (static_cast<uint32_t>(bytes_[offset + 1]) << 8) |
               (static_cast<uint32_t>(bytes_[offset + 2]) << 16) | (static_cast<uint32_t>(bytes_[offset + 3]) << 24);
    }
    std::optional<int16_t> I16(uint64_t offset) const {
        auto v = U16(offset);
        if (!v) return std::nullopt;
        return static_cast<int16_t>(*v);
    }
    std::optional<int32_t> I32(uint64_t offset) const {
        auto v = U32(offset);
        if (!v) return std::nullopt;
        return static_cast<int32_t>(*v);
    }
    std::optional<std::span<const uint8_t>> Sub(uint64_t offset, uint64_t count) const {
        if (!Has(offset, count)) return std::nullopt;
        return bytes_.subspan(offset, count);
    }

private:
    std::span<const uint8_t> bytes_;
};

}  // namespace inkpopup::platform::resources::detail
