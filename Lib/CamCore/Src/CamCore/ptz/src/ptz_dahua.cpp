#include <cmath>
#include <cstdlib>
#include <sstream>

#include <utils/string_utils.h>
#include <utils/url.h>

#include "ptz/ptz_vendors.h"
#include "ptz_log.h"

PtzDeviceDahua::PtzDeviceDahua(const std::string& baseUrl, bool inverted, const std::string& channel,
                               bool zoomEnabled)
    : PtzDevice(baseUrl),
      leftCommand_(inverted ? "Right" : "Left"),
      rightCommand_(inverted ? "Left" : "Right"),
      downCommand_(inverted ? "Up" : "Down"),
      upCommand_(inverted ? "Down" : "Up"),
      channel_(channel.empty() ? "0" : channel),
      zoomEnabled_(zoomEnabled) {}

std::string PtzDeviceDahua::Url(const char* action, const std::string& code) const {
    return baseUrl + "cgi-bin/ptz.cgi?action=" + action + "&channel=" + utils::UrlEscape(channel_) + "&code=" + code +
           "&arg1=0&arg2=1&arg3=0&arg4=0";
}

void PtzDeviceDahua::Move(PtzMoveDirection direction) {
    const std::string* code = ptz::PickCommand(direction, leftCommand_, rightCommand_, upCommand_, downCommand_);
    if (!code) return;
    const std::string start = Url("start", *code);
    PTZ_LOG(Debug) << "Sending http request for PT device:" << ptz::LogUrl(start);
    const int result = link_.Get(start);
    link_.Pause(500);
    link_.SendStop("PtzDeviceDahua::Move " + ptz::LogUrl(baseUrl), "GET", Url("stop", *code));
    PTZ_LOG(Info) << "PTZ command for device " << ptz::LogUrl(baseUrl) << "done with result " << result;
}

void PtzDeviceDahua::Zoom(int amount) {
    if (amount == 0 || !zoomEnabled_) return;
    const std::string code = amount > 0 ? "ZoomTele" : "ZoomWide";
    link_.Get(Url("start", code));
    link_.Pause(500);
    const int result = link_.SendStop("PtzDeviceDahua::Zoom " + ptz::LogUrl(baseUrl), "GET", Url("stop", code));
    PTZ_LOG(Info) << "PTZ zoom command " << code << " for device " << ptz::LogUrl(baseUrl) << "done with result "
                  << result;
}

std::string PtzDeviceDahua::GetInfo() const {
    return std::string(R"({"pan": true,"tilt": true,"rzoom": )") + (zoomEnabled_ ? "true" : "false") +
           R"(,"home": false,"center": false})";
}

DahuaFocusStatus ReadDahuaFocusStatus(const std::string& body) {
    DahuaFocusStatus s;
    s.focus = utils::GetIniField(body, "status.Focus=", 0);
    s.zoom = utils::GetIniField(body, "status.Zoom=", 0);
    if (s.focus.empty() || s.zoom.empty()) return DahuaFocusStatus();
    s.zoomValue = std::strtod(s.zoom.c_str(), nullptr);
    if (!std::isfinite(s.zoomValue)) s.zoomValue = 0;
    return s;
}

PtzDeviceDahuaVf::PtzDeviceDahuaVf(const std::string& baseUrl) : PtzDevice(baseUrl) {}

void PtzDeviceDahuaVf::Move(PtzMoveDirection) {
    PTZ_LOG(Info) << "Device doesn't support move actions: " << ptz::LogUrl(baseUrl);
}

void PtzDeviceDahuaVf::Zoom(int amount) {
    if (amount == 0) return;
    std::string body;
    link_.Get(baseUrl + "cgi-bin/devVideoInput.cgi?action=getFocusStatus", &body);
    const DahuaFocusStatus status = ReadDahuaFocusStatus(body);
    if (status.focus.empty()) {
        PTZ_LOG(Debug) << "Failed to receive or parse current focus status: " << ptz::LogUrl(baseUrl);
        return;
    }
    double z = status.zoomValue;
    if (amount > 0) {
        if (std::fabs(z - 1) < 0.001) return AutoFocus();
        z = std::min(z + 0.1, 1.0);
    } else {
        if (std::fabs(z) < 0.001) return AutoFocus();
        z = std::max(z - 0.1, 0.0);
    }
    std::ostringstream zoomText;
    zoomText << z;
    const int result = link_.Get(baseUrl + "cgi-bin/devVideoInput.cgi?action=adjustFocus&focus=" +
                                 utils::UrlEscape(status.focus) + "&zoom=" + utils::UrlEscape(zoomText.str()));
    PTZ_LOG(Info) << "VF zoom command for device " << ptz::LogUrl(baseUrl) << "done with result: " << result;
}

void PtzDeviceDahuaVf::AutoFocus() { link_.Get(baseUrl + "cgi-bin/devVideoInput.cgi?action=autoFocus"); }

std::string PtzDeviceDahuaVf::GetInfo() const {
    return R"({"pan":false,"tilt":false,"rzoom":true,"home":false,"center":false})";
}
