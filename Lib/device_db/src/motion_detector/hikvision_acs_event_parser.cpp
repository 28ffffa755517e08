#include <map>
#include <sstream>

// Boost's JSON reader includes the old <boost/bind.hpp>, which notes at
// every build that its global placeholders are deprecated; they stay global.
#define BOOST_BIND_GLOBAL_PLACEHOLDERS
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <utils/base64.h>
#include <utils/string_utils.h>
#include <utils/time.h>

#include "device_db/motion_detector/hikvision_event_parsers.h"

namespace device_db {
namespace motion_detector {
namespace json_event {
namespace acs_event {

#define ACS_LOG(severity, op) ORV_LOG(events_json_acs, ::orvlog::severity) << op << ": "

namespace {

const char kAcsEventFlagStr[] = "\"AccessControllerEvent\",";
const char* const kAcsCaptureEvent = "AccessControllerEvent";
const char* const kAcsCapturePictureFilename = "Picture.jpeg";
const int kAcsMajorEventTypeEvent = 5;

struct AcsSubType {
    const char* type;
    const char* description;
};

const std::map<int, AcsSubType>& AcsSubTypes() {
    static const std::map<int, AcsSubType> table = {
        {1, {"auth_success", "Valid Card Authentication Completed"}},
        {2, {"auth_success", "Card and Password Authentication Completed"}},
        {16, {"auth_success", "Multiple Authenticated Completed"}},
        {34, {"auth_success", "Multiple Authentications: Super Password Authentication Completed"}},
        {38, {"auth_success", "Fingerprint Matched"}},
        {40, {"auth_success", "Card and Fingerprint Authentication Completed"}},
        {43, {"auth_success", "Card and Fingerprint and Password Authentication Completed"}},
        {46, {"auth_success", "Fingerprint and Password Authentication Completed"}},
        {69, {"auth_success", "Employee ID and Fingerprint Authentication Completed"}},
        {72, {"auth_success", "Employee ID and Fingerprint and Password Authentication Completed"}},
        {75, {"auth_success", "Face Authentication Completed"}},
        {77, {"auth_success", "Employee ID and Face Authentication Completed"}},
        {101, {"auth_success", "Employee ID and Password Authentication Completed"}},
        {153, {"auth_success", "Combined Authentication Completed"}},
        {179, {"auth_success", "Dynamic Verification Code Authenticated"}},
        {181, {"auth_success", "Password Authenticated"}},
        {3, {"auth_fail", "Card and Password Authentication Failed"}},
        {6, {"auth_fail", "No Permission"}},
        {7, {"auth_fail", "Invalid Card Swiping Time Period"}},
        {8, {"auth_fail", "Expired Card"}},
        {9, {"auth_fail", "Card No. Not Exist"}},
        {10, {"auth_fail", "Anti-passing Back Authentication Failed"}},
        {14, {"auth_fail", "Multiple Authentications: Super Password Authentication Failed"}},
        {15, {"auth_fail", "Multiple Authentication Failed"}},
        {39, {"auth_fail", "Fingerprint Mismatched"}},
        {41, {"auth_fail", "Card and Fingerprint Authentication Failed"}},
        {44, {"auth_fail", "Card and Fingerprint and Password Authentication Failed"}},
        {47, {"auth_fail", "Fingerprint and Password Authentication Failed"}},
        {49, {"auth_fail", "Fingerprint Not Exists"}},
        {70, {"auth_fail", "Employee ID and Fingerprint Authentication Failed"}},
        {73, {"auth_fail", "Employee ID and Fingerprint and Password Authentication Failed"}},
        {76, {"auth_fail", "Face Authentication Failed"}},
        {78, {"auth_fail", "Employee ID and Face Authentication Failed"}},
        {80, {"auth_fail", "Face Recognition Failed"}},
        {102, {"auth_fail", "Employee ID and Password Authentication Failed"}},
        {117, {"auth_fail", "Authentication Failed: Door Remain Closed or Door in"}},
        {118, {"auth_fail", "Authentication Failed: Authentication Schedule in Sleeping Mode"}},
        {119, {"auth_fail", "Card Encryption Verification Failed"}},
        {120, {"auth_fail", "Anti-passing Back Server Response Failed"}},
        {130, {"auth_fail", "Open Door via Exit Button Failed When Door"}},
        {132, {"auth_fail", "Door Linkage Open Failed During Door Remain Close"}},
        {139, {"auth_fail", "Authentication Failed When Free Passing"}},
        {151, {"auth_fail", "Passwords Mismatched"}},
        {152, {"auth_fail", "Employee ID Not Exists"}},
        {155, {"auth_fail", "Authentication Type Mismatched"}},
        {162, {"auth_fail", "Authentication Failed: Invalid Mifare Card"}},
        {163, {"auth_fail", "Verifying CPU Card Encryption Failed"}},
        {164, {"auth_fail", "Disabling NFC Verification Failed"}},
        {172, {"auth_fail", "Importing Key to Card Failed"}},
        {180, {"auth_fail", "Authentication with Verification Code Failed"}},
        {4, {"auth_timeout", "Card and Password Authentication Timed Out"}},
        {5, {"auth_timeout", "Card and Password Authentication Timed Out"}},
        {36, {"auth_timeout", "Multiple Authentications Timed Out"}},
        {42, {"auth_timeout", "Card and Fingerprint Authentication Timed Out"}},
        {45, {"auth_timeout", "Card and Fingerprint and Password Authentication Timed Out"}},
        {48, {"auth_timeout", "Fingerprint and Password Authentication Timed Out"}},
        {71, {"auth_timeout", "Employee ID and Fingerprint Authentication Timed Out"}},
        {74, {"auth_timeout", "Employee ID and Fingerprint and Password Authentication Timed"}},
        {79, {"auth_timeout", "Employee ID and Face Authentication Timed Out"}},
        {103, {"auth_timeout", "Employee ID and Password Authentication Timed Out"}},
        {154, {"auth_timeout", "Combined Authentication Timed Out"}},
        {21, {"unlocked", "Door Unlocked"}},
        {22, {"locked", "Door Locked"}},
        {25, {"door_open", "Door Open (Contact)"}},
        {26, {"door_close", "Door Closed (Contact)"}},
        {27, {"door_open_abnormal", "Door Abnormally Open (Contact)"}},
        {28, {"door_open_timeout", "Door Open Timed Out (Contact)"}},
    };
    return table;
}

}  // namespace

bool HikvisionAcsEventParser::IsAbleToParse(const char* begin, const char* end) {
    if (end - begin <= 23) return false;
    if (utils::FindStr(begin, end, kAcsEventFlagStr) == end) return false;
    ACS_LOG(Debug, "IsAbleToParse") << "Json Acs event dump: " << BodyExcerpt(begin, end);
    return true;
}

boost::shared_ptr<BaseJsonEvent> HikvisionAcsEventParser::Create() {
    return boost::shared_ptr<BaseJsonEvent>(new CustomJsonEvent<AcsEvent>);
}

bool HikvisionAcsEventParser::Parse(const char* begin, const char* end, Json::Value& out) {
    try {
        namespace pt = boost::property_tree;
        std::istringstream in(std::string(begin, end));
        pt::ptree root;
        pt::read_json(in, root);
        const boost::optional<const pt::ptree&> ev = static_cast<const pt::ptree&>(root).get_child_optional(kAcsCaptureEvent);
        if (!ev) {
            ACS_LOG(Debug, "Parse") << "Can't find: " << kAcsCaptureEvent;
            return false;
        }
        out["type"] = kAcsEventType;
        out["ts"] = Json::Int64(utils::GetLocalTimeInMs());
        out["id"] = NewEventId();
        out["provider"] = "hikvision";
        out["version"] = 1;

        Json::Value device(Json::objectValue);
        int major = 0, sub = 0, serial = 0, front = 0;
        const bool hasMajor = GetOptType(ev, "majorEventType", major);
        const bool hasSub = GetOptType(ev, "subEventType", sub);
        if (hasMajor) device["device_majorEventType"] = major;
        if (hasSub) device["device_subEventType"] = sub;
        if (GetOptType(ev, "serialNo", serial)) device["device_event_id"] = serial;
        if (GetOptType(ev, "frontSerialNo", front)) device["device_previos_event_id"] = front;
        if (!hasMajor || !hasSub || major != kAcsMajorEventTypeEvent) return false;
        const auto type = AcsSubTypes().find(sub);
        if (type == AcsSubTypes().end()) return false;
        out["acs_event_type"] = type->second.type;
        out[kEvent_subtype] = type->second.type;
        out["acs_event_type_description"] = type->second.description;

        std::string person;
        if (!GetOptType(ev, "employeeNoString", person)) GetOptType(ev, "employeeNo", person);
        if (!person.empty()) out["local_person_id"] = person;
        bool current = false;
        GetOptType(ev, "currentEvent", current);
        out["current_event"] = current;
        std::string mode;
        if (GetOptType(ev, "currentVerifyMode", mode)) out["auth_type"] = mode;

        Json::Value temperature(Json::objectValue);
        const std::string unit = GetOptString(ev, "thermometryUnit");
        double rule = 0, currentTemp = 0;
        const bool hasRule = GetOptType(ev, "ruleTemperature", rule);
        if (GetOptType(ev, "currTemperature", currentTemp) && ToCelsius(unit, &currentTemp, &rule)) {
            temperature["temp"] = ToString<double>(currentTemp);
            if (hasRule) temperature["temp_threshold"] = ToString<double>(rule);
        }
        bool abnormal = false;
        if (GetOptType(ev, "isAbnomalTemperature", abnormal)) temperature["abnormal_temp"] = abnormal;

        Json::Value attr(Json::objectValue);
        if (!temperature.empty()) attr["temperature"] = temperature;
        bool mask = false;
        std::string maskText;
        if (GetOptType(ev, "mask", mask)) {
            attr["mask"] = mask;
        } else if (GetOptType(ev, "mask", maskText)) {
            const std::string m = utils::ToLower(maskText);
            if (m == "yes")
                attr["mask"] = true;
            else if (m == "no" || m == "unknown")
                attr["mask"] = false;
        }
        if (!attr.empty()) out["person_attr"] = attr;

        int pictures = 0;
        if (GetOptType(ev, "picturesNumber", pictures) && pictures > 0) {
            Json::Value shot(Json::objectValue);
            std::string url;
            if (GetOptType(ev, "pictureURL", url))
                shot["image"] = url;
            else
                shot["tempFileName"] = kAcsCapturePictureFilename;
            out["shots"].append(shot);
        }
        std::string raw;
        utils::Base64Encode(begin, end - begin, &raw);
        device["device_event"] = raw;
        out["device"] = device;
        return true;
    } catch (const std::exception& e) {
        ACS_LOG(Error, "Parse") << "Error: " << e.what();
    } catch (...) {
        ACS_LOG(Error, "Parse") << "Error: Unknown! Base error handler";
    }
    return false;
}

}  // namespace acs_event
}  // namespace json_event
}  // namespace motion_detector
}  // namespace device_db
