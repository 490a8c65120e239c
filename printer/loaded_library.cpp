/*
 * Owns at most one loaded library behind an untyped handle, which is really a platform Library
 * object released from its smart pointer; loading, move assignment and destruction go through the
 * same unload, and lookups on an empty object give null.
 */
#include "printer/loaded_library.h"

#include "platform/kernel/library.h"
#include "platform/profile/profile.h"

namespace inkpopup::printer {

namespace {
platform::kernel::Library* AsLibrary(void* handle) { return static_cast<platform::kernel::Library*>(handle); }
}  // namespace

LoadedLibrary& LoadedLibrary::operator=(LoadedLibrary&& other) noexcept {
    if (this != &other) {
        Unload();
        m_handle = other.m_handle;
        other.m_handle = nullptr;
    }
    return *this;
}

bool LoadedLibrary::Load(std::u16string_view path) {
    Unload();
    if (path.empty()) return false;
    m_handle = platform::kernel::Library::Load(platform::profile::PathFromWide(path)).release();
    return m_handle != nullptr;
}

void LoadedLibrary::Unload() {
    // Deleting null does nothing, so unloading twice does no harm.
    delete AsLibrary(m_handle);
    m_handle = nullptr;
}

void* LoadedLibrary::Symbol(const char* name) const {
    return m_handle ? AsLibrary(m_handle)->Symbol(name) : nullptr;
}

void* LoadedLibrary::Ordinal(int ordinal) const {
    return m_handle && ordinal >= 0 ? AsLibrary(m_handle)->SymbolByOrdinal(static_cast<unsigned>(ordinal)) : nullptr;
}

}  // namespace inkpopup::printer
