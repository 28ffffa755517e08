// Motion-exclusion zones: rectangles in units of 1/10000 of the frame's
// width and height (0, 0, 10000, 10000 is the whole frame), their JSON and
// text forms, the conversions to and from picture coordinates, and the rule
// for adding one to a list. Stateless; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

namespace device_db {
namespace motion_detector {

struct Rectangle {
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t right = 0;
    uint32_t bottom = 0;
    bool operator==(const Rectangle& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

const uint32_t kRelativeMax = 10000;

// Appends [left, top, right, bottom]; a null array becomes an array.
void AppendRectangleToArray(const Rectangle& r, Json::Value* array);
// An empty list gives null.
void RectangleListToJson(const std::vector<Rectangle>& list, Json::Value* out);
// "[[l, t, r, b], ...]"; an empty list gives the empty text.
std::string RectangleListToJson(const std::vector<Rectangle>& list);
// An array of [l, t, r, b] arrays of whole numbers from 0 to 10000 each;
// anything else is refused (false, *out unchanged). The empty text is the
// empty list.
bool RectangleListFromJson(const Json::Value& value, std::vector<Rectangle>* out);
bool RectangleListFromJson(const std::string& text, std::vector<Rectangle>* out);
// Picture coordinates of frame to relative units and back (rounded down);
// an empty or inverted frame gives 0, 0, 0, 0.
Rectangle FromAbsoluteToRelative(const Rectangle& r, const Rectangle& frame);
Rectangle FromRelativeToAbsolute(const Rectangle& r, const Rectangle& frame);
// Adds r unless a rectangle of the list covers it; removes what r covers.
// True when r was added.
bool AddRectangleToList(const Rectangle& r, std::vector<Rectangle>* list);

}  // namespace motion_detector
}  // namespace device_db
