#include <algorithm>
#include <cstdlib>

#include <utils/url.h>

#include "ptz/ptz_vendors.h"
#include "ptz_log.h"

namespace {

const std::string* PickCommand(PtzMoveDirection direction, const std::string& left, const std::string& right,
                               const std::string& up, const std::string& down) {
    switch (direction) {
        case PtzMoveLeft: return &left;
        case PtzMoveRight: return &right;
        case PtzMoveUp: return &up;
        case PtzMoveDown: return &down;
        default: return nullptr;
    }
}

const char kPtInfo[] = R"({"pan": true,"tilt": true,"rzoom": false,"home": false,"center": false})";

}  // namespace

// ---------------------------------------------------------------- EasyN

PtzDeviceEasyN::PtzDeviceEasyN(const std::string& baseUrl, bool inverted)
    : PtzDevice(baseUrl),
      leftCommand_(inverted ? "6" : "4"),
      rightCommand_(inverted ? "4" : "6"),
      downCommand_(inverted ? "0" : "2"),
      upCommand_(inverted ? "2" : "0") {}

void PtzDeviceEasyN::Move(PtzMoveDirection direction) {
    const std::string* code = PickCommand(direction, leftCommand_, rightCommand_, upCommand_, downCommand_);
    if (!code) return;
    const std::string start = baseUrl + "decoder_control.cgi?command=" + *code;
    PTZ_LOG(Debug) << "Sending http request for PT device:" << ptz::LogUrl(start);
    const int result = link_.Get(start);
    link_.Pause(1000);
    link_.SendStop("PtzDeviceEasyN::Move " + ptz::LogUrl(baseUrl), "GET", baseUrl + "decoder_control.cgi?command=1");
    PTZ_LOG(Info) << "PTZ move command " << *code << " for device " << ptz::LogUrl(baseUrl) << "done with result "
                  << result;
}

std::string PtzDeviceEasyN::GetInfo() const { return kPtInfo; }

// ---------------------------------------------------------------- Tenvis

PtzDeviceTenvis::PtzDeviceTenvis(const std::string& baseUrl, bool inverted)
    : PtzDevice(baseUrl),
      leftCommand_(inverted ? "3" : "4"),
      rightCommand_(inverted ? "4" : "3"),
      downCommand_(inverted ? "1" : "2"),
      upCommand_(inverted ? "2" : "1") {}

void PtzDeviceTenvis::Move(PtzMoveDirection direction) {
    const std::string* value = PickCommand(direction, leftCommand_, rightCommand_, upCommand_, downCommand_);
    if (!value) return;
    const std::string start = baseUrl + "media/?action=cmd&code=2&value=" + *value;
    PTZ_LOG(Debug) << "Sending http request for PT device:" << ptz::LogUrl(start);
    const int result = link_.Get(start);
    link_.Pause(1000);
    link_.SendStop("PtzDeviceTenvis::Move " + ptz::LogUrl(baseUrl), "GET",
                   baseUrl + "media/?action=cmd&code=3&value=" + *value);
    PTZ_LOG(Info) << "PTZ command for device " << ptz::LogUrl(baseUrl) << "done with result " << result;
}

std::string PtzDeviceTenvis::GetInfo() const { return kPtInfo; }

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
        const std::string* c = PickCommand(direction, leftCommand_, rightCommand_, upCommand_, downCommand_);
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
