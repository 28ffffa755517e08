// The motion part of a live frame packet: the software detector's grid once
// per new grid, the 1 x 1 grid of the cached motion state, or nothing.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cloud_session/processor.h"

namespace {

std::vector<uint8_t> PacketBytes(const CProxyDataPacket& p) {
    return std::vector<uint8_t>(p.Data(), p.Data() + p.m_dwDataLen);
}

std::vector<uint8_t> MotionWords(std::initializer_list<uint32_t> words, std::vector<uint8_t> tail = {}) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

TEST(LiveMotion, GridsGoOutOnceAndTheCachedStateStandsInWithoutADetector) {
    // The detector has a 16 x 1 grid (two bytes of bits) of local time 5000 for quality 1 only.
    int64_t gridTime = 5000;
    cloud_session::SessionEnv env;
    env.motionGrid = [&](const utils::StreamId& s, int quality, int64_t* last, uint32_t* c, uint32_t* r,
                         std::vector<uint8_t>* blocks) {
        if (s.AsInt() != 7 || quality != 1 || gridTime <= *last) return false;
        *last = gridTime;
        *c = 16;
        *r = 1;
        *blocks = {0x10, 0x20};
        return true;
    };
    const int64_t shift = 100, video = 9000;
    struct Case {
        const char* what;
        bool on, sw, recent;
        int quality;
        std::vector<uint8_t> part;
        int64_t time;
    } cases[] = {
        {"switch off, even with motion", false, true, true, 1, MotionWords({0, 0}), 0},
        {"a new grid", true, true, true, 1, MotionWords({16, 1}, {0x10, 0x20}), 5100},
        {"the same grid again", true, true, false, 1, MotionWords({0, 0}), 5100},
        {"no grid at that quality", true, true, false, 2, MotionWords({0, 0}), 5100},
        {"no detector, recent motion", true, false, true, 1, MotionWords({1, 1}, {0xFF}), video},
        {"no detector, no motion", true, false, false, 1, MotionWords({0, 0}), 0},
    };
    int64_t last = 0;
    std::vector<uint8_t> grid;
    for (const Case& c : cases) {
        CProxyDataPacket packet;
        ASSERT_TRUE(packet.Create(8, 64, 1));
        packet.m_dwDataLen = 0;
        LiveMotionState state{last, grid};
        EXPECT_EQ(c.time, PackLiveMotion(env, 7, c.quality, c.on, c.sw, c.recent, video, shift, &state, &packet))
            << c.what;
        EXPECT_EQ(c.part, PacketBytes(packet)) << c.what;
    }
    // Before any grid the motion time is the shift alone.
    int64_t none = 0;
    LiveMotionState fresh{none, grid};
    CProxyDataPacket packet;
    ASSERT_TRUE(packet.Create(8, 64, 1));
    packet.m_dwDataLen = 0;
    EXPECT_EQ(shift, PackLiveMotion(env, 8, 1, true, true, false, video, shift, &fresh, &packet));
}

}  // namespace
