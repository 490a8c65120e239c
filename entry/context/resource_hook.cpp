/*
 * Registers FindResourceData with the window system; the cast compiles only if a function with
 * exactly that signature exists.
 */
#include "entry/context/resource_hook.h"

#include "platform/resources/resources.h"
#include "platform/ui/ui.h"

namespace inkpopup::entry {

void InstallResourceLookup() {
    using Lookup = std::span<const uint8_t> (*)(win::HINSTANCE, uint16_t, uint16_t);
    win::SetResourceLookup(static_cast<Lookup>(&platform::resources::FindResourceData));
}

}  // namespace inkpopup::entry
