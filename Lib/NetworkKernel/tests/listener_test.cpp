// The kernel's listener against curl and socat: one report per accepted
// connection, a full pool closing the newcomer, and the back-off when the
// process runs out of descriptors.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include <gtest/gtest.h>
#include <kvtest/descriptors.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>

#include "nk_test_util.h"

using nktest::Kernel;
using nktest::PoolOwner;
using nktest::Recorder;

namespace {

const char kReply[] = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";

// Every accepted connection reads one request head and answers it.
void AnswerHttp(PoolOwner& owner, CNetworkKernel& k) {
    owner.setup = [&k](Recorder& r) {
        auto buf = std::make_shared<std::vector<unsigned char>>(4096);
        r.onIn = [&k, buf](CConnectionData* c) { k.RecieveData(c, buf->data(), 4096, 0, 0); };
        r.onRecv = [&k, buf](CConnectionData* c, unsigned char*, unsigned) {
            return k.SendData(c, reinterpret_cast<unsigned char*>(const_cast<char*>(kReply)), sizeof(kReply) - 1);
        };
        r.onSend = [](CConnectionData*) { return 0; };  // answered: close
    };
}

int ConnectNonBlocking(int port, int fd = -1) {
    if (fd < 0) fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    return fd;
}

TEST(NkListener, GivenClients_WhenTheyConnect_ThenEachIsReportedOnceAndServed) {
    Kernel kernel;
    PoolOwner owner;
    AnswerHttp(owner, kernel.k);
    CConnectionDataPool pool;
    ASSERT_EQ(pool.Create(16, 4, &kernel.k, &owner, 1, "listen"), 1);
    const int port = kvtest::FreeTcpPort();
    ASSERT_EQ(kernel.k.StartListen("127.0.0.1", port, &pool), 0);
    std::string body;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(kvtest::Run({"curl", "-s", "--max-time", "10", "http://127.0.0.1:" + std::to_string(port) + "/"}, &body), 0);
        EXPECT_EQ(body, "ok");
    }
    std::string out;
    ASSERT_EQ(kvtest::Run({kvtest::FindProgram("socat"), "-", "TCP:127.0.0.1:" + std::to_string(port)}, &out), 0);
    size_t ins = 0;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        ins = 0;
        for (auto& r : owner.recorders) ins += r->Count("in");
        return ins == 4;
    }));
    for (auto& r : owner.recorders) EXPECT_LE(r->Count("in"), 4u);
    kernel.k.StopListen(0);
    pool.Destroy();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return owner.completes.load() == 1; }));
}

TEST(NkListener, GivenBadArgumentsAndFullTables_WhenListening_ThenRefusedWithTheirLines) {
    Kernel kernel(4, 4, 1);
    PoolOwner owner;
    CConnectionDataPool pool;
    ASSERT_EQ(pool.Create(4, 4, &kernel.k, &owner, 1, "listen"), 1);
    const int port = kvtest::FreeTcpPort();
    kvtest::LogCapture log({"netkern"});
    EXPECT_EQ(kernel.k.StartListen("127.0.0.1", 0, &pool), -1);
    EXPECT_EQ(kernel.k.StartListen("127.0.0.1", 65536, &pool), -1);
    EXPECT_EQ(kernel.k.StartListen(nullptr, port, &pool), -1);
    EXPECT_EQ(kernel.k.StartListen("127.0.0.1", port, nullptr), -1);
    EXPECT_EQ(kernel.k.StartListen("localhost", port, &pool), -1);  // numeric hosts only
    EXPECT_TRUE(log.Has("[NetworkKernel]StartListen: invalid port: 0"));
    EXPECT_TRUE(log.Has("[NetworkKernel]StartListen: invalid port: 65536"));
    EXPECT_TRUE(log.Has("[NetworkKernel]StartListen: null host"));
    EXPECT_TRUE(log.Has("[NetworkKernel]StartListen: null lpConnectionDataPool"));
    EXPECT_EQ(kernel.k.StartListen("", port, &pool), 0);  // no host: loopback only
    EXPECT_TRUE(kvtest::WaitForTcpPort(port));
    EXPECT_EQ(kernel.k.StartListen("127.0.0.1", kvtest::FreeTcpPort(), &pool), -1);
    EXPECT_TRUE(log.Has("[NetworkKernel]StartListen: already reached max listen count: 1"));
    kernel.k.StopListen(1);
    EXPECT_TRUE(log.Has("[NetworkKernel]StopListen: to big index: 1 > 1"));
    kernel.k.StopListen(0);
    EXPECT_EQ(kernel.k.StartListen("127.0.0.1", port, &pool), 0);
    {
        Kernel other(4, 4, 1);
        EXPECT_EQ(other.k.StartListen("127.0.0.1", port, &pool), -1);  // taken
        EXPECT_TRUE(log.Contains("Acceptor can't bind"));
    }
    kernel.k.Stop();  // stops the listener first
    EXPECT_EQ(kernel.k.StartListen("127.0.0.1", port, &pool), -1);
}

// A listener on a free port with a pool of one place, taken by a first
// connection.
void ListenWithOnePlace(Kernel& kernel, PoolOwner& owner, CConnectionDataPool& pool, int* port, int* first) {
    ASSERT_EQ(pool.Create(1, 1, &kernel.k, &owner, 1, "one"), 1);
    *port = kvtest::FreeTcpPort();
    ASSERT_EQ(kernel.k.StartListen("127.0.0.1", *port, &pool), 0);
    *first = ConnectNonBlocking(*port);
    ASSERT_TRUE(owner.recorders.size() == 1 && owner.recorders[0]->WaitFor("in"));
}

TEST(NkListener, GivenAFullPool_WhenANewcomerConnects_ThenOnlyItIsClosed) {
    Kernel kernel;
    PoolOwner owner;
    owner.setup = [](Recorder& r) { r.onIn = [](CConnectionData*) {}; };
    CConnectionDataPool pool;
    int port = 0, first = -1;
    ASSERT_NO_FATAL_FAILURE(ListenWithOnePlace(kernel, owner, pool, &port, &first));
    kvtest::LogCapture log({"netkern", "ccdll"});
    std::string out;
    // The newcomer is closed at once: socat sees the end and returns.
    EXPECT_EQ(kvtest::Run({"timeout", "10", kvtest::FindProgram("socat"), "-u", "TCP:127.0.0.1:" + std::to_string(port), "-"}, &out), 0);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return log.Contains("null GetFreeConnection()"); }));
    EXPECT_EQ(owner.recorders[0]->Count("closing"), 0u);
    ::close(first);
}

// An owner that makes room when its pool is full: the newcomer waits while
// the owner closes the connection it holds, then takes its slot; a second
// newcomer, while the first is being placed, waits its turn.
TEST(NkListener, GivenAFullPoolWhoseOwnerMakesRoom_WhenNewcomersConnect_ThenEachTakesThePlaceOfTheOneBefore) {
    Kernel kernel;
    PoolOwner owner;
    std::atomic<CConnectionData*> held{nullptr};
    owner.setup = [&](Recorder& r) { r.onIn = [&](CConnectionData* c) { held = c; }; };
    std::atomic<int> asked{0};
    owner.makeRoom = [&] {
        ++asked;
        kernel.k.CloseConnection(held.load());
        return true;
    };
    CConnectionDataPool pool;
    int port = 0, first = -1;
    ASSERT_NO_FATAL_FAILURE(ListenWithOnePlace(kernel, owner, pool, &port, &first));
    int second = ConnectNonBlocking(port);
    int third = ConnectNonBlocking(port);
    ASSERT_TRUE(owner.recorders[0]->WaitFor("in", 3));
    EXPECT_EQ(2u, owner.recorders[0]->Count("closing"));
    EXPECT_EQ(2, asked.load());
    EXPECT_EQ(1u, owner.recorders.size());
    // The two that made room were closed by the server; the last is open.
    for (int fd : {first, second}) {
        const int flags = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        char c;
        EXPECT_EQ(0, ::recv(fd, &c, 1, 0));
        ::close(fd);
    }
    char c;
    EXPECT_EQ(-1, ::recv(third, &c, 1, MSG_DONTWAIT));
    EXPECT_EQ(EAGAIN, errno);
    ::close(third);
}

// The scenario of the test below, in a process of its own: the kernel's
// listener meets EMFILE, backs off with few lines and serves again once
// descriptors are back. Answers the exit status; says why on failure.
int ServeAfterRunningOut() {
    int status = 1;
    {
        Kernel kernel;
        PoolOwner owner;
        owner.setup = [](Recorder& r) { r.onIn = [](CConnectionData*) {}; };
        CConnectionDataPool pool;
        if (pool.Create(8, 4, &kernel.k, &owner, 1, "fds") != 1) return 2;
        const int port = kvtest::FreeTcpPort();
        if (kernel.k.StartListen("127.0.0.1", port, &pool) != 0) return 3;
        kvtest::LogCapture log({"netkern"});
        auto count = [&](const std::string& text) { return log.Count(text); };
        // The client's socket is made first; it connects once nothing is left.
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        kvtest::DescriptorHog hog;
        const auto start = std::chrono::steady_clock::now();
        ConnectNonBlocking(port, client);
        const bool retried = kvtest::WaitUntil([&] { return count("retry in") >= 3; }, std::chrono::seconds(20));
        const auto waited = std::chrono::steady_clock::now() - start;
        hog.Release();
        if (!retried) {
            std::cerr << "no back-off: " << count("accepting again in") << " lines, "
                      << count("retry in") << " quiet retries\n";
        } else if (waited < std::chrono::milliseconds(300)) {  // 100 + 200 + 400 ms at least
            std::cerr << "four failed accepts within "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() << " ms\n";
        } else if (!owner.recorders.empty() && owner.recorders[0]->WaitFor("in") &&
                   kvtest::WaitUntil([&] { return count("accepting again after") == 1; })) {
            if (count("accepting again in") == 1) {  // one line for the run, not one per try
                std::cerr << "served again after " << count("retry in") + 1 << " failed accepts\n";
                status = 0;
            } else {
                std::cerr << count("accepting again in") << " lines for one run of failures\n";
            }
        } else {
            std::cerr << "not served again\n";
        }
        ::close(client);
        kernel.k.StopListen(0);
        pool.Destroy();
        kvtest::WaitUntil([&] { return owner.completes.load() == 1; });
    }
    return status;
}

TEST(NkListenerDeathTest, GivenNoDescriptorsLeft_WhenAccepting_ThenFewLinesThenServiceAgain) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    kvtest::StarvedChildEnvironment starved;
    EXPECT_EXIT(std::exit(ServeAfterRunningOut()), ::testing::ExitedWithCode(0), "served again after");
}

}  // namespace
