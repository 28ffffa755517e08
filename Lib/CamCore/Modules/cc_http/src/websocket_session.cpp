#include "websocket_session.h"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>

#include "http_session.h"
#include "log.h"
#include "server_util.h"

namespace http_backend {

namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
namespace net = boost::asio;
using boost::system::error_code;

template <class NextLayer>
WebSocketSessionImpl<NextLayer>::WebSocketSessionImpl(std::uint64_t sessionId, NextLayer&& stream,
                                                      std::shared_ptr<ConnectionHandler> ch,
                                                      std::shared_ptr<Registrar> registrar,
                                                      std::unique_ptr<CommandPlace> place)
    : name_("websocket/session[" + std::to_string(sessionId) + "]"), connectionHandler_(std::move(ch)),
      registrar_(std::move(registrar)), ws_(std::move(stream)), place_(std::move(place)) {
    id = sessionId;
    boost::system::error_code ec;
    const auto peer = beast::get_lowest_layer(ws_).socket().remote_endpoint(ec);
    client_ = ec ? std::string("unknown") : peer.address().to_string();
    HB_LOG(Trace, name_, "WebSocketSessionImpl") << "created";
}

template <class NextLayer>
WebSocketSessionImpl<NextLayer>::~WebSocketSessionImpl() {
    // As for an HTTP session that goes without having ended.
    connectionHandler_->ReleaseHandler(*this);
    connectionHandler_->Untrack(id, this);
    HB_LOG(Trace, name_, "~WebSocketSessionImpl") << "destroyed";
}

template <class NextLayer>
void WebSocketSessionImpl<NextLayer>::Accept(Request request) {
    const Timeouts& t = connectionHandler_->GetTimeouts();
    websocket::stream_base::timeout opt;
    opt.handshake_timeout = std::chrono::milliseconds(t.wsHandshakeMs);
    opt.idle_timeout = std::chrono::milliseconds(t.wsIdleMs);
    opt.keep_alive_pings = true;
    ws_.set_option(opt);
    upgrade_ = std::move(request);
    auto self = Self();
    ws_.async_accept(upgrade_, [self](const error_code& ec) { self->OnAccept(ec); });
}

template <class NextLayer>
void WebSocketSessionImpl<NextLayer>::OnAccept(const error_code& ec) {
    HandlerScope scope(registrar_, name_, "OnAccept");
    if (ec) {
        HB_LOG(Error, name_, "OnAccept") << "The WebSocket of " << client_ << " was not opened: " << ec.message();
        open_ = false;
        place_.reset();
        return;
    }
    try {
        connectionHandler_->HandleWebSocketConnection(*this);
        ws_.read_message_max(maxMessageBytes ? maxMessageBytes : std::size_t(1024) * 1024);
        connectionHandler_->RegisterSession(shared_from_this());
        registered_ = true;
        Read();
    } catch (const std::exception& e) {
        HB_LOG(Error, name_, "OnAccept") << "The WebSocket of " << client_ << " was not opened: " << e.what();
        End();
    } catch (...) {
        HB_LOG(Error, name_, "OnAccept") << "The WebSocket of " << client_ << " was not opened for an unknown cause";
        End();
    }
}

template <class NextLayer>
void WebSocketSessionImpl<NextLayer>::Read() {
    auto self = Self();
    ws_.async_read(buffer_, [self](const error_code& ec, std::size_t bytes) { self->OnRead(ec, bytes); });
}

template <class NextLayer>
void WebSocketSessionImpl<NextLayer>::OnRead(const error_code& ec, std::size_t) {
    HandlerScope scope(registrar_, name_, "OnRead");
    if (ec) {
        // Closed, reset, timed out, oversized or a protocol violation: the
        // stream is unusable, so the session ends here.
        HB_LOG(Info, name_, "OnRead") << "The WebSocket of " << client_ << " ends: " << ec.message();
        End();
        return;
    }
    if (onMessage) {
        try {
            const auto data = buffer_.cdata();
            onMessage(static_cast<const std::uint8_t*>(data.data()), data.size());
        } catch (const std::exception& e) {
            HB_LOG(Error, name_, "OnRead") << "A message of " << client_ << "'s WebSocket failed: " << e.what();
        } catch (...) {
            HB_LOG(Error, name_, "OnRead") << "A message of " << client_ << "'s WebSocket failed for an unknown cause";
        }
    }
    buffer_.consume(buffer_.size());
    if (open_) Read();
}

template <class NextLayer>
void WebSocketSessionImpl<NextLayer>::End() {
    if (!open_ && !registered_) return;
    open_ = false;
    std::deque<std::shared_ptr<PackagedTask>> q;
    q.swap(queue_);
    for (auto& t : q)
        if (t->completion) t->completion(net::error::not_connected);
    registered_ = false;
    connectionHandler_->UnregisterSession(shared_from_this());
    place_.reset();
    CloseNow();
}

template <class NextLayer>
void WebSocketSessionImpl<NextLayer>::Send(const void* data, std::size_t size, WriteCallback completion) {
    auto t = std::make_shared<PackagedTask>();
    t->data = data;
    t->size = size;
    t->completion = std::move(completion);
    auto self = Self();
    net::post(ws_.get_executor(), [self, t] { self->OnSend(t); });
}

template <class NextLayer>
void WebSocketSessionImpl<NextLayer>::OnSend(const std::shared_ptr<PackagedTask>& task) {
    HandlerScope scope(registrar_, name_, "OnSend");
    if (!open_) {
        if (task->completion) task->completion(net::error::not_connected);
        return;
    }
    queue_.push_back(task);
    if (!writing_) WriteNext();
}

template <class NextLayer>
void WebSocketSessionImpl<NextLayer>::WriteNext() {
    if (queue_.empty()) return;
    std::shared_ptr<PackagedTask> t = queue_.front();
    queue_.pop_front();
    writing_ = true;
    ws_.binary(true);
    auto self = Self();
    ws_.async_write(net::const_buffer(t->data, t->size),
                    [self, t](const error_code& ec, std::size_t bytes) { self->OnWrite(t, ec, bytes); });
}

template <class NextLayer>
void WebSocketSessionImpl<NextLayer>::OnWrite(const std::shared_ptr<PackagedTask>& task, const error_code& ec,
                                              std::size_t) {
    HandlerScope scope(registrar_, name_, "OnWrite");
    writing_ = false;
    if (ec) HB_LOG_AT(IsPeerGone(ec) ? orvlog::Debug : orvlog::Error, name_, "OnWrite") << ec.message();
    if (task->completion) task->completion(ec);
    if (ec) return;
    if (open_) WriteNext();
}

template <class NextLayer>
void WebSocketSessionImpl<NextLayer>::Shutdown() {
    // Asynchronous: a peer that never answers the close must not hold the I/O thread.
    if (!open_) return;
    auto self = Self();
    ws_.async_close(websocket::close_code::normal, [self](const error_code& ec) {
        if (ec) HB_LOG_AT(IsPeerGone(ec) ? orvlog::Debug : orvlog::Error, self->name_, "Shutdown") << ec.message();
    });
}

template <class NextLayer>
void WebSocketSessionImpl<NextLayer>::Close() {
    auto self = Self();
    net::post(ws_.get_executor(), [self] { self->CloseNow(); });
}

template <class NextLayer>
void WebSocketSessionImpl<NextLayer>::CloseNow() {
    error_code ec;
    beast::get_lowest_layer(ws_).socket().shutdown(net::ip::tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(ws_).close();
}

template class WebSocketSessionImpl<beast::tcp_stream>;
template class WebSocketSessionImpl<beast::ssl_stream<beast::tcp_stream>>;

}  // namespace http_backend
