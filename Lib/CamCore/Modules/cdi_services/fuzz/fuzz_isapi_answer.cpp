// A terminal's answer as the access-control executor examines it: the first
// byte picks the content type and the strictness, the rest is the body.
#include <cstddef>
#include <cstdint>
#include <string>

#include <json/value.h>

#include "cdi_services/cdi_acs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const char* const kTypes[] = {"application/json", "application/json; charset=UTF-8", "text/plain"};
    utils::HttpResponse header;
    header.Options()->AddValue("Content-Type", kTypes[data[0] % 3]);
    const bool strict = (data[0] & 0x10) != 0;
    std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    Json::Value record(Json::objectValue);
    cdi_acs::isapi::CheckResponceContent(header, body, strict, record);
    Json::Value plain(Json::objectValue);
    cdi_acs::isapi::GetJsonApiResponse(body, plain);
    Json::Value checked(Json::objectValue);
    cdi_acs::isapi::CheckJsonApiResponse(body, checked);
    return 0;
}
