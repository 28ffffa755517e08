#include "cc_cdi/motion_zones.h"

#include <algorithm>
#include <sstream>

#include <json/reader.h>

namespace device_db {
namespace motion_detector {

namespace {

void WriteRectangle(std::ostream& os, const Rectangle& r) {
    os << "[" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "]";
}

// Whole numbers within the relative range only: a zone beyond the frame or
// a negative one would wrap in the unsigned arithmetic of the conversions.
bool ReadCoordinate(const Json::Value& v, uint32_t* out) {
    if (!v.isIntegral()) return false;  // whole reals ([1.0, ...]) count
    const Json::LargestInt n = v.isUInt64() ? Json::LargestInt(std::min<Json::UInt64>(v.asUInt64(), kRelativeMax + 1))
                                            : v.asLargestInt();
    if (n < 0 || n > kRelativeMax) return false;
    *out = static_cast<uint32_t>(n);
    return true;
}

bool Covers(const Rectangle& a, const Rectangle& b) {
    return a.left <= b.left && b.right <= a.right && a.top <= b.top && b.bottom <= a.bottom;
}

}  // namespace

void AppendRectangleToArray(const Rectangle& r, Json::Value* array) {
    Json::Value item(Json::arrayValue);
    item.append(Json::UInt(r.left));
    item.append(Json::UInt(r.top));
    item.append(Json::UInt(r.right));
    item.append(Json::UInt(r.bottom));
    if (array->isNull()) *array = Json::Value(Json::arrayValue);
    array->append(item);
}

void RectangleListToJson(const std::vector<Rectangle>& list, Json::Value* out) {
    *out = Json::Value();
    for (const Rectangle& r : list) AppendRectangleToArray(r, out);
}

std::string RectangleListToJson(const std::vector<Rectangle>& list) {
    if (list.empty()) return std::string();
    std::ostringstream os;
    os << "[";
    for (size_t i = 0; i < list.size(); ++i) {
        if (i) os << ", ";
        WriteRectangle(os, list[i]);
    }
    os << "]";
    return os.str();
}

bool RectangleListFromJson(const Json::Value& value, std::vector<Rectangle>* out) {
    if (!value.isArray()) return false;
    std::vector<Rectangle> list;
    for (const Json::Value& item : value) {
        if (!item.isArray() || item.size() != 4) return false;
        Rectangle r;
        if (!ReadCoordinate(item[0], &r.left) || !ReadCoordinate(item[1], &r.top) ||
            !ReadCoordinate(item[2], &r.right) || !ReadCoordinate(item[3], &r.bottom))
            return false;
        list.push_back(r);
    }
    out->swap(list);
    return true;
}

bool RectangleListFromJson(const std::string& text, std::vector<Rectangle>* out) {
    if (text.empty()) {
        out->clear();
        return true;
    }
    Json::Value value;
    if (!Json::Reader().parse(text, value, false)) return false;
    return RectangleListFromJson(value, out);
}

Rectangle FromAbsoluteToRelative(const Rectangle& r, const Rectangle& frame) {
    if (frame.right <= frame.left || frame.bottom <= frame.top) return Rectangle();
    const uint32_t w = frame.right - frame.left, h = frame.bottom - frame.top;
    Rectangle out;
    out.left = (r.left - frame.left) * kRelativeMax / w;
    out.right = (r.right - frame.left) * kRelativeMax / w;
    out.top = (r.top - frame.top) * kRelativeMax / h;
    out.bottom = (r.bottom - frame.top) * kRelativeMax / h;
    return out;
}

Rectangle FromRelativeToAbsolute(const Rectangle& r, const Rectangle& frame) {
    if (frame.right <= frame.left || frame.bottom <= frame.top) return Rectangle();
    const uint32_t w = frame.right - frame.left, h = frame.bottom - frame.top;
    Rectangle out;
    out.left = frame.left + r.left * w / kRelativeMax;
    out.right = frame.left + r.right * w / kRelativeMax;
    out.top = frame.top + r.top * h / kRelativeMax;
    out.bottom = frame.top + r.bottom * h / kRelativeMax;
    return out;
}

bool AddRectangleToList(const Rectangle& r, std::vector<Rectangle>* list) {
    for (const Rectangle& x : *list)
        if (Covers(x, r)) return false;
    list->erase(std::remove_if(list->begin(), list->end(), [&](const Rectangle& x) { return Covers(r, x); }),
                list->end());
    list->push_back(r);
    return true;
}

}  // namespace motion_detector
}  // namespace device_db
