// The time limits of one web transfer and its abandon flag, as sources on the transfer's
// own main context: the first that runs out records why and cancels the transfer's
// cancellable, so the operation waited for ends at once with G_IO_ERROR_CANCELLED and the
// transfer reports the reason recorded here.
//
// Limits (Timeouts): the whole transfer; connecting (from a connection's first step, the
// name lookup, until it is ready for the request, TLS included); and the stall limit, which
// ends a transfer that received nothing at all for that long (each response header and each
// piece of the body starts it again).
#pragma once

#include <glib.h>
#include <gio/gio.h>

#include <atomic>
#include <string>

#include "platform/internet/internet.h"
#include "platform/internet/transfer_error.h"

namespace inkpopup::platform::internet {

class TransferTimers {
public:
    TransferTimers(GMainContext* context, GCancellable* cancellable, const Timeouts& timeouts,
                   const std::atomic<bool>* abandon);
    ~TransferTimers();
    TransferTimers(const TransferTimers&) = delete;
    TransferTimers& operator=(const TransferTimers&) = delete;

    // A connection is being made / is ready.
    void Connecting();
    void Connected();
    // Something arrived.
    void Progress();

    // Failure::TimedOut or Failure::Abandoned once that ended the transfer, else None.
    const TransferError& expired() const { return expired_; }

private:
    // A one-shot source that runs at a time set (and set again) by its owner.
    class Deadline {
    public:
        Deadline(GMainContext* context, TransferTimers* owner, std::string why);
        ~Deadline();
        Deadline(const Deadline&) = delete;
        Deadline& operator=(const Deadline&) = delete;
        // Runs out `milliseconds` from now; a limit of 0 or less is none.
        void Arm(long milliseconds);
        void Disarm();

    private:
        static gboolean Dispatch(GSource* source, GSourceFunc, gpointer);
        struct Source;
        Source* source_;
        TransferTimers* owner_;
        std::string why_;
    };

    static gboolean CheckAbandon(gpointer self);
    void Expire(Failure kind, const std::string& why);

    GCancellable* cancellable_;
    const Timeouts timeouts_;
    const std::atomic<bool>* abandon_;
    TransferError expired_;
    Deadline total_;
    Deadline connect_;
    Deadline stall_;
    GSource* abandonCheck_ = nullptr;
};

}  // namespace inkpopup::platform::internet
