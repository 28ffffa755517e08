// WebSocket sessions, made from an HTTP session that received an upgrade
// request. All members are touched on the connection's strand only; Send
// posts there from any thread.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>

#include "cc_http/registrar.h"
#include "cc_http/session.h"
#include "listener_impl.h"

namespace http_backend {

struct PackagedTask;

template <class NextLayer>
class WebSocketSessionImpl : public WebSocketSession {
public:
    // place: the client's place among its connections, held until the end.
    WebSocketSessionImpl(std::uint64_t sessionId, NextLayer&& stream, std::shared_ptr<ConnectionHandler> ch,
                         std::shared_ptr<Registrar> registrar, std::unique_ptr<CommandPlace> place);
    ~WebSocketSessionImpl() override;

    void Accept(Request request);
    void Send(const void* data, std::size_t size, WriteCallback completion) override;
    void Shutdown() override;
    void Close() override;
    const std::string& GetName() const override { return name_; }
    std::unique_ptr<CommandPlace> TakeCommandPlace() override {
        std::unique_ptr<CommandPlace> place = connectionHandler_->TakeCommandPlace(client_);
        if (!place)
            connectionHandler_->LogClient(client_, "ws commands", "429 for a WebSocket command: " + CommandRefusal());
        return place;
    }
    std::string CommandRefusal() const override {
        return connectionHandler_->RefusalText(ConnectionHandler::Refused::kCommandShare);
    }

private:
    std::shared_ptr<WebSocketSessionImpl> Self() {
        return std::static_pointer_cast<WebSocketSessionImpl>(shared_from_this());
    }
    void OnAccept(const boost::system::error_code& ec);
    void Read();
    void OnRead(const boost::system::error_code& ec, std::size_t bytes);
    void OnSend(const std::shared_ptr<PackagedTask>& task);
    void WriteNext();
    void OnWrite(const std::shared_ptr<PackagedTask>& task, const boost::system::error_code& ec, std::size_t bytes);
    void End();
    void CloseNow();

    std::string name_;
    std::string client_;  // the peer's address, whose command share the session's commands take
    std::shared_ptr<ConnectionHandler> connectionHandler_;
    std::shared_ptr<Registrar> registrar_;
    boost::beast::websocket::stream<NextLayer> ws_;
    boost::beast::flat_buffer buffer_;
    Request upgrade_;
    std::unique_ptr<CommandPlace> place_;
    bool open_ = true;
    bool registered_ = false;
    bool writing_ = false;
    std::deque<std::shared_ptr<PackagedTask>> queue_;
};

using PlainWebSocketSession = WebSocketSessionImpl<boost::beast::tcp_stream>;
using SSLWebSocketSession = WebSocketSessionImpl<boost::beast::ssl_stream<boost::beast::tcp_stream>>;

}  // namespace http_backend
