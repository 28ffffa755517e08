// Every Hikvision and Dahua analytics parser and the Dahua field helpers
// over any body: the first byte picks the parser. An accepted body gives an
// event that takes a picture without trouble; nothing throws out.
#include <cstdint>
#include <string>

#include <device_db/motion_detector/dahua/dahua_event_parser_utils.h>
#include <device_db/motion_detector/dahua/dahua_event_parsers.h>
#include <device_db/motion_detector/hikvision_event_parsers.h>

using namespace device_db::motion_detector::json_event;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const char* b = reinterpret_cast<const char*>(data + 1);
    const char* e = b + (size - 1);
    acs_event::HikvisionAcsEventParser acs;
    anpr_event::HikvisionAnprEventParser anpr;
    facedetection_event::HikvisionFaceEventParser face;
    thermo_event::HikvisionThermoEventParser thermo;
    anpr_event::DahuaAnprEventParser dhAnpr;
    facedetection_event::DahuaFaceEventParser dhFace;
    thermo_event::DahuaThermoEventParser dhThermo;
    JsonEventBaseParser* parsers[] = {&acs, &anpr, &face, &thermo, &dhAnpr, &dhFace, &dhThermo};
    JsonEventBaseParser& p = *parsers[data[0] % 7];
    p.IsAbleToParse(b, e);
    boost::shared_ptr<BaseJsonEvent> event = p.Generate(b, e);
    if (event) {
        if (event->GetState() == 0) __builtin_trap();
        const std::string picture = "\xff\xd8\xff\xd9";
        for (int i = 0; i < 10 && !event->IsComplete(); ++i) {
            event->AddPicture(kEvent_shots_picture_filename_fakeName, picture.data(), picture.size());
            event->AddPicture("", picture.data(), picture.size());
        }
        event->GetJsonEvent()->toStyledString();
    }
    // The field helpers on the same bytes.
    ExtractTagValue(b, e, "Events[0].Code=");
    ExtractTagInt(b, e, "Events[0].UTC=");
    ExtractTagDouble(b, e, "Events[0].ManTempInfo.HighTemp=");
    Json::Value out;
    GetOptTs(out, b, e, "ts", "Events[0].UTC=", "Events[0].UTCMS=");
    GetOptString(out, b, e, "s", "Events[0].TrafficCar.PlateNumber=");
    ValueNormalization(std::string(b, e));
    return 0;
}
