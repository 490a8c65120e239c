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
    return win::WaitForFdServingMessages(m_thread->EndFd(), timeoutMs);
}

}  // namespace inkpopup::inkdialog
