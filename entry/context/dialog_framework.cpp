#include "entry/context/dialog_framework.h"

#include <cstdint>

namespace inkpopup::entry {
namespace {

// The module's instance handle: a fixed value, like a library's preferred base address.
// It is below 2^31 (parameter blocks carry module handles in signed 32-bit slots) and
// never one of the resource layer's data-module handles.
constexpr uintptr_t kModuleInstance = 0x10000000u;

struct FrameworkState {
    HINSTANCE resourceHandle = CDialogFramework::ModuleInstance();
    HINSTANCE instanceHandle = CDialogFramework::ModuleInstance();
};

// Created on first use, so other objects built at module load can rely on it.
FrameworkState& State() {
    static FrameworkState state;
    return state;
}

}  // namespace

HINSTANCE CDialogFramework::ModuleInstance() {
    return reinterpret_cast<HINSTANCE>(kModuleInstance);
}

HINSTANCE CDialogFramework::ResourceHandle() { return State().resourceHandle; }
void CDialogFramework::SetResourceHandle(HINSTANCE module) { State().resourceHandle = module; }
HINSTANCE CDialogFramework::InstanceHandle() { return State().instanceHandle; }
void CDialogFramework::SetInstanceHandle(HINSTANCE instance) { State().instanceHandle = instance; }

void CDialogFramework::Reset() { State() = FrameworkState(); }

}  // namespace inkpopup::entry
