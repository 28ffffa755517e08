#include "cc_http_media/request_arguments.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace cc_http_backend {

utils::StreamId CameraArgument(const RequestQuery& query) {
    return utils::RequestedCameraStream(query.GetValue<int>("camera"));
}

int64_t ArchiveRequestTimeMs(int64_t value) {
    if (value > 1281100000000LL)
        return value;
    if (value < INT64_MIN / 1000)
        return INT64_MIN;  // a nonsense time; it must not overflow
    return value * 1000;
}

int64_t ArchiveRequestTime(const RequestQuery& query, const char* name) {
    // 9999-12-31 23:59:59.999 UTC
    const int64_t kLatestMs = 253402300799999LL;
    const long long value = query.GetValue<long long>(name);
    if (value < 0)
        throw http_backend::HttpException(boost::beast::http::status::bad_request,
                                          "Invalid value for argument '" + std::string(name) + "'.");
    return std::min<int64_t>(ArchiveRequestTimeMs(value), kLatestMs);
}

void CheckZoomArguments(int x1, int y1, int x2) {
    const std::string values = std::to_string(x1) + ", " + std::to_string(y1) + ", " + std::to_string(x2);
    if (x1 < 0 || y1 < 0 || x2 < 0 || x1 > 100 || y1 > 100 || x2 > 100)
        throw http_backend::HttpException(boost::beast::http::status::bad_request, "Incorrect percent value: " + values);
    if (x1 >= x2)
        throw http_backend::HttpException(boost::beast::http::status::bad_request, "Incorrect rectangle: " + values);
}

void CheckArchiveRange(int64_t begin, int64_t end, const char* beginName, const char* endName) {
    if (end < begin)
        throw http_backend::HttpException(boost::beast::http::status::bad_request,
                                          std::string(endName) + " is before " + beginName + ".");
}

int ArchiveQualityIndex(const RequestQuery& query) {
    try {
        const int q = query.GetValue<int>("q");
        return q == 0 ? 2 : q == 1 ? 1 : 0;
    } catch (const http_backend::HttpException&) {
        return 0;
    }
}

const char* ArchiveQualityName(int index) { return index == 2 ? "low" : index == 1 ? "medium" : "high"; }

bool ArchiveQualityRecorded(int recorded, int index) {
    const int bit = index == 2 ? 4 : index == 1 ? 2 : 1;
    return recorded == 0 || (recorded & bit) != 0;
}

int ArchiveSpeedCode(long long speed) {
    for (int code = 0; code <= 6; ++code)
        if (speed == (1LL << code))
            return code;
    return 0;
}

void PutStreamValues(std::map<std::string, double>& values, double fps, int flvAudio, uint32_t sampleRate,
                     uint32_t channels) {
    if (fps > 0)
        values["framerate"] = fps;
    if (flvAudio == -1)
        return;
    values["audiocodecid"] = flvAudio;
    values["audiosamplerate"] = sampleRate;
    values["audiochannels"] = channels > 0 ? channels : 1;
}

}  // namespace cc_http_backend
