#include "entry/context/product_resource.h"

#include <filesystem>

#include "platform/kernel/library.h"
#include "platform/resources/resources.h"
#include "platform/text/text.h"

namespace inkpopup::entry {
namespace fs = std::filesystem;
namespace {

// Names come from Windows-era data files whose case need not match the installed file:
// an exact match wins, else the one file of the folder whose name matches without
// regard to case.
fs::path LocateIgnoringCase(const fs::path& path) {
    std::error_code ec;
    if (fs::exists(path, ec) || !path.has_filename()) return path;
    fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const std::u16string wanted = text::FromUtf8(path.filename().string());
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (text::EqualsNoCase(text::FromUtf8(entry.path().filename().string()), wanted)) return entry.path();
    }
    return path;
}

}  // namespace

std::u16string OwnModuleFolder() {
    fs::path file = platform::kernel::ModuleFileOf(reinterpret_cast<const void*>(&OwnModuleFolder));
    if (file.empty()) return {};
    return text::FromUtf8(file.parent_path().string());
}

CProductResource::~CProductResource() { Release(); }

void CProductResource::Release() {
    if (m_hModule && !m_bBorrowed) platform::resources::FreeDataModule(m_hModule);
    m_hModule = nullptr;
    m_bBorrowed = 0;
    m_csPath.clear();  // the path always names the module held now, or nothing
}

void CProductResource::Borrow(HINSTANCE module) {
    Release();
    if (!module) return;
    m_hModule = module;
    m_bBorrowed = 1;
    m_csPath = text::FromUtf8(platform::resources::DataModulePath(module).string());
}

int CProductResource::LoadModule(std::u16string_view name) {
    int result = 0;
    if (m_hModule) {
        Release();
        result = 1;
    }
    if (name.empty()) return result;

    std::u16string path(name);
    if (name.find(u'/') == std::u16string_view::npos) {
        std::u16string folder = OwnModuleFolder();
        if (!folder.empty()) path = folder + u"/" + path;
    }
    fs::path file = LocateIgnoringCase(fs::path(text::ToUtf8(path)));
    HINSTANCE module = platform::resources::LoadDataModule(file);
    if (!module) return 0;
    m_hModule = module;
    m_csPath = text::FromUtf8(file.string());
    return 1;
}

}  // namespace inkpopup::entry
