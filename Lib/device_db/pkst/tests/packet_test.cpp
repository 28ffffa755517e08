#include <cstring>
#include <memory>

#include <gtest/gtest.h>
#include <json/json.h>

#include "pkst/packet.h"

using namespace utils::pkst;

TEST(PkstHeader, GivenFields_WhenPacked_ThenLittleEndianWithoutGaps) {
    Header h;
    h.type = 0x0102;
    h.flags = 0x0304;
    h.size = 0x05060708;
    h.timestamp = 0x1112131415161718ull;
    char out[kHeaderSize];
    PackHeader(h, out);
    const unsigned char expected[kHeaderSize] = {0x02, 0x01, 0x04, 0x03, 0x08, 0x07, 0x06, 0x05,
                                                 0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11};
    EXPECT_EQ(0, memcmp(out, expected, kHeaderSize));
}

namespace {
Json::Value Parse(const std::string& text) {
    Json::Value v;
    std::string errors;
    std::unique_ptr<Json::CharReader> r(Json::CharReaderBuilder().newCharReader());
    EXPECT_TRUE(r->parse(text.data(), text.data() + text.size(), &v, &errors)) << errors;
    return v;
}
}  // namespace

TEST(PkstStreamDescription, GivenDescriptions_WhenSerialized_ThenOnlyCompleteMembersAppear) {
    StreamDesc full;
    full.videoCodec = "h264";
    full.audioCodec = "aac";
    full.sampleFormat = "int16";
    full.channels = 1;
    full.sampleRate = 8000;
    full.eventTypes = {"motion", ""};
    std::string text = SerializeStreamDescription(full, true);
    EXPECT_EQ(std::string::npos, text.find('\n'));
    Json::Value v = Parse(text);
    EXPECT_EQ("h264", v["video"]["codec"].asString());
    EXPECT_EQ("aac", v["audio"]["codec"].asString());
    EXPECT_EQ("int16", v["audio"]["sample_format"].asString());
    EXPECT_TRUE(v["audio"]["channels"].isUInt());
    EXPECT_EQ(1u, v["audio"]["channels"].asUInt());
    EXPECT_EQ(8000u, v["audio"]["sample_rate"].asUInt());
    ASSERT_EQ(1u, v["events"]["types"].size());
    EXPECT_EQ("motion", v["events"]["types"][0].asString());

    StreamDesc noChannels = full;
    noChannels.channels = 0;
    noChannels.eventTypes = {""};
    v = Parse(SerializeStreamDescription(noChannels, false));
    EXPECT_FALSE(v.isMember("audio"));
    EXPECT_FALSE(v.isMember("events"));
    EXPECT_TRUE(v.isMember("video"));

    EXPECT_EQ(Json::Value(Json::objectValue), Parse(SerializeStreamDescription(StreamDesc(), true)));
}
