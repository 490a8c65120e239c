// The three document host UI handlers: how the hosted page behaves towards the user. All
// of them keep the context menu away; they differ in the host information they give
// (only the ALIR maximized handler asks for a page without the sunken 3D border).
//
// A handler is embedded in its browser and lives as long as it; installing one hands its
// host information to the browser control.
#pragma once

#include <cstdint>

#include "platform/browser/browser_control.h"

namespace inkpopup::browser {

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);

// The part of DOCHOSTUIINFO a handler may fill.
struct DOCHOSTUIINFO {
    uint32_t cbSize = sizeof(DOCHOSTUIINFO);
    uint32_t dwFlags = 0;
    uint32_t dwDoubleClick = 0;
};

class IMyDocHostUIHandler {
public:
    virtual ~IMyDocHostUIHandler() = default;
    // S_OK: the host handled it, so the control shows no menu.
    HRESULT ShowContextMenu() const { return S_OK; }
    // E_NOTIMPL: the control keeps its own defaults.
    virtual HRESULT GetHostInfo(DOCHOSTUIINFO* info) const;
    // Hands the host information to the control (the defaults when GetHostInfo declines).
    void InstallOn(platform::browser::BrowserControl& control) const;
};

// The ALIR page in a resized window: the host information as the control passed it.
class IMyDocHostUIHandlerIsALIR : public IMyDocHostUIHandler {
public:
    HRESULT GetHostInfo(DOCHOSTUIINFO* info) const override;
};

// The ALIR page maximized: no 3D border.
class IMyDocHostUIHandlerIsALIRMAX : public IMyDocHostUIHandler {
public:
    HRESULT GetHostInfo(DOCHOSTUIINFO* info) const override;
};

}  // namespace inkpopup::browser
