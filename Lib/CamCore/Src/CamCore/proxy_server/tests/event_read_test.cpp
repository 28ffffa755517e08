// The readers of a camera server's packets, on payloads cut at the edges
// that matter, and the events they hand on.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "proxy_server/CamCoreEventRead.h"

namespace {


std::string U8(uint8_t v) { return std::string(1, static_cast<char>(v)); }
std::string Le(uint64_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(v >> (8 * i));
    return s;
}
std::string U16(uint16_t v) { return Le(v, 2); }
std::string U32(uint32_t v) { return Le(v, 4); }
std::string U64(uint64_t v) { return Le(v, 8); }
std::string Z(const std::string& s) { return s + std::string(1, '\0'); }

struct Packet {
    Packet(uint32_t command, const std::string& payload) {
        p.Create(8, 16, 1);
        p.SetCommand(command);
        p.m_dwDataLen = 0;
        p.Append(payload.data(), static_cast<uint32_t>(payload.size()));
    }
    CProxyDataPacket p;
};

// Writes each callback as one line.
struct Events : CCamCoreEventReadCallback {
    void OnEventVideoStreamConnected(int s, unsigned state, unsigned e) override {
        Add("connected " + std::to_string(s) + " " + std::to_string(state) + " " + std::to_string(e));
    }
    void OnEventVideoStreamInfoChanged(VIDEO_STREAM_INFO* i, unsigned e) override {
        Add("info " + (i ? i->m_name + " " + std::to_string(i->m_value10) + " ptz=" + i->m_ptzInfo + " url3=" +
                               i->m_sourceUrl3
                         : std::string("null")) +
            " " + std::to_string(e));
    }
    void OnEventMotionStart(int c, long long t, unsigned e) override {
        Add("motion " + std::to_string(c) + " " + std::to_string(t) + " " + std::to_string(e));
    }
    void OnEventSoundStart(int c, long long t) override { Add("sound " + std::to_string(c) + " " + std::to_string(t)); }
    void OnEventDetectStop(int c) override { Add("stop " + std::to_string(c)); }
    void OnEventSensorAdded(const ProxyProtocol::SensorAddedMessage::Data& d) override {
        Add("sensor " + std::to_string(d.m_value1) + " " + d.m_text);
    }
    void OnEventSensorValue(const ProxyProtocol::SensorValueMessage::Data& d) override {
        Add("value " + std::to_string(d.m_value3) + " " + std::string(reinterpret_cast<const char*>(d.m_data), d.m_dataSize));
    }
    void Add(const std::string& s) { lines += (lines.empty() ? "" : "|") + s; }
    std::string lines;
};

std::string Stream(const std::string& name, uint16_t last) {
    return U32(1) + U32(2) + Z(name) + U16(3) + U16(4) + U16(5) + U32(6) + U16(7) + U32(8) + U32(9) + U16(last);
}

}  // namespace

TEST(ProxyRelayEventRead, GivenEventPayloads_WhenRead_ThenEachGivesItsCallbackOrAnErrorEvent) {
    const std::string sensor = U64(5) + U32(1) + U32(2) + Z("door");
    struct Case {
        uint32_t command;
        std::string payload;
        bool ok;
        const char* events;
    };
    const Case cases[] = {
        {53, U32(0x10002) + U8(1), true, "connected 65538 1 0"},
        {53, U32(7), false, "connected 0 0 1"},
        {53, U8(1) + U8(9), true, "connected 0 1 0"},
        {54, U32(3) + U8(1), true, "motion 3 0 0"},
        {54, U32(3) + U8(1) + U64(1234567890123) + U8(1), true, "sound 3 1234567890123"},
        {54, U32(3) + U8(1) + U64(42) + U8(2), false, "motion 0 0 1"},
        {54, U32(3) + U8(0) + U64(42) + U8(2), true, "stop 3"},
        {54, U32(3), false, "motion 0 0 1"},
        {150, sensor + sensor + "abc", true, "sensor 5 door|sensor 5 door"},
        {150, "", true, ""},
        {151, U64(1) + U64(2) + U32(3) + U16(2) + "hi", true, "value 3 hi"},
        {151, U64(1) + U64(2) + U32(3) + U16(0), true, "value 3 "},
        {151, U64(1) + U64(2) + U32(3) + U16(4097) + std::string(4097, 'x'), false, ""},
        {151, U64(1) + U64(2) + U32(3) + U16(10) + "short", false, ""},
        {52, Stream("cam", 11) + U8(1) + Z("ptz") + "\1\2\3\4\5" + U8(0) + U8(0) + U8(1) + Z("rtsp://x"), true,
         "info cam 11 ptz=ptz url3=rtsp://x 0"},
        {52, Stream("cam", 11) + U8(1) + "ptz-without-end", true, "info cam 11 ptz= url3= 0"},
        {52, Stream("cam", 11).substr(0, Stream("cam", 11).size() - 1), false, "info null 1"},
        {105, "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.command) + " of " + std::to_string(c.payload.size()) + " bytes");
        Packet p(c.command, c.payload);
        Events e;
        EXPECT_EQ(c.command != 105, CCamCoreEventRead::IsCamCoreEvent(&p.p));
        EXPECT_EQ(c.ok, CCamCoreEventRead::ReadCamCoreEvent(&p.p, &e));
        EXPECT_EQ(c.events, e.lines);
    }
}

TEST(ProxyRelayEventRead, GivenServerInfoPayloads_WhenParsed_ThenRequiredFieldsDecide) {
    const std::string base = U32(6) + std::string(12, '\x07') + U32(11) + U32(12) + U16(1) + U16(0) + U16(0) + U16(2) +
                             U32(21) + U32(22) + U16(1) + U32(31) + U64(41) + U64(42);
    struct Case {
        std::string payload;
        bool ok;
        const char* type;
        size_t pairs;
        uint32_t fifth;
    };
    const Case cases[] = {
        {"", false, "unknown", 0, 0},
        {U32(6), false, "macos_server", 0, 0},
        {U32(9) + std::string(12, '\0') + U32(0) + U32(0) + U16(0) + U16(0) + U16(0), true, "unknown", 0, 0},
        {base, true, "macos_server", 0, 7},
        {base + U32(1) + Z("k") + Z("v") + U32(5) + Z("tag") + U32(500) + U32(6) + U32(7) + U32(8) + Z("nvr"), true,
         "nvr", 1, 500},
        {base + U32(1) + Z("k") + "v-without-end", false, "macos_server", 0, 7},
        {base.substr(0, base.size() - 20), false, "macos_server", 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload.size());
        Packet p(50, c.payload);
        CCamCoreInfoRead info;
        EXPECT_EQ(c.ok, info.ParseDataPacket(&p.p));
        EXPECT_EQ(c.type, info.m_serverType);
        EXPECT_EQ(c.pairs, info.m_textPairs.size());
        EXPECT_EQ(c.fifth, info.m_byteValues[4]);
    }
    Packet p(50, base);
    CCamCoreInfoRead info;
    ASSERT_TRUE(info.ParseDataPacket(&p.p));
    EXPECT_EQ((std::vector<uint32_t>{21, 22}), info.m_list1);
    EXPECT_EQ((std::vector<uint32_t>{31}), info.m_list2);
    EXPECT_EQ(42, info.m_wide2);
    EXPECT_EQ(0u, info.m_hasTagged);
}

TEST(ProxyRelayEventRead, GivenStreamsInfo_WhenParsed_ThenRecordsAreKeptAndBadIndexesRefused) {
    Packet two(0, U32(2) + Stream("a", 1) + Stream("b", 2) + U8(0) + U8(1) + Z("p") + "\1\1\1\1\1");
    CVideoStreamInfoRead r;
    ASSERT_TRUE(r.ParseStreamsInfo(&two.p));
    ASSERT_EQ(2u, r.GetStreamCount());
    EXPECT_EQ("b", r.GetStreamInfo(1)->m_name);
    EXPECT_EQ("p", r.GetStreamInfo(1)->m_ptzInfo);
    EXPECT_EQ(nullptr, r.GetStreamInfo(-1));
    EXPECT_EQ(nullptr, r.GetStreamInfo(2));
    // A count far past what the payload holds fails without making records.
    Packet huge(0, U32(0xFFFFFFFF) + Stream("a", 1));
    CVideoStreamInfoRead h;
    EXPECT_FALSE(h.ParseStreamsInfo(&huge.p));
    EXPECT_EQ(0u, h.GetStreamCount());
}
