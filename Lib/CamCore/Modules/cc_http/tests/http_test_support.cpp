#include "http_test_support.h"

#include <sstream>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <kvtest/kvtest.h>
#include <utils/time.h>

#include "cc_http/listener.h"
#include "cc_http/token_auth.h"
#include "cc_http/url_router.h"

namespace cc_http_test {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace net = boost::asio;

namespace {

// Echoes every WebSocket message back; kept by the session as its handler.
class EchoConsumer : public http_backend::Handler {
public:
    explicit EchoConsumer(http_backend::WebSocketSession& s) : session_(s) {}
    void OnMessage(const std::uint8_t* data, std::size_t size) {
        auto copy = std::make_shared<std::string>(reinterpret_cast<const char*>(data), size);
        session_.Send(copy->data(), copy->size(), [copy](const boost::system::error_code&) {});
    }

private:
    http_backend::WebSocketSession& session_;
};

}  // namespace

TestServer::TestServer(ServerOptions o) : bus_(boost::make_shared<utils::mbus::MsgBus>("http-test")) {
    port_ = o.settings.port != 0 ? o.settings.port : kvtest::FreeTcpPort();
    o.settings.port = static_cast<std::uint16_t>(port_);
    if (!o.token.empty()) o.settings.accessTokenSet = true;
    ctx_ = std::make_unique<http_backend::Context>(o.settings);
    auto l = ctx_->GetListener();
    l->authenticator = cc_http_backend::TokenAuth(o.token);
    if (o.prepare) o.prepare(bus_);
    if (o.installRouter) l->httpHandler = cc_http_backend::UrlRouter(bus_, o.hooks);
    if (o.httpHandler) l->httpHandler = o.httpHandler;
    if (o.webSocketHandler) {
        l->webSocketHandler = o.webSocketHandler;
    } else if (o.installWebSocketEcho) {
        l->webSocketHandler = [](http_backend::WebSocketSession& s) {
            auto consumer = std::make_shared<EchoConsumer>(s);
            EchoConsumer* raw = consumer.get();
            s.onMessage = [raw](const std::uint8_t* d, std::size_t n) { raw->OnMessage(d, n); };
            s.handler = consumer;
        };
    }
    l->Start();
}

TestServer::~TestServer() {
    ctx_.reset();
    bus_->Stop();
}

long long TestServer::Destroy() {
    const long long t0 = utils::GetMonotonicTimeInMs();
    ctx_.reset();
    return utils::GetMonotonicTimeInMs() - t0;
}

std::string TestServer::Url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(port_) + target;
}

Reply Fetch(int port, const std::string& method, const std::string& target, const std::string& body,
            const std::vector<std::pair<std::string, std::string>>& headers, const std::string& from) {
    net::io_context io;
    beast::tcp_stream stream(io);
    stream.expires_after(std::chrono::seconds(10));
    stream.socket().open(net::ip::tcp::v4());
    stream.socket().bind(net::ip::tcp::endpoint(net::ip::make_address(from), 0));
    stream.connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    http::request<http::string_body> req(http::string_to_verb(method), target, 11);
    if (req.method() == http::verb::unknown) req.method_string(method);
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    for (const auto& h : headers) req.set(h.first, h.second);
    req.body() = body;
    req.prepare_payload();
    http::write(stream, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(stream, buffer, res);
    Reply r;
    r.status = static_cast<int>(res.result_int());
    r.body = res.body();
    r.contentType = std::string(res[http::field::content_type]);
    r.nosniff = std::string(res["X-Content-Type-Options"]);
    r.version = res.version();
    for (const auto& field : res) {
        std::string name(field.name_string());
        for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        r.headers[name] = std::string(field.value());
    }
    return r;
}

CurlResult Curl(const std::vector<std::string>& args, const std::string& url) {
    kvtest::TempDir dir;
    std::vector<std::string> argv = {"curl", "-s", "-S", "--max-time", "20", "-o", dir.file("body"), "-w",
                                     "%{http_code}"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(url);
    std::string out;
    kvtest::Run(argv, &out);
    CurlResult r;
    // -w prints the code last, after any error text on standard error.
    const std::size_t tail = out.size() >= 3 ? out.size() - 3 : 0;
    try {
        r.status = std::stoi(out.substr(tail));
    } catch (...) {
        r.status = 0;
    }
    r.stderrText = out.substr(0, tail);
    r.body = kvtest::ReadFile(dir.file("body"));
    return r;
}

int Python(const std::string& script, const std::vector<std::string>& args, std::string* out) {
    std::vector<std::string> argv = {kvtest::DebianPython(), "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    return kvtest::Run(argv, out);
}

}  // namespace cc_http_test
