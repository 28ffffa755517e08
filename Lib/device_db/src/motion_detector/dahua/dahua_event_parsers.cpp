#include "device_db/motion_detector/dahua/dahua_event_parsers.h"

#include <utils/time.h>

#include "device_db/motion_detector/dahua/dahua_event_parser_utils.h"
#include "device_db/motion_detector/hikvision_event_parsers.h"

namespace device_db {
namespace motion_detector {
namespace json_event {

namespace {
// Dahua boxes are on a scale of 8192 units per side.
const double kDhFaceScaleX = 1920.0 / 8192.0;
const double kDhFaceScaleY = 1080.0 / 8192.0;
const int64_t kDhMaxFacePictureLength = 50 * 1024 * 1024;
}  // namespace

// ---------------------------------------------------------------- plates

namespace anpr_event {

#define DANPR_LOG(severity, op) ORV_LOG(events_json_anpr, ::orvlog::severity) << op << ": "

namespace {
const char* const anpr_code = "TrafficJunction";

void DhListEntry(Json::Value& out, const char* b, const char* e, const char* key, const char* list,
                 const char* flag) {
    const std::string prefix = std::string("Events[0].TrafficCar.") + list + ".";
    if (ExtractTagValue(b, e, (prefix + "Enable=").c_str()) != "true" ||
        ExtractTagValue(b, e, (prefix + flag + "=").c_str()) != "true")
        return;
    Json::Value entry(Json::objectValue);
    GetOptString(entry, b, e, "beginTime", (prefix + "BeginTime=").c_str());
    GetOptString(entry, b, e, "endTime", (prefix + "CancelTime=").c_str());
    out[key] = entry;
}

void DhBox(const char* b, const char* e, const char* object, const char* type, Json::Value& rects) {
    const std::string prefix = std::string("Events[0].") + object + ".OriginalBoundingBox[";
    long long v[4];
    for (int i = 0; i < 4; ++i) v[i] = ExtractTagInt(b, e, (prefix + std::to_string(i) + "]=").c_str());
    Json::Value r(Json::objectValue);
    r["x"] = ClampedInt(v[0]);
    r["y"] = ClampedInt(v[1]);
    r["width"] = ClampedInt(v[2] - v[0]);
    r["height"] = ClampedInt(v[3] - v[1]);
    r["type"] = type;
    rects.append(r);
}
}  // namespace

bool DahuaAnprEventParser::IsAbleToParse(const char* begin, const char* end) {
    return ExtractTagValue(begin, end, "Events[0].Code=") == anpr_code;
}

boost::shared_ptr<BaseJsonEvent> DahuaAnprEventParser::Create() {
    return boost::shared_ptr<BaseJsonEvent>(new CustomJsonEvent<AnprEvent>);
}

bool DahuaAnprEventParser::Parse(const char* b, const char* e, Json::Value& out) {
    try {
        out["id"] = NewEventId();
        out["ts"] = Json::Int64(utils::GetLocalTimeInMs());
        out["provider"] = "dahua";
        out["type"] = kAnprEventType;
        static const struct {
            const char* key;
            const char* tag;
            bool integer;
        } fields[] = {
            {"country", "Events[0].TrafficCar.Country=", false},
            {"license_plate", "Events[0].TrafficCar.PlateNumber=", false},
            {"line", "Events[0].TrafficCar.Lane=", false},
            {"direction", "Events[0].TrafficCar.Direction=", false},
            {"confidence_level", "Events[0].Object.Confidence=", true},
            {"plate_type", "Events[0].TrafficCar.PlateType=", false},
            {"plate_color", "Events[0].TrafficCar.PlateColor=", false},
            {"pilot_safe_belt", "Events[0].Object.MainSeat.SafeBelt=", false},
            {"vicepilot_safe_belt", "Events[0].Object.SlaveSeat.SafeBelt=", false},
            {"speed_limit", "Events[0].TrafficCar.UpperSpeedLimit=", true},
            {"color", "Events[0].TrafficCar.VehicleColor=", false},
            {"speed", "Events[0].TrafficCar.Speed=", true},
        };
        for (const auto& f : fields) {
            if (f.integer)
                GetOptInt(out, b, e, f.key, f.tag);
            else
                GetOptString(out, b, e, f.key, f.tag);
        }
        DhListEntry(out, b, e, "blacklist", "BlackList", "IsBlackCar");
        // The white list's times are its own fields.
        DhListEntry(out, b, e, "whitelist", "WhiteList", "TrustCar");

        Json::Value shot(Json::objectValue);
        shot["tempFileName"] = kEvent_shots_picture_filename_fakeName;
        shot["picture_type"] = "detectionPicture";
        Json::Value rects(Json::arrayValue);
        if (ExtractTagValue(b, e, "Events[0].Object.ObjectType=") == "Plate") DhBox(b, e, "Object", "plate", rects);
        if (ExtractTagValue(b, e, "Events[0].Vehicle.ObjectType=") == "Vehicle")
            DhBox(b, e, "Vehicle", "vehicle", rects);
        if (!rects.empty()) shot["rects"] = rects;
        out["shots"].append(shot);
        return true;
    } catch (const std::exception& ex) {
        DANPR_LOG(Error, "Parse") << "Error: " << ex.what();
    } catch (...) {
        DANPR_LOG(Error, "Parse") << "Error: Unknown! Base error handler";
    }
    return false;
}

}  // namespace anpr_event

// ---------------------------------------------------------------- faces

namespace facedetection_event {

#define DFACE_LOG(severity, op) ORV_LOG(events_json_facedetection, ::orvlog::severity) << op << ": "

bool DahuaFaceEventParser::IsAbleToParse(const char* begin, const char* end) {
    return ExtractTagValue(begin, end, "Events[0].Class=") == "FaceDetection";
}

boost::shared_ptr<BaseJsonEvent> DahuaFaceEventParser::Create() {
    return boost::shared_ptr<BaseJsonEvent>(new CustomJsonEvent<FacedetectionEvent>);
}

bool DahuaFaceEventParser::Parse(const char* b, const char* e, Json::Value& out) {
    try {
        if (!IsAbleToParse(b, e)) return false;
        out["type"] = kFaceEventType;
        out["ts"] = Json::Int64(utils::GetLocalTimeInMs());
        out["id"] = NewEventId();
        Json::Value best(Json::objectValue);
        if (!GetOptTs(best, b, e, "ts", "Events[0].UTC=", "Events[0].UTCMS="))
            best["ts"] = Json::Int64(utils::GetLocalTimeInMs());
        const Json::Int64 ts = best["ts"].asInt64();
        out["track_begin"] = ts - 1000;
        out["track_end"] = ts + 2000;
        best["liveness"] = 0.5;
        best["quality"] = 0.5;
        int w = 0, h = 0;
        const bool hasW = GetOptInt(w, b, e, "Events[0].Object.Image.Width=");
        const bool hasH = GetOptInt(h, b, e, "Events[0].Object.Image.Height=");
        if (hasW || hasH) {
            best["width"] = ClampedInt(w * kDhFaceScaleX);
            best["height"] = ClampedInt(h * kDhFaceScaleY);
        } else {
            best["width"] = 1920;
            best["height"] = 1080;
            int box[4];
            bool all = true;
            for (int i = 0; i < 4 && all; ++i)
                all = GetOptInt(box[i], b, e, ("Events[0].Faces[0].BoundingBox[" + std::to_string(i) + "]=").c_str());
            if (all) {
                Json::Value p(Json::objectValue);
                p["x"] = ClampedInt(box[0] * kDhFaceScaleX);
                p["y"] = ClampedInt(box[1] * kDhFaceScaleY);
                p["width"] = ClampedInt((static_cast<double>(box[2]) - box[0]) * kDhFaceScaleX);
                p["height"] = ClampedInt((static_cast<double>(box[3]) - box[1]) * kDhFaceScaleY);
                best["position"] = p;
            }
        }
        const std::string length = ExtractTagValue(b, e, "Events[0].Object.Image.Length=");
        if (length.empty()) return false;
        const int64_t l = ExtractTagLong(b, e, "Events[0].Object.Image.Length=");
        if (l > kDhMaxFacePictureLength) return false;
        best["tempFileName"] = kEvent_shots_picture_filename_fakeName;
        best["data_length"] = Json::Int64(l);
        best["quality_evaluation"] = QualityPlaceholder();
        best["image"] = "";
        out["best_shot"] = best;
        return true;
    } catch (const std::exception& ex) {
        DFACE_LOG(Error, "Parse") << "Error: " << ex.what();
    } catch (...) {
        DFACE_LOG(Error, "Parse") << "Error: Unknown! Base error handler";
    }
    return false;
}

}  // namespace facedetection_event

// ---------------------------------------------------------------- body temperature

namespace thermo_event {

#define DTHERMO_LOG(severity, op) ORV_LOG(events_json_thermo, ::orvlog::severity) << op << ": "

bool DahuaThermoEventParser::IsAbleToParse(const char* begin, const char* end) {
    return ExtractTagValue(begin, end, "Events[0].EventBaseInfo.Code=") == "AnatomyTempDetect";
}

boost::shared_ptr<BaseJsonEvent> DahuaThermoEventParser::Create() {
    return boost::shared_ptr<BaseJsonEvent>(new CustomJsonEvent<ThermoEvent>);
}

bool DahuaThermoEventParser::Parse(const char* b, const char* e, Json::Value& out) {
    try {
        out["type"] = kThermoEventType;
        out["id"] = NewEventId();
        out["ts"] = Json::Int64(utils::GetLocalTimeInMs());
        out["provider"] = "dahua";
        GetOptInt(out, b, e, "body_count", MakeEvent0Path("CountInGroup").c_str());
        GetOptInt(out, b, e, "group_id", MakeEvent0Path("GroupID").c_str());
        GetOptInt(out, b, e, "body_index", MakeEvent0Path("IndexInGroup").c_str());
        GetOptString(out, b, e, "speed", MakeEvent0Path("Object.Speed").c_str());
        out[kEvent_subtype] = "normal";
        if (ExtractTagValue(b, e, MakeEvent0Path("ManTempInfo.", "IsOverTemp").c_str()) == "true")
            out[kEvent_subtype] = "high";
        if (ExtractTagValue(b, e, MakeEvent0Path("ManTempInfo.", "IsUnderTemp").c_str()) == "true")
            out[kEvent_subtype] = "low";
        const std::string highTemp = MakeEvent0Path("ManTempInfo.", "HighTemp");
        const double t = ExtractTagDouble(b, e, highTemp.c_str());
        const int32_t unit = ExtractTagInt(b, e, MakeEvent0Path("ManTempInfo.", "TempUnit").c_str());
        if (unit != 0)
            out["temp"] = ToString<double>((t - 32) * 5 / 9);
        else
            GetOptString(out, b, e, "temp", highTemp.c_str());

        Json::Value shot(Json::objectValue);
        shot["abs_time"] =
            utils::TimeToStr8601Utc(static_cast<time_t>(ExtractTagLong(b, e, MakeEvent0Path("UTC").c_str())), false);
        shot["data_type"] = 0;
        shot["tempFileName"] = kEvent_shots_picture_filename_fakeName;
        shot["type"] = "detectionPicture";
        long long box[4];
        for (int i = 0; i < 4; ++i)
            box[i] = ExtractTagInt(
                b, e, MakeEvent0Path("ManTempInfo.BoundingBox", ("[" + std::to_string(i) + "]").c_str()).c_str());
        const long long w = ExtractTagInt(b, e, MakeEvent0Path("VisSceneImage.Width").c_str());
        const long long h = ExtractTagInt(b, e, MakeEvent0Path("VisSceneImage.Height").c_str());
        Json::Value rect(Json::objectValue);
        rect["type"] = "human";
        // 64-bit products: a scene or box out of range cannot wrap around.
        rect["x"] = ClampedInt(w * box[0] / 8192);
        rect["y"] = ClampedInt(h * box[1] / 8192);
        rect["width"] = ClampedInt(w * (box[2] - box[0]) / 8192);
        rect["height"] = ClampedInt(h * (box[3] - box[1]) / 8192);
        shot["rects"].append(rect);
        out["shots"].append(shot);
        return true;
    } catch (const std::exception& ex) {
        DTHERMO_LOG(Error, "Parse") << "Error: " << ex.what();
    } catch (...) {
        DTHERMO_LOG(Error, "Parse") << "Error: Unknown! Base error handler";
    }
    return false;
}

}  // namespace thermo_event
}  // namespace json_event
}  // namespace motion_detector
}  // namespace device_db
