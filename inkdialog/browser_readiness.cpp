/*
 * A wait sleeps on one condition variable under the mutex and ends early when the ready flag is
 * set or the wake count moves; setting not ready notifies nobody.
 */
#include "inkdialog/browser_readiness.h"

namespace inkpopup::inkdialog {

void CBrowserReadiness::Set(bool ready) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bReady == ready) return;
        m_bReady = ready;
    }
    if (ready) m_changed.notify_all();
}

void CBrowserReadiness::Wake() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_nWakes;
    }
    m_changed.notify_all();
}

bool CBrowserReadiness::Wait(std::chrono::milliseconds longest) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Only a Wake after this point ends the wait; earlier ones are already counted.
    const uint64_t wakes = m_nWakes;
    return m_changed.wait_for(lock, longest, [&] { return m_bReady || m_nWakes != wakes; });
}

bool CBrowserReadiness::Ready() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bReady;
}

}  // namespace inkpopup::inkdialog
