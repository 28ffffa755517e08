// The parsers of Dahua text notifications on the snapshot attach stream:
// traffic junction plates, face detection and body temperature. Stateless;
// see json_event.h for how the detector drives them.
#pragma once

#include "device_db/motion_detector/json_event.h"

namespace device_db {
namespace motion_detector {
namespace json_event {

namespace anpr_event {
class DahuaAnprEventParser : public JsonEventBaseParser {
public:
    bool Parse(const char* begin, const char* end, Json::Value& out) override;
    bool IsAbleToParse(const char* begin, const char* end) override;
    boost::shared_ptr<BaseJsonEvent> Create() override;
};
}  // namespace anpr_event

namespace facedetection_event {
class DahuaFaceEventParser : public JsonEventBaseParser {
public:
    bool Parse(const char* begin, const char* end, Json::Value& out) override;
    bool IsAbleToParse(const char* begin, const char* end) override;
    boost::shared_ptr<BaseJsonEvent> Create() override;
};
}  // namespace facedetection_event

namespace thermo_event {
class DahuaThermoEventParser : public JsonEventBaseParser {
public:
    bool Parse(const char* begin, const char* end, Json::Value& out) override;
    bool IsAbleToParse(const char* begin, const char* end) override;
    boost::shared_ptr<BaseJsonEvent> Create() override;
};
}  // namespace thermo_event

}  // namespace json_event
}  // namespace motion_detector
}  // namespace device_db
