// The engine and its sessions against real peers on loopback: socat and the
// scripted python peer.
#include <netdb.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iostream>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <kvtest/namespace_rights.h>
#include <kvtest/net_peers.h>
#include <kvtest/socat.h>

#include "NetworkKernel/NkEvents.h"
#include "utils/logging.h"
#include "nk_test_util.h"

using nktest::Conn;
using nktest::CountedData;
using nktest::Kernel;
using nktest::RunOnNk;

namespace {

struct Receiver : CUserCallbackComplete {
    std::atomic<int> calls{0};
    void OnUserCallbackComplete(unsigned int, CallbackUserData*) override { ++calls; }
};

TEST(NkEventsQueue, GivenPendingOrDeliveredNumbers_WhenAdding_ThenMergesOnlyPending) {
    Receiver r;
    std::atomic<int> deletes{0};
    NkAsioEventsQueue q(2);
    auto ev = [&] { return NkAsioEventsQueue::Event(&r, 1, new CountedData(&deletes)); };
    EXPECT_EQ(q.Add(kNkEventNone, ev()), std::make_pair(1, NkEventId(1)));
    EXPECT_EQ(q.Add(kNkEventNone, ev()), std::make_pair(1, NkEventId(2)));  // identical, still queued
    EXPECT_EQ(q.Add(NkEventId(1), ev()), std::make_pair(2, NkEventId(1)));  // pending: merged
    EXPECT_EQ(q.Add(kNkEventNone, ev()), std::make_pair(0, kNkEventNone));  // full
    EXPECT_EQ(deletes.load(), 2);  // the merged and the dropped one, at once
    NkAsioEventsQueue::Event out(nullptr, 0, nullptr);
    ASSERT_TRUE(q.Take(&out));
    ASSERT_TRUE(q.Take(&out));
    EXPECT_EQ(q.HeadId(), NkEventId(3));
    EXPECT_EQ(q.Add(NkEventId(1), ev()), std::make_pair(1, NkEventId(3)));  // delivered: a new one
    EXPECT_TRUE(q.Take(&out));
    out = NkAsioEventsQueue::Event(nullptr, 0, nullptr);
    EXPECT_EQ(deletes.load(), 5);
}

TEST(NetworkKernel, GivenCounts_WhenCreating_ThenInboundAndListenMustAgree) {
    struct Case {
        unsigned in, out, listen;
        int result;
        const char* line;
    } cases[] = {
        {0, 5, 0, 1, nullptr},
        {3, 0, 1, 1, nullptr},
        {3, 5, 0, 0, "[NetworkKernel]Create: invalid params: dwConnectionsMaxInput: 3, dwConnectionsMaxOutput: 5"},
        {0, 5, 1, 0, "[NetworkKernel]Create: invalid params: dwConnectionsMaxInput: 0, dwConnectionsMaxOutput: 5"},
    };
    for (const Case& c : cases) {
        kvtest::LogCapture log;
        CNetworkKernel k;
        EXPECT_EQ(k.Create(c.in, c.out, c.listen), c.result) << c.in << "," << c.out << "," << c.listen;
        if (c.line) {
            EXPECT_TRUE(log.Has(c.line));
        }
    }
    CNetworkKernel k;
    ASSERT_EQ(k.Create(0, 5, 0), 1);
    EXPECT_EQ(k.Create(0, 5, 0), 0);
    k.Stop();  // created, never started: nothing
    EXPECT_EQ(k.Start(), 1);
    EXPECT_EQ(k.Start(), 1);  // "try start already started"
    k.Stop();
    EXPECT_EQ(k.Start(), 0);  // no second start
    k.Destroy();
    ASSERT_EQ(k.Create(0, 5, 0), 1);
    EXPECT_EQ(k.Start(), 1);
    k.Stop();
    k.Destroy();
}

TEST(NetworkKernel, GivenHugeCounts_WhenCreating_ThenTheEventLimitIsHeldTo32Bits) {
    CNetworkKernel k;
    ASSERT_EQ(k.Create(0xFFFFFFFFu, 0xFFFFFFFFu, 1), 1);
    EXPECT_EQ(k.EventQueueLimit(), 0xFFFFFFFFu);
    k.Destroy();
    ASSERT_EQ(k.Create(199, 199, 1), 1);
    EXPECT_EQ(k.EventQueueLimit(), 50944u);
}

TEST(NetworkKernel, GivenNoRoom_WhenPostingUserEvents_ThenZeroAndDataReleasedOnce) {
    CNetworkKernel k;
    ASSERT_EQ(k.Create(0, 0, 0), 1);
    ASSERT_EQ(k.Start(), 1);
    Receiver r;
    std::atomic<int> deletes{0};
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(k.SetUserCallbackCompleteEvent(&r, 1, new CountedData(&deletes), kNkEventNone), kNkEventNone);
    EXPECT_EQ(deletes.load(), 1000);
    EXPECT_EQ(r.calls.load(), 0);
    k.Stop();
    k.Destroy();
}

TEST(NetworkKernel, GivenAPendingEvent_WhenPostingWithItsNumber_ThenDeliveredOnce) {
    Kernel kernel;
    Receiver r;
    std::atomic<int> deletes{0};
    NkEventId first = kNkEventNone;
    RunOnNk(kernel.k, [&] {
        // On the I/O thread nothing is delivered until this returns.
        first = kernel.k.SetUserCallbackCompleteEvent(&r, 1, new CountedData(&deletes), kNkEventNone);
        EXPECT_EQ(kernel.k.SetUserCallbackCompleteEvent(&r, 1, new CountedData(&deletes), first), first);
    });
    EXPECT_NE(first, kNkEventNone);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return r.calls.load() == 1 && deletes.load() == 2; }));
}

TEST(NetworkKernel, GivenSocatEcho_WhenSendingAndReceiving_ThenOneReportPerEvent) {
    const int port = kvtest::FreeTcpPort();
    kvtest::SocatTcpEcho echo(port);
    Kernel kernel;
    Conn c(kernel.k);
    unsigned char out[] = "hello kernel";
    unsigned char in[64];
    c.owner.onOut = [&](CConnectionData* conn, unsigned ok) {
        if (!ok) return;
        EXPECT_EQ(kernel.k.SendData(conn, out, 12), 1);
        EXPECT_EQ(kernel.k.SendData(conn, out, 12), 0);  // one write at a time
        EXPECT_EQ(kernel.k.RecieveData(conn, in, 12, 1, 0), 1);
        EXPECT_EQ(kernel.k.RecieveData(conn, in, 12, 1, 0), 0);
    };
    ASSERT_TRUE(nktest::ConnectAndWait(kernel.k, c, "127.0.0.1", port));
    ASSERT_TRUE(c.owner.WaitFor("recv"));
    EXPECT_EQ(c.owner.Received(), "hello kernel");
    EXPECT_EQ(c.owner.Count("send"), 1u);
    EXPECT_FALSE(c.data.ConnectAddr().empty());
    kernel.k.CloseConnection(&c.data);
    ASSERT_TRUE(c.owner.WaitFor("closing"));
    RunOnNk(kernel.k, [] {});
    EXPECT_EQ(c.owner.Count("closing"), 1u);
    EXPECT_EQ(c.owner.Count("out"), 1u);
    EXPECT_EQ(c.data.m_dwFree.load(), 1u);
    EXPECT_EQ(c.data.m_bClosed, 1u);
    EXPECT_TRUE(c.data.ConnectAddr().empty());  // unconnected: empty, no throw
    kernel.k.CloseConnection(&c.data);           // no session: nothing follows
    RunOnNk(kernel.k, [] {});
    EXPECT_EQ(c.owner.Count("closing"), 1u);
}

// A lent receive holds a buffer only while bytes are there: none while the
// peer is quiet, the received one handed over, and one taken for the end of
// the connection given back.
TEST(NetworkKernel, GivenALentReceive_WhenThePeerIsQuietThenSendsThenCloses_ThenABufferIsOutOnlyWithTheBytes) {
    struct Lender : CNkBufferLender {
        unsigned char* Take() override {
            ++taken;
            return new unsigned char[64];
        }
        void Give(unsigned char* b) override {
            ++given;
            delete[] b;
        }
        std::atomic<int> taken{0}, given{0};
    } lender;
    Kernel kernel;
    kvtest::ScriptPeer peer(R"([{"pause":0.3},{"send":"abc"},{"pause":0.3},{"close":1}])");
    Conn c(kernel.k);
    std::atomic<int> outWhileQuiet{-1};
    c.owner.onOut = [&](CConnectionData* conn, unsigned ok) {
        if (ok) {
            EXPECT_EQ(kernel.k.RecieveDataLentBy(conn, &lender, 64), 1);
        }
    };
    c.owner.onRecv = [&](CConnectionData* conn, unsigned char* data, unsigned) {
        delete[] data;  // the completion's
        EXPECT_EQ(kernel.k.RecieveDataLentBy(conn, &lender, 64), 1);
        return 1;
    };
    ASSERT_TRUE(nktest::ConnectAndWait(kernel.k, c, "127.0.0.1", peer.port()));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    RunOnNk(kernel.k, [&] { outWhileQuiet = lender.taken - lender.given; });
    EXPECT_EQ(outWhileQuiet, 0);
    ASSERT_TRUE(c.owner.WaitFor("recv"));
    EXPECT_EQ(c.owner.Received(), "abc");
    ASSERT_TRUE(c.owner.WaitFor("closing"));
    RunOnNk(kernel.k, [] {});
    EXPECT_EQ(lender.taken - lender.given, 1);  // only the one handed over
    EXPECT_EQ(c.owner.Count("recv"), 1u);
}

// Bytes the peer sent but no receive has taken yet show as unread input (the
// relay's full-relay eviction asks, so as not to take a speaking peer for a
// silent one); once read, or with the connection gone, there is none.
TEST(NetworkKernel, GivenBytesInTheSocket_WhenNoReceiveHasTakenThem_ThenTheyAreUnreadInputUntilRead) {
    Kernel kernel;
    kvtest::ScriptPeer peer(R"([{"send":"abc"},{"hold":1}])");
    Conn c(kernel.k);
    unsigned char buf[16] = {0};
    ASSERT_TRUE(nktest::ConnectAndWait(kernel.k, c, "127.0.0.1", peer.port()));
    auto unread = [&] {
        bool answer = false;
        RunOnNk(kernel.k, [&] { answer = c.data.HasUnreadInput(); });
        return answer;
    };
    // No receive started: the bytes stay in the socket, and nothing says heard.
    ASSERT_TRUE(kvtest::WaitUntil(unread, std::chrono::seconds(10)));
    RunOnNk(kernel.k, [&] {
        EXPECT_EQ(c.data.m_bReceived, 0u);
        EXPECT_EQ(kernel.k.RecieveData(&c.data, buf, 3, 1, 0), 1);
    });
    ASSERT_TRUE(c.owner.WaitFor("recv"));
    EXPECT_EQ(c.owner.Received(), "abc");
    EXPECT_FALSE(unread());
    kernel.k.CloseConnection(&c.data);
    ASSERT_TRUE(c.owner.WaitFor("closing"));
    EXPECT_FALSE(unread());
}

TEST(NetworkKernel, GivenScriptedPeers_WhenReading_ThenReportsMatchTheProtocol) {
    struct Case {
        const char* name;
        const char* script;
        unsigned len, readAll, peek;
        const char* firstData;  // null: no data report
    } cases[] = {
        {"readAll across segments", R"([{"send":"abcd"},{"pause":0.05},{"send":"efg"},{"pause":0.05},{"send":"hij"},{"hold":1}])",
         10, 1, 0, "abcdefghij"},
        {"4 bytes then close", R"([{"send":"abcd"},{"close":1}])", 10, 1, 0, nullptr},
        {"peek leaves the bytes", R"([{"send":"peekme"},{"hold":1}])", 6, 0, 1, "peekme"},
    };
    Kernel kernel;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        kvtest::ScriptPeer peer(tc.script);
        Conn c(kernel.k);
        unsigned char buf[64] = {0};
        c.owner.onOut = [&](CConnectionData* conn, unsigned ok) {
            if (ok) {
            EXPECT_EQ(kernel.k.RecieveData(conn, buf, tc.len, tc.readAll, tc.peek), 1);
        }
        };
        int reads = 0;
        c.owner.onRecv = [&](CConnectionData* conn, unsigned char*, unsigned) {
            // After a peek a plain read takes the same bytes again.
            if (tc.peek && ++reads == 1) {
            EXPECT_EQ(kernel.k.RecieveData(conn, buf + 32, tc.len, 1, 0), 1);
        }
            return 1;
        };
        ASSERT_TRUE(nktest::ConnectAndWait(kernel.k, c, "127.0.0.1", peer.port()));
        if (tc.firstData) {
            ASSERT_TRUE(c.owner.WaitFor("recv", tc.peek ? 2 : 1));
            EXPECT_EQ(c.owner.Reports()[1].data, tc.firstData);
            if (tc.peek) {
            EXPECT_EQ(c.owner.Reports()[2].data, tc.firstData);
        }
            kernel.k.CloseConnection(&c.data);
        }
        ASSERT_TRUE(c.owner.WaitFor("closing"));
        if (!tc.firstData) {
            EXPECT_EQ(c.owner.Count("recv"), 0u);
        }
        RunOnNk(kernel.k, [] {});
    }
}

TEST(NetworkKernel, GivenHostLists_WhenConnecting_ThenResolutionFailuresMoveOnAndRefusalsDoNot) {
    Kernel kernel;
    kvtest::ScriptPeer v6peer(R"([{"hold":1}])", {"--host", "::1"});
    {
        Conn c(kernel.k);
        kernel.k.OutConnectionConnectEx({"no-such-host.invalid", "::1"}, v6peer.port(), &c.data, utils::ModeAuto);
        ASSERT_TRUE(c.owner.WaitFor("out"));
        EXPECT_EQ(c.owner.Reports()[0].ok, 1u);
        EXPECT_EQ(c.data.ConnectAddr(), "::1");
        kernel.k.CloseConnection(&c.data);
        ASSERT_TRUE(c.owner.WaitFor("closing"));
    }
    {
        // 127.0.0.1 refuses: the second name is never looked up.
        Conn c(kernel.k);
        kernel.k.OutConnectionConnectEx({"127.0.0.1", "::1"}, v6peer.port(), &c.data, utils::ModeAuto);
        ASSERT_TRUE(c.owner.WaitFor("out"));
        EXPECT_EQ(c.owner.Reports()[0].ok, 0u);
        RunOnNk(kernel.k, [] {});  // the record is freed after the report returns
        EXPECT_EQ(c.data.m_dwFree.load(), 1u);
    }
    {
        Conn c(kernel.k);
        kernel.k.OutConnectionConnectEx({}, 80, &c.data, utils::ModeAuto);  // reported before the return
        ASSERT_EQ(c.owner.Count("out"), 1u);
        EXPECT_EQ(c.owner.Reports()[0].ok, 0u);
        EXPECT_EQ(c.data.m_dwFree.load(), 1u);
        EXPECT_EQ(kernel.k.SendData(&c.data, nullptr, 0), 0);
        EXPECT_EQ(kernel.k.IsSocketError(nullptr), 1);
    }
}

bool LocalhostHasV6() {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    bool hasV6 = false;
    if (getaddrinfo("localhost", "80", &hints, &res) == 0) {
        for (addrinfo* a = res; a; a = a->ai_next) hasV6 = hasV6 || a->ai_family == AF_INET6;
        freeaddrinfo(res);
    }
    return hasV6;
}

// Gives this process (and what it starts) a mount namespace of its own in
// which /etc/hosts names both loopback addresses localhost.
bool NameLocalhostV6Too() {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    char path[] = "/tmp/kvtest-hosts.XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return false;
    const std::string hosts = "127.0.0.1 localhost\n::1 localhost\n";
    const bool written = ::write(fd, hosts.data(), hosts.size()) == static_cast<ssize_t>(hosts.size());
    ::close(fd);
    const bool mounted = written && ::mount(path, "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
    ::unlink(path);  // the mount keeps the file
    return mounted && LocalhostHasV6();
}

// "localhost" (every address the resolver gives) against a peer on one of
// its addresses only: the connection is made, and the address that refused
// on the way is a line that names the host and the address, not an error.
int ConnectToLocalhostOver(const char* address) {
    bool ok = false;
    std::vector<std::string> errors, refused;
    {
        kvtest::LogCapture log({"netkern"});
        Kernel kernel;
        kvtest::ScriptPeer peer(R"([{"hold":1}])", {"--host", address});
        Conn c(kernel.k);
        ok = nktest::ConnectAndWait(kernel.k, c, "localhost", peer.port()) && c.owner.Count("out") == 1 &&
             c.owner.Reports()[0].ok == 1;
        errors = log.Lines(orvlog::Error);
        for (const std::string& l : log.Lines())
            if (l.find("cannot connect to localhost:" + std::to_string(peer.port()) + " at ") != std::string::npos)
                refused.push_back(l);
    }
    for (const std::string& e : errors) std::cerr << "error line: " << e << "\n";
    for (const std::string& r : refused)
        if (r.find("; trying its next address") == std::string::npos) ok = false;
    std::cerr << (ok && errors.empty() ? "connected over " : "no clean connection over ") << address << "\n";
    return ok && errors.empty() ? 0 : 1;
}

TEST(NetworkKernelDeathTest, GivenLocalhostWithOneAddressListening_WhenConnecting_ThenEveryAddressIsTriedWithoutAnError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* address : {"::1", "127.0.0.1"}) {
        if (LocalhostHasV6()) {
            EXPECT_EQ(ConnectToLocalhostOver(address), 0) << address;
            continue;
        }
        // This machine's /etc/hosts gives localhost no IPv6 address: a child
        // of its own sees one that does.
        const std::string rights = kvtest::NamespaceRights();
        if (!rights.empty()) GTEST_SKIP() << "localhost has no IPv6 address here, and a mount namespace " << rights;
        EXPECT_EXIT(
            {
                if (!NameLocalhostV6Too()) {
                    std::cerr << "no mount namespace: " << std::strerror(errno) << "\n";
                    std::exit(2);
                }
                std::exit(ConnectToLocalhostOver(address));
            },
            ::testing::ExitedWithCode(0), std::string("connected over ") + address);
    }
}

TEST(NetworkKernel, GivenSendBoundEvents_WhenAWriteIsInFlight_ThenTheyWaitForItsEnd) {
    const int port = kvtest::FreeTcpPort();
    kvtest::SocatProcess sink({"TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork", "OPEN:/dev/null"}, port);
    Kernel kernel;
    Conn c(kernel.k);
    std::vector<unsigned char> big(8 << 20, 'x');
    ASSERT_TRUE(nktest::ConnectAndWait(kernel.k, c, "127.0.0.1", port));
    RunOnNk(kernel.k, [&] {
        ASSERT_EQ(kernel.k.SendData(&c.data, big.data(), static_cast<unsigned>(big.size())), 1);
        EXPECT_NE(kernel.k.SetUserCompleteEvent(&c.data, 1, nullptr, kNkEventNone), kNkEventNone);
        EXPECT_NE(kernel.k.SetUserCompleteEvent(&c.data, 2, nullptr, kNkEventNone), kNkEventNone);
    });
    ASSERT_TRUE(c.owner.WaitFor("user", 2));
    std::vector<std::string> order;
    for (const nktest::Report& r : c.owner.Reports()) order.push_back(r.kind + std::to_string(r.ok));
    EXPECT_EQ(order, (std::vector<std::string>{"out1", "send1", "user1", "user2"}));
    kernel.k.CloseConnection(&c.data);
    ASSERT_TRUE(c.owner.WaitFor("closing"));
    std::atomic<int> deletes{0};
    EXPECT_EQ(kernel.k.SetUserCompleteEvent(&c.data, 3, new CountedData(&deletes), kNkEventNone), kNkEventNone);
    EXPECT_EQ(deletes.load(), 1);  // no session: refused, released
}

TEST(NetworkKernelDeathTest, GivenAHandlerThatThrows_WhenItRuns_ThenTheProcessAbortsAfterTheLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            utils::InstallLogger(&std::cerr);
            CNetworkKernel k;
            k.Create(0, 1, 0);
            k.Start();
            struct Thrower : CUserCallbackComplete {
                void OnUserCallbackComplete(unsigned int, CallbackUserData*) override {
                    throw std::runtime_error("handler broke");
                }
            } t;
            k.SetUserCallbackCompleteEvent(&t, 1, nullptr, kNkEventNone);
            for (;;) pause();
        },
        "RunIoService: exception: handler broke");
}

}  // namespace
