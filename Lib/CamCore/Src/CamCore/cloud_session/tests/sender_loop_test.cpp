// The sender registry's send loop over the network kernel: packets that
// several threads post reach a real connection (socat echoing them back)
// whole, one send at a time, each sender's in the order it posted them.
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <kvtest/socat.h>

#include "cloud_session/nk_conn_data_source.h"
#include "nk_test_util.h"

namespace {

// Sends its send packet, which each queued packet's memory becomes, on the
// kernel thread, as a processor does.
class WireTarget : public cc_nk_utils::NkSendTarget {
public:
    WireTarget(CNetworkKernel& kernel, CConnectionData* conn) : kernel_(kernel), conn_(conn) {
        sendPacket_.Create(CProxyDataPacket::kHeaderSize, 16, 1);
    }
    CConnectionData* GetConnectionData() override { return conn_; }
    CProxyDataPacket& GetSendPacket() override { return sendPacket_; }
    bool SendRequest() override {
        sendPacket_.StoreLength();
        if (kernel_.SendData(conn_, sendPacket_.Header(), CProxyDataPacket::kHeaderSize + sendPacket_.m_dwDataLen) == 1)
            return true;
        ++refused;
        return false;
    }
    std::atomic<int> refused{0};

private:
    CNetworkKernel& kernel_;
    CConnectionData* conn_;
    CProxyDataPacket sendPacket_;  // in flight until the kernel reports the send
};

uint32_t U32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v |= uint32_t(uint8_t(s[at + i])) << (8 * i);
    return v;
}

TEST(SenderLoop, PacketsOfManyThreadsGoOutWholeOneAtATimeInEachSendersOrder) {
    const int port = kvtest::FreeTcpPort();
    kvtest::SocatTcpEcho echo(port);
    nktest::Kernel kernel;
    nktest::Conn c(kernel.k);
    std::vector<unsigned char> in(1 << 16);
    c.owner.onRecv = [&](CConnectionData* conn, unsigned char*, unsigned) {
        return kernel.k.RecieveData(conn, in.data(), unsigned(in.size()), 0, 0);
    };
    c.owner.onOut = [&](CConnectionData* conn, unsigned ok) {
        if (ok) kernel.k.RecieveData(conn, in.data(), unsigned(in.size()), 0, 0);
    };
    ASSERT_TRUE(nktest::ConnectAndWait(kernel.k, c, "127.0.0.1", port));

    WireTarget target(kernel.k, &c.data);
    auto source = cc_nk_utils::ConnDataSource::Create("data_conn", 1);
    nktest::RunOnNk(kernel.k, [&] { ASSERT_TRUE(source->Bind(&target)); });

    const int threads = 4, perThread = 250;
    const size_t payload = 1000;
    std::vector<std::thread> posters;
    std::atomic<int> dropped{0};
    // Small queues: the posters wait for room while the loop sends. A sender
    // that goes drops what it still holds, so they stay until the end.
    std::vector<boost::shared_ptr<cc_nk_utils::NkSender>> senders;
    for (int t = 0; t < threads; ++t) senders.push_back(source->AttachSender(8, 0, cc_nk_utils::kPriorityNormal));
    for (int t = 0; t < threads; ++t)
        posters.emplace_back([&, t] {
            const boost::shared_ptr<cc_nk_utils::NkSender>& sender = senders[size_t(t)];
            for (int i = 0; i < perThread; ++i) {
                std::unique_ptr<CProxyDataPacket> p = CProxyDataPacket::New(uint32_t(t + 1), payload);
                std::string body(payload, char('a' + t));
                std::memcpy(&body[0], &i, sizeof(i));
                ASSERT_TRUE(p && p->Append(body.data(), uint32_t(body.size())));
                if (!sender->Post(std::move(p), -1)) ++dropped;
            }
        });
    for (auto& p : posters) p.join();
    EXPECT_EQ(0, dropped.load());

    const size_t whole = size_t(threads * perThread) * (8 + payload);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return c.owner.Received().size() >= whole; },
                                  std::chrono::seconds(30)))
        << c.owner.Received().size() << " of " << whole << ", refused " << target.refused.load();
    const std::string got = c.owner.Received();
    EXPECT_EQ(whole, got.size());
    std::map<uint32_t, int> next;
    for (size_t at = 0; at + 8 <= got.size(); at += 8 + payload) {
        const uint32_t sender = U32(got, at);
        ASSERT_EQ(payload, U32(got, at + 4)) << "at " << at;
        ASSERT_GE(sender, 1u);
        ASSERT_LE(sender, uint32_t(threads));
        int seq = 0;
        std::memcpy(&seq, &got[at + 8], sizeof(seq));
        EXPECT_EQ(next[sender]++, seq) << "sender " << sender;
        EXPECT_EQ(char('a' + sender - 1), got[at + 8 + payload - 1]);
    }
    for (int t = 1; t <= threads; ++t) EXPECT_EQ(perThread, next[uint32_t(t)]);
    EXPECT_EQ(0, target.refused.load());
    nktest::RunOnNk(kernel.k, [&] { source->Unbind(); });
    source->Disable();
}

}  // namespace
