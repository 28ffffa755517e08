#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "ptz/ptz_vendors.h"
#include "ptz_log.h"

namespace {

const char kGetPan[] = "0x850006011201";
const char kSetPan[] = "0x850006011202";
const char kGetTilt[] = "0x850006011301";
const char kSetTilt[] = "0x850006011302";
const char kGetZoom[] = "0x850006011401";
const char kSetZoom[] = "0x850006011402";
const char kSetAutofocus[] = "0x85000401F0020001";
constexpr int kPanRange = 62830;
constexpr int kBoschTimeoutMs = 1000;

std::string BoschUrl(const std::string& base, const std::string& payload) {
    return base + "rcp.xml?command=0x09A5&type=P_OCTET&direction=WRITE&num=1&payload=" + payload;
}

}  // namespace

bool ReadBoschValue(const std::string& body, int* value) {
    try {
        std::istringstream in(body);
        boost::property_tree::ptree tree;
        boost::property_tree::read_xml(in, tree, boost::property_tree::xml_parser::no_comments);
        std::string text = tree.get<std::string>("rcp.result.str");
        text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
        if (text.size() < 4) throw std::runtime_error("short value");
        text = text.substr(text.size() - 4);
        unsigned v = 0;
        for (char c : text) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) {
                v = 0;
                break;
            }
            v = v * 16 + unsigned(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
        }
        *value = int(v);
        return true;
    } catch (const std::exception&) {
        PTZ_LOG(Error) << "Exception caught while getting value from Bosch ptz xml";
        *value = 0;
        return false;
    }
}

std::string BoschHexFromInt(int value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%04x", static_cast<unsigned>(value));
    return text;
}

PtzDeviceBosch::PtzDeviceBosch(const std::string& baseUrl, bool inverted) : PtzDevice(baseUrl), inverted_(inverted) {}

std::string PtzDeviceBosch::GetInfo() const {
    return R"({"pan": true,"tilt": true,"rzoom": true,"home": false,"center": false})";
}

int PtzDeviceBosch::Exchange(const std::string& payload, std::string* body) {
    const std::string url = BoschUrl(baseUrl, payload);
    PTZ_LOG(Debug) << "Sending http request for PTZ device:" << ptz::LogUrl(url);
    return link_.Get(url, body, kBoschTimeoutMs);
}

bool PtzDeviceBosch::Read(const char* what, const std::string& payload, int* value) {
    std::string body;
    const int status = Exchange(payload, &body);
    PTZ_LOG(Info) << "PTZ get " << what << " command " << payload << " for device " << ptz::LogUrl(baseUrl)
                  << "done with result " << status;
    *value = 0;
    // A write computed from a failed read would send the camera somewhere
    // nobody asked for.
    return status == 200 && ReadBoschValue(body, value);
}

int PtzDeviceBosch::GetCurrentZoom(bool* ok) {
    int zoom = 0;
    const bool read = Read("zoom", kGetZoom, &zoom);
    if (ok) *ok = read;
    return zoom;
}

void PtzDeviceBosch::Move(PtzMoveDirection direction) {
    if (direction < PtzMoveLeft || direction > PtzMoveDown) return;
    bool ok = false;
    const int zoom = GetCurrentZoom(&ok);
    if (!ok) {
        PTZ_LOG(Warning) << "PtzDeviceBosch::Move: zoom unreadable, nothing moved on " << ptz::LogUrl(baseUrl);
        return;
    }
    int step = int(((255 - zoom) * 7.0 / 255.0 + 0.5) * 174.5);
    if (direction == PtzMoveLeft || direction == PtzMoveDown) step = -step;
    if (inverted_) step = -step;
    PTZ_LOG(Debug) << "Current zoom = " << zoom << ", step = " << step;
    const bool pan = direction == PtzMoveLeft || direction == PtzMoveRight;
    int value = 0;
    if (!Read("pan/tilt", pan ? kGetPan : kGetTilt, &value)) {
        PTZ_LOG(Warning) << "PtzDeviceBosch::Move: position unreadable, nothing moved on " << ptz::LogUrl(baseUrl);
        return;
    }
    int target = value + step;
    if (pan) {
        if (target > kPanRange) target -= kPanRange;
        if (target < 0) target += kPanRange;
    }
    const std::string hex = BoschHexFromInt(target);
    PTZ_LOG(Debug) << "Current PTZ param value = " << value << ",target value = " << target << " (" << hex << ") ";
    const std::string payload = std::string(pan ? kSetPan : kSetTilt) + hex;
    const int status = Exchange(payload, nullptr);
    PTZ_LOG(Info) << "PTZ set pan/tilt command " << payload << " for device " << ptz::LogUrl(baseUrl)
                  << "done with result " << status;
}

void PtzDeviceBosch::Zoom(int amount) {
    if (amount == 0) return;
    const int a = std::max(-9999, std::min(9999, amount));
    bool ok = false;
    const int current = GetCurrentZoom(&ok);
    if (!ok) {
        PTZ_LOG(Warning) << "PtzDeviceBosch::Zoom: zoom unreadable, nothing zoomed on " << ptz::LogUrl(baseUrl);
        return;
    }
    // At least one step either way: a small zoom-out lowers the zoom too.
    const int delta = (255 * a) / 9999 + (a > 0 ? 1 : -1);
    const int target = std::max(0, std::min(255, current + delta));
    const std::string hex = BoschHexFromInt(target);
    PTZ_LOG(Debug) << "Current PTZ zoom value = " << current << ",target value = " << target << " (" << hex << ") ";
    const std::string payload = std::string(kSetZoom) + hex;
    const int status = Exchange(payload, nullptr);
    PTZ_LOG(Info) << "PTZ set zoom command " << payload << " for device " << ptz::LogUrl(baseUrl)
                  << "done with result " << status;
    const std::string focus = BoschUrl(baseUrl, kSetAutofocus);
    PTZ_LOG(Debug) << "Sending focus request for PTZ device:" << ptz::LogUrl(focus);
    link_.Get(focus, nullptr, kBoschTimeoutMs);
}
