#include "entry/context/multi_exec.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "entry/context/app.h"
#include "entry/context/modes.h"
#include "entry/dbglog.h"
#include "platform/kernel/process.h"
#include "platform/kernel/wait.h"
#include "platform/spooler/spooler.h"
#include "platform/text/text.h"

namespace inkpopup::entry {
namespace kernel = platform::kernel;
namespace {

// Answers of the enumeration callbacks.
constexpr win::BOOL kContinue = 1;
constexpr win::BOOL kStop = 0;

constexpr int kExitPolls = 90;
constexpr kernel::DWORD kExitPollMs = 500;
// A popup that has passed its instance check but has no window yet is waited for this
// long at most: a close request that arrives while it starts up is not lost.
constexpr kernel::DWORD kStartingPopupWaitMs = 30000;
// While waiting, what is published is looked at again at least this often (a process
// that dies changes nothing the watch would see).
constexpr kernel::DWORD kStartingPopupCheckMs = 500;
// WM_USER+5 with this first parameter closes the popup whatever its printer's state: the
// request of a "CLOSE" popup call.
constexpr WPARAM kCloseWhateverThePrinter = 1;

// Repeats `lookForWindow` until it has found its window, no popup it is waiting for is
// announced any more (it got no window, or its process ended), or the time limit has passed.
template <class LookForWindow, class Starting>
void UntilThePopupHasAWindow(LookForWindow lookForWindow, Starting stillStarting) {
    win::WindowStationWatch watch;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kStartingPopupWaitMs);
    for (;;) {
        // Asked before the window is looked for: a popup sets its window's property before
        // it withdraws its announcement, so one that is no longer announced here either
        // has its window in the search that follows or never gets one. Asked after the
        // search, a popup that got its window between the two looks would be missed.
        const bool starting = stillStarting();
        if (lookForWindow()) return;
        if (!starting) return;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return;
        watch.Wait(static_cast<kernel::DWORD>(std::min<long long>(left, kStartingPopupCheckMs)));
    }
}

bool IsAnnouncedAs(const std::u16string& upperMarker) {
    return win::IsWindowPropertyAnnounced(
        [&](std::u16string_view name) { return text::ToUpper(name) == upperMarker; });
}

HWND AsWindow(win::HANDLE data) { return reinterpret_cast<HWND>(data); }

// Sends the close request and, when the popup agrees, waits for its process to end.
void SendCloseAndWait(HWND window) {
    LRESULT answer = win::SendMessageW(window, WM_OWN_CLOSEWINDOW, 0, 0);
    auto processId = static_cast<kernel::DWORD>(answer);
    if (processId == 0) return;
    // A popup of this very process cannot end before we return: waiting would only
    // hold the caller for the whole time limit.
    if (processId == kernel::CurrentProcessId()) return;
    for (int i = 0; i < kExitPolls; ++i) {
        auto process = kernel::Process::Open(processId);
        if (!process) return;
        auto code = process->ExitCode();
        if (!code || *code != kernel::STILL_ACTIVE) return;
        // Blocks until the process ends or the interval passes.
        if (process->Wait(kExitPollMs) == kernel::WAIT_OBJECT_0) return;
    }
}

bool PrinterCanBeOpened(const std::u16string& name) {
    platform::spooler::PrinterHandle printer;
    if (!platform::spooler::OpenPrinter(name, printer, platform::spooler::PRINTER_ACCESS_USE)) return false;
    printer.Close();
    return true;
}

// The marker property of both guards: set once on the popup window, removed at its close.
void AttachMarker(HWND window, const std::u16string& name, HWND& marked, int& isMarked) {
    if (isMarked || name.empty()) return;
    if (win::SetPropW(window, name.c_str(), window)) {
        marked = window;
        isMarked = 1;
    }
}

void DetachMarker(std::u16string& name, HWND marked, int& isMarked) {
    if (!isMarked || name.empty()) return;
    win::RemovePropW(marked, name.c_str());
    isMarked = 0;
    name.clear();
}

struct OnePrinterSearch {
    std::u16string upperMarker;
    bool done = false;
};

win::BOOL MatchOnePrinterProperty(HWND window, win::LPWSTR name, win::HANDLE data, win::ULONG_PTR param) {
    auto* search = reinterpret_cast<OnePrinterSearch*>(param);
    if (!name || text::ToUpper(std::u16string_view(name)) != search->upperMarker) return kContinue;
    if (data) SendCloseAndWait(window);
    search->done = true;
    return kStop;
}

win::BOOL SearchOnePrinter(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<OnePrinterSearch*>(param);
    win::EnumPropsExW(window, &MatchOnePrinterProperty, static_cast<win::ULONG_PTR>(param));
    return search->done ? kStop : kContinue;
}

struct EveryInkPopupSearch {
    std::set<HWND> asked;  // each popup is asked once, however often the search runs
};

win::BOOL MatchEveryInkProperty(HWND, win::LPWSTR name, win::HANDLE data, win::ULONG_PTR param) {
    auto* search = reinterpret_cast<EveryInkPopupSearch*>(param);
    if (name && std::u16string_view(name).starts_with(kInkMarkerPrefix) && data &&
        search->asked.insert(AsWindow(data)).second)
        SendCloseAndWait(AsWindow(data));
    return kContinue;
}

win::BOOL SearchEveryInkPopup(HWND window, LPARAM param) {
    win::EnumPropsExW(window, &MatchEveryInkProperty, static_cast<win::ULONG_PTR>(param));
    return kContinue;
}

struct WastePadSearch {
    const std::u16string* marker;
};

win::BOOL SearchWastePadPopup(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<WastePadSearch*>(param);
    win::HANDLE data = win::GetPropW(window, search->marker->c_str());
    if (!data) return kContinue;
    win::SetForegroundWindow(AsWindow(data));
    return kStop;
}

}  // namespace

CMultiExec::~CMultiExec() = default;

int CMultiExec::CheckAndLock(const char16_t* mode, const std::u16string& friendlyName) {
    m_csRequestedMode = text::ToUpper(text::FromPtr(mode));
    int result = 0;
    m_csMarkerName = InkMarkerName(friendlyName, InkMarkerSuffix(m_csRequestedMode));
    DbgLog().Write(u"PropertyName = \"%s\" [REQ=%s].\n", m_csMarkerName, m_csRequestedMode);

    if (m_csRequestedMode.empty() || m_csRequestedMode == u"CLOSE") {
        auto existing = kernel::NamedMutex::Open(m_csMarkerName);
        if (existing) {
            // A popup still starting up gets the request once its window is there.
            const std::u16string upperMarker = text::ToUpper(m_csMarkerName);
            UntilThePopupHasAWindow(
                [&] {
                    m_bFoundWindow = 0;
                    win::EnumWindows(&CMultiExec::SearchWindow, reinterpret_cast<LPARAM>(this));
                    return m_bFoundWindow == 1;
                },
                [&] { return IsAnnouncedAs(upperMarker); });
        } else {
            result = 1;
        }
    } else {
        kernel::DWORD error = kernel::ERROR_SUCCESS;
        auto mutex = kernel::NamedMutex::Create(m_csMarkerName, true, &error);
        if (mutex) {
            // Kept (and held) until the module unloads, also when another popup owns it:
            // the host relies on a later popup of this process being refused.
            m_Mutexes.push_back(std::move(mutex));
            if (error == kernel::ERROR_ALREADY_EXISTS) {
                win::EnumWindows(&CMultiExec::SearchWindow, reinterpret_cast<LPARAM>(this));
            } else {
                result = 1;
                // Other callers may look for this popup before its window exists.
                win::AnnounceWindowProperty(m_csMarkerName);
                m_csAnnouncedName = m_csMarkerName;
            }
        }
    }
    m_csRequestedMode.clear();
    return result;
}

win::BOOL CMultiExec::SearchWindow(HWND window, LPARAM param) {
    auto* self = reinterpret_cast<CMultiExec*>(param);
    win::HANDLE data = win::GetPropW(window, self->m_csMarkerName.c_str());
    if (!data) return kContinue;
    HWND popup = AsWindow(data);
    self->m_bFoundWindow = 1;
    if (self->m_csRequestedMode == u"CLOSE") {
        // Asked as another caller's close, so the popup ends as closed on request.
        win::PostMessageW(popup, WM_OWN_CLOSEWINDOW, kCloseWhateverThePrinter, 0);
    } else if (self->m_csMarkerName.find(kInviteMarkerSuffix) == std::u16string::npos) {
        int32_t value = CModeChecker().GetModeValue(self->m_csRequestedMode);
        if (value != kModeNone) win::PostMessageW(popup, WM_OWN_FOREGROUNDWINDOW, 0, value);
    }
    return kStop;
}

void CMultiExec::AttachWindow(HWND window) {
    AttachMarker(window, m_csMarkerName, m_hMarkedWnd, m_bMarked);
    // The property speaks for the popup now (set first, so it is never unfindable).
    if (m_bMarked) EndStartUp();
}

void CMultiExec::DetachWindow() {
    DetachMarker(m_csMarkerName, m_hMarkedWnd, m_bMarked);
    EndStartUp();
}

void CMultiExec::EndStartUp() {
    if (m_csAnnouncedName.empty()) return;
    win::WithdrawWindowProperty(m_csAnnouncedName);
    m_csAnnouncedName.clear();
}

CMultiExecWPB::~CMultiExecWPB() = default;

int CMultiExecWPB::CheckAndLock(const std::u16string& friendlyName) {
    m_csMarkerName = WastePadMarkerName(friendlyName);
    kernel::DWORD error = kernel::ERROR_SUCCESS;
    auto mutex = kernel::NamedMutex::Create(m_csMarkerName, true, &error);
    if (!mutex) return 0;
    m_Mutexes.push_back(std::move(mutex));
    if (error == kernel::ERROR_ALREADY_EXISTS) {
        WastePadSearch search{&m_csMarkerName};
        win::EnumWindows(&SearchWastePadPopup, reinterpret_cast<LPARAM>(&search));
        return 0;
    }
    return 1;
}

void CMultiExecWPB::AttachWindow(HWND window) { AttachMarker(window, m_csMarkerName, m_hMarkedWnd, m_bMarked); }

void CMultiExecWPB::DetachWindow() { DetachMarker(m_csMarkerName, m_hMarkedWnd, m_bMarked); }

CMultiExec& InkPopupGuard() { return TheApp().InkGuard(); }

CMultiExecWPB& WastePadPopupGuard() { return TheApp().WastePadGuard(); }

void CloseInkPopupOfPrinter(const std::u16string& friendlyName) {
    CMultiExec3 guard;
    win::SweepWindowStation();
    const std::u16string upperMarker = text::ToUpper(InkMarkerName(friendlyName, u""));
    UntilThePopupHasAWindow(
        [&] {
            OnePrinterSearch search{upperMarker};
            win::EnumWindows(&SearchOnePrinter, reinterpret_cast<LPARAM>(&search));
            return search.done;
        },
        [&] { return IsAnnouncedAs(upperMarker); });
}

void CloseEveryInkPopup() {
    CMultiExec2 scope;
    win::SweepWindowStation();
    EveryInkPopupSearch search;
    // Every popup with a window is asked; then those still starting up, as their windows come.
    UntilThePopupHasAWindow(
        [&] {
            win::EnumWindows(&SearchEveryInkPopup, reinterpret_cast<LPARAM>(&search));
            return false;
        },
        [] {
            return win::IsWindowPropertyAnnounced(
                [](std::u16string_view name) { return name.starts_with(kInkMarkerPrefix); });
        });
}

LRESULT OnCloseWindowOwn(HWND dialog, WPARAM wp, LPARAM lp, int& closedOnRequest) {
    DbgLog().Write(u"enter CHTMLBrowseDialogDlg::OnCloseWindowOwn.\n");
    long closing = 1;
    if (wp == 0 && lp == 0) {
        const std::u16string& name = TheApp().FriendlyName();
        if (!name.empty() && PrinterCanBeOpened(name)) closing = 0;
    }
    DbgLog().Write(u"bClosing = %ld.\n", closing);
    if (closing == 0) return 0;
    closedOnRequest = 1;
    win::PostMessageW(dialog, win::WM_CLOSE, 0, 0);
    return static_cast<LRESULT>(kernel::CurrentProcessId());
}

LRESULT OnForegroundWindowOwn(HWND dialog, WPARAM, LPARAM lp) {
    DbgLog().Write(u"enter CHTMLBrowseDialogDlg::OnForegroundWindowOwn.\n");
    CModeChecker modes;
    const long oldValue = modes.GetModeValue(TheApp().CurrentMode());
    const long newValue = static_cast<int32_t>(lp);
    DbgLog().Write(u"nNewModeValue (%ld) vs nOldModeValue (%ld).\n", newValue, oldValue);
    if (newValue == kModeNone || oldValue == kModeNone) return 0;
    if (newValue == oldValue && newValue != kModeMenu) return 0;
    std::u16string text = modes.GetModeText(static_cast<int32_t>(newValue));
    if (text.empty()) return 0;
    DbgLog().Write(u"csNewMode = %s.\n", text);
    TheApp().SetCurrentMode(text::ToUpper(text));
    win::SetForegroundWindow(dialog);
    if (newValue != kModeMenu) win::SetForegroundWindow(win::GetLastActivePopup(dialog));
    return 0;
}

}  // namespace inkpopup::entry
