#include "device_db/utils/access.h"

#include "device_db/logger.h"

namespace device_db {
namespace access {

AccessStatus AuthToAccessStat(long status) {
    if (status < 0 || status > 3) return NotSupported;
    return AccessStatus(status + 1);
}

const char* AccessStatusToMsg(AccessStatus status) {
    switch (status) {
    case NotSupported: return "access control is not supported by the platform";
    case NotDetermined: return "access is not determined";
    case Restricted: return "the user is not allowed to access the device";
    case Denied: return "access is denied by the user";
    case Allowed: return "access is allowed by the user";
    }
    return "Unknown status";
}

AccessStatus GetMediaAccessStatus(const std::string&) { return Allowed; }

AccessStatus GetCameraAccessStatus(const Request&) { return GetMediaAccessStatus("video"); }
AccessStatus GetMicAccessStatus(const Request&) { return GetMediaAccessStatus("audio"); }

void ShowAccessWindow(const std::string&) {}

void RequestMediaAccess(const Request& request, const std::string& mediaType) {
    ShowAccessWindowAndPassResult(request, mediaType);
}

void RequestCameraAccess(const Request& request) { RequestMediaAccess(request, "video"); }
void RequestMicAccess(const Request& request) { RequestMediaAccess(request, "audio"); }

void ShowAccessWindowAndPassResult(Request request, const std::string& mediaType) {
    if (!request.resultCb) {
        DEVDB_LOG_ERROR("access") << "RequestMediaAccess: " << request.name << ": no result callback for "
                                  << mediaType << "; the request is refused";
        return;
    }
    request.resultCb(GetMediaAccessStatus(mediaType));
}

}  // namespace access
}  // namespace device_db
