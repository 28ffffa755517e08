// Motion-exclusion zone lists: readers, writers, conversions, adding.
#include <gtest/gtest.h>
#include <json/reader.h>

#include "cc_cdi/motion_zones.h"

namespace {

using device_db::motion_detector::Rectangle;
namespace md = device_db::motion_detector;

TEST(MotionZones, GivenListTexts_WhenRead_ThenWholeNumbersInRangeOnly) {
    struct Case {
        const char* text;
        bool ok;
        size_t count;
    } cases[] = {{"[[1,2,3,4],[5,6,7,8]]", true, 2}, {"[[1.0,2,3,4]]", true, 1},  {"[]", true, 0},
                 {"", true, 0},                      {"[[1,2,3]]", false, 0},     {"[[1,2,3,\"4\"]]", false, 0},
                 {"{}", false, 0},                   {"[", false, 0},             {"[[-1,0,5,5]]", false, 0},
                 {"[[0,0,10001,5]]", false, 0},      {"[[0,0,4294967295,5]]", false, 0},
                 {"[[0,0,1e30,5]]", false, 0},       {"[[0.5,0,1,1]]", false, 0}, {"[[0,0,10000,10000]]", true, 1},
                 {"[1,2,3,4]", false, 0}};
    for (const Case& c : cases) {
        std::vector<Rectangle> list{Rectangle{9, 9, 9, 9}};
        EXPECT_EQ(c.ok, md::RectangleListFromJson(std::string(c.text), &list)) << c.text;
        EXPECT_EQ(c.ok ? c.count : 1u, list.size()) << c.text;
    }
}

TEST(MotionZones, GivenLists_WhenWritten_ThenTextAndJsonForms) {
    Json::Value v(Json::arrayValue);
    md::RectangleListToJson({}, &v);
    EXPECT_TRUE(v.isNull());
    EXPECT_EQ("", md::RectangleListToJson(std::vector<Rectangle>{}));
    const std::vector<Rectangle> one{Rectangle{1, 2, 3, 4}};
    EXPECT_EQ("[[1, 2, 3, 4]]", md::RectangleListToJson(one));
    md::RectangleListToJson(one, &v);
    std::vector<Rectangle> back;
    ASSERT_TRUE(md::RectangleListFromJson(v, &back));
    EXPECT_EQ(one, back);
}

TEST(MotionZones, GivenFrames_WhenConverted_ThenRoundedDown) {
    struct Case {
        Rectangle r, frame, relative, absolute;
    } cases[] = {{{960, 540, 1920, 1080}, {0, 0, 1920, 1080}, {5000, 5000, 10000, 10000}, {960, 540, 1920, 1080}},
                 {{1, 1, 2, 2}, {0, 0, 3, 3}, {3333, 3333, 6666, 6666}, {0, 0, 1, 1}},
                 {{1, 1, 2, 2}, {5, 0, 5, 3}, {0, 0, 0, 0}, {0, 0, 0, 0}}};
    for (const Case& c : cases) {
        const Rectangle rel = md::FromAbsoluteToRelative(c.r, c.frame);
        EXPECT_EQ(c.relative, rel);
        EXPECT_EQ(c.absolute, md::FromRelativeToAbsolute(rel, c.frame));
    }
}

TEST(MotionZones, GivenCoveringRectangles_WhenAdded_ThenCoveredOnesGo) {
    std::vector<Rectangle> list{{2, 2, 5, 5}, {20, 20, 30, 30}};
    EXPECT_TRUE(md::AddRectangleToList({0, 0, 10, 10}, &list));
    EXPECT_EQ((std::vector<Rectangle>{{20, 20, 30, 30}, {0, 0, 10, 10}}), list);
    EXPECT_FALSE(md::AddRectangleToList({2, 2, 5, 5}, &list));
    EXPECT_FALSE(md::AddRectangleToList({0, 0, 10, 10}, &list));
    EXPECT_EQ(2u, list.size());
}

}  // namespace
