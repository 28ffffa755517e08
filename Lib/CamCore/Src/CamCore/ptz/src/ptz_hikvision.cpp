#include <utils/url.h>

#include "ptz/ptz_vendors.h"
#include "ptz_log.h"

int PTZ_DURATION = 1;

namespace {

std::string PtzData(int pan, int tilt, int zoom) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><PTZData><pan>" + std::to_string(pan) + "</pan><tilt>" +
           std::to_string(tilt) + "</tilt><zoom>" + std::to_string(zoom) + "</zoom></PTZData>";
}

}  // namespace

PtzDeviceHikvision::PtzDeviceHikvision(const std::string& baseUrl, bool invert, const std::string& channel,
                                       bool panTilt, bool proxy)
    : PtzDevice(baseUrl), speed_(invert ? -30 : 30), hasPanTilt_(panTilt) {
    continuousUrl_ = baseUrl + (proxy ? "ISAPI/ContentMgmt/PTZCtrlProxy/channels/" : "ISAPI/PTZCtrl/channels/") +
                     utils::UrlEscape(channel) + "/continuous";
}

void PtzDeviceHikvision::Move(PtzMoveDirection direction) {
    int pan = 0, tilt = 0;
    switch (direction) {
        case PtzMoveLeft: pan = -speed_; break;
        case PtzMoveRight: pan = speed_; break;
        case PtzMoveUp: tilt = speed_; break;
        case PtzMoveDown: tilt = -speed_; break;
        default: return;
    }
    PTZ_LOG(Info) << "Send move command";
    SendCommand(pan, tilt, 0);
}

void PtzDeviceHikvision::Zoom(int step) {
    if (step == 0) return;
    PTZ_LOG(Info) << "Send zoom command";
    SendCommand(0, 0, step > 0 ? 30 : -30);
}

std::string PtzDeviceHikvision::GetInfo() const {
    return hasPanTilt_ ? R"({"pan": true,"tilt": true,"rzoom": true,"home": false,"center": false})"
                       : R"({"pan": false,"tilt": false,"rzoom": true,"home": false,"center": false})";
}

int PtzDeviceHikvision::SendCommand(int pan, int tilt, int zoom) {
    const int result = link_.Put(continuousUrl_, PtzData(pan, tilt, zoom));
    link_.Pause(PTZ_DURATION * 1000);
    link_.SendStop("PtzDeviceHikvision::SendCommand " + ptz::LogUrl(baseUrl), "PUT", continuousUrl_,
                   PtzData(0, 0, 0));
    return result;
}
