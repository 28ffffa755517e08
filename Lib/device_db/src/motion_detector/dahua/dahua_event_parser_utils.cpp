#include "device_db/motion_detector/dahua/dahua_event_parser_utils.h"

#include <cassert>
#include <cstdlib>
#include <limits>

#include <boost/format.hpp>

#include <utils/string_utils.h>

namespace device_db {
namespace motion_detector {
namespace json_event {

namespace {
const char kDhLineEnd[] = "\r\n";

int32_t ClampToInt32(long long v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

long long ReadLong(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }
}  // namespace

std::string ExtractTagValue(const char* begin, const char* end, const char* tag) {
    assert(begin && end && tag);
    const std::pair<const char*, const char*> m = utils::ExtractMessage(begin, end, tag, kDhLineEnd, true);
    if (m.first == end) return std::string();
    const char* value = m.first + std::char_traits<char>::length(tag);
    const char* stop = m.second - 2;
    return stop > value ? std::string(value, stop) : std::string();
}

int64_t ExtractTagLong(const char* begin, const char* end, const char* tag) {
    const std::string v = ExtractTagValue(begin, end, tag);
    return v.empty() ? 0 : ReadLong(v);
}

int32_t ExtractTagInt(const char* begin, const char* end, const char* tag) {
    return ClampToInt32(ExtractTagLong(begin, end, tag));
}

double ExtractTagDouble(const char* begin, const char* end, const char* tag) {
    const std::string v = ExtractTagValue(begin, end, tag);
    return v.empty() ? 0 : std::strtod(v.c_str(), nullptr);
}

std::string ExtractFromRange(const std::pair<const char*, const char*>& range, const char* startTag,
                             const char* endTag) {
    if (!startTag || !endTag || !range.first || range.second <= range.first) return std::string();
    const size_t a = std::char_traits<char>::length(startTag), b = std::char_traits<char>::length(endTag);
    if (static_cast<size_t>(range.second - range.first) < a + b) return std::string();
    return std::string(range.first + a, range.second - b);
}

std::string ValueNormalization(const std::string& value) {
    if (value.empty() || utils::SameIgnoreCase(value, "unknow") || utils::SameIgnoreCase(value, "unknown"))
        return "unknown";
    if (utils::SameIgnoreCase(value, "true")) return "true";
    if (utils::SameIgnoreCase(value, "false")) return "false";
    return value;
}

bool GetOptString(Json::Value& event, const char* begin, const char* end, const char* key, const char* tag) {
    event[key] = ValueNormalization(ExtractTagValue(begin, end, tag));
    return true;
}

bool GetOptInt(int& value, const char* begin, const char* end, const char* tag) {
    const std::string v = ExtractTagValue(begin, end, tag);
    if (v.empty()) return false;
    value = ClampToInt32(ReadLong(v));
    return true;
}

bool GetOptInt(Json::Value& event, const char* begin, const char* end, const char* key, const char* tag) {
    int v = 0;
    if (!GetOptInt(v, begin, end, tag)) return false;
    event[key] = v;
    return true;
}

bool GetOptDouble(Json::Value& event, const char* begin, const char* end, const char* key, const char* tag) {
    const std::string v = ExtractTagValue(begin, end, tag);
    if (v.empty()) return false;
    event[key] = std::strtod(v.c_str(), nullptr);
    return true;
}

bool GetOptTs(Json::Value& event, const char* begin, const char* end, const char* key, const char* secondsTag,
              const char* millisecondsTag) {
    const std::string s = ExtractTagValue(begin, end, secondsTag);
    const std::string ms = ExtractTagValue(begin, end, millisecondsTag);
    if (s.empty() || ms.empty()) return false;
    // Out-of-range seconds saturate instead of wrapping.
    const long long seconds = ReadLong(s);
    const long long limit = std::numeric_limits<long long>::max() / 1000 - 1000;
    const long long clamped = seconds > limit ? limit : seconds < -limit ? -limit : seconds;
    event[key] = Json::Int64(clamped * 1000 + ReadLong(ms) % 1000000);
    return true;
}

std::string MakeEvent0Path(const char* a, const char* b) {
    if (b) return (boost::format("Events[0].%1%%2%=") % a % b).str();
    return (boost::format("Events[0].%1%=") % a).str();
}

}  // namespace json_event
}  // namespace motion_detector
}  // namespace device_db
