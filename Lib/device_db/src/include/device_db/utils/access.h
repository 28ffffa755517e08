// Camera and microphone permission. On Linux there is no per-user permission
// store: access is always granted here, and what remains is the device
// node's own access right, which opening the device checks.
#pragma once

#include <string>

#include <boost/function.hpp>

namespace device_db {
namespace access {

enum AccessStatus : int { NotSupported = 0, NotDetermined = 1, Restricted = 2, Denied = 3, Allowed = 4 };

// Platform status (0 not determined .. 3 authorized) plus one; others 0.
AccessStatus AuthToAccessStat(long status);
// Fixed texts; "Unknown status" outside the enumeration.
const char* AccessStatusToMsg(AccessStatus status);

// Media types: "video" and "audio".
AccessStatus GetMediaAccessStatus(const std::string& mediaType);

class Request {
public:
    explicit Request(const std::string& name) : name(name) {}
    void SetResultCb(const boost::function<void(AccessStatus)>& cb) { resultCb = cb; }

    std::string name;
    boost::function<void(AccessStatus)> resultCb;
};

AccessStatus GetCameraAccessStatus(const Request& request);
AccessStatus GetMicAccessStatus(const Request& request);
// Does nothing: there is no permission window.
void ShowAccessWindow(const std::string& mediaType);
// Answers through the request's callback before returning; a request
// without a callback is refused (logged, nothing called).
void RequestMediaAccess(const Request& request, const std::string& mediaType);
void RequestCameraAccess(const Request& request);
void RequestMicAccess(const Request& request);
void ShowAccessWindowAndPassResult(Request request, const std::string& mediaType);

}  // namespace access
}  // namespace device_db
