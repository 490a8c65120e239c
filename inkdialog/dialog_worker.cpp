#include "inkdialog/html_browse_dialog.h"

namespace inkpopup::inkdialog {

CDialogWorker::~CDialogWorker() = default;

bool CDialogWorker::Start(std::function<void()> body) {
    if (IsRunning()) return false;
    m_thread = platform::kernel::Thread::Start([body = std::move(body)]() -> win::DWORD {
        body();
        return 0;
    });
    return m_thread != nullptr;
}

bool CDialogWorker::IsRunning() const { return m_thread && m_thread->IsRunning(); }

win::DWORD CDialogWorker::Wait(win::DWORD timeoutMs) {
    if (!IsRunning()) return platform::kernel::WAIT_OBJECT_0;
    const win::DWORD result = win::WaitForFdServingMessages(m_thread->EndFd(), timeoutMs);
    // The end descriptor only woke this wait; the thread's own answer orders what the
    // body wrote before what the caller reads next.
    return result == platform::kernel::WAIT_OBJECT_0 ? m_thread->Wait(0) : result;
}

}  // namespace inkpopup::inkdialog
