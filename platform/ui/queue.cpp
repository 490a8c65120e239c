// Message queues: one per thread, woken through an eventfd so an idle thread blocks in
// poll() until something arrives or its next timer falls due.
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

#include "platform/ui/internal.h"

namespace inkpopup::win {
namespace detail {

using Lock = std::lock_guard<std::recursive_mutex>;

// Steady time, so changes to the wall clock neither fire nor delay timers. Message times keep the
// low 32 bits of it and so wrap after about 49.7 days.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

using Clock = std::chrono::steady_clock;

// The end of a wait of `timeoutMs` (none for INFINITE), on the clock itself: a deadline
// in whole milliseconds of the clock would end a wait up to a millisecond early.
std::optional<Clock::time_point> DeadlineAfter(DWORD timeoutMs) {
    // An empty deadline means waiting without limit; callers then leave the poll timeout at -1.
    if (timeoutMs == INFINITE) return std::nullopt;
    return Clock::now() + std::chrono::milliseconds(timeoutMs);
}

// The milliseconds left until the deadline, rounded up; 0 once it has passed.
int MsUntil(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    // Rounding up matters because callers read 0 as expired: 0.3 ms left gives 1, so the wait
    // sleeps once more instead of ending early.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

}  // namespace

ThreadQueue::ThreadQueue() {
    threadId = static_cast<DWORD>(::syscall(SYS_gettid));
    // Drain reads until a read fails, so the descriptor has to be non-blocking; otherwise the last
    // read would hang the thread.
    wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

ThreadQueue::~ThreadQueue() {
    if (wakeFd >= 0) ::close(wakeFd);
}

// Can be called from any thread. The write adds 1 to the eventfd counter, and it is refused for
// being full only when the descriptor is already readable, so the result can be ignored.
void ThreadQueue::Wake() {
    uint64_t one = 1;
    ssize_t r = ::write(wakeFd, &one, sizeof(one));
    (void)r;
}

void ThreadQueue::Drain() {
    uint64_t v;
    // One read takes the whole counter and resets it: after three wakes the first read yields 3
    // and the next fails with EAGAIN, which ends the loop.
    while (::read(wakeFd, &v, sizeof(v)) > 0) {
    }
}

namespace {

struct QueueRegistry {
    std::mutex m;
    // Weak references, so the registry does not keep a queue alive after its thread and windows
    // have let go of it.
    std::unordered_map<DWORD, std::weak_ptr<ThreadQueue>> byThread;
};
QueueRegistry& Registry() {
    // Allocated once and never freed, so that QueueHolder destructors running late in process exit
    // can still use it.
    static QueueRegistry* r = new QueueRegistry();
    return *r;
}

// Hands the result back to the waiting sender. The sender's own mutex guards result and done,
// because SendItem reads both under that mutex; the wake then gets the sender out of poll().
void Complete(const std::shared_ptr<SentItem>& item, LRESULT result) {
    auto sender = item->sender;
    if (!sender) return;
    {
        std::lock_guard<std::mutex> lock(sender->m);
        item->result = result;
        item->done = true;
    }
    sender->Wake();
}

// Ends the thread's windows and answers what was sent to it, so no sender waits forever.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> q;
    ~QueueHolder() {
        if (!q) return;
        // The handles are gathered under the global lock and the windows destroyed after it is
        // released, since DestroyWindow changes the window state being walked here.
        std::vector<HWND> mine;
        {
            Lock lock(S().lock);
            for (HWND t : S().topLevels)
                if (auto w = Find(t); w && w->queue == q) mine.push_back(t);
        }
        for (HWND h : mine) DestroyWindow(h);
        std::deque<std::shared_ptr<SentItem>> pending;
        {
            std::lock_guard<std::mutex> lock(q->m);
            // Clearing alive and taking the pending items happen under one lock. A concurrent
            // SendItem either gets its item into this batch, and is answered 0, or sees alive as
            // false and gives up at once.
            q->alive = false;
            pending.swap(q->sent);
        }
        // Runs without q->m, because Complete locks the mutex of each item's sender.
        for (auto& item : pending) Complete(item, 0);
        std::lock_guard<std::mutex> lock(Registry().m);
        // The kernel can reuse thread ids, so the entry must not outlive its thread.
        Registry().byThread.erase(q->threadId);
    }
};
thread_local QueueHolder tHolder;

// Answers null for a thread that has not created a queue yet as well as for one that has ended.
std::shared_ptr<ThreadQueue> QueueOfThread(DWORD id) {
    std::lock_guard<std::mutex> lock(Registry().m);
    auto it = Registry().byThread.find(id);
    return it == Registry().byThread.end() ? nullptr : it->second.lock();
}

// Handles every message sent to this thread that waits.
void ServeSent(ThreadQueue& q) {
    for (;;) {
        std::shared_ptr<SentItem> item;
        {
            std::lock_guard<std::mutex> lock(q.m);
            if (q.sent.empty()) return;
            item = q.sent.front();
            q.sent.pop_front();
            // A counter rather than a flag, because handlers nest: one that sends to another
            // thread waits in SendItem, which serves further items here. InSendMessage reads it.
            q.inSend++;
        }
        LRESULT r = 0;
        // The handler runs without q.m, which is not recursive: it may well post, set a timer or
        // send, and each of those can lock this same queue.
        if (item->task)
            r = item->task();
        else if (Find(item->hwnd))
            r = CallProc(item->hwnd, item->msg, item->wp, item->lp, item->ansi);
        {
            std::lock_guard<std::mutex> lock(q.m);
            q.inSend--;
        }
        Complete(item, r);
    }
}

void NoteKeyRead(const MSG& m) {
    const bool down = m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN;
    const bool up = m.message == WM_KEYUP || m.message == WM_SYSKEYUP;
    // The bound keeps the index inside the key table; messages other than key presses and releases
    // leave it untouched.
    if ((down || up) && m.wParam < 256) S().syncKeys[m.wParam].store(down ? 1 : 0);
}

bool MatchesFilter(const MSG& m, HWND filter, UINT min, UINT max) {
    // A range of 0 to 0 means no range at all. Otherwise both ends are included: 0x100 to 0x108
    // lets 0x102 through and rejects 0x200.
    if (min != 0 || max != 0) {
        if (m.message < min || m.message > max) return false;
    }
    if (filter == nullptr) return true;
    // The handle -1 selects only messages that belong to no window, such as those posted to the
    // thread.
    if (filter == reinterpret_cast<HWND>(-1)) return m.hwnd == nullptr;
    return m.hwnd == filter || IsChild(filter, m.hwnd);
}

// A window of this thread that needs painting, parents before their children.
HWND PaintCandidate(const std::shared_ptr<ThreadQueue>& q, HWND filter) {
    Lock lock(S().lock);
    for (auto& [serial, w] : S().windows) {
        (void)serial;
        if (w->queue != q || !(w->hasUpdate || w->frameDirty || w->internalPaint) || !VisibleChain(*w)) continue;
        if (filter && w->handle != filter && !IsChild(filter, w->handle)) continue;
        // Prefer the topmost ancestor that also needs painting.
        HWND pick = w->handle;
        // The walk goes on past ancestors that need nothing: with a dirty child, a clean parent
        // and a dirty grandparent, the grandparent is picked.
        for (HWND p = w->parent; p;) {
            auto pw = Find(p);
            if (!pw) break;
            if (pw->hasUpdate || pw->frameDirty || pw->internalPaint) pick = p;
            p = pw->parent;
        }
        return pick;
    }
    return nullptr;
}

bool DueTimer(ThreadQueue& q, HWND filter, MSG* out, bool remove) {
    std::lock_guard<std::mutex> lock(q.m);
    int64_t now = NowMs();
    Timer* best = nullptr;
    for (auto& t : q.timers) {
        if (t.due > now) continue;
        if (filter && t.hwnd != filter) continue;
        // The timer longest overdue wins: at 100, with timers due at 90 and 70, the one due at 70
        // comes first, so a fast timer cannot starve a slower one.
        if (!best || t.due < best->due) best = &t;
    }
    if (!best) return false;
    out->hwnd = best->hwnd;
    out->message = WM_TIMER;
    out->wParam = best->id;
    // The callback travels in lParam, where Dispatch finds it; 0 means the window procedure gets
    // the message.
    out->lParam = reinterpret_cast<LPARAM>(best->proc);
    out->time = static_cast<DWORD>(now);
    // Counted from now and not from the old due time, so missed ticks collapse into one: period
    // 10, due at 100 and read at 137 gives one message and a next due time of 147. A peek without
    // removal leaves the timer due.
    if (remove) best->due = now + best->period;
    return true;
}

int NextTimeout(ThreadQueue& q) {
    std::lock_guard<std::mutex> lock(q.m);
    // -1 makes poll() wait without a time limit; a timer already overdue gives 0 instead.
    if (q.timers.empty()) return -1;
    int64_t now = NowMs();
    int64_t best = INT64_MAX;
    for (auto& t : q.timers) best = std::min(best, t.due);
    return static_cast<int>(std::max<int64_t>(0, best - now));
}

// Negative values stand for no limit, so they must not win the minimum: -1 and 40 give 40, 30 and
// 40 give 30, and only two negatives give a negative.
int MinTimeout(int a, int b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return std::min(a, b);
}

// Blocks until the queue's descriptor (or an extra one, or the presenter's) is readable
// or the time passes. Answers whether the extra descriptor became readable.
bool Block(ThreadQueue& q, int extraFd, int timeoutMs, bool withPresenter) {
    WaitSet set;
    set.timeoutMs = -1;
    // The presenter adds its descriptors and perhaps a shorter timeout to the set. AfterWait has
    // to follow even when the poll times out, to close what PrepareWait began.
    if (withPresenter) CurrentPresenter().PrepareWait(set);
    std::vector<pollfd> fds;
    // The order is fixed: the wake descriptor at 0, the extra one at 1 when there is one, then the
    // presenter's. The return statement and the copying of revents rely on it.
    fds.push_back(pollfd{q.wakeFd, POLLIN, 0});
    if (extraFd >= 0) fds.push_back(pollfd{extraFd, POLLIN, 0});
    size_t presenterStart = fds.size();
    for (auto& f : set.fds) fds.push_back(f);
    int timeout = MinTimeout(timeoutMs, set.timeoutMs);
    int r = ::poll(fds.data(), fds.size(), timeout);
    if (withPresenter) {
        // poll() filled in the copies, so the presenter's results are carried back into its own
        // set before it looks at them.
        for (size_t i = 0; i < set.fds.size(); ++i) set.fds[i].revents = fds[presenterStart + i].revents;
        CurrentPresenter().AfterWait(set);
    }
    // A hang-up or error counts as readable too. A poll interrupted by a signal answers false;
    // callers loop and work out the remaining time afresh.
    return r > 0 && extraFd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// Decides whether a blocking thread also waits on the presenter; threads without windows leave it
// alone.
bool OwnsWindows(const std::shared_ptr<ThreadQueue>& q) {
    Lock lock(S().lock);
    for (auto& [serial, w] : S().windows) {
        (void)serial;
        if (w->queue == q) return true;
    }
    return false;
}

// The core of GetMessage and PeekMessage.
bool Take(MSG* out, HWND filter, UINT min, UINT max, bool remove, bool wait) {
    auto q = CurrentQueue();
    for (;;) {
        // Draining must come before looking. A message that arrives after the drain leaves the
        // descriptor readable, so Block returns at once; draining after the search could swallow
        // that wake and sleep on a waiting message.
        q->Drain();
        ServeSent(*q);
        {
            std::lock_guard<std::mutex> lock(q->m);
            for (auto it = q->posted.begin(); it != q->posted.end();) {
                if (it->hwnd == kKeyboardTarget) {
                    // Keys go to the window that has the focus when they are read.
                    HWND target = GetFocus();
                    if (!target) target = GetActiveWindow();
                    if (!target) {
                        // With neither a focused nor an active window the key has no receiver and
                        // is dropped, even on a peek.
                        it = q->posted.erase(it);
                        continue;
                    }
                    it->hwnd = target;
                    // GetKeyState answers for the keys read so far, not for those still
                    // queued: a Shift released after a typed-ahead Tab still modifies it.
                    NoteKeyRead(*it);
                }
                if (!MatchesFilter(*it, filter, min, max)) {
                    ++it;
                    continue;
                }
                *out = *it;
                if (remove) q->posted.erase(it);
                q->lastMessageTime = out->time;
                return true;
            }
            // Quit comes after the posted messages, so matching ones are still read first, and it
            // ignores the filter. A peek without removal leaves it pending.
            if (q->quit) {
                *out = MSG{};
                out->message = WM_QUIT;
                out->wParam = static_cast<WPARAM>(q->quitCode);
                if (remove) q->quit = false;
                return true;
            }
        }
        // Paint messages are made up from window state and never queued. Nothing is removed here,
        // so the same window is found again until its dirty flags are cleared.
        if (min == 0 && max == 0 ? true : (WM_PAINT >= min && WM_PAINT <= max)) {
            if (HWND p = PaintCandidate(q, filter)) {
                *out = MSG{};
                out->hwnd = p;
                out->message = WM_PAINT;
                out->time = static_cast<DWORD>(NowMs());
                return true;
            }
        }
        if (min == 0 && max == 0 ? true : (WM_TIMER >= min && WM_TIMER <= max)) {
            if (DueTimer(*q, filter, out, remove)) return true;
        }
        if (!wait) return false;
        // The timeout is computed anew on each round, since a wake may mean that a timer was added
        // or replaced.
        Block(*q, -1, NextTimeout(*q), OwnsWindows(q));
    }
}

}  // namespace

// Creates the queue on the thread's first use and registers it, so other threads can find it by
// id. From then on tHolder cleans up when the thread ends.
std::shared_ptr<ThreadQueue> CurrentQueue() {
    if (!tHolder.q) {
        tHolder.q = std::make_shared<ThreadQueue>();
        std::lock_guard<std::mutex> lock(Registry().m);
        Registry().byThread[tHolder.q->threadId] = tHolder.q;
    }
    return tHolder.q;
}

bool Post(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    std::shared_ptr<ThreadQueue> q;
    if (hwnd == nullptr) {
        // Without a window the message goes to the calling thread's own queue.
        q = CurrentQueue();
    } else {
        auto w = Find(hwnd);
        if (!w) return false;
        q = w->queue;
    }
    MSG m;
    m.hwnd = hwnd;
    m.message = msg;
    m.wParam = wp;
    m.lParam = lp;
    m.time = static_cast<DWORD>(NowMs());
    {
        Lock lock(S().lock);
        m.pt = S().cursor;
    }
    {
        std::lock_guard<std::mutex> lock(q->m);
        // Tested under the lock that QueueHolder holds while clearing it, so nothing new is
        // accepted once the thread has begun to end. Below, only the last entry is compared: in
        // move, click, move both moves survive, and the click keeps its place.
        if (!q->alive) return false;
        // Pointer moves not yet read are replaced by the newest one, as Windows coalesces them.
        if (msg == WM_MOUSEMOVE && !q->posted.empty() && q->posted.back().message == WM_MOUSEMOVE &&
            q->posted.back().hwnd == hwnd)
            q->posted.back() = m;
        else
            q->posted.push_back(m);
    }
    q->Wake();
    return true;
}

// The window only selects the queue; the message goes in unchanged, so its hwnd may differ, as
// with kKeyboardTarget, which Take resolves on reading.
bool PostInput(HWND queueOwner, const MSG& msg) {
    auto w = Find(queueOwner);
    if (!w) return false;
    auto q = w->queue;
    {
        std::lock_guard<std::mutex> lock(q->m);
        if (!q->alive) return false;
        q->posted.push_back(msg);
    }
    q->Wake();
    return true;
}

namespace {

LRESULT SendItem(const std::shared_ptr<ThreadQueue>& target, std::shared_ptr<SentItem> item, int timeoutMs, bool* ok) {
    auto self = CurrentQueue();
    // Set before the item is published, because the target may complete it as soon as it is in the
    // list.
    item->sender = self;
    {
        std::lock_guard<std::mutex> lock(target->m);
        if (!target->alive) {
            if (ok) *ok = false;
            return 0;
        }
        target->sent.push_back(item);
    }
    target->Wake();
    const auto deadline = timeoutMs < 0 ? std::nullopt : DeadlineAfter(static_cast<DWORD>(timeoutMs));
    for (;;) {
        self->Drain();
        // Serving our own sent messages while waiting is what lets two threads send to each other
        // at the same time without a deadlock.
        ServeSent(*self);
        {
            std::lock_guard<std::mutex> lock(self->m);
            // Checked before the deadline, so an answer that has already arrived wins over a
            // timeout that expires in the same round.
            if (item->done) {
                if (ok) *ok = true;
                return item->result;
            }
        }
        int remaining = -1;
        if (deadline) {
            remaining = MsUntil(*deadline);
            if (remaining == 0) {
                std::lock_guard<std::mutex> lock(self->m);
                // The target may still hold the item through its shared_ptr, so a late answer is
                // written to live memory and simply goes unread.
                item->abandoned = true;
                if (ok) *ok = false;
                return 0;
            }
        }
        Block(*self, -1, remaining, false);
    }
}

}  // namespace

LRESULT Send(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, bool ansi, int timeoutMs, bool* ok) {
    if (ok) *ok = false;
    if (hwnd == nullptr) return 0;
    if (!IsLocal(hwnd)) return station::RemoteSend(hwnd, msg, wp, lp, timeoutMs, ok);
    auto w = Find(hwnd);
    if (!w) return 0;
    // A window of this thread is called directly; queueing the item would skip straight past no
    // one else and only add a detour through ServeSent.
    if (w->queue == CurrentQueue()) {
        if (ok) *ok = true;
        return CallProc(hwnd, msg, wp, lp, ansi);
    }
    auto item = std::make_shared<SentItem>();
    item->hwnd = hwnd;
    item->msg = msg;
    item->wp = wp;
    item->lp = lp;
    item->ansi = ansi;
    return SendItem(w->queue, item, timeoutMs, ok);
}

// Waits without a limit, so whatever the task captures by reference stays valid while it runs. The
// result is also 0 when the window or its thread is gone, in which case the task did not run.
LRESULT RunOnWindowThread(HWND hwnd, std::function<LRESULT()> task) {
    auto w = Find(hwnd);
    if (!w) return 0;
    if (w->queue == CurrentQueue()) return task();
    auto item = std::make_shared<SentItem>();
    item->task = std::move(task);
    return SendItem(w->queue, item, -1, nullptr);
}

}  // namespace detail

using namespace detail;
using Lock = std::lock_guard<std::recursive_mutex>;

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (hwnd && !IsLocal(hwnd)) return station::RemotePost(hwnd, msg, wp, lp) ? TRUE : FALSE;
    return Post(hwnd, msg, wp, lp) ? TRUE : FALSE;
}
BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return PostMessageW(hwnd, msg, wp, lp); }

BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wp, LPARAM lp) {
    auto q = QueueOfThread(threadId);
    if (!q) return FALSE;
    MSG m;
    m.message = msg;
    m.wParam = wp;
    m.lParam = lp;
    m.time = static_cast<DWORD>(NowMs());
    {
        std::lock_guard<std::mutex> lock(q->m);
        if (!q->alive) return FALSE;
        q->posted.push_back(m);
    }
    q->Wake();
    return TRUE;
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return Send(hwnd, msg, wp, lp, false, -1, nullptr);
}
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return Send(hwnd, msg, wp, lp, true, -1, nullptr); }

LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT, UINT timeoutMs, DWORD_PTR* result) {
    bool ok = false;
    // The clamp keeps the value from turning negative in the cast, since Send takes a negative
    // timeout as waiting forever.
    LRESULT r = Send(hwnd, msg, wp, lp, false, static_cast<int>(std::min<UINT>(timeoutMs, 0x7FFFFFFF)), &ok);
    if (result) *result = ok ? static_cast<DWORD_PTR>(r) : 0;
    return ok ? TRUE : FALSE;
}

void PostQuitMessage(int exitCode) {
    auto q = CurrentQueue();
    {
        std::lock_guard<std::mutex> lock(q->m);
        // Quit is a flag and not a queued message: two calls before the next read give one WM_QUIT
        // carrying the later code.
        q->quit = true;
        q->quitCode = exitCode;
    }
    q->Wake();
}

BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (!msg) return -1;
    // An unknown window is refused up front; no message could match it, and the wait might never
    // end.
    if (hwnd && hwnd != reinterpret_cast<HWND>(-1) && !Find(hwnd)) return -1;
    // With wait set, Take returns only once it has a message, so its answer needs no check.
    Take(msg, hwnd, filterMin, filterMax, true, true);
    return msg->message == WM_QUIT ? FALSE : TRUE;
}
BOOL GetMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    return GetMessageW(msg, hwnd, filterMin, filterMax);
}

BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (!msg) return FALSE;
    return Take(msg, hwnd, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0, false) ? TRUE : FALSE;
}
BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
    return PeekMessageW(msg, hwnd, filterMin, filterMax, removeFlags);
}

// Looks only at the calling thread's posted list and removes nothing. Keys not yet read still
// carry kKeyboardTarget and do not match a real window.
BOOL IsMessagePosted(HWND hwnd, UINT message) {
    auto q = CurrentQueue();
    std::lock_guard<std::mutex> lock(q->m);
    for (const MSG& m : q->posted)
        if (m.hwnd == hwnd && m.message == message) return TRUE;
    return FALSE;
}

BOOL TranslateMessage(const MSG* msg) {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
    UINT vk = static_cast<UINT>(msg->wParam);
    char16_t ch = 0;
    bool shift = GetKeyState(VK_SHIFT) < 0;
    if (vk >= 'A' && vk <= 'Z')
        ch = shift ? static_cast<char16_t>(vk) : static_cast<char16_t>(vk - 'A' + 'a');
    else if (vk >= '0' && vk <= '9')
        ch = static_cast<char16_t>(vk);
    else if (vk == VK_SPACE || vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_BACK || vk == VK_TAB)
        ch = static_cast<char16_t>(vk);
    // Keys outside the groups above produce no character message.
    if (!ch) return FALSE;
    // The character is the next message read, ahead of anything posted after its key.
    auto w = Find(msg->hwnd);
    if (!w) return FALSE;
    // Copying the key message gives the character the same lParam, time and pointer position.
    MSG m = *msg;
    m.message = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
    m.wParam = ch;
    {
        std::lock_guard<std::mutex> lock(w->queue->m);
        if (!w->queue->alive) return FALSE;
        w->queue->posted.push_front(m);
    }
    w->queue->Wake();
    return TRUE;
}

namespace {
LRESULT Dispatch(const MSG* msg, bool ansi) {
    if (!msg) return 0;
    // A timer callback is called directly, and so also works for thread timers, which have no
    // window.
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        proc(msg->hwnd, WM_TIMER, msg->wParam, static_cast<DWORD>(NowMs()));
        return 0;
    }
    if (!msg->hwnd) return 0;
    auto w = Find(msg->hwnd);
    if (!w) return 0;
    if (msg->message == WM_PAINT) {
        bool frame;
        {
            Lock lock(S().lock);
            frame = w->frameDirty;
            // Cleared before painting; otherwise PaintCandidate would keep offering this window
            // even if it had nothing left to draw.
            w->internalPaint = false;
        }
        if (frame) SendMessageW(msg->hwnd, WM_NCPAINT, 1, 0);
        bool needsClient;
        {
            Lock lock(S().lock);
            // Read again after the frame was painted, because the WM_NCPAINT handler may have
            // changed the update state. With only the frame dirty, the window procedure gets no
            // WM_PAINT.
            needsClient = w->hasUpdate;
        }
        if (!needsClient) return 0;
    }
    return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam, ansi);
}
}  // namespace

LRESULT DispatchMessageW(const MSG* msg) { return Dispatch(msg, false); }
LRESULT DispatchMessageA(const MSG* msg) { return Dispatch(msg, true); }

// Peeks without removing, so the message found is still there for the next read. Sent messages are
// served along the way but do not end the wait.
BOOL WaitMessage() {
    MSG m;
    auto q = CurrentQueue();
    while (!Take(&m, nullptr, 0, 0, false, false)) Block(*q, -1, NextTimeout(*q), OwnsWindows(q));
    return TRUE;
}

// True only inside an item run by ServeSent; a send within the same thread calls the procedure
// directly and is not counted.
BOOL InSendMessage() {
    auto q = CurrentQueue();
    std::lock_guard<std::mutex> lock(q->m);
    return q->inSend > 0 ? TRUE : FALSE;
}

DWORD GetMessageTime() {
    auto q = CurrentQueue();
    std::lock_guard<std::mutex> lock(q->m);
    return q->lastMessageTime;
}

DWORD GetCurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

// ---------------------------------------------------------------------------------------
// Timers

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC callback) {
    std::shared_ptr<ThreadQueue> q;
    if (hwnd) {
        auto w = Find(hwnd);
        if (!w) return 0;
        q = w->queue;
    } else {
        q = CurrentQueue();
    }
    UINT period = std::max<UINT>(elapseMs, 10);  // the smallest period Windows grants
    {
        std::lock_guard<std::mutex> lock(q->m);
        if (!hwnd) {
            // Thread timers get an id of their own.
            static UINT_PTR next = 0x7000;
            // The caller's id is ignored here; the first thread timer gets 0x7001, and the caller
            // needs the returned id for KillTimer.
            id = ++next;
        }
        auto it = std::find_if(q->timers.begin(), q->timers.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
        // Setting a timer with the same window and id replaces the old one and restarts its period
        // from now.
        Timer t{hwnd, id, period, NowMs() + period, callback};
        if (it != q->timers.end())
            *it = t;
        else
            q->timers.push_back(t);
    }
    // The owner may be blocked with a longer timeout, or none, and has to work it out again.
    q->Wake();
    // 0 reports failure, so a window timer with id 0 answers 1.
    return hwnd && id == 0 ? 1 : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    std::shared_ptr<ThreadQueue> q;
    if (hwnd) {
        auto w = Find(hwnd);
        if (!w) return FALSE;
        q = w->queue;
    } else {
        q = CurrentQueue();
    }
    std::lock_guard<std::mutex> lock(q->m);
    auto& t = q->timers;
    auto it = std::find_if(t.begin(), t.end(), [&](const Timer& x) { return x.hwnd == hwnd && x.id == id; });
    if (it == t.end()) return FALSE;
    // No wake is needed: at worst the owner wakes at the old due time, finds nothing due and waits
    // again.
    t.erase(it);
    // Forget a posted WM_TIMER of this timer as well.
    auto& p = q->posted;
    p.erase(std::remove_if(p.begin(), p.end(), [&](const MSG& m) { return m.message == WM_TIMER && m.hwnd == hwnd && m.wParam == id; }),
            p.end());
    return TRUE;
}

// ---------------------------------------------------------------------------------------
// Message-filter hooks

namespace {
struct HookRegistry {
    std::mutex m;
    uintptr_t next = 1;
    // Finds the queue for a handle, since a hook can be installed on another thread's queue.
    std::unordered_map<uintptr_t, std::weak_ptr<ThreadQueue>> owner;
};
HookRegistry& Hooks() {
    static HookRegistry* r = new HookRegistry();
    return *r;
}

LRESULT CallFrom(const std::shared_ptr<ThreadQueue>& q, size_t index, int code, WPARAM wp, LPARAM lp) {
    HOOKPROC proc = nullptr;
    {
        std::lock_guard<std::mutex> lock(q->m);
        if (index >= q->hooks.size()) return 0;
        // The procedure is copied out and called without the lock, because a hook commonly calls
        // CallNextHookEx, which locks the same queue.
        proc = q->hooks[index].proc;
    }
    return proc ? proc(code, wp, lp) : 0;
}
}  // namespace

HHOOK SetWindowsHookExW(int hookType, HOOKPROC proc, HINSTANCE, DWORD threadId) {
    if (hookType != WH_MSGFILTER || proc == nullptr) return nullptr;
    auto q = (threadId == 0 || threadId == GetCurrentThreadId()) ? CurrentQueue() : QueueOfThread(threadId);
    if (!q) return nullptr;
    HHOOK h;
    {
        std::lock_guard<std::mutex> lock(Hooks().m);
        // The counter fills the low bits below a fixed tag, so the first handle is
        // 0x00AC000000000001 and handles are not reused.
        h = reinterpret_cast<HHOOK>((uintptr_t{0xAC} << 48) | Hooks().next++);
        Hooks().owner[reinterpret_cast<uintptr_t>(h)] = q;
    }
    std::lock_guard<std::mutex> lock(q->m);
    q->hooks.insert(q->hooks.begin(), Hook{h, hookType, proc});  // newest first
    return h;
}
HHOOK SetWindowsHookExA(int hookType, HOOKPROC proc, HINSTANCE instance, DWORD threadId) {
    return SetWindowsHookExW(hookType, proc, instance, threadId);
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wp, LPARAM lp) {
    std::shared_ptr<ThreadQueue> q;
    {
        std::lock_guard<std::mutex> lock(Hooks().m);
        auto it = Hooks().owner.find(reinterpret_cast<uintptr_t>(hook));
        if (it != Hooks().owner.end()) q = it->second.lock();
    }
    if (!q) q = CurrentQueue();
    size_t next;
    {
        std::lock_guard<std::mutex> lock(q->m);
        auto it = std::find_if(q->hooks.begin(), q->hooks.end(), [&](const Hook& h) { return h.handle == hook; });
        if (it == q->hooks.end()) return 0;
        // With the newest hook at index 0, a call from it continues at 1; a call from the oldest
        // gives an index past the end, for which CallFrom answers 0.
        next = static_cast<size_t>(it - q->hooks.begin()) + 1;
    }
    return CallFrom(q, next, code, wp, lp);
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
    std::shared_ptr<ThreadQueue> q;
    {
        std::lock_guard<std::mutex> lock(Hooks().m);
        auto it = Hooks().owner.find(reinterpret_cast<uintptr_t>(hook));
        if (it == Hooks().owner.end()) return FALSE;
        q = it->second.lock();
        Hooks().owner.erase(it);
    }
    // The queue has already gone and its hooks with it, so removing the registry entry was enough.
    if (!q) return TRUE;
    std::lock_guard<std::mutex> lock(q->m);
    auto& v = q->hooks;
    v.erase(std::remove_if(v.begin(), v.end(), [&](const Hook& h) { return h.handle == hook; }), v.end());
    return TRUE;
}

BOOL CallMsgFilterW(MSG* msg, int code) {
    auto q = CurrentQueue();
    // Starts at the newest hook; older ones run only if it passes the call on through
    // CallNextHookEx. A nonzero result means the message was handled.
    return CallFrom(q, 0, code, 0, reinterpret_cast<LPARAM>(msg)) != 0 ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------------------
// Waiting while serving sent messages

namespace {

// Serves the messages other threads send to this one until `fd` (when there is one, -1
// for none) is readable or the time passes.
DWORD WaitServingMessages(int fd, DWORD timeoutMs) {
    auto q = CurrentQueue();
    const auto deadline = DeadlineAfter(timeoutMs);
    for (;;) {
        q->Drain();
        ServeSent(*q);
        pollfd p{fd, POLLIN, 0};
        // A poll with no wait, made before the deadline check, so a ready descriptor wins over an
        // expired time and a timeout of 0 still tests it once. A closed descriptor reports
        // POLLNVAL and ends in failure, not in an endless loop.
        if (fd >= 0 && ::poll(&p, 1, 0) > 0) return (p.revents & POLLNVAL) ? WAIT_FAILED : WAIT_OBJECT_0;
        int remaining = -1;
        if (deadline) {
            remaining = MsUntil(*deadline);
            if (remaining == 0) return WAIT_TIMEOUT;
        }
        Block(*q, fd, remaining, false);
    }
}

}  // namespace

DWORD WaitForFdServingMessages(int fd, DWORD timeoutMs) {
    if (fd < 0) return WAIT_FAILED;
    return WaitServingMessages(fd, timeoutMs);
}

void PauseServingMessages(DWORD timeoutMs) {
    // Without a descriptor nothing could end an unlimited wait, so INFINITE returns at once.
    if (timeoutMs != INFINITE) WaitServingMessages(-1, timeoutMs);
}

// The queue keeps ownership of the descriptor. It stays readable until drained, so a caller
// polling it should answer a wake with ServeSentMessages or by reading messages.
int CurrentThreadWakeFd() { return CurrentQueue()->wakeFd; }

void ServeSentMessages() {
    auto q = CurrentQueue();
    // This also swallows wakes meant for posted messages; Take still finds those, as it searches
    // the queue before it blocks.
    q->Drain();
    ServeSent(*q);
}

ThreadEndSignal::ThreadEndSignal() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
ThreadEndSignal::~ThreadEndSignal() {
    if (fd_ >= 0) ::close(fd_);
}
void ThreadEndSignal::Raise() {
    // The flag is stored before the write, so a waiter woken by the descriptor finds it set.
    // Nothing here reads the descriptor back, so it stays readable and later waits end at once.
    raised_.store(true);
    uint64_t one = 1;
    ssize_t r = ::write(fd_, &one, sizeof(one));
    (void)r;
}
bool ThreadEndSignal::IsRaised() const { return raised_.load(); }

DWORD WaitForThreadServingMessages(const ThreadEndSignal& ended, DWORD timeoutMs) {
    const DWORD result = WaitForFdServingMessages(ended.fd(), timeoutMs);
    // Woken by the descriptor; the flag read is what orders the worker's writes.
    return result == WAIT_OBJECT_0 && !ended.IsRaised() ? WAIT_FAILED : result;
}

}  // namespace inkpopup::win
