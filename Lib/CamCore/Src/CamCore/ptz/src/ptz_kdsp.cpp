#include "ptz/ptz_kdsp.h"

#include <stdexcept>

#include <boost/bind/bind.hpp>
#include <kdsp/endpoint.h>
#include <kdsp/request.h>
#include <kdsp/service.h>
#include <kdsp/window.h>
#include <orvlog/logger.h>
#include <utils/property_map.h>
#include <utils/string_pair_list.h>
#include <utils/url.h>

ORV_LOG_DEFINE_NAMED_LOGGER(kdsp_ptz, "kdsp_ptz")

#define KDSP_PTZ_LOG(sev) ORV_LOG(kdsp_ptz, ::orvlog::sev)

namespace {
constexpr unsigned long kPtzMtu = 16384;
}  // namespace

PtzDeviceKdsp::PtzDeviceKdsp(const utils::StreamId& stream, const utils::Url& url,
                             const utils::PropertyMap& properties)
    : PtzDevice(url.ToString()), stream_(stream) {
    const boost::shared_ptr<kdsp::Service>* service =
        properties.GetValue<boost::shared_ptr<kdsp::Service>>("kdspService");
    if (!service || !*service) throw std::runtime_error("kdsp service not found");
    endpoint_ = (*service)->GetEndpoint(url, kPtzMtu, "");
    if (!endpoint_) throw std::runtime_error("kdsp endpoint not found");
    utils::StringPairList query;
    url.DissectQuery(&query);
    query.Value("target", &target_, false, nullptr);
}

PtzDeviceKdsp::~PtzDeviceKdsp() = default;

void PtzDeviceKdsp::Move(PtzMoveDirection direction) {
    static const char* const kCommands[] = {"left", "right", "up", "down", "home"};
    if (direction < PtzMoveLeft || direction > PtzMoveHome) return;
    SendRequest(kCommands[direction]);
}

void PtzDeviceKdsp::Zoom(int step) {
    if (step == 0) return;
    SendRequest(step > 0 ? "zoom_in" : "zoom_out");
}

std::string PtzDeviceKdsp::GetInfo() const {
    return R"({"pan": true,"tilt": true,"rzoom": true,"home": true,"center": true})";
}

void PtzDeviceKdsp::SendRequest(const std::string& command) {
    kdsp::Request::Data data("ptz.control", 3);
    auto& pk = data.GetPacker();
    pk.pack(std::string("target"));
    pk.pack(target_);
    pk.pack(std::string("command"));
    pk.pack(command);
    pk.pack(std::string("args"));
    pk.pack_array(0);
    boost::shared_ptr<PtzDeviceKdsp> self = shared_from_this();
    boost::shared_ptr<kdsp::Request> r = endpoint_->CreateRequest(
        std::move(data), [self](kdsp::Request& request) { self->OnResponse(request); }, kdsp::Normal, kdsp::OneShot,
        kdsp::Window());
    if (!r) KDSP_PTZ_LOG(Error) << "<" << stream_.AsInt() << "> " << command << ": failed to send request";
}

void PtzDeviceKdsp::OnResponse(kdsp::Request& request) {
    kdsp::Response response;
    const kdsp::Error result = request.Recv(response, false, 0);
    if (result == kdsp::Ok || result == kdsp::Closed || result == kdsp::NoData) return;
    KDSP_PTZ_LOG(Error) << "<" << stream_.AsInt() << "> Error: " << int(result);
}
