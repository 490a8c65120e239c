// The single-instance and close operations the exports hand their work to.
#include "entry/context/multi_exec.h"
#include "entry/operations.h"

namespace inkpopup::entry {

bool CheckInkPopupInstance(const std::u16string& modeText, const std::u16string& friendlyName) {
    // What killed popups left behind goes first, so it never piles up.
    win::SweepWindowStation();
    return InkPopupGuard().CheckAndLock(modeText.c_str(), friendlyName) == 1;
}

void EndInkPopupInstance() { InkPopupGuard().EndStartUp(); }

void CloseAllPopups() { CloseEveryInkPopup(); }

int32_t ClosePopupOfPrinter(const std::u16string& friendlyName) {
    CloseInkPopupOfPrinter(friendlyName);
    return 0;
}

}  // namespace inkpopup::entry
