/*
 * Keeps a map of CUPS queues up to date and starts popup processes from it. Bus signals and the
 * retry, renewal and invitation timers arrive as callbacks of one GLib main loop, so the watcher's
 * own state needs no lock; closing popups is handed to a second thread. A signal or a full resync
 * ends in Update or Gone for a queue, and Update asks the alert state whether a popup is due. When
 * CUPS is unreachable, Lost stops the renewals and sets retries until a resync succeeds.
 */
#include "monitor/monitor.h"

#include <gio/gio.h>
#include <glib-unix.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "monitor/queue_status.h"
#include "monitor/printer_registration.h"
#include "platform/text/text.h"

namespace inkpopup::monitor {

namespace {

constexpr int kLongestRetrySeconds = 60;
constexpr const char* kNotifierInterface = "org.cups.cupsd.Notifier";
constexpr const char* kNotifierPath = "/org/cups/cupsd/Notifier";

// std::endl flushes, so a line reaches a pipe or log at once although the process may then sleep
// for a long time.
void Say(const std::string& line) { std::cout << "inkpopup-monitor: " << line << std::endl; }

// FY07BrisvoCloseExW waits until the popup's process has ended, up to about 45 s, and
// two close calls of one process must not overlap: they run here, one after the other.
class CloseWorker {
public:
    explicit CloseWorker(InkpopupModule& module) : module_(module), thread_([this] { Run(); }) {}
    // Jobs already queued are still carried out, so the join can last as long as those closes
    // take. stopping_ is set under the mutex so that Run cannot test it, miss the notification and
    // then sleep for good.
    ~CloseWorker() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    CloseWorker(const CloseWorker&) = delete;
    CloseWorker& operator=(const CloseWorker&) = delete;

    // Asks the popup of one queue to close (it does when its printer is gone).
    void CloseQueue(const std::string& queue) { Add(text::FromUtf8(queue)); }
    // FY07BrisvoClose: every popup whose printer is gone.
    void CloseEverything() { Add(std::nullopt); }

private:
    // Holds the mutex just for the push, so a slow close does not hold up the main loop. A name
    // asks for one popup, nullopt for every popup.
    void Add(std::optional<std::u16string> job) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
    }
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            // The condition is tested before sleeping, so a job added while the last close was
            // running is picked up even though its notification found no waiter.
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;  // stopping, and everything asked for is done
            const std::optional<std::u16string> job = std::move(jobs_.front());
            jobs_.pop_front();
            // The job has left the deque by now, so the mutex can be released for the long module
            // call and Add may change jobs_ meanwhile.
            lock.unlock();
            if (job) module_.closeOne(job->c_str());
            else module_.closeAll();
            lock.lock();
        }
    }

    InkpopupModule& module_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::optional<std::u16string>> jobs_;
    bool stopping_ = false;
    // Declared last because members are initialised in this order: Run uses the mutex, the
    // condition and the deque as soon as the thread starts.
    std::thread thread_;
};

class Watcher;

// What an invitation timer needs when it fires.
struct InvitationDue {
    Watcher* watcher;
    // A name rather than a pointer to the QueueWatch: the timer looks the queue up again when it
    // fires and finds nothing if it was deleted.
    std::string queue;
};

class Watcher {
public:
    Watcher(const MonitorOptions& options, InkpopupModule& module, AlertState& alerts)
        : options_(options), module_(module), alerts_(alerts),
          closer_(module), loop_(g_main_loop_new(nullptr, FALSE)) {}

    // The timers carry pointers to this object, so they are removed before the members go. After
    // this body closer_ is destroyed, which waits for the closes that Run queued.
    ~Watcher() {
        for (auto& [name, watch] : queues_) StopInvitation(watch);
        if (renewSource_) g_source_remove(renewSource_);
        if (retrySource_) g_source_remove(retrySource_);
        if (bus_) {
            if (signalId_) g_dbus_connection_signal_unsubscribe(bus_, signalId_);
            g_object_unref(bus_);
        }
        g_main_loop_unref(loop_);
    }

    // Returns 1 without entering the loop when there is no bus. CUPS being down is no such
    // failure: Resync then leaves a retry timer behind and the loop starts anyway.
    int Run() {
        if (!ConnectBus()) return 1;
        // GLib delivers these signals as main loop callbacks, not inside a signal handler, so
        // OnStop may call g_main_loop_quit.
        const guint interruptSource = g_unix_signal_add(SIGINT, &Watcher::OnStop, this);
        const guint terminateSource = g_unix_signal_add(SIGTERM, &Watcher::OnStop, this);
        Resync();
        g_main_loop_run(loop_);
        g_source_remove(interruptSource);
        g_source_remove(terminateSource);
        Say("stopping");
        // While CUPS is unreachable the cancel is skipped; the server drops the subscription
        // itself when its lease runs out.
        if (subscriptionId_ && connected_) cups_.CancelSubscription(subscriptionId_);
        closer_.CloseEverything();
        return 0;
    }

private:
    struct QueueWatch {
        cups::PrinterStatus status;
        std::string driver;
        // 0 means that no invitation timer is pending.
        guint invitationSource = 0;
        // Borrowed: the timer source owns the record and deletes it through its destroy function,
        // so this pointer is cleared whenever the source goes.
        InvitationDue* invitation = nullptr;
    };

    bool ConnectBus() {
        GError* error = nullptr;
        bus_ = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
        if (!bus_) {
            std::cerr << "inkpopup-monitor: cannot connect to the system bus, where CUPS announces its events: "
                      << (error ? error->message : "unknown error") << "\n";
            g_clear_error(&error);
            return false;
        }
        // A bus that goes away ends the monitor with an error rather than leaving it deaf.
        g_dbus_connection_set_exit_on_close(bus_, FALSE);
        g_signal_connect(bus_, "closed", G_CALLBACK(&Watcher::OnBusClosed), this);
        // Neither a sender nor a signal name is given, so every signal of this interface on this
        // path arrives and OnNotifierSignal sorts them by name and shape.
        signalId_ = g_dbus_connection_signal_subscribe(bus_, nullptr, kNotifierInterface, nullptr, kNotifierPath,
                                                       nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &Watcher::OnNotifierSignal,
                                                       this, nullptr);
        return true;
    }

    static void OnBusClosed(GDBusConnection*, gboolean, GError* error, gpointer self) {
        auto* watcher = static_cast<Watcher*>(self);
        std::cerr << "inkpopup-monitor: the system bus closed the connection"
                  << (error ? std::string(": ") + error->message : std::string()) << "\n";
        watcher->busLost_ = true;
        g_main_loop_quit(watcher->loop_);
    }

    static gboolean OnStop(gpointer self) {
        g_main_loop_quit(static_cast<Watcher*>(self)->loop_);
        // The source stays installed, so that Run can remove it by its id after the loop has
        // ended.
        return G_SOURCE_CONTINUE;
    }

    static void OnNotifierSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                                 GVariant* parameters, gpointer self) {
        auto* watcher = static_cast<Watcher*>(self);
        const std::string name = signal ? signal : "";
        if (name == "ServerStarted" || name == "ServerRestarted") {
            Say("the CUPS server has started again; reading every queue");
            watcher->Resync();
            return;
        }
        // Printer and job events carry the printer's name third.
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE_TUPLE) || g_variant_n_children(parameters) < 3) return;
        // The child is a new reference and owns the string, so it is released after the call;
        // Refresh gets a std::string copy. A third value that is not a string is ignored.
        GVariant* printer = g_variant_get_child_value(parameters, 2);
        if (g_variant_is_of_type(printer, G_VARIANT_TYPE_STRING)) watcher->Refresh(g_variant_get_string(printer, nullptr));
        g_variant_unref(printer);
    }

    // The subscription made sure of and every queue read again.
    void Resync() {
        // A ServerStarted signal can lead here while a retry is pending, and that timer would then
        // read everything a second time. OnRetry clears the id beforehand, so it does not remove
        // its own source.
        if (retrySource_) {
            g_source_remove(retrySource_);
            retrySource_ = 0;
        }
        // Subscribing comes before listing, so a change made between the two is announced as an
        // event instead of being missed. On failure Lost has already set the next retry.
        if (!EnsureSubscription()) return;
        const auto listed = cups_.ListQueues();
        if (!listed.ok()) {
            Lost(listed.problem);
            return;
        }
        const bool wasConnected = connected_;
        connected_ = true;
        retrySeconds_ = 1;
        std::set<std::string> present;
        for (const cups::PrinterStatus& queue : listed.value) present.insert(queue.queue);
        // Gone erases from queues_, which would invalidate the iterator of a loop over it, so the
        // names are collected first.
        std::vector<std::string> gone;
        for (const auto& entry : queues_)
            if (!present.count(entry.first)) gone.push_back(entry.first);
        for (const std::string& name : gone) Gone(name);
        for (const cups::PrinterStatus& queue : listed.value) Update(queue);
        ScheduleRenewal();
        // Said once every queue has been read and is watched.
        if (!wasConnected)
            Say("watching " + std::to_string(listed.value.size()) + " queue(s) on the CUPS server " +
                CupsClient::ServerName());
    }

    // True means that subscriptionId_ can be used; false means that Lost has already been called
    // and the caller just returns. A renewal that fails for any reason but an unreachable server
    // falls through to a new subscription.
    bool EnsureSubscription() {
        if (subscriptionId_) {
            const auto renewed = cups_.RenewSubscription(subscriptionId_, options_.leaseSeconds);
            if (renewed.ok()) return true;
            if (renewed.outcome == CupsOutcome::Unreachable) {
                Lost(renewed.problem);
                return false;
            }
            Say("the CUPS server no longer knows the monitor's subscription; making a new one");
            subscriptionId_ = 0;
        }
        const auto created = cups_.CreateSubscription(options_.leaseSeconds);
        if (!created.ok()) {
            Lost(created.problem);
            return false;
        }
        subscriptionId_ = created.value;
        return true;
    }

    void ScheduleRenewal() {
        if (renewSource_) g_source_remove(renewSource_);
        // Half the lease leaves time before it ends: 3600 s gives a renewal after 1800 s. A lease
        // of 1 would give 0, hence the lower limit of one second.
        const guint seconds = static_cast<guint>(std::max(1, options_.leaseSeconds / 2));
        renewSource_ = g_timeout_add_seconds(seconds, &Watcher::OnRenew, this);
    }

    static gboolean OnRenew(gpointer self) {
        auto* watcher = static_cast<Watcher*>(self);
        // This source ends with the return below, so its id is forgotten before ScheduleRenewal or
        // Lost could try to remove it.
        watcher->renewSource_ = 0;
        // An unchanged id means the lease was extended and nothing was missed; a different one
        // means that EnsureSubscription had to subscribe anew.
        const int before = watcher->subscriptionId_;
        if (watcher->EnsureSubscription()) {
            // A new subscription may have missed events: read everything again.
            if (watcher->subscriptionId_ != before) watcher->Resync();
            else watcher->ScheduleRenewal();
        }
        return G_SOURCE_REMOVE;
    }

    // CUPS did not answer: every queue counts as unreachable until it does again.
    void Lost(const std::string& problem) {
        // True once per outage: later failing retries find connected_ false and reportedLost_ true
        // and stay silent. A successful Resync sets connected_, so the next loss is reported and
        // closes the popups again.
        if (connected_ || !reportedLost_) {
            std::cerr << "inkpopup-monitor: " << problem << "; trying again with growing pauses (up to "
                      << kLongestRetrySeconds << " s)\n";
            for (const auto& entry : queues_) closer_.CloseQueue(entry.first);
        }
        reportedLost_ = true;
        connected_ = false;
        if (renewSource_) {
            g_source_remove(renewSource_);
            renewSource_ = 0;
        }
        // The pause is used before it is doubled: 1, 2, 4, 8, 16, 32, then 60, as 64 is cut to the
        // limit. A timer already pending is kept, so the pause grows once per retry, not once per
        // failure.
        if (!retrySource_) {
            retrySource_ = g_timeout_add_seconds(static_cast<guint>(retrySeconds_), &Watcher::OnRetry, this);
            retrySeconds_ = std::min(retrySeconds_ * 2, kLongestRetrySeconds);
        }
    }

    static gboolean OnRetry(gpointer self) {
        auto* watcher = static_cast<Watcher*>(self);
        watcher->retrySource_ = 0;
        watcher->Resync();
        return G_SOURCE_REMOVE;
    }

    void Refresh(const std::string& name) {
        if (!connected_) return;  // the next successful retry reads every queue
        const auto answer = cups_.GetQueue(name);
        switch (answer.outcome) {
            case CupsOutcome::Ok: Update(answer.value); break;
            case CupsOutcome::NotFound: Gone(name); break;
            case CupsOutcome::Unreachable: Lost(answer.problem); break;
            // A refusal changes nothing: the queue keeps its last known status and the monitor
            // still counts as connected.
            case CupsOutcome::Refused: std::cerr << "inkpopup-monitor: " << answer.problem << "\n"; break;
        }
    }

    void Update(const cups::PrinterStatus& queue) {
        // An entry that exists keeps its driver and its timer, and just the status is replaced.
        // StartWatching runs again for a queue that was deleted and comes back.
        auto [it, added] = queues_.try_emplace(queue.queue);
        it->second.status = queue;
        if (added) StartWatching(queue.queue, it->second);
        if (const auto mode = alerts_.Observe(queue)) {
            if (!alerts_.SaveProblem().empty()) std::cerr << "inkpopup-monitor: " << alerts_.SaveProblem() << "\n";
            RaisePopup(queue.queue, *mode, "ink low: " + LevelsLine(queue));
        }
    }

    // A queue that is not watched is ignored, so a repeated deletion event does nothing. `name`
    // must not refer to the map's own key, because it is used after the erase.
    void Gone(const std::string& name) {
        auto it = queues_.find(name);
        if (it == queues_.end()) return;
        Say("the queue " + name + " was deleted; closing its popup");
        StopInvitation(it->second);
        queues_.erase(it);
        alerts_.Forget(name);
        closer_.CloseQueue(name);
    }

    void RaisePopup(const std::string& queue, const std::string& mode, const std::string& why) {
        std::vector<std::string> args = options_.popupCommand;
        args.insert(args.end(), {"--once", queue, "--mode", mode});
        // GLib wants a null-terminated array of char pointers. They point into `args`, so that
        // vector must be complete before this loop and stay unchanged until the spawn.
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        GPid pid = 0;
        GError* error = nullptr;
        // PATH is not searched, so popupCommand must begin with a path to the program. The child
        // is left unreaped because the child watch below needs to collect its exit status.
        if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid,
                           &error)) {
            std::cerr << "inkpopup-monitor: cannot start the popup for " << queue << ": "
                      << (error ? error->message : "unknown error") << "\n";
            g_clear_error(&error);
            return;
        }
        Say("raising the " + mode + " popup for " + queue + " (" + why + ")");
        auto* ended = new std::pair<Watcher*, std::string>(this, queue);
        g_child_watch_add(pid, &Watcher::OnPopupEnded, ended);
    }

    static void OnPopupEnded(GPid pid, gint status, gpointer data) {
        // Takes over the pair allocated in RaisePopup; a child watch fires once, so it is freed
        // exactly here.
        std::unique_ptr<std::pair<Watcher*, std::string>> ended(static_cast<std::pair<Watcher*, std::string>*>(data));
        GError* error = nullptr;
        const bool clean = g_spawn_check_wait_status(status, &error);
        Say("the popup for " + ended->second + " ended" +
            (clean ? std::string() : std::string(" (") + (error ? error->message : "failed") + ")"));
        g_clear_error(&error);
        g_spawn_close_pid(pid);
    }

    // A queue seen for the first time: the status monitor's key for it, and the question
    // when to ask about an invitation.
    void StartWatching(const std::string& name, QueueWatch& watch) {
        RegisterPrinter(name);
        watch.driver = DriverOfQueue(name);
        ScheduleInvitation(name, watch);
    }

    // Sets a one-shot timer, and OnInvitationDue calls this again, so the module is asked for the
    // interval each time. No timer may be pending for `watch`, since its id would be overwritten.
    void ScheduleInvitation(const std::string& name, QueueWatch& watch) {
        const std::u16string queue = text::FromUtf8(name), driver = text::FromUtf8(watch.driver);
        const int32_t milliseconds = module_.invitationTimer(queue.c_str(), driver.c_str());
        // 0 or less: the printer's monitor data sets no invitation timer.
        if (milliseconds <= 0) return;
        watch.invitation = new InvitationDue{this, name};
        watch.invitationSource = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(milliseconds),
                                                    &Watcher::OnInvitationDue, watch.invitation,
                                                    [](gpointer due) { delete static_cast<InvitationDue*>(due); });
    }

    void StopInvitation(QueueWatch& watch) {
        // Removing the source runs its destroy function, which deletes the InvitationDue; deleting
        // it here as well would free it twice.
        if (watch.invitationSource) g_source_remove(watch.invitationSource);
        watch.invitationSource = 0;
        watch.invitation = nullptr;
    }

    static gboolean OnInvitationDue(gpointer data) {
        auto* due = static_cast<InvitationDue*>(data);
        Watcher* watcher = due->watcher;
        auto it = watcher->queues_.find(due->queue);
        if (it == watcher->queues_.end()) return G_SOURCE_REMOVE;
        QueueWatch& watch = it->second;
        const std::string name = due->queue;  // `due` goes with this source
        watch.invitationSource = 0;
        watch.invitation = nullptr;
        // During an outage the question is skipped, but the timer is still set again below, so
        // invitations resume once CUPS answers.
        if (watcher->connected_) {
            const std::u16string queue = text::FromUtf8(name), driver = text::FromUtf8(watch.driver);
            // Mode 1: asked by the monitor itself, so a printer that is printing is left alone.
            if (watcher->module_.isAllowInvitation(queue.c_str(), driver.c_str(), u"", nullptr, nullptr, 1) == 1)
                watcher->RaisePopup(name, "INVITE", "invitation");
        }
        watcher->ScheduleInvitation(name, watch);
        return G_SOURCE_REMOVE;
    }

    const MonitorOptions& options_;
    InkpopupModule& module_;
    AlertState& alerts_;
    CupsClient cups_;
    CloseWorker closer_;
    GMainLoop* loop_;
    GDBusConnection* bus_ = nullptr;
    guint signalId_ = 0;
    int subscriptionId_ = 0;
    guint renewSource_ = 0;
    guint retrySource_ = 0;
    int retrySeconds_ = 1;
    bool connected_ = false;
    bool reportedLost_ = false;
    bool busLost_ = false;
    std::map<std::string, QueueWatch> queues_;

public:
    bool BusLost() const { return busLost_; }
};

}  // namespace

int RunMonitor(const MonitorOptions& options, InkpopupModule& module, AlertState& alerts) {
    Watcher watcher(options, module, alerts);
    const int status = watcher.Run();
    // A bus that closed during the run also gives 1, although Run itself ended normally.
    return status != 0 ? status : watcher.BusLost() ? 1 : 0;
}

}  // namespace inkpopup::monitor
