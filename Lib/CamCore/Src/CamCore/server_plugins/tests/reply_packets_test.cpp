#include <gtest/gtest.h>

#include "cc_jsoncmd/nk_sender.h"

namespace {

std::string PayloadText(const CProxyDataPacket& p) {
    return std::string(reinterpret_cast<const char*>(p.Data()), p.m_dwDataLen);
}

}  // namespace

TEST(JsonCmdReplyPackets, TextLineFeedAndOneZeroByte) {
    Json::Value a;
    a["cmd"] = "a";
    std::unique_ptr<CProxyDataPacket> first = CreateJsonCmdReplyPack(a);
    ASSERT_TRUE(first);
    EXPECT_EQ(1001u, first->Command());
    EXPECT_EQ(std::string("{\"cmd\":\"a\"}\n") + '\0', PayloadText(*first));

    const boost::shared_ptr<CProxyDataPacket> null = PackJsonCmdReply(Json::Value());
    EXPECT_EQ(std::string("null\n") + '\0', PayloadText(*null));
    const std::string cut = std::string("{\"x\":1}") + '\0' + "tail";
    const boost::shared_ptr<CProxyDataPacket> p = PackFromStringJsonCmdReply(cut);
    EXPECT_EQ(std::string("{\"x\":1}") + '\0', PayloadText(*p));

    std::unique_ptr<CProxyDataPacket> old = CProxyDataPacket::New(7, 16);
    ASSERT_TRUE(old && old->Append(std::string(500, 'z').data(), 500));
    ASSERT_TRUE(PackJsonCmdReply(Json::Value(1), old.get()));
    EXPECT_EQ(1001u, old->Command());
    EXPECT_EQ(std::string("1\n") + '\0', PayloadText(*old));
    EXPECT_FALSE(PackJsonCmdReply(Json::Value(1), nullptr));
    CProxyDataPacket empty;  // no memory to write into
    EXPECT_FALSE(PackJsonCmdReply(Json::Value(1), &empty));
}
