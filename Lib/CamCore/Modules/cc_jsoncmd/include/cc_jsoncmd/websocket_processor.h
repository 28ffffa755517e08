// JSON command sessions of local WebSocket clients.
//
// Each received message is one command envelope; it is posted on the bus as
// a run-command message whose response type is the session's own type
// ("orv.websock.send.id.<n>"), so the reply finds this one client. A session
// also carries to its client everything posted as "orv.websock.send.all" and
// every detector event ("orv.stream.detect.*") as an event object.
// Local clients may run only the commands of an allow-list; a refused or
// malformed command is answered with an error reply. A command waiting on
// its answer holds one of its client's places, as over HTTP: without one it
// is answered 429 at once, and so is a command its handler's full queue
// refuses. The send queue of a
// session is capped in bytes: a client that falls that far behind is closed.
//
// Threads: HandleRecvWsMsg, OnCancelled and the send completions run on the
// HTTP server's I/O thread; replies, broadcasts and events are queued on the
// one thread of the bus context "jsoncmd_websocket_ctx" shared by all
// sessions. At most one write per session is in flight. After OnCancelled the
// session never touches its connection again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include <boost/shared_ptr.hpp>

namespace utils {
namespace mbus {
class MsgBus;
}
}  // namespace utils

namespace http_backend {
class WebSocketSession;
}

namespace cc_jsoncmd {

// Type of a JSON message for every connected client.
extern const char* const kWebsocketSendAllSessionMsgType;
// Prefix of a session's own type; the session number follows.
extern const char* const kWebsocketSendSessionByIdMsgTypePrefix;

// What a session needs of its WebSocket connection; the HTTP server's session
// is adapted to it. Send keeps the pointer without copying: the caller keeps
// the bytes unchanged until the completion (called once, also after a failed
// write) has run, and starts at most one Send at a time.
class WsConnection {
public:
    virtual ~WsConnection() = default;
    // Unique among live sessions.
    virtual std::uint64_t GetId() const = 0;
    virtual void Send(const void* data, std::size_t size, std::function<void(bool ok)> completion) = 0;
    // Ends the connection; the server then cancels the session. Called only
    // from a send completion, on the connection's own thread.
    virtual void Close() = 0;
    // A place for one command of the connection's client while it waits on
    // its answer, given back when the value goes (on any thread); null when
    // the client holds all of its places. Called where messages are received.
    virtual std::shared_ptr<void> TakeCommandPlace() { return std::make_shared<char>(0); }
    // The reason given for a command refused for want of a place.
    virtual std::string CommandRefusal() const { return "Too many pending commands from this client."; }
};

struct WebsocketOptions {
    // Bytes the send queue may hold before the session is closed.
    std::size_t sendQueueByteCap = 8u * 1024u * 1024u;
    // Largest accepted message and deepest nesting of a command.
    std::size_t maxMessageBytes = 1024u * 1024u;
    unsigned maxNestingDepth = 64;
};

class WebsocketSession {
public:
    // Throws std::runtime_error "failed to register handlers" when the
    // subscriptions cannot be made (the context was never registered).
    WebsocketSession(const boost::shared_ptr<utils::mbus::MsgBus>& bus, const std::shared_ptr<WsConnection>& conn,
                     const WebsocketOptions& options = WebsocketOptions());
    virtual ~WebsocketSession();
    WebsocketSession(const WebsocketSession&) = delete;
    WebsocketSession& operator=(const WebsocketSession&) = delete;

    // One received message. Never throws.
    void HandleRecvWsMsg(const void* data, std::size_t size);
    // The connection has ended: nothing is written any more.
    virtual void OnCancelled();

    class Private;

private:
    boost::shared_ptr<Private> d_;
};

class WebsocketSessionAcceptor {
public:
    explicit WebsocketSessionAcceptor(const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                                      const WebsocketOptions& options = WebsocketOptions())
        : bus_(bus), options_(options) {}

    // Creates the context "jsoncmd_websocket_ctx" (an existing one stays).
    // Throws std::runtime_error on any other failure.
    static void RegisterContext(const boost::shared_ptr<utils::mbus::MsgBus>& bus, unsigned limit);

    // A session for a newly accepted connection; null (logged) when it cannot
    // be made. Never throws.
    std::shared_ptr<WebsocketSession> operator()(const std::shared_ptr<WsConnection>& conn) const;
    // The embedded HTTP server's listener function: binds a newly accepted
    // WebSocket session (on the server's I/O thread). Never throws.
    void operator()(http_backend::WebSocketSession& session) const;

private:
    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    WebsocketOptions options_;
};

}  // namespace cc_jsoncmd
