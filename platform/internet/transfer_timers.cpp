/*
 * Watches one transfer through GLib sources on its context: three deadlines and, where a flag is
 * given, a periodic look at it. They all end in Expire, which keeps the reason and cancels the
 * shared cancellable. The sources run only while that context is iterated, so the checks happen
 * during the transfer's waits.
 */
#include "platform/internet/transfer_timers.h"

#include <utility>

namespace inkpopup::platform::internet {

namespace {
// How often the abandon flag is looked at while nothing else happens.
constexpr guint kAbandonCheckMs = 250;
}  // namespace

// base must come first: GLib allocates the whole struct but passes around a GSource*, which
// Dispatch casts back to reach the deadline.
struct TransferTimers::Deadline::Source {
    GSource base;
    Deadline* deadline;
};

TransferTimers::Deadline::Deadline(GMainContext* context, TransferTimers* owner, std::string why)
    : owner_(owner), why_(std::move(why)) {
    // Ready only at the time set: no prepare or check of its own.
    static GSourceFuncs funcs = {nullptr, nullptr, &Deadline::Dispatch, nullptr, nullptr, nullptr};
    source_ = reinterpret_cast<Source*>(g_source_new(&funcs, sizeof(Source)));
    source_->deadline = this;
    // A ready time of -1 means never, so the source is attached but sleeps until Arm.
    g_source_set_ready_time(&source_->base, -1);
    g_source_attach(&source_->base, context);
}

TransferTimers::Deadline::~Deadline() {
    // Destroying detaches the source, so Dispatch cannot run with a dangling deadline; the unref
    // then drops the reference g_source_new gave.
    g_source_destroy(&source_->base);
    g_source_unref(&source_->base);
}

void TransferTimers::Deadline::Arm(long milliseconds) {
    if (milliseconds <= 0) {
        Disarm();
        return;
    }
    // Ready times are monotonic microseconds: 15000 ms becomes now + 15000000. Setting a new time
    // replaces the earlier one.
    g_source_set_ready_time(&source_->base, g_get_monotonic_time() + static_cast<gint64>(milliseconds) * 1000);
}

void TransferTimers::Deadline::Disarm() { g_source_set_ready_time(&source_->base, -1); }

gboolean TransferTimers::Deadline::Dispatch(GSource* base, GSourceFunc, gpointer) {
    Deadline& deadline = *reinterpret_cast<Source*>(base)->deadline;
    // Without this reset the time would stay in the past and the source would be dispatched on
    // each iteration. G_SOURCE_CONTINUE keeps it attached, so it can be armed again.
    g_source_set_ready_time(base, -1);
    deadline.owner_->Expire(Failure::TimedOut, deadline.why_);
    return G_SOURCE_CONTINUE;
}

TransferTimers::TransferTimers(GMainContext* context, GCancellable* cancellable, const Timeouts& timeouts,
                               const std::atomic<bool>* abandon)
    : cancellable_(cancellable),
      timeouts_(timeouts),
      abandon_(abandon),
      total_(context, this, "the transfer took longer than " + std::to_string(timeouts.totalMs) + " ms"),
      connect_(context, this, "connecting took longer than " + std::to_string(timeouts.connectMs) + " ms"),
      stall_(context, this, "nothing arrived for " + std::to_string(timeouts.stallSeconds) + " s") {
    // The total limit is armed once and never restarted; the stall limit also covers the wait for
    // the first sign of the server.
    total_.Arm(timeouts_.totalMs);
    stall_.Arm(timeouts_.stallSeconds * 1000);
    if (abandon_ != nullptr) {
        abandonCheck_ = g_timeout_source_new(kAbandonCheckMs);
        g_source_set_callback(abandonCheck_, &TransferTimers::CheckAbandon, this, nullptr);
        g_source_attach(abandonCheck_, context);
    }
}

TransferTimers::~TransferTimers() {
    if (abandonCheck_ != nullptr) {
        g_source_destroy(abandonCheck_);
        g_source_unref(abandonCheck_);
    }
}

void TransferTimers::Connecting() { connect_.Arm(timeouts_.connectMs); }

void TransferTimers::Connected() { connect_.Disarm(); }

void TransferTimers::Progress() { stall_.Arm(timeouts_.stallSeconds * 1000); }

gboolean TransferTimers::CheckAbandon(gpointer self) {
    auto* timers = static_cast<TransferTimers*>(self);
    if (timers->abandon_->load()) {
        timers->Expire(Failure::Abandoned, "abandoned");
    }
    return G_SOURCE_CONTINUE;
}

void TransferTimers::Expire(Failure kind, const std::string& why) {
    // The first reason stays: a deadline that runs out after the cancel must not replace it.
    if (expired_.kind == Failure::None) {
        expired_ = {kind, why};
        g_cancellable_cancel(cancellable_);
    }
}

}  // namespace inkpopup::platform::internet
