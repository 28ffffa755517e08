#include "device_settings/OnvifEventsMessageSender.h"

#include <stdexcept>

#include <onvif_utils/events.h>
#include <onvif_utils/onvif_transport.h>

Json::Value OnvifEventsMessageSender::DescribeEventTypes(const std::string& answer) {
    // Each entry is built in its place in the list, and its fixed keys are
    // static texts, which neither the building nor the copies the editor
    // makes of the list duplicate: hundreds of types are common.
    static const Json::StaticString kTopic("topic"), kData("data"), kName("name"), kAvailable("availableData"),
        kSources("sources");
    Json::Value out(Json::arrayValue);
    for (const onvif_utils::events::EventType& type : onvif_utils::events::parser::GetEventPropertiesResponse(answer)) {
        if (type.data.empty()) continue;
        Json::Value& entry = out.append(Json::Value(Json::objectValue));
        entry[kTopic] = type.topic;
        entry[kData][kName] = type.data.begin()->name;
        Json::Value& available = entry[kAvailable] = Json::Value(Json::objectValue);
        for (const auto& item : type.data) available[item.name] = item.value;
        Json::Value& sources = entry[kSources] = Json::Value(Json::objectValue);
        for (const auto& item : type.source) sources[item.name] = item.value;
    }
    return out;
}

OnvifEventsMessageSender::~OnvifEventsMessageSender() { std::lock_guard<std::mutex> ordered(paramsLock_); }

void OnvifEventsMessageSender::SetParams(const onvif_utils::OnvifConnectParams& params) {
    std::lock_guard<std::mutex> guard(paramsLock_);
    params_ = params;
}

void OnvifEventsMessageSender::run() {
    onvif_utils::OnvifConnectParams params;
    {
        std::lock_guard<std::mutex> guard(paramsLock_);
        params = params_;
    }
    try {
        int64_t delta = 0;
        if (!onvif_utils::GetOnvifTimeDelta(params, &delta, kTimeoutMs))
            throw std::runtime_error("Failed to get device system time");
        const std::string url = onvif_utils::GetOnvifServiceUrl(params, delta, "Events", kTimeoutMs);
        if (url.empty()) throw std::runtime_error("Failed to get events service URI");
        onvif_utils::UserData user;
        user.user = params.user;
        user.password = params.password;
        user.timeDelta = delta;
        const std::string answer =
            onvif_utils::SendRequestAndGetAnswer(url, onvif_utils::events::request::GetEventProperties(user),
                                                 kTimeoutMs, "GetOnvifEvents", params.transport);
        emit SendMessageOk(DescribeEventTypes(answer));
    } catch (const std::exception& e) {
        emit SendMessageErr(QString::fromUtf8(e.what()));
    }
}
