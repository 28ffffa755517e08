// WebSocket sessions of the embedded HTTP server as JSON command sessions.
#include <boost/beast/websocket/rfc6455.hpp>
#include <cc_http/session.h>

#include "cc_jsoncmd/cloud_processor.h"
#include "cc_jsoncmd/websocket_http.h"
#include "cc_jsoncmd/websocket_processor.h"

namespace cc_jsoncmd {

namespace {

// The server's session seen as a connection. The server owns the session and
// the handler below; the connection never outlives them in use, because the
// command session stops touching it once it is cancelled.
class HttpConnection : public WsConnection {
public:
    explicit HttpConnection(http_backend::WebSocketSession& s) : session_(s) {}
    std::uint64_t GetId() const override { return session_.id; }
    void Send(const void* data, std::size_t size, std::function<void(bool)> completion) override {
        session_.Send(data, size, [completion](const boost::system::error_code& ec) { completion(!ec); });
    }
    void Close() override { session_.Close(); }
    std::shared_ptr<void> TakeCommandPlace() override {
        std::unique_ptr<http_backend::CommandPlace> place = session_.TakeCommandPlace();
        if (!place) return nullptr;
        return std::shared_ptr<http_backend::CommandPlace>(std::move(place));
    }
    std::string CommandRefusal() const override { return session_.CommandRefusal(); }

private:
    http_backend::WebSocketSession& session_;
};

// What the server's session owns: the command session, told when the
// connection ends.
class SessionHandler : public http_backend::Handler {
public:
    explicit SessionHandler(std::shared_ptr<WebsocketSession> s) : session(std::move(s)) {}
    void OnCancelled() override { session->OnCancelled(); }
    std::shared_ptr<WebsocketSession> session;
};

}  // namespace

void WebsocketSessionAcceptor::operator()(http_backend::WebSocketSession& s) const {
    std::shared_ptr<WebsocketSession> session = (*this)(std::make_shared<HttpConnection>(s));
    if (!session) return;
    std::weak_ptr<WebsocketSession> weak = session;
    s.maxMessageBytes = options_.maxMessageBytes;
    s.onMessage = [weak](const std::uint8_t* data, std::size_t size) {
        if (std::shared_ptr<WebsocketSession> live = weak.lock()) live->HandleRecvWsMsg(data, size);
    };
    s.handler = std::make_shared<SessionHandler>(session);
}

std::function<bool(const http_backend::Request&)> AdmitWebsocketsOnlyWithToken(
    std::function<bool(const http_backend::Request&)> check, bool accessTokenSet) {
    return [check, accessTokenSet](const http_backend::Request& request) {
        if (boost::beast::websocket::is_upgrade(request) && !accessTokenSet) {
            ORV_LOG(ccdll_jsoncmd, ::orvlog::Warning)
                << "AdmitWebsocketsOnlyWithToken: <websock> refused: the server has no access token";
            return false;
        }
        return !check || check(request);
    };
}

}  // namespace cc_jsoncmd
