#include <gtest/gtest.h>

#include <kvtest/kvtest.h>

#include <utils/multicast_udp_client.h>

using utils::AbstractCancellableClient;
using utils::MulticastUdpClient;

TEST(MulticastUdpClient, GivenBadAddresses_ThenConnectFailsAndOnlyReceivingWorks) {
    MulticastUdpClient client;
    EXPECT_EQ(AbstractCancellableClient::ErrFailed, client.Connect("*", "90a1", -1));
    EXPECT_EQ(AbstractCancellableClient::ErrFailed, client.Connect("*", "70000", -1));
    EXPECT_EQ(AbstractCancellableClient::ErrFailed, client.Connect("localhost", "9091", -1));
    EXPECT_EQ(-1, client.AddMembership("226.1.1.1", "127.0.0.1")) << "no socket yet";
    const std::string port = std::to_string(kvtest::FreeUdpPort());
    ASSERT_EQ(AbstractCancellableClient::ErrNone, client.Connect("127.0.0.1", port, -1));
    EXPECT_EQ(-1, client.AddMembership("not-a-group", "127.0.0.1"));
    size_t sent = 5;
    EXPECT_EQ(AbstractCancellableClient::ErrFailed, client.Send("x", 1, &sent, -1));
    EXPECT_EQ(0u, sent);
}

TEST(MulticastUdpClient, GivenNoDatagram_ThenTimeOutAndCancelEndTheWaitAndResetForgetsACancel) {
    MulticastUdpClient client;
    ASSERT_EQ(AbstractCancellableClient::ErrNone,
              client.Connect("127.0.0.1", std::to_string(kvtest::FreeUdpPort()), -1));
    char buffer[64];
    size_t received = 9;
    EXPECT_EQ(AbstractCancellableClient::ErrTimeout, client.Recv(buffer, sizeof(buffer), &received, 0));
    EXPECT_EQ(0u, received);
    client.Cancel();
    EXPECT_EQ(AbstractCancellableClient::ErrCanceled, client.Recv(buffer, sizeof(buffer), &received, -1));
    client.Cancel();
    client.Reset();
    EXPECT_EQ(AbstractCancellableClient::ErrFailed, client.Recv(buffer, sizeof(buffer), &received, 0))
        << "no socket after a reset";
    ASSERT_EQ(AbstractCancellableClient::ErrNone,
              client.Connect("127.0.0.1", std::to_string(kvtest::FreeUdpPort()), -1));
    EXPECT_EQ(AbstractCancellableClient::ErrTimeout, client.Recv(buffer, sizeof(buffer), &received, 20))
        << "the cancel before the reset is gone";
    EXPECT_EQ(AbstractCancellableClient::ErrNone, client.Sleep(1));
}
