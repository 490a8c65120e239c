// The call-context operations the exports hand their work to.
#include "browser/resource_modules.h"
#include "entry/context/app.h"
#include "entry/operations.h"

namespace inkpopup::entry {

bool BeginPopupContext(const std::u16string& stringResource, const std::u16string& bitmapResource,
                       const std::u16string& friendlyName, const std::u16string& stringFile) {
    const bool ok = TheApp().BeginPopupContext(stringResource.c_str(), bitmapResource.c_str(), friendlyName.c_str(),
                                               stringFile.c_str()) == 1;
    // The pages of the call come from these two modules (res addresses) and from no other.
    if (ok) {
        browser::AllowResourceModule(TheApp().StringModule());
        browser::AllowResourceModule(TheApp().BitmapModule());
    }
    return ok;
}

void EndPopupContext() {
    browser::RevokeResourceModule(TheApp().StringModule());
    browser::RevokeResourceModule(TheApp().BitmapModule());
    TheApp().EndPopupContext();
}

void SetCurrentMode(const std::u16string& upperMode) { TheApp().SetCurrentMode(upperMode); }

void ClearCurrentMode() { TheApp().SetCurrentMode(std::u16string()); }

}  // namespace inkpopup::entry
