/*
 * Answers the browser control's resource lookups from a list of modules, with one mutex guarding
 * both the searches and the changes to the list.
 */
#include "browser/resource_modules.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/browser/browser_control.h"
#include "platform/resources/resources.h"
#include "platform/text/text.h"

namespace inkpopup::browser {
namespace {

std::mutex g_mutex;
std::vector<win::HINSTANCE> g_modules;

std::optional<std::vector<uint8_t>> Lookup(const platform::browser::ResourceAddress& address) {
    // Held until the bytes are copied, so RevokeResourceModule waits for a running lookup and the
    // caller can free the module afterwards.
    std::lock_guard lock(g_mutex);
    for (win::HINSTANCE module : g_modules) {
        if (text::FromUtf8(platform::resources::DataModulePath(module).string()) != address.modulePath) continue;
        auto bytes = platform::resources::FindResource(module, platform::resources::ResourceId::Parse(address.type),
                                                       platform::resources::ResourceId::Parse(address.name));
        if (bytes) return std::vector<uint8_t>(bytes->begin(), bytes->end());
    }
    return std::nullopt;
}

}  // namespace

void AllowResourceModule(win::HINSTANCE module) {
    static std::once_flag installed;
    // Runs before the null check, so even a null module installs the lookup.
    std::call_once(installed, [] { platform::browser::SetResourceLookup(Lookup); });
    if (!module) return;
    std::lock_guard lock(g_mutex);
    // Kept once however often it is added: one revoke ends access.
    if (std::find(g_modules.begin(), g_modules.end(), module) == g_modules.end()) g_modules.push_back(module);
}

void RevokeResourceModule(win::HINSTANCE module) {
    std::lock_guard lock(g_mutex);
    std::erase(g_modules, module);
}

}  // namespace inkpopup::browser
