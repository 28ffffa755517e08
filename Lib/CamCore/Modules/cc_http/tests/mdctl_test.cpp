// The "/plugin/mdctl" body reader: what a POST may ask for, and the bodies
// refused whole with 400 naming the member.
#include <gtest/gtest.h>

#include "cc_http/mdctl.h"

TEST(MdCtlBody, GivenBodies_ThenChangesAreReadOrTheWholeBodyIsRefused) {
    using cc_http_backend::MdCtlChange;
    using cc_http_backend::ReadMdCtlBody;
    const MdCtlChange all = ReadMdCtlBody(
        R"({"mdExcludedZoneList": [[0, 0, 10000, 10000], [1, 2, 3, 4]],
            "mdSensitivity": 70, "recordState": "off" /* a comment */})");
    EXPECT_TRUE(all.replaceZones);
    ASSERT_EQ(2u, all.zones.size());
    EXPECT_EQ(10000u, all.zones[0][2]);
    EXPECT_EQ(4u, all.zones[1][3]);
    EXPECT_EQ(70u, *all.sensitivity);
    EXPECT_FALSE(*all.record);
    EXPECT_TRUE(*ReadMdCtlBody(R"({"recordState": "on"})").record);
    const MdCtlChange none = ReadMdCtlBody("{}");
    EXPECT_FALSE(none.replaceZones || none.sensitivity || none.record);
    EXPECT_TRUE(ReadMdCtlBody(R"({"mdExcludedZoneList": []})").replaceZones);
    struct Bad {
        const char* body;
        const char* names;
    } bads[] = {
        {"", ""},
        {"not json", ""},
        {"[1, 2]", "object"},
        {R"({"mdExcludedZoneList": [[0, 0, 1]]})", "mdExcludedZoneList"},
        {R"({"mdExcludedZoneList": [[0, 0, 1, 1.5]]})", "mdExcludedZoneList"},
        {R"({"mdExcludedZoneList": [[0, 0, "1", 1]]})", "mdExcludedZoneList"},
        {R"({"mdExcludedZoneList": {"a": 1}})", "mdExcludedZoneList"},
        // Not a rectangle within the picture: flat, upside down, outside.
        {R"({"mdExcludedZoneList": [[0, 0, 10, 10], [5000, 0, 5000, 100]]})", "element 1"},
        {R"({"mdExcludedZoneList": [[10, 10, 0, 0]]})", "mdExcludedZoneList"},
        {R"({"mdExcludedZoneList": [[0, 0, 10001, 10]]})", "mdExcludedZoneList"},
        {R"({"mdExcludedZoneList": [[-1, 0, 10, 10]]})", "mdExcludedZoneList"},
        {R"({"mdSensitivity": 101})", "mdSensitivity"},
        {R"({"mdSensitivity": -1})", "mdSensitivity"},
        {R"({"mdSensitivity": 1e300})", "mdSensitivity"},
        {R"({"mdSensitivity": 50.5})", "mdSensitivity"},
        {R"({"mdSensitivity": "high"})", "mdSensitivity"},
        {R"({"mdSensitivity": null})", "mdSensitivity"},
        {R"({"recordState": "ON"})", "recordState"},
        {R"({"recordState": "banana"})", "recordState"},
        {R"({"recordState": 5})", "recordState"},
        {R"({"recordState": true})", "recordState"},
        // One bad member refuses the good ones with it.
        {R"({"mdSensitivity": 20, "recordState": "yes"})", "recordState"},
    };
    for (const Bad& b : bads) {
        try {
            ReadMdCtlBody(b.body);
            ADD_FAILURE() << "accepted: " << b.body;
        } catch (const http_backend::HttpException& e) {
            EXPECT_EQ(boost::beast::http::status::bad_request, e.status) << b.body;
            EXPECT_NE(std::string::npos, std::string(e.what()).find(b.names)) << b.body << ": " << e.what();
        }
    }
}
