#include "util/cache_path.h"

#include "entry/dbglog.h"
#include "platform/core/root.h"
#include "platform/text/text.h"

namespace inkpopup {

std::u16string JoinPath(const std::u16string& folder, const std::u16string& name) {
    if (folder.empty() || folder.back() == u'/') return folder + name;
    return folder + u"/" + name;
}

std::u16string CacheBaseFolder() {
    // Long paths are refused as the original buffers of 261 characters refused them.
    constexpr size_t kMaxPath = 260;
    auto common = platform::CommonAppDataFolder();
    if (platform::EnsureFolder(common)) {
        std::u16string base = text::FromUtf8(common.string());
        if (!base.empty() && base.size() < kMaxPath + 1) return base;
    }
    auto temp = platform::TempFolder();
    if (platform::EnsureFolder(temp)) return text::FromUtf8(temp.string());
    return {};
}

std::u16string NavigateHistoryPath(const std::u16string& name) {
    std::u16string base = CacheBaseFolder();
    DbgLog().Write(u"GetSaveDocumentPath : BaseDir = \"%s\".\n", base);
    if (base.empty()) return {};
    std::u16string path = JoinPath(JoinPath(base, u"VORNAK"), u"QVM3");
    if (!name.empty()) path = JoinPath(path, name);
    return path;
}

bool IsPlainFolderName(const std::u16string& name) {
    if (name == u"." || name == u"..") return false;
    // A zero character would end the name where the file system reads it ("..\0x" is "..").
    return name.find(u'/') == std::u16string::npos && name.find(u'\\') == std::u16string::npos &&
           name.find(u'\0') == std::u16string::npos;
}

}  // namespace inkpopup
