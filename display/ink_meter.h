// The cartridge records of one ink popup and the meter that drives the dialog's gauge
// controls ("VKInkMeterLIB" items 17560..17574) with command blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display/remain_view.h"
#include "platform/wintypes/wintypes.h"

namespace inkpopup::display {

class CCartridgeElement {
public:
    CCartridgeElement(std::u16string name, std::u16string subName, int32_t colorCode, int32_t level1, int32_t level2,
                      int32_t level, int32_t state, int32_t extra);
    virtual ~CCartridgeElement() = default;

    int32_t colorCode;
    int32_t level1;
    int32_t level2;
    int32_t level;  // 0..100, or a marker: 128 unknown, 251/253/254/255 special conditions
    int32_t state;  // 0 normal, 1 ink low, 2 ink end
    int32_t extra;  // 2 on the first record: no levels can be shown
    std::u16string name;
    std::u16string subName;
};

constexpr int kFirstGaugeItem = 17560;
constexpr int kMaxGauges = 15;

class CInkMeter {
public:
    CInkMeter() = default;
    virtual ~CInkMeter() = default;

    // Fields the dialog sets from the request and the call context.
    int32_t displayType = 10;
    int32_t gaugeCount = 0;
    int32_t highlightIndex = 0;
    // The bitmap resource module of the call, where the gauges find their icons.
    win::HINSTANCE resourceModule = nullptr;
    // The string resource module of the call: the dial's window class is registered
    // under it, and the single-cartridge caption comes from it.
    win::HINSTANCE stringModule = nullptr;
    // The printer of the call (its SA data gives the segmented gauge's step count).
    std::u16string printerName;

    // 1 when the record was appended; 0 for colour code 0.
    int AddCartridge(const std::u16string& name, int32_t colorCode, int32_t level1, int32_t level2, int32_t level,
                     int32_t state, int32_t extra);
    void ClearCartridges();
    int GetCartridgeCount() const;
    int InitGauges(win::HWND dialog);
    void UpdateGauges(win::HWND dialog, int show);
    std::u16string GetCartridgeName(int index) const;
    std::u16string GetCartridgeSubName(int index) const;
    int HasUnknownLevel() const;
    int IsViewWindowMode() const;
    int IsLevelUnavailable() const;

    // Display types 30 and 40: the dial or the bar of the first cartridge.
    int InitRemainView(win::HWND dialog);
    void UpdateRemainView(int show);

    const std::vector<CCartridgeElement>& Cartridges() const { return m_cartridges; }
    CSectorGraph& View() { return m_view; }
    CShutOffBar& Bar() { return m_bar; }

private:
    void UpdateGauge(win::HWND dialog, int index, int level, int show, int state);
    void SendSetupPair(win::HWND dialog, int index, int32_t colorCode);
    int32_t ModuleSlot() const;

    std::vector<int32_t> RemainList(int32_t level) const;

    std::vector<CCartridgeElement> m_cartridges;
    int m_nDefaultCount = 0;
    CSectorGraph m_view;
    CShutOffBar m_bar;
};

}  // namespace inkpopup::display
