#include <sstream>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <utils/string_utils.h>
#include <utils/time.h>

#include "device_db/motion_detector/hikvision_event_parsers.h"

namespace device_db {
namespace motion_detector {
namespace json_event {
namespace anpr_event {

#define HANPR_LOG(severity, op) ORV_LOG(events_json_anpr, ::orvlog::severity) << op << ": "

namespace {

typedef boost::optional<const boost::property_tree::ptree&> AnprNode;

const char kAnprMarker[] = "<eventType>ANPR</eventType>";

bool AnprOptString(Json::Value& out, const AnprNode& node, const char* key, const char* path) {
    if (!node) return false;
    const AnprNode child = node->get_child_optional(path);
    if (!child) return false;
    out[key] = child->data();
    return true;
}

bool AnprOptInt(Json::Value& out, const AnprNode& node, const char* key, const char* path) {
    int v = 0;
    if (!GetOptType(node, path, v)) return false;
    out[key] = v;
    return true;
}

bool AnprRect(const AnprNode& rect, const char* type, Json::Value& rects) {
    int x = 0, y = 0, w = 0, h = 0;
    if (!rect || !GetOptType(rect, "X", x) || !GetOptType(rect, "Y", y) || !GetOptType(rect, "width", w) ||
        !GetOptType(rect, "height", h))
        return false;
    Json::Value r(Json::objectValue);
    r["x"] = x;
    r["y"] = y;
    r["width"] = w;
    r["height"] = h;
    r["type"] = type;
    rects.append(r);
    return true;
}

}  // namespace

bool HikvisionAnprEventParser::IsAbleToParse(const char* begin, const char* end) {
    return utils::FindStr(begin, end, kAnprMarker) != end;
}

boost::shared_ptr<BaseJsonEvent> HikvisionAnprEventParser::Create() {
    return boost::shared_ptr<BaseJsonEvent>(new CustomJsonEvent<AnprEvent>);
}

bool HikvisionAnprEventParser::Parse(const char* begin, const char* end, Json::Value& out) {
    try {
        namespace pt = boost::property_tree;
        std::istringstream in(std::string(begin, end));
        pt::ptree root;
        pt::read_xml(in, root);
        const AnprNode alert = static_cast<const pt::ptree&>(root).get_child_optional("EventNotificationAlert");
        if (!alert) {
            HANPR_LOG(Debug, "Parse") << "Not event notification. Skip it.";
            return false;
        }
        out["type"] = kAnprEventType;
        out["ts"] = Json::Int64(utils::GetLocalTimeInMs());
        out["provider"] = "hikvision";
        out["id"] = NewEventId();
        const AnprNode anpr = alert->get_child_optional("ANPR");
        if (!anpr) {
            HANPR_LOG(Debug, "Parse") << "Not ANPR event. Skip it.";
            return false;
        }
        static const struct {
            const char* key;
            const char* child;
            bool integer;
        } fields[] = {
            {"country", "country", false},
            {"region", "region", false},
            {"license_plate", "licensePlate", false},
            {"line", "line", false},
            {"direction", "direction", false},
            {"confidence_level", "confidenceLevel", true},
            {"plate_type", "plateType", false},
            {"plate_color", "plateColor", false},
            {"license_bright", "licenseBright", false},
            {"pilot_safe_belt", "pilotsafebelt", false},
            {"vicepilot_safe_belt", "vicepilotsafebelt", false},
            {"pilot_sunvisor", "pilotsunvisor", false},
            {"vicepilot_sunvisor", "vicepilotsunvisor", false},
            {"envprosign", "envprosign", false},
            {"dangemark", "dangemark", false},
            {"uphone", "uphone", false},
            {"window_hanging", "pendant", false},
            {"tissure_box", "tissureBox", false},
            {"front_child", "frontChild", false},
            {"label", "label", false},
            {"decoration", "decoration", false},
            {"smoking", "smoking", false},
            {"perfume_box", "perfumeBox", false},
            {"pdvs", "pdvs", false},
            {"helmet", "helmet", false},
            {"two_wheel_vehicle", "twoWheelVehicle", false},
            {"three_wheel_vehicle", "threeWheelVehicle", false},
            {"blakness", "blakness", false},
            {"plate_char_believe", "plateCharBelieve", false},
            {"speed_limit", "speedLimit", true},
            {"vehicle_type", "vehicleType", false},
            {"detect_type", "detectType", true},
            {"illegal_time", "dwIllegalTime", false},
        };
        for (const auto& f : fields) {
            if (f.integer)
                AnprOptInt(out, anpr, f.key, f.child);
            else
                AnprOptString(out, anpr, f.key, f.child);
        }

        const AnprNode vehicle = anpr->get_child_optional("vehicleInfo");
        if (vehicle) {
            int v = 0;
            out["vehicle_info_index"] = GetOptType(vehicle, "index", v) ? v : 0;
            v = 0;
            out["vehicle_info_vehicle_type"] = GetOptType(vehicle, "vehicleType", v) ? v : 0;
            AnprOptInt(out, vehicle, "color_depth", "colorDepth");
            if (!AnprOptString(out, vehicle, "color", "color")) out["color"] = "";
            v = 0;
            out["speed"] = GetOptType(vehicle, "speed", v) ? v : 0;
            v = 0;
            out["length"] = GetOptType(vehicle, "length", v) ? v : 0;
            v = 0;
            out["logo"] = GetOptType(vehicle, "vehicleLogoRecog", v) ? v : 0;
            AnprOptInt(out, vehicle, "logo", "vehicleSubLogoRecog");
            AnprOptInt(out, vehicle, "vehicleModel", "vehicleModel");
            AnprOptInt(out, vehicle, "vehicleTypeByWeight", "vehicleTypeByWeight");
        }

        const AnprNode pictures = anpr->get_child_optional("pictureInfoList");
        if (pictures) {
            const bool realPlate = out.isMember("license_plate") && out["license_plate"].isString() &&
                                   out["license_plate"].asString() != "NoPlate";
            Json::Value shots(Json::arrayValue);
            for (const auto& child : *pictures) {
                if (child.first != "pictureInfo") continue;
                const AnprNode info(child.second);
                Json::Value shot(Json::objectValue);
                AnprOptString(shot, info, "tempFileName", "fileName");
                AnprOptString(shot, info, "picture_type", "type");
                int dataType = 0;
                if (GetOptType(info, "dataType", dataType)) {
                    shot["data_type"] = dataType;
                    if (dataType == 1) AnprOptString(shot, info, "image", "pictureURL");
                }
                AnprOptString(shot, info, "abs_time", "absTime");
                Json::Value rects(Json::arrayValue);
                AnprRect(info->get_child_optional("plateRect"), "plate", rects);
                AnprRect(info->get_child_optional("vehicelRect"), "vehicle", rects);
                if (!rects.empty()) shot["rects"] = rects;
                if (!shot.isMember("picture_type") || !shot["picture_type"].isString()) continue;
                if (shot["picture_type"].asString() == "licensePlatePicture" && !realPlate) continue;
                shots.append(shot);
            }
            if (!shots.empty()) out["shots"] = shots;
        }
        return true;
    } catch (const std::exception& e) {
        HANPR_LOG(Error, "Parse") << "Error: " << e.what();
    } catch (...) {
        HANPR_LOG(Error, "Parse") << "Error: Unknown! Base error handler";
    }
    return false;
}

}  // namespace anpr_event
}  // namespace json_event
}  // namespace motion_detector
}  // namespace device_db
