// The pieces of the connected-state test, apart so that tests can feed them route tables.
#pragma once

#include <istream>
#include <set>
#include <string>

namespace inkpopup::platform::internet {

// Interfaces other than loopback that are up and running and carry an address.
std::set<std::string> UsableInterfaces();

// Interfaces carrying a default route that is up, from the kernel's route tables in the
// text forms of /proc/net/route (destination and mask 0, flag RTF_UP; first line titles)
// and /proc/net/ipv6_route (::/0).
std::set<std::string> DefaultRouteInterfaces(std::istream& ipv4Routes, std::istream& ipv6Routes);

// Connected: some default route leaves through a usable interface.
bool HasUsableDefaultRoute(const std::set<std::string>& routeInterfaces, const std::set<std::string>& usable);

}  // namespace inkpopup::platform::internet
