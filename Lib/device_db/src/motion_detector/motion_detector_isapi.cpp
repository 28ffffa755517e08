#include <map>

#include <boost/make_shared.hpp>

#include <utils/string_utils.h>
#include <utils/time.h>
#include <utils/url.h>

#include "device_db/event_detectors.h"
#include "device_db/motion_detector/alert_stream_detectors.h"
#include "device_db/motion_detector/hikvision_event_parsers.h"
#include "device_db/motion_detector/multipart_http_stream_parser.h"

ORV_LOG_DECLARE_LOGGER(events);

#define ISAPI_LOG(severity) ORV_LOG(events, ::orvlog::severity) << "<isapi> "

namespace device_db {
namespace motion_detector {

namespace {

const char kIsapiAlertPath[] = "ISAPI/Event/notification/alertStream";
const unsigned long kIsapiDataCapacity = 1048576;

const char kEventPatternBegin[] = "<EventNotificationAlert";
const char kEventPatternEnd[] = "</EventNotificationAlert>";
const char kEventActiveState[] = "<eventState>active</eventState>";
const char kChannelIdBegin[] = "<channelID>";
const char kChannelIdEnd[] = "</channelID>";
const char kIPChannelIdBegin[] = "<dynChannelID>";
const char kIPChannelIdEnd[] = "</dynChannelID>";
const char kIOIdBegin[] = "<inputIOPortID>";
const char kIOIdEnd[] = "</inputIOPortID>";
const char kIPIOBegin[] = "<dynInputIOPortID>";
const char kIPIOEnd[] = "</dynInputIOPortID>";
const char kEventBegin[] = "<eventType>";
const char kEventEnd[] = "</eventType>";
const char kDefaultChannelId[] = "1";

// The whole text between the first opening tag and its closing tag.
bool TextBetween(const char* b, const char* e, const char* open, const char* close, std::string* out) {
    const char* o = utils::FindStr(b, e, open);
    if (o == e) return false;
    const char* from = o + std::char_traits<char>::length(open);
    const char* c = utils::FindStr(from, e, close);
    if (c == e) return false;
    out->assign(from, c);
    return true;
}

class StreamDemuxerIsapi : public BaseHttpMotionDetectorStreamDemuxer {
public:
    class EventNotifyGenerator {
    public:
        EventNotifyGenerator(StreamDemuxerIsapi* owner, const std::string& type, const Json::Value& data)
            : owner_(owner), type_(type), data_(data) {
            if (!owner_) throw std::runtime_error("empty base!");
        }
        virtual ~EventNotifyGenerator() {}
        virtual void Notify(const std::string& channel) {
            if (data_.empty()) {
                owner_->Notify(type_, channel, utils::GetLocalTimeInMs());
            } else {
                Json::Value copy = data_;
                owner_->Notify(type_, channel, copy, utils::GetLocalTimeInMs());
            }
        }
        virtual void Notify(const std::string& channel, Json::Value& data) {
            owner_->Notify(type_, channel, data, utils::GetLocalTimeInMs());
        }

    private:
        StreamDemuxerIsapi* owner_;
        std::string type_;
        Json::Value data_;
    };

    StreamDemuxerIsapi() {
        SetMaxDataSize(kIsapiDataCapacity);
        using namespace json_event;
        factory_.AddParser(boost::make_shared<anpr_event::HikvisionAnprEventParser>());
        factory_.AddParser(boost::make_shared<thermo_event::HikvisionThermoEventParser>());
        factory_.AddParser(boost::make_shared<facedetection_event::HikvisionFaceEventParser>());
        factory_.AddParser(boost::make_shared<acs_event::HikvisionAcsEventParser>());
        const std::string field = std::string(kFieldDetectionEventType) + ".event";
        const std::string tamper = std::string(kTamperingDetectionEventType) + ".event";
        const std::string exception = kExceptioEventType;
        const struct {
            const char* name;
            std::string type;
            Json::Value data;
        } table[] = {
            {"VMD", "motion", Json::Value()},
            {"PIR", kPirEventType, Json::Value()},
            {"videoloss", "videoloss", Json::Value()},
            {"linedetection", std::string(kLineDetectionEventType) + ".event", Json::Value()},
            {"fielddetection", field, Json::Value()},
            {"regionEntrance", field, Json::Value(field + ".enter")},
            {"regionExiting", field, Json::Value(field + ".exit")},
            {"smokeDetection", std::string(kSmokeAlarmEventType) + ".event", Json::Value()},
            {"fireDetection", std::string(kFireAlarmEventType) + ".event", Json::Value()},
            {"smokeAndFireDetection", std::string(kFireAlarmEventType) + ".event", Json::Value()},
            {"facedetection", std::string(kFaceDetectionEventType) + ".event", Json::Value()},
            {"tamperdetection", tamper, Json::Value()},
            {"tamper", tamper, Json::Value()},
            {"shelteralarm", tamper, Json::Value()},
            {"defocus", std::string(kTamperingDetectionEventType) + ".image_too_blurry", Json::Value()},
            {"audioexception", exception + ".audio_exception", Json::Value()},
            {"HDD Error", exception + ".disk_error", Json::Value()},
            {"diskerror", exception + ".disk_error", Json::Value()},
            {"raidfailure", exception + ".disk_error", Json::Value()},
            {"diskfull", exception + ".disk_full", Json::Value()},
            {"recordingfailure", exception + ".recording_fail", Json::Value()},
            {"spareException", exception + ".exception", Json::Value()},
            {"badvideo", exception + ".bad_video", Json::Value()},
            {"fanfailure", exception + ".fan_failure", Json::Value()},
            {"overheat", exception + ".overheat", Json::Value()},
            {"illaccess", exception + ".illegal_access", Json::Value()},
        };
        for (const auto& row : table)
            table_[utils::ToLower(row.name)] = boost::make_shared<EventNotifyGenerator>(this, row.type, row.data);
    }

    boost::shared_ptr<BaseHttpMotionDetectorStreamDemuxer> Clone() override {
        return boost::make_shared<StreamDemuxerIsapi>();
    }

    using BaseHttpMotionDetectorStreamDemuxer::Notify;

protected:
    bool ProcessHeader(const unsigned char* data, unsigned long size, unsigned long* headerSize,
                       unsigned long* dataSize) override {
        const char* text = reinterpret_cast<const char*>(data);
        parser_.PartProcessed();
        parser_.ProcessStreamMessage(text, size);
        if (!parser_.IsHeaderFound()) return false;
        unsigned long consumed = parser_.GetHeaderOffset() + parser_.GetHeaderSize();
        if (parser_.GetContentType() == HttpStreamParser::kMultipart) {
            parser_.PartProcessed();
            if (consumed >= size) return false;
            parser_.ProcessStreamMessage(text + consumed, size - consumed);
            if (!parser_.IsHeaderFound()) return false;
            consumed += parser_.GetHeaderOffset() + parser_.GetHeaderSize();
        }
        *headerSize = consumed;
        *dataSize = parser_.GetContentSize();
        return true;
    }

    void ProcessData(const unsigned char* data, unsigned long size) override {
        const char* text = reinterpret_cast<const char*>(data);
        switch (parser_.GetContentType()) {
            case HttpStreamParser::kImage:
                if (current_) {
                    const std::list<std::string> names = parser_.GetFileNameList();
                    if (names.empty()) {
                        current_->AddPicture(json_event::kEvent_shots_picture_filename_fakeName, text, size);
                    } else {
                        for (const std::string& name : names)
                            if (current_->AddPicture(name, text, size)) break;
                    }
                }
                break;
            case HttpStreamParser::kJson:
                if (current_ && current_->GetState() != 0) {
                    ISAPI_LOG(Debug) << "Event unfinished, but we've got new JSON: send it 'as is'!";
                    NotifyJsonEvent();
                }
                current_ = factory_.GenerateEvent(text, size);
                if (current_) current_->SetChannel("1");
                break;
            case HttpStreamParser::kXml:
                if (!ProcessAlert(text, text + size)) return;
                break;
            default:
                break;
        }
        if (current_ && current_->IsComplete()) {
            ISAPI_LOG(Debug) << "Event completed: send event!";
            NotifyJsonEvent();
        }
        parser_.PartProcessed();
    }

private:
    // False when the part holds no alert element.
    bool ProcessAlert(const char* b, const char* e) {
        const std::pair<const char*, const char*> alert =
            utils::ExtractMessage(b, e, kEventPatternBegin, kEventPatternEnd, true);
        if (alert.first == e) {
            ISAPI_LOG(Debug) << " Extract message fail!";
            return false;
        }
        const char* ab = alert.first;
        const char* ae = alert.second;
        if (utils::FindStr(ab, ae, kEventActiveState) == ae) return true;
        std::string channel;
        if (!TextBetween(ab, ae, kChannelIdBegin, kChannelIdEnd, &channel) &&
            !TextBetween(ab, ae, kIPChannelIdBegin, kIPChannelIdEnd, &channel) &&
            !TextBetween(ab, ae, kIOIdBegin, kIOIdEnd, &channel) &&
            !TextBetween(ab, ae, kIPIOBegin, kIPIOEnd, &channel)) {
            ISAPI_LOG(Warning) << "Failed to parse channelId of event!";
            channel = kDefaultChannelId;
        }
        std::string type;
        TextBetween(ab, ae, kEventBegin, kEventEnd, &type);
        type = utils::ToLower(type);
        if (current_ && current_->GetState() != 0) {
            ISAPI_LOG(Debug) << "Event unfinished, but we've got another one: send it 'as is'!";
            NotifyJsonEvent();
        }
        const auto row = table_.find(type);
        if (row != table_.end()) {
            row->second->Notify(channel);
            return true;
        }
        if (type == "io") {
            std::string port;
            if (!TextBetween(ab, ae, kIOIdBegin, kIOIdEnd, &port) && !TextBetween(ab, ae, kIPIOBegin, kIPIOEnd, &port)) {
                ISAPI_LOG(Warning) << "Failed to parse channelId of event!";
                port = kDefaultChannelId;
            }
            Json::Value data;
            data["event_data"]["port"] = port;
            Notify("orv.alarm_input", "device", data, utils::GetLocalTimeInMs());
            return true;
        }
        current_ = factory_.GenerateEvent(ab, static_cast<size_t>(ae - ab));
        if (current_) {
            current_->SetChannel(channel);
            ISAPI_LOG(Debug) << "Channel: " << current_->GetChannel() << " Json Event: type '"
                             << (*current_->GetJsonEvent())["type"].asString() << "'";
        }
        return true;
    }

    void NotifyJsonEvent() {
        if (!current_) return;
        std::string type, channel;
        Json::Value out;
        const int64_t time = TakeCloudFmtEvent(*current_, &type, &channel, &out);
        ISAPI_LOG(Debug) << "Notify Json event type: '" << type << "'";
        Notify(type, channel, out, time);
    }

    HttpStreamParser parser_;
    boost::shared_ptr<json_event::BaseJsonEvent> current_;
    json_event::JsonEventFactory factory_;
    std::map<std::string, boost::shared_ptr<EventNotifyGenerator>> table_;
};

}  // namespace

int64_t ConvertToCloudFmt(Json::Value& event, Json::Value& out) {
    int64_t time = -1;
    if (event.isObject()) {
        if (event.isMember(json_event::kEvent_subtype)) {
            const Json::Value& s = event[json_event::kEvent_subtype];
            // A subtype that is not text is left out rather than thrown on.
            if (s.isConvertibleTo(Json::stringValue) && !s.asString().empty())
                out[json_event::kEvent_subtype] = s.asString();
        }
        if (event.isMember("ts") && event["ts"].isIntegral()) time = event["ts"].asInt64();
    }
    out["event_data"].swap(event);
    return time < 0 ? utils::GetLocalTimeInMs() : time;
}

int64_t TakeCloudFmtEvent(json_event::BaseJsonEvent& event, std::string* type, std::string* channel,
                          Json::Value* data) {
    Json::Value* json = event.GetJsonEvent();
    const Json::Value t = json->isObject() ? (*json)["type"] : Json::Value();
    *type = t.isString() ? t.asString() : std::string();
    *channel = event.GetChannel();
    const int64_t time = ConvertToCloudFmt(*json, *data);
    event.Clear();
    return time;
}

boost::shared_ptr<BaseHttpMotionDetectorStreamDemuxer> MakeIsapiStreamDemuxer() {
    return boost::make_shared<StreamDemuxerIsapi>();
}

IsapiMotionDetector::IsapiMotionDetector(const event::SourceSettings& settings) {
    const utils::Url source(settings.url, true);
    std::list<ConnectionParameter> parameters;
    parameters.push_back(MakeAlertStreamParameter(source, kIsapiAlertPath, MakeIsapiStreamDemuxer()));
    base_.reset(new BaseHttpMotionDetector(MakeDetectorName("isapi:", source), parameters));
}

IsapiMotionDetector::~IsapiMotionDetector() {}

void IsapiMotionDetector::Start(const boost::function<void(event::Event&)>& sink) { base_->Start(sink); }

void IsapiMotionDetector::Stop() { base_->Stop(); }

}  // namespace motion_detector

namespace hikvision {
Protocol::Protocol() : EventsOnlyProtocol({"isapi", "hikvision"}) {}
boost::shared_ptr<event::Source> Protocol::GetEventSource(const event::SourceSettings& settings) {
    return boost::make_shared<motion_detector::IsapiMotionDetector>(settings);
}
}  // namespace hikvision

}  // namespace device_db
