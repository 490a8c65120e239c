// What the navigate worker waits on between its passes: whether the browser would take
// the dialog's next banner request now (ready, not busy, and no default banner of the
// dialog's own still asked for), as the dialog last saw it on its thread.
//
// The dialog marks it ready when it hears that the browser finished a page and is idle,
// not ready when it hears of a page starting or answers a banner request, and wakes it
// when the worker is to stop; the worker waits until the browser is ready, woken, or the
// longest wait is over, so no time passes idle once the browser could take the request.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace inkpopup::inkdialog {

class CBrowserReadiness {
public:
    // Dialog thread: the browser's state as the dialog sees it now.
    void Set(bool ready);
    // Ends a wait at once (the worker is to check whether it should stop).
    void Wake();
    // Worker: waits until the browser is ready, a Wake, or `longest`. Answers true when the
    // wait ended early.
    bool Wait(std::chrono::milliseconds longest);
    bool Ready() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bReady = false;
    uint64_t m_nWakes = 0;
};

}  // namespace inkpopup::inkdialog
