// The small text files of the printer inventory: "[Section]" lines and "Key=Value" lines,
// UTF-8, values percent-escaped where a plain text would not survive the round trip.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace inkpopup::platform::spooler {

class RecordFile {
public:
    struct Entry {
        std::string key;
        std::u16string value;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
        // The first value of a key (keys compared exactly), or empty.
        std::u16string Get(std::string_view key) const;
        // Every value of a key, in file order.
        std::vector<std::u16string> GetAll(std::string_view key) const;
        uint32_t GetNumber(std::string_view key, uint32_t fallback) const;
        void Add(std::string key, std::u16string_view value) { entries.push_back(Entry{std::move(key), std::u16string(value)}); }
        void AddNumber(std::string key, uint32_t value, bool hex = false);
    };

    std::vector<Section> sections;

    // nullopt when the file cannot be read.
    static std::optional<RecordFile> Load(const std::filesystem::path& file);
    static RecordFile Parse(std::string_view bytes);
    std::string Text() const;
    // Written with an atomic replace.
    bool Save(const std::filesystem::path& file) const;

    const Section* Find(std::string_view name) const;
    Section* FindMutable(std::string_view name) { return const_cast<Section*>(Find(name)); }
    Section& Add(std::string name);
};

// A file name for a record of this name (see spooler.h), without the extension.
std::string EncodeFileName(std::u16string_view name);

}  // namespace inkpopup::platform::spooler
