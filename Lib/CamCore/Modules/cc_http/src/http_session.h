// HTTP sessions over plain TCP and TLS. All members but the direct-write
// state (see TrySendChunksNow) are touched on the connection's strand (the
// server's one I/O thread) only; the public posting operations create a task
// and post it there.
#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>

#include "cc_http/registrar.h"
#include "cc_http/session.h"
#include "listener_impl.h"

namespace http_backend {

// One write: a whole response, its header, one chunk or the last chunk.
struct PackagedTask {
    virtual ~PackagedTask() = default;
    const void* data = nullptr;
    std::size_t size = 0;
    WriteCallback completion;
};

struct HttpResponseTask : PackagedTask {
    enum Kind { kWhole, kHeader, kChunk, kLastChunk, kChunks };
    Kind kind = kWhole;
    ResponsePtr response;
    bool close = false;  // end the connection after this response
    std::optional<boost::beast::http::response_serializer<boost::beast::http::string_body>> serializer;
    const std::vector<HttpSession::Bytes>* ranges = nullptr;  // kChunks; kHeader: chunks written with it
};

template <class Stream>
class HttpSessionImpl : public HttpSession {
public:
    template <class... StreamArgs>
    HttpSessionImpl(std::uint64_t sessionId, std::shared_ptr<Registrar> registrar,
                    std::shared_ptr<ConnectionHandler> connectionHandler, boost::asio::ip::tcp::socket&& socket,
                    StreamArgs&&... streamArgs);
    ~HttpSessionImpl() override;

    const Request& GetRequest() const override { return slots_[current_].request; }
    void Send(const ResponsePtr& response, WriteCallback completion) override;
    void SendHeader(const ResponsePtr& response, WriteCallback completion) override;
    void SendChunk(const ResponsePtr& response, const void* data, std::size_t size, WriteCallback completion) override;
    void SendChunks(const ResponsePtr& response, const std::vector<Bytes>& ranges, WriteCallback completion) override;
    void SendHeaderAndChunks(const ResponsePtr& response, const std::vector<Bytes>& ranges,
                             WriteCallback completion) override;
    long TrySendChunksNow(const std::vector<Bytes>& ranges) override;
    int BeginDirectSend() override;
    void EndDirectSend() override;
    void PostTask(std::function<void()> task) override;
    const std::string& GetName() const override { return name_; }
    std::weak_ptr<ReleaseQueue> GetReleaseQueue() const override { return connectionHandler_->GetReleaseQueue(); }
    void Close() override;
    bool IdleSince(std::chrono::steady_clock::time_point* since) const override;
    bool Closing() const override;
    bool Silent() const override;
    bool HeadSince(std::chrono::steady_clock::time_point* since) const override;
    void CloseIdle() override { Finish(); }
    // The peer's address, the client its shares are counted for.
    const std::string& Client() override;
    // The listener has looked the peer's address up already (ClientOf): the
    // session does not ask the kernel again.
    void KnowClient(const std::string& client) { client_ = client; }
    bool KeepForRestart() override;
    // Only a plain connection goes on over a restart (KeepForRestart).
    bool RestartComing() const override {
        return std::is_same<Stream, boost::beast::tcp_stream>::value && connectionHandler_->HandingOver();
    }
    std::shared_ptr<void> Resumed() const override { return resumed_; }
    // A connection the previous server kept over a restart: its request is
    // served again, its response going on (see HttpSession::Resumed).
    void Resume(Request&& request, std::shared_ptr<void> state);

protected:
    std::shared_ptr<HttpSessionImpl> Self() { return std::static_pointer_cast<HttpSessionImpl>(shared_from_this()); }
    boost::beast::tcp_stream& Lowest() { return boost::beast::get_lowest_layer(stream_); }
    void Read();
    void StartFirstRequestTimer();
    // The header of the request being read must be whole in time.
    void StartHeaderTimer();
    void ArmCloseTimer();
    // Ends the session: unregisters, fails queued writes, closes the socket.
    void Finish();
    // Cancels the timers and closes the socket.
    void CloseSocket();
    // No write from another thread from now on (TrySendChunksNow).
    void StopDirectWrites();
    // The last answer is written: the connection waits for its client to close.
    void ClosingAfterAnswer();

    std::string name_;
    std::shared_ptr<Registrar> registrar_;
    std::shared_ptr<ConnectionHandler> connectionHandler_;
    Stream stream_;
    bool open_ = true;
    bool upgraded_ = false;
    bool closing_ = false;  // half-closed after its last answer

private:
    struct Slot {
        boost::beast::flat_buffer buffer;
        Request request;
        std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser;
    };

    void ReadHeader(unsigned slot);
    void OnHeader(unsigned slot, const boost::system::error_code& ec, std::size_t bytes);
    void OnHeaderTimer(const boost::system::error_code& ec);
    void OnRead(unsigned slot, const boost::system::error_code& ec, std::size_t bytes);
    void Dispatch();
    void Upgrade();
    void SendError(boost::beast::http::status status, const std::string& text, bool close = false);
    void Post(const std::shared_ptr<HttpResponseTask>& task, const char* step);
    void OnStep(const std::shared_ptr<HttpResponseTask>& task, const char* step);
    void WriteNext();
    void OnWrite(const std::shared_ptr<HttpResponseTask>& task, const boost::system::error_code& ec, std::size_t bytes);
    void OnTimer(const boost::system::error_code& ec);
    // While a response is under way, the peer must take some of what was
    // written within the stall time (Timeouts::stallMs).
    void WatchStall();
    void OnStallTimer(const boost::system::error_code& ec);
    // Answers a refusal of the listener's and logs it; with close, the
    // connection ends after the answer.
    void Refuse(ConnectionHandler::Refused what, bool close);
    void FailQueue(const boost::system::error_code& ec);
    void LingerClose();
    // The cross-origin fields of the answer to the oldest pending request.
    void ApplyCors(Response& res) const;
    void AnswerPreflight();
    void Drain();
    // Waiting for its next request with nothing of it read yet and nothing
    // left to write, served or not.
    bool Waiting() const;

    // Hands the socket to the listener for the next server, once the
    // suspended handler's writes are over (I/O thread).
    void KeepNow(const std::shared_ptr<void>& state);

    bool chunked_ = false;
    std::shared_ptr<void> resumed_;  // Resumed
    std::array<Slot, 2> slots_;
    unsigned current_ = 0;
    boost::asio::steady_timer idleTimer_;
    boost::asio::steady_timer closeTimer_;
    boost::asio::steady_timer headerTimer_;
    boost::asio::steady_timer stallTimer_;
    bool watchingStall_ = false;
    std::uint64_t acked_ = 0;  // by the peer, when last looked at
    std::chrono::steady_clock::time_point ackedAt_;  // when that count last grew
    bool sawHeader_ = false;  // a request's header was read whole on this connection
    // The client's place among its connections, from its first request
    // served; a WebSocket this becomes takes it over.
    std::unique_ptr<CommandPlace> place_;
    std::deque<std::shared_ptr<HttpResponseTask>> queue_;
    bool writing_ = false;
    bool registered_ = false;
    bool finished_ = false;
    bool lingering_ = false;
    bool peerDone_ = false;  // the client sent its last byte; no read is pending
    // Each request read whose response is not yet written whole, oldest
    // first: responses go out in request order.
    struct Pending {
        bool keepAlive;
        std::string corsOrigin;  // an allowed origin its answer names; empty: none
        std::string jsonp;       // the callback its JSON answer is wrapped in; empty: none
        bool command = false;    // a command post holding one of its client's shares
    };
    void ReturnShare(const Pending& p) {
        if (p.command) connectionHandler_->ReturnCommandShare(Client());
    }
    std::string client_;
    std::deque<Pending> pending_;
    std::chrono::steady_clock::time_point idleSince_;  // of the last whole response
    std::chrono::steady_clock::time_point headSince_;  // the header time's start
    // What a lingering close reads and drops; made only then, so that a
    // connection carries no room it never uses.
    std::unique_ptr<std::array<char, 4096>> drain_;
    std::vector<boost::asio::const_buffer> gather_;  // of the kChunks (or header and chunks) write in flight
    static constexpr std::size_t kKeptGather = 64;  // pieces of gather_ kept between writes
    // Completions of whole gathered writes running within WriteNext now.
    static constexpr unsigned kInlineCompletions = 4;
    unsigned inlineCompletions_ = 0;
    // TrySendChunksNow's view, the one state read off the I/O thread: the
    // socket while a plain chunked body may be written from any thread (-1
    // otherwise), under a lock that keeps it from closing during such a
    // write; and the writes posted whose completion has not run yet.
    std::mutex directLock_;
    int directFd_ = -1;
    std::atomic<unsigned> writesQueued_{0};
};

class PlainSession : public HttpSessionImpl<boost::beast::tcp_stream> {
public:
    PlainSession(std::uint64_t id, std::shared_ptr<Registrar> registrar, std::shared_ptr<ConnectionHandler> ch,
                 boost::asio::ip::tcp::socket&& socket);
    void Run();
    void Shutdown() override;
};

class SSLSession : public HttpSessionImpl<boost::beast::ssl_stream<boost::beast::tcp_stream>> {
public:
    SSLSession(std::uint64_t id, std::shared_ptr<Registrar> registrar, std::shared_ptr<ConnectionHandler> ch,
               boost::asio::ip::tcp::socket&& socket, boost::asio::ssl::context& tls);
    void Run();
    void Shutdown() override;

private:
    void OnHandshake(const boost::system::error_code& ec);
    void OnShutdown(const boost::system::error_code& ec);
    bool shuttingDown_ = false;
};

}  // namespace http_backend
