/*
 * Runs a modal dialog from a template in memory and routes its messages to a C++ object. DoModal
 * swaps the instance handle and calls DoModalOwn, which passes the object's address as the
 * creation parameter. DialogProc stores that address in the window at WM_INITDIALOG and hands
 * later messages to OnMessage.
 */
#include "entry/context/product_dialog.h"

#include "entry/context/app.h"
#include "entry/context/dialog_framework.h"
#include "entry/dbglog.h"
#include "platform/resources/resources.h"

namespace inkpopup::entry {

namespace res = platform::resources;

CProductDialog::CProductDialog(uint16_t templateId, HWND parent) : m_nTemplateId(templateId), m_hWndParent(parent) {}

INT_PTR CProductDialog::DoModal() {
    m_hSavedInstance = CDialogFramework::InstanceHandle();
    CDialogFramework::SetInstanceHandle(CDialogFramework::ResourceHandle());
    INT_PTR result = DoModalOwn();
    // A dialog that never reached its initialisation could not put the handle back.
    if (CDialogFramework::InstanceHandle() != m_hSavedInstance) RestoreInstanceHandle();
    DbgLog().Write(u"DoModalOwn is %ld.\n", static_cast<long>(result));
    return result;
}

// Relies on DoModal having filled m_hSavedInstance, which is both the instance the dialog is
// created under and the one OnInitDialog restores.
INT_PTR CProductDialog::DoModalOwn() {
    HINSTANCE strings = TheApp().StringModule();
    if (!strings) return -1;
    std::span<const uint8_t> tmpl = m_Template;
    // Bytes given to SetTemplate count only with id 0; a nonzero id replaces them, and ends in -1
    // when the resource is not found.
    if (m_nTemplateId != 0) {
        auto found = res::FindResource(strings, res::ResourceId(res::RT_DIALOG), res::ResourceId(m_nTemplateId));
        tmpl = found.value_or(std::span<const uint8_t>());
    }
    if (tmpl.empty()) return -1;

    HWND parent = m_hWndParent ? m_hWndParent : win::GetActiveWindow();
    INT_PTR result = win::DialogBoxFromTemplate(m_hSavedInstance, tmpl, parent, &CProductDialog::DialogProc,
                                                reinterpret_cast<LPARAM>(this));
    // The window is gone after the modal run, so a late EndDialog must find null and do nothing.
    m_hWnd = nullptr;
    return result;
}

void CProductDialog::EndDialog(INT_PTR result) {
    if (m_hWnd) win::EndDialog(m_hWnd, result);
}

// An override that skips this leaves the string module current until DoModal restores the handle
// after the run.
win::BOOL CProductDialog::OnInitDialog() {
    RestoreInstanceHandle();
    return 1;
}

bool CProductDialog::OnMessage(UINT, WPARAM, LPARAM, LRESULT&) { return false; }

void CProductDialog::RestoreInstanceHandle() { CDialogFramework::SetInstanceHandle(m_hSavedInstance); }

INT_PTR CProductDialog::DialogProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == win::WM_INITDIALOG) {
        auto* self = reinterpret_cast<CProductDialog*>(lp);
        // Stored before OnInitDialog, since messages sent during initialisation already need the
        // object.
        win::SetWindowLongPtrW(dialog, win::DWLP_USER, reinterpret_cast<win::LONG_PTR>(self));
        self->m_hWnd = dialog;
        return self->OnInitDialog();
    }
    auto* self = reinterpret_cast<CProductDialog*>(win::GetWindowLongPtrW(dialog, win::DWLP_USER));
    // Windows sends some messages, such as WM_SETFONT, before WM_INITDIALOG; they get the default
    // handling.
    if (!self) return 0;
    LRESULT result = 0;
    if (!self->OnMessage(msg, wp, lp, result)) return 0;
    // The colour queries and the drag icon answer with the handle itself; every other
    // answer goes through the message result.
    if ((msg >= win::WM_CTLCOLORMSGBOX && msg <= win::WM_CTLCOLORSTATIC) || msg == win::WM_QUERYDRAGICON)
        return static_cast<INT_PTR>(result);
    win::SetWindowLongPtrW(dialog, win::DWLP_MSGRESULT, result);
    return 1;
}

}  // namespace inkpopup::entry
