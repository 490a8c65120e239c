// The click sink of a banner document: while connected, a click on the document becomes
// the click kind's message to the browser's parent (through CSimpleBrowser::OnClick).
#pragma once

#include <cstdint>

#include "browser/browser_notification.h"
#include "browser/doc_host_ui_handler.h"
#include "platform/browser/browser_control.h"

namespace inkpopup::browser {

class CSimpleBrowser;

constexpr int32_t DISPID_CLICK = -600;
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);

class CDocumentSink {
public:
    CDocumentSink(ClickKind kind, CSimpleBrowser* browser) : m_nClickKind(kind), m_pBrowser(browser) {}
    virtual ~CDocumentSink() = default;
    CDocumentSink(const CDocumentSink&) = delete;
    CDocumentSink& operator=(const CDocumentSink&) = delete;

    // A document event. hasParameters false stands for a call without its parameter block.
    // S_OK (and *result = true) when the click was turned into a message.
    HRESULT Invoke(int32_t dispid, bool hasParameters, bool* result);

    ClickKind m_nClickKind;
    CSimpleBrowser* m_pBrowser;                    // not owned
    platform::browser::DocumentId m_dwCookie = 0;  // the document it is connected to
};

}  // namespace inkpopup::browser
