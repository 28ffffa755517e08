#include <gtest/gtest.h>
#include <json/writer.h>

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

// Replies of every length one after the other on one thread (the text's
// buffer is reused, and given back after the longest): each is jsoncpp's
// text of its value.
TEST(JsonCmdReplyPackets, LongAndShortRepliesInTurnAreJsoncppsText) {
    const std::string base64(1536 * 1024, 'Q');
    std::vector<Json::Value> replies;
    for (size_t bodySize : {size_t(131000), base64.size(), size_t(0), size_t(98304)}) {
        Json::Value r;
        r["cmd"] = "file_proxy.reply";
        r["uid"] = "u\"1\n\xc3\xa9";
        r["chunk_num"] = 3;
        r["has_more"] = bodySize > 0;
        r["args"]["body"] = base64.substr(0, bodySize);
        r["args"]["offset"] = Json::Int64(-1);
        r["args"]["size"] = 2.5;
        replies.push_back(r);
    }
    replies.push_back(Json::Value("a\x01b"));
    Json::FastWriter jsoncpp;
    for (const Json::Value& r : replies) {
        const std::unique_ptr<CProxyDataPacket> p = CreateJsonCmdReplyPack(r);
        ASSERT_TRUE(p);
        EXPECT_TRUE(jsoncpp.write(r) + '\0' == PayloadText(*p)) << PayloadText(*p).substr(0, 200);
    }
}
