// The server from outside: curl, raw sockets and WebSocket clients against a
// real listener on loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <future>
#include <sys/stat.h>
#include <stdexcept>
#include <mutex>
#include <thread>

#include <kvtest/descriptors.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <kvtest/test_certs.h>
#include <utils/base64.h>

#include "http_test_support.h"

namespace cc_http_test {
namespace {

// Sends eval(argv[2]) on one connection (then half-closes when argv[3] is 1)
// and prints "CLOSED" or "OPEN" (whether the server ended the connection
// within argv[4] seconds) followed by every byte received.
const char* kRawClient = R"(
import socket, sys
port = int(sys.argv[1]); data = eval(sys.argv[2]); shut = sys.argv[3] == '1'; wait = float(sys.argv[4])
s = socket.create_connection(('127.0.0.1', port)); s.settimeout(wait)
try:
    if data: s.sendall(data)
except (BrokenPipeError, ConnectionResetError):
    pass
if shut: s.shutdown(socket.SHUT_WR)
buf = b''; closed = False
try:
    while True:
        d = s.recv(65536)
        if not d:
            closed = True; break
        buf += d
except socket.timeout:
    pass
except ConnectionResetError:
    closed = True
sys.stdout.write(('CLOSED\n' if closed else 'OPEN\n') + buf.decode('latin1'))
)";

std::string Raw(int port, const std::string& pyBytes, bool halfClose, double waitSec) {
    std::string out;
    Python(kRawClient, {std::to_string(port), pyBytes, halfClose ? "1" : "0", std::to_string(waitSec)}, &out);
    return out;
}

// A socket that has sent "GET /stream" to the server on loopback; -1 when
// it could not.
int RequestStream(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string request = "GET /stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

TEST(HttpServer, GivenRouteTable_WhenRequestedWithCurl_ThenStatusAndTextMatch) {
    TestServer server;
    struct Case {
        std::vector<std::string> args;
        std::string target;
        int status;
        std::string body;
    } cases[] = {
        {{}, "/status", 200, "null\n"},
        {{}, "/status/", 200, "null\n"},
        {{}, "/status?x=1", 200, "null\n"},
        {{}, "/STATUS", 404, "The resource '/STATUS' was not found."},
        {{}, "/", 404, "The resource '' was not found."},
        {{}, "/plugin", 404, "The resource '/plugin' was not found."},
        {{}, "/sta%74us", 404, "The resource '/sta%74us' was not found."},
        {{"-X", "POST"}, "/status", 405, "The HTTP method 'POST' is not supported for the given resource."},
        {{"-X", "DELETE"}, "/cc_uptime", 405, "The HTTP method 'DELETE' is not supported for the given resource."},
        {{}, "/jsoncmd", 405, "The HTTP method 'GET' is not supported for the given resource."},
        {{"-X", "POST"}, "/flv/live", 404, "The resource '/flv/live' was not found."},
        {{"-X", "POST"}, "/ptz?camera=1", 405, "The HTTP method 'POST' is not supported for the given resource."},
        // Without the analytics module the configuration routes cannot answer.
        {{}, "/vca/faces/config", 500, "An unexpected error occurred."},
        {{"-X", "DELETE"}, "/vca/tampering/config", 405,
         "The HTTP method 'DELETE' is not supported for the given resource."},
        {{}, "/plugin/mdctl/", 404, "The resource '/plugin/mdctl' was not found."},
        {{}, "/koravel_connect_info", 200, "{\"connection\":false}\n"},
    };
    for (const Case& c : cases) {
        CurlResult r = Curl(c.args, server.Url(c.target));
        EXPECT_EQ(r.status, c.status) << c.target << " " << r.stderrText;
        EXPECT_EQ(r.body, c.body) << c.target;
    }
}

TEST(HttpServer, GivenAnyReply_ThenItForbidsContentSniffing) {
    TestServer server;
    EXPECT_EQ(Fetch(server.port(), "GET", "/status").nosniff, "nosniff");
    EXPECT_EQ(Fetch(server.port(), "GET", "/nope").nosniff, "nosniff");
}

TEST(HttpServer, GivenToken_WhenRequestsCarryCredentials_ThenOnlyMatchingOnesPass) {
    const std::string token = utils::Md5Hash(std::string("session-1"), true);
    TestServer server(WithToken(token));
    const std::string upperDigest = [&] {
        std::string u = token;
        for (char& ch : u) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return u;
    }();
    struct Case {
        std::string target;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {"/status", {}, 401},
        {"/status?sessionId=session-1", {}, 200},
        {"/status?sessionId=other", {}, 401},
        {"/status?sessionId=other&authToken=" + token, {}, 200},
        {"/status?authToken=" + upperDigest, {}, 401},
        {"/status?sessionId=" + token, {}, 401},
        {"/status", {"-H", "Authorization: Bearer " + token}, 200},
        {"/status", {"-H", "Authorization: Bearer " + upperDigest}, 401},
        {"/nope?authToken=" + token, {}, 404},
        {"/nope", {}, 401},
    };
    for (const Case& c : cases) {
        CurlResult r = Curl(c.args, server.Url(c.target));
        EXPECT_EQ(r.status, c.status) << c.target;
        if (c.status == 401) {
            EXPECT_EQ(r.body, "Access is denied due to invalid credentials.");
        }
    }
}

TEST(HttpServer, GivenTokenMadeFromEmptyValue_WhenRequestHasNoArguments_ThenItPasses) {
    TestServer server(WithToken(utils::Md5Hash(std::string(), true)));
    EXPECT_EQ(Curl({}, server.Url("/status")).status, 200);
}

TEST(HttpServer, GivenKeepAlive_WhenCurlFetchesTwice_ThenOneConnectionServesBoth) {
    TestServer server;
    std::string out;
    kvtest::Run({"curl", "-s", "-v", "--max-time", "10", server.Url("/status"), server.Url("/status?x=2")}, &out);
    EXPECT_EQ(Count(out, "< HTTP/1.1 200"), 2) << out;
    EXPECT_NE(out.find("Re-using existing connection"), std::string::npos) << out;
}

TEST(HttpServer, GivenPipelinedRequests_WhenSentInOneWrite_ThenEachIsAnsweredInOrder) {
    TestServer server;
    const std::string out = Raw(server.port(),
                                "b'GET /status HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\n\\r\\n"
                                "GET /nope HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\n\\r\\n"
                                "GET /status HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\nConnection: close\\r\\n\\r\\n'",
                                false, 5);
    EXPECT_EQ(out.substr(0, 6), "CLOSED") << out;
    const std::size_t a = out.find("HTTP/1.1 200"), b = out.find("HTTP/1.1 404"), c = out.rfind("HTTP/1.1 200");
    ASSERT_NE(a, std::string::npos) << out;
    ASSERT_NE(b, std::string::npos) << out;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
}

// A keep-alive connection's next request, sent once the first is answered,
// is read whole however long its head (the wait for it reads a usual head's
// room at first), and refused as the first would be past the head's limit.
TEST(HttpServer, GivenKeepAlive_WhenTheNextRequestHasALongHead_ThenItIsReadWholeOrRefusedPastTheLimit) {
    TestServer server;
    // Prints the status lines of two requests on one connection, the second
    // with a header of argv[2] bytes, sent after the first answer is in.
    const char* script = R"(
import socket, sys
port = int(sys.argv[1]); pad = int(sys.argv[2])
s = socket.create_connection(('127.0.0.1', port)); s.settimeout(10)
def answer():
    buf = b''
    while b'\r\n\r\n' not in buf:
        d = s.recv(65536)
        if not d: return buf
        buf += d
    head, _, body = buf.partition(b'\r\n\r\n')
    size = 0
    for line in head.split(b'\r\n')[1:]:
        k, _, v = line.partition(b':')
        if k.strip().lower() == b'content-length': size = int(v)
    while len(body) < size:
        d = s.recv(65536)
        if not d: break
        body += d
    return head
s.sendall(b'GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n')
first = answer()
s.sendall(b'GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: ' + b'a' * pad + b'\r\n\r\n')
second = answer()
print(first.split(b'\r\n')[0].decode('latin1')); print(second.split(b'\r\n')[0].decode('latin1'))
)";
    const struct {
        int pad;
        const char* second;
    } cases[] = {{10, "HTTP/1.1 200 OK"}, {3000, "HTTP/1.1 200 OK"}, {8000, "HTTP/1.1 200 OK"},
                 {9000, "HTTP/1.1 431 Request Header Fields Too Large"}};
    for (const auto& c : cases) {
        std::string out;
        Python(script, {std::to_string(server.port()), std::to_string(c.pad)}, &out);
        EXPECT_EQ(out, std::string("HTTP/1.1 200 OK\n") + c.second + "\n") << "header of " << c.pad << " bytes";
    }
}

TEST(HttpServer, GivenMalformedOrOversizedRequests_ThenTheRightErrorIsSentAndTheConnectionEnds) {
    TestServer server;
    kvtest::LogCapture log({"http_backend"});
    struct Case {
        const char* name;
        std::string bytes;
        std::string status;
    } cases[] = {
        {"oversized head", "b'GET /status HTTP/1.1\\r\\nX-Big: ' + b'a' * 9000 + b'\\r\\n\\r\\n'", "HTTP/1.1 431"},
        {"huge query", "b'GET /status?q=' + b'a' * 9000 + b' HTTP/1.1\\r\\n\\r\\n'", "HTTP/1.1 431"},
        {"oversized body",
         "b'POST /jsoncmd HTTP/1.1\\r\\nContent-Length: 1048577\\r\\n\\r\\n' + b'x' * 1048577", "HTTP/1.1 413"},
        {"bad request line", "b'GARBAGE\\r\\n\\r\\n'", "HTTP/1.1 400"},
        {"CR in target", "b'GET /sta\\rtus HTTP/1.1\\r\\n\\r\\n'", "HTTP/1.1 400"},
        {"NUL in target", "b'GET /sta\\x00tus HTTP/1.1\\r\\n\\r\\n'", "HTTP/1.1 400"},
        {"bad header", "b'GET /status HTTP/1.1\\r\\nNo colon here\\r\\n\\r\\n'", "HTTP/1.1 400"},
    };
    for (const Case& c : cases) {
        const std::string out = Raw(server.port(), c.bytes, false, 5);
        EXPECT_EQ(out.substr(0, 6), "CLOSED") << c.name << ": " << out.substr(0, 200);
        EXPECT_NE(out.find(c.status), std::string::npos) << c.name << ": " << out.substr(0, 200);
    }
    // The server still serves.
    EXPECT_EQ(Fetch(server.port(), "GET", "/status").status, 200);
    // Each bad request is an error line; the clients that closed their
    // connections afterwards are none.
    const std::vector<std::string> lines = log.Lines(orvlog::Error);
    EXPECT_EQ(sizeof(cases) / sizeof(cases[0]), lines.size()) << ::testing::PrintToString(lines);
    for (const std::string& l : lines) EXPECT_EQ(std::string::npos, l.find("end of stream")) << l;
}

TEST(HttpServer, GivenHttp10Request_ThenTheAnswerKeepsItsVersionAndCloses) {
    TestServer server;
    const std::string out = Raw(server.port(), "b'GET /nope HTTP/1.0\\r\\n\\r\\n'", false, 5);
    EXPECT_EQ(out.substr(0, 6), "CLOSED");
    EXPECT_NE(out.find("HTTP/1.0 404"), std::string::npos) << out;
}

TEST(HttpServer, GivenHalfClosedClient_ThenItIsAnsweredAndTheConnectionEnds) {
    TestServer server;
    const std::string out = Raw(server.port(), "b'GET /status HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\n\\r\\n'", true, 5);
    EXPECT_EQ(out.substr(0, 6), "CLOSED") << out;
    EXPECT_NE(out.find("HTTP/1.1 200"), std::string::npos) << out;
}

TEST(HttpServer, GivenSilentOrIdleClients_ThenTheirDeadlinesCloseThem) {
    ServerOptions o;
    o.settings.timeouts.firstRequestMs = 300;
    o.settings.timeouts.keepAliveMs = 300;
    o.settings.timeouts.closeGraceMs = 300;
    TestServer server(o);
    // Never sends anything.
    EXPECT_EQ(Raw(server.port(), "b''", false, 5).substr(0, 6), "CLOSED");
    // A slow client that never finishes its head.
    EXPECT_EQ(Raw(server.port(), "b'GET /status HTTP/1.1\\r\\nHost: 1'", false, 5).substr(0, 6), "CLOSED");
    // Keep-alive, then silence.
    const std::string out = Raw(server.port(), "b'GET /status HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\n\\r\\n'", false, 5);
    EXPECT_EQ(out.substr(0, 6), "CLOSED");
    EXPECT_NE(out.find("HTTP/1.1 200"), std::string::npos);
}

// Two registered keep-alive connections reach a limit of 2: a third
// connection gets 429, the registered ones are still served. (Each from an
// address of its own: one address may hold a quarter of the limit, and one
// of them; a client that holds no more than the newcomer's keeps its place.)
TEST(HttpServer, GivenConnectionLimit_WhenReached_ThenNewConnectionsGet429AndRegisteredOnesGoOn) {
    ServerOptions o;
    o.settings.connectionLimit = 2;
    TestServer server(o);
    const char* script = R"(
import socket, sys
port = int(sys.argv[1])
def req(s, path='/status'):
    s.sendall(('GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n' % path).encode())
    data = b''
    while b'\r\n\r\n' not in data or not data.split(b'\r\n\r\n', 1)[1].startswith((b'null', b'Limit')):
        d = s.recv(4096)
        if not d: break
        data += d
    return data.split(b' ')[1].decode()
a, b, c = [socket.create_connection(('127.0.0.1', port), source_address=('127.0.0.%d' % n, 0)) for n in (2, 3, 4)]
r = [req(a), req(b), req(c), req(a), req(b)]
a.close()
import time
deadline = time.time() + 5
while time.time() < deadline:
    x = req(c)
    if x == '200': break
    time.sleep(0.02)
r.append(x)
print(' '.join(r))
)";
    std::string out;
    Python(script, {std::to_string(server.port())}, &out);
    EXPECT_EQ(out, "200 200 429 200 200 200\n");
}

// One address may hold a quarter of the connection limit, WebSockets and HTTP
// keep-alive connections alike: its further connections get 429, naming what
// to raise, and are closed after it (left open, each held a descriptor that
// nothing counted), while another address is served at once; a place it
// gives up is its own again. The refusals are logged, once for all of them.
TEST(HttpServer, GivenAClientAtItsShareOfConnections_WhenItOpensMore_ThenOnlyItIsRefusedAndClosed) {
    kvtest::LogCapture log({"http_backend"});
    ServerOptions o;
    o.settings.connectionLimit = 16;
    o.settings.limitHint = "Raise the limit.";
    TestServer server(o);
    const char* script = R"(
import socket, sys, time
port = int(sys.argv[1])
UP = ('GET /any HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n'
      'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n')
GET = 'GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n'
def ask(source, request):
    s = socket.create_connection(('127.0.0.1', port), source_address=(source, 0)); s.settimeout(10)
    s.sendall(request.encode())
    data = b''
    while b'\r\n\r\n' not in data:
        d = s.recv(4096)
        if not d: return s, 'closed', ''
        data += d
    head, _, body = data.partition(b'\r\n\r\n')
    length = 0
    for line in head.split(b'\r\n')[1:]:
        name, _, value = line.partition(b':')
        if name.strip().lower() == b'content-length': length = int(value)
    while len(body) < length:
        body += s.recv(4096)
    return s, head.split(b' ')[1].decode(), body.decode()
def others():
    ws, a, _ = ask('127.0.0.2', UP)
    st, b, _ = ask('127.0.0.2', GET)
    print('other', a, b)
    ws.close(); st.close()
for kind, source, request in (('ws', '127.0.0.1', UP), ('http', '127.0.0.3', GET)):
    held = [ask(source, request) for _ in range(6)]
    print(kind, ' '.join(h[1] for h in held))
    print('refused', held[-1][2])
    try:
        print('then', 'closed' if held[-1][0].recv(4096) == b'' else 'more')
    except ConnectionError:
        print('then', 'closed')
    others()
    held[0][0].close()
    deadline = time.time() + 10
    while True:
        s, status, _ = ask(source, request)
        s.close()
        if status != '429' or time.time() > deadline: break
        time.sleep(0.02)
    print('freed', status)
    for h in held: h[0].close()
)";
    std::string out;
    Python(script, {std::to_string(server.port())}, &out);
    EXPECT_EQ(out,
              "ws 101 101 101 101 429 429\nrefused Too many connections from this client. Raise the limit.\n"
              "then closed\nother 101 200\nfreed 101\n"
              "http 200 200 200 200 429 429\nrefused Too many connections from this client. Raise the limit.\n"
              "then closed\nother 101 200\nfreed 200\n");
    // A minute's refusals of one address: one line each. They are answered
    // as they connect, before their request is read.
    EXPECT_EQ(1u, log.Count("127.0.0.1: 429 \"Too many connections from this client. Raise the limit.\" at connect"));
    EXPECT_EQ(1u, log.Count("127.0.0.3: 429 \"Too many connections from this client. Raise the limit.\" at connect"));
}

// One keep-alive connection from a loopback address of the test's choosing.
class KeepAlive {
public:
    KeepAlive(int port, const std::string& from) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{}, to{};
        a.sin_family = to.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.c_str(), &a.sin_addr);
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        to.sin_port = htons(static_cast<uint16_t>(port));
        if (fd_ >= 0 && (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
                         ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0)) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~KeepAlive() {
        if (fd_ >= 0) ::close(fd_);
    }
    KeepAlive(const KeepAlive&) = delete;
    KeepAlive& operator=(const KeepAlive&) = delete;

    bool Ask(const std::string& target, bool close = false) {
        const std::string r = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                              (close ? "Connection: close\r\n" : "") + "\r\n";
        return fd_ >= 0 && ::send(fd_, r.data(), r.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(r.size());
    }
    bool Send(const std::string& bytes) {
        return fd_ >= 0 && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // The status of the next answer, its body in *body; 0 when none came in
    // time, -1 when the connection ended instead.
    int Answer(int withinMs = 10000, std::string* body = nullptr) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(withinMs);
        for (;;) {
            const std::size_t end = got_.find("\r\n\r\n");
            if (end != std::string::npos) {
                const std::size_t at = got_.find("Content-Length: ");
                const std::size_t length = at < end ? std::strtoul(got_.c_str() + at + 16, nullptr, 10) : 0;
                if (got_.size() >= end + 4 + length) {
                    const int status = std::atoi(got_.c_str() + 9);
                    if (body) *body = got_.substr(end + 4, length);
                    got_.erase(0, end + 4 + length);
                    return status;
                }
            }
            const long left = std::chrono::duration_cast<std::chrono::milliseconds>(until -
                                                                                   std::chrono::steady_clock::now())
                                  .count();
            pollfd p{fd_, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, int(left)) <= 0) return 0;
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
            if (n <= 0) return -1;
            got_.append(buffer, std::size_t(n));
        }
    }
    // Whether the server ended the connection within the time.
    bool Ended(int withinMs = 10000) { return Answer(withinMs) == -1; }

private:
    int fd_ = -1;
    std::string got_;
};

// Requests for "/hold" wait for the test to answer them; the rest are
// answered at once.
struct Holds {
    std::mutex m;
    std::vector<std::shared_ptr<http_backend::HttpSession>> sessions;
    void Install(ServerOptions& o) {
        o.installRouter = false;
        o.httpHandler = [this](http_backend::HttpSession& s) {
            if (s.GetRequest().target() == "/hold") {
                std::lock_guard<std::mutex> l(m);
                sessions.push_back(std::static_pointer_cast<http_backend::HttpSession>(s.shared_from_this()));
                return;
            }
            Release(s);
        };
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> l(m);
        return sessions.size();
    }
    static void Release(http_backend::HttpSession& s) {
        auto res = std::make_shared<http_backend::Response>(boost::beast::http::status::ok, 11);
        res->body() = "ok";
        s.Send(res, {});
    }
};

// At the open limit (6) a newcomer always gets a place, whoever holds the
// rest: a connection closing after its answer goes first, then a spare one
// (idle, silent) of the client that holds the most, its own included, the
// next client down when that one has none; with every connection busy a
// client that holds more than a quarter is refused at once, naming what to
// raise, and another newcomer waits, unread, until one falls idle.
TEST(HttpServer, GivenTheOpenLimitReached_WhenANewcomerConnects_ThenAnIdleOrClosingOneOfTheClientHoldingMostMakesRoom) {
    kvtest::LogCapture log({"http_backend"});
    Holds holds;
    ServerOptions o;
    o.settings.openLimit = 6;
    o.settings.connectionLimit = 64;
    o.settings.limitHint = "Raise the limit.";
    o.settings.timeouts.closeGraceMs = 60000;  // a closing connection stays until it is made to go
    holds.Install(o);
    TestServer server(o);
    const int port = server.port();
    auto connect = [port](const char* from, const std::string& target, bool close = false) {
        auto c = std::make_unique<KeepAlive>(port, from);
        EXPECT_TRUE(c->Ask(target, close)) << from;
        return c;
    };

    // .2 holds three busy connections, .3 two idle ones, .4 one.
    std::vector<std::unique_ptr<KeepAlive>> busy;
    for (std::size_t i = 0; i < 3; ++i) {
        busy.push_back(connect("127.0.0.2", "/hold"));
        ASSERT_TRUE(kvtest::WaitUntil([&] { return holds.Count() == i + 1; }));
    }
    std::vector<std::unique_ptr<KeepAlive>> idle;
    for (const char* from : {"127.0.0.3", "127.0.0.3", "127.0.0.4"}) {
        idle.push_back(connect(from, "/status"));
        ASSERT_EQ(200, idle.back()->Answer());
    }

    // .2 asks for more: it holds the most, none of them spare, so .3's idle
    // one longest goes, whatever .2 holds.
    auto more = connect("127.0.0.2", "/status");
    EXPECT_EQ(200, more->Answer(2000));
    EXPECT_TRUE(idle[0]->Ended());
    EXPECT_TRUE(log.Contains("127.0.0.3: an idle keep-alive connection closed to make room for 127.0.0.2"));

    // .4's connection closes after its answer and waits for its client: it
    // goes first.
    ASSERT_TRUE(idle[2]->Ask("/status", true));
    ASSERT_EQ(200, idle[2]->Answer());
    ASSERT_TRUE(idle[2]->Ended());
    auto first = connect("127.0.0.5", "/status");
    EXPECT_EQ(200, first->Answer(2000));
    EXPECT_TRUE(log.Contains("127.0.0.4: a connection closing after its answer closed to make room for 127.0.0.5"));

    // Then .2's own idle one: .2 holds the most.
    auto second = connect("127.0.0.6", "/status");
    EXPECT_EQ(200, second->Answer(2000));
    EXPECT_TRUE(more->Ended());

    // Every connection busy: .2, holding more than a quarter, is refused at
    // once; another newcomer waits until one of .2's is answered, then takes
    // its place.
    for (KeepAlive* c : {idle[1].get(), first.get(), second.get()}) ASSERT_TRUE(c->Ask("/hold"));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return holds.Count() == 6; }));
    auto refused = connect("127.0.0.2", "/status");
    std::string text;
    EXPECT_EQ(429, refused->Answer(10000, &text));
    EXPECT_EQ("Too many connections from this client. Raise the limit.", text);
    EXPECT_TRUE(refused->Ended());
    auto waiting = connect("127.0.0.7", "/status");
    ASSERT_TRUE(kvtest::WaitUntil([&] { return log.Contains("and none spare"); }));
    EXPECT_EQ(0, waiting->Answer(0)) << "answered beyond the limit";
    {
        std::lock_guard<std::mutex> l(holds.m);
        Holds::Release(*holds.sessions[0]);
    }
    EXPECT_EQ(200, busy[0]->Answer());
    EXPECT_EQ(200, waiting->Answer(2000));
    EXPECT_TRUE(busy[0]->Ended());
    EXPECT_EQ(1u, log.Count("and none spare"));
    std::lock_guard<std::mutex> l(holds.m);
    holds.sessions.clear();
}

// At the open limit (8) with every connection silent, six of them one
// client's (a flood that connects and sends nothing): each newcomer, the
// flood's own included, takes the place of the flood's oldest silent one,
// older than the flood's newcomer now idle; the client with two keeps them.
// Waiting for a place, the flood's newcomer kept every other client's
// connection in the queue behind it until the flood's header time ran out.
TEST(HttpServer, GivenTheOpenLimitFilledBySilentConnectionsOfOneClient_ThenEachNewcomerTakesOneOfTheirPlaces) {
    kvtest::LogCapture log({"http_backend"});
    ServerOptions o;
    o.settings.openLimit = 8;
    o.settings.connectionLimit = 64;
    o.settings.limitHint = "Raise the limit.";
    o.settings.timeouts.headerMs = o.settings.timeouts.firstRequestMs = 120000;  // silent until the test is done
    TestServer server(o);
    std::vector<std::unique_ptr<KeepAlive>> two, flood;
    for (int i = 0; i < 2; ++i) two.push_back(std::make_unique<KeepAlive>(server.port(), "127.0.0.4"));
    for (int i = 0; i < 6; ++i) flood.push_back(std::make_unique<KeepAlive>(server.port(), "127.0.0.2"));

    // Accepted after the eight, as the listening socket's queue keeps them.
    struct Case {
        const char* from;
        std::size_t gone;  // the flood's connection that made room
    };
    std::vector<std::unique_ptr<KeepAlive>> served;
    for (const Case& c : {Case{"127.0.0.2", 0}, Case{"127.0.0.3", 1}, Case{"127.0.0.5", 2}}) {
        SCOPED_TRACE(c.from);
        served.push_back(std::make_unique<KeepAlive>(server.port(), c.from));
        ASSERT_TRUE(served.back()->Ask("/status"));
        EXPECT_EQ(200, served.back()->Answer(2000));
        EXPECT_TRUE(flood[c.gone]->Ended());
    }
    // One line a minute for the client and kind.
    EXPECT_EQ(1u, log.Count("127.0.0.2: a connection that had sent nothing closed to make room for 127.0.0.2"));
    for (KeepAlive* c : {served[1].get(), two[0].get(), two[1].get(), flood[3].get()}) {
        ASSERT_TRUE(c->Ask("/status"));
        EXPECT_EQ(200, c->Answer());
    }
}

// At the open limit (4) with three connections busy and one whose next
// request's head comes part way behind its last and stops: a newcomer waits,
// then takes the place of the slow head once its head has had a fifth of the
// header time (the table is full), not the whole of it.
TEST(HttpServer, GivenTheOpenLimitWithASlowHead_WhenANewcomerWaits_ThenTheSlowHeadGivesItsPlaceUpInAShortTime) {
    kvtest::LogCapture log({"http_backend"});
    Holds holds;
    ServerOptions o;
    o.settings.openLimit = 4;
    o.settings.connectionLimit = 64;
    o.settings.timeouts.headerMs = 20000;  // a fifth: 4 s
    holds.Install(o);
    TestServer server(o);
    std::vector<std::unique_ptr<KeepAlive>> busy;
    for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        busy.push_back(std::make_unique<KeepAlive>(server.port(), from));
        ASSERT_TRUE(busy.back()->Ask("/hold"));
        ASSERT_TRUE(kvtest::WaitUntil([&] { return holds.Count() == busy.size(); }));
    }
    // A request, and behind it the start of the next one's head, whose
    // time runs from when the first was read.
    const auto began = std::chrono::steady_clock::now();
    KeepAlive slow(server.port(), "127.0.0.5");
    ASSERT_TRUE(slow.Send("GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nGET /sta"));
    ASSERT_EQ(200, slow.Answer());
    KeepAlive newcomer(server.port(), "127.0.0.6");
    ASSERT_TRUE(newcomer.Ask("/status"));
    EXPECT_EQ(200, newcomer.Answer(15000));
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    EXPECT_GE(waited.count(), 3500) << [&] {
        std::string all;
        for (const std::string& l : log.Lines()) all += l + "\n";
        return all;
    }();
    EXPECT_LT(waited.count(), 15000);
    EXPECT_TRUE(slow.Ended(1000));
    EXPECT_TRUE(log.Contains("127.0.0.5: a connection whose request head was not whole in time closed to make room "
                             "for 127.0.0.6"));
    std::lock_guard<std::mutex> l(holds.m);
    holds.sessions.clear();
}

// At a connection limit of 8, one address may hold 2: a newcomer takes the
// place of an idle connection of the client that holds the most, at once;
// the clients holding one each keep theirs, and the next newcomer, with no
// client holding more than its own, is refused.
TEST(HttpServer, GivenTheConnectionLimitReached_WhenANewcomerAsks_ThenTheClientHoldingMoreGivesUpAnIdleOne) {
    ServerOptions o;
    o.settings.connectionLimit = 8;
    TestServer server(o);
    std::vector<std::unique_ptr<KeepAlive>> held;
    for (const char* from : {"127.0.0.2", "127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6",
                             "127.0.0.7", "127.0.0.8"}) {
        held.push_back(std::make_unique<KeepAlive>(server.port(), from));
        ASSERT_TRUE(held.back()->Ask("/status"));
        ASSERT_EQ(200, held.back()->Answer());
    }
    KeepAlive newcomer(server.port(), "127.0.0.9");
    ASSERT_TRUE(newcomer.Ask("/status"));
    EXPECT_EQ(200, newcomer.Answer(2000));
    EXPECT_TRUE(held[0]->Ended());
    KeepAlive next(server.port(), "127.0.0.10");
    ASSERT_TRUE(next.Ask("/status"));
    EXPECT_EQ(429, next.Answer());
    for (std::size_t i = 1; i < held.size(); ++i) {
        ASSERT_TRUE(held[i]->Ask("/status")) << i;
        EXPECT_EQ(200, held[i]->Answer()) << i;
    }
}

// A response of 32 MiB: a client that reads none of it is closed once it has
// taken no byte for the stall time; one that reads slowly, a little at a
// time, is not, and gets the whole response.
TEST(HttpServer, GivenAResponseTheClientStopsTaking_WhenTheStallTimeRunsOut_ThenOnlyThatConnectionIsClosed) {
    kvtest::LogCapture log({"http_backend"});
    struct Outcome {
        std::mutex m;
        std::vector<boost::system::error_code> results;
    };
    auto outcome = std::make_shared<Outcome>();
    auto body = std::make_shared<std::string>(32u << 20, 'x');
    ServerOptions o;
    o.installRouter = false;
    o.settings.timeouts.stallMs = 400;
    o.httpHandler = [outcome, body](http_backend::HttpSession& s) {
        auto res = std::make_shared<http_backend::Response>(boost::beast::http::status::ok, 11);
        res->body() = *body;
        s.Send(res, [outcome](const boost::system::error_code& ec) {
            std::lock_guard<std::mutex> l(outcome->m);
            outcome->results.push_back(ec);
        });
    };
    TestServer server(o);
    auto results = [&] {
        std::lock_guard<std::mutex> l(outcome->m);
        return outcome->results;
    };
    const int stalled = RequestStream(server.port());
    ASSERT_GE(stalled, 0);
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return results().size() == 1; }, std::chrono::seconds(20)));
    EXPECT_TRUE(results()[0]) << "the stalled response was written whole";
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(400));
    EXPECT_TRUE(log.Contains("took no byte of a response for 400 ms: its connection is closed"));
    ::close(stalled);

    // 64 KiB every 50 ms, then the rest at once: the socket takes some
    // bytes in every stall time.
    const int slow = RequestStream(server.port());
    ASSERT_GE(slow, 0);
    std::vector<char> buffer(1 << 16);
    std::size_t got = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
    while (std::chrono::steady_clock::now() < until) {
        const ssize_t n = ::recv(slow, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n > 0) got += std::size_t(n);
        if (n == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(1u, results().size()) << "the slow reader was closed";
    for (ssize_t n; (n = ::recv(slow, buffer.data(), buffer.size(), 0)) > 0;) {
        got += std::size_t(n);
        if (got > body->size()) break;  // the header came with it
    }
    ASSERT_TRUE(kvtest::WaitUntil([&] { return results().size() == 2; }));
    EXPECT_FALSE(results()[1]) << results()[1].message();
    EXPECT_GT(got, body->size());
    ::close(slow);
}

// A request's header must be whole within the header time: from the accept
// for the first one, from its first byte for a later one. Connections that
// send half a request, nothing, or a byte now and then are closed then; an
// idle keep-alive connection is not, until its own time.
TEST(HttpServer, GivenRequestsWhoseHeaderDoesNotCome_WhenTheHeaderTimeRunsOut_ThenTheyAreClosed) {
    ServerOptions o;
    o.settings.timeouts.headerMs = 400;
    o.settings.timeouts.firstRequestMs = 60000;
    o.settings.timeouts.keepAliveMs = 60000;
    TestServer server(o);
    const char* script = R"(
import select, socket, sys, time
port = int(sys.argv[1])
UP = (b'GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n'
      b'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n')
GET = b'GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n'
def connect(data=b''):
    s = socket.create_connection(('127.0.0.1', port))
    if data: s.sendall(data)
    return s
def answered(s):
    s.settimeout(10)
    data = b''
    while b'null\n' not in data: data += s.recv(4096)
    s.setblocking(False)
    return s
start = time.time()
half = [connect(UP) for _ in range(200)]
socks = {'silent': connect(), 'dribble': connect(b'GET /status HTTP/1.1\r\nX-Slow: ')}
socks['keepalive-half'] = answered(connect(GET)); socks['keepalive-half'].sendall(b'GET /status HTTP/1.1\r\nHost: 1')
idle = answered(connect(GET)); idle_since = time.time()
alive = set(half) | set(socks.values())
closed_at = {}
deadline = time.time() + 20
while alive and time.time() < deadline:
    try:
        socks['dribble'].send(b'x')
    except OSError:
        pass
    ready, _, _ = select.select(list(alive), [], [], 0.05)
    for s in ready:
        try:
            gone = s.recv(4096) == b''
        except OSError:
            gone = True
        if gone:
            alive.discard(s); closed_at[s] = time.time() - start
print('half', sum(1 for s in half if s in closed_at), 'closed')
for name in ('silent', 'dribble', 'keepalive-half'):
    print(name, 'closed' if socks[name] in closed_at else 'open')
time.sleep(max(0, idle_since + 1.2 - time.time()))
try:
    print('idle', 'closed' if idle.recv(1) == b'' else 'data')
except BlockingIOError:
    print('idle open')
print('first close after', 'header time' if min(closed_at.values(), default=0) >= 0.35 else 'less')
)";
    std::string out;
    Python(script, {std::to_string(server.port())}, &out);
    EXPECT_EQ(out,
              "half 200 closed\nsilent closed\ndribble closed\nkeepalive-half closed\nidle open\n"
              "first close after header time\n");
    EXPECT_EQ(Fetch(server.port(), "GET", "/status").status, 200);
}

TEST(HttpServer, GivenForeignHostOrOrigin_ThenTheRequestIsRefused) {
    TestServer server;
    EXPECT_EQ(Fetch(server.port(), "GET", "/status", "", {{"Host", "evil.example:80"}}).status, 403);
    EXPECT_EQ(Fetch(server.port(), "GET", "/status", "", {{"Origin", "http://evil.example"}}).status, 403);
    const std::string self = "127.0.0.1:" + std::to_string(server.port());
    EXPECT_EQ(Fetch(server.port(), "GET", "/status", "", {{"Origin", "http://" + self}}).status, 200);
    EXPECT_EQ(Fetch(server.port(), "GET", "/status", "", {{"Host", "localhost"}}).status, 200);

    // A configured origin passes (its case aside); others are still refused.
    ServerOptions o = WithToken("t0ken");
    o.settings.allowedOrigins = {"http://viewer.example:8000"};
    TestServer open(o);
    EXPECT_EQ(Fetch(open.port(), "GET", "/status?authToken=t0ken", "", {{"Origin", "http://Viewer.example:8000"}}).status,
              200);
    EXPECT_EQ(Fetch(open.port(), "GET", "/status", "", {{"Origin", "http://viewer.example:8001"}}).status, 403);
    EXPECT_EQ(Fetch(open.port(), "GET", "/status", "", {{"Origin", "null"}}).status, 403);
}

// A page of an allowed origin may read the answers it gets, errors too, and
// its browser's question before a request is answered without credentials;
// every other origin is refused, the question too.
TEST(HttpServer, GivenAnAllowedOrigin_ThenItsAnswersNameItAndItsPreflightIsAnswered) {
    ServerOptions o = WithToken("t0ken");
    const std::string page = "http://viewer.example:8000";
    o.settings.allowedOrigins = {page};
    TestServer server(o);
    const std::vector<std::pair<std::string, std::string>> preflight = {
        {"Origin", page}, {"Access-Control-Request-Method", "GET"}, {"Access-Control-Request-Headers", "range"}};
    struct Case {
        const char* method;
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers;
        int status;
        bool named;  // Access-Control-Allow-Origin names the page
    } cases[] = {
        {"GET", "/status?authToken=t0ken", {{"Origin", page}}, 200, true},
        {"GET", "/status", {{"Origin", page}}, 401, true},
        {"GET", "/nothing?authToken=t0ken", {{"Origin", page}}, 404, true},
        {"GET", "/status?authToken=t0ken", {}, 200, false},
        {"OPTIONS", "/flv/live?camera=1", preflight, 204, true},
        {"OPTIONS", "/jsoncmd", {{"Origin", "http://other.example"}, {"Access-Control-Request-Method", "POST"}}, 403,
         false},
        {"OPTIONS", "/status", {}, 401, false},  // not a preflight: an ordinary request
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        Reply r = Fetch(server.port(), c.method, c.target, "", c.headers);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.headers.count("access-control-request-method"), 0u);
        if (!c.named) {
            EXPECT_EQ(r.headers.count("access-control-allow-origin"), 0u);
            continue;
        }
        EXPECT_EQ(r.headers["access-control-allow-origin"], page);
        EXPECT_EQ(r.headers["vary"], "Origin");
        if (c.status != 204) continue;
        EXPECT_NE(r.headers["access-control-allow-methods"].find("GET"), std::string::npos);
        EXPECT_NE(r.headers["access-control-allow-headers"].find("Range"), std::string::npos);
        EXPECT_TRUE(r.body.empty());
    }
}

TEST(HttpServer, GivenOpenConnections_WhenTheContextIsDestroyed_ThenItFinishesAndClientsSeeTheEnd) {
    ServerOptions o;
    o.settings.timeouts.stopGraceMs = 200;
    auto server = std::make_unique<TestServer>(o);
    const char* script = R"(
import socket, sys, threading
port = int(sys.argv[1])
silent = socket.create_connection(('127.0.0.1', port))
kept = socket.create_connection(('127.0.0.1', port))
kept.sendall(b'GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n')
kept.recv(4096)
print('ready', flush=True)
sys.stdin.readline()
for s in (silent, kept):
    s.settimeout(10)
    try:
        while s.recv(4096): pass
        print('closed')
    except ConnectionResetError:
        print('closed')
    except socket.timeout:
        print('open')
)";
    kvtest::TempDir dir;
    // The client waits on a fifo for the go-ahead, so it holds both
    // connections while the server goes down.
    const std::string fifo = dir.file("go");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string log = dir.file("out");
    kvtest::Process client({"/bin/sh", "-c",
                            std::string("/usr/bin/python3 -c \"$0\" $1 < ") + fifo + " > " + log, script,
                            std::to_string(server->port())});
    std::ofstream go(fifo);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return kvtest::ReadFile(log).find("ready") != std::string::npos; }));
    const long long ms = server->Destroy();
    EXPECT_LT(ms, 5000);
    go << "\n";
    go.close();
    ASSERT_EQ(client.Wait(std::chrono::seconds(20)), 0);
    EXPECT_EQ(kvtest::ReadFile(log), "ready\nclosed\nclosed\n");
}

namespace {

// What a streaming handler went through: its session, its start, whether it
// was told it is cancelled, and whether that came before its destruction.
struct Seen {
    std::mutex m;
    http_backend::HttpSession* session = nullptr;
    bool started = false, cancelled = false, cancelledBeforeDestruction = false, destroyed = false;
};

struct Streaming : http_backend::Handler {
    explicit Streaming(std::shared_ptr<Seen> s) : seen(std::move(s)) {}
    ~Streaming() override {
        std::lock_guard<std::mutex> l(seen->m);
        seen->cancelledBeforeDestruction = seen->cancelled;
        seen->destroyed = true;
    }
    void OnCancelled() override {
        std::lock_guard<std::mutex> l(seen->m);
        seen->cancelled = true;
    }
    std::shared_ptr<Seen> seen;
};

// A handler that starts a chunked response and streams on until it is
// cancelled.
std::function<void(http_backend::HttpSession&)> StreamForever(std::shared_ptr<Seen> seen) {
    return [seen](http_backend::HttpSession& s) {
        {
            std::lock_guard<std::mutex> l(seen->m);
            seen->started = true;
        }
        s.handler = std::make_shared<Streaming>(seen);
        auto res = std::make_shared<http_backend::Response>(boost::beast::http::status::ok, 11);
        res->chunked(true);
        s.SendHeader(res, {});
    };
}

bool Started(Seen& seen) {
    std::lock_guard<std::mutex> l(seen.m);
    return seen.started;
}

}  // namespace

// A response still streaming to a client that has half-closed when the stop
// grace runs out: the session ends as every session does, its handler told
// it is cancelled before it is destroyed (a handler that other threads call
// lets them go then), not just dropped with the session.
TEST(HttpServer, GivenAStreamingResponse_WhenTheStopGraceRunsOut_ThenItsHandlerIsCancelledBeforeItGoes) {
    auto seen = std::make_shared<Seen>();
    ServerOptions o;
    o.installRouter = false;
    o.settings.timeouts.stopGraceMs = 200;
    o.settings.timeouts.closeGraceMs = 60000;  // the stop grace ends the session, not the half-close
    o.httpHandler = StreamForever(seen);
    auto server = std::make_unique<TestServer>(o);
    const int fd = RequestStream(server->port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Started(*seen); }));
    ::shutdown(fd, SHUT_WR);  // the server reads the end; the stream goes on
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server->Destroy();
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        std::lock_guard<std::mutex> l(seen->m);
        return seen->destroyed;
    }));
    ::close(fd);
    std::lock_guard<std::mutex> l(seen->m);
    EXPECT_TRUE(seen->cancelledBeforeDestruction);
}

// A streamed body's first chunks written with its header: they follow it in
// the same write, the header is the one SendHeader writes, and once that
// write is over further chunks are taken at once from another thread.
TEST(HttpServer, GivenTheFirstChunksWrittenWithTheHeader_ThenTheBodyBeginsWithThemAndGoesOnAtOnce) {
    struct Shared {
        std::mutex m;
        std::shared_ptr<http_backend::HttpSession> session;
        std::vector<http_backend::HttpSession::Bytes> first;
        long beforeHeader = 0;
        bool written = false;
        boost::system::error_code error;
    };
    static const char kFirst[] = "3\r\nabc\r\n4\r\ndefg\r\n";
    auto shared = std::make_shared<Shared>();
    shared->first = {{kFirst, 5}, {kFirst + 5, sizeof(kFirst) - 1 - 5}};
    ServerOptions o;
    o.installRouter = false;
    o.httpHandler = [shared](http_backend::HttpSession& s) {
        s.handler = std::make_shared<http_backend::Handler>();
        auto res = std::make_shared<http_backend::Response>(boost::beast::http::status::ok, 11);
        res->set(boost::beast::http::field::content_type, "video/x-flv");
        res->chunked(true);
        std::lock_guard<std::mutex> l(shared->m);
        s.SendHeaderAndChunks(res, shared->first, [shared](const boost::system::error_code& ec) {
            std::lock_guard<std::mutex> l(shared->m);
            shared->written = true;
            shared->error = ec;
        });
        shared->beforeHeader = s.TrySendChunksNow({{"1\r\nx\r\n", 6}});
        shared->session = std::static_pointer_cast<http_backend::HttpSession>(s.shared_from_this());
    };
    TestServer server(o);
    const int fd = RequestStream(server.port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        std::lock_guard<std::mutex> l(shared->m);
        return shared->written && shared->session;
    }));
    std::shared_ptr<http_backend::HttpSession> session;
    {
        std::lock_guard<std::mutex> l(shared->m);
        EXPECT_FALSE(shared->error);
        EXPECT_EQ(shared->beforeHeader, -1) << "taken at once before the header was written";
        session = shared->session;
    }
    const std::string next = "2\r\nhi\r\n";
    EXPECT_EQ(session->TrySendChunksNow({{next.data(), next.size()}}), long(next.size()));
    const std::string expected = std::string(kFirst) + next;
    timeval wait{1, 0};  // a body that never comes whole ends the reads
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    std::string received;
    char buf[4096];
    const auto until = std::chrono::steady_clock::now() + kvtest::Scaled(std::chrono::seconds(10));
    while (std::chrono::steady_clock::now() < until) {
        const size_t at = received.find("\r\n\r\n");
        if (at != std::string::npos && received.size() >= at + 4 + expected.size())
            break;
        const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
        if (n <= 0)
            break;
        received.append(buf, size_t(n));
    }
    const size_t at = received.find("\r\n\r\n");
    ASSERT_NE(at, std::string::npos) << received;
    EXPECT_EQ(received.compare(0, 17, "HTTP/1.1 200 OK\r\n"), 0) << received;
    EXPECT_NE(received.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << received;
    EXPECT_NE(received.find("Content-Type: video/x-flv\r\n"), std::string::npos) << received;
    EXPECT_EQ(received.substr(at + 4), expected);
    ::close(fd);
    session.reset();
    std::lock_guard<std::mutex> l(shared->m);
    shared->session.reset();
}

// Chunks written at once from another thread: refused while the header is
// still on its way, taken in order behind it, a write larger than the socket
// takes handed over to the asynchronous path without a byte lost or
// reordered, and refused again once the connection has ended.
TEST(HttpServer, GivenAChunkedBody_WhenChunksAreWrittenAtOnce_ThenTheyFollowTheHeaderInOrderUntilTheEnd) {
    struct Shared {
        std::mutex m;
        std::shared_ptr<http_backend::HttpSession> session;
        long beforeHeader = 0;
        bool headerDone = false;
    };
    auto shared = std::make_shared<Shared>();
    ServerOptions o;
    o.installRouter = false;
    o.httpHandler = [shared](http_backend::HttpSession& s) {
        s.handler = std::make_shared<http_backend::Handler>();
        auto res = std::make_shared<http_backend::Response>(boost::beast::http::status::ok, 11);
        res->chunked(true);
        s.SendHeader(res, [shared](const boost::system::error_code&) {
            std::lock_guard<std::mutex> l(shared->m);
            shared->headerDone = true;
        });
        std::lock_guard<std::mutex> l(shared->m);
        shared->beforeHeader = s.TrySendChunksNow({{"1\r\nx\r\n", 6}});
        shared->session = std::static_pointer_cast<http_backend::HttpSession>(s.shared_from_this());
    };
    TestServer server(o);
    const int fd = RequestStream(server.port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        std::lock_guard<std::mutex> l(shared->m);
        return shared->headerDone && shared->session;
    }));
    std::shared_ptr<http_backend::HttpSession> session;
    {
        std::lock_guard<std::mutex> l(shared->m);
        EXPECT_EQ(shared->beforeHeader, -1);
        session = shared->session;
    }
    const std::string small = "5\r\nhello\r\n";
    EXPECT_EQ(session->TrySendChunksNow({{small.data(), 7}, {small.data() + 7, small.size() - 7}}),
              long(small.size()));
    // More than loopback's socket buffers hold while the client does not read.
    const std::size_t big = 16u << 20;
    std::string payload(big, '\0');
    for (std::size_t i = 0; i < big; ++i) payload[i] = char('a' + i % 23);
    char head[32];
    const int headLen = std::snprintf(head, sizeof(head), "%zx\r\n", big);
    std::vector<http_backend::HttpSession::Bytes> ranges = {
        {head, std::size_t(headLen)}, {payload.data(), big}, {"\r\n", 2}};
    const long taken = session->TrySendChunksNow(ranges);
    ASSERT_GE(taken, 0);
    ASSERT_LT(std::size_t(taken), headLen + big + 2);
    std::size_t skip = std::size_t(taken);
    while (skip >= ranges.front().size) {
        skip -= ranges.front().size;
        ranges.erase(ranges.begin());
    }
    ranges.front().data = static_cast<const char*>(ranges.front().data) + skip;
    ranges.front().size -= skip;
    std::promise<boost::system::error_code> written;
    session->SendChunks(nullptr, ranges, [&](const boost::system::error_code& ec) { written.set_value(ec); });
    // Until that write has completed the session takes none at once.
    EXPECT_EQ(session->TrySendChunksNow({{small.data(), small.size()}}), -1);

    std::string received;
    const std::string expectedBody = small + std::string(head, std::size_t(headLen)) + payload + "\r\n";
    char buf[65536];
    auto future = written.get_future();
    std::size_t bodyAt = std::string::npos;
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
        if (n <= 0) break;
        received.append(buf, std::size_t(n));
        if (bodyAt == std::string::npos) bodyAt = received.find("\r\n\r\n");
        if (bodyAt != std::string::npos && received.size() - bodyAt - 4 >= expectedBody.size()) break;
    }
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(future.get());
    const std::size_t body = received.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_NE(received.find("Transfer-Encoding: chunked"), std::string::npos);
    EXPECT_TRUE(received.compare(body + 4, std::string::npos, expectedBody) == 0) << "the body's chunks differ";

    // The client goes; the write that meets the broken connection ends the
    // writes at once with it.
    ::close(fd);
    const std::vector<http_backend::HttpSession::Bytes> one = {{small.data(), small.size()}};
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        std::promise<boost::system::error_code> done;
        session->SendChunks(nullptr, one, [&](const boost::system::error_code& ec) { done.set_value(ec); });
        return bool(done.get_future().get());
    }));
    EXPECT_EQ(session->TrySendChunksNow(one), -1);
    // The server's stop waits for its sessions: this test lets its own go.
    session.reset();
    std::lock_guard<std::mutex> l(shared->m);
    shared->session.reset();
}

// Many sessions' chunks in one batch: each gets what its own write would
// have got. A socket with room takes all, in order behind the header; one
// whose client does not read takes part; one with a write still queued takes
// none and says so.
TEST(HttpServer, GivenSeveralChunkedBodies_WhenWrittenInOneBatch_ThenEachTakesWhatItsSocketTakes) {
    struct Shared {
        std::mutex m;
        std::vector<std::shared_ptr<http_backend::HttpSession>> sessions;
    };
    auto shared = std::make_shared<Shared>();
    ServerOptions o;
    o.installRouter = false;
    o.httpHandler = [shared](http_backend::HttpSession& s) {
        s.handler = std::make_shared<http_backend::Handler>();
        auto res = std::make_shared<http_backend::Response>(boost::beast::http::status::ok, 11);
        res->chunked(true);
        auto self = std::static_pointer_cast<http_backend::HttpSession>(s.shared_from_this());
        s.SendHeader(res, [shared, self](const boost::system::error_code&) {
            std::lock_guard<std::mutex> l(shared->m);
            shared->sessions.push_back(self);
        });
    };
    TestServer server(o);
    // One at a time, so that the sessions come in the clients' order.
    std::vector<int> fds;
    for (std::size_t i = 0; i < 3; ++i) {
        fds.push_back(RequestStream(server.port()));
        ASSERT_GE(fds.back(), 0);
        ASSERT_TRUE(kvtest::WaitUntil([&] {
            std::lock_guard<std::mutex> l(shared->m);
            return shared->sessions.size() == i + 1;
        }));
    }
    std::vector<std::shared_ptr<http_backend::HttpSession>> sessions;
    {
        std::lock_guard<std::mutex> l(shared->m);
        sessions = shared->sessions;
    }
    const std::string small = "5\r\nhello\r\n";
    const std::vector<http_backend::HttpSession::Bytes> smallRanges = {{small.data(), 4}, {small.data() + 4, 6}};
    const std::size_t big = 16u << 20;
    const std::string payload(big, 'p');
    const std::vector<http_backend::HttpSession::Bytes> bigRanges = {{"1000000\r\n", 9}, {payload.data(), big},
                                                                     {"\r\n", 2}};
    // The third session has a write queued: it cannot write at once.
    std::promise<boost::system::error_code> queued;
    sessions[2]->SendChunks(nullptr, bigRanges, [&](const boost::system::error_code& ec) { queued.set_value(ec); });
    std::vector<http_backend::DirectSend> batch(3);
    const std::vector<http_backend::HttpSession::Bytes>* ranges[] = {&smallRanges, &bigRanges, &smallRanges};
    for (std::size_t i = 0; i < 3; ++i) {
        batch[i].session = sessions[i].get();
        batch[i].ranges = ranges[i];
    }
    http_backend::TrySendChunksNowMany(batch);
    EXPECT_EQ(batch[0].sent, long(small.size()));
    EXPECT_GE(batch[1].sent, 0);
    EXPECT_LT(std::size_t(batch[1].sent), big + 11);
    EXPECT_EQ(batch[2].sent, -1);

    std::string received;
    char buf[4096];
    while (received.find(small) == std::string::npos) {
        const ssize_t n = ::recv(fds[0], buf, sizeof(buf), 0);
        if (n <= 0) break;
        received.append(buf, std::size_t(n));
    }
    const std::size_t body = received.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(received.substr(body + 4), small);
    for (int fd : fds) ::close(fd);
    EXPECT_EQ(queued.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The server's stop waits for its sessions: this test lets its own go.
    sessions.clear();
    std::lock_guard<std::mutex> l(shared->m);
    shared->sessions.clear();
}

// The same when the stop grace cannot even run: the I/O thread is stalled
// (a debugger's pause, a handler stuck in a call) and the context ends it
// anyway. The sessions its loop still holds go with the loop, on the
// destroying thread: each handler is told before it is destroyed, not
// dropped while the threads that call it may still do so.
TEST(HttpServer, GivenAStalledIoThread_WhenTheContextGivesUpOnIt_ThenHandlersAreStillCancelledBeforeTheyGo) {
    const int savedMargin = http_backend::kStopMarginMs;
    http_backend::kStopMarginMs = 200;
    auto seen = std::make_shared<Seen>();
    ServerOptions o;
    o.installRouter = false;
    o.settings.timeouts.stopGraceMs = 200;
    o.httpHandler = [seen](http_backend::HttpSession& s) {
        s.handler = std::make_shared<Streaming>(seen);
        auto res = std::make_shared<http_backend::Response>(boost::beast::http::status::ok, 11);
        res->chunked(true);
        s.SendHeader(res, {});
        std::lock_guard<std::mutex> l(seen->m);
        seen->session = &s;
    };
    auto server = std::make_unique<TestServer>(o);
    const int fd = RequestStream(server->port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        std::lock_guard<std::mutex> l(seen->m);
        return seen->session != nullptr;
    }));
    std::promise<void> stalled, resume;
    std::shared_future<void> go = resume.get_future().share();
    {
        std::lock_guard<std::mutex> l(seen->m);
        seen->session->PostTask([&stalled, go] {
            stalled.set_value();
            go.wait();
        });
    }
    stalled.get_future().wait();
    kvtest::LogCapture log;
    auto destroyed = std::async(std::launch::async, [&] { return server->Destroy(); });
    EXPECT_TRUE(
        kvtest::WaitUntil([&] { return log.Contains("port was still held after it stopped; it is closed anyway"); }));
    resume.set_value();
    destroyed.get();
    http_backend::kStopMarginMs = savedMargin;
    ::close(fd);
    std::lock_guard<std::mutex> l(seen->m);
    EXPECT_TRUE(seen->destroyed);
    EXPECT_TRUE(seen->cancelledBeforeDestruction);
}

// A restart of the server in the process: clients who connect while it is
// held wait, and are answered by the next server on the same port; a hold
// that is called off takes connections again; a plain stop frees the port.
TEST(HttpServer, GivenAHoldForRestart_ThenClientsWhoConnectMeanwhileAreAnsweredByTheNextServer) {
    ServerOptions o;
    o.settings.timeouts.stopGraceMs = 200;
    auto first = std::make_unique<TestServer>(o);
    const int port = first->port();
    o.settings.port = static_cast<std::uint16_t>(port);
    auto status = [port] { return std::async(std::launch::async, [port] { return Fetch(port, "GET", "/status").status; }); };

    first->listener()->HoldForRestart();
    auto waiting = status();
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout) << "answered while held";
    first->listener()->Resume();
    EXPECT_EQ(waiting.get(), 200);

    first->listener()->HoldForRestart();
    auto handedOver = status();
    EXPECT_LT(first->Destroy(), 5000);
    first.reset();
    TestServer next(o);
    EXPECT_EQ(handedOver.get(), 200);
    EXPECT_EQ(Fetch(port, "GET", "/status").status, 200);

    next.Destroy();
    EXPECT_FALSE(kvtest::WaitForTcpPort(port, std::chrono::milliseconds(200)));
}

// A live view open when the server restarts in the process ends at once,
// not after the stop grace: the next server (and every camera's recording
// with it) waited for it. Before, the whole grace passed (2 s of every
// camera's records lost at a core restart with a viewer).
TEST(HttpServer, GivenAStreamingResponse_WhenTheServerStopsForARestart_ThenItDoesNotWaitTheStopGrace) {
    auto seen = std::make_shared<Seen>();
    ServerOptions o;
    o.installRouter = false;
    o.settings.timeouts.stopGraceMs = 60000;
    o.httpHandler = StreamForever(seen);
    auto server = std::make_unique<TestServer>(o);
    const int fd = RequestStream(server->port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Started(*seen); }));
    server->listener()->HoldForRestart();
    EXPECT_LT(server->Destroy(), 30000);
    ::close(fd);
    std::lock_guard<std::mutex> l(seen->m);
    EXPECT_TRUE(seen->destroyed);
}

// A streaming response whose handler can go on over a restart in the
// process keeps its connection: the next server on the same port serves the
// request again with what the handler left, and the client reads on over
// the same connection. A successor that cannot go on ends the body with its
// last chunk instead of answering into it.
TEST(HttpServer, GivenAResumableStream_WhenTheServerRestartsInTheProcess_ThenTheSameConnectionGoesOn) {
    struct Resumable : http_backend::Handler {
        bool Suspend(std::function<void(std::shared_ptr<void>)> done) override {
            done(std::make_shared<std::string>("kept"));
            return true;
        }
    };
    static const std::string before = "before", after = "after:kept";
    for (const bool goesOn : {true, false}) {
        SCOPED_TRACE(goesOn ? "goes on" : "cannot go on");
        ServerOptions o;
        o.installRouter = false;
        o.settings.timeouts.stopGraceMs = 60000;
        o.httpHandler = [](http_backend::HttpSession& s) {
            s.handler = std::make_shared<Resumable>();
            auto res = std::make_shared<http_backend::Response>(boost::beast::http::status::ok, 11);
            res->chunked(true);
            s.SendHeader(res, {});
            s.SendChunk(res, before.data(), before.size(), [res](const boost::system::error_code&) {});
        };
        auto first = std::make_unique<TestServer>(o);
        o.settings.port = static_cast<std::uint16_t>(first->port());
        const int fd = RequestStream(first->port());
        ASSERT_GE(fd, 0);
        std::string got;
        auto readUntil = [&](const std::string& text) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < until) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 100) <= 0) continue;
                char buffer[4096];
                const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
                if (n <= 0) return false;
                got.append(buffer, std::size_t(n));
            }
            return got.find(text) != std::string::npos;
        };
        ASSERT_TRUE(readUntil(before));
        first->listener()->HoldForRestart();
        EXPECT_LT(first->Destroy(), 30000);
        first.reset();
        std::shared_ptr<std::string> resumed;
        o.httpHandler = [&resumed, goesOn](http_backend::HttpSession& s) {
            resumed = std::static_pointer_cast<std::string>(s.Resumed());
            if (!goesOn) throw http_backend::HttpException(boost::beast::http::status::not_found, "gone");
            auto res = std::make_shared<http_backend::Response>(boost::beast::http::status::ok, 11);
            res->chunked(true);
            s.SendChunk(res, after.data(), after.size(), [res](const boost::system::error_code&) {});
        };
        // The stream that goes on never ends by itself: the test's end
        // closes it after a short grace.
        o.settings.timeouts.stopGraceMs = 200;
        TestServer next(o);
        if (goesOn) {
            EXPECT_TRUE(readUntil("\r\n" + after + "\r\n")) << got;
        } else {
            EXPECT_TRUE(readUntil("\r\n0\r\n\r\n")) << got;
            EXPECT_FALSE(readUntil("gone")) << "the connection ends after the last chunk";
        }
        ASSERT_TRUE(resumed);
        EXPECT_EQ("kept", *resumed);
        // One response: no second status line in the body.
        EXPECT_EQ(got.find("HTTP/1.1"), got.rfind("HTTP/1.1")) << got;
        next.Destroy();
        ::close(fd);
    }
}

TEST(HttpServer, GivenBadSettings_ThenConstructionFailsClearly) {
    kvtest::TempDir dir;
    kvtest::TestCa ca(dir.path());
    kvtest::CertFiles leaf = ca.Issue({"server", "127.0.0.1", {}, {"127.0.0.1"}});
    http_backend::Settings s;
    s.port = static_cast<std::uint16_t>(kvtest::FreeTcpPort());
    s.certificateChainFile = leaf.cert;
    s.privateKeyFile = dir.file("missing.key");
    try {
        http_backend::Context c(s);
        ADD_FAILURE() << "missing key accepted";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("use_private_key_file"), std::string::npos) << e.what();
    }
    // The port was not kept bound.
    s.privateKeyFile.clear();
    EXPECT_NO_THROW(http_backend::Context c(s));

    http_backend::Settings open;
    open.port = static_cast<std::uint16_t>(kvtest::FreeTcpPort());
    open.address = "0.0.0.0";
    try {
        http_backend::Context c(open);
        ADD_FAILURE() << "open listener without a token accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("without an access token"), std::string::npos) << e.what();
    }
    open.accessTokenSet = true;
    EXPECT_NO_THROW(http_backend::Context c(open));

    TestServer busy;
    http_backend::Settings same;
    same.port = static_cast<std::uint16_t>(busy.port());
    EXPECT_THROW(http_backend::Context c(same), std::exception);
}

TEST(HttpServer, GivenTls_WhenClientsConnect_ThenOnlyModernTlsIsServedAndConnectionsOutliveTheHandshakeDeadline) {
    kvtest::TempDir dir;
    kvtest::TestCa ca(dir.path());
    kvtest::CertFiles leaf = ca.Issue({"server", "127.0.0.1", {"localhost"}, {"127.0.0.1"}});
    ServerOptions o;
    o.settings.certificateChainFile = leaf.cert;
    o.settings.privateKeyFile = leaf.key;
    o.settings.timeouts.tlsHandshakeMs = 400;
    TestServer server(o);
    const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/status";

    CurlResult ok = Curl({"--cacert", ca.CaCertPath()}, url);
    EXPECT_EQ(ok.status, 200) << ok.stderrText;
    EXPECT_EQ(ok.body, "null\n");
    EXPECT_EQ(Curl({"--cacert", ca.CaCertPath(), "--tlsv1.1", "--tls-max", "1.1"}, url).status, 0);

    // Garbage instead of a handshake ends that connection only.
    EXPECT_EQ(Raw(server.port(), "b'\\x16\\x03\\x01garbage' * 50", false, 5).substr(0, 6), "CLOSED");

    const char* late = R"(
import socket, ssl, sys, time
ctx = ssl.create_default_context(cafile=sys.argv[2])
s = ctx.wrap_socket(socket.create_connection(('127.0.0.1', int(sys.argv[1]))), server_hostname='127.0.0.1')
time.sleep(1.0)  # longer than the handshake deadline of this server
s.sendall(b'GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n')
print(s.recv(4096).split(b'\r\n')[0].decode())
)";
    std::string out;
    Python(late, {std::to_string(server.port()), ca.CaCertPath()}, &out);
    EXPECT_EQ(out, "HTTP/1.1 200 OK\n");
}

const char* kWsClient = R"(
import asyncio, ssl, sys, websockets
async def main():
    url = sys.argv[1]; size = int(sys.argv[2])
    kw = {'max_size': None}
    if url.startswith('wss'):
        kw['ssl'] = ssl.create_default_context(cafile=sys.argv[3])
    try:
        async with websockets.connect(url, **kw) as ws:
            try:
                await ws.send(b'x' * size)
                reply = await asyncio.wait_for(ws.recv(), 20)
                print('echo', len(reply))
            except websockets.ConnectionClosed as e:
                print('closed', e.rcvd.code if e.rcvd else e.code)
    except websockets.InvalidStatusCode as e:
        print('status', e.status_code)
asyncio.run(main())
)";

TEST(HttpServer, GivenWebSocketClients_ThenMessagesRoundTripAndOversizeOrUnauthorisedOnesAreRefused) {
    const std::string token = "secret-token";
    TestServer server(WithToken(token));
    const std::string base = "ws://127.0.0.1:" + std::to_string(server.port()) + "/any/path";
    struct Case {
        std::string url;
        int size;
        std::string expected;
    } cases[] = {
        {base + "?authToken=" + token, 5, "echo 5\n"},
        {base + "?authToken=" + token, 1 << 20, "echo 1048576\n"},
        {base + "?authToken=" + token, 16 * 1024 * 1024 + 1, "closed 1009\n"},
        {base, 5, "status 401\n"},
    };
    for (const Case& c : cases) {
        std::string out;
        Python(kWsClient, {c.url, std::to_string(c.size)}, &out);
        EXPECT_EQ(out, c.expected) << c.url;
    }
}

TEST(HttpServer, GivenAWebSocketClientBreakingTheProtocol_ThenTheServerClosesAndGoesOn) {
    ServerOptions o;
    o.settings.timeouts.wsHandshakeMs = 300;  // also bounds the wait for the client's close reply
    TestServer server(o);
    // After the handshake, an unmasked client frame: a protocol violation.
    const char* script = R"(
import socket, sys
s = socket.create_connection(('127.0.0.1', int(sys.argv[1]))); s.settimeout(5)
s.sendall(b'GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n'
          b'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n')
data = b''
while b'\r\n\r\n' not in data:
    data += s.recv(4096)
print(data.split(b'\r\n')[0].decode())
s.sendall(b'\x81\x05hello')
rest = data.split(b'\r\n\r\n', 1)[1]
try:
    while True:
        d = s.recv(4096)
        if not d: break
        rest += d
except ConnectionResetError:
    pass
except socket.timeout:
    print('open')
print('close frame' if rest[:1] == b'\x88' else 'no close frame', int.from_bytes(rest[2:4], 'big') if len(rest) >= 4 else -1)
)";
    std::string out;
    Python(script, {std::to_string(server.port())}, &out);
    EXPECT_EQ(out, "HTTP/1.1 101 Switching Protocols\nclose frame 1002\n");
    EXPECT_EQ(Fetch(server.port(), "GET", "/status").status, 200);
}

TEST(HttpServer, GivenTls_WhenAWebSocketClientConnects_ThenItLivesPastTheHandshakeDeadline) {
    kvtest::TempDir dir;
    kvtest::TestCa ca(dir.path());
    kvtest::CertFiles leaf = ca.Issue({"server", "127.0.0.1", {}, {"127.0.0.1"}});
    ServerOptions o;
    o.settings.certificateChainFile = leaf.cert;
    o.settings.privateKeyFile = leaf.key;
    o.settings.timeouts.tlsHandshakeMs = 300;
    TestServer server(o);
    const char* script = R"(
import asyncio, ssl, sys, websockets
async def main():
    ctx = ssl.create_default_context(cafile=sys.argv[2])
    async with websockets.connect(sys.argv[1], ssl=ctx) as ws:
        await asyncio.sleep(0.8)
        await ws.send(b'late')
        print((await asyncio.wait_for(ws.recv(), 10)).decode())
asyncio.run(main())
)";
    std::string out;
    Python(script, {"wss://127.0.0.1:" + std::to_string(server.port()) + "/", ca.CaCertPath()}, &out);
    EXPECT_EQ(out, "late\n");
}

TEST(HttpServer, GivenManyConnections_WhenAllRequestAtOnce_ThenAllAreServed) {
    TestServer server;
    const char* script = R"(
import socket, sys
port = int(sys.argv[1]); n = int(sys.argv[2])
socks = [socket.create_connection(('127.0.0.1', port)) for _ in range(n)]
for s in socks: s.sendall(b'GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n')
ok = 0
for s in socks:
    s.settimeout(20)
    data = b''
    while b'null\n' not in data:
        d = s.recv(4096)
        if not d: break
        data += d
    ok += data.startswith(b'HTTP/1.1 200')
print(ok)
)";
    std::string out;
    Python(script, {std::to_string(server.port()), "500"}, &out);
    EXPECT_EQ(out, "500\n");
}

TEST(HttpServer, GivenSocat_WhenAClientSendsHalfARequestAndCloses_ThenTheServerGoesOn) {
    TestServer server;
    std::string out;
    // socat sends the bytes, closes its sending side and prints what comes back.
    kvtest::Run({"/bin/sh", "-c",
                 "printf 'GET /status HTTP/1.1\\r\\nHost: 127' | socat -t 5 - TCP:127.0.0.1:" +
                     std::to_string(server.port())},
                &out);
    EXPECT_EQ(out, "");
    kvtest::Run({"/bin/sh", "-c",
                 "printf 'GET /status HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\nConnection: close\\r\\n\\r\\n' | socat -t 5 - "
                 "TCP:127.0.0.1:" +
                     std::to_string(server.port())},
                &out);
    EXPECT_EQ(out.substr(0, 15), "HTTP/1.1 200 OK") << out;
}

// The scenario of the test below, in a process of its own: the listener meets
// EMFILE, waits between accepts with few lines and serves again once
// descriptors are back. Answers the exit status; says why on failure.
int ServeAfterRunningOut() {
    int status = 1;
    {
        kvtest::LogCapture log({"http_backend"});
        auto count = [&](const std::string& text) { return log.Count(text); };
        TestServer server;
        // The listener starts on its I/O thread, and its first accept, which
        // finds no connection, holds a descriptor for the while of the call:
        // taken while the hog fills the table, it leaves one free after, and
        // the client is accepted there. The hog waits until it is over.
        if (!kvtest::WaitUntil([&] { return count("Start: done") == 1; })) {
            std::cerr << "listener not started\n";
            return status;
        }
        // The client's socket is made first; it connects once nothing is left.
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(server.port()));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        kvtest::DescriptorHog hog;
        const auto start = std::chrono::steady_clock::now();
        ::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        const bool retried = kvtest::WaitUntil([&] { return count("retry in") >= 3; }, std::chrono::seconds(20));
        const auto waited = std::chrono::steady_clock::now() - start;
        hog.Release();
        std::string reply;
        if (retried) {
            // Blocking again, with a deadline: one request, the whole reply.
            const int flags = ::fcntl(client, F_GETFL);
            ::fcntl(client, F_SETFL, flags & ~O_NONBLOCK);
            timeval tv{static_cast<long>(kvtest::Scaled(std::chrono::seconds(10)).count() / 1000), 0};
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
            const std::string request = "GET /no-such-page HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
            if (::send(client, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
                char buf[4096];
                ssize_t n;
                while ((n = ::recv(client, buf, sizeof(buf), 0)) > 0) reply.append(buf, static_cast<std::size_t>(n));
            }
        }
        if (!retried) {
            std::cerr << "no back-off: " << count("accepting again in") << " lines, " << count("retry in")
                      << " quiet retries\n";
        } else if (waited < std::chrono::milliseconds(300)) {
            std::cerr << "four failed accepts within "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() << " ms\n";
        } else if (reply.compare(0, 5, "HTTP/") != 0) {
            std::cerr << "not served again: '" << reply << "'\n";
        } else if (!kvtest::WaitUntil([&] { return count("accepting again after") == 1; })) {
            std::cerr << "no line for the end of the failures\n";
        } else if (count("accepting again in") != 1) {  // one line for the run, not one per try
            std::cerr << count("accepting again in") << " lines for one run of failures\n";
        } else {
            std::cerr << "served again after " << count("retry in") + 1 << " failed accepts\n";
            status = 0;
        }
        if (status != 0)
            for (const std::string& line : log.TaggedLines()) std::cerr << "  " << line << "\n";
        ::close(client);
    }
    return status;
}

TEST(HttpServerDeathTest, GivenNoDescriptorsLeft_WhenAccepting_ThenFewLinesThenServiceAgain) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    kvtest::StarvedChildEnvironment starved;
    EXPECT_EXIT(std::exit(ServeAfterRunningOut()), ::testing::ExitedWithCode(0), "served again after");
}

}  // namespace
}  // namespace cc_http_test
