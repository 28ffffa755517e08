// The socket wrapper, plain and over TLS against `openssl s_server`, and the
// certificate checks with certificates made here.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include "kvtest/kvtest.h"
#include "kvtest/log_capture.h"
#include "kvtest/openssl_server.h"
#include "kvtest/test_certs.h"
#include "utils/openssl_utils.h"
#include "utils/socket.h"

namespace {

using utils::impl::Socket;

sockaddr_in TlsLoopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A listening loopback socket; Accept gives the server side of a connection.
struct TlsListener {
    int fd = -1;
    int port = 0;
    TlsListener() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = TlsLoopback(0);
        socklen_t len = sizeof(a);
        EXPECT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)));
        EXPECT_EQ(0, ::listen(fd, 4));
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~TlsListener() { ::close(fd); }
    int Accept() { return ::accept(fd, nullptr, nullptr); }
};

bool TlsWait(int fd, int rc, int ms = 5000) {
    pollfd p{fd, static_cast<short>(rc == 3 ? POLLIN : POLLOUT), 0};
    return ::poll(&p, 1, ms) == 1;
}

// Connects to the port, runs the handshake for host with verify, sends one
// HTTP GET and reads until the peer closes. Result codes tell how far it got.
enum TlsOutcome { kTlsOk = 0, kTlsSetupFailed = 10, kTlsHandshakeFailed = 11, kTlsIoFailed = 12, kTlsConnectFailed = 13 };

int TlsClientSession(int port, const char* host, bool verify, std::string* response) {
    Socket s;
    if (s.Create(AF_INET, SOCK_STREAM, 0, true) != 0) return kTlsConnectFailed;
    sockaddr_in a = TlsLoopback(port);
    int rc = s.Connect(reinterpret_cast<sockaddr*>(&a), sizeof(a));
    if (rc == 2) {
        if (!TlsWait(s.Descriptor(), 4) || s.IsError()) return kTlsConnectFailed;
    } else if (rc != 0) {
        return kTlsConnectFailed;
    }
    if (s.InitializeSecureData(host, verify) != 0) return kTlsSetupFailed;
    for (;;) {
        rc = s.SecureConnect();
        if (rc == 0) break;
        if ((rc == 3 || rc == 4) && TlsWait(s.Descriptor(), rc)) continue;
        return kTlsHandshakeFailed;
    }
    std::string req = "GET / HTTP/1.0\r\n\r\n";
    size_t off = 0;
    while (off < req.size()) {
        size_t n = 0;
        rc = s.Send(req.data() + off, req.size() - off, &n);
        if (rc == 0) off += n;
        else if ((rc == 3 || rc == 4) && TlsWait(s.Descriptor(), rc)) continue;
        else return kTlsIoFailed;
    }
    char buf[4096];
    for (;;) {
        size_t n = 0;
        rc = s.Recv(buf, sizeof(buf), &n);
        if (rc == 0) response->append(buf, n);
        else if (rc == 1) return kTlsOk;
        else if ((rc == 3 || rc == 4) && TlsWait(s.Descriptor(), rc)) continue;
        else return response->empty() ? kTlsIoFailed : kTlsOk;
    }
}

// Runs the session in a child process so that the CA settings, which the
// library reads from the environment once per process, can differ per case.
int TlsInChild(int port, const std::string& host, bool verify, const std::map<std::string, std::string>& env,
               bool changeEnvAfterFirstUse = false) {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGPIPE, SIG_IGN);
        for (const char* n : {"KORAVEL_OPENSSL_CA_FILE", "KORAVEL_OPENSSL_CA_PATH",
                              "KORAVEL_OPENSSL_SUPPRESS_CA_VERIFICATION", "KORAVEL_OPENSSL_STRICT_CA_VERIFICATION"})
            ::unsetenv(n);
        for (auto& kv : env) ::setenv(kv.first.c_str(), kv.second.c_str(), 1);
        utils::InitializeOpensslLibrary();
        if (changeEnvAfterFirstUse) ::setenv("KORAVEL_OPENSSL_SUPPRESS_CA_VERIFICATION", "1", 1);
        std::string response;
        int rc = TlsClientSession(port, host.c_str(), verify, &response);
        if (rc == kTlsOk && response.find("HTTP/1.0 200 ok") == std::string::npos) rc = kTlsIoFailed;
        ::_exit(rc);
    }
    int status = 0;
    bool done = kvtest::WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(20));
    if (!done) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

class TlsCertTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new kvtest::TempDir;
        ca_ = new kvtest::TestCa(dir_->path());
    }
    static void TearDownTestSuite() {
        delete ca_;
        delete dir_;
    }
    static kvtest::TempDir* dir_;
    static kvtest::TestCa* ca_;
};
kvtest::TempDir* TlsCertTest::dir_ = nullptr;
kvtest::TestCa* TlsCertTest::ca_ = nullptr;

}  // namespace

TEST(SocketPlain, GivenClosedPeer_WhenRecv_ThenClosedAndNoCount) {
    TlsListener l;
    Socket s;
    ASSERT_EQ(0, s.Create(AF_INET, SOCK_STREAM, 0, false));
    sockaddr_in a = TlsLoopback(l.port);
    ASSERT_EQ(0, s.Connect(reinterpret_cast<sockaddr*>(&a), sizeof(a)));
    ::close(l.Accept());
    char buf[8];
    size_t n = 77;
    EXPECT_EQ(1, s.Recv(buf, sizeof(buf), &n));
    EXPECT_EQ(77u, n);
}

TEST(SocketPlain, GivenNonBlockingSocket_WhenNoDataOrFullBuffer_ThenWaitCodes) {
    TlsListener l;
    Socket s;
    ASSERT_EQ(0, s.Create(AF_INET, SOCK_STREAM, 0, true));
    sockaddr_in a = TlsLoopback(l.port);
    int rc = s.Connect(reinterpret_cast<sockaddr*>(&a), sizeof(a));
    ASSERT_TRUE(rc == 0 || rc == 2);
    int peer = l.Accept();
    ASSERT_TRUE(TlsWait(s.Descriptor(), 4));
    EXPECT_FALSE(s.IsError());
    char buf[65536] = {};
    size_t n = 0;
    EXPECT_EQ(3, s.Recv(buf, sizeof(buf), &n));
    EXPECT_EQ(3, s.Peek(buf, sizeof(buf), &n));
    int sendRc = 0;
    for (int i = 0; i < 10000 && (sendRc = s.Send(buf, sizeof(buf), &n)) == 0; ++i) {
    }
    EXPECT_EQ(4, sendRc);
    ::close(peer);
}

TEST(SocketPlain, GivenDetachedDescriptor_WhenSocketGoes_ThenDescriptorStaysOpen) {
    int fd;
    {
        Socket s;
        ASSERT_EQ(0, s.Create(AF_INET, SOCK_DGRAM, 0, false));
        fd = s.Detach();
        EXPECT_EQ(-1, s.Descriptor());
        EXPECT_EQ(0, s.Close());
        EXPECT_EQ(0, s.Close());
    }
    EXPECT_NE(-1, ::fcntl(fd, F_GETFD));
    ::close(fd);
}

TEST(SocketPlain, GivenRefusedPort_WhenConnect_ThenFailureOrPendingError) {
    int port = kvtest::FreeTcpPort();
    Socket s;
    ASSERT_EQ(0, s.Create(AF_INET, SOCK_STREAM, 0, true));
    sockaddr_in a = TlsLoopback(port);
    int rc = s.Connect(reinterpret_cast<sockaddr*>(&a), sizeof(a));
    if (rc == 2) {
        ASSERT_TRUE(TlsWait(s.Descriptor(), 4));
        EXPECT_TRUE(s.IsError());
    } else {
        EXPECT_EQ(-1, rc);
    }
}

TEST(OpensslErrors, GivenQueuedErrors_WhenStackStrWithZeroLines_ThenEmptyAndCleared) {
    ERR_raise(ERR_LIB_SSL, SSL_R_BAD_LENGTH);
    ERR_raise(ERR_LIB_SSL, SSL_R_BAD_LENGTH);
    EXPECT_EQ("", utils::GetErrorStackStr(0, true));
    EXPECT_EQ(0u, ERR_peek_error());
    ERR_raise(ERR_LIB_SSL, SSL_R_BAD_LENGTH);
    ERR_raise(ERR_LIB_SSL, SSL_R_BAD_LENGTH);
    std::string all = utils::GetErrorStackStr(-1, false);
    EXPECT_EQ(0u, ERR_peek_error());  // printing takes the entries off the queue
    ERR_raise(ERR_LIB_SSL, SSL_R_BAD_LENGTH);
    ERR_raise(ERR_LIB_SSL, SSL_R_BAD_LENGTH);
    std::string one = utils::GetErrorStackStr(1, true);
    EXPECT_FALSE(one.empty());
    EXPECT_LT(one.size(), all.size()) << all;
    EXPECT_EQ(0u, ERR_peek_error());
}

TEST(CertHostname, NameRuleTable) {
    struct Case {
        const char* pattern;
        const char* host;
        bool match;
    } cases[] = {
        {"*.b.c", "a.b.c", true},
        {"*.b.c", "A.B.C", true},
        {"*.b.c", "x.a.b.c", false},
        {"*.b.c", "b.c", false},
        {"*.b.c", ".b.c", false},
        {"host.example", "HOST.Example", true},
        {"host.example", "host.example.evil", false},
        {"f*.b.c", "foo.b.c", false},   // no partial-label wildcards
        {"*o.b.c", "foo.b.c", false},
        {"a.*.c", "a.b.c", false},      // only the left-most label
        {"*.com", "example.com", false},  // never for a single remaining label
        {"*", "localhost", false},
        {"*.0.0.1", "127.0.0.1", false},  // wildcards never match addresses
        {nullptr, "a", false},
        {"a", nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.match, utils::CertHostnameCompare(c.pattern, c.host))
            << (c.pattern ? c.pattern : "null") << " vs " << (c.host ? c.host : "null");
}

TEST_F(TlsCertTest, ChainAndHostCasesAgainstSServer) {
    const long day = 86400;
    struct Case {
        const char* what;
        kvtest::LeafOptions leaf;
        const char* host;
        bool verify;
        std::map<std::string, std::string> env;  // "CA" stands for the test CA file
        int expected;
    } cases[] = {
        {"trusted", {"trusted", "localhost", {"localhost"}, {}}, "localhost", true, {{"KORAVEL_OPENSSL_CA_FILE", "CA"}}, kTlsOk},
        {"trusted via CA directory", {"dirca", "localhost", {"localhost"}, {}}, "localhost", true, {{"KORAVEL_OPENSSL_CA_PATH", "CADIR"}}, kTlsOk},
        {"wrong host", {"wronghost", "localhost", {"localhost"}, {}}, "other.example", true, {{"KORAVEL_OPENSSL_CA_FILE", "CA"}}, kTlsHandshakeFailed},
        {"wildcard", {"wild", "", {"*.kv.test"}, {}}, "cam1.kv.test", true, {{"KORAVEL_OPENSSL_CA_FILE", "CA"}}, kTlsOk},
        {"wildcard two labels deep", {"wild2", "", {"*.kv.test"}, {}}, "a.cam1.kv.test", true, {{"KORAVEL_OPENSSL_CA_FILE", "CA"}}, kTlsHandshakeFailed},
        {"partial wildcard", {"partial", "", {"f*.kv.test"}, {}}, "foo.kv.test", true, {{"KORAVEL_OPENSSL_CA_FILE", "CA"}}, kTlsHandshakeFailed},
        {"IP SAN", {"ipsan", "", {}, {"127.0.0.1"}}, "127.0.0.1", true, {{"KORAVEL_OPENSSL_CA_FILE", "CA"}}, kTlsOk},
        {"IP in DNS SAN only", {"ipdns", "127.0.0.1", {"127.0.0.1"}, {}}, "127.0.0.1", true, {{"KORAVEL_OPENSSL_CA_FILE", "CA"}}, kTlsHandshakeFailed},
        {"only IP SANs, CN equals host", {"ipcn", "localhost", {}, {"127.0.0.1"}}, "localhost", true, {{"KORAVEL_OPENSSL_CA_FILE", "CA"}}, kTlsHandshakeFailed},
        {"no SAN, CN matches", {"cnonly", "localhost", {}, {}}, "localhost", true, {{"KORAVEL_OPENSSL_CA_FILE", "CA"}}, kTlsOk},
        {"expired", {"expired", "localhost", {"localhost"}, {}, -10 * day, -day}, "localhost", true, {{"KORAVEL_OPENSSL_CA_FILE", "CA"}}, kTlsHandshakeFailed},
        {"not yet valid", {"future", "localhost", {"localhost"}, {}, day, 10 * day}, "localhost", true, {{"KORAVEL_OPENSSL_CA_FILE", "CA"}}, kTlsHandshakeFailed},
        {"not yet valid, strict", {"future2", "localhost", {"localhost"}, {}, day, 10 * day}, "localhost", true, {{"KORAVEL_OPENSSL_CA_FILE", "CA"}, {"KORAVEL_OPENSSL_STRICT_CA_VERIFICATION", "1"}}, kTlsHandshakeFailed},
        {"self-signed", {"selfsigned", "localhost", {"localhost"}, {}, -3600, day, true}, "localhost", true, {{"KORAVEL_OPENSSL_CA_FILE", "CA"}}, kTlsHandshakeFailed},
        {"self-signed, verification suppressed", {"selfsigned2", "localhost", {"localhost"}, {}, -3600, day, true}, "localhost", true, {{"KORAVEL_OPENSSL_SUPPRESS_CA_VERIFICATION", "1"}}, kTlsOk},
        {"suppressed still checks the host", {"selfsigned3", "localhost", {"localhost"}, {}, -3600, day, true}, "other.example", true, {{"KORAVEL_OPENSSL_SUPPRESS_CA_VERIFICATION", "1"}}, kTlsHandshakeFailed},
        {"suppress value other than 1 is off", {"selfsigned4", "localhost", {"localhost"}, {}, -3600, day, true}, "localhost", true, {{"KORAVEL_OPENSSL_SUPPRESS_CA_VERIFICATION", "true"}}, kTlsHandshakeFailed},
        {"no verification requested", {"selfsigned5", "localhost", {"localhost"}, {}, -3600, day, true}, "other.example", false, {}, kTlsOk},
        {"no CA setting uses the system store", {"sysstore", "localhost", {"localhost"}, {}}, "localhost", true, {}, kTlsHandshakeFailed},
        {"missing CA file", {"missingca", "localhost", {"localhost"}, {}}, "localhost", true, {{"KORAVEL_OPENSSL_CA_FILE", "/nonexistent/ca.pem"}}, kTlsSetupFailed},
        {"file wins over directory", {"fileWins", "localhost", {"localhost"}, {}}, "localhost", true, {{"KORAVEL_OPENSSL_CA_FILE", "CA"}, {"KORAVEL_OPENSSL_CA_PATH", "/nonexistent"}}, kTlsOk},
    };
    // A hashed CA directory for the directory case.
    std::string caDir = dir_->file("cadir");
    ASSERT_EQ(0, kvtest::Run({"mkdir", "-p", caDir}));
    ASSERT_EQ(0, kvtest::Run({"cp", ca_->CaCertPath(), caDir + "/ca.pem"}));
    ASSERT_EQ(0, kvtest::Run({"openssl", "rehash", caDir}));

    for (Case& c : cases) {
        kvtest::CertFiles files = ca_->Issue(c.leaf);
        kvtest::OpensslServer server(files.cert, files.key);
        std::map<std::string, std::string> env;
        for (auto& kv : c.env)
            env[kv.first] = kv.second == "CA" ? ca_->CaCertPath() : kv.second == "CADIR" ? caDir : kv.second;
        EXPECT_EQ(c.expected, TlsInChild(server.port(), c.host, c.verify, env)) << c.what;
    }
}

TEST_F(TlsCertTest, GivenSettingsTakenAtStartup_WhenEnvironmentChangesLater_ThenVerificationStaysOn) {
    kvtest::LeafOptions leaf{"late", "localhost", {"localhost"}, {}, -3600, 86400, true};
    kvtest::CertFiles files = ca_->Issue(leaf);
    kvtest::OpensslServer server(files.cert, files.key);
    EXPECT_EQ(kTlsHandshakeFailed,
              TlsInChild(server.port(), "localhost", true, {{"KORAVEL_OPENSSL_CA_FILE", ca_->CaCertPath()}}, true));
}

TEST_F(TlsCertTest, GivenTlsSession_WhenClosedAndRecreated_ThenPlainOperationsAgain) {
    kvtest::CertFiles files = ca_->Issue({"replain", "localhost", {"localhost"}, {}});
    kvtest::OpensslServer server(files.cert, files.key);
    ::signal(SIGPIPE, SIG_IGN);
    Socket s;
    ASSERT_EQ(0, s.Create(AF_INET, SOCK_STREAM, 0, false));
    sockaddr_in a = TlsLoopback(server.port());
    ASSERT_EQ(0, s.Connect(reinterpret_cast<sockaddr*>(&a), sizeof(a)));
    // Unverified session with the name given to Attach kept.
    s.Attach(s.Detach(), "localhost");
    ASSERT_EQ(0, s.InitializeSecureData(nullptr, false));
    EXPECT_TRUE(s.IsSecure());
    EXPECT_EQ(0, s.SecureConnect());
    EXPECT_EQ("localhost", s.HostName());
    s.Close();
    EXPECT_FALSE(s.IsSecure());
    TlsListener l;
    ASSERT_EQ(0, s.Create(AF_INET, SOCK_STREAM, 0, false));
    a = TlsLoopback(l.port);
    ASSERT_EQ(0, s.Connect(reinterpret_cast<sockaddr*>(&a), sizeof(a)));
    int peer = l.Accept();
    size_t n = 0;
    EXPECT_EQ(0, s.Send("abc", 3, &n));
    char buf[4];
    EXPECT_EQ(3, ::recv(peer, buf, sizeof(buf), 0));
    EXPECT_EQ(0, std::memcmp(buf, "abc", 3));
    ::close(peer);
}

TEST_F(TlsCertTest, GivenPeerDropsWithoutCloseNotify_WhenSecureRecv_ThenFailure) {
    // s_server in its reverse-echo mode (it reads nothing from its own standard
    // input, which would end sessions gracefully); then it is killed.
    kvtest::CertFiles files = ca_->Issue({"drop", "localhost", {"localhost"}, {}});
    auto server = std::make_unique<kvtest::OpensslServer>(files.cert, files.key, std::vector<std::string>{"-rev"});
    ::signal(SIGPIPE, SIG_IGN);
    Socket s;
    ASSERT_EQ(0, s.Create(AF_INET, SOCK_STREAM, 0, false));
    sockaddr_in a = TlsLoopback(server->port());
    ASSERT_EQ(0, s.Connect(reinterpret_cast<sockaddr*>(&a), sizeof(a)));
    ASSERT_EQ(0, s.InitializeSecureData("localhost", false));
    ASSERT_EQ(0, s.SecureConnect());
    server->Stop(SIGKILL);  // the peer vanishes without a close notify
    char buf[16];
    size_t n = 0;
    EXPECT_EQ(-1, s.Recv(buf, sizeof(buf), &n));
}

TEST(OpensslCa, GivenACaBundleThatCannotBeLoaded_WhenAContextIsConfigured_ThenTheLineNamesItWhyAndWhatMendsIt) {
    kvtest::TempDir dir;
    const std::string empty = dir.path() + "/empty.pem";
    std::FILE* f = std::fopen(empty.c_str(), "w");
    ASSERT_NE(nullptr, f);
    std::fclose(f);
    const std::string unreadable = dir.path() + "/unreadable.pem";
    f = std::fopen(unreadable.c_str(), "w");
    ASSERT_NE(nullptr, f);
    std::fputs("not a certificate\n", f);
    std::fclose(f);
    ASSERT_EQ(0, ::chmod(unreadable.c_str(), 0));
    struct Case {
        std::string file, line;
    };
    std::vector<Case> cases = {
        {dir.path() + "/missing.pem",
         "the CA bundle " + dir.path() + "/missing.pem (KORAVEL_OPENSSL_CA_FILE) cannot be loaded (No such file or "
         "directory): TLS connections that check their peer fail until it is there"},
        {empty, "the CA bundle " + empty + " (KORAVEL_OPENSSL_CA_FILE) cannot be loaded (no certificate in it): TLS "
                "connections that check their peer fail until it holds the CAs' certificates in PEM"},
    };
    // Root reads any file.
    if (::geteuid() != 0)
        cases.push_back({unreadable, "the CA bundle " + unreadable +
                                         " (KORAVEL_OPENSSL_CA_FILE) cannot be loaded (Permission denied): TLS "
                                         "connections that check their peer fail until "});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        kvtest::LogCapture log;
        std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> ctx(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
        utils::OpensslCaSettings settings;
        settings.caFile = c.file;
        EXPECT_FALSE(utils::ConfigureOpensslCaVerification(ctx.get(), settings));
        const std::vector<std::string> errors = log.Lines(orvlog::Error);
        ASSERT_EQ(1u, errors.size()) << ::testing::PrintToString(log.Lines());
        EXPECT_EQ(0u, errors[0].find(c.line)) << errors[0];
    }
}
