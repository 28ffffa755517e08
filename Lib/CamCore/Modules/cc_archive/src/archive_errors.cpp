#include "cc_archive/archive_errors.h"

#include <json/writer.h>

namespace cc_archive {

std::string ArcErrorCodeToString(video_arch2::ErrorCode code) {
    static const char* const kNames[] = {"ok",      "canceled",  "eos",         "busy",           "bad_record",
                                         "conn_err", "notfound", "nosource",    "record_info_err", "record_err",
                                         "runtime_err", "timeout", "incomplete", "notimpl",        "fail"};
    const uint32_t index = static_cast<uint32_t>(code);
    if (index < sizeof(kNames) / sizeof(kNames[0])) return kNames[index];
    return "unspec(" + std::to_string(static_cast<int32_t>(code)) + ")";
}

std::string ArcErrorToString(const video_arch2::Error& error) {
    const int32_t code = error.Code();
    Json::Value v(Json::objectValue);
    if (code < 15) {
        v["reason"] = error.Text();
        v["result"] = ArcErrorCodeToString(static_cast<video_arch2::ErrorCode>(code));
    } else {
        v["reason"] = "code=" + std::to_string(code) + ", " + error.Text();
        v["result"] = ArcErrorCodeToString(video_arch2::kFailed);
    }
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, v) + "\n";
}

}  // namespace cc_archive
