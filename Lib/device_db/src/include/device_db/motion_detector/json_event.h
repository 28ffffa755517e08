// Analytics events of the alert streams: a notification body becomes a
// cloud-format event JSON through the first parser of a factory that
// accepts it; the pictures that follow it in the stream are Base64-encoded
// into that JSON until the event is complete.
//
// A factory, its parsers and its current event belong to one detector and
// are used on that detector's connection thread only; nothing here locks.
// Parsers keep no state between bodies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <boost/optional.hpp>
#include <boost/property_tree/ptree_fwd.hpp>
#include <boost/shared_ptr.hpp>
#include <json/value.h>

#include <orvlog/logger.h>

namespace device_db {
namespace motion_detector {
namespace json_event {

ORV_LOG_DECLARE_LOGGER(events_json);
namespace acs_event {
ORV_LOG_DECLARE_LOGGER(events_json_acs);
}
namespace anpr_event {
ORV_LOG_DECLARE_LOGGER(events_json_anpr);
}
namespace facedetection_event {
ORV_LOG_DECLARE_LOGGER(events_json_facedetection);
}
namespace thermo_event {
ORV_LOG_DECLARE_LOGGER(events_json_thermo);
}

extern const char* const kPirEventType;
extern const char* const kExceptioEventType;
extern const char* const kLineDetectionEventType;
extern const char* const kFieldDetectionEventType;
extern const char* const kFaceDetectionEventType;
extern const char* const kTamperingDetectionEventType;
extern const char* const kSmokeAlarmEventType;
extern const char* const kFireAlarmEventType;
extern const char* const kAnprEventType;
extern const char* const kFaceEventType;
extern const char* const kThermoEventType;
extern const char* const kAcsEventType;
extern const char* const kEvent_subtype;
extern const char* const kEvent_shots_picture_filename_fakeName;

// Bounds of one event: pictures it waits for, and the bytes of its JSON
// with the pictures in it.
const size_t kMaxEventShots = 8;
const size_t kMaxEventBytes = 8 * 1024 * 1024;

class BaseJsonEvent {
public:
    BaseJsonEvent();
    virtual ~BaseJsonEvent();
    BaseJsonEvent(const BaseJsonEvent&) = delete;
    BaseJsonEvent& operator=(const BaseJsonEvent&) = delete;

    void Clear();
    bool IsComplete() const { return state_ == 2; }
    int32_t GetState() const { return state_; }
    Json::Value* GetJsonEvent() { return event_.get(); }
    // Takes over *event (left with what the event held); false for null or
    // when the kind refuses it.
    bool SetJsonEvent(Json::Value* event);
    const std::string& GetChannel() const { return channel_; }
    void SetChannel(const std::string& channel) { channel_ = channel; }
    size_t GetPictureCount() const { return expected_.size(); }
    // Offers one picture under name; true when placed into the event.
    bool AddPicture(const std::string& name, const char* data, size_t size);

protected:
    virtual bool ProtectedSetEvent(Json::Value& event) = 0;
    virtual bool SetPicture(const std::string& name, const std::string& data) = 0;

    std::unique_ptr<Json::Value> event_;
    std::list<std::string> expected_;
    bool eventSet_ = false;
    uint64_t picturesAdded_ = 0;
    int32_t state_ = 0;
    std::string channel_;
    size_t pictureBytes_ = 0;
};

class JsonEventBaseParser {
public:
    virtual ~JsonEventBaseParser() {}
    virtual bool Parse(const char* begin, const char* end, Json::Value& out) = 0;
    virtual bool IsAbleToParse(const char* begin, const char* end) = 0;
    virtual boost::shared_ptr<BaseJsonEvent> Create() = 0;
    // Create, Parse and SetJsonEvent; null when any of them fails.
    boost::shared_ptr<BaseJsonEvent> Generate(const char* begin, const char* end);
};

class JsonEventFactory {
public:
    struct ParserHolder {
        boost::shared_ptr<JsonEventBaseParser> parser;
        uint64_t matches = 0;
    };

    JsonEventFactory() {}
    virtual ~JsonEventFactory() {}
    void AddParser(const boost::shared_ptr<JsonEventBaseParser>& parser);
    // The event of the first parser that claims the body; null when none
    // claims it or the claiming parser fails.
    boost::shared_ptr<BaseJsonEvent> GenerateEvent(const char* data, size_t size);
    const std::list<ParserHolder>& Parsers() const { return parsers_; }

private:
    std::list<ParserHolder> parsers_;
    uint64_t totalMatches_ = 0;
    bool resortPending_ = false;
};

// The picture operations of the four kinds.
struct ShotListPictures {
    static bool GetFileList(orvlog::Logger& (*log)(), const Json::Value& event, std::list<std::string>* names);
    static bool SetPicture(orvlog::Logger& (*log)(), const std::string& name, const std::string& data,
                           Json::Value& event);
};

namespace acs_event {
struct AcsEvent {
    bool GetFileList(const Json::Value& e, std::list<std::string>* n) const {
        return ShotListPictures::GetFileList(orv_log_logger__events_json_acs, e, n);
    }
    bool SetPicture(const std::string& name, const std::string& data, Json::Value& e) const {
        return ShotListPictures::SetPicture(orv_log_logger__events_json_acs, name, data, e);
    }
};
}  // namespace acs_event
namespace anpr_event {
struct AnprEvent {
    bool GetFileList(const Json::Value& e, std::list<std::string>* n) const {
        return ShotListPictures::GetFileList(orv_log_logger__events_json_anpr, e, n);
    }
    bool SetPicture(const std::string& name, const std::string& data, Json::Value& e) const {
        return ShotListPictures::SetPicture(orv_log_logger__events_json_anpr, name, data, e);
    }
};
}  // namespace anpr_event
namespace thermo_event {
struct ThermoEvent {
    bool GetFileList(const Json::Value& e, std::list<std::string>* n) const {
        return ShotListPictures::GetFileList(orv_log_logger__events_json_thermo, e, n);
    }
    bool SetPicture(const std::string& name, const std::string& data, Json::Value& e) const {
        return ShotListPictures::SetPicture(orv_log_logger__events_json_thermo, name, data, e);
    }
};
}  // namespace thermo_event
namespace facedetection_event {
struct FacedetectionEvent {
    bool GetFileList(const Json::Value& event, std::list<std::string>* names) const;
    bool SetPicture(const std::string& name, const std::string& data, Json::Value& event) const;
};
}  // namespace facedetection_event

template <class T>
class CustomJsonEvent : public BaseJsonEvent {
protected:
    bool ProtectedSetEvent(Json::Value& event) override {
        event_->swap(event);
        const bool listed = kind_.GetFileList(*event_, &expected_);
        if (listed && expected_.empty()) state_ = 2;
        return true;
    }
    bool SetPicture(const std::string& name, const std::string& data) override {
        return kind_.SetPicture(name, data, *event_);
    }

private:
    T kind_;
};

// Property-tree field readers of the Hikvision parsers.
template <class T>
bool GetOptType(const boost::optional<const boost::property_tree::ptree&>& node, const char* name, T& target);
// The child's text at the dotted path, empty when none; node must be set.
std::string GetOptString(const boost::optional<const boost::property_tree::ptree&>& node, const char* path);
template <class T>
std::string ToString(T value);
template <>
std::string ToString<double>(double value);

// A new random version-4 UUID as lower-case text.
std::string NewEventId();
// At most a short, redacted excerpt of a notification body for a debug
// line: its size and shape, never names, numbers or pictures.
std::string BodyExcerpt(const char* begin, const char* end);

}  // namespace json_event
}  // namespace motion_detector
}  // namespace device_db
