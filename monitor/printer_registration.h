// What the status monitor keeps about a printer outside the popup module: its key below
// the invitation data key of the current user (a subkey whose value "Name" is the
// printer's name, where the module keeps the printer's notification flags), and the
// printer driver the spooler names for the queue (the module's invitation questions
// take it).
#pragma once

#include <string>

namespace inkpopup::monitor {

// HKEY_CURRENT_USER "Software\VORNAK\QVM3\QVMData\VKLTarget".
extern const char16_t kInvitationDataKey[];

// Creates the invitation data key and, unless a subkey already names the printer
// (compared without regard to case), a subkey for it with "Name" = the printer's name.
// False when the registry cannot be written.
bool RegisterPrinter(const std::string& queue);

// The driver the spooler knows the printer by; empty when it knows none.
std::string DriverOfQueue(const std::string& queue);

}  // namespace inkpopup::monitor
