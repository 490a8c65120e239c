// The single-cartridge views of display types 30 and 40: a half-disc dial in a window of
// its own class, and a horizontal bar drawn inside an existing static control.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/ui/ui.h"

namespace inkpopup::display {

constexpr int kItemShutOffBar = 17556;
constexpr int kItemDialPlaceholder = 17557;
constexpr int kItemSingleLabel1 = 17558;
constexpr int kItemSingleLabel2 = 17559;
constexpr int kItemSingleCaption = 17593;
constexpr int kIconLow = 15110;
constexpr int kIconEnd = 15111;

// A window of the module's own class, created over a placeholder of a dialog.
class CQVMWnd {
public:
    CQVMWnd() = default;
    virtual ~CQVMWnd();
    CQVMWnd(const CQVMWnd&) = delete;
    CQVMWnd& operator=(const CQVMWnd&) = delete;

    virtual int Create(const char16_t* className, const char16_t* windowName, win::DWORD style, const win::RECT& rect,
                       win::HWND parent, int itemId);
    virtual int RegisterWindowClass();
    virtual void OnRegisterFailed() {}

    win::HWND m_hWnd = nullptr;
    win::HINSTANCE m_hInstance = nullptr;
    win::HWND m_hParent = nullptr;
    int32_t m_nPlaceholder = 0;
    int32_t m_nShown = 1;
    win::RECT m_rcClient{};
    win::RECT m_rcFrame{};

protected:
    static win::LRESULT WindowProc(win::HWND hwnd, win::UINT msg, win::WPARAM wp, win::LPARAM lp);
    bool m_bRegistered = false;
};

inline constexpr char16_t kRemainViewClassName[] = u"QVMRemainInkViewClass";

class CSectorGraph : public CQVMWnd {
public:
    CSectorGraph() = default;
    ~CSectorGraph() override;

    int AttachToDialog(win::HWND dialog);
    void Show();
    int MoveBy(win::HWND dialog, int dx);
    void SetValues(const std::vector<int32_t>& list);
    void SetState(int32_t state);
    void SetLowThreshold(int32_t threshold);
    void Recompute(bool force);
    void Paint(win::HDC dc);

    // The bitmap resource module the icons come from.
    win::HINSTANCE m_hIconModule = nullptr;

    win::COLORREF outlineColor = 0x000000, faceColor = 0xFFFFFF, fillColor = 0x00FF00, lowColor = 0x00FFFF,
                  idleColor = 0x999999, blankColor = 0x000000, needleColor = 0x000000, hubColor = 0x000000;
    int32_t state = 0;
    int32_t shownValue = 0;
    int32_t value = 0;
    int32_t iconId = 0;
    int32_t loadedIconId = 0;
    win::HICON icon = nullptr;
    int32_t blank = 0;
    double startAngle = 0, valueAngle = 0, startDegrees = 180.0, valueDegrees = 180.0;
    int32_t hasSector = 0;
    int32_t width = 0, height = 0, centreX = 0, centreY = 0, radiusX = 0, radiusY = 0;
    win::POINT leftEnd{}, rightEnd{}, valuePoint{};
    win::RECT box{};
    int32_t lowThreshold = 0;
    win::POINT hub{}, needleEnd{};

    // The dial the window procedure paints (one per process).
    static CSectorGraph* CurrentView();

private:
    void PlaceOver(win::HWND dialog, win::HWND reference, int dx);
    void DrawNeedle(win::HDC dc);
    void DrawIcon(win::HDC dc);
    friend class CQVMWnd;
    std::mutex m_lock;
};

// A static control whose painting is replaced by a bar of a value between two limits.
class RemainCtrl {
public:
    RemainCtrl();
    // Gives the control its own procedure back, so a control that outlives its bar
    // never calls into a destroyed object.
    virtual ~RemainCtrl();
    RemainCtrl(const RemainCtrl&) = delete;
    RemainCtrl& operator=(const RemainCtrl&) = delete;

    bool Attach(win::HWND control);
    void Recalc(bool redraw);
    virtual void OnPaint(win::HDC dc);
    virtual void OnResize();
    win::HWND GetSafeHwnd() const { return m_hWnd; }

    win::WNDPROC previousProc = nullptr;
    int32_t value = 0;
    int32_t isEmpty = 1;
    int32_t maxValue = 100;
    int32_t minValue = 0;
    int32_t orientation = 0;
    win::COLORREF barColor;
    win::COLORREF backColor;
    win::RECT barRect{}, backRect{};
    win::RECT client{};

protected:
    win::HWND m_hWnd = nullptr;

private:
    static win::LRESULT BarProc(win::HWND hwnd, win::UINT msg, win::WPARAM wp, win::LPARAM lp);
};

struct IconDescriptor {
    int32_t iconNumber = 0;
    int32_t reserved1 = 0;
    int32_t topOffset = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t reserved2 = 0;
};

class CShutOffBar : public RemainCtrl {
public:
    CShutOffBar();

    void OnPaint(win::HDC dc) override;
    void SetValues(const std::vector<int32_t>& list);
    void SetIcon(const IconDescriptor* descriptor);
    void ShowNormal();
    void ShowEnd();
    void ShowUnavailable();

    IconDescriptor endIcon;
    IconDescriptor lowIcon;
    int32_t lowThreshold = 0;
    int32_t levelValue = 0;
    IconDescriptor activeIcon;
    int32_t hasIcon = 0;
    win::HINSTANCE iconModule = nullptr;
    win::COLORREF greenColor = 0x00FF00, yellowColor = 0x00FFFF, greyColor = 0x999999;
};

// The smallest of 100 and entries 2..list[0], never below 0 (0 when there are none).
int32_t SmallestListedValue(const std::vector<int32_t>& list);
// The dial position of a value in degrees (-180 left end .. 180 right end).
double DialDegrees(int32_t value);

}  // namespace inkpopup::display
