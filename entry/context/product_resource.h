// The two product resource modules of a popup call (strings and dialog templates;
// bitmaps), each loaded as a data module for exactly one call.
#pragma once

#include <string>
#include <string_view>

#include "platform/wintypes/wintypes.h"

namespace inkpopup::entry {

using win::HINSTANCE;

// The folder of the module's own file, where resource modules named without a folder are
// looked for. Empty when it cannot be found.
std::u16string OwnModuleFolder();

class CProductResource {
public:
    CProductResource() = default;
    // Frees the module unless it is borrowed.
    virtual ~CProductResource();
    CProductResource(const CProductResource&) = delete;
    CProductResource& operator=(const CProductResource&) = delete;

    // Replaces the held module by the named file: the old one is freed (unless borrowed)
    // first. A name with a '/' is a path; a bare name is looked for in the module's own
    // folder. An empty name only frees. 1 when the named module loaded, or (for an empty
    // name) when a module had been held; else 0.
    int LoadModule(std::u16string_view name);
    // Holds someone else's handle (it will not be freed); null holds nothing. The path
    // becomes the borrowed module's own.
    void Borrow(HINSTANCE module);

    HINSTANCE Module() const { return m_hModule; }
    bool IsBorrowed() const { return m_bBorrowed != 0; }
    // The file of the module held now; empty when nothing is held.
    const std::u16string& Path() const { return m_csPath; }

private:
    void Release();

    int m_bBorrowed = 0;
    HINSTANCE m_hModule = nullptr;
    std::u16string m_csPath;
};

class CProductResourceCtrl {
public:
    CProductResourceCtrl() = default;
    virtual ~CProductResourceCtrl() = default;
    CProductResourceCtrl(const CProductResourceCtrl&) = delete;
    CProductResourceCtrl& operator=(const CProductResourceCtrl&) = delete;

    CProductResource& Bitmap() { return m_Bitmap; }
    CProductResource& String() { return m_String; }
    const CProductResource& Bitmap() const { return m_Bitmap; }
    const CProductResource& String() const { return m_String; }

private:
    CProductResource m_Bitmap;
    CProductResource m_String;
};

}  // namespace inkpopup::entry
