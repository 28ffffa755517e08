// A server on a loopback port for the tests of this folder, and the clients
// they talk to it with: a small HTTP client over one connection, curl, and
// python3 scripts for raw sockets and WebSockets.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <utils/mbus/msgbus.h>

#include "cc_http/context.h"
#include "cc_http/listener.h"
#include "cc_http/core_hooks.h"
#include "cc_http/settings.h"

namespace cc_http_test {

struct ServerOptions {
    std::string token;
    cc_http_backend::CoreHooks hooks;
    http_backend::Settings settings;  // port 0: a free one is filled in
    bool installRouter = true;
    bool installWebSocketEcho = true;
    // Set before the listener starts, in place of the router or the echo.
    std::function<void(http_backend::HttpSession&)> httpHandler;
    std::function<void(http_backend::WebSocketSession&)> webSocketHandler;
    // Runs with the bus before the listener starts.
    std::function<void(const boost::shared_ptr<utils::mbus::MsgBus>&)> prepare;
};

inline ServerOptions WithToken(const std::string& token) {
    ServerOptions o;
    o.token = token;
    return o;
}

// The server with the token check and the router installed, started.
class TestServer {
public:
    explicit TestServer(ServerOptions options = ServerOptions());
    ~TestServer();

    int port() const { return port_; }
    std::string Url(const std::string& target) const;
    const boost::shared_ptr<utils::mbus::MsgBus>& bus() const { return bus_; }
    std::shared_ptr<http_backend::Listener> listener() const { return ctx_->GetListener(); }
    // Destroys the context (stops the server); returns the milliseconds it took.
    long long Destroy();

private:
    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    int port_ = 0;
    std::unique_ptr<http_backend::Context> ctx_;
};

struct Reply {
    int status = 0;
    std::string body;
    std::string contentType;
    std::string nosniff;
    int version = 0;
    std::map<std::string, std::string> headers;  // by lower-case name
};

// One request on a new connection, from the loopback address `from`.
Reply Fetch(int port, const std::string& method, const std::string& target, const std::string& body = "",
            const std::vector<std::pair<std::string, std::string>>& headers = {},
            const std::string& from = "127.0.0.1");

// curl's status code and body; extra arguments go before the URL.
struct CurlResult {
    int status = 0;
    std::string body;
    std::string stderrText;
};
CurlResult Curl(const std::vector<std::string>& args, const std::string& url);

// Runs a python3 script (Debian's interpreter) with arguments; its standard
// output goes to *out. Returns the exit status.
int Python(const std::string& script, const std::vector<std::string>& args, std::string* out);

}  // namespace cc_http_test
