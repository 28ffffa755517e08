// Moving bytes from one connection to another inside the operating system
// (SpliceData), against socat peers on loopback.
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <kvtest/socat.h>

#include "nk_test_util.h"

namespace {

using nktest::Conn;
using nktest::Kernel;
using nktest::RunOnNk;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(NetworkKernelSplice, GivenTwoPlainConnections_WhenSpliced_ThenEveryByteArrivesInOrderAndTheEndIsTheSources) {
    kvtest::TempDir dir;
    std::string data(3 * 1024 * 1024 + 123, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7919) >> 3);
    std::ofstream(dir.file("src"), std::ios::binary) << data;
    const int srcPort = kvtest::FreeTcpPort(), dstPort = kvtest::FreeTcpPort();
    // fork: the start's probe of the port is a connection of its own.
    kvtest::SocatProcess source({"TCP-LISTEN:" + std::to_string(srcPort) + ",bind=127.0.0.1,reuseaddr,fork",
                                 "OPEN:" + dir.file("src") + ",rdonly"},
                                srcPort);
    kvtest::SocatProcess sink({"-u", "TCP-LISTEN:" + std::to_string(dstPort) + ",bind=127.0.0.1,reuseaddr,fork",
                               "OPEN:" + dir.file("dst") + ",creat,wronly,append"},
                              dstPort);
    Kernel kernel;
    Conn from(kernel.k), to(kernel.k);
    ASSERT_TRUE(nktest::ConnectAndWait(kernel.k, to, "127.0.0.1", dstPort));
    // Each move is reported as a send on the target and starts the next.
    to.owner.onSend = [&](CConnectionData*) { return kernel.k.SpliceData(&from.data, &to.data, 65536) == 1 ? 1 : 0; };
    ASSERT_TRUE(nktest::ConnectAndWait(kernel.k, from, "127.0.0.1", srcPort));
    RunOnNk(kernel.k, [&] {
        EXPECT_EQ(kernel.k.SpliceData(&from.data, &to.data, 65536), 1);
        // One move at a time, and no receive or send meanwhile.
        EXPECT_EQ(kernel.k.SpliceData(&from.data, &to.data, 65536), 0);
        unsigned char b[4];
        EXPECT_EQ(kernel.k.RecieveData(&from.data, b, 4, 0, 0), 0);
        EXPECT_EQ(kernel.k.SendData(&to.data, b, 4), 0);
    });
    // The source's end closes the source only; what it sent is through.
    ASSERT_TRUE(from.owner.WaitFor("closing"));
    EXPECT_EQ(from.owner.Count("recv"), 0u);
    EXPECT_GE(to.owner.Count("send"), data.size() / 65536);
    EXPECT_EQ(to.owner.Count("closing"), 0u);
    kernel.k.CloseConnection(&to.data);
    ASSERT_TRUE(to.owner.WaitFor("closing"));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ReadFile(dir.file("dst")).size() >= data.size(); }));
    EXPECT_TRUE(ReadFile(dir.file("dst")) == data);
}

TEST(NetworkKernelSplice, GivenATargetThatEnds_WhileBytesFlow_ThenTheSourceEndsToo) {
    // The target closed by its owner, or by its peer (a write then meets a
    // broken pipe, whose signal must not end the process). The source never
    // stops sending.
    for (const bool peerCloses : {false, true}) {
        SCOPED_TRACE(peerCloses ? "the peer closes" : "the owner closes");
        const int sourcePort = kvtest::FreeTcpPort(), sinkPort = kvtest::FreeTcpPort();
        kvtest::SocatProcess source({"-U", "TCP-LISTEN:" + std::to_string(sourcePort) + ",bind=127.0.0.1,reuseaddr,fork",
                                     "OPEN:/dev/zero"},
                                    sourcePort);
        kvtest::SocatProcess sink({"TCP-LISTEN:" + std::to_string(sinkPort) + ",bind=127.0.0.1,reuseaddr,fork",
                                   peerCloses ? "SYSTEM:true" : "OPEN:/dev/null"},
                                  sinkPort);
        Kernel kernel;
        Conn from(kernel.k), to(kernel.k);
        to.owner.onSend = [&](CConnectionData*) { return kernel.k.SpliceData(&from.data, &to.data, 65536) == 1 ? 1 : 0; };
        ASSERT_TRUE(nktest::ConnectAndWait(kernel.k, from, "127.0.0.1", sourcePort));
        ASSERT_TRUE(nktest::ConnectAndWait(kernel.k, to, "127.0.0.1", sinkPort));
        RunOnNk(kernel.k, [&] { EXPECT_EQ(kernel.k.SpliceData(&from.data, &to.data, 65536), 1); });
        if (!peerCloses) {
            ASSERT_TRUE(to.owner.WaitFor("send", 3));
            kernel.k.CloseConnection(&to.data);
        }
        ASSERT_TRUE(to.owner.WaitFor("closing"));
        ASSERT_TRUE(from.owner.WaitFor("closing"));
        EXPECT_EQ(from.owner.Count("recv"), 0u);
    }
}

TEST(NetworkKernelSplice, GivenATlsConnection_WhenSpliced_ThenTheCallerIsToldToCopy) {
    const int port = kvtest::FreeTcpPort();
    kvtest::SocatTcpEcho echo(port);
    Kernel kernel;
    Conn a(kernel.k), b(kernel.k);
    ASSERT_TRUE(nktest::ConnectAndWait(kernel.k, a, "127.0.0.1", port));
    ASSERT_TRUE(nktest::ConnectAndWait(kernel.k, b, "127.0.0.1", port));
    RunOnNk(kernel.k, [&] {
        b.data.m_bSSLConnect = 1;  // as a connection that asked for TLS
        EXPECT_EQ(kernel.k.SpliceData(&a.data, &b.data, 65536), -1);
        EXPECT_EQ(kernel.k.SpliceData(&b.data, &a.data, 65536), -1);
        b.data.m_bSSLConnect = 0;
        EXPECT_EQ(kernel.k.SpliceData(&a.data, &a.data, 65536), 0);  // not to itself
        EXPECT_EQ(kernel.k.SpliceData(&a.data, nullptr, 65536), 0);
    });
}

}  // namespace
