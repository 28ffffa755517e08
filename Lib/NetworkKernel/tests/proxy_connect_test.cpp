// The exact HTTP reply receiver and HTTP proxy tunnelling against scripted
// peers and tinyproxy: heads split anywhere, bytes behind a head left in the
// connection, refused and broken replies.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <kvtest/net_peers.h>
#include <kvtest/tinyproxy.h>

#include "NetworkKernel/NetworkProxyConnect.h"
#include "nk_test_util.h"

using nktest::Conn;
using nktest::Kernel;

namespace {

std::string Json(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '"') out += "\\\"";
        else if (static_cast<unsigned char>(c) < 0x20) {
            char u[8];
            std::snprintf(u, sizeof(u), "\\u%04x", c);
            out += u;
        } else out += c;
    }
    return out + "\"";
}

// An owner that reads one message with the receiver, then `tail` bytes with
// a plain exact receive.
struct HeadReader : CHTTPRecieverDirectCallback {
    HeadReader(CNetworkKernel& k, size_t tailLen, unsigned wantBody) : conn(k), tail(tailLen), wantBody(wantBody) {
        conn.owner.onOut = [this](CConnectionData* c, unsigned ok) {
            if (!ok) return;
            receiver.Init(sizeof(buffer), buffer, c, this);
            if (!receiver.Recv()) failed = true;
        };
        conn.owner.onRecv = [this](CConnectionData* c, unsigned char*, unsigned len) {
            if (reading) {
                tailGot.assign(reinterpret_cast<char*>(tailBuf), len);
                done = true;
                return 1;
            }
            const int r = receiver.OnDataRcvd(len);
            if (!r) {
                failed = true;
                return 0;
            }
            if (processed && tail) {
                reading = true;
                processed = false;
                return c->m_lpNetworkKernel->RecieveData(c, tailBuf, static_cast<unsigned>(tail), 1, 0);
            }
            if (processed && !tail) done = true;
            return r;
        };
    }
    int OnProcessHTTPHeader(unsigned char* data, unsigned int length, unsigned int bHaveData,
                            unsigned int& bRecvNext) override {
        head.assign(reinterpret_cast<char*>(data), length);
        haveData = bHaveData;
        bRecvNext = wantBody;
        if (!(bHaveData && wantBody)) processed = true;
        return 1;
    }
    int OnProcessHTTPData(unsigned char* data, unsigned int length, unsigned int, unsigned int&) override {
        body.assign(reinterpret_cast<char*>(data), length);
        processed = true;
        return 1;
    }
    Conn conn;
    size_t tail;
    unsigned wantBody;
    CHTTPRecieverDirect receiver;
    unsigned char buffer[1024];
    unsigned char tailBuf[64];
    std::string head, body, tailGot;
    unsigned haveData = 9;
    std::atomic<bool> processed{false}, reading{false}, done{false}, failed{false};
};

TEST(HttpRecieverDirect, GivenHeadsSplitAnywhere_WhenReading_ThenExactlyTheMessageIsTaken) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;  // written with a pause between them
        unsigned wantBody;
        std::string head, body, tail;
    };
    const std::string h = "HTTP/1.1 200 OK\r\nX-A: 1\r\n\r\n";
    const std::string withLen = "HTTP/1.1 200 OK\r\ncontent-length:   5\r\n\r\n";
    const std::string big = "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(1024 - 17 - 7 - 4, 'p') + "\r\n\r\n";
    ASSERT_EQ(big.size(), 1024u);
    const std::vector<Case> cases = {
        {"one segment, bytes behind", {h + "TAIL"}, 0, h, "", "TAIL"},
        {"CR LF | CR LF", {"HTTP/1.1 200 OK\r\nX-A: 1\r\n", "\r\nTAIL"}, 0, h, "", "TAIL"},
        {"CR | LF CR LF", {"HTTP/1.1 200 OK\r\nX-A: 1\r", "\n\r\nTAIL"}, 0, h, "", "TAIL"},
        {"CR LF CR | LF", {"HTTP/1.1 200 OK\r\nX-A: 1\r\n\r", "\nTA", "IL"}, 0, h, "", "TAIL"},
        {"byte by byte", {"HTTP/1.1 2", "0", "0 OK\r", "\n", "X-A: 1", "\r", "\n", "\r", "\n", "T", "AIL"}, 0, h, "",
         "TAIL"},
        {"body asked", {withLen + "hello" + "TAIL"}, 1, withLen, "hello", "TAIL"},
        {"body left in the connection", {withLen + "helloTAIL"}, 0, withLen, "", "hell"},
        {"head of exactly the buffer size", {big + "TAIL"}, 0, big, "", "TAIL"},
    };
    Kernel kernel;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string script = "[";
        for (size_t i = 0; i < c.pieces.size(); ++i)
            script += std::string(i ? ",{\"pause\":0.05}," : "") + "{\"send\":" + Json(c.pieces[i]) + "}";
        script += ",{\"hold\":true}]";
        kvtest::ScriptPeer peer(script);
        HeadReader r(kernel.k, 4, c.wantBody);
        ASSERT_TRUE(nktest::ConnectAndWait(kernel.k, r.conn, "127.0.0.1", peer.port()));
        ASSERT_TRUE(kvtest::WaitUntil([&] { return r.done.load() || r.failed.load(); }));
        EXPECT_FALSE(r.failed);
        EXPECT_EQ(r.head, c.head);
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(r.tailGot, c.tail);
        EXPECT_EQ(r.haveData, c.head == withLen ? 1u : 0u);
    }
}

TEST(HttpRecieverDirect, GivenBadHeads_WhenReading_ThenTheReceiveFailsNamingTheCause) {
    struct Case {
        const char* name;
        std::string reply;
        unsigned wantBody;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"head over the buffer", "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(1100, 'p') + "\r\n\r\n", 0,
         "CHTTPReceiverDirect::Recv: recv data buffer full! Increase buf size!"},
        {"LF LF only", "HTTP/1.1 200 OK\nX-Pad: " + std::string(1100, 'p') + "\n\n", 0,
         "CHTTPReceiverDirect::Recv: recv data buffer full! Increase buf size!"},
        {"body over the buffer", "HTTP/1.1 200 OK\r\nContent-Length: 1025\r\n\r\n", 1,
         "CHTTPReceiverDirect::Recv: content len > data buf len!"},
    };
    Kernel kernel;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::LogCapture log;
        kvtest::ScriptPeer peer("[{\"send\":" + Json(c.reply) + "},{\"hold\":true}]");
        HeadReader r(kernel.k, 0, c.wantBody);
        ASSERT_TRUE(nktest::ConnectAndWait(kernel.k, r.conn, "127.0.0.1", peer.port()));
        ASSERT_TRUE(kvtest::WaitUntil([&] { return r.failed.load(); }));
        EXPECT_TRUE(log.Has(c.line));
        EXPECT_TRUE(r.conn.owner.WaitFor("closing"));
    }
}

// A connection to a proxy that asks it for a tunnel to host:port, then reads
// `tail` bytes through the tunnel.
struct Tunnel {
    Tunnel(CNetworkKernel& k, const std::string& host, int port, NETWORK_PROXY_SETTINGS s, size_t tailLen)
        : conn(k), settings(std::move(s)), tail(tailLen) {
        conn.owner.onOut = [this, host, port](CConnectionData* c, unsigned ok) {
            if (ok && !proxy.ConnectThrowProxy(c, host.c_str(), port, &settings)) result = -2;
        };
        conn.owner.onRecv = [this](CConnectionData* c, unsigned char*, unsigned len) {
            if (result == kProxyTunnelUp) {
                std::lock_guard<std::mutex> lock(gotMutex);
                got.assign(reinterpret_cast<char*>(buf), len);
                return 1;
            }
            const int r = proxy.OnNetworkProxyRecvComplete(len);
            if (r == kProxyPending) return 1;
            if (r == kProxyTunnelUp && tail)
                if (!c->m_lpNetworkKernel->RecieveData(c, buf, static_cast<unsigned>(tail), 1, 0)) return 0;
            result = r;
            return r == kProxyTunnelUp ? 1 : 0;
        };
        conn.owner.onSend = [](CConnectionData*) { return 1; };
    }
    Conn conn;
    NETWORK_PROXY_SETTINGS settings;
    size_t tail;
    CNetworkProxyConnect proxy;
    unsigned char buf[64];
    // What came through the tunnel, written on the I/O thread.
    std::string Got() {
        std::lock_guard<std::mutex> lock(gotMutex);
        return got;
    }
    std::mutex gotMutex;
    std::string got;
    std::atomic<int> result{-1};
};

NETWORK_PROXY_SETTINGS Http(int port, const std::string& login = {}, const std::string& password = {}) {
    NETWORK_PROXY_SETTINGS s;
    s.proxyType = 1;
    s.proxyHostName = "127.0.0.1";
    s.proxyHostPort = port;
    s.proxyLogin = login;
    s.proxyPassword = password;
    return s;
}

TEST(HttpProxyLogin, GivenLogins_WhenWritingTheRequest_ThenOnlyTheLineAndCredentialsAreSent) {
    EXPECT_EQ(CHttpProxyLogin::ProxyConnectRequest("relay.test", 443, "", ""), "CONNECT relay.test:443 HTTP/1.0\r\n\r\n");
    // "us:er" loses its colon, the password keeps its own: "user:pa:ss".
    EXPECT_EQ(CHttpProxyLogin::ProxyConnectRequest("h", 80, "us:er", "pa:ss"),
              "CONNECT h:80 HTTP/1.0\r\nProxy-Authorization: Basic dXNlcjpwYTpzcw==\r\n\r\n");
    EXPECT_EQ(CHttpProxyLogin::ProxyConnectRequest("h", 80, "u", ""),
              "CONNECT h:80 HTTP/1.0\r\nProxy-Authorization: Basic dTo=\r\n\r\n");
    struct {
        const char* head;
        int ok;
    } replies[] = {{"HTTP/1.1 200 OK\r\n\r\n", 1},         {"HTTP/1.0 200 Connection established\r\nA: b\r\n\r\n", 1},
                   {"HTTP/1.1 201 Created\r\n\r\n", 0},    {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", 0},
                   {"HTTP/1.1 200\r\n\r\n", 0},            {"garbage\r\n\r\n", 0}};
    for (auto& r : replies)
        EXPECT_EQ(CHttpProxyLogin::ProxyConnectResponse(
                      reinterpret_cast<unsigned char*>(const_cast<char*>(r.head)), std::strlen(r.head)),
                  r.ok)
            << r.head;
    NETWORK_PROXY_SETTINGS none;
    EXPECT_EQ(CNetworkProxyConnect::NeedConnectThrowProxy(nullptr), 0);
    EXPECT_EQ(CNetworkProxyConnect::NeedConnectThrowProxy(&none), 0);
    CNetworkProxyConnect idle;
    EXPECT_EQ(idle.OnNetworkProxyRecvComplete(3), kProxyFailed);
    idle.ProxyConnectionClosed();
}

TEST(HttpProxyConnect, GivenRawProxyReplies_WhenTunnelling_ThenResultsAndTheBytesBehindAreExact) {
    const std::string request = "CONNECT relay.test:443 HTTP/1.0\r\n\r\n";
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        int result;
        std::string tail;
    };
    const std::vector<Case> cases = {
        {"200 with relay bytes behind", {"HTTP/1.1 200 Connection established\r\n\r\nRELAY"}, kProxyTunnelUp, "RELAY"},
        {"split head", {"HTTP/1.1 200 OK\r", "\n\r", "\nRELAY"}, kProxyTunnelUp, "RELAY"},
        {"201", {"HTTP/1.1 201 Created\r\n\r\n"}, kProxyRefused, ""},
        {"no phrase", {"HTTP/1.1 200\r\n\r\n"}, kProxyRefused, ""},
        {"407", {"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n"}, kProxyRefused, ""},
        {"garbage", {"\x01\x02 garbage\r\n\r\n"}, kProxyRefused, ""},
        {"head over 1024 bytes", {"HTTP/1.1 200 OK\r\nX: " + std::string(1100, 'x') + "\r\n\r\n"}, kProxyFailed, ""},
    };
    Kernel kernel;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string script = "[{\"expect\":" + std::to_string(request.size()) + "}";
        for (const std::string& p : c.pieces) script += ",{\"send\":" + Json(p) + "},{\"pause\":0.05}";
        script += ",{\"hold\":true}]";
        kvtest::ScriptPeer peer(script);
        Tunnel t(kernel.k, "relay.test", 443, Http(peer.port()), c.tail.size());
        ASSERT_TRUE(nktest::ConnectAndWait(kernel.k, t.conn, "127.0.0.1", peer.port()));
        ASSERT_TRUE(kvtest::WaitUntil([&] { return t.result.load() >= 0; })) << peer.Log();
        EXPECT_EQ(t.result.load(), c.result);
        if (!c.tail.empty()) {
            EXPECT_TRUE(kvtest::WaitUntil([&] { return t.Got() == c.tail; })) << t.Got();
        }
        if (c.result != kProxyTunnelUp) {
            EXPECT_TRUE(t.conn.owner.WaitFor("closing"));
        }
        EXPECT_FALSE(t.proxy.InProgress());
    }
}

TEST(HttpProxyConnect, GivenTinyproxy_WhenTunnellingWithAndWithoutCredentials_ThenOnlyGoodOnesPass) {
    kvtest::ScriptPeer target("[{\"send\":\"hello\"},{\"hold\":true}]");
    struct Case {
        const char* name;
        std::string user, password;  // of the proxy
        std::string login, pass;     // sent
        int result;
    };
    const std::vector<Case> cases = {
        {"open proxy", "", "", "", "", kProxyTunnelUp},
        {"BasicAuth, right credentials", "kv", "s3cret", "kv", "s3cret", kProxyTunnelUp},
        {"BasicAuth, wrong password", "kv", "s3cret", "kv", "wrong", kProxyRefused},
        {"BasicAuth, none sent", "kv", "s3cret", "", "", kProxyRefused},
    };
    Kernel kernel;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TinyproxyServer proxy(c.user, c.password);
        kvtest::LogCapture log;
        Tunnel t(kernel.k, "127.0.0.1", target.port(), Http(proxy.port(), c.login, c.pass), 5);
        ASSERT_TRUE(nktest::ConnectAndWait(kernel.k, t.conn, "127.0.0.1", proxy.port()));
        ASSERT_TRUE(kvtest::WaitUntil([&] { return t.result.load() >= 0; })) << proxy.Log();
        EXPECT_EQ(t.result.load(), c.result);
        if (c.result == kProxyTunnelUp) {
            EXPECT_TRUE(kvtest::WaitUntil([&] { return t.Got() == "hello"; }));
        }
        for (const std::string& line : log.Lines()) {
            if (!c.pass.empty()) {
                EXPECT_EQ(line.find(c.pass), std::string::npos) << line;
            }
            EXPECT_EQ(line.find("Proxy-Authorization"), std::string::npos) << line;
        }
    }
}

}  // namespace
