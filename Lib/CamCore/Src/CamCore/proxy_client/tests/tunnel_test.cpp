// The remote service tunnel through the relay mock: the mock's raw port
// plays the viewer, the tunnel connects the service (nginx, socat, openssl
// s_server on 443) and passes bytes both ways.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <kvtest/netns.h>
#include <kvtest/nginx.h>
#include <kvtest/socat.h>
#include <proxy_client/RemoteService.h>

#include "relay_test_util.h"

using namespace cltest;

namespace {

// A viewer on the mock's raw port.
class RawClient {
public:
    explicit RawClient(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval tv{static_cast<time_t>(kvtest::Scaled(std::chrono::seconds(20)).count() / 1000), 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    }
    ~RawClient() { Close(); }
    bool ok() const { return ok_; }
    int fd() const { return fd_; }
    bool Send(const std::string& s) { return ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL) == ssize_t(s.size()); }
    // Reads until n bytes or the end; the end is reported through *eof.
    std::string Read(size_t n, bool* eof = nullptr) {
        std::string out;
        char buf[65536];
        while (out.size() < n) {
            const ssize_t r = ::recv(fd_, buf, std::min(sizeof(buf), n - out.size()), 0);
            if (r <= 0) {
                if (eof) *eof = r == 0;
                break;
            }
            out.append(buf, static_cast<size_t>(r));
        }
        return out;
    }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    bool ok_ = false;
};

struct Tunnel {
    Tunnel(kvtest::RelayMock& mock, CRemoteServiceServer* s) : server(s) {
        SetShortTimings();
        server->Address().Init(nullptr, "localhost", mock.port());
        started = server->Start(kUin, kPassword) == 1;
    }
    ~Tunnel() { server->Stop(); }
    bool WaitMain() { return kvtest::WaitUntil([&] { return server->IsMainLoggedIn(); }, std::chrono::seconds(20)); }
    std::unique_ptr<CRemoteServiceServer> server;
    bool started = false;
};

size_t Count(const kvtest::LogCapture& log, const std::string& line) {
    size_t n = 0;
    for (const std::string& l : log.Lines()) n += l == line;
    return n;
}

TEST(RemoteService, GivenNginxBehindTheTunnel_WhenFetching10MiB_ThenTheBytesArriveUnchanged) {
    kvtest::NginxServer nginx;
    std::string body(10 * 1024 * 1024, '\0');
    uint32_t x = 12345;
    for (char& c : body) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    nginx.AddFile("big.bin", body);
    auto mock = StartMock();
    Tunnel t(*mock, new CRemoteServiceServer("127.0.0.1", nginx.port(), 4));
    ASSERT_TRUE(t.started);
    ASSERT_TRUE(t.WaitMain()) << mock->Log();
    kvtest::TempDir dir;
    std::string out;
    ASSERT_EQ(kvtest::Run({kvtest::FindProgram("curl"), "-sS", "--max-time", "60", "-o", dir.file("got.bin"),
                           "http://127.0.0.1:" + std::to_string(mock->rawPort()) + "/big.bin"},
                          &out),
              0)
        << out << mock->Log();
    const std::string got = kvtest::ReadFile(dir.file("got.bin"));
    EXPECT_EQ(got.size(), body.size());
    EXPECT_TRUE(got == body);
}

// A service on loopback whose connections the test handles itself.
class LoopbackService {
public:
    LoopbackService() {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(listen_, 4) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("LoopbackService: cannot listen on loopback");
        port_ = ntohs(a.sin_port);
    }
    ~LoopbackService() { ::close(listen_); }
    int port() const { return port_; }
    // The next connection (-1 when none comes within the wait).
    int Accept() {
        pollfd p{listen_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(kvtest::Scaled(std::chrono::seconds(20)).count())) != 1) return -1;
        return ::accept(listen_, nullptr, nullptr);
    }

private:
    int listen_ = -1;
    int port_ = 0;
};

char StreamByte(size_t i) { return static_cast<char>((i * 131) ^ (i >> 13)); }

// Writes total bytes of the known stream to fd on a thread of its own,
// counting what the kernel took; ends its side of the connection after.
class StreamWriter {
public:
    StreamWriter(int fd, size_t total)
        : thread_([this, fd, total] {
              char buf[65536];
              for (size_t at = 0; at < total;) {
                  const size_t n = std::min(sizeof(buf), total - at);
                  for (size_t i = 0; i < n; ++i) buf[i] = StreamByte(at + i);
                  const ssize_t w = ::send(fd, buf, n, MSG_NOSIGNAL);
                  if (w <= 0) return;
                  at += static_cast<size_t>(w);
                  sent_ = at;
              }
              ::shutdown(fd, SHUT_WR);
          }) {}
    ~StreamWriter() { thread_.join(); }
    size_t sent() const { return sent_.load(); }

private:
    std::atomic<size_t> sent_{0};
    std::thread thread_;
};

// AddressSanitizer keeps freed memory in quarantine: there the resident size
// says nothing about what the tunnel holds.
#if defined(__SANITIZE_ADDRESS__)
const bool kResidentSizeTellsHoldings = false;
#else
const bool kResidentSizeTellsHoldings = true;
#endif

// The most a TCP receive buffer grows to here (the third figure of
// net.ipv4.tcp_rmem); 6 MiB when it cannot be read.
size_t ReceiveBufferMax() {
    std::ifstream rmem("/proc/sys/net/ipv4/tcp_rmem");
    size_t low = 0, initial = 0, most = 0;
    return rmem >> low >> initial >> most ? most : size_t(6) << 20;
}

size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

TEST(RemoteService, GivenASideThatStopsReading_WhenTheOtherWrites_ThenTheWriterStallsAndResumesIntact) {
    // Well over what the socket buffers on the way hold: about 15 MiB on a
    // quiet machine, nearly 40 MiB on a loaded one, where the receive
    // buffers of the two sides that forward grow further (up to the system's
    // largest each). Those two and the send buffers stay far below four of
    // the largest.
    const size_t total = std::max(size_t(40) << 20, 4 * ReceiveBufferMax());
    LoopbackService service;
    auto mock = StartMock();
    Tunnel t(*mock, new CRemoteServiceServer("127.0.0.1", service.port(), 4));
    ASSERT_TRUE(t.WaitMain());
    for (const bool fromService : {true, false}) {
        SCOPED_TRACE(fromService ? "the viewer stops reading" : "the service stops reading");
        RawClient viewer(mock->rawPort());
        ASSERT_TRUE(viewer.ok());
        const int serviceFd = service.Accept();
        ASSERT_GE(serviceFd, 0);
        timeval tv{static_cast<time_t>(kvtest::Scaled(std::chrono::seconds(20)).count() / 1000), 0};
        ::setsockopt(serviceFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        const int reader = fromService ? viewer.fd() : serviceFd;
        const size_t before = ResidentBytes();
        StreamWriter writer(fromService ? serviceFd : viewer.fd(), total);
        // Nothing is read: the writer stops once the buffers on the way are
        // full, and the tunnel holds no more than its own.
        size_t last = 0;
        int still = 0;
        EXPECT_TRUE(kvtest::WaitUntil(
            [&] {
                const size_t now = writer.sent();
                still = now > 0 && now == last ? still + 1 : 0;
                last = now;
                return still >= 10;
            },
            std::chrono::seconds(30), std::chrono::milliseconds(100)));
        EXPECT_LT(writer.sent(), total * 3 / 4);
        if (kResidentSizeTellsHoldings) {
            EXPECT_LT(ResidentBytes(), before + (8u << 20));
        }
        // Then the reader reads: every byte arrives, in order, and the end.
        std::string got;
        char buf[65536];
        for (;;) {
            const ssize_t r = ::recv(reader, buf, sizeof(buf), 0);
            if (r <= 0) break;
            got.append(buf, static_cast<size_t>(r));
        }
        EXPECT_EQ(writer.sent(), total);
        ASSERT_EQ(got.size(), total);
        size_t bad = 0;
        for (size_t i = 0; i < total; ++i) bad += got[i] != StreamByte(i);
        EXPECT_EQ(bad, 0u);
        ::close(serviceFd);
    }
}

TEST(RemoteService, GivenAnEchoService_WhenEitherSideCloses_ThenTheOtherClosesOnceAndFullSlotsRefuse) {
    const int echoPort = kvtest::FreeTcpPort();
    kvtest::SocatProcess echo({"TCP-LISTEN:" + std::to_string(echoPort) + ",bind=127.0.0.1,reuseaddr,fork", "EXEC:cat"},
                              echoPort);
    const int oncePort = kvtest::FreeTcpPort();
    // Answers its first five bytes, then ends the connection.
    kvtest::SocatProcess once(
        {"TCP-LISTEN:" + std::to_string(oncePort) + ",bind=127.0.0.1,reuseaddr,fork", "SYSTEM:head -c 5"}, oncePort);
    auto mock = StartMock();
    {
        kvtest::LogCapture log;
        // Two relay slots: the main connection and one tunnel.
        Tunnel t(*mock, new CRemoteServiceServer("127.0.0.1", echoPort, 2));
        ASSERT_TRUE(t.WaitMain());
        RawClient a(mock->rawPort());
        ASSERT_TRUE(a.ok());
        ASSERT_TRUE(a.Send("hello"));
        EXPECT_EQ(a.Read(5), "hello");
        RawClient b(mock->rawPort());
        EXPECT_TRUE(kvtest::WaitUntil([&] {
            return log.Contains("a connection for a viewer is not made: all its 2 connections are in use");
        }));
        ASSERT_TRUE(a.Send("again"));
        EXPECT_EQ(a.Read(5), "again");
        // The viewer leaves: the service connection is closed, once.
        a.Close();
        EXPECT_TRUE(kvtest::WaitUntil(
            [&] { return Count(log, "CRemoteServiceClientProcessor::NKOnClosingConnection") == 1; }))
            << Count(log, "CRemoteServiceClientProcessor::NKOnClosingConnection") << " "
            << Count(log, "CServiceProcessor::OnClosingConnection");
        EXPECT_EQ(Count(log, "CServiceProcessor::OnClosingConnection"), 1u);
    }
    {
        kvtest::LogCapture log;
        Tunnel t(*mock, new CRemoteServiceServer("127.0.0.1", oncePort, 4));
        ASSERT_TRUE(t.WaitMain());
        RawClient a(mock->rawPort());
        ASSERT_TRUE(a.Send("12345678"));
        bool eof = false;
        EXPECT_EQ(a.Read(100, &eof), "12345");
        EXPECT_TRUE(eof);
        EXPECT_TRUE(kvtest::WaitUntil([&] { return Count(log, "CServiceProcessor::OnClosingConnection") == 1; }));
        EXPECT_EQ(Count(log, "CRemoteServiceClientProcessor::NKOnClosingConnection"), 1u);
    }
}

TEST(RemoteService, GivenTargetsFromTheRelay_WhenTheTargetPacketVaries_ThenOnlyWellFormedListedOnesAreDialled) {
    auto mock = StartMock();
    const std::string host127(127, 'h');
    const std::string host128(128, 'h');
    struct Case {
        const char* name;
        std::string payload;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"127-byte host", host127 + std::string(1, '\0') + U32(80), "Tunnel to "},
        {"128-byte host", host128 + std::string(1, '\0') + U32(80), "the relay's request names no service"},
        {"no port", std::string("localhost") + std::string(1, '\0') + "ab", "the relay's request names no service"},
        {"3000 bytes", std::string(3000, 'x'), "the relay's request names no service"},
        {"not listed", std::string("localhost") + std::string(1, '\0') + U32(81), "is not among the tunnel's targets"},
    };
    Tunnel t(*mock, new CRemoteServiceServer(4, {{host127, 80}}));
    ASSERT_TRUE(t.WaitMain());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mock->Command("{\"cmd\":\"raw104\",\"target\":\"" + Hex(c.payload) + "\"}");
        kvtest::LogCapture log;
        RawClient a(mock->rawPort());
        bool eof = false;
        EXPECT_EQ(a.Read(1, &eof), "");
        EXPECT_TRUE(eof);
        EXPECT_TRUE(log.Contains(c.line));
    }
}

// The kernel speaks TLS to port 443 only, so the service must listen on 443,
// which belongs to the whole machine: another program there (this test in
// another checkout) would take the tunnel's connection, and the service here
// could not listen at all. The service, the relay and the tunnel run in a
// network namespace of their own instead.
TEST(RemoteService, GivenAServiceOn443_WhenTunnelling_ThenTheServiceIsReachedOverTls) {
    kvtest::NetNamespace ns;
    ns.RunInside([] {
        kvtest::LeafOptions leaf;
        leaf.name = "service443";
        leaf.commonName = "localhost";
        leaf.dnsNames = {"localhost"};
        auto mock = StartMock();
        const kvtest::CertFiles files = nktest::IssueLeaf(leaf);
        kvtest::TempDir www;
        kvtest::WriteFile(www.file("hello.txt"), "hello over tls\n");
        kvtest::Process server({kvtest::FindProgram("openssl"), "s_server", "-accept", "127.0.0.1:443", "-cert",
                                files.cert, "-key", files.key, "-WWW", "-quiet"},
                               www.file("s_server.log"), www.path());
        // Listening, and it is this server that listens.
        ASSERT_TRUE(kvtest::WaitForServerPort(server, 443) && server.Running())
            << kvtest::ReadFile(www.file("s_server.log"));
        mock->Command("{\"cmd\":\"raw104\",\"target\":\"" + Hex(std::string("localhost") + '\0' + U32(443)) + "\"}");
        Tunnel t(*mock, new CRemoteServiceServer(4, {{"localhost", 443}}));
        ASSERT_TRUE(t.WaitMain());
        RawClient a(mock->rawPort());
        ASSERT_TRUE(a.Send("GET /hello.txt HTTP/1.0\r\n\r\n"));
        // The service ends the connection right after the file: all of it
        // arrives, then the end.
        bool eof = false;
        const std::string reply = a.Read(4096, &eof);
        const std::string tail = "\r\n\r\nhello over tls\n";
        EXPECT_TRUE(reply.size() >= tail.size() && reply.compare(reply.size() - tail.size(), tail.size(), tail) == 0)
            << reply;
        EXPECT_TRUE(eof);
    });
}

TEST(RemoteService, GivenFrontSettings_WhenStarting_ThenPortsAreCheckedAndTheAccountCarriesItsHighByte) {
    auto mock = StartMock();
    CRemoteServiceServer2 front;
    CRemoteServiceServer2::Settings s;
    s.proxyHost = "localhost";
    s.proxyPort = 0;
    s.uin = kUin;
    s.password = kPassword;
    EXPECT_FALSE(front.Start(s));
    s.proxyPort = 65536;
    EXPECT_FALSE(front.Start(s));
    EXPECT_EQ(front.Server(), nullptr);
    SetShortTimings();
    s.proxyPort = mock->port();
    s.serviceHost = "";
    s.servicePort = 8080;
    ASSERT_TRUE(front.Start(s));
    EXPECT_EQ(front.Server()->ServiceHost(), "127.0.0.1");
    EXPECT_EQ(front.Server()->ServicePort(), 22);
    // The default high byte 1: the relay sees 1 << 56 | 77 (and refuses it).
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        return Logins(*mock, false) > 0 && State(*mock)["logins"][0]["head"].asString().find(
                                               "/proxy/1/server/72057594037928013/0 ") != std::string::npos;
    }));
    // A second start replaces the server only once the new one runs.
    CRemoteServiceServer* first = front.Server();
    s.uinHighByte = 0;
    ASSERT_TRUE(front.Start(s));
    EXPECT_NE(front.Server(), first);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return front.Server()->IsMainLoggedIn(); }));
    front.Stop();
    EXPECT_EQ(front.Server(), nullptr);
}

}  // namespace
