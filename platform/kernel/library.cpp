/*
 * Finds, opens and queries shared objects through the dynamic loader. Library::Load settles which
 * file is meant, opens it and hands the handle to a Library, whose destructor closes it. Symbol
 * pointers should therefore not be used after their Library is gone. ModuleFileOf works without a
 * Library and asks the loader which module contains an address.
 */
#include "platform/kernel/library.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <system_error>

#include "platform/kernel/os_version.h"
#include "platform/text/text.h"

namespace inkpopup::platform::kernel {

namespace fs = std::filesystem;

namespace {

// The file in `folder` whose name equals `name` without regard to case; empty when none.
fs::path FindIgnoringCase(const fs::path& folder, const fs::path& name) {
    std::error_code ec;
    const std::u16string wanted = text::FromUtf8(name.string());
    // A folder that cannot be opened sets ec and yields no entries, so the result is empty. Of
    // several names differing only in case, the first one listed is taken.
    for (const auto& entry : fs::directory_iterator(folder.empty() ? fs::path(".") : folder, ec)) {
        if (text::EqualsNoCase(text::FromUtf8(entry.path().filename().string()), wanted)) {
            return entry.path();
        }
    }
    return {};
}

// Where a library given as `path` is actually found; empty when it is nowhere.
fs::path Locate(const fs::path& path) {
    std::error_code ec;
    // An exact match wins, and the folder is scanned only without one.
    if (fs::exists(path, ec)) {
        return path;
    }
    return FindIgnoringCase(path.parent_path(), path.filename());
}

}  // namespace

std::string OrdinalSymbolName(unsigned ordinal) { return "ordinal_" + std::to_string(ordinal); }

std::unique_ptr<Library> Library::Load(const fs::path& path, std::string* error) {
    auto fail = [&](const std::string& why) -> std::unique_ptr<Library> {
        if (error != nullptr) {
            *error = why;
        }
        return nullptr;
    };
    if (path.empty()) {
        return fail("no library named");
    }
    fs::path file;
    const bool bareName = path.string().find('/') == std::string::npos;
    if (bareName) {
        file = Locate(SystemFolder() / path);
        if (file.empty()) {
            file = path;  // let the dynamic loader search its own places
        }
    } else {
        file = Locate(path);
        if (file.empty()) {
            return fail(path.string() + ": no such file");
        }
    }
    ::dlerror();
    // RTLD_NOW makes an unresolved symbol fail here, where it can be reported, rather than at a
    // later call.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror clears its message when read, so it is called once and kept.
        const char* why = ::dlerror();
        return fail(why != nullptr ? why : "cannot load " + file.string());
    }
    return std::unique_ptr<Library>(new Library(handle, std::move(file)));
}

// Load passes only a non-null handle, so the destructor needs no check.
Library::Library(void* handle, fs::path path) : handle_(handle), path_(std::move(path)) {}

Library::~Library() { ::dlclose(handle_); }

void* Library::Symbol(std::string_view name) const {
    if (name.empty()) {
        return nullptr;
    }
    // A string_view need not end in a null character, which dlsym requires, hence the copy.
    return ::dlsym(handle_, std::string(name).c_str());
}

void* Library::SymbolByOrdinal(unsigned ordinal) const { return Symbol(OrdinalSymbolName(ordinal)); }

fs::path ModuleFileOf(const void* address) {
    Dl_info info{};
    link_map* map = nullptr;
    if (address == nullptr || ::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) {
        return {};
    }
    std::error_code ec;
    if (map == nullptr || map->l_name == nullptr || map->l_name[0] == '\0') {
        // The main program's link map entry has no name.
        fs::path self = fs::read_symlink("/proc/self/exe", ec);
        return ec ? fs::path() : self;
    }
    // The loader may hold a relative name, which is resolved against the current folder; if that
    // fails, the name is returned as it is.
    fs::path file = fs::absolute(map->l_name, ec);
    return ec ? fs::path(map->l_name) : file;
}

}  // namespace inkpopup::platform::kernel
