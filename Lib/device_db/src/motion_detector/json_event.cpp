#include "device_db/motion_detector/json_event.h"

#include <algorithm>
#include <cctype>
#include <locale>
#include <sstream>

#include <boost/property_tree/ptree.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <utils/base64.h>

namespace device_db {
namespace motion_detector {
namespace json_event {

ORV_LOG_DEFINE_LOGGER(events_json)
namespace acs_event {
ORV_LOG_DEFINE_LOGGER(events_json_acs)
}
namespace anpr_event {
ORV_LOG_DEFINE_LOGGER(events_json_anpr)
}
namespace facedetection_event {
ORV_LOG_DEFINE_LOGGER(events_json_facedetection)
}
namespace thermo_event {
ORV_LOG_DEFINE_LOGGER(events_json_thermo)
}

#define JE_LOG(severity, op) ORV_LOG(events_json, ::orvlog::severity) << op << ": "
#define JE_KIND_LOG(accessor, severity, op) ORV_LOG_WITH(accessor, ::orvlog::severity, true) << op << ": "

const char* const kPirEventType = "orv.pir";
const char* const kExceptioEventType = "orv.exception";
const char* const kLineDetectionEventType = "orv.vca.line_detection";
const char* const kFieldDetectionEventType = "orv.vca.field_detection";
const char* const kFaceDetectionEventType = "orv.vca.face_detection";
const char* const kTamperingDetectionEventType = "orv.vca.tampering_detection";
const char* const kSmokeAlarmEventType = "orv.vca.smoke_alarm";
const char* const kFireAlarmEventType = "orv.vca.fire_alarm";
const char* const kAnprEventType = "orv.vca.anpr";
const char* const kFaceEventType = "orv.vca.tevian.face";
const char* const kThermoEventType = "orv.vca.body_temp";
const char* const kAcsEventType = "orv.acs.event";
const char* const kEvent_subtype = "subtype";
const char* const kEvent_shots_picture_filename_fakeName = "fake_picture_file.jpg";

// ---------------------------------------------------------------- event

BaseJsonEvent::BaseJsonEvent() : event_(new Json::Value) {}

BaseJsonEvent::~BaseJsonEvent() {}

void BaseJsonEvent::Clear() {
    expected_.clear();
    picturesAdded_ = 0;
    pictureBytes_ = 0;
    eventSet_ = false;
    state_ = 0;
    channel_.clear();
    event_.reset(new Json::Value);
}

namespace {
// A camera that lists more pictures than an event may carry: the first ones
// are kept.
void CapShotList(Json::Value& event, const char* key) {
    if (!event.isObject() || !event.isMember(key)) return;
    Json::Value& shots = event[key];
    if (shots.isArray() && shots.size() > kMaxEventShots) shots.resize(kMaxEventShots);
}
}  // namespace

bool BaseJsonEvent::SetJsonEvent(Json::Value* event) {
    if (!event) return false;
    try {
        CapShotList(*event, "shots");
        CapShotList(*event, "other_shots");
        eventSet_ = ProtectedSetEvent(*event);
        if (!eventSet_) return false;
        if (state_ == 0) state_ = 1;
        return true;
    } catch (const std::exception& e) {
        JE_LOG(Error, "SetJsonEvent") << "Error: " << e.what();
    } catch (...) {
        JE_LOG(Error, "SetJsonEvent") << "Error: Unknown! Base error handler";
    }
    return false;
}

bool BaseJsonEvent::AddPicture(const std::string& name, const char* data, size_t size) {
    if (!eventSet_) return false;
    bool result = false;
    try {
        JE_LOG(Debug, "AddPicture") << "Add picture: '" << name << "' size: " << size;
        auto it = std::find(expected_.begin(), expected_.end(), name);
        if (it == expected_.end()) it = std::find(expected_.begin(), expected_.end(), std::string());
        if (it == expected_.end()) return false;
        std::string encoded;
        if (!utils::Base64Encode(data, size, &encoded)) {
            if (picturesAdded_ == expected_.size()) state_ = 2;
            return false;
        }
        if (pictureBytes_ + encoded.size() > kMaxEventBytes) {
            // Counted but not placed: the event goes out without it rather
            // than waiting for ever or growing without bound.
            JE_LOG(Warning, "AddPicture") << "picture '" << name << "' of " << size
                                          << " bytes would pass the event's limit; sent without it";
        } else {
            pictureBytes_ += encoded.size();
            result = SetPicture(name, encoded);
            JE_LOG(Debug, "AddPicture") << "Add picture result: " << (result ? 1 : 0);
        }
        ++picturesAdded_;
        if (picturesAdded_ == expected_.size()) state_ = 2;
    } catch (const std::exception& e) {
        JE_LOG(Error, "AddPicture") << "Error: " << e.what();
        return false;
    } catch (...) {
        JE_LOG(Error, "AddPicture") << "Error: Unknown! Base error handler";
        return false;
    }
    return result;
}

boost::shared_ptr<BaseJsonEvent> JsonEventBaseParser::Generate(const char* begin, const char* end) {
    boost::shared_ptr<BaseJsonEvent> event = Create();
    if (!event) return event;
    Json::Value value;
    if (!Parse(begin, end, value)) return boost::shared_ptr<BaseJsonEvent>();
    // A body accepted without anything in it (an empty "faceCapture") would
    // go out as an event without a type.
    if (!value.isObject() || !value["type"].isString()) return boost::shared_ptr<BaseJsonEvent>();
    event->SetJsonEvent(&value);
    return event;
}

// ---------------------------------------------------------------- factory

void JsonEventFactory::AddParser(const boost::shared_ptr<JsonEventBaseParser>& parser) {
    ParserHolder h;
    h.parser = parser;
    parsers_.push_back(h);
}

boost::shared_ptr<BaseJsonEvent> JsonEventFactory::GenerateEvent(const char* data, size_t size) {
    if (resortPending_) {
        std::vector<ParserHolder> v(parsers_.begin(), parsers_.end());
        std::stable_sort(v.begin(), v.end(),
                         [](const ParserHolder& a, const ParserHolder& b) { return a.matches > b.matches; });
        parsers_.assign(v.begin(), v.end());
        resortPending_ = false;
    }
    for (ParserHolder& h : parsers_) {
        if (!h.parser->IsAbleToParse(data, data + size)) continue;
        ++h.matches;
        if ((++totalMatches_ & 1023u) == 0) resortPending_ = true;
        return h.parser->Generate(data, data + size);
    }
    return boost::shared_ptr<BaseJsonEvent>();
}

// ---------------------------------------------------------------- pictures

bool ShotListPictures::GetFileList(orvlog::Logger& (*log)(), const Json::Value& event,
                                   std::list<std::string>* names) {
    try {
        JE_KIND_LOG(*log, Debug, "GetFileList") << "GetFileList start";
        if (event.isObject() && event.isMember("shots") && event["shots"].isArray()) {
            names->clear();
            for (const Json::Value& shot : event["shots"]) {
                if (!shot.isObject()) continue;
                names->push_back(shot.isMember("tempFileName") ? shot["tempFileName"].asString() : std::string());
            }
        }
        JE_KIND_LOG(*log, Debug, "GetFileList") << "GetFileList complite. Size: " << names->size();
        return true;
    } catch (const std::exception& e) {
        JE_KIND_LOG(*log, Error, "GetFileList") << "Error: " << e.what();
    } catch (...) {
        JE_KIND_LOG(*log, Error, "GetFileList") << "Error: Unknown! Base error handler";
    }
    return false;
}

bool ShotListPictures::SetPicture(orvlog::Logger& (*log)(), const std::string& name, const std::string& data,
                                  Json::Value& event) {
    try {
        JE_KIND_LOG(*log, Debug, "SetPicture") << "Add picture filename: " << name;
        if (!event.isObject() || !event.isMember("shots") || !event["shots"].isArray()) return false;
        for (Json::Value& shot : event["shots"]) {
            if (!shot.isObject() || !shot.isMember("tempFileName")) continue;
            const Json::Value& n = shot["tempFileName"];
            if (!n.isString() || n.asString() != name) continue;
            shot["data"] = data;
            shot.removeMember("tempFileName");
            JE_KIND_LOG(*log, Debug, "SetPicture") << "Add picture complete";
            return true;
        }
        return false;
    } catch (const std::exception& e) {
        JE_KIND_LOG(*log, Error, "SetPicture") << "Error: " << e.what();
    } catch (...) {
        JE_KIND_LOG(*log, Error, "SetPicture") << "Error: Unknown! Base error handler";
    }
    return false;
}

namespace facedetection_event {

#define FACE_KIND_LOG(severity, op) JE_KIND_LOG(orv_log_logger__events_json_facedetection, severity, op)

bool FacedetectionEvent::GetFileList(const Json::Value& event, std::list<std::string>* names) const {
    try {
        FACE_KIND_LOG(Debug, "GetFileList") << "GetFileList start";
        names->clear();
        if (event.isObject() && event.isMember("best_shot")) {
            const Json::Value& best = event["best_shot"];
            if (best.isObject() && best.isMember("tempFileName") && best["tempFileName"].isString())
                names->push_back(best["tempFileName"].asString());
        }
        FACE_KIND_LOG(Debug, "GetFileList") << "GetFileList complite. Size: " << names->size();
        return true;
    } catch (const std::exception& e) {
        FACE_KIND_LOG(Error, "GetFileList") << "Error: " << e.what();
    } catch (...) {
        FACE_KIND_LOG(Error, "GetFileList") << "Error: Unknown! Base error handler";
    }
    return false;
}

bool FacedetectionEvent::SetPicture(const std::string& name, const std::string& data, Json::Value& event) const {
    try {
        FACE_KIND_LOG(Debug, "SetPicture") << "Add picture filename: " << name;
        if (!event.isObject() || !event.isMember("best_shot")) return false;
        Json::Value& best = event["best_shot"];
        if (!best.isObject() || !best.isMember("data_length") || !best["data_length"].isIntegral()) return false;
        best["data"] = data;
        best.removeMember("data_length");
        best.removeMember("tempFileName");
        FACE_KIND_LOG(Debug, "SetPicture") << "Add picture complete";
        return true;
    } catch (const std::exception& e) {
        FACE_KIND_LOG(Error, "SetPicture") << "Error: " << e.what();
    } catch (...) {
        FACE_KIND_LOG(Error, "SetPicture") << "Error: Unknown! Base error handler";
    }
    return false;
}

}  // namespace facedetection_event

// ---------------------------------------------------------------- readers

template <class T>
bool GetOptType(const boost::optional<const boost::property_tree::ptree&>& node, const char* name, T& target) {
    if (!node) return false;
    const boost::optional<const boost::property_tree::ptree&> child = node->get_child_optional(name);
    if (!child) return false;
    const boost::optional<T> v = child->get_value_optional<T>();
    if (!v) return false;
    target = *v;
    return true;
}

template bool GetOptType<int>(const boost::optional<const boost::property_tree::ptree&>&, const char*, int&);
template bool GetOptType<bool>(const boost::optional<const boost::property_tree::ptree&>&, const char*, bool&);
template bool GetOptType<double>(const boost::optional<const boost::property_tree::ptree&>&, const char*, double&);
template bool GetOptType<std::string>(const boost::optional<const boost::property_tree::ptree&>&, const char*,
                                      std::string&);

std::string GetOptString(const boost::optional<const boost::property_tree::ptree&>& node, const char* path) {
    const boost::optional<const boost::property_tree::ptree&> child = node->get_child_optional(path);
    return child ? child->data() : std::string();
}

template <>
std::string ToString<double>(double value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

std::string NewEventId() {
    boost::uuids::random_generator generator;
    return boost::uuids::to_string(generator());
}

std::string BodyExcerpt(const char* begin, const char* end) {
    const size_t size = end > begin ? static_cast<size_t>(end - begin) : 0;
    // Markup and punctuation of the first bytes show the body's shape;
    // letters and digits (names, cards, plates) are masked.
    std::string shape;
    for (size_t i = 0; i < size && shape.size() < 48; ++i) {
        const unsigned char c = static_cast<unsigned char>(begin[i]);
        if (std::isalnum(c) || c >= 0x80)
            shape += 'x';
        else if (c == '\r' || c == '\n' || c == '\t')
            shape += ' ';
        else if (c >= 0x20)
            shape += static_cast<char>(c);
    }
    return std::to_string(size) + " bytes, shape '" + shape + (size > 48 ? "...'" : "'");
}

}  // namespace json_event
}  // namespace motion_detector
}  // namespace device_db
