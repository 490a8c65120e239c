/*
 * Hands a document click to the browser's OnClick and reports success only when that returns 1.
 */
#include "browser/document_sink.h"

#include "browser/simple_browser.h"

namespace inkpopup::browser {

HRESULT CDocumentSink::Invoke(int32_t dispid, bool hasParameters, bool* result) {
    if (!hasParameters) return E_INVALIDARG;
    if (dispid != DISPID_CLICK) return DISP_E_MEMBERNOTFOUND;
    if (!m_pBrowser || m_pBrowser->OnClick(m_nClickKind) != 1) return DISP_E_MEMBERNOTFOUND;
    // Written on success alone, so a caller must set its own starting value.
    if (result) *result = true;
    return S_OK;
}

}  // namespace inkpopup::browser
