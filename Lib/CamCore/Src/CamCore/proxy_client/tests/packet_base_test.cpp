// The packet processor base's one rule: a packet is processed only while
// nothing is being sent, and a held-back packet comes before the next item.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <NetworkKernel/ConnectionData.h>
#include <proxy_client/PacketProcessorBase.h>

namespace {

// Every receive completes a packet; processing may start a "send" (the
// connection's writing flag, which the test clears as the kernel would).
class Steps : public CProxyClientProcessorPacketBase {
public:
    void OnDestroy() override {}
    int OnConnected(CConnectionData*, unsigned int* start) override {
        *start = startAtSwitch;
        return 1;
    }
    void OnClosed() override { log.push_back("closed"); }
    int RecvDataPacket() override {
        log.push_back("recv");
        return 1;
    }
    int CheckRecvComplete(unsigned char*, unsigned int, unsigned int* complete) override {
        *complete = completes;
        return 1;
    }
    int OnProcessDataPacket(unsigned int* next) override {
        log.push_back("process");
        if (sendOnProcess) conn->m_bSending = 1;
        *next = nextValue;
        return 1;
    }
    int OnAllSendComplete() override {
        log.push_back("all-sent");
        return 1;
    }
    CConnectionData* conn = nullptr;
    std::vector<std::string> log;
    unsigned startAtSwitch = 1, completes = 1, nextValue = 1;
    bool sendOnProcess = false;
};

TEST(PacketProcessorBase, GivenAPacketDuringASend_WhenTheSendCompletes_ThenItIsProcessedOnceBeforeTheNextItem) {
    CConnectionData conn;
    Steps p;
    p.conn = &conn;
    ASSERT_EQ(p.OnSwitch(&conn), 1);
    EXPECT_EQ(p.log, std::vector<std::string>{"recv"});
    conn.m_bSending = 1;
    EXPECT_EQ(p.OnRecvOperationComplete(&conn, nullptr, 8), 1);
    EXPECT_EQ(p.PacketPending(), 1u);
    EXPECT_EQ(p.log.size(), 1u);
    // The held-back packet starts a send of its own: the next item waits
    // for that one too.
    conn.m_bSending = 0;
    p.sendOnProcess = true;
    EXPECT_EQ(p.OnSendOperationComplete(&conn), 1);
    EXPECT_EQ(p.log, (std::vector<std::string>{"recv", "process", "recv"}));
    conn.m_bSending = 0;
    p.sendOnProcess = false;
    EXPECT_EQ(p.OnSendOperationComplete(&conn), 1);
    EXPECT_EQ(p.log.back(), "all-sent");
    EXPECT_EQ(p.PacketPending(), 0u);
}

TEST(PacketProcessorBase, GivenPartialPacketsOtherNextValuesAndCloses_ThenNothingIsLeftPending) {
    CConnectionData conn;
    Steps p;
    p.conn = &conn;
    p.startAtSwitch = 0;
    ASSERT_EQ(p.OnSwitch(&conn), 1);
    EXPECT_TRUE(p.log.empty());
    p.completes = 0;
    EXPECT_EQ(p.OnRecvOperationComplete(&conn, nullptr, 3), 1);
    EXPECT_TRUE(p.log.empty());
    p.completes = 1;
    p.nextValue = 2;
    EXPECT_EQ(p.OnRecvOperationComplete(&conn, nullptr, 3), 1);
    EXPECT_EQ(p.log, std::vector<std::string>{"process"});
    conn.m_bSending = 1;
    EXPECT_EQ(p.OnRecvOperationComplete(&conn, nullptr, 3), 1);
    p.OnClosingConnection(&conn);
    EXPECT_EQ(p.PacketPending(), 0u);
    // A user operation the subclass does not take closes the connection.
    EXPECT_EQ(p.OnUserOperationComplete(&conn, 5, nullptr), 0);
}

}  // namespace
