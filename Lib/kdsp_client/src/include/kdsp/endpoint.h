// One peer of the client (a device or a local agent), shared through the
// handle that Service::GetEndpoint returns; releasing the last handle cancels
// it. The endpoint keeps one connection at a time, performs the "system.init"
// handshake, pings, and reconnects after every failure; requests outlive
// connections until they have started sending.
//
// Threading: every operation may be called from any thread. Callbacks of the
// endpoint's requests run on the service's single I/O thread and must return
// quickly.
#pragma once

#include <string>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "kdsp/request.h"
#include "kdsp/window.h"

namespace orvlog {
class Logger;
}

namespace kdsp {

class Endpoint {
public:
    virtual ~Endpoint() = default;
    // Runs fn on the I/O thread; nothing after Cancel (false: fn was dropped).
    virtual bool Post(const boost::function<void()>& fn) = 0;
    // Empty for priority System, empty data, or after Cancel. A request made
    // while no connection is up goes out after the next handshake.
    virtual boost::shared_ptr<Request> CreateRequest(Request::Data&& data,
                                                     const boost::function<void(Request&)>& callback,
                                                     Priority priority, unsigned int flags, Window window) = 0;
    // Posts the peer's methods again as "kdsp.caps.stat.e#<id>".
    virtual void AnnounceCaps() = 0;
    virtual const std::string& GetId() const = 0;
    // True on the I/O thread that runs the endpoint's work (any endpoint's):
    // what waits there for the endpoint's work would wait for itself.
    virtual bool IsIoThread() const = 0;
    virtual void Start() = 0;
    virtual void ResumeSending() = 0;
    virtual void Cancel() = 0;
};

std::string MakeCapsStatMsgType(const std::string& endpointId);
std::string MakeCapsUpdMsgType(const std::string& endpointId);

}  // namespace kdsp

// The client's logger, "kdsp".
orvlog::Logger& orv_log_logger__kdsp();
