/*
 * Works out whether the machine counts as connected. Detection reads the kernel's route tables and
 * interface list: names of interfaces with a default route are looked up among those that are up
 * and addressed, and one match is enough. A machine setting can take the place of detection, and
 * the answer is also turned into flags when the caller asks for them.
 */
#include <ifaddrs.h>
#include <net/if.h>
#include <net/route.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/internet/connected_state.h"

#include "platform/core/root.h"
#include "platform/internet/environment_proxies.h"
#include "platform/internet/internet.h"

namespace inkpopup::platform::internet {

std::set<std::string> UsableInterfaces() {
    std::set<std::string> names;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return names;
    }
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        const unsigned flags = entry->ifa_flags;
        // An interface without an address has a null ifa_addr, so this test must come before the
        // family is read below. An interface with several addresses appears once for each, which
        // the set folds into one name.
        if (entry->ifa_name == nullptr || entry->ifa_addr == nullptr || (flags & IFF_LOOPBACK) != 0 ||
            (flags & IFF_UP) == 0 || (flags & IFF_RUNNING) == 0) {
            continue;
        }
        const int family = entry->ifa_addr->sa_family;
        if (family == AF_INET || family == AF_INET6) {
            names.insert(entry->ifa_name);
        }
    }
    ::freeifaddrs(list);
    return names;
}

std::set<std::string> DefaultRouteInterfaces(std::istream& v4, std::istream& v6) {
    std::set<std::string> names;
    std::string line;
    std::getline(v4, line);  // column titles
    while (std::getline(v4, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flagsHex, refCount, use, metric, mask;
        if (!(fields >> iface >> destination >> gateway >> flagsHex >> refCount >> use >> metric >> mask)) {
            continue;
        }
        const unsigned long flags = std::strtoul(flagsHex.c_str(), nullptr, 16);
        // The mask has to be zero too: a route to the lower half of the address space also has
        // destination zero. Flags are hexadecimal, so "0003" gives 3, which contains the RTF_UP
        // bit.
        if (destination == "00000000" && mask == "00000000" && (flags & RTF_UP) != 0) {
            names.insert(iface);
        }
    }
    // Unlike the IPv4 table this one has no title line, so its first line is already a route. The
    // interface name is the tenth field.
    while (std::getline(v6, line)) {
        std::istringstream fields(line);
        std::string destination, prefix, source, sourcePrefix, nextHop, metric, refCount, use, flagsHex, iface;
        if (!(fields >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >> refCount >> use >>
              flagsHex >> iface)) {
            continue;
        }
        const unsigned long flags = std::strtoul(flagsHex.c_str(), nullptr, 16);
        if (destination == std::string(32, '0') && prefix == "00" && (flags & RTF_UP) != 0 && iface != "lo") {
            names.insert(iface);
        }
    }
    return names;
}

bool HasUsableDefaultRoute(const std::set<std::string>& routeInterfaces, const std::set<std::string>& usable) {
    for (const std::string& iface : routeInterfaces) {
        if (usable.count(iface) != 0) {
            return true;
        }
    }
    return false;
}

namespace {

bool DetectConnected() {
    // A table that cannot be opened yields no lines and so adds no interfaces; the other one still
    // counts.
    std::ifstream v4("/proc/net/route");
    std::ifstream v6("/proc/net/ipv6_route");
    return HasUsableDefaultRoute(DefaultRouteInterfaces(v4, v6), UsableInterfaces());
}

}  // namespace

bool IsConnected(DWORD* flags) {
    bool connected = false;
    // Just "1" and "0" override detection; with another value, or none, the system is examined.
    if (auto forced = MachineSetting("online"); forced && (*forced == "1" || *forced == "0")) {
        connected = *forced == "1";
    } else {
        connected = DetectConnected();
    }
    if (flags != nullptr) {
        *flags = connected ? (INTERNET_CONNECTION_LAN | (ReadEnvironmentProxies().Any() ? INTERNET_CONNECTION_PROXY : 0))
                           : INTERNET_CONNECTION_OFFLINE;
    }
    return connected;
}

}  // namespace inkpopup::platform::internet
