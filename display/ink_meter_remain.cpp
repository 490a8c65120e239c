// The single-cartridge views of the ink meter (display types 30 and 40).
#include "display/ink_meter.h"
#include "platform/resources/resources.h"

namespace inkpopup::display {

using namespace win;

// Builds the list that both single views take. One record at level 40 gives 2, 100, 40 and then
// fourteen zeros.
std::vector<int32_t> CInkMeter::RemainList(int32_t level) const {
    std::vector<int32_t> list(17, 0);
    list[0] = GetCartridgeCount() + 1;
    list[1] = 100;
    list[2] = level;
    return list;
}

// Returns 0 only for a null dialog. Other display types and an empty record list also give 1, so
// the result does not tell whether a view was set up.
int CInkMeter::InitRemainView(HWND dialog) {
    if (!dialog) return 0;
    if (displayType != 30 && displayType != 40) return 1;
    // A template shared with the gauge row may hold the first gauge: the single view
    // takes its place.
    if (HWND gauge = GetDlgItem(dialog, kFirstGaugeItem)) ShowWindow(gauge, SW_HIDE);
    m_nDefaultCount = 0;
    if (m_cartridges.empty()) return 1;
    if (displayType == 30) {
        // Both modules must be set before attaching, because the dial's window class is registered
        // under m_hInstance.
        m_view.m_hInstance = stringModule;
        m_view.m_hIconModule = resourceModule;
        m_view.AttachToDialog(dialog);
        // The bar is hidden only once the dial window exists.
        if (m_view.m_hWnd) {
            m_view.Show();
            if (HWND bar = GetDlgItem(dialog, kItemShutOffBar)) ShowWindow(bar, SW_HIDE);
        }
        return 1;
    }
    HWND control = GetDlgItem(dialog, kItemShutOffBar);
    if (control && m_bar.Attach(control)) {
        m_bar.iconModule = resourceModule;
        ShowWindow(control, SW_SHOW);
        // The client rectangle is read before the first Recalc. The fields then change one at a
        // time, and only the last Recalc, with all of them set, gets true.
        GetClientRect(control, &m_bar.client);
        m_bar.endIcon.reserved1 = 140;
        m_bar.lowIcon.reserved1 = 140;
        m_bar.barColor = 0x00FF00;
        m_bar.Recalc(false);
        m_bar.backColor = 0xFFFFFF;
        m_bar.Recalc(false);
        m_bar.maxValue = 100;
        m_bar.Recalc(false);
        m_bar.minValue = 0;
        m_bar.Recalc(false);
        m_bar.value = 0;
        m_bar.Recalc(true);
    }
    std::u16string caption = platform::resources::LoadString(stringModule, 17508);
    // An empty string leaves the caption of the template in place.
    if (!caption.empty())
        if (HWND h = GetDlgItem(dialog, kItemSingleCaption)) SetWindowTextW(h, caption.c_str());
    for (int item : {kItemDialPlaceholder, kItemSingleLabel1, kItemSingleLabel2})
        if (HWND h = GetDlgItem(dialog, item)) ShowWindow(h, SW_HIDE);
    return 1;
}

void CInkMeter::UpdateRemainView(int show) {
    if (m_cartridges.empty()) return;
    const CCartridgeElement& r = m_cartridges.front();
    if (displayType == 30) {
        if (show != 1 || IsLevelUnavailable()) {
            m_view.SetState(6);
            return;
        }
        // The end state replaces the level before the marker tests, so it wins over them: level
        // 254 with state 2 is listed as 1 and ends in state 4, not 5.
        const int32_t level = r.state == 2 ? 1 : r.level;
        m_view.SetValues(RemainList(level));
        if (level == 253) {
            m_view.SetState(1);
            return;
        }
        if (level == 254 || level == 255) {
            m_view.SetState(5);
            return;
        }
        m_view.SetLowThreshold(20);
        m_view.SetState(r.state == 2 ? 4 : r.state == 1 ? 3 : 2);
        return;
    }
    if (displayType != 40) return;
    if (HWND bar = m_bar.GetSafeHwnd()) EnableWindow(bar, TRUE);
    if (show != 1 || IsLevelUnavailable()) {
        m_bar.ShowUnavailable();
        return;
    }
    const int32_t level = r.level;
    m_bar.SetValues(RemainList(level));
    // Here the level is tested as recorded, so 254 and 255 show the end whatever the state says.
    if (level == 254 || level == 255) {
        m_bar.ShowEnd();
        return;
    }
    if (level == 253) {
        // Level 253 shows an empty bar without an icon and skips the state.
        m_bar.SetIcon(nullptr);
        m_bar.value = 0;
        m_bar.Recalc(true);
        return;
    }
    m_bar.lowThreshold = 20;
    if (r.state == 2) {
        m_bar.ShowEnd();
    } else if (r.state == 1) {
        m_bar.SetIcon(&m_bar.lowIcon);
        m_bar.barColor = m_bar.yellowColor;
        m_bar.Recalc(false);
    } else {
        m_bar.ShowNormal();
    }
}

}  // namespace inkpopup::display
