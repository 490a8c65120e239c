// The operations the exported functions hand their work to. Each is owned by the
// subsystem that does the work; the exports only check arguments, convert strings,
// trace, and call these in order.
#pragma once

#include <cstdint>
#include <string>

#include "inkpopup/inkpopup.h"

namespace inkpopup::entry {

// Single-instance control of ink popups: true when a popup for this printer and mode may
// open; false when one is already shown (it has been told the new mode, or to close).
// Other callers can find a popup that passed the check before its window exists, until
// EndInkPopupInstance (the popup call is over, window or not).
bool CheckInkPopupInstance(const std::u16string& modeText, const std::u16string& friendlyName);
void EndInkPopupInstance();
// The current mode of this process's popup, compared by later requests for the printer.
void SetCurrentMode(const std::u16string& upperMode);
void ClearCurrentMode();

// The per-call context: both product resource modules, the string file, the product data
// folder. True on success; EndPopupContext releases what BeginPopupContext took.
bool BeginPopupContext(const std::u16string& stringResource, const std::u16string& bitmapResource,
                       const std::u16string& friendlyName, const std::u16string& stringFile);
void EndPopupContext();

// The ink reminder dialog: built with the calling thread's active window as its parent,
// set up from the request and run modally. The dialog's result, or -1 when it cannot be
// built, its set-up rejects the request or it cannot run.
int32_t RunInkReminderDialog(const PopupRequest* request, int32_t readInkCodes, int32_t reserved);

// The waste-pad maintenance dialogs. The dialog's result or -1.
int32_t RunMaintenanceDialogFY09(const std::u16string& friendlyName);
int32_t RunMaintenanceDialogFY11(const std::u16string& friendlyName, const std::u16string& wpbParam);

// Close protocol: every ink popup whose printer has disappeared; the non-invitation ink
// popup of one printer. Answer 0, or -1 when the working object cannot be made.
void CloseAllPopups();
int32_t ClosePopupOfPrinter(const std::u16string& friendlyName);

// Invitation questions.
int32_t IsAllowInvitation(const char16_t* friendlyName, const char16_t* driverName, const char16_t* modelId,
                          int32_t mode);
int32_t InvitationTimer(const char16_t* friendlyName, const char16_t* driverName);

// Writes the usage counters of this call through the maker's log library.
void WriteUsageLog();

// Hosting of the browser control on the calling thread: windows go on the screen (and
// browser controls can be made) when a display can be opened; otherwise windows stay
// headless and a browser control cannot be created.
void PrepareControlHosting();
// After the call: the browser started early and never shown goes.
void EndControlHosting();

}  // namespace inkpopup::entry
