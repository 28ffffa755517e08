// What dhsdk reads from devices: the alarm attach stream, the LAN search
// answers and the DHAV packet scan of playbacks.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dhsdk/dhsdk_internal.h"

namespace {

std::vector<std::string> AttachItems(const std::string& text, size_t chunk, unsigned* garbled = nullptr) {
    std::vector<std::string> out;
    dhsdk::AttachReader reader([&](const dhsdk::AttachReader::Item& i) {
        out.push_back(i.code + "/" + std::to_string(i.action) + "/" + std::to_string(i.index));
    });
    for (size_t at = 0; at < text.size(); at += chunk) reader.Feed(text.data() + at, std::min(chunk, text.size() - at));
    if (garbled) *garbled = reader.Garbled();
    return out;
}

TEST(AttachReader, ReadsEventLinesCutAnywhereAndSkipsGarbage) {
    const std::string stream =
        "--myboundary\r\nContent-Type: text/plain\r\nContent-Length:36\r\n\r\n"
        "Code=VideoMotion;action=Start;index=2\r\n\r\n"
        "--myboundary\r\nContent-Type: text/plain\r\n\r\nHeartbeat\r\n\r\n"
        "Code=AlarmLocal;action=Pulse;index=0;data={}\r\n"
        "Code=VideoLoss;action=Stop;index=1\n"
        "Code=VideoMotion;action=Start;index=-1\r\n"
        "Code=VideoMotion;action=Start;index=256\r\n"
        "Code=VideoMotion;action=Maybe;index=1\r\n"
        "Code=;action=Start;index=1\r\n" +
        std::string(dhsdk::AttachReader::kMaxLine + 10, 'x') + "Code=VideoMotion;action=Start;index=3\r\n"
        "Code=VideoBlind;action=Start;index=0\r\n";
    for (size_t chunk : {size_t(1), size_t(7), stream.size()}) {
        unsigned garbled = 0;
        const std::vector<std::string> items = AttachItems(stream, chunk, &garbled);
        EXPECT_EQ((std::vector<std::string>{"VideoMotion/1/2", "AlarmLocal/2/0", "VideoLoss/0/1", "VideoBlind/1/0"}),
                  items)
            << chunk;
        EXPECT_EQ(5u, garbled) << chunk;  // four bad lines and the overlong one
    }
    EXPECT_EQ(0x2102, dhsdk::AlarmCommandOfCode("VideoMotion"));
    EXPECT_EQ(0x2101, dhsdk::AlarmCommandOfCode("AlarmLocal"));
    EXPECT_EQ(0, dhsdk::AlarmCommandOfCode("CrossLineDetection"));
}

TEST(SearchAnswer, FillsTheRecordAndNeverOverrunsItsFields) {
    const std::string longName(100, 'N');
    const std::string answer = "DHSEARCH/1 REPLY\r\nIPVersion=4\r\nIP=10.0.0.7\r\nPort=37777\r\nMac=aa:bb\r\n"
                               "DeviceType=NVR4104HS\r\nSerialNo=SN1\r\nDeviceName=" +
                               longName + "\r\nHttpPort=8080\r\nVideoInputChannels=4\r\nRemoteVideoInputChannels=2\r\n";
    DEVICE_NET_INFO_EX info;
    ASSERT_TRUE(dhsdk::ReadSearchAnswer(answer.data(), answer.size(), &info));
    EXPECT_EQ(4, info.iIPVersion);
    EXPECT_STREQ("10.0.0.7", info.szIP);
    EXPECT_EQ(37777, info.nPort);
    EXPECT_EQ(8080, info.nHttpPort);
    EXPECT_EQ(6, info.wVideoInputCh + info.wRemoteVideoInputCh);
    EXPECT_EQ(std::string(sizeof(info.szDevName), 'N'), std::string(info.szDevName, sizeof(info.szDevName)));

    for (const std::string& bad : {std::string("DHSEARCH/1 PROBE\r\n"), std::string("DHSEARCH/1 REPLY\r\nIP=1.2.3.4"),
                                   std::string("DHSEARCH/1 REPLY\r\nIPVersion=x\r\nIP=1.2.3.4"), std::string("DHS")})
        EXPECT_FALSE(dhsdk::ReadSearchAnswer(bad.data(), bad.size(), &info)) << bad;
}

TEST(DhavScanner, SkipsUnreadableBytesToTheNextPacket) {
    auto packet = [](uint32_t length, uint16_t stamp) {
        std::string p = "DHAV";
        p += char(0xFC);
        p += std::string(7, '\0');
        for (int i = 0; i < 4; ++i) p += char((length >> (8 * i)) & 0xFF);
        p += std::string(4, '\0');
        p += char(stamp & 0xFF);
        p += char(stamp >> 8);
        p += std::string(2, '\0');
        if (length < 1024) p.resize(std::max<size_t>(p.size(), length), 'x');
        return p;
    };
    const std::string stream = "junk" + packet(12, 1) + packet(0x7FFFFFFF, 2) + packet(40, 3) + packet(40, 4);
    dhsdk::DhavScanner scanner;
    std::vector<uint16_t> stamps;
    std::vector<uint8_t> out;
    uint8_t type;
    uint16_t stamp;
    for (char c : stream) {
        scanner.Feed(reinterpret_cast<const uint8_t*>(&c), 1);
        while (scanner.Next(&out, &type, &stamp)) {
            EXPECT_EQ(40u, out.size());
            stamps.push_back(stamp);
        }
    }
    EXPECT_EQ((std::vector<uint16_t>{3, 4}), stamps);
}

}  // namespace
