// Dynamic libraries (LoadLibraryW, GetProcAddress by name and by ordinal, FreeLibrary,
// GetModuleFileNameW) on ELF shared objects.
//
// ORDINAL CONVENTION. An ELF library has no export ordinals, so a library that offers an
// entry point by ordinal N exports it as the C symbol named "ordinal_N" (N in decimal,
// no leading zeros: "ordinal_2", "ordinal_12"). SymbolByOrdinal(N) looks up exactly that
// name. A library may export the same function under its own name as well:
//     extern "C" LONG ordinal_2(HKEY key, const char16_t* sub, HKEY* out) { ... }
// The maker's libraries and our simulator stand-ins follow this convention.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace inkpopup::platform::kernel {

// "ordinal_<n>".
std::string OrdinalSymbolName(unsigned ordinal);

class Library {
public:
    // Loads a shared object (all symbols bound now, kept private to it). A path whose
    // last part is missing is also looked up in its folder without regard to case, as
    // file names from Windows-era data files ("K_QHMRT1.DLL") do not always match the
    // installed case. A bare name (no '/') is looked for in SystemFolder() first, then
    // where the dynamic loader looks. Null on failure; *error gets the loader's message.
    static std::unique_ptr<Library> Load(const std::filesystem::path& path, std::string* error = nullptr);

    ~Library();  // FreeLibrary
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // GetProcAddress: null when the library does not export it.
    void* Symbol(std::string_view name) const;
    void* SymbolByOrdinal(unsigned ordinal) const;

    template <class F>
    F Function(std::string_view name) const {
        return reinterpret_cast<F>(Symbol(name));
    }
    template <class F>
    F FunctionByOrdinal(unsigned ordinal) const {
        return reinterpret_cast<F>(SymbolByOrdinal(ordinal));
    }

    // The file actually loaded.
    const std::filesystem::path& path() const { return path_; }
    void* nativeHandle() const { return handle_; }

private:
    Library(void* handle, std::filesystem::path path);
    void* handle_;
    std::filesystem::path path_;
};

// GetModuleFileNameW for the module (shared object or main program) containing `address`,
// e.g. the address of one of the module's own functions: an absolute path, empty when the
// address belongs to no loaded module.
std::filesystem::path ModuleFileOf(const void* address);

}  // namespace inkpopup::platform::kernel
