// A maker's library loaded by path for a while: symbols by name, or by ordinal (ordinal N
// is the C symbol "ordinal_N"). Move-only; unloads itself.
#pragma once

#include <string>
#include <string_view>

namespace inkpopup::printer {

class LoadedLibrary {
public:
    LoadedLibrary() = default;
    ~LoadedLibrary() { Unload(); }
    LoadedLibrary(LoadedLibrary&& other) noexcept : m_handle(other.m_handle) { other.m_handle = nullptr; }
    LoadedLibrary& operator=(LoadedLibrary&& other) noexcept;
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    // Loads the file; false when it cannot be loaded (a library already held is unloaded first).
    bool Load(std::u16string_view path);
    void Unload();
    bool IsLoaded() const { return m_handle != nullptr; }

    // Null when not loaded or not exported.
    void* Symbol(const char* name) const;
    void* Ordinal(int ordinal) const;

    // Typed lookups.
    template <class Fn>
    Fn Find(const char* name) const {
        return reinterpret_cast<Fn>(Symbol(name));
    }
    template <class Fn>
    Fn FindOrdinal(int ordinal) const {
        return reinterpret_cast<Fn>(Ordinal(ordinal));
    }

private:
    void* m_handle = nullptr;
};

}  // namespace inkpopup::printer
