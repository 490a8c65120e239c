/*
 * Chooses the flags a browser control is given: GetHostInfo supplies them and InstallOn hands them
 * over.
 */
#include "browser/doc_host_ui_handler.h"

namespace inkpopup::browser {

HRESULT IMyDocHostUIHandler::GetHostInfo(DOCHOSTUIINFO*) const { return E_NOTIMPL; }

void IMyDocHostUIHandler::InstallOn(platform::browser::BrowserControl& control) const {
    DOCHOSTUIINFO info;
    // Both paths can end at 0: E_NOTIMPL resets the flags, and the ALIR handler's S_OK leaves
    // their initial 0.
    if (GetHostInfo(&info) != S_OK) info.dwFlags = 0;
    control.SetHostUiFlags(info.dwFlags);
}

HRESULT IMyDocHostUIHandlerIsALIR::GetHostInfo(DOCHOSTUIINFO*) const { return S_OK; }

HRESULT IMyDocHostUIHandlerIsALIRMAX::GetHostInfo(DOCHOSTUIINFO* info) const {
    if (info) info->dwFlags = platform::browser::DOCHOSTUIFLAG_NO3DBORDER;
    return S_OK;
}

}  // namespace inkpopup::browser
