#include <utils/url.h>

#include "ptz/ptz_vendors.h"
#include "ptz_log.h"

PtzDeviceFoscamFi::PtzDeviceFoscamFi(const std::string& baseUrl, bool inverted, bool zoomEnabled)
    : PtzDevice(baseUrl),
      leftCommand_(inverted ? "ptzMoveRight" : "ptzMoveLeft"),
      rightCommand_(inverted ? "ptzMoveLeft" : "ptzMoveRight"),
      downCommand_(inverted ? "ptzMoveUp" : "ptzMoveDown"),
      upCommand_(inverted ? "ptzMoveDown" : "ptzMoveUp"),
      zoomEnabled_(zoomEnabled) {
    utils::Url url;
    if (url.Parse(baseUrl, true)) {
        utils::ParseUrlEscapedUserInfo(url.UserInfo(), &user_, &password_);
    } else {
        PTZ_LOG(Debug) << "Could not parse url: use empty login and password";
    }
}

// The interface takes the credentials in the query; the logged form masks
// the password there too.
std::string PtzDeviceFoscamFi::Url(const std::string& command, bool forLog) const {
    return (forLog ? ptz::LogUrl(baseUrl) + "/" : baseUrl) + "cgi-bin/CGIProxy.fcgi?usr=" + utils::UrlEscape(user_) +
           "&pwd=" + (forLog ? std::string("*password*") : utils::UrlEscape(password_)) + "&cmd=" + command;
}

void PtzDeviceFoscamFi::Move(PtzMoveDirection direction) {
    const std::string* command = ptz::PickCommand(direction, leftCommand_, rightCommand_, upCommand_, downCommand_);
    if (!command) return;
    PTZ_LOG(Debug) << "Sending http request for PT device:" << Url(*command, true);
    const int result = link_.Get(Url(*command, false));
    link_.Pause(1000);
    link_.SendStop("PtzDeviceFoscamFi::Move " + ptz::LogUrl(baseUrl), "GET", Url("ptzStopRun", false));
    PTZ_LOG(Info) << "PTZ command for device " << ptz::LogUrl(baseUrl) << "done with result " << result;
}

void PtzDeviceFoscamFi::Zoom(int amount) {
    if (amount == 0 || !zoomEnabled_) return;
    const std::string command = amount > 0 ? "zoomIn" : "zoomOut";
    link_.Get(Url(command, false));
    link_.Pause(500);
    const int result =
        link_.SendStop("PtzDeviceFoscamFi::Zoom " + ptz::LogUrl(baseUrl), "GET", Url("zoomStop", false));
    PTZ_LOG(Info) << "PTZ zoom command " << command << " for device " << ptz::LogUrl(baseUrl) << "done with result "
                  << result;
}

std::string PtzDeviceFoscamFi::GetInfo() const {
    return std::string(R"({"pan": true,"tilt": true,"rzoom": )") + (zoomEnabled_ ? "true" : "false") +
           R"(,"home": false,"center": false})";
}
