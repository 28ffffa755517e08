#include <algorithm>
#include <cstdlib>

#include <utils/url.h>

#include "ptz/ptz_vendors.h"
#include "ptz_log.h"

namespace {

const char kPtInfo[] = R"({"pan": true,"tilt": true,"rzoom": false,"home": false,"center": false})";

}  // namespace

// ---------------------------------------------------------------- EasyN and Tenvis

PtzDeviceCgiPanTilt::PtzDeviceCgiPanTilt(const std::string& baseUrl, bool inverted, const char* left,
                                         const char* right, const char* up, const char* down, const char* name)
    : PtzDevice(baseUrl),
      leftCommand_(inverted ? right : left),
      rightCommand_(inverted ? left : right),
      downCommand_(inverted ? up : down),
      upCommand_(inverted ? down : up),
      name_(name) {}

void PtzDeviceCgiPanTilt::Move(PtzMoveDirection direction) {
    const std::string* code = ptz::PickCommand(direction, leftCommand_, rightCommand_, upCommand_, downCommand_);
    if (!code) return;
    const std::string start = StartUrl(*code);
    PTZ_LOG(Debug) << "Sending http request for PT device:" << ptz::LogUrl(start);
    const int result = link_.Get(start);
    link_.Pause(1000);
    link_.SendStop(std::string(name_) + "::Move " + ptz::LogUrl(baseUrl), "GET", StopUrl(*code));
    PTZ_LOG(Info) << "PTZ move command " << *code << " for device " << ptz::LogUrl(baseUrl) << "done with result "
                  << result;
}

std::string PtzDeviceCgiPanTilt::GetInfo() const { return kPtInfo; }

PtzDeviceEasyN::PtzDeviceEasyN(const std::string& baseUrl, bool inverted)
    : PtzDeviceCgiPanTilt(baseUrl, inverted, "4", "6", "0", "2", "PtzDeviceEasyN") {}

std::string PtzDeviceEasyN::StartUrl(const std::string& code) const {
    return baseUrl + "decoder_control.cgi?command=" + code;
}

std::string PtzDeviceEasyN::StopUrl(const std::string&) const { return baseUrl + "decoder_control.cgi?command=1"; }

PtzDeviceTenvis::PtzDeviceTenvis(const std::string& baseUrl, bool inverted)
    : PtzDeviceCgiPanTilt(baseUrl, inverted, "4", "3", "1", "2", "PtzDeviceTenvis") {}

std::string PtzDeviceTenvis::StartUrl(const std::string& code) const {
    return baseUrl + "media/?action=cmd&code=2&value=" + code;
}

std::string PtzDeviceTenvis::StopUrl(const std::string& code) const {
    return baseUrl + "media/?action=cmd&code=3&value=" + code;
}

// ---------------------------------------------------------------- Microdigital

PtzDeviceMD::PtzDeviceMD(const std::string& baseUrl, bool inverted, const std::string& channel)
    : PtzDevice(baseUrl),
      leftCommand_(inverted ? "6" : "4"),
      rightCommand_(inverted ? "4" : "6"),
      downCommand_(inverted ? "8" : "2"),
      upCommand_(inverted ? "2" : "8"),
      channel_(channel.empty() ? "0" : channel) {}

void PtzDeviceMD::Move(PtzMoveDirection direction) {
    std::string url, code;
    if (direction == PtzMoveHome) {
        code = "0x00000304";
        url = baseUrl + "cgi-bin/fwptzctr.cgi?PtzCode=" + code + "&FwCgiVer=0x0001&PortId=" +
              utils::UrlEscape(channel_) + "&PtzParm=0x0000000" + std::to_string(weight_) + "&FwModId=0&RcvData=NO";
    } else {
        const std::string* c = ptz::PickCommand(direction, leftCommand_, rightCommand_, upCommand_, downCommand_);
        if (!c) return;
        code = *c;
        url = baseUrl + "cgi-bin/fwptzctr.cgi?PtzCmd=" + code + "&FwCgiVer=0x0001&PortId=" +
              utils::UrlEscape(channel_) + "&Weight=" + std::to_string(weight_) + "&FwModId=0";
    }
    PTZ_LOG(Debug) << "Sending http request for PTZ device:" << ptz::LogUrl(url);
    const int result = link_.Get(url);
    PTZ_LOG(Info) << "PTZ move command " << code << " for device " << ptz::LogUrl(baseUrl) << "done with result "
                  << result;
}

void PtzDeviceMD::Zoom(int amount) {
    if (amount == 0) return;
    const int a = std::max(-9999, std::min(9999, amount));
    if (a > 0) {
        if (weight_ >= 3 && weight_ <= 6)
            weight_ = uint16_t(weight_ - 2);
        else if (weight_ >= 2)
            weight_ = uint16_t(weight_ - 1);
    } else if (weight_ <= 9) {
        weight_ = uint16_t(weight_ + 1);
    }
    const int zoomWeight = std::abs(a) * 15 / 9999 + 1;
    const std::string code = a > 0 ? "I" : "O";
    const std::string url = baseUrl + "cgi-bin/fwptzctr.cgi?PtzCmd=" + code + "&FwCgiVer=0x0001&PortId=" +
                            utils::UrlEscape(channel_) + "&Weight=" + std::to_string(zoomWeight) + "&FwModId=0";
    PTZ_LOG(Debug) << "Sending http request for PTZ device:" << ptz::LogUrl(url);
    const int result = link_.Get(url);
    PTZ_LOG(Info) << "PTZ zoom command " << code << " for device " << ptz::LogUrl(baseUrl) << "done with result "
                  << result;
}

std::string PtzDeviceMD::GetInfo() const {
    return R"({"pan": true,"tilt": true,"rzoom": true,"home": false,"center": false})";
}
