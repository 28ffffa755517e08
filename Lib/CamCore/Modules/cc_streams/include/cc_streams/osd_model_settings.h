// The on-screen-display model of a camera: text items (fixed lines or the
// date and time) and mask polygons, plus the encoder settings of the stream
// that carries the overlay, read from the camera's "osd" JSON member. Parse
// throws std::runtime_error naming the first malformed part; encoder values
// out of range are corrected and logged. Plain values; no locking.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

namespace cc_osd {
namespace cfg {

class BaseItem {
public:
    virtual ~BaseItem() = default;
    int32_t id = 0;
};

struct Point {
    uint32_t x = 0;  // 0..1000
    uint32_t y = 0;
};

enum TextType : int32_t { kFixedText = 0, kLocalDateTime = 1, kUtcDateTime = 2 };

class TextItem : public BaseItem {
public:
    TextType type = kFixedText;
    Point pos;
    int32_t hAlign = 1;  // 0 left, 1 center, 2 right
    int32_t vAlign = 1;  // 0 top, 1 center, 2 bottom
    size_t lines = 1;
    std::deque<std::string> text;
    uint32_t height = 0;
};

class MaskItem : public BaseItem {
public:
    std::vector<Point> path;  // 3 points or more
};

struct OsdModelSettings {
    std::map<std::string, std::vector<std::shared_ptr<BaseItem>>> items;  // by item type
    uint32_t frameRate = 15;         // 1..100
    uint32_t bitRateKbps = 1500;     // 50..10000
    uint32_t keyFrameInterval = 30;  // 1..1000
};

bool Parse(const Json::Value& root, OsdModelSettings& out);
bool ParseDateTime(const Json::Value& item, TextType& type);

}  // namespace cfg
}  // namespace cc_osd
