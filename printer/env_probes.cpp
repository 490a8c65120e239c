#include <string>

#include "entry/dbglog.h"
#include "platform/chartype/chartype.h"
#include "platform/internet/internet.h"
#include "platform/kernel/library.h"
#include "platform/text/text.h"
#include "platform/ui/ui.h"
#include "printer/path_util.h"
#include "printer/sf.h"

namespace inkpopup::printer {

namespace {
// Past this length the module path is not trusted (the buffer the lookup grows to).
constexpr size_t kModulePathLimit = 1024;
}  // namespace

std::u16string GetModuleDirectory() {
    const std::u16string path =
        text::FromUtf8(platform::kernel::ModuleFileOf(reinterpret_cast<const void*>(&GetModuleDirectory)).string());
    if (path.empty() || path.size() >= kModulePathLimit) return {};
    DbgLog().Write(u"OWN = \"%s\".\n", path);
    return FolderOf(path);
}

bool IsInternetConnected() {
    // A single negative answer is asked again: the state can flip while an interface comes up.
    platform::internet::DWORD flags = 0;
    if (platform::internet::IsConnected(&flags)) return true;
    flags = 0;
    return platform::internet::IsConnected(&flags);
}

bool IsRightToLeft(win::HWND window, const char16_t* text) {
    bool answer = false;
    if (window && (static_cast<uint32_t>(win::GetWindowLongW(window, win::GWL_EXSTYLE)) &
                   win::WS_EX_RTLREADING))
        answer = true;
    else if (text)
        answer = platform::chartype::ContainsRightToLeft(text);
    rightToLeftLayout = answer;
    return answer;
}

}  // namespace inkpopup::printer
