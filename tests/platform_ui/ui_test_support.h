// Small helpers for the window-system tests: in-memory dialog templates, a recording
// window class, and a thread that runs a function and tells when it is done.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/ui/presenter.h"
#include "platform/ui/ui.h"

namespace inkpopup::win::testing {

struct ItemLayout {
    DWORD style = WS_VISIBLE;
    DWORD exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    DWORD id = 0;
    std::u16string className;  // empty: use classAtom
    WORD classAtom = 0;
    std::u16string title;
    WORD titleId = 0;  // nonzero: the title is this resource number
};

struct DialogLayout {
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | WS_VISIBLE;
    DWORD exStyle = 0;
    int16_t x = 0, y = 0, cx = 200, cy = 100;
    std::u16string title = u"Test";
    WORD pointSize = 8;
    std::u16string face = u"MS Shell Dlg 2";
    std::vector<ItemLayout> items;
};

// Writes a DLGTEMPLATEEX as a resource compiler would.
class TemplateWriter {
public:
    static std::vector<uint8_t> Extended(const DialogLayout& d) {
        TemplateWriter w;
        w.Word(1);
        w.Word(0xFFFF);
        w.Dword(0);
        w.Dword(d.exStyle);
        w.Dword(d.style);
        w.Word(static_cast<WORD>(d.items.size()));
        w.Short(d.x);
        w.Short(d.y);
        w.Short(d.cx);
        w.Short(d.cy);
        w.Word(0);  // no menu
        w.Word(0);  // standard dialog class
        w.String(d.title);
        if (d.style & DS_SETFONT) {
            w.Word(d.pointSize);
            w.Word(400);
            w.Byte(0);
            w.Byte(1);
            w.String(d.face);
        }
        for (auto& it : d.items) {
            w.Align();
            w.Dword(0);
            w.Dword(it.exStyle);
            w.Dword(it.style);
            w.Short(it.x);
            w.Short(it.y);
            w.Short(it.cx);
            w.Short(it.cy);
            w.Dword(it.id);
            if (it.className.empty()) {
                w.Word(0xFFFF);
                w.Word(it.classAtom);
            } else {
                w.String(it.className);
            }
            if (it.titleId) {
                w.Word(0xFFFF);
                w.Word(it.titleId);
            } else {
                w.String(it.title);
            }
            w.Word(0);
        }
        return w.bytes_;
    }

    // The classic DLGTEMPLATE (no font, items with 16-bit ids).
    static std::vector<uint8_t> Classic(const DialogLayout& d) {
        TemplateWriter w;
        w.Dword(d.style & ~DS_SETFONT);
        w.Dword(d.exStyle);
        w.Word(static_cast<WORD>(d.items.size()));
        w.Short(d.x);
        w.Short(d.y);
        w.Short(d.cx);
        w.Short(d.cy);
        w.Word(0);
        w.Word(0);
        w.String(d.title);
        for (auto& it : d.items) {
            w.Align();
            w.Dword(it.style);
            w.Dword(it.exStyle);
            w.Short(it.x);
            w.Short(it.y);
            w.Short(it.cx);
            w.Short(it.cy);
            w.Word(static_cast<WORD>(it.id));
            w.Word(0xFFFF);
            w.Word(it.classAtom);
            w.String(it.title);
            w.Word(0);
        }
        return w.bytes_;
    }

private:
    void Byte(uint8_t v) { bytes_.push_back(v); }
    void Word(WORD v) {
        Byte(static_cast<uint8_t>(v & 0xFF));
        Byte(static_cast<uint8_t>(v >> 8));
    }
    void Short(int16_t v) { Word(static_cast<WORD>(v)); }
    void Dword(DWORD v) {
        Word(static_cast<WORD>(v & 0xFFFF));
        Word(static_cast<WORD>(v >> 16));
    }
    void String(const std::u16string& s) {
        for (char16_t c : s) Word(c);
        Word(0);
    }
    void Align() {
        while (bytes_.size() % 4) Byte(0);
    }
    std::vector<uint8_t> bytes_;
};

// A visible child control at a place of the template (dialog units).
inline ItemLayout Placed(DWORD id, int16_t x, int16_t y, int16_t cx, int16_t cy, DWORD style) {
    ItemLayout i;
    i.style = WS_VISIBLE | WS_CHILD | style;
    i.x = x;
    i.y = y;
    i.cx = cx;
    i.cy = cy;
    i.id = id;
    return i;
}

inline ItemLayout Button(DWORD id, std::u16string title, int16_t x, int16_t y, DWORD type = BS_PUSHBUTTON) {
    ItemLayout i = Placed(id, x, y, 50, 14, WS_TABSTOP | type);
    i.classAtom = kButtonClassAtom;
    i.title = std::move(title);
    return i;
}

inline ItemLayout Static(DWORD id, std::u16string title, int16_t x, int16_t y, int16_t cx, int16_t cy, DWORD style = SS_LEFT) {
    ItemLayout i = Placed(id, x, y, cx, cy, style);
    i.classAtom = kStaticClassAtom;
    i.title = std::move(title);
    return i;
}

// A visible control of a class named by the test (a gauge, a custom control).
inline ItemLayout Custom(DWORD id, std::u16string className, int16_t x, int16_t y, int16_t cx, int16_t cy) {
    ItemLayout i = Placed(id, x, y, cx, cy, 0);
    i.className = std::move(className);
    return i;
}

// Runs a function on its own thread; joins on destruction.
class Worker {
public:
    explicit Worker(std::function<void()> f) : t_([this, f] {
        f();
        done_.Raise();
    }) {}
    ~Worker() {
        if (t_.joinable()) t_.join();
    }
    const ThreadEndSignal& done() const { return done_; }

private:
    ThreadEndSignal done_;
    std::thread t_;
};

// Pumps the calling thread's queue until the predicate holds (each wait blocks; no polling).
inline void PumpUntil(const std::function<bool()>& done) {
    MSG m;
    while (!done()) {
        if (!GetMessageW(&m, nullptr, 0, 0)) return;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

}  // namespace inkpopup::win::testing
