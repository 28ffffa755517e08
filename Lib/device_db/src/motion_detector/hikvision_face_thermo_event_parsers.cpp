#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

// Boost's JSON reader includes the old <boost/bind.hpp>, which notes at
// every build that its global placeholders are deprecated; they stay global.
#define BOOST_BIND_GLOBAL_PLACEHOLDERS
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <utils/string_utils.h>
#include <utils/time.h>

#include "device_db/motion_detector/hikvision_event_parsers.h"

namespace device_db {
namespace motion_detector {
namespace json_event {

typedef boost::optional<const boost::property_tree::ptree&> HikNode;

Json::Value ClampedInt(long long value) {
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

Json::Value ClampedInt(double value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(std::trunc(value));
}

bool ToCelsius(const std::string& unit, double* a, double* b) {
    if (unit == "celsius") return true;
    if (unit == "fahrenheit") {
        *a = (*a - 32) * 5 / 9;
        *b = (*b - 32) * 5 / 9;
        return true;
    }
    if (unit == "kelvin") {
        *a -= 273.15;
        *b -= 273.15;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- faces

namespace facedetection_event {

#define HFACE_LOG(severity, op) ORV_LOG(events_json_facedetection, ::orvlog::severity) << op << ": "

namespace {
const char kFaceMarker[] = "\"faceCapture\",";
}  // namespace

Json::Value QualityPlaceholder() {
    Json::Value q(Json::objectValue);
    q["angles"]["pitch"] = Json::Value();
    q["angles"]["roll"] = Json::Value();
    q["angles"]["yaw"] = Json::Value();
    q["eyes"]["left"] = -1;
    q["eyes"]["right"] = -1;
    for (const char* k : {"blurriness", "context", "overall", "overexposure", "resolution", "underexposure"}) q[k] = -1;
    return q;
}

namespace {
Json::Value FacePersonAttr(const HikNode& face) {
    Json::Value temperature;  // null unless something is known
    Json::Value mask;
    bool enabled = false;
    if (GetOptType(face, "faceSnapThermometryEnabled", enabled)) {
        const std::string unit = GetOptString(face, "thermometryUnit");
        double threshold = 0, current = 0;
        GetOptType(face, "alarmTemperature", threshold);
        GetOptType(face, "currTemperature", current);
        if (ToCelsius(unit, &current, &threshold)) {
            temperature["temp"] = ToString<double>(current);
            temperature["temp_threshold"] = ToString<double>(threshold);
        }
        bool abnormal = false;
        if (GetOptType(face, "isAbnomalTemperature", abnormal)) temperature["abnormal_temp"] = abnormal;
    }
    if (face->get_child_optional("mask")) mask = GetOptString(face, "mask.value") == "yes";
    Json::Value attr(Json::objectValue);
    attr["temperature"] = temperature;
    attr["mask"] = mask;
    return attr;
}
}  // namespace

bool GetRect(const HikNode& rect, Json::Value& out) {
    double x = 0, y = 0, h = 0, w = 0;
    if (!GetOptType(rect, "x", x) || !GetOptType(rect, "y", y) || !GetOptType(rect, "height", h) ||
        !GetOptType(rect, "width", w))
        return false;
    out["x"] = ClampedInt(x * 1.92);
    out["y"] = ClampedInt(y * 1.08);
    out["width"] = ClampedInt(w * 1.92);
    out["height"] = ClampedInt(h * 1.08);
    return true;
}

bool HikvisionFaceEventParser::IsAbleToParse(const char* begin, const char* end) {
    if (utils::FindStr(begin, end, kFaceMarker) == end) return false;
    HFACE_LOG(Debug, "IsAbleToParse") << "Json Face event dump: \n" << BodyExcerpt(begin, end);
    return true;
}

boost::shared_ptr<BaseJsonEvent> HikvisionFaceEventParser::Create() {
    return boost::shared_ptr<BaseJsonEvent>(new CustomJsonEvent<FacedetectionEvent>);
}

bool HikvisionFaceEventParser::Parse(const char* begin, const char* end, Json::Value& out) {
    try {
        namespace pt = boost::property_tree;
        std::istringstream in(std::string(begin, end));
        pt::ptree root;
        pt::read_json(in, root);
        const HikNode captures = static_cast<const pt::ptree&>(root).get_child_optional("faceCapture");
        if (!captures) {
            HFACE_LOG(Debug, "Parse") << "Can't find: faceCapture";
            return false;
        }
        for (const auto& element : *captures) {
            const HikNode faces = element.second.get_child_optional("faces");
            if (!faces) {
                HFACE_LOG(Debug, "Parse") << "Can't find: faces";
                return false;
            }
            out["type"] = kFaceEventType;
            out["ts"] = Json::Int64(utils::GetLocalTimeInMs());
            out["provider"] = "hikvision";
            out["id"] = NewEventId();
            Json::Value best(Json::objectValue);
            const Json::Int64 ts = utils::GetLocalTimeInMs();
            best["ts"] = ts;
            out["track_begin"] = ts - 1000;
            out["track_end"] = ts + 2000;
            best["liveness"] = 0.5;
            best["quality"] = 0.5;
            Json::Value others(Json::arrayValue);
            bool first = true;
            for (const auto& f : *faces) {
                const HikNode face(f.second);
                Json::Value shot = first ? best : Json::Value(Json::objectValue);
                shot["ts"] = ts;
                Json::Value position(Json::objectValue);
                if (GetRect(face->get_child_optional("faceRect"), position)) shot["position"] = position;
                Json::Value size(Json::objectValue);
                if (GetRect(face->get_child_optional("FacePictureRect"), size)) {
                    shot["width"] = size["width"];
                    shot["height"] = size["height"];
                }
                shot["tempFileName"] = first ? "facePicture.jpg" : "faceCapturePicture.jpg";
                shot["data_length"] = 0;
                shot["quality_evaluation"] = QualityPlaceholder();
                shot["image"] = "";
                shot["person_attr"] = FacePersonAttr(face);
                if (first)
                    best = shot;
                else
                    others.append(shot);
                first = false;
            }
            out["best_shot"] = best;
            if (!others.empty()) out["other_shots"] = others;
        }
        return true;
    } catch (const std::exception& e) {
        HFACE_LOG(Error, "Parse") << "Error: " << e.what();
    } catch (...) {
        HFACE_LOG(Error, "Parse") << "Error: Unknown! Base error handler";
    }
    return false;
}

}  // namespace facedetection_event

// ---------------------------------------------------------------- body temperature

namespace thermo_event {

#define HTHERMO_LOG(severity, op) ORV_LOG(events_json_thermo, ::orvlog::severity) << op << ": "

namespace {
const char kThermoMarker[] = "<eventType>TMA</eventType>";
}

bool HikvisionThermoEventParser::IsAbleToParse(const char* begin, const char* end) {
    return utils::FindStr(begin, end, kThermoMarker) != end;
}

boost::shared_ptr<BaseJsonEvent> HikvisionThermoEventParser::Create() {
    return boost::shared_ptr<BaseJsonEvent>(new CustomJsonEvent<ThermoEvent>);
}

bool HikvisionThermoEventParser::Parse(const char* begin, const char* end, Json::Value& out) {
    try {
        namespace pt = boost::property_tree;
        std::istringstream in(std::string(begin, end));
        pt::ptree root;
        pt::read_xml(in, root);
        const HikNode alert = static_cast<const pt::ptree&>(root).get_child_optional("EventNotificationAlert");
        if (!alert) return false;
        int pictures = 0;
        GetOptType(alert, "detectionPicturesNumber", pictures);
        out["type"] = kThermoEventType;
        const Json::Int64 ts = utils::GetLocalTimeInMs();
        out["ts"] = ts;
        out["provider"] = "hikvision";
        out[kEvent_subtype] = "high";
        out["id"] = NewEventId();
        const HikNode regions = alert->get_child_optional("DetectionRegionList");
        if (!regions) return false;
        for (const auto& entry : *regions) {
            if (entry.first != "DetectionRegionEntry") continue;
            const HikNode region(entry.second);
            const HikNode tma = region->get_child_optional("TMA");
            if (!tma) return false;
            const std::string unit = GetOptString(tma, "thermometryUnit");
            double rule = 0, current = 0;
            GetOptType(tma, "ruleTemperature", rule);
            GetOptType(tma, "currTemperature", current);
            if (ToCelsius(unit, &current, &rule)) {
                out["temp"] = ToString<double>(current);
                out["temp_threshold"] = ToString<double>(rule);
            }
            const HikNode coordinates = region->get_child_optional("RegionCoordinatesList");
            if (!coordinates) return false;
            std::vector<std::pair<long long, long long>> points;
            for (const auto& c : *coordinates) {
                if (c.first != "RegionCoordinates") continue;
                int x = 0, y = 0;
                GetOptType(HikNode(c.second), "positionX", x);
                GetOptType(HikNode(c.second), "positionY", y);
                points.emplace_back(x, y);
            }
            Json::Value rect(Json::objectValue);
            if (points.size() >= 4) {
                rect["x"] = ClampedInt(points[0].first);
                rect["y"] = ClampedInt(points[0].second);
                rect["width"] = ClampedInt(points[2].first - points[0].first);
                rect["height"] = ClampedInt(points[2].second - points[0].second);
                rect["type"] = "human";
            }
            Json::Value shot(Json::objectValue);
            shot["abs_time"] = utils::TimeToStr8601Utc(static_cast<time_t>(ts / 1000), false);
            shot["data_type"] = 0;
            shot["tempFileName"] = kEvent_shots_picture_filename_fakeName;
            shot["type"] = "detectionPicture";
            shot["temp"] = ToString<double>(current);
            shot["temp_threshold"] = ToString<double>(rule);
            shot["rects"].append(rect);
            // The camera's count is capped like every event's pictures.
            const int copies = pictures < 3 ? 1 : std::min<int>(pictures, static_cast<int>(kMaxEventShots));
            for (int i = 0; i < copies; ++i) out["shots"].append(shot);
        }
        return true;
    } catch (const std::exception& e) {
        HTHERMO_LOG(Error, "Parse") << "Error: " << e.what();
    } catch (...) {
        HTHERMO_LOG(Error, "Parse") << "Error: Unknown! Base error handler";
    }
    return false;
}

}  // namespace thermo_event
}  // namespace json_event
}  // namespace motion_detector
}  // namespace device_db
