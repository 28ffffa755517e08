// The "onvif" event protocol: one pull-point loop per camera, whose motion,
// sound and alarm reports become events.
#include <set>
#include <sstream>
#include <stdexcept>

#include <boost/make_shared.hpp>

#include <utils/async_task.h>
#include <utils/string_pair_list.h>
#include <utils/time.h>
#include <utils/url.h>

#include <orvlog/logger.h>

#include "device_db/event_detectors.h"
#include "device_db/motion_detector/onvif_event_loop.h"

ORV_LOG_DECLARE_LOGGER(events);

#define ONVIF_MD_LOG(severity) ORV_LOG(events, ::orvlog::severity)

namespace device_db {
namespace onvif {

namespace {

using onvif_utils::events::OnvifCustomEvent;

class OnvifMotionDetectorSender : public onvif_utils::events::EventProcessor {
public:
    OnvifMotionDetectorSender(const boost::function<void(event::Event&)>& sink, const std::string& tag)
        : sink_(sink), tag_(tag) {}

    void FilteredMessage(const OnvifCustomEvent& e, const std::string& channel, bool repeated) override {
        const char* text = nullptr;
        const char* type = nullptr;
        switch (e.eventType) {
            case OnvifCustomEvent::Motion:
                text = repeated ? "MOTION DETECTED (autorepeat)! " : "MOTION DETECTED! ";
                type = "motion";
                break;
            case OnvifCustomEvent::Sound:
                text = repeated ? "SOUND DETECTED (autorepeat)! " : "SOUND DETECTED! ";
                type = "sound";
                break;
            default:
                text = repeated ? "EVENT DETECTED (autorepeat)! " : "EVENT DETECTED! ";
                type = "alert";
        }
        ONVIF_MD_LOG(Info) << "<" << tag_ << "> " << text << "channel=" << channel << ": " << e.topic;
        event::Event ev;
        ev.type = type;
        ev.channel = channel;
        ev.time_ms = utils::GetLocalTimeInMs();
        sink_(ev);
    }

private:
    const boost::function<void(event::Event&)> sink_;
    const std::string tag_;
};

class OnvifMotionDetector : public event::Source {
public:
    OnvifMotionDetector() : control_(boost::make_shared<onvif_utils::events::SessionControl>()) {}
    ~OnvifMotionDetector() override {
        if (task_) {
            control_->Stop();
            task_->Wait();
        }
    }

    void Start(const boost::function<void(event::Event&)>& handler) override {
        ONVIF_MD_LOG(Info) << "<" << tag_ << "> " << ": Start motion detector";
        if (task_) throw std::runtime_error("OnvifMotionDetector is already running");
        if (handler.empty()) throw std::runtime_error("OnvifMotionDetector: null handler");
        auto sender = boost::make_shared<OnvifMotionDetectorSender>(handler, tag_);
        control_->Reset();
        std::vector<OnvifCustomEvent> events = customEvents_;
        control_->SetNewEvents(events);
        onvif_utils::events::SessionParameters parameters;
        parameters.useTopicFilter = true;
        parameters.collectStatistics = true;
        const onvif_utils::OnvifConnectParams connection = connection_;
        const boost::shared_ptr<onvif_utils::events::SessionControl> control = control_;
        task_ = utils::InvokeAsyncTask([parameters, connection, control, sender] {
            onvif_utils::events::RunLoop(parameters, connection, control, sender);
        });
        ONVIF_MD_LOG(Info) << "<" << tag_ << "> " << ": Start motion detector: Success!";
    }

    void Stop() override {
        ONVIF_MD_LOG(Info) << "<" << tag_ << "> " << ": Stop motion detector";
        if (task_) {
            control_->Stop();
            task_->Wait();
            task_.reset();
        }
        ONVIF_MD_LOG(Info) << "<" << tag_ << "> " << ": Stop motion detector: Success!";
    }

    std::string tag_;
    onvif_utils::OnvifConnectParams connection_;
    std::vector<OnvifCustomEvent> customEvents_;

private:
    boost::shared_ptr<onvif_utils::events::SessionControl> control_;
    boost::shared_ptr<utils::AsyncTaskResult> task_;
};

bool UseIsTrue(const Json::Value& definition) {
    const Json::Value& use = definition["use"];
    return (use.isBool() && use.asBool()) || (use.isString() && use.asString() == "true");
}

}  // namespace

Protocol::Protocol() : EventsOnlyProtocol({"onvif"}) {}

boost::shared_ptr<event::Source> Protocol::GetEventSource(const event::SourceSettings& settings) {
    auto detector = boost::make_shared<OnvifMotionDetector>();
    const utils::Url url(settings.url, true);
    const bool secure = url.Scheme() == "https";
    const std::string port = url.Port(secure ? "443" : "80");
    onvif_utils::OnvifConnectParams connection(url, secure);
    // A self-signed camera: the SHA-256 of its certificate, pinned.
    utils::StringPairList query;
    if (utils::ParseQuery(url.Query(), &query)) query.Value("certSha256", &connection.transport.pinnedSha256, true);
    detector->connection_ = connection;

    std::set<OnvifCustomEvent> definitions;
    for (const auto& channel : settings.channels) {
        const Json::Value& value = channel.second.value;
        if (value.isNull()) continue;
        if (!value.isArray()) throw std::runtime_error("onvif.events is not Json.Array");
        for (const Json::Value& definition : value) {
            if (!definition.isObject() || !UseIsTrue(definition)) continue;
            definitions.insert(OnvifCustomEvent::ParseFromJson(definition));
        }
    }
    detector->customEvents_.assign(definitions.begin(), definitions.end());
    std::ostringstream tag;
    tag << "onvif [this=0x" << std::hex << reinterpret_cast<uintptr_t>(detector.get()) << std::dec
        << ", host=" << url.Host() << ",port=" << port << "]";
    detector->tag_ = tag.str();
    return detector;
}

}  // namespace onvif
}  // namespace device_db
