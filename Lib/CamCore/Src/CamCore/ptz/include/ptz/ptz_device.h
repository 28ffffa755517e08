// The PTZ driver interface and what the HTTP drivers share.
//
// Threading: Move and Zoom run on the camera's command thread only, one
// command at a time; GetInfo may be called from any thread; Interrupt may be
// called from any thread (the manager calls it while it stops) and makes the
// command in flight end early: its pause and its pending request end at
// once, and the request that stops the camera still goes out.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <boost/shared_ptr.hpp>
#include <utils/http_client.h>
#include <utils/stream_socket_client.h>

namespace orvlog {
class Logger;
}

enum PtzMoveDirection : int32_t {
    PtzMoveLeft = 0,
    PtzMoveRight = 1,
    PtzMoveUp = 2,
    PtzMoveDown = 3,
    PtzMoveHome = 4,
};

// Longest time a driver waits for any one answer of a camera.
constexpr int kPtzRequestTimeoutMs = 3000;

class PtzDevice {
public:
    explicit PtzDevice(const std::string& baseUrl) : baseUrl(baseUrl) {}
    virtual ~PtzDevice() = default;
    PtzDevice(const PtzDevice&) = delete;
    PtzDevice& operator=(const PtzDevice&) = delete;

    // Starts a movement in the direction (and stops it), or goes home;
    // values outside 0..4 do nothing. Failures are logged.
    virtual void Move(PtzMoveDirection direction) = 0;
    // One zoom step: its sign gives the direction, 0 does nothing.
    virtual void Zoom(int step) = 0;
    // {"pan", "tilt", "rzoom", "home", "center"} as JSON text.
    virtual std::string GetInfo() const = 0;
    virtual void Interrupt() {}

    const std::string baseUrl;
};

namespace ptz {

// The camera's HTTP interface as the vendor drivers use it: every request
// has a time-out of at most kPtzRequestTimeoutMs, the user info of the URL
// answers Basic or Digest, URLs are logged with the password masked.
class HttpLink {
public:
    // The status of the answer, or a value below 1 when none came (also
    // after Interrupt). body, when given, gets the answer's body.
    int Get(const std::string& url, std::string* body = nullptr, int timeoutMs = kPtzRequestTimeoutMs);
    int Put(const std::string& url, const std::string& data, int timeoutMs = kPtzRequestTimeoutMs);
    // The request that ends a movement: not cut short by Interrupt, sent a
    // second time when the first got no 2xx answer (unless interrupted);
    // an error line (operation op) when it failed. The last status.
    int SendStop(const std::string& op, const std::string& method, const std::string& url, const std::string& data = "");
    typedef utils::ClientCancelWrapper<utils::StreamSocketClient> Client;
    // Runs fn with a fresh client that Interrupt cancels; false, fn not
    // run, once interrupted.
    bool WithClient(const std::function<void(Client*)>& fn);
    // Waits ms unless interrupted; false when interrupted.
    bool Pause(int ms);
    void Interrupt();
    bool Interrupted() const;

private:
    int Perform(const std::string& method, const std::string& url, const std::string& data, std::string* body,
                int timeoutMs, bool cancellable);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool interrupted_ = false;
    std::function<void()> cancelCurrent_;  // cancels the request in flight
};

// The command of a direction among the four given; null for home and
// anything outside left..down.
const std::string* PickCommand(PtzMoveDirection direction, const std::string& left, const std::string& right,
                               const std::string& up, const std::string& down);

// "http" or "https" base URL text for logging: password masked, no final "/".
std::string LogUrl(const std::string& url);

}  // namespace ptz
