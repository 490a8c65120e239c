#include "platform/core/process_id.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace inkpopup::platform {

namespace {

std::atomic<uint32_t> remembered{0};

void RenewInChild() { remembered.store(static_cast<uint32_t>(::getpid()), std::memory_order_relaxed); }

}  // namespace

uint32_t ThisProcessId() {
    // The fork handler is registered before the id is first remembered, so no fork after
    // that can leave a child with its parent's id.
    static const bool registered = [] {
        pthread_atfork(nullptr, nullptr, RenewInChild);
        RenewInChild();
        return true;
    }();
    (void)registered;
    return remembered.load(std::memory_order_relaxed);
}

}  // namespace inkpopup::platform
