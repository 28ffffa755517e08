// The threads that serve live camera sessions: a small fixed pool of epoll
// loops (one a core, four at most), each running many sessions, one fiber
// a session. A session's code is written as if it had a thread of its own;
// its waits (Poll, Event::Wait) suspend its fiber, and the loop goes on with
// the others' sockets. One wake of a loop serves every camera whose socket
// became readable, and a picture is handed on from the loop that read it.
//
// A camera that floods gets a bounded share of its loop: a session that has
// read kTurnBytes since its loop last resumed it goes to the back of the
// loop's queue (Spent). Calls that may block for long (a name lookup,
// libavformat's own RTSP client) run on a thread of their own while the
// fiber waits (Blocking).
//
// Off a loop (a thread of its own) every call here is its plain blocking
// form. A fiber runs on its loop's thread only; the sanitizers' builds run
// the same fibers, and are told of every switch between stacks.
#pragma once

#include <poll.h>

#include <cstddef>
#include <functional>
#include <memory>

namespace rtspfeed {
namespace loops {

// A session's bytes per turn of its loop.
constexpr size_t kTurnBytes = 1 << 20;

class Task;

// Runs `body` on a loop's fiber (the loops take sessions in turn), or on a
// thread of its own without loops; *handle is set before the body starts.
// The handle outlives both the body and whoever started it.
void Start(std::shared_ptr<Task>* handle, std::function<void()> body);
// Whether the caller runs within `task`'s body.
bool Within(const std::shared_ptr<Task>& task);
// Ends `task`'s current wait at once (Poll answers 0): its owner asks it to stop.
void Wake(const std::shared_ptr<Task>& task);
// Waits until `task`'s body has returned (a fiber of a loop waits as a fiber).
void Join(const std::shared_ptr<Task>& task);

// Whether the caller runs on a loop's fiber.
bool OnLoop();
// poll(2) for a session: on a loop, the fiber waits for readiness or the
// time-out (ms, -1 none) while the loop serves the others. The sockets must
// not block, and each is watched until Close.
int Poll(pollfd* fds, nfds_t count, int timeoutMs);
// A socket the session polled and will read after a pause whatever comes
// meanwhile: its loop is not woken by what comes until the session's next
// Poll of it, which answers what it then holds. Off a loop, nothing.
void Mute(int fd);
// Closes a socket a session polled (the loop forgets it first).
void Close(int fd);
// `bytes` read from the camera: past the turn's share, the others on the
// loop go first.
void Spent(size_t bytes);
// Runs `work` to its end on a thread of its own while the fiber waits
// (on a thread, here).
void Blocking(const std::function<void()>& work);

}  // namespace loops
}  // namespace rtspfeed
