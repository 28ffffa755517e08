// The smallest device-protocol client the runner's settings loader needs:
// one-shot requests over TCP ("kdsp://host:port") or a Unix-domain socket
// ("kdsp-local:///path"), each message a msgpack array of seven elements.
// The full client (flow-control window, ping, reconnect, device driver) is
// not part of this library yet.
//
// Threading: a Service and its endpoints may be used from any thread. Each
// endpoint runs one reader thread while connected; Recv blocks the caller.
// Cancel (or Stop) closes every connection and wakes every waiting Recv.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>
#include <boost/utility/string_view.hpp>
#include <msgpack.hpp>

namespace utils {
class Url;
namespace mbus {
class MsgBus;
}
}  // namespace utils

namespace kdsp {

// 0 success; negative values are local conditions; positive values come
// from the device.
enum Error : int32_t {
    kSuccess = 0,
    kFailed = 2,
    kClosed = -3,
    kTimeout = -4,
    kCancelled = -5,
    kIoError = -6,
};

enum Priority : int32_t { kPriorityLow = 0, kPriorityNormal = 1, kPriorityHigh = 2 };

struct Window {
    uint32_t bytes = 0;  // 0: the default
};

class Response {
public:
    const msgpack::object& AsObject() const { return handle_.get(); }
    msgpack::object_handle& Handle() { return handle_; }

private:
    msgpack::object_handle handle_;
};

class Request {
public:
    enum : unsigned { kOneShot = 1 };
    // The first data unit of a request: {"method": name, "args": {}}.
    class Data {
    public:
        Data(boost::string_view method, size_t argCount);
        const std::string& Bytes() const { return bytes_; }
        const std::string& Method() const { return method_; }

    private:
        std::string method_;
        std::string bytes_;
    };

    virtual ~Request() = default;
    // Waits up to timeoutMs for the next response.
    virtual Error Recv(Response& response, bool peek, int timeoutMs) = 0;
};

class Endpoint {
public:
    virtual ~Endpoint() = default;
    // None when the connection cannot be made.
    virtual std::shared_ptr<Request> CreateRequest(Request::Data&& data,
                                                   const std::function<void(Request&)>& callback,
                                                   Priority priority, unsigned flags, Window window) = 0;
};

class Service {
public:
    static std::shared_ptr<Service> Create(const boost::shared_ptr<utils::mbus::MsgBus>& bus);
    virtual ~Service() = default;
    // None (after an error log) for another scheme or a bad host or port.
    virtual std::shared_ptr<Endpoint> GetEndpoint(const utils::Url& url, size_t mtu, boost::string_view clientId) = 0;
    virtual void Cancel() = 0;
    virtual void Stop() = 0;
};

}  // namespace kdsp
