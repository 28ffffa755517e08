// Codec names of the HTTP API.
#include <gtest/gtest.h>

#include "flv/codec_names.h"

TEST(CodecNames, GivenNames_ThenIdsFollowTheTablesExactly) {
    struct {
        const char* name;
        int id;
    } video[] = {{"h264", 8}, {"h265", 9}, {"flv", 3},    {"jpeg", 6},  {"mjpeg", 7}, {"mpeg4", 4}, {"h263", 5},
                 {"raw", 32000}, {"xvide", 0}, {"xvidf", 1}, {"thr", 2}, {"none", -1}, {"H264", -1}, {"", -1}};
    for (auto& c : video)
        EXPECT_EQ(GetVideoCodecId(c.name), c.id) << c.name;

    struct {
        const char* name;
        int id;
        bool known;
    } audio[] = {{"none", -1, true},      {"raw", 32000, true},   {"amr_nb", 0, true},    {"amr_wb", 1, true},
                 {"aac", 3, true},        {"mp3", 4, true},       {"g726_16", 5, true},   {"g726_40", 8, true},
                 {"pcmu", 100, true},     {"pcma", 101, true},    {"pcmu16le", 102, true}, {"pcms16le", 103, true},
                 {"pcm16", 500, true},    {"adpcm", 104, true},   {"opus", 20, true},     {"pcms16be", 501, true},
                 {"MP3", -1, false},      {"amrnb", -1, false}};
    for (auto& c : audio) {
        GetAudioCodecId id(c.name);
        EXPECT_EQ(int(id), c.id) << c.name;
        EXPECT_EQ(id.Known(), c.known) << c.name;
    }
}
