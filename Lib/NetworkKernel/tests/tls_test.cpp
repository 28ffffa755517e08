// TLS over the kernel against openssl s_server and python's ssl module, with
// certificates from the tests' own CA.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <kvtest/net_peers.h>
#include <kvtest/openssl_server.h>

#include "nk_test_util.h"

using nktest::Conn;
using nktest::Kernel;
using nktest::RunOnNk;

namespace {

const long kDay = 86400;

// A connection that turns TLS on once connected, with the TLS host name given.
struct TlsConn : Conn {
    TlsConn(CNetworkKernelSSL& k, const std::string& tlsHost) : Conn(k), kernel(k) {
        owner.onOut = [this](CConnectionData* c, unsigned ok) {
            if (!ok) return;
            std::snprintf(c->m_szHost, sizeof(c->m_szHost), "%s", host.c_str());
            upgraded = kernel.UpgradeProtocolSSL(c);
            if (onUp) onUp(c);
        };
        host = tlsHost;
    }
    bool Open(int port) {
        data.m_dwPort = static_cast<uint32_t>(port);
        kernel.OutConnectionConnect("127.0.0.1", port, &data);
        // "out" is recorded before the hook upgrades the connection.
        return owner.WaitFor("out") && owner.Reports()[0].ok == 1 &&
               kvtest::WaitUntil([&] { return upgraded.load() != -1; }) && upgraded == 1;
    }
    CNetworkKernelSSL& kernel;
    std::string host;
    std::atomic<int> upgraded{-1};
    std::function<void(CConnectionData*)> onUp;
};

std::string Sha256Hex(const std::string& data) {
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), d);
    char hex[2 * SHA256_DIGEST_LENGTH + 1];
    for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
    return hex;
}

// GET / on an s_server -www: true when a reply came back over TLS.
bool FetchStatusPage(Kernel& kernel, int port, const std::string& tlsHost) {
    TlsConn c(kernel.k, tlsHost);
    static unsigned char request[] = "GET / HTTP/1.0\r\n\r\n";
    unsigned char reply[256];
    c.onUp = [&](CConnectionData* conn) {
        EXPECT_EQ(kernel.k.SendData(conn, request, sizeof(request) - 1), 1);
        EXPECT_EQ(kernel.k.RecieveData(conn, reply, 8, 1, 0), 1);
    };
    if (!c.Open(port)) return false;
    EXPECT_TRUE(kvtest::WaitUntil([&] { return c.owner.Count("recv") > 0 || c.owner.Count("closing") > 0; },
                                  std::chrono::seconds(20)));
    const bool got = c.owner.Count("recv") == 1 && c.owner.Received() == "HTTP/1.0";
    kernel.k.CloseConnection(&c.data);
    EXPECT_TRUE(c.owner.WaitFor("closing"));
    RunOnNk(kernel.k, [] {});
    EXPECT_EQ(c.owner.Count("closing"), 1u);
    EXPECT_EQ(c.data.m_bSSL, 0u);
    return got;
}

TEST(NetworkKernelSSL, GivenServerCertificates_WhenConnecting_ThenOnlyValidMatchingOnesCarryData) {
    struct Case {
        const char* name;
        kvtest::LeafOptions leaf;
        const char* tlsHost;
        const char* version;
        bool ok;
    } cases[] = {
        {"valid, TLS 1.3", {"good13", "localhost", {"localhost"}, {}, -3600, kDay, false}, "localhost", "-tls1_3", true},
        {"valid, TLS 1.2", {"good12", "localhost", {"localhost"}, {}, -3600, kDay, false}, "localhost", "-tls1_2", true},
        {"wrong name", {"wrong", "other.example", {"other.example"}, {}, -3600, kDay, false}, "localhost", "-tls1_3", false},
        {"wildcard", {"wild", "w", {"*.cam.example"}, {}, -3600, kDay, false}, "a.cam.example", "-tls1_3", true},
        {"wildcard spans no dot", {"wild2", "w", {"*.cam.example"}, {}, -3600, kDay, false}, "b.a.cam.example", "-tls1_2", false},
        {"expired", {"expired", "localhost", {"localhost"}, {}, -2 * kDay, -kDay, false}, "localhost", "-tls1_3", false},
        {"not yet valid", {"future", "localhost", {"localhost"}, {}, kDay, 2 * kDay, false}, "localhost", "-tls1_3", false},
        {"self-signed", {"self", "localhost", {"localhost"}, {}, -3600, kDay, true}, "localhost", "-tls1_2", false},
    };
    Kernel kernel;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        kvtest::CertFiles files = nktest::IssueLeaf(tc.leaf);
        kvtest::OpensslServer server(files.cert, files.key, {"-www", tc.version});
        kvtest::LogCapture log({"ccdll", "netkern"});
        const bool fetched = FetchStatusPage(kernel, server.port(), tc.tlsHost);
        EXPECT_EQ(fetched, tc.ok);
        if (fetched != tc.ok || (std::string(tc.name) == "wrong name" && !log.Contains("none of the host names"))) {
            for (const std::string& l : log.TaggedLines()) std::cerr << l << "\n";
            std::cerr << server.Log();
        }
        if (std::string(tc.name) == "wrong name") {
            EXPECT_TRUE(log.Contains("none of the host names listed in server certificate matches: localhost"));
        }
    }
}

TEST(NetworkKernelSSL, GivenLargeSendsAndSplitRecords_WhenTransferring_ThenOneCompletionAndWholeData) {
    kvtest::CertFiles files = nktest::IssueLeaf({"bulk", "localhost", {"localhost"}, {}, -3600, kDay, false});
    kvtest::ScriptPeer peer(
        R"([{"sink_report":100000},{"send":"aaaa"},{"pause":0.05},{"send":"bbbb"},{"pause":0.05},{"send":"cc"},{"hold":1}])",
        {"--cert", files.cert, "--key", files.key});
    Kernel kernel;
    TlsConn c(kernel.k, "localhost");
    std::string payload(100000, '\0');
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + 3);
    const std::string expectedReport = "100000 " + Sha256Hex(payload) + "\n";
    unsigned char report[128];
    unsigned char tail[10];
    c.onUp = [&](CConnectionData* conn) {
        EXPECT_EQ(kernel.k.SendData(conn, reinterpret_cast<unsigned char*>(&payload[0]), 100000), 1);
        EXPECT_EQ(kernel.k.SendData(conn, report, 1), 0);  // one send at a time
        EXPECT_EQ(kernel.k.RecieveData(conn, report, static_cast<unsigned>(expectedReport.size()), 1, 0), 1);
        EXPECT_EQ(kernel.k.RecieveData(conn, report, 1, 1, 0), 0);
    };
    c.owner.onRecv = [&](CConnectionData* conn, unsigned char* data, unsigned) {
        // After the report: the three records, first looked at, then read whole.
        if (data == report) {
            EXPECT_EQ(kernel.k.RecieveData(conn, tail, 2, 0, 1), 1);
        } else if (data == tail && c.owner.Count("recv") == 2) {
            EXPECT_EQ(kernel.k.RecieveData(conn, tail, 10, 1, 0), 1);
        }
        return 1;
    };
    ASSERT_TRUE(c.Open(peer.port()));
    ASSERT_TRUE(c.owner.WaitFor("recv", 3)) << peer.Log();
    std::vector<nktest::Report> r = c.owner.Reports();
    std::vector<std::string> recvs;
    for (const auto& x : r)
        if (x.kind == "recv") recvs.push_back(x.data);
    EXPECT_EQ(recvs[0], expectedReport);
    EXPECT_EQ(recvs[1], "aa");
    EXPECT_EQ(recvs[2], "aaaabbbbcc");
    EXPECT_EQ(c.owner.Count("send"), 1u);
    RunOnNk(kernel.k, [&] { EXPECT_EQ(kernel.k.UpgradeProtocolSSL(&c.data), 1); });  // already TLS
    kernel.k.CloseConnection(&c.data);
    ASSERT_TRUE(c.owner.WaitFor("closing"));
}

// Owners that send from threads of their own, several at once, each on
// connections of its own while the I/O thread encrypts the others': every
// peer gets its stream whole and in order, and every send is reported once.
TEST(NetworkKernelSSL, GivenOwnersSendingFromSeveralThreads_WhenAllSendAtOnce_ThenEveryStreamArrivesWhole) {
    const int kThreads = 4, kPerThread = 3;
    const size_t kTotal = 300000;
    kvtest::CertFiles files = nktest::IssueLeaf({"threads", "localhost", {"localhost"}, {}, -3600, kDay, false});
    kvtest::ScriptPeer peer("[{\"sink_report\":" + std::to_string(kTotal) + "},{\"hold\":1}]",
                            {"--cert", files.cert, "--key", files.key});
    Kernel kernel;
    struct Stream {
        std::unique_ptr<TlsConn> c;
        std::string payload, expected;
        unsigned char report[128];
        std::vector<size_t> chunks;
        std::atomic<size_t> done{0};
    };
    std::mutex m;
    std::condition_variable progress;
    std::vector<std::unique_ptr<Stream>> streams;
    for (int i = 0; i < kThreads * kPerThread; ++i) {
        auto st = std::make_unique<Stream>();
        st->payload.resize(kTotal);
        for (size_t b = 0; b < kTotal; ++b) st->payload[b] = static_cast<char>(b * (2 * i + 1) + i);
        st->expected = std::to_string(kTotal) + " " + Sha256Hex(st->payload) + "\n";
        // Chunks from a byte to several records, a different run on each.
        for (size_t at = 0, k = static_cast<size_t>(i); at < kTotal; ++k) {
            const size_t n = std::min(kTotal - at, (k * 7919) % 50000 + 1);
            st->chunks.push_back(n);
            at += n;
        }
        Stream* raw = st.get();
        st->c = std::make_unique<TlsConn>(kernel.k, "localhost");
        st->c->onUp = [&kernel, raw](CConnectionData* conn) {
            EXPECT_EQ(kernel.k.RecieveData(conn, raw->report, static_cast<unsigned>(raw->expected.size()), 1, 0), 1);
        };
        st->c->owner.onSend = [&m, &progress, raw](CConnectionData*) {
            {
                std::lock_guard<std::mutex> l(m);
                ++raw->done;
            }
            progress.notify_all();
            return 1;
        };
        ASSERT_TRUE(st->c->Open(peer.port())) << peer.Log();
        streams.push_back(std::move(st));
    }
    std::vector<std::thread> senders;
    std::atomic<int> refused{0};
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([&, t] {
            std::vector<Stream*> mine;
            for (int j = 0; j < kPerThread; ++j) mine.push_back(streams[size_t(t * kPerThread + j)].get());
            std::vector<size_t> issued(mine.size(), 0), offset(mine.size(), 0);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            std::unique_lock<std::mutex> l(m);
            for (;;) {
                bool all = true;
                for (size_t j = 0; j < mine.size(); ++j) {
                    Stream& st = *mine[j];
                    if (issued[j] == st.chunks.size()) continue;
                    all = false;
                    if (st.done != issued[j]) continue;
                    const size_t n = st.chunks[issued[j]];
                    l.unlock();
                    if (kernel.k.SendData(&st.c->data, reinterpret_cast<unsigned char*>(&st.payload[offset[j]]),
                                          static_cast<unsigned>(n)) != 1)
                        ++refused;
                    l.lock();
                    ++issued[j];
                    offset[j] += n;
                }
                if (all || refused) return;
                // Until a send of these has ended, or none is left to start.
                if (!progress.wait_until(l, deadline, [&] {
                        bool left = false;
                        for (size_t j = 0; j < mine.size(); ++j) {
                            if (issued[j] == mine[j]->chunks.size()) continue;
                            left = true;
                            if (mine[j]->done == issued[j]) return true;
                        }
                        return !left;
                    }))
                    return;
            }
        });
    for (auto& s : senders) s.join();
    EXPECT_EQ(refused.load(), 0);
    for (size_t i = 0; i < streams.size(); ++i) {
        SCOPED_TRACE("stream " + std::to_string(i));
        Stream& st = *streams[i];
        ASSERT_TRUE(st.c->owner.WaitFor("recv")) << peer.Log();
        EXPECT_EQ(st.c->owner.Received(), st.expected);
        EXPECT_EQ(st.c->owner.Count("send"), st.chunks.size());
        EXPECT_EQ(st.c->owner.Count("closing"), 0u);
    }
    for (auto& st : streams) {
        kernel.k.CloseConnection(&st->c->data);
        EXPECT_TRUE(st->c->owner.WaitFor("closing"));
    }
}

// Lent buffers: one that a connection is still sending is lent to nobody
// until that send has ended, though its owner gave it back.
TEST(NetworkKernelSSL, GivenLentReceives_WhenBuffersAreGivenBack_ThenTheLastIsLentNextAndNoneWhileBeingSent) {
    kvtest::CertFiles files = nktest::IssueLeaf({"lend", "localhost", {"localhost"}, {}, -3600, kDay, false});
    kvtest::ScriptPeer source(
        R"([{"send":"one"},{"pause":0.2},{"send":"two"},{"pause":0.2},{"send":"three"},{"pause":0.2},{"send":"four"},{"hold":1}])",
        {"--cert", files.cert, "--key", files.key});
    kvtest::ScriptPeer silent(R"([{"hold":1}])");  // answers no handshake: a send there stays pending
    Kernel kernel;
    CNetworkKernelSSL& k = kernel.k;
    Conn plain(k);
    ASSERT_TRUE(nktest::ConnectAndWait(k, plain, "127.0.0.1", silent.port()));
    RunOnNk(k, [&] { EXPECT_EQ(k.RecieveDataLent(&plain.data, 100), -1); });  // not without TLS
    TlsConn stuck(k, "localhost");
    ASSERT_TRUE(stuck.Open(silent.port()));
    TlsConn c(k, "localhost");
    // Filled on the kernel's thread after the receive is reported: read under its lock.
    std::mutex lentLock;
    std::vector<unsigned char*> lent;
    const auto lentNow = [&] {
        std::lock_guard<std::mutex> l(lentLock);
        return lent;
    };
    c.onUp = [&](CConnectionData* conn) { EXPECT_EQ(k.RecieveDataLent(conn, 100), 1); };
    c.owner.onRecv = [&](CConnectionData* conn, unsigned char* data, unsigned len) {
        size_t count;
        {
            std::lock_guard<std::mutex> l(lentLock);
            lent.push_back(data);
            count = lent.size();
        }
        if (count == 1) {
            // Sent on a connection that cannot send yet, then given back.
            EXPECT_EQ(k.SendData(&stuck.data, data, len), 1);
            k.GiveBackBuffer(data);
        } else if (count == 3) {
            k.GiveBackBuffer(data);
            k.CloseConnection(&stuck.data);
            return 1;  // the next receive once the send has ended
        } else {
            k.GiveBackBuffer(data);
        }
        if (count < 4) {
            EXPECT_EQ(k.RecieveDataLent(conn, 100), 1);
        }
        return 1;
    };
    ASSERT_TRUE(c.Open(source.port()));
    ASSERT_TRUE(c.owner.WaitFor("recv", 3)) << source.Log();
    ASSERT_TRUE(stuck.owner.WaitFor("closing"));
    EXPECT_EQ(stuck.owner.Count("send"), 0u);
    RunOnNk(k, [&] { EXPECT_EQ(k.RecieveDataLent(&c.data, 100), 1); });
    ASSERT_TRUE(c.owner.WaitFor("recv", 4)) << source.Log();
    std::vector<std::string> got;
    for (const auto& r : c.owner.Reports())
        if (r.kind == "recv") got.push_back(r.data);
    EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "three", "four"}));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return lentNow().size() >= 4; }, std::chrono::seconds(20)));
    const std::vector<unsigned char*> given = lentNow();
    ASSERT_EQ(given.size(), 4u);
    // The first was still being sent while the second and third were lent.
    EXPECT_NE(given[1], given[0]);
    EXPECT_NE(given[2], given[0]);
}

TEST(NetworkKernelSSL, GivenAHandshakeDrivenByASend_WhenTheOwnerReceivesLater_ThenWhatWaitedComesInOneChunk) {
    // The owner's send drives the handshake, and nothing has read plaintext
    // yet, so no network read is due until the owner's (lent) receive: that
    // receive must make one, and it finds every record that waited in the
    // socket meanwhile.
    kvtest::CertFiles files = nktest::IssueLeaf({"idle", "localhost", {"localhost"}, {}, -3600, kDay, false});
    kvtest::ScriptPeer source(
        R"([{"expect":1},{"send":"one"},{"pause":0.05},{"send":"two"},{"pause":0.05},{"send":"three"},{"hold":1}])",
        {"--cert", files.cert, "--key", files.key});
    Kernel kernel;
    CNetworkKernelSSL& k = kernel.k;
    TlsConn c(k, "localhost");
    static unsigned char go[] = "x";
    c.onUp = [&](CConnectionData* conn) { EXPECT_EQ(k.SendData(conn, go, 1), 1); };
    c.owner.onRecv = [&](CConnectionData*, unsigned char* data, unsigned) {
        k.GiveBackBuffer(data);
        return 1;
    };
    ASSERT_TRUE(c.Open(source.port()));
    ASSERT_TRUE(c.owner.WaitFor("send")) << source.Log();
    std::this_thread::sleep_for(kvtest::Scaled(std::chrono::milliseconds(1000)));
    RunOnNk(k, [&] { EXPECT_EQ(k.RecieveDataLent(&c.data, 100), 1); });
    ASSERT_TRUE(c.owner.WaitFor("recv")) << source.Log();
    EXPECT_EQ(c.owner.Received(), "onetwothree");
}

TEST(NetworkKernelSSL, GivenAFailingHandshakeBesideATransfer_WhenBothRun_ThenTheTransferStaysWhole) {
    kvtest::CertFiles good = nktest::IssueLeaf({"side", "localhost", {"localhost"}, {}, -3600, kDay, false});
    kvtest::CertFiles bad = nktest::IssueLeaf({"sideself", "localhost", {"localhost"}, {}, -3600, kDay, true});
    kvtest::ScriptPeer sink(R"([{"sink_report":2000000},{"hold":1}])", {"--cert", good.cert, "--key", good.key});
    kvtest::OpensslServer badServer(bad.cert, bad.key, {"-www"});
    Kernel kernel;
    TlsConn transfer(kernel.k, "localhost");
    std::string payload(2000000, 'z');
    unsigned char report[128];
    const std::string expected = "2000000 " + Sha256Hex(payload) + "\n";
    transfer.onUp = [&](CConnectionData* conn) {
        EXPECT_EQ(kernel.k.SendData(conn, reinterpret_cast<unsigned char*>(&payload[0]), 2000000), 1);
        EXPECT_EQ(kernel.k.RecieveData(conn, report, static_cast<unsigned>(expected.size()), 1, 0), 1);
    };
    ASSERT_TRUE(transfer.Open(sink.port()));
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(FetchStatusPage(kernel, badServer.port(), "localhost"));
    ASSERT_TRUE(transfer.owner.WaitFor("recv"));
    EXPECT_EQ(transfer.owner.Received(), expected);
    EXPECT_EQ(transfer.owner.Count("closing"), 0u);
}

// The records go straight to the socket while it takes them, the rest from
// the kernel's buffers once a peer stops reading; either way the owner's
// send completes once, and what waits for the connection's writes to end
// runs after it.
TEST(NetworkKernelSSL, GivenSendsThatTheSocketTakesOrNot_WhenASendBoundEventWaits_ThenItRunsAfterTheWholeSend) {
    kvtest::CertFiles files = nktest::IssueLeaf({"direct", "localhost", {"localhost"}, {}, -3600, kDay, false});
    struct Case {
        const char* name;
        size_t size;
        const char* readerPause;
    } cases[] = {
        {"one record, taken at once", 1000, "0"},
        {"megabytes to a peer that stops reading", 6 << 20, "0.5"},
    };
    Kernel kernel;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const std::string script = std::string(R"([{"pause":)") + tc.readerPause + R"(},{"sink_report":)" +
                                   std::to_string(tc.size) + R"(},{"hold":1}])";
        kvtest::ScriptPeer sink(script, {"--cert", files.cert, "--key", files.key});
        TlsConn c(kernel.k, "localhost");
        std::string payload(tc.size, '\0');
        for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 13 + i / 4096);
        const std::string expected = std::to_string(tc.size) + " " + Sha256Hex(payload) + "\n";
        unsigned char report[128];
        c.onUp = [&](CConnectionData* conn) {
            EXPECT_EQ(kernel.k.SendData(conn, reinterpret_cast<unsigned char*>(&payload[0]),
                                        static_cast<unsigned>(payload.size())),
                      1);
            EXPECT_NE(kernel.k.SetUserCompleteEvent(conn, 7, nullptr, kNkEventNone), kNkEventNone);
            EXPECT_EQ(kernel.k.RecieveData(conn, report, static_cast<unsigned>(expected.size()), 1, 0), 1);
        };
        ASSERT_TRUE(c.Open(sink.port()));
        ASSERT_TRUE(c.owner.WaitFor("recv")) << sink.Log();
        ASSERT_TRUE(c.owner.WaitFor("user")) << sink.Log();
        EXPECT_EQ(c.owner.Received(), expected);
        std::vector<std::string> order;
        for (const nktest::Report& r : c.owner.Reports())
            if (r.kind == "send" || r.kind == "user") order.push_back(r.kind);
        EXPECT_EQ(order, (std::vector<std::string>{"send", "user"}));
        kernel.k.CloseConnection(&c.data);
        ASSERT_TRUE(c.owner.WaitFor("closing"));
    }
}

TEST(NetworkKernelSSL, GivenHostilePeers_WhenTalkingTls_ThenOnlyThatConnectionCloses) {
    kvtest::CertFiles files = nktest::IssueLeaf({"hostile", "localhost", {"localhost"}, {}, -3600, kDay, false});
    struct Case {
        const char* name;
        const char* script;
        bool tlsPeer;
    } cases[] = {
        {"garbage instead of a handshake", R"([{"expect":5},{"send":"HTTP/1.1 400 Bad Request\r\n\r\n"},{"hold":1}])", false},
        {"a record cut short", R"([{"expect":5},{"send_hex":"160303400002"},{"close":1}])", false},
        {"reset mid-handshake", R"([{"expect":5},{"reset":1}])", false},
        {"TLS close after the handshake", R"([{"close":1}])", true},
    };
    Kernel kernel;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        std::vector<std::string> extra;
        if (tc.tlsPeer) extra = {"--cert", files.cert, "--key", files.key};
        kvtest::ScriptPeer peer(tc.script, extra);
        TlsConn c(kernel.k, "localhost");
        unsigned char buf[16];
        c.onUp = [&](CConnectionData* conn) { EXPECT_EQ(kernel.k.RecieveData(conn, buf, 16, 0, 0), 1); };
        ASSERT_TRUE(c.Open(peer.port()));
        ASSERT_TRUE(c.owner.WaitFor("closing"));
        EXPECT_EQ(c.owner.Count("recv"), 0u);
        RunOnNk(kernel.k, [] {});
        EXPECT_EQ(c.data.m_dwFree.load(), 1u);
    }
}

TEST(NetworkKernelSSL, GivenCipherLists_WhenSet_ThenARefusedOneIsNamedOnceAndTheDefaultUsed) {
    kvtest::LogCapture log({"ccdll"});
    Kernel kernel;
    kernel.k.SetSslCipherList("RC4");
    EXPECT_EQ(kernel.k.GetSslCipherList(), "");
    EXPECT_TRUE(log.Contains("cipher list refused by OpenSSL, the default list is used: RC4"));
    kernel.k.SetSslCipherList("ECDHE-RSA-AES128-GCM-SHA256");
    EXPECT_EQ(kernel.k.GetSslCipherList(), "ECDHE-RSA-AES128-GCM-SHA256");
    kernel.k.SetSslCipherList("");
    EXPECT_EQ(kernel.k.GetSslCipherList(), "");
    // With the refused list the connection still comes up on the defaults.
    kernel.k.SetSslCipherList("RC4");
    kvtest::CertFiles files = nktest::IssueLeaf({"rc4", "localhost", {"localhost"}, {}, -3600, kDay, false});
    kvtest::OpensslServer server(files.cert, files.key, {"-www", "-tls1_2"});
    EXPECT_TRUE(FetchStatusPage(kernel, server.port(), "localhost"));
    EXPECT_EQ(log.Count("RC4"), 2u);  // one per SetSslCipherList, none per connection
}

TEST(NetworkKernelSSL, GivenTlsSetUpFailingAfterTheConnect_WhenConnecting_ThenOneFailedConnectAndClosed) {
    // A listener of our own: it sees the kernel's end of the connection.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t alen = sizeof(a);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &alen), 0);
    const int port = ntohs(a.sin_port);

    Kernel kernel;
    kvtest::LogCapture log({"ccdll"});
    kernel.k.ReleaseSslContext();  // TLS cannot be set up on any connection
    Conn c(kernel.k);
    c.data.m_bSSLConnect = 1;  // as for port 443: TLS is set up once connected
    c.data.m_lpNetworkKernelSSL = &kernel.k;
    c.data.m_dwPort = static_cast<uint32_t>(port);
    kernel.k.OutConnectionConnect("127.0.0.1", port, &c.data);
    const int peer = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(c.owner.WaitFor("out"));
    RunOnNk(kernel.k, [] {});
    const std::vector<nktest::Report> reports = c.owner.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].ok, 0u);  // the owner asked for TLS: without it, no connection
    EXPECT_EQ(c.data.m_bSSL, 0u);
    EXPECT_EQ(c.data.m_dwFree.load(), 1u);
    EXPECT_TRUE(log.Contains("CNetworkKernelSSL::OnOutConnection: SSL failed"));
    timeval tv{10, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    char byte;
    EXPECT_EQ(::recv(peer, &byte, 1, 0), 0);  // closed, nothing sent
    ::close(peer);
    ::close(listener);
    ASSERT_EQ(kernel.k.PrepareSslContext(), 1);
}

TEST(NetworkKernelSSL, GivenAnIncomingRecord_WhenTlsIsAsked_ThenRefused) {
    CConnectionData d;
    EXPECT_EQ(d.m_ssl.Create(0, &d, nullptr), 0);
    EXPECT_EQ(d.m_ssl.IsCreated(), 0);
}

}  // namespace

TEST(NetworkKernelSSL, GivenAServerCertificate_WhenClientsConnect_ThenTlsClientsAreServedAndOthersClosed) {
    Kernel kernel;
    std::string error;
    EXPECT_EQ(kernel.k.SetServerCertificate("/nonexistent.pem", "/nonexistent.key", &error), 0);
    EXPECT_NE(error.find("cannot load the certificate /nonexistent.pem"), std::string::npos) << error;
    kvtest::CertFiles leaf = nktest::IssueLeaf({"relay", "localhost", {"localhost"}, {"127.0.0.1"}, -3600, kDay, false});
    kvtest::CertFiles other = nktest::IssueLeaf({"other", "localhost", {"localhost"}, {}, -3600, kDay, false});
    EXPECT_EQ(kernel.k.SetServerCertificate(leaf.cert, other.key, &error), 0);
    EXPECT_NE(error.find("cannot load the private key " + other.key), std::string::npos) << error;
    EXPECT_EQ(kernel.k.HasServerCertificate(), 0);
    ASSERT_EQ(kernel.k.SetServerCertificate(leaf.cert, leaf.key, &error), 1) << error;

    static const char kReply[] = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    nktest::PoolOwner owner;
    CNetworkKernelSSL& k = kernel.k;
    owner.setup = [&k](nktest::Recorder& r) {
        auto buf = std::make_shared<std::vector<unsigned char>>(4096);
        r.onIn = [&k, buf](CConnectionData* c) {
            if (k.AcceptProtocolSSL(c)) k.RecieveData(c, buf->data(), 4096, 0, 0);
        };
        r.onRecv = [&k](CConnectionData* c, unsigned char*, unsigned) {
            return k.SendData(c, reinterpret_cast<unsigned char*>(const_cast<char*>(kReply)), sizeof(kReply) - 1);
        };
        r.onSend = [](CConnectionData*) { return 0; };
    };
    CConnectionDataPool pool;
    ASSERT_EQ(pool.Create(16, 4, &kernel.k, &owner, 1, "tls-listen"), 1);
    const int port = kvtest::FreeTcpPort();
    ASSERT_EQ(kernel.k.StartListen("127.0.0.1", port, &pool), 0);
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/";
    const std::string ca = nktest::TestCaDir() + "/ca.pem";
    std::string body;
    // Plain HTTP and TLS below 1.2 get no answer; a TLS client after them is served.
    EXPECT_NE(kvtest::Run({"curl", "-s", "--max-time", "10", "http://127.0.0.1:" + std::to_string(port) + "/"}, &body),
              0);
    EXPECT_NE(kvtest::Run({"curl", "-s", "--max-time", "10", "--cacert", ca, "--tlsv1.0", "--tls-max", "1.1", url},
                          &body),
              0);
    ASSERT_EQ(kvtest::Run({"curl", "-s", "--max-time", "10", "--cacert", ca, url}, &body), 0);
    EXPECT_EQ(body, "ok");
    ASSERT_EQ(kvtest::Run({"curl", "-s", "--max-time", "10", "--cacert", ca, "--tls-max", "1.2", url}, &body), 0);
    EXPECT_EQ(body, "ok");
    kernel.k.StopListen(0);
    pool.Destroy();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return owner.completes.load() == 1; }));
}
