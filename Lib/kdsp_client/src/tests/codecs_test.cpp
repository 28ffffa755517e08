// Codec and sample-format words of the protocol.
#include <gtest/gtest.h>

#include "kdsp/codecs.h"
#include "kdsp/endpoint.h"

namespace {

TEST(KdspCodecs, GivenWords_ThenTheSystemIdsOrTheMissingMark) {
    struct Case {
        std::string name;
        int32_t video, audio;
        uint32_t format;
    };
    const std::vector<Case> cases = {
        {"h264", 8, -1, 0},   {"h265", 9, -1, 0},  {"jpeg", 6, -1, 0},   {"H264", -1, -1, 0}, {"h264 ", -1, -1, 0},
        {"", -1, -1, 0},      {"wav", -1, 104, 0}, {"amr_nb", -1, 0, 0}, {"pcm16", -1, 500, 0},
        {"int16p", -1, -1, 64}, {"doublep", -1, -1, 512}, {"uint8", -1, -1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.video, kdsp::GetVideoCodecIdFromStr(c.name)) << c.name;
        EXPECT_EQ(c.audio, kdsp::GetAudioCodecIdFromStr(c.name)) << c.name;
        EXPECT_EQ(c.format, kdsp::GetSampleFormatIdFromStr(c.name)) << c.name;
    }
}

TEST(KdspCaps, GivenEndpointIds_ThenMessageTypes) {
    EXPECT_EQ("kdsp.caps.stat.e#main://192.168.1.20:8000", kdsp::MakeCapsStatMsgType("main://192.168.1.20:8000"));
    EXPECT_EQ("kdsp.caps.upd.e#main://192.168.1.20:8000", kdsp::MakeCapsUpdMsgType("main://192.168.1.20:8000"));
    EXPECT_EQ("kdsp.caps.stat.e#", kdsp::MakeCapsStatMsgType(""));
}

}  // namespace
