#include <gtest/gtest.h>

#include "cc_jsoncmd/nk_sender.h"

TEST(JsonCmdReplyPackets, TextLineFeedAndOneZeroByte) {
    Json::Value a;
    a["cmd"] = "a";
    const std::vector<std::uint8_t> bytes = CreateJsonCmdReplyPack(a)->Bytes();
    ASSERT_EQ(8u + 13u, bytes.size());
    EXPECT_EQ(1001u, bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<unsigned>(bytes[3]) << 24);
    EXPECT_EQ(13u, bytes[4] | bytes[5] << 8);
    EXPECT_EQ(std::string("{\"cmd\":\"a\"}\n") + '\0', std::string(bytes.begin() + 8, bytes.end()));

    const boost::shared_ptr<CProxyDataPacket> null = PackJsonCmdReply(Json::Value());
    EXPECT_EQ(std::string("null\n") + '\0', std::string(null->Payload().begin(), null->Payload().end()));
    const std::string cut = std::string("{\"x\":1}") + '\0' + "tail";
    const boost::shared_ptr<CProxyDataPacket> p = PackFromStringJsonCmdReply(cut);
    EXPECT_EQ(std::string("{\"x\":1}") + '\0', std::string(p->Payload().begin(), p->Payload().end()));

    CProxyDataPacket old(7);
    old.Write(std::string(500, 'z').data(), 500);
    ASSERT_TRUE(PackJsonCmdReply(Json::Value(1), &old));
    EXPECT_EQ(1001u, old.GetCommand());
    EXPECT_EQ(std::string("1\n") + '\0', std::string(old.Payload().begin(), old.Payload().end()));
    EXPECT_FALSE(PackJsonCmdReply(Json::Value(1), nullptr));
}
