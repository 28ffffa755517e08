#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "kvtest/kvtest.h"
#include "kvtest/openssl_server.h"
#include "kvtest/socat.h"
#include "net_test_support.h"
#include "utils/stream_socket_client.h"

namespace {

using Client = utils::AbstractCancellableClient;
using Clock = std::chrono::steady_clock;
using nettest::ScriptedClient;
using utils::impl::CancelableBlockOperationPoint;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(CancellableClientTest, CodeTextsAndThrowIfFailed) {
    EXPECT_STREQ("operation timed out", Client::ErrorCodeToString(Client::ErrTimeout));
    EXPECT_STREQ("unknown error code", Client::ErrorCodeToString(static_cast<Client::Error_t>(3)));
    EXPECT_STREQ("unknown error code", Client::ErrorCodeToString(static_cast<Client::Error_t>(-3)));
    EXPECT_NO_THROW(utils::ThrowIfFailed(Client::ErrNone, "x"));
    try {
        utils::ThrowIfFailed(Client::ErrTimeout, "");
        FAIL();
    } catch (const utils::CancellableClientError& e) {
        EXPECT_STREQ("operation timed out", e.what());
        EXPECT_EQ(Client::ErrTimeout, e.Code());
    }
    try {
        utils::ThrowIfFailed(Client::ErrCanceled, "connect");
        FAIL();
    } catch (const utils::CancellableClientError& e) {
        EXPECT_STREQ("connect: operation is canceled", e.what());
    }
}

TEST(CancellableClientTest, RecvAllCountsOnlyCompletedBytes) {
    ScriptedClient c;
    char buffer[30];
    size_t n = 99;
    EXPECT_EQ(Client::ErrNone, utils::RecvAll(&c, buffer, 0, &n, 100));
    EXPECT_EQ(0u, n);
    EXPECT_EQ(0, c.recvCalls);
    c.steps = {{std::string(10, 'a'), Client::ErrNone}, {"", Client::ErrEndOfStream}};
    EXPECT_EQ(Client::ErrEndOfStream, utils::RecvAll(&c, buffer, 30, &n, 100));
    EXPECT_EQ(10u, n);
    c.steps = {{"abc", Client::ErrNone}, {"", Client::ErrNone}, {"defg", Client::ErrNone}};
    EXPECT_EQ(Client::ErrNone, utils::RecvAll(&c, buffer, 7, &n, -1));
    EXPECT_EQ("abcdefg", std::string(buffer, 7));
    EXPECT_EQ(Client::ErrNone, utils::SendAll(&c, "xyz", 3, nullptr, 0));
    EXPECT_EQ("xyz", c.sent);
}

TEST(CancellableClientTest, HeadReaders) {
    const std::string head = "HTTP/1.1 200 OK\r\n\r\n";  // 15-byte status line + CR LF CR LF
    ASSERT_EQ(19u, head.size());
    {
        ScriptedClient c;
        c.steps = {{head + "body", Client::ErrNone}};
        char buffer[64];
        size_t received = 0;
        Client::Error_t error = Client::ErrFailed;
        EXPECT_TRUE(utils::RecvHttpRequestResponseHeader(&c, buffer, sizeof(buffer), &received, &error, 100));
        EXPECT_EQ(19u, received);
        EXPECT_EQ(Client::ErrNone, error);
        ASSERT_EQ(1u, c.steps.size());
        EXPECT_EQ("body", c.steps.front().data);
    }
    {
        ScriptedClient c;
        c.steps = {{head + "body", Client::ErrNone}};
        char buffer[64];
        size_t headLength = 0, extra = 0;
        EXPECT_TRUE(utils::RecvExtractHttpHeader(&c, buffer, sizeof(buffer), &headLength, &extra, nullptr, 100));
        EXPECT_EQ(19u, headLength);
        EXPECT_EQ(4u, extra);
    }
    {
        ScriptedClient c;
        c.steps = {{"HTTP/1.1 200 OK\n\nxy", Client::ErrNone}};
        char buffer[64];
        size_t headLength = 0, extra = 0;
        EXPECT_TRUE(utils::RecvExtractHttpHeader(&c, buffer, sizeof(buffer), &headLength, &extra, nullptr, 100));
        EXPECT_EQ(17u, headLength);
        EXPECT_EQ(2u, extra);
    }
    {
        ScriptedClient c;
        c.steps = {{std::string(100, 'x'), Client::ErrNone}};
        char buffer[32];
        size_t headLength = 9, extra = 0;
        Client::Error_t error = Client::ErrFailed;
        EXPECT_FALSE(utils::RecvExtractHttpHeader(&c, buffer, sizeof(buffer), &headLength, &extra, &error, 100));
        EXPECT_EQ(0u, headLength);
        EXPECT_EQ(32u, extra);
        EXPECT_EQ(Client::ErrNone, error);
    }
}

TEST(WaitPointTest, CancellationTokensAreCountedAndWinOverReadiness) {
    CancelableBlockOperationPoint point;
    int fds[2];
    ASSERT_EQ(0, ::pipe(fds));
    ASSERT_EQ(1, ::write(fds[1], "x", 1));  // the read end is ready
    EXPECT_EQ(CancelableBlockOperationPoint::WaitReady, point.WaitFor(fds[0], utils::impl::OpRead, 0));
    ASSERT_TRUE(point.Cancel());
    ASSERT_TRUE(point.Cancel());
    EXPECT_EQ(CancelableBlockOperationPoint::WaitCanceled, point.WaitFor(fds[0], utils::impl::OpRead, -1));
    EXPECT_EQ(CancelableBlockOperationPoint::WaitCanceled, point.Sleep(-1));
    EXPECT_EQ(CancelableBlockOperationPoint::WaitReady, point.WaitFor(fds[0], utils::impl::OpRead, 100));
    EXPECT_EQ(CancelableBlockOperationPoint::WaitFailed,
              point.WaitFor(fds[0], static_cast<utils::impl::OperationType_t>(4), 0));
    EXPECT_EQ(CancelableBlockOperationPoint::WaitFailed,
              point.WaitFor(fds[0], static_cast<utils::impl::OperationType_t>(-1), 0));
    char drained;
    ASSERT_EQ(1, ::read(fds[0], &drained, 1));
    EXPECT_EQ(CancelableBlockOperationPoint::WaitTimedOut, point.WaitFor(fds[0], utils::impl::OpRead, 0));
    EXPECT_EQ(CancelableBlockOperationPoint::WaitTimedOut, point.WaitFor(fds[0], utils::impl::OpRead, 30));
    auto start = Clock::now();
    EXPECT_EQ(CancelableBlockOperationPoint::WaitReady, point.Sleep(50));
    EXPECT_GE(MsSince(start), 45);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(WaitPointTest, CancelFromAnotherThreadEndsAnEndlessSleep) {
    CancelableBlockOperationPoint point;
    auto result = std::async(std::launch::async, [&] { return point.Sleep(-1); });
    std::this_thread::yield();
    point.Cancel();
    ASSERT_EQ(std::future_status::ready, result.wait_for(std::chrono::seconds(5)));
    EXPECT_EQ(CancelableBlockOperationPoint::WaitCanceled, result.get());
}

// A listener whose queue is full: further connects stay in progress, as with
// a host that drops SYNs.
class FullListener {
public:
    FullListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        ::listen(fd_, 0);
        socklen_t len = sizeof(a);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Fill the accept queue until a connect no longer completes at once.
        for (int i = 0; i < 8; ++i) {
            utils::StreamSocketClient* c = new utils::StreamSocketClient;
            if (c->Connect("127.0.0.1", std::to_string(port_), 100) != Client::ErrNone) {
                delete c;
                break;
            }
            fillers_.emplace_back(c);
        }
    }
    ~FullListener() { ::close(fd_); }
    int port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
    std::vector<std::unique_ptr<utils::StreamSocketClient>> fillers_;
};

TEST(StreamSocketClientTest, ConnectFailuresTimeoutsAndCancellation) {
    utils::StreamSocketClient client;
    EXPECT_EQ(Client::ErrFailed, client.Connect("127.0.0.1", std::to_string(kvtest::FreeTcpPort()), 1000));
    EXPECT_EQ(Client::ErrFailed, client.Connect("no-such-host.invalid", "80", 1000));
    // A name lookup is a wait like any other: a pending cancellation ends it.
    client.Cancel();
    EXPECT_EQ(Client::ErrCanceled, client.Connect("localhost", "80", -1));

    FullListener full;
    auto start = Clock::now();
    EXPECT_EQ(Client::ErrTimeout, client.Connect("127.0.0.1", std::to_string(full.port()), 200));
    EXPECT_LT(MsSince(start), 2000);

    auto result = std::async(std::launch::async,
                             [&] { return client.Connect("127.0.0.1", std::to_string(full.port()), -1); });
    client.Cancel();
    ASSERT_EQ(std::future_status::ready, result.wait_for(std::chrono::seconds(5)));
    EXPECT_EQ(Client::ErrCanceled, result.get());
}

TEST(StreamSocketClientTest, GivenIpv6FirstOrder_WhenIpv6IsRefused_ThenIpv4IsUsed) {
    int port = kvtest::FreeTcpPort();
    kvtest::SocatProcess peer({"TCP4-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,fork,reuseaddr",
                               "EXEC:echo v4,nofork"},
                              port);
    // "::1" refuses (nothing listens there), 127.0.0.1 answers.
    utils::StreamSocketClient client;
    ASSERT_EQ(Client::ErrNone, client.ConnectEx("localhost", std::to_string(port), utils::ModeIp6Ip4, 2000));
    char buffer[16];
    size_t n = 0;
    ASSERT_EQ(Client::ErrNone, utils::RecvAll(&client, buffer, 3, &n, 2000));
    EXPECT_EQ("v4\n", std::string(buffer, 3));
    // A numeric host ignores the mode.
    EXPECT_EQ(Client::ErrNone, client.ConnectEx("127.0.0.1", std::to_string(port), utils::ModeIp6, 2000));
}

TEST(StreamSocketClientTest, StalledPeerTimesOutAndCancelEndsTheWait) {
    int port = kvtest::FreeTcpPort();
    kvtest::SocatProcess peer({"TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,fork,reuseaddr",
                               "SYSTEM:sleep 30"},
                              port);
    utils::StreamSocketClient client;
    ASSERT_EQ(Client::ErrNone, client.Connect("127.0.0.1", std::to_string(port), 2000));
    char buffer[16];
    size_t n = 7;
    auto start = Clock::now();
    EXPECT_EQ(Client::ErrTimeout, client.Recv(buffer, sizeof(buffer), &n, 150));
    EXPECT_EQ(0u, n);
    EXPECT_GE(MsSince(start), 140);
    EXPECT_EQ(Client::ErrTimeout, client.Recv(buffer, sizeof(buffer), &n, 0));

    auto result = std::async(std::launch::async, [&] { return client.Recv(buffer, sizeof(buffer), &n, -1); });
    client.Cancel();
    ASSERT_EQ(std::future_status::ready, result.wait_for(std::chrono::seconds(5)));
    EXPECT_EQ(Client::ErrCanceled, result.get());

    // A cancellation issued while nothing waits ends the next wait.
    client.Cancel();
    EXPECT_EQ(Client::ErrCanceled, client.Sleep(-1));
    EXPECT_EQ(Client::ErrNone, client.Close());
    EXPECT_EQ(Client::ErrNone, client.Close());
}

TEST(StreamSocketClientTest, DataBeforeCancelIsDeliveredAndEndOfStreamIsReported) {
    int port = kvtest::FreeTcpPort();
    kvtest::SocatProcess peer({"TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,fork,reuseaddr",
                               "EXEC:echo hello,nofork"},
                              port);
    utils::StreamSocketClient client;
    ASSERT_EQ(Client::ErrNone, client.Connect("127.0.0.1", std::to_string(port), 2000));
    char buffer[64];
    size_t n = 0;
    // The answer comes from a program the peer starts per connection: slow on a busy machine.
    ASSERT_EQ(Client::ErrNone, utils::RecvAll(&client, buffer, 6, &n, 10000));
    // Wait for the peer to close, then a pending cancellation does not hide the end of stream.
    Client::Error_t rc;
    while ((rc = client.Recv(buffer, sizeof(buffer), &n, 10000)) == Client::ErrNone) {
    }
    EXPECT_EQ(Client::ErrEndOfStream, rc);
    EXPECT_EQ(0u, n);

    ASSERT_EQ(Client::ErrNone, client.Connect("127.0.0.1", std::to_string(port), 2000));
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        // Peek whether data is there by a zero-wait receive of one byte.
        return client.Recv(buffer, 1, &n, 0) == Client::ErrNone;
    }));
    client.Cancel();
    EXPECT_EQ(Client::ErrNone, client.Recv(buffer, 4, &n, -1));  // data is there: no wait, no cancel
    EXPECT_EQ("ello", std::string(buffer, n));
    client.Reset();  // drops the pending token
    EXPECT_EQ(Client::ErrNone, client.Sleep(10));
}

TEST(StreamSocketClientTest, UnixSocketConnect) {
    kvtest::TempDir dir;
    const std::string path = dir.file("peer.sock");
    kvtest::SocatProcess peer({"UNIX-LISTEN:" + path + ",fork", "EXEC:echo unix,nofork"}, 0, path);
    utils::StreamSocketClient client;
    ASSERT_EQ(Client::ErrNone, client.ConnectLocal(path, 2000));
    char buffer[8];
    size_t n = 0;
    ASSERT_EQ(Client::ErrNone, utils::RecvAll(&client, buffer, 5, &n, 10000));
    EXPECT_EQ("unix\n", std::string(buffer, 5));
    EXPECT_EQ(Client::ErrFailed, client.ConnectLocal(dir.file("missing.sock"), 2000));
}

TEST(StreamSocketClientTest, TlsVerifiesTheServerUnlessTold) {
    nettest::TestPki& pki = nettest::Pki();
    struct Case {
        const kvtest::CertFiles* cert;
        const char* serverName;
        unsigned flags;
        Client::Error_t expected;
    } cases[] = {
        {&pki.localhost, nullptr, 0, Client::ErrNone},
        {&pki.localhost, "localhost", 0, Client::ErrNone},
        {&pki.otherHost, nullptr, 0, Client::ErrFailed},
        {&pki.selfSigned, nullptr, 0, Client::ErrFailed},
        {&pki.otherHost, nullptr, utils::StreamSocketClient::kTlsNoVerify, Client::ErrNone},
        {&pki.selfSigned, nullptr, utils::StreamSocketClient::kTlsNoVerify, Client::ErrNone},
    };
    for (const Case& c : cases) {
        kvtest::OpensslServer server(c.cert->cert, c.cert->key, {"-rev"});
        utils::StreamSocketClient client;
        ASSERT_EQ(Client::ErrNone, client.Connect("127.0.0.1", std::to_string(server.port()), 2000));
        EXPECT_EQ(c.expected, client.InitiateSecureSession(c.serverName, 5000, c.flags)) << c.cert->cert;
        if (c.expected != Client::ErrNone) continue;
        // s_server -rev answers each line reversed.
        ASSERT_EQ(Client::ErrNone, utils::SendAll(&client, "abc\n", 4, nullptr, 2000));
        std::string got;
        char buffer[64];
        size_t n = 0;
        while (got.find("cba") == std::string::npos &&
               client.Recv(buffer, sizeof(buffer), &n, 5000) == Client::ErrNone)
            got.append(buffer, n);
        EXPECT_NE(std::string::npos, got.find("cba")) << got;
    }
}

}  // namespace
