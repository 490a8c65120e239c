// The per-thread component runtime state that popup calls initialise and release. The
// module's browser and dialogs need no object broker on this system, but the host's
// threads still follow the initialise / uninitialise protocol, and a thread that already
// initialised the OLE layer is told so (S_FALSE), as the popups rely on.
#pragma once

#include <cstdint>

namespace inkpopup::platform::com {

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106u);

// CoInitialize: S_OK on the first call of a thread, S_FALSE on later ones; each answer
// of S_OK or S_FALSE is balanced by one CoUninitialize.
HRESULT CoInitialize();
void CoUninitialize();
// OleInitialize: initialises the component runtime too; S_OK first, S_FALSE later.
HRESULT OleInitialize();
void OleUninitialize();

// How often this thread has initialised each layer (tests).
int ComInitCount();
int OleInitCount();

}  // namespace inkpopup::platform::com
