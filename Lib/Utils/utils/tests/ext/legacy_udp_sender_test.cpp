// The legacy UDP sender against socat receiving on loopback.
#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "kvtest/kvtest.h"
#include "utils/legacy/udp_sender.h"

namespace {

// socat writing every datagram it receives on 127.0.0.1:port into a file.
struct UdpSink {
    kvtest::TempDir dir;
    int port = kvtest::FreeUdpPort();
    std::unique_ptr<kvtest::Process> socat;
    UdpSink() {
        std::string prog = kvtest::FindProgram("socat");
        if (prog.empty()) throw std::runtime_error("socat is not installed");
        socat.reset(new kvtest::Process({prog, "-u", "UDP4-RECV:" + std::to_string(port) + ",bind=127.0.0.1",
                                         "OPEN:" + dir.file("got") + ",creat,append"},
                                        dir.file("log")));
    }
    // Sends until socat has written something (it may not be bound yet).
    std::string Deliver(UdpSender& s, const std::string& text) {
        kvtest::WaitUntil([&] {
            s.Send(text.data(), static_cast<int>(text.size()));
            return !kvtest::ReadFile(dir.file("got")).empty();
        });
        return kvtest::ReadFile(dir.file("got"));
    }
};

}  // namespace

TEST(LegacyUdpSender, GivenUdpAddress_ThenBareDatagramsReachThePeer) {
    UdpSink sink;
    UdpSender s;
    EXPECT_FALSE(s.Send("x", 1));
    ASSERT_TRUE(s.Create(("udp://127.0.0.1:" + std::to_string(sink.port)).c_str()));
    EXPECT_EQ("", s.Prefix());
    std::string got = sink.Deliver(s, "hello");
    EXPECT_EQ(0u, got.find("hello"));
    struct {
        const char* address;
    } bad[] = {{"udp://127.0.0.1"}, {"udp://localhost:514"}, {"tcp://127.0.0.1:514"}, {"udp://0.0.0.0:514"},
               {"not a url"}};
    for (auto& b : bad) EXPECT_FALSE(s.Create(b.address)) << b.address;
    EXPECT_FALSE(s.Send("x", 1));  // a failed Create leaves it closed
}

TEST(LegacyUdpSender, GivenSyslogAddress_ThenRfc5424HeaderWithPriority) {
    char host[256] = {};
    gethostname(host, sizeof(host) - 1);
    const std::string pid = std::to_string(::getpid());
    UdpSender s;
    struct {
        std::string query;
        std::string prefix;
    } cases[] = {
        {"?facility=local3&severity=err&appname=kv&msgid=M1", "<155>1 - " + std::string(host) + " kv " + pid + " M1 - "},
        {"?facility=LOCAL3&APPNAME=kv", "<142>1 - " + std::string(host) + " kv " + pid + " - - "},
        {"?facility=30&severity=7&appname=kv", "<247>1 - " + std::string(host) + " kv " + pid + " - - "},
    };
    for (auto& c : cases) {
        ASSERT_TRUE(s.Create(("syslog-udp://127.0.0.1:5514/" + c.query).c_str())) << c.query;
        EXPECT_EQ(c.prefix, s.Prefix()) << c.query;
    }
    UdpSink sink;
    ASSERT_TRUE(s.Create(("syslog-udp://127.0.0.1:" + std::to_string(sink.port)).c_str()));
    std::string got = sink.Deliver(s, "started");
    EXPECT_EQ(0u, got.find("<142>1 - " + std::string(host) + " utils_ext_tests " + pid + " - - started")) << got;
    ASSERT_TRUE(s.Create("syslog-udp://127.0.0.1"));  // port 514 when none is given
}
