/*
 * Turns a list of cartridge records into command blocks and sends them as WM_USER messages to the
 * gauge controls of a dialog. Display types 10, 11 and 12 set up one control per record, while
 * type 20 sets up only the first control, as a segmented gauge. InitGauges sends the setup
 * commands and UpdateGauges then sends levels and states. Both walk the records by position, so
 * record k belongs to gauge k + 1 and the list must not change between the two calls. Without
 * records, InitGauges counts the controls it finds, and GetCartridgeCount reports that number.
 */
#include "display/ink_meter.h"

#include <algorithm>

#include "display/gauge_state.h"
#include "platform/ui/ui.h"
#include "printer/sf.h"

namespace inkpopup::display {

using namespace win;

namespace {

constexpr int kItemLevelCaption = 315;
constexpr int kItemSingleName = 17556;
constexpr int kItemSingleSubName = 17557;
constexpr int kLastSegmentSlot = 7;

// The second scan stops at b, so a string of nothing but blanks gives an empty result and the
// length passed to substr never wraps below zero.
std::u16string Trim(const std::u16string& s) {
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    size_t b = 0, e = s.size();
    while (b < e && blank(s[b])) ++b;
    while (e > b && blank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Codes that stand for a condition, not a quantity. 252 is not among them: UpdateGauge treats it
// as a level and limits it to 100.
bool IsMarker(int level) { return level == 128 || level == 251 || level == 253 || level == 254 || level == 255; }

// The send returns only after the control has handled the message, so callers may pass a block on
// their own stack and change it for the next command.
void Send(HWND dialog, int item, int command, const GaugeBlock* block) {
    SendDlgItemMessageW(dialog, item, WM_USER, static_cast<WPARAM>(command), reinterpret_cast<LPARAM>(block));
}

// Gauge indexes start at 1: index 1 is item 17560 and index 15 is item 17574.
int ItemOf(int index) { return kFirstGaugeItem + index - 1; }

// Only the upper bound is tested here, so callers start counting at 1.
bool HasItem(HWND dialog, int index) { return index <= kMaxGauges && GetDlgItem(dialog, ItemOf(index)) != nullptr; }

}  // namespace

CCartridgeElement::CCartridgeElement(std::u16string n, std::u16string sub, int32_t code, int32_t l1, int32_t l2,
                                     int32_t l, int32_t st, int32_t ex)
    : colorCode(code), level1(l1), level2(l2), level(l), state(st), extra(ex), name(std::move(n)), subName(std::move(sub)) {}

int CInkMeter::AddCartridge(const std::u16string& text, int32_t colorCode, int32_t level1, int32_t level2,
                            int32_t level, int32_t state, int32_t extra) {
    // A rejected record leaves no gap in the list, so the next accepted one takes its position and
    // therefore its gauge.
    if (colorCode == 0) return 0;
    std::u16string name = text, sub;
    size_t bar = text.find(u'|');
    // Splits at the first bar only: "A | B|C" gives the name "A" and the sub-name "B|C". Text
    // without a bar is kept as it is, untrimmed, with an empty sub-name.
    if (!text.empty() && bar != std::u16string::npos) {
        name = Trim(text.substr(0, bar));
        sub = Trim(text.substr(bar + 1));
    }
    m_cartridges.emplace_back(std::move(name), std::move(sub), colorCode, level1, level2, level, state, extra);
    return 1;
}

void CInkMeter::ClearCartridges() { m_cartridges.clear(); }

// The fallback can be above zero while the list is empty, which is why the two name getters also
// check the size of the list before they index it.
int CInkMeter::GetCartridgeCount() const {
    return m_cartridges.empty() ? m_nDefaultCount : static_cast<int>(m_cartridges.size());
}

std::u16string CInkMeter::GetCartridgeName(int index) const {
    if (index < 0 || index >= GetCartridgeCount() || index >= static_cast<int>(m_cartridges.size())) return {};
    return m_cartridges[static_cast<size_t>(index)].name;
}

std::u16string CInkMeter::GetCartridgeSubName(int index) const {
    if (index < 0 || index >= GetCartridgeCount() || index >= static_cast<int>(m_cartridges.size())) return {};
    return m_cartridges[static_cast<size_t>(index)].subName;
}

int CInkMeter::HasUnknownLevel() const {
    // Any record may hold the unknown marker, but the second test looks only at the first record,
    // and only for display type 20.
    for (const auto& c : m_cartridges)
        if (c.level == 128) return 1;
    return displayType == 20 && !m_cartridges.empty() && m_cartridges.front().extra == 2 ? 1 : 0;
}

int CInkMeter::IsViewWindowMode() const { return displayType == 30 || displayType == 40 ? 1 : 0; }

int CInkMeter::IsLevelUnavailable() const { return !m_cartridges.empty() && m_cartridges.front().extra == 2 ? 1 : 0; }

int32_t CInkMeter::ModuleSlot() const {
    // Module handles of this system fit a signed 32-bit slot (see the resource reader).
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(resourceModule));
}

// Sends the two setup commands of a gauge. The second of each pair (22, 14 or 29) is the one
// UpdateGauge sends again for an ordinary level. Slot 0 carries the colour code here, whereas
// UpdateGauge puts the cartridge count there.
void CInkMeter::SendSetupPair(HWND dialog, int index, int32_t colorCode) {
    GaugeBlock b{};
    b[0] = colorCode;
    b[64] = ModuleSlot();
    b[65] = index;
    b[66] = 100;
    b[67] = 0;
    b[68] = -1;
    const int item = ItemOf(index);
    switch (displayType) {
        case 10:
            Send(dialog, item, 21, &b);
            // The second command of this type must not carry the colour code, so slot 0 is cleared
            // between the two.
            b[0] = 0;
            Send(dialog, item, 22, &b);
            break;
        case 11:
            Send(dialog, item, 13, &b);
            Send(dialog, item, 14, &b);
            break;
        case 12:
            Send(dialog, item, 28, &b);
            Send(dialog, item, 29, &b);
            break;
        default: break;
    }
}

int CInkMeter::InitGauges(HWND dialog) {
    if (!dialog) return 0;
    // Reset before counting, so that a second call does not add to the first. Type 20 returns
    // early and leaves it at 0.
    m_nDefaultCount = 0;
    if (displayType == 20) {
        for (int item : {kItemLevelCaption, kItemSingleSubName, kItemSingleName})
            if (HWND h = GetDlgItem(dialog, item)) ShowWindow(h, SW_HIDE);
        if (GetDlgItem(dialog, kFirstGaugeItem)) {
            GaugeBlock b{};
            b[0] = 0xFFFFFF;
            Send(dialog, kFirstGaugeItem, 26, &b);
            // The block is emptied between commands because each gives slots 0 and 1 its own
            // meaning. Command 5 takes the module in slot 1, unlike the setup pairs, which put it
            // in slot 64.
            b = GaugeBlock{};
            b[0] = printer::GetInkInitNum(printerName, gaugeCount + 1);
            b[1] = ModuleSlot();
            Send(dialog, kFirstGaugeItem, 5, &b);
            b = GaugeBlock{};
            b[0] = gaugeCount + 1;
            Send(dialog, kFirstGaugeItem, 6, &b);
        }
        return 1;
    }
    if (!m_cartridges.empty()) {
        for (size_t k = 0; k < m_cartridges.size(); ++k) {
            const int index = static_cast<int>(k) + 1;
            // The first missing control ends the loop, so records from there on get no gauge, even
            // if the dialog has controls with higher numbers.
            if (!HasItem(dialog, index)) break;
            SendSetupPair(dialog, index, m_cartridges[k].colorCode);
        }
    } else {
        for (int index = 1; index <= kMaxGauges && HasItem(dialog, index); ++index) {
            // With no records the index doubles as the colour code for gauges 1 to 13; gauges 14
            // and 15 get code 0.
            SendSetupPair(dialog, index, index <= 13 ? index : 0);
            ++m_nDefaultCount;
        }
    }
    return 1;
}

void CInkMeter::UpdateGauges(HWND dialog, int show) {
    if (m_cartridges.empty()) {
        // Passing 0 for show makes UpdateGauge send its command for a gauge without a level, so
        // the zero level and state are not looked at.
        for (int index = 1; index <= kMaxGauges && HasItem(dialog, index); ++index) UpdateGauge(dialog, index, 0, 0, 0);
        return;
    }
    for (size_t k = 0; k < m_cartridges.size(); ++k) {
        const int index = static_cast<int>(k) + 1;
        if (!HasItem(dialog, index)) break;
        UpdateGauge(dialog, index, m_cartridges[k].level, show, m_cartridges[k].state);
    }
}

// Sends one command when no level is shown or the level is a marker; otherwise a level command,
// then a state command for states 1 and 2. For example, type 10, gauge 3, level 40, state 1 puts
// 40 in slot 3 and sends 22, then 23 with slot 67 set to 1.
void CInkMeter::UpdateGauge(HWND dialog, int i, int levelIn, int show, int state) {
    const int item = ItemOf(i);
    GaugeBlock b{};
    b[0] = GetCartridgeCount();
    b[64] = ModuleSlot();
    GaugeBlock c{};  // the segmented gauge's second block: 16 values are read
    c[0] = gaugeCount + 1;
    // The segmented gauge reads its segments from slots 2 to 7, which ones by ink kind
    // (kind 3 reads slots 3 and 6, kind 7 slots 2 to 7): the one level of the multi-ink
    // cartridge goes into every slot a kind may read, whatever the forced gauge count.
    const int last = std::max(std::min(gaugeCount + 1, kMaxGauges), kLastSegmentSlot);

    if (show != 1) {
        switch (displayType) {
            case 10: Send(dialog, item, 25, &b); break;
            case 11: Send(dialog, item, 18, &b); break;
            case 12: Send(dialog, item, 32, &b); break;
            case 20:
                b[0] = gaugeCount + 1;
                b[1] = 0;
                Send(dialog, item, 20, &b);
                break;
            default: break;
        }
        return;
    }

    // Only the low byte counts: -1 becomes 255, a marker, and 300 becomes 44.
    const int L = static_cast<uint8_t>(levelIn);
    b[i] = std::min(L, 100);
    if (displayType == 20) {
        b[0] = gaugeCount + 1;
        // For gauge 1 the level was just written to slot 1, but segments start at slot 2, so slot
        // 1 is cleared again. Markers fill block b, which goes out with command 20; ordinary
        // levels fill block c, which goes out with command 6.
        b[1] = 0;
        if (L == 251 || L == 253 || L == 254 || L == 255) {
            for (int k = 2; k <= last; ++k) b[k] = 100;
        } else if (L == 128) {
            for (int k = 2; k <= last; ++k) b[k] = 0;
        } else {
            for (int k = 2; k <= last; ++k) c[k] = std::min(L, 100);
        }
    }

    // Markers are finished here, so the record's state has no effect on them. 254 and 255 show a
    // full gauge with slots 67 and 68 both 1; outside type 20, the others show an empty one.
    if (IsMarker(L)) {
        if (L == 254 || L == 255) {
            b[67] = 1;
            b[68] = 1;
            if (displayType != 20) b[i] = 100;
        } else if (displayType != 20) {
            b[i] = 0;
        } else {
            b[67] = 0;
            b[68] = (L == 128) ? 0 : 1;
        }
        switch (displayType) {
            case 10: Send(dialog, item, 25, &b); break;
            case 11: Send(dialog, item, 18, &b); break;
            case 20: Send(dialog, item, 20, &b); break;
            case 12:
                // highlightIndex counts from 1 like i, so its default of 0 matches no gauge.
                if (i == highlightIndex) {
                    b[67] = (L == 253) ? 0 : 1;
                    b[68] = 1;
                    Send(dialog, item, 33, &b);
                } else {
                    Send(dialog, item, 32, &b);
                }
                break;
            default: break;
        }
        return;
    }

    switch (displayType) {
        case 10: Send(dialog, item, 22, &b); break;
        case 11: Send(dialog, item, 14, &b); break;
        case 20: Send(dialog, item, 6, &c); break;
        case 12:
            if (i != highlightIndex) {
                Send(dialog, item, 29, &b);
            } else {
                // The highlighted gauge is set up again as a full block, then drawn in
                // its own style; what command 28 took stays in the block for the rest.
                Send(dialog, item, 27, nullptr);
                b[0] = 1;
                b[i] = 100;
                b[65] = i;
                b[66] = 100;
                b[67] = 0;
                b[68] = -1;
                Send(dialog, item, 28, &b);
                // Slots 0 and i held setup values for command 28 and must get the count and the
                // real level back before command 33 draws them.
                b[0] = GetCartridgeCount();
                b[i] = std::min(L, 100);
                Send(dialog, item, 33, &b);
            }
            break;
        default: break;
    }

    // Sent after the level command and with the same block, so slot i still holds the level. For
    // the highlighted gauge, command 33 is told the state through slots 67 and 68: 0 and -1
    // normal, 1 and 0 low, 1 and 1 end.
    if (state == 1) {
        b[67] = 1;
        b[68] = 0;
        switch (displayType) {
            case 10: Send(dialog, item, 23, &b); break;
            case 11:
                b[67] = 0;
                Send(dialog, item, 15, &b);
                break;
            case 12:
                if (i == highlightIndex) {
                    Send(dialog, item, 33, &b);
                } else {
                    b[67] = 0;
                    Send(dialog, item, 30, &b);
                }
                break;
            // The null block matters: command 7 distinguishes it from a block of zeros.
            case 20: Send(dialog, item, 7, nullptr); break;
            default: break;
        }
    } else if (state == 2) {
        b[67] = 0;
        b[68] = 0;
        switch (displayType) {
            case 10: Send(dialog, item, 24, &b); break;
            case 11: Send(dialog, item, 16, &b); break;
            case 12:
                if (i == highlightIndex) {
                    b[67] = 1;
                    b[68] = 1;
                    Send(dialog, item, 33, &b);
                } else {
                    Send(dialog, item, 31, &b);
                }
                break;
            case 20: Send(dialog, item, 8, nullptr); break;
            default: break;
        }
    }
}

}  // namespace inkpopup::display
