#include "cc_http/websocket_jsoncmd.h"

#include <cc_jsoncmd/websocket_processor.h>

#include "log.h"

namespace cc_http_backend {

namespace {

// The WebSocket session as the command transport sees it. Holds the session
// weakly: the session holds the command session, which holds this.
class WsConnectionAdapter : public cc_jsoncmd::WsConnection {
public:
    explicit WsConnectionAdapter(const std::shared_ptr<http_backend::WebSocketSession>& s) : session_(s), id_(s->id) {}
    std::uint64_t GetId() const override { return id_; }
    void Send(const void* data, std::size_t size, std::function<void(bool ok)> completion) override {
        std::shared_ptr<http_backend::WebSocketSession> s = session_.lock();
        if (!s) {
            if (completion) completion(false);
            return;
        }
        s->Send(data, size, [completion](const boost::system::error_code& ec) {
            if (completion) completion(!ec);
        });
    }
    void Close() override {
        if (std::shared_ptr<http_backend::WebSocketSession> s = session_.lock()) s->Close();
    }

private:
    std::weak_ptr<http_backend::WebSocketSession> session_;
    std::uint64_t id_;
};

// Attached to the WebSocket session: cancelled and released by the listener
// when the connection ends.
class JsonCmdSessionHandler : public http_backend::Handler {
public:
    explicit JsonCmdSessionHandler(std::shared_ptr<cc_jsoncmd::WebsocketSession> s) : session(std::move(s)) {}
    void OnCancelled() override { session->OnCancelled(); }
    std::shared_ptr<cc_jsoncmd::WebsocketSession> session;
};

}  // namespace

std::function<void(http_backend::WebSocketSession&)> MakeWebSocketJsonCmdHandler(
    const boost::shared_ptr<utils::mbus::MsgBus>& bus) {
    cc_jsoncmd::WebsocketSessionAcceptor acceptor(bus);
    return [acceptor](http_backend::WebSocketSession& ws) {
        auto self = std::static_pointer_cast<http_backend::WebSocketSession>(ws.shared_from_this());
        std::shared_ptr<cc_jsoncmd::WebsocketSession> js = acceptor(std::make_shared<WsConnectionAdapter>(self));
        if (!js) {
            HB_LOG(Error, ws.GetName(), "HandleWebSocketConnection") << "no command session; closing";
            ws.Close();
            return;
        }
        std::weak_ptr<cc_jsoncmd::WebsocketSession> weak = js;
        ws.onMessage = [weak](const std::uint8_t* data, std::size_t size) {
            if (auto s = weak.lock()) s->HandleRecvWsMsg(data, size);
        };
        ws.handler = std::make_shared<JsonCmdSessionHandler>(std::move(js));
    };
}

}  // namespace cc_http_backend
