// The one thread on which every network source's reopen timers run, and the
// connects that come before a source opens its camera's stream.
//
// A source whose camera cannot be reached holds no thread, descriptor or
// buffer of its own while it waits: its next try is an entry here. A try
// begins with a look: a TCP connect to the camera's address, made without
// blocking on this thread, and closed again at once or handed to the source
// for its session's first connection. A look may also say hello: send the
// protocol's first request once connected and wait, as well without
// blocking, for the first line of the camera's reply. Only a camera that
// answers gets a session (with its own thread); a refusal, no answer, or a
// connection taken and never answered goes back to the source without one.
//
// A look takes one of kOpenSlots open slots (its descriptor) for at most its
// connect time (ConnectTimeMs of the looks in a row that the camera left
// unanswered: 0.5 s, then 1 s, then 2 s), and its reply time after that
// (ReplyTimeMs: 2 s, 3 s, 5 s). Slots go round the cameras in the order their
// tries come due, in three queues: first the cameras that are new or
// answered their last look (a refusal is an answer); then those whose last
// look went unanswered and that answered one before (a camera back from an
// outage is not queued behind thousands that never answered); then those
// that never answered. The last two take at most kSilentSlots of the slots
// together. Within a queue the addresses take turns, and one address has at
// most kHostSlots looks at once (a recorder's channels behind one address
// that does not answer hold no more). So a camera that answers is never
// queued behind cameras that do not.
//
// A look of a camera that answered before and left its last connect
// unanswered (it is away, not refusing) may watch: its connect begins as
// soon as it is scheduled, on one of kWatchSlots, and waits through the
// delay and its connect time for the camera to come back. The system's
// retries of the connect ask again meanwhile, so a camera that returns is
// seen within seconds, whatever its pause.
//
// Threading: every call may come from any thread. Tasks and look callbacks
// run one at a time on the scheduler's thread, with no lock of the
// scheduler held. Cancel from another thread than the scheduler's returns
// once the entry is neither queued nor running; from a callback it only
// drops the entry. A callback must not block for long: it holds up every
// other source's try.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace device_db {
namespace media {

class ReopenScheduler {
public:
    using Id = uint64_t;
    using Task = std::function<void()>;
    static const int kOpenSlots = 128;
    static const int kSilentSlots = 48;
    static const int kHostSlots = 16;
    static const int kWatchSlots = 16;

    struct LookResult {
        enum Kind {
            kAnswered,  // the camera took the connection (and answered the hello)
            kFailed,    // refused, or failed at once (no route, no such host)
            kNoAnswer,  // nothing came back within the connect time
            kNoReply,   // connected, but the hello's reply did not come in time
        };
        Kind kind = kFailed;
        // The reason in words: "connection refused", "connection timed out",
        // "no route to host", "host not found: <host>", "connection closed"
        // (before the reply), "connected, but no answer came" ...
        std::string words;
        // The connection, when the look was to keep it and the camera
        // answered; the callback owns it. -1 otherwise.
        int fd = -1;
    };
    using LookDone = std::function<void(const LookResult&)>;

    struct Look {
        std::string host;
        std::string port;  // numeric
        int unanswered = 0;  // the looks in a row that this camera left unanswered
        // An answered look hands its connection to done instead of closing
        // it (not with a hello: its reply has been read here).
        bool keep = false;
        // The camera answered a look before: after an unanswered one, its
        // looks go before those of cameras that never answered.
        bool known = false;
        // Known, and its last connect went unanswered: the look may watch.
        bool watch = false;
        // Sent once connected; the look is answered when a line of reply
        // comes back within the reply time. Empty: the connect is the answer.
        std::string hello;
    };

    // How long a look waits for the camera, by the looks in a row it left
    // unanswered before.
    static int64_t ConnectTimeMs(int unanswered);
    // How long a look that said hello waits for the reply, likewise.
    static int64_t ReplyTimeMs(int unanswered);

    // The process's scheduler (its thread starts with the first entry).
    static ReopenScheduler& Shared();

    ReopenScheduler(int openSlots = kOpenSlots, int silentSlots = kSilentSlots, int hostSlots = kHostSlots,
                    int watchSlots = kWatchSlots);
    ~ReopenScheduler();
    ReopenScheduler(const ReopenScheduler&) = delete;
    ReopenScheduler& operator=(const ReopenScheduler&) = delete;

    // Runs task on the scheduler's thread after delayMs. Never 0.
    Id Schedule(int64_t delayMs, Task task);
    // After delayMs (or at once, watching), in its turn for a slot, connects
    // to host:port (a host name is looked up without blocking), says hello
    // if there is one, and calls done with what came of it. Never 0.
    Id ScheduleLook(int64_t delayMs, const Look& look, LookDone done);
    // Drops the entry (closing a connect on the way); see the threading note
    // for a callback that runs.
    void Cancel(Id id);

    int SlotsInUse() const;
    size_t Pending() const;
    // Cancel calls from other threads waiting now for a callback to return.
    int CancelsWaiting() const;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

}  // namespace media
}  // namespace device_db
