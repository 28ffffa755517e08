// WebSocket sessions of the embedded HTTP server as JSON command sessions.
#include <cc_http/session.h>

#include "cc_jsoncmd/cloud_processor.h"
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
    s.onMessage = [weak](const std::uint8_t* data, std::size_t size) {
        if (std::shared_ptr<WebsocketSession> live = weak.lock()) live->HandleRecvWsMsg(data, size);
    };
    s.handler = std::make_shared<SessionHandler>(session);
}

}  // namespace cc_jsoncmd
