// The buttons and texts of the popup dialogs: white backgrounds, chosen fonts and
// colours, a raised owner-drawn purchase button, text links that notify their parent,
// and a message line that picks single-line or word-wrapped drawing.
#pragma once

#include <string>

#include "display/control_wnd.h"
#include "platform/gdi/gdi.h"

namespace inkpopup::display {

// A push button on a white background.
class CButton2 : public CControlWnd {
protected:
    win::HBRUSH CtlColor(win::HDC dc, win::UINT msg) override;
};

// A text on a white background.
class CStatic2 : public CControlWnd {
protected:
    win::HBRUSH CtlColor(win::HDC dc, win::UINT msg) override;
};

// The owner-drawn purchase button.
class CButtonEx : public CControlWnd {
public:
    CButtonEx();
    ~CButtonEx() override;

    void SetCaption(const char16_t* text);
    void SetFaceName(const std::u16string& name);
    void SetFaceColor(win::COLORREF color);
    // 0 when the control has no window, else 1 (and the control is redrawn).
    int RebuildFont();

    int32_t m_nMargin = 0;
    int32_t m_nFontWeight = 0;
    int32_t m_nFontHeight = 9;

    const std::u16string& Caption() const { return m_csCaption; }
    win::COLORREF m_crTextColor = 0x000000;
    void DrawItem(const win::DRAWITEMSTRUCT* item) override;

protected:
    void PreSubclassWindow() override;
    win::HBRUSH CtlColor(win::HDC dc, win::UINT msg) override;

private:
    win::HBRUSH m_hFaceBrush = nullptr;
    win::LOGFONTW m_logFont{};
    win::HFONT m_hFont = nullptr;
    std::u16string m_csFaceName;
    std::u16string m_csCaption;
};

// A label or text link with its own font, colour and click message.
class CStaticEx : public CControlWnd {
public:
    CStaticEx();
    ~CStaticEx() override;

    virtual void SetText(const std::u16string& text);
    virtual void SetTextNow(const std::u16string& text);
    void SetLabelColor(win::COLORREF color);
    void SetBold();
    void SetUnderline();
    void SetFontHeight(int height);
    void SetFaceName(const std::u16string& name);
    void SetWhiteBackground();

    win::COLORREF m_crTextColor;
    win::UINT m_nClickMessage = 0;
    win::HFONT Font() const { return m_hFont; }
    const win::LOGFONTW& FontDescription() const { return m_logFont; }

protected:
    win::HBRUSH CtlColor(win::HDC dc, win::UINT msg) override;
    win::LRESULT WindowProc(win::UINT msg, win::WPARAM wp, win::LPARAM lp) override;
    void RecreateFont();

    win::HBRUSH m_hSpareBrush = nullptr;
    win::HBRUSH m_hBackBrush = nullptr;
    win::LOGFONTW m_logFont{};
    win::HFONT m_hFont = nullptr;
};

// The owner-drawn message line.
class CStaticEx2 : public CStaticEx {
public:
    void SetText(const std::u16string& text) override;
    const std::u16string& Text() const { return m_csText; }
    void DrawItem(const win::DRAWITEMSTRUCT* item) override;

protected:
    void PreSubclassWindow() override;

private:
    std::u16string m_csText;
};

}  // namespace inkpopup::display
