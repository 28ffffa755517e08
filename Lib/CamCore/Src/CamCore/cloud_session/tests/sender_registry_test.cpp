// The connection sender registry's queues and scan, before any connection is
// bound (the send loop itself runs over the kernel in the process tests).
#include <chrono>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "cloud_session/nk_conn_data_source.h"

namespace {

using cc_nk_utils::ConnDataSource;
using cc_nk_utils::NkSender;
using cc_nk_utils::Sender;

std::unique_ptr<CProxyDataPacket> P(uint32_t command) { return CProxyDataPacket::New(command, 0); }

std::vector<uint32_t> Drain(ConnDataSource& source) {
    std::vector<uint32_t> out;
    while (std::unique_ptr<CProxyDataPacket> p = source.GetPacket()) out.push_back(p->Command());
    return out;
}

TEST(SenderRegistry, AFreshSourceQueuesAndServesByPriorityThenInTurn) {
    auto source = ConnDataSource::Create("data_conn", 1);
    auto low1 = source->AttachSender(8, 0, cc_nk_utils::kPriorityNormal);
    auto low2 = source->AttachSender(8, 0, cc_nk_utils::kPriorityNormal);
    auto main = source->AttachSender(8, 0, cc_nk_utils::kPriorityMain);
    ASSERT_TRUE(low1 && low2 && main);
    EXPECT_FALSE(source->AttachSender(8, 0, cc_nk_utils::kPriorityMain));  // limit 1 at priority 0
    for (uint32_t c : {11u, 12u, 13u}) ASSERT_TRUE(low1->Post(P(c), 0));
    for (uint32_t c : {21u, 22u, 23u}) ASSERT_TRUE(low2->Post(P(c), 0));
    ASSERT_TRUE(main->Post(P(1), 0));
    EXPECT_EQ((std::vector<uint32_t>{1, 11, 21, 12, 22, 13, 23}), Drain(*source));
}

TEST(SenderRegistry, FullQueuesRefuseOrGiveWayAndDisableDetachesEverySender) {
    auto source = ConnDataSource::Create("ctl_conn", 1);
    // Detach-on-unbind senders need a live connection.
    EXPECT_FALSE(source->AttachSender(4, 1, cc_nk_utils::kPriorityNormal));
    auto sender = boost::dynamic_pointer_cast<Sender>(source->AttachSender(3, 0, cc_nk_utils::kPriorityNormal));
    ASSERT_TRUE(sender);
    for (uint32_t c : {1u, 2u, 3u}) ASSERT_TRUE(sender->Post(P(c), 0));
    EXPECT_FALSE(sender->Post(P(4), 0));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(sender->Post(P(4), 50));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
    EXPECT_TRUE(sender->ForcePost(P(9)));  // the newest gives way
    EXPECT_EQ(3u, sender->GetSize());
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 9}), Drain(*source));

    ASSERT_TRUE(sender->Post(P(5), 0));
    source->Disable();
    EXPECT_TRUE(sender->IsDetached());
    EXPECT_FALSE(sender->Post(P(6), 0));
    EXPECT_TRUE(source->IsDisabled());
    EXPECT_FALSE(source->Bind(nullptr));
    EXPECT_FALSE(source->AttachSender(4, 0, cc_nk_utils::kPriorityNormal));
    EXPECT_TRUE(Drain(*source).empty());
}

TEST(SenderRegistry, OnlyPacketsTheSendPacketCanTakeInExchangeAreQueued) {
    // The loop hands a packet's memory to the processor's send packet, which
    // must stay a growable relay packet of its own.
    auto source = ConnDataSource::Create("data_conn", 1);
    auto sender = source->AttachSender(8, 0, cc_nk_utils::kPriorityNormal);
    unsigned char borrowed[16] = {};
    std::vector<std::unique_ptr<CProxyDataPacket>> refused;
    refused.emplace_back();  // none at all
    refused.emplace_back(new CProxyDataPacket());  // no memory
    refused.emplace_back(new CProxyDataPacket());
    refused.back()->CreateFromExistBuf(8, 8, borrowed);
    refused.emplace_back(new CProxyDataPacket());
    refused.back()->Create(8, 8, 0);  // cannot grow
    refused.emplace_back(new CProxyDataPacket());
    refused.back()->Create(12, 8, 1);  // not a relay header
    for (size_t i = 0; i < refused.size(); ++i) EXPECT_FALSE(sender->Post(std::move(refused[i]), 0)) << i;
    EXPECT_TRUE(sender->Post(P(7), 0));
    EXPECT_EQ((std::vector<uint32_t>{7}), Drain(*source));
}

TEST(SenderRegistry, ASenderWhoseSourceIsGoneDropsItsPacketAndSaysSo) {
    boost::shared_ptr<NkSender> sender;
    {
        auto source = ConnDataSource::Create("data_conn", 1);
        sender = source->AttachSender(4, 0, cc_nk_utils::kPriorityNormal);
    }
    EXPECT_FALSE(sender->Post(P(1), 0));
    EXPECT_TRUE(sender->IsDetached());
}

}  // namespace
