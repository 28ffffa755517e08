#include "test_support.h"

#include <orvlog/syslogappender.h>
#include <orvlog/udpappender.h>

#include <kvtest/kvtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <regex>

using namespace orvlog;

namespace {

boost::shared_ptr<LogRecord> Pushed(Severity severity, const std::string& text) {
    return orvlog_test::Pushed(severity, text, {"net", "peer"});
}

// A datagram socket the test reads from: UDP on 127.0.0.1 or a Unix path.
class DatagramPeer {
public:
    // UDP on the given port (0: any free one).
    explicit DatagramPeer(int port) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) ADD_FAILURE() << "bind udp " << port;
        socklen_t len = sizeof(a);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    // Unix datagram socket at path, like the system log's.
    explicit DatagramPeer(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof(a.sun_path) - 1);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) ADD_FAILURE() << "bind " << path;
    }
    ~DatagramPeer() { ::close(fd_); }

    unsigned short port() const { return static_cast<unsigned short>(port_); }

    // One datagram, or "" when none came within the time-out.
    std::string Receive(int timeoutMs = 5000) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1) return "";
        char buf[65536];
        const ssize_t n = ::recv(fd_, buf, sizeof(buf), 0);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

class NetAppenderTest : public orvlog_test::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        FixStamps();
    }
};

TEST_F(NetAppenderTest, UdpSendsOneDatagramPerLine) {
    DatagramPeer peer(0);
    UdpAppender appender("127.0.0.1", peer.port());
    const std::string big(8000, 'b');
    appender.Append(*Pushed(Info, "first"));
    appender.Append(*Pushed(Error, big));
    EXPECT_EQ("I [2024-03-05 07:08:09.010][t:1234](net.peer):first\n", peer.Receive());
    EXPECT_EQ("E [2024-03-05 07:08:09.010][t:1234](net.peer):" + big + "\n", peer.Receive());
}

TEST_F(NetAppenderTest, UdpWithoutTargetNeverSendsAndStaysQuiet) {
    ::testing::internal::CaptureStderr();
    for (const auto& target : {std::make_pair(std::string(), 5000), std::make_pair(std::string("127.0.0.1"), 0)}) {
        UdpAppender appender(target.first, static_cast<unsigned short>(target.second));
        EXPECT_NO_THROW(appender.Append(*Pushed(Info, "nowhere")));
    }
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
    UdpSender sender;
    EXPECT_FALSE(sender.Create("0.0.0.0", 5000));
    EXPECT_FALSE(sender.Create("localhost", 5000));  // numeric addresses only
    EXPECT_FALSE(sender.Create(nullptr, 5000));
    const char* parts[5] = {"a", "b", "c", "d", "e"};
    size_t sizes[5] = {1, 1, 1, 1, 1};
    ASSERT_TRUE(sender.Create("127.0.0.1", 9));
    EXPECT_FALSE(sender.Send(parts, sizes, 5));
}

TEST_F(NetAppenderTest, UdpToClosedPortReportsOnceAndRecoversWhenThePeerComes) {
    const int port = kvtest::FreeUdpPort();
    UdpAppender appender("127.0.0.1", static_cast<unsigned short>(port));
    ::testing::internal::CaptureStderr();
    // Each refused send closes the socket; the next record opens a new one.
    for (int i = 0; i < 20; ++i) EXPECT_NO_THROW(appender.Append(*Pushed(Info, "refused")));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("127.0.0.1:" + std::to_string(port))) << err;
    EXPECT_EQ(err.find("orvlog:"), err.rfind("orvlog:"));

    DatagramPeer peer(port);
    std::string got;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        appender.Append(*Pushed(Info, "back"));
        got = peer.Receive(50);
        return !got.empty();
    }));
    EXPECT_EQ("I [2024-03-05 07:08:09.010][t:1234](net.peer):back\n", got);
}

TEST_F(NetAppenderTest, SyslogEntriesCarryPriorityIdentityAndShortHeader) {
    kvtest::TempDir dir;
    DatagramPeer log(dir.file("log"));
    SyslogCtrlBlock::SetSocketPath(dir.file("log"));
    EXPECT_EQ(dir.file("log"), SyslogCtrlBlock::GetSocketPath());
    const std::string ident40 = std::string(32, 'i') + "CUTCUTCU";
    SyslogAppender first(ident40);
    SyslogAppender second("other-ident");  // the first identity holds for the process
    const struct {
        Severity severity;
        int priority;  // facility user (8) + level
    } cases[] = {{Fatal, 8}, {Info, 14}, {Trace, 15}, {Debug, 15}, {Warning, 12}, {Error, 11}};
    const std::string pid = std::to_string(::getpid());
    for (const auto& c : cases) {
        second.Append(*Pushed(c.severity, "entry"));
        const std::string got = log.Receive();
        const std::regex expected("<" + std::to_string(c.priority) +
                                  ">[A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d " + std::string(32, 'i') + "\\[" +
                                  pid + "\\]: \\[t:1234\\]\\(net\\.peer\\):entry");
        EXPECT_TRUE(std::regex_match(got, expected)) << got;
    }
    EXPECT_EQ(0, SeverityToSyslogSeverity(static_cast<Severity>(0)));
    EXPECT_EQ(0, SeverityToSyslogSeverity(static_cast<Severity>(64)));
    EXPECT_EQ(6, SeverityToSyslogSeverity(Info | Error));
}

TEST_F(NetAppenderTest, MissingSyslogSocketIsReportedOnceAndLaterFound) {
    kvtest::TempDir dir;
    const std::string path = dir.file("dev-log");
    SyslogCtrlBlock::SetSocketPath(path);
    SyslogAppender appender("orvtest");
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 5; ++i) EXPECT_NO_THROW(appender.Append(*Pushed(Error, "lost")));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find(path)) << err;
    EXPECT_EQ(err.find("orvlog:"), err.rfind("orvlog:"));
    DatagramPeer log(path);
    appender.Append(*Pushed(Error, "found"));
    const std::string got = log.Receive();
    EXPECT_EQ("found", got.substr(got.size() - 5));
}

}  // namespace
