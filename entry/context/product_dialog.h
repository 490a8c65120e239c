// Dialogs run modally from a template of the call's string module.
//
// DoModal makes the framework's current instance handle the string module for the
// length of the run and keeps the one it replaced; the dialog creates its windows under
// that kept handle (the module's own), so the window classes the module registered are
// found; and the first thing the dialog's initialisation does is to put it back.
#pragma once

#include <cstdint>
#include <span>

#include "platform/ui/ui.h"

namespace inkpopup::entry {

using win::HINSTANCE;
using win::HWND;
using win::INT_PTR;
using win::LPARAM;
using win::LRESULT;
using win::UINT;
using win::WPARAM;

class CProductDialog {
public:
    // A dialog from template `templateId` (RT_DIALOG) of the string module.
    explicit CProductDialog(uint16_t templateId, HWND parent = nullptr);
    virtual ~CProductDialog() = default;
    CProductDialog(const CProductDialog&) = delete;
    CProductDialog& operator=(const CProductDialog&) = delete;

    // The instance swap around DoModalOwn; traces and answers its result.
    virtual INT_PTR DoModal();
    // -1 without a string module or template; else the modal run's result (-1 when the
    // dialog cannot be created).
    INT_PTR DoModalOwn();

    // Runs from these template bytes instead of the numbered template (kept, not copied).
    void SetTemplate(std::span<const uint8_t> tmpl) { m_Template = tmpl; }

    HWND GetSafeHwnd() const { return m_hWnd; }
    void EndDialog(INT_PTR result);

protected:
    // Initialisation; the base puts the saved instance handle back and answers TRUE.
    virtual win::BOOL OnInitDialog();
    // A message for the dialog: true when handled (with its result), false for the
    // default handling.
    virtual bool OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);

    void RestoreInstanceHandle();
    HINSTANCE SavedInstance() const { return m_hSavedInstance; }

private:
    static INT_PTR DialogProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);

    uint16_t m_nTemplateId;
    std::span<const uint8_t> m_Template;
    HWND m_hWndParent;
    HWND m_hWnd = nullptr;
    HINSTANCE m_hSavedInstance = nullptr;
};

}  // namespace inkpopup::entry
