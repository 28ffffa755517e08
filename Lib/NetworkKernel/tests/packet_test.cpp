// Packet memory, the chunk parser cut at every offset, and the exact
// receiver over a socat echo connection.
#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <kvtest/socat.h>

#include "NetworkKernel/DataPacket.h"
#include "nk_test_util.h"

namespace {

// Header: u32 command, u32 payload length (little-endian).
std::string MakePacket(uint32_t command, const std::string& payload) {
    std::string p(8, '\0');
    const uint32_t len = static_cast<uint32_t>(payload.size());
    std::memcpy(&p[0], &command, 4);
    std::memcpy(&p[4], &len, 4);
    return p + payload;
}

TEST(DataPacket, GivenCapacities_WhenGrowing_ThenTheRulesHold) {
    CDataPacketBase p;
    EXPECT_EQ(p.Create(0, 0, 1), 0);
    ASSERT_EQ(p.Create(8, 1024, 1), 1);
    EXPECT_EQ(p.Create(8, 1024, 1), 0);  // already has storage
    std::memset(p.Header(), 0xAB, 8);
    std::memset(p.Data(), 'd', 1000);
    p.m_dwDataLen = 1000;
    ASSERT_EQ(p.CheckWrite(100), 1);
    EXPECT_EQ(p.DataCapacity(), 17408u);
    EXPECT_EQ(p.Header()[7], 0xAB);
    EXPECT_EQ(p.Data()[999], 'd');
    ASSERT_EQ(p.ResizeData(1024, 0), 1);  // always reallocates to exactly n
    EXPECT_EQ(p.DataCapacity(), 1024u);
    EXPECT_EQ(p.m_dwDataLen, 1000u);
    EXPECT_EQ(p.ResizeData(512, 1), 1);
    EXPECT_EQ(p.DataCapacity(), 1024u);  // keeping: never shrinks
    struct Case {
        uint32_t announced;
        int ok;
        uint32_t capacity;
    } recv[] = {{1500, 1, 17408}, {40000, 1, 40000}, {4194304, 1, 65536}, {4194305, 0, 4194304}};
    for (const Case& c : recv) {
        p.Destroy();
        ASSERT_EQ(p.Create(8, 1024, 1), 1);
        if (c.announced == 4194305) p.ResizeData(4194304, 0);
        p.m_dwDataLen = c.announced;
        EXPECT_EQ(p.CheckRecvPacketData(), c.ok) << c.announced;
        EXPECT_EQ(p.DataCapacity(), c.capacity) << c.announced;
        EXPECT_EQ(p.AcceptedRecv(), c.ok ? c.announced : 0u) << c.announced;
    }
    // The room for an accepted payload grows with what arrived, keeping it.
    p.Destroy();
    ASSERT_EQ(p.Create(8, 1024, 1), 1);
    std::memset(p.Header(), 0xCD, 8);
    p.m_dwDataLen = 4194304;
    ASSERT_EQ(p.CheckRecvPacketData(), 1);
    for (uint32_t in = 0, mark = 0; in < 4194304; in = p.DataCapacity()) {
        for (; mark < in; mark += 4096) p.Data()[mark] = static_cast<unsigned char>(mark >> 12);
        ASSERT_EQ(p.ReserveRecv(in), 1);
        EXPECT_EQ(p.DataCapacity(), std::min<uint32_t>(4194304, std::max<uint32_t>(2 * in, 65536))) << in;
        for (uint32_t m = 0; m < in; m += 4096) ASSERT_EQ(p.Data()[m], static_cast<unsigned char>(m >> 12)) << m;
    }
    EXPECT_EQ(p.Header()[0], 0xCD);
    // No growth past 32 bits reports success.
    p.Destroy();
    ASSERT_EQ(p.Create(8, 16, 1), 1);
    p.m_dwDataLen = 0xFFFFFFF0u;
    EXPECT_EQ(p.CheckWrite(0x100), 0);
    p.m_dwDataLen = 0xFFFFF000u;
    EXPECT_EQ(p.CheckWrite(0x1000), 0);  // header + data past 32 bits
    EXPECT_EQ(p.DataCapacity(), 16u);

    unsigned char outside[64];
    CDataPacketBase ext;
    ASSERT_EQ(ext.CreateFromExistBuf(8, 56, outside), 1);
    ext.m_dwDataLen = 56;
    EXPECT_EQ(ext.CheckWrite(1), 0);
    EXPECT_EQ(ext.ResizeData(100, 1), 0);
    ext.m_dwDataLen = 57;
    EXPECT_EQ(ext.CheckRecvPacketData(), 0);
    ext.Destroy();  // the caller's buffer stays

    CDataPacketBase fixed;
    ASSERT_EQ(fixed.Create(8, 4, 0), 1);
    EXPECT_EQ(fixed.CheckWrite(4), 1);
    fixed.m_dwDataLen = 4;
    EXPECT_EQ(fixed.CheckWrite(1), 0);
}

class TestParser : public CPacketReciever {
protected:
    void GetPayloadLength(unsigned char* header, long long* len) override {
        uint32_t l;
        std::memcpy(&l, header + 4, 4);
        *len = l;
    }
};

std::vector<std::string> ParseCut(const std::string& stream, const std::vector<size_t>& cuts, bool* failed) {
    std::vector<unsigned char> header(8), data(1 << 16);
    TestParser parser;
    parser.Init(8, static_cast<long>(data.size()), header.data(), data.data());
    std::vector<std::string> out;
    size_t from = 0;
    std::vector<size_t> bounds = cuts;
    bounds.push_back(stream.size());
    std::string copy = stream;
    for (size_t to : bounds) {
        parser.HandleRcvdData(reinterpret_cast<unsigned char*>(&copy[from]), static_cast<long>(to - from));
        while (parser.ReadPacket()) {
            uint32_t len;
            std::memcpy(&len, header.data() + 4, 4);
            out.push_back(std::string(reinterpret_cast<char*>(header.data()), 8) +
                          std::string(reinterpret_cast<char*>(data.data()), len));
        }
        from = to;
    }
    *failed = parser.IsFailed();
    return out;
}

TEST(PacketReciever, GivenOneStream_WhenCutAtEveryOffset_ThenThePacketsAreTheSame) {
    const std::vector<std::string> packets = {MakePacket(1, "hello"), MakePacket(2, ""), MakePacket(3, std::string(300, 'x')),
                                              MakePacket(4, "z")};
    std::string stream;
    for (const auto& p : packets) stream += p;
    bool failed = false;
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        EXPECT_EQ(ParseCut(stream, {cut}, &failed), packets) << "cut at " << cut;
        for (size_t second = cut; second <= stream.size(); second += 37)
            ASSERT_EQ(ParseCut(stream, {cut, second}, &failed), packets) << cut << "," << second;
    }
    std::vector<size_t> bytewise;
    for (size_t i = 1; i < stream.size(); ++i) bytewise.push_back(i);
    EXPECT_EQ(ParseCut(stream, bytewise, &failed), packets);
    // A payload past the data buffer stops the framing instead of overrunning it.
    EXPECT_TRUE(ParseCut(MakePacket(9, std::string(70000, 'o')), {}, &failed).empty());
    EXPECT_TRUE(failed);
}

// Reads packets with the exact receiver and echoes nothing back.
struct PacketOwner : CPacketRecieverDirectCallback {
    void OnGetDataBlockLength(unsigned char* header, unsigned int& length) override {
        std::memcpy(&length, header + 4, 4);
        packet.m_dwDataLen = length;
        if (!packet.CheckRecvPacketData()) length = 0xFFFFFFFFu;  // refused: larger than the packet
    }
    CDataPacketBase packet;
    CPacketRecieverDirect receiver;
    std::vector<std::string> got;
    std::vector<uint32_t> capacities;
};

TEST(PacketRecieverDirect, GivenAnEchoedStream_WhenReceiving_ThenExactPacketsAndTheBufferShrinksBack) {
    const int port = kvtest::FreeTcpPort();
    kvtest::SocatTcpEcho echo(port);
    nktest::Kernel kernel;
    nktest::Conn c(kernel.k);
    PacketOwner o;
    ASSERT_EQ(o.packet.Create(8, 512, 1), 1);
    std::string large(1 << 20, '\0');
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i + i / 251);
    const std::vector<std::string> packets = {MakePacket(1, "a"), MakePacket(2, ""), MakePacket(3, large),
                                              MakePacket(4, "after"), MakePacket(5, std::string(4194305, 'X'))};
    std::string stream;
    for (const auto& p : packets) stream += p;
    c.owner.onOut = [&](CConnectionData* conn, unsigned ok) {
        if (!ok) return;
        o.receiver.Init(&o.packet, conn, &o);
        EXPECT_EQ(kernel.k.SendData(conn, reinterpret_cast<unsigned char*>(&stream[0]), static_cast<unsigned>(stream.size())), 1);
        EXPECT_EQ(o.receiver.RecvPacket(), 1);
    };
    c.owner.onRecv = [&](CConnectionData*, unsigned char*, unsigned) {
        unsigned complete = 0;
        if (!o.receiver.OnDataRcvd(&complete)) return 0;
        if (!complete) return 1;
        o.got.push_back(std::string(reinterpret_cast<char*>(o.packet.Storage()), 8 + o.packet.m_dwDataLen));
        const int r = o.receiver.RecvPacket();
        o.capacities.push_back(o.packet.DataCapacity());
        return r;
    };
    kvtest::LogCapture log({"netkern"});
    ASSERT_TRUE(nktest::ConnectAndWait(kernel.k, c, "127.0.0.1", port));
    ASSERT_TRUE(c.owner.WaitFor("closing"));  // the oversized packet fails the connection
    ASSERT_EQ(o.got.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(o.got[i], packets[i]) << i;
    EXPECT_EQ(o.capacities[2], 512u);  // shrunk back after the 1 MiB packet
    EXPECT_TRUE(log.Contains("buffer len > maxDataLen"));
}

}  // namespace
