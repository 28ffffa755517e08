#include "device_db/motion_detector/multicast_vendors.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>
#include <sstream>
#include <stdexcept>

#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <utils/http_request_helpers.h>
#include <utils/string_pair_list.h>
#include <utils/time.h>
#include <utils/url.h>

#include <orvlog/logger.h>

#include "device_db/event_detectors.h"

ORV_LOG_DECLARE_LOGGER(events);

#define SMARTCAM_LOG(severity) ORV_LOG(events, ::orvlog::severity) << "<smartcam> "

namespace device_db {
namespace motion_detector {

namespace {

bool Contains(const void* data, size_t size, const char* text) {
    const size_t n = std::strlen(text);
    if (n == 0 || n > size) return n == 0;
    const char* begin = static_cast<const char*>(data);
    for (size_t i = 0; i + n <= size; ++i)
        if (std::memcmp(begin + i, text, n) == 0) return true;
    return false;
}

event::Event Now(const char* type) {
    event::Event e;
    e.type = type;
    e.time_ms = utils::GetLocalTimeInMs();
    return e;
}

// The IPv4 addresses of the camera: its literal address, or what its name
// resolves to.
std::vector<std::string> CameraAddresses(const std::string& host, const char* kind) {
    if (host.empty()) throw std::runtime_error(std::string(kind) + ": the camera's address is missing in its URL");
    in_addr literal;
    if (::inet_pton(AF_INET, host.c_str(), &literal) == 1) return {host};
    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        throw std::runtime_error(std::string(kind) + ": cannot resolve the camera's address " + host);
    std::vector<std::string> out;
    for (addrinfo* a = found; a; a = a->ai_next) {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, text, sizeof(text));
        out.push_back(text);
    }
    ::freeaddrinfo(found);
    return out;
}

// Largest detection settings document read from a camera.
const size_t kMaxDetectionBytes = 64 * 1024;

}  // namespace

PhilipsAmbaMulticastMotionDetectorImpl::PhilipsAmbaMulticastMotionDetectorImpl(const std::string& cameraHost)
    : senders_(CameraAddresses(cameraHost, "ambarella")) {}

void PhilipsAmbaMulticastMotionDetectorImpl::AcceptNewDatagram(const void* data, size_t size,
                                                               boost::optional<event::Event>& event) {
    if (Contains(data, size, "motion_detection")) {
        if (Contains(data, size, "start")) event = Now("motion");
        return;
    }
    if (Contains(data, size, "sound_detection")) event = Now("sound");
}

SmartcamMulticastMotionDetectorImpl::SmartcamMulticastMotionDetectorImpl(const utils::Url& url) {
    const MulticastDetectorSettins s = MulticastDetectorSettins::Parse(url);
    if (!s.port.empty()) port_ = s.port;
    if (!s.ifAddress.empty()) ifAddress_ = s.ifAddress;
    utils::StringPairList query;
    std::string configure;
    if (utils::ParseQuery(url.Query(), &query) && query.Value("configureDetection", &configure, true))
        configure_ = configure == "true" || configure == "1";
    senders_ = CameraAddresses(url.Host(), "smartcam");
    SetVideoUrl(url);
}

void SmartcamMulticastMotionDetectorImpl::SetVideoUrl(const utils::Url& url) {
    std::string host = "127.0.0.1", userInfo, port;
    std::string scheme = url.Scheme() == "https" ? "https" : "http";
    if (!url.Host().empty()) {
        host = url.Host();
        userInfo = url.UserInfo();
        port = url.Port();
    }
    detectionUrl_ = utils::BuildUrl(scheme, userInfo, host, port, "device/detection", "", "");
}

void SmartcamMulticastMotionDetectorImpl::AcceptNewDatagram(const void* data, size_t size,
                                                            boost::optional<event::Event>& event) {
    if (!Contains(data, size, "<Detection")) return;
    if (Contains(data, size, "Motion"))
        event = Now("motion");
    else if (Contains(data, size, "Audio"))
        event = Now("sound");
}

bool SmartcamMulticastMotionDetectorImpl::Start() {
    const std::string shown = utils::PrepareUrlForLogging(detectionUrl_);
    SMARTCAM_LOG(Info) << "Configure detectors: " << shown;
    try {
        std::string body;
        const int status = utils::HttpGet(detectionUrl_, &body, nullptr, 10000, true);
        if (status != 200) {
            SMARTCAM_LOG(Error) << "Failed to get detectors configuration: status=" << status << ", url=" << shown;
            return true;
        }
        if (body.size() > kMaxDetectionBytes) throw std::runtime_error("the settings document is too large");
        boost::property_tree::ptree tree;
        std::istringstream in(body);
        boost::property_tree::read_xml(in, tree, boost::property_tree::xml_parser::no_comments);
        const boost::optional<int> motion = tree.get_optional<int>("Detection.motionSensitivity");
        const int audio = tree.get<int>("Detection.audioSensitivity", 0);
        SMARTCAM_LOG(Info) << "Current detectors configuration: motionSensitivity=" << (motion ? *motion : 0)
                           << ", audioSensitivity=" << audio;
        if (motion && *motion >= 1) return true;
        if (!configure_ || !motion) {
            SMARTCAM_LOG(Warning) << "Motion detector is disabled on the camera; its settings are left as they are"
                                  << (configure_ ? " (no motionSensitivity element)" : "");
            return true;
        }
        tree.put("Detection.motionSensitivity", kDefaultMotionSensitivity);
        std::ostringstream out;
        boost::property_tree::write_xml(out, tree,
                                        boost::property_tree::xml_writer_make_settings<std::string>(' ', 0, "utf-8"));
        SMARTCAM_LOG(Info) << "Motion detector is disabled. Set default sensitivity level: " << kDefaultMotionSensitivity;
        utils::StringPairList headers;
        headers.AddValue("Content-Type", "application/xml");
        std::string answer;
        const int put = utils::PerformHttpRequest("PUT", detectionUrl_, out.str(), headers, &answer, nullptr, 10000, true);
        if (put != 200) SMARTCAM_LOG(Error) << "Failed to set detectors configuration: status=" << put;
    } catch (const std::exception& e) {
        SMARTCAM_LOG(Error) << "Failed to configure detecotrs: " << e.what();
    }
    return true;
}

}  // namespace motion_detector

namespace philips_ambda {

Protocol::Protocol() : EventsOnlyProtocol({"philips-amba", "ambarella"}) {}

boost::shared_ptr<event::Source> Protocol::GetEventSource(const event::SourceSettings& settings) {
    const utils::Url url(settings.url, true);
    return boost::make_shared<motion_detector::BaseMulticastMotionDetector>(
        boost::make_shared<motion_detector::PhilipsAmbaMulticastMotionDetectorImpl>(url.Host()));
}

}  // namespace philips_ambda

namespace smartcam {

Protocol::Protocol() : EventsOnlyProtocol({"smartcam"}) {}

boost::shared_ptr<event::Source> Protocol::GetEventSource(const event::SourceSettings& settings) {
    const utils::Url url(settings.url, true);
    return boost::make_shared<motion_detector::BaseMulticastMotionDetector>(
        boost::make_shared<motion_detector::SmartcamMulticastMotionDetectorImpl>(url));
}

}  // namespace smartcam
}  // namespace device_db
