// One network source's tries at its camera. Each try begins with a look at
// the camera's address on the shared reopen scheduler (a connect, and the
// protocol's hello when the source has one, that cost the source no thread);
// only when the camera answers does the source open its session, with the
// thread and buffers that takes. A look that fails goes back to the source,
// which reports it and names the pause before the next look; a session that
// ends asks for the next try with Again. Once the camera has answered a
// look, its looks after an unanswered one go before those of cameras that
// never answered, and watch through their pause (see ReopenScheduler).
//
// Threading: Start and Stop come from the source's owner, never at the same
// time; Again from any thread (a session's own as it ends). The callbacks run
// on the scheduler's thread, one at a time. Once Stop has returned, no
// callback runs or will run; Stop must not be called from a callback.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "device_db/reopen_scheduler.h"

namespace device_db {
namespace media {

class Reopener {
public:
    struct Failure {
        std::string words;  // "connection refused", "connection timed out" ...
        // Nothing came back: to the connect, or to the hello.
        bool noAnswer = false;
    };
    // The camera answered: open the session (quickly; a session that cannot
    // be made calls Again). fd: the look's connection, the callee's to use
    // or close, when the reopener keeps connections; else -1.
    using Open = std::function<void(int fd)>;
    // The look failed: report it; the pause in ms before the next look, or
    // below 0 for none (the owner starts the source again).
    using Failed = std::function<int64_t(const Failure&)>;
    // Drops a session that has ended, before the pause of Again.
    using Release = std::function<void()>;

    // keepConnection: an answered look's connection goes to open instead of
    // being closed. hello: the protocol's first request, which the camera
    // must answer for the look to count as answered (not with
    // keepConnection).
    Reopener(const std::string& url, Open open, Failed failed, Release release = nullptr,
             bool keepConnection = false, std::string hello = std::string());
    // Stops.
    ~Reopener();
    Reopener(const Reopener&) = delete;
    Reopener& operator=(const Reopener&) = delete;

    // The first look, at once.
    void Start();
    // After a session's end: the ended session is released at once, and the
    // next look comes after pauseMs. Nothing while stopped or when a try is
    // on its way already.
    void Again(int64_t pauseMs);
    void Stop();

    // The looks in a row that the camera left unanswered.
    int Unanswered() const;

    // Where the looks of a URL go: its host (unescaped, an IPv6 address
    // without brackets) and its port, or the scheme's (554 for RTSP, 322 for
    // RTSP over TLS, 443 for HTTPS, 9091 for pkst over TCP, 80 for the other
    // HTTP ones).
    static void Target(const std::string& url, std::string* host, std::string* port);

private:
    void ScheduleLookLocked(int64_t pauseMs);
    void OnLook(const ReopenScheduler::LookResult& result);
    void OnRelease(int64_t pauseMs);

    ReopenScheduler::Look look_;  // its unanswered, known and watch are kept under lock_
    Open open_;
    Failed failed_;
    Release release_;
    mutable std::mutex lock_;
    bool running_ = false;
    ReopenScheduler::Id scheduled_ = 0;  // the try to come
    ReopenScheduler::Id current_ = 0;    // the try whose callback runs
};

}  // namespace media
}  // namespace device_db
