// The call-context operations the exports hand their work to.
#include "entry/context/app.h"
#include "entry/operations.h"

namespace inkpopup::entry {

bool BeginPopupContext(const std::u16string& stringResource, const std::u16string& bitmapResource,
                       const std::u16string& friendlyName, const std::u16string& stringFile) {
    // The arguments are strings, so the pointers are never null and the null check on the friendly
    // name cannot trigger from here. An empty module name still counts as left out and makes that
    // slot borrow.
    return TheApp().BeginPopupContext(stringResource.c_str(), bitmapResource.c_str(), friendlyName.c_str(),
                                      stringFile.c_str()) == 1;
}

void EndPopupContext() { TheApp().EndPopupContext(); }

void SetCurrentMode(const std::u16string& upperMode) { TheApp().SetCurrentMode(upperMode); }

void ClearCurrentMode() { TheApp().SetCurrentMode(std::u16string()); }

}  // namespace inkpopup::entry
