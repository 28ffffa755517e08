// The parsers of Hikvision analytics notifications on the ISAPI alert
// stream: access control (JSON "AccessControllerEvent"), plate recognition
// (XML ANPR), face capture (JSON "faceCapture") and body temperature (XML
// TMA). Stateless; see json_event.h for how a detector drives them.
#pragma once

#include "device_db/motion_detector/json_event.h"

namespace device_db {
namespace motion_detector {
namespace json_event {

namespace acs_event {
class HikvisionAcsEventParser : public JsonEventBaseParser {
public:
    bool Parse(const char* begin, const char* end, Json::Value& out) override;
    bool IsAbleToParse(const char* begin, const char* end) override;
    boost::shared_ptr<BaseJsonEvent> Create() override;
};
}  // namespace acs_event

namespace anpr_event {
class HikvisionAnprEventParser : public JsonEventBaseParser {
public:
    bool Parse(const char* begin, const char* end, Json::Value& out) override;
    bool IsAbleToParse(const char* begin, const char* end) override;
    boost::shared_ptr<BaseJsonEvent> Create() override;
};
}  // namespace anpr_event

namespace facedetection_event {
class HikvisionFaceEventParser : public JsonEventBaseParser {
public:
    bool Parse(const char* begin, const char* end, Json::Value& out) override;
    bool IsAbleToParse(const char* begin, const char* end) override;
    boost::shared_ptr<BaseJsonEvent> Create() override;
};
// The rectangle's x, y, width and height scaled by 1.92 and 1.08; false
// (nothing written) unless all four read as numbers.
bool GetRect(const boost::optional<const boost::property_tree::ptree&>& rect, Json::Value& out);
// The "quality_evaluation" of a face shot: unknown everywhere.
Json::Value QualityPlaceholder();
}  // namespace facedetection_event

namespace thermo_event {
class HikvisionThermoEventParser : public JsonEventBaseParser {
public:
    bool Parse(const char* begin, const char* end, Json::Value& out) override;
    bool IsAbleToParse(const char* begin, const char* end) override;
    boost::shared_ptr<BaseJsonEvent> Create() override;
};
}  // namespace thermo_event

// Both temperatures from the camera's unit ("celsius", "fahrenheit",
// "kelvin", exactly) to Celsius; false, untouched, for any other unit.
bool ToCelsius(const std::string& unit, double* a, double* b);

// A product or difference of camera numbers as a JSON integer: computed in
// 64 bits and clamped to the 32-bit range.
Json::Value ClampedInt(double value);
Json::Value ClampedInt(long long value);

}  // namespace json_event
}  // namespace motion_detector
}  // namespace device_db
