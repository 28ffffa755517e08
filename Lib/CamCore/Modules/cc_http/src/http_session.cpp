#include "http_session.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <climits>
#include <type_traits>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/error.hpp>

#include "jsonp.h"
#include "log.h"
#include "server_util.h"
#include "tcp_progress.h"
#include "websocket_session.h"

namespace http_backend {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace net = boost::asio;
using boost::system::error_code;

namespace {

// Writes what the socket takes of buffers at once, without blocking, and
// drops it from them; the bytes written.
std::size_t WriteNow(int fd, std::vector<net::const_buffer>& buffers) {
    std::size_t sent = 0, done = 0;
    iovec iov[IOV_MAX];
    while (done < buffers.size()) {
        std::size_t n = 0, group = 0;
        for (; n < IOV_MAX && done + n < buffers.size(); ++n) {
            iov[n].iov_base = const_cast<void*>(buffers[done + n].data());
            iov[n].iov_len = buffers[done + n].size();
            group += iov[n].iov_len;
        }
        msghdr m{};
        m.msg_iov = iov;
        m.msg_iovlen = n;
        const ssize_t r = ::sendmsg(fd, &m, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (r <= 0) break;  // full, or failed: the asynchronous write waits or reports it
        sent += std::size_t(r);
        std::size_t left = std::size_t(r);
        while (left > 0 && left >= buffers[done].size()) left -= buffers[done++].size();
        if (left > 0) {
            buffers[done] += left;
            break;
        }
        if (std::size_t(r) < group) break;
    }
    buffers.erase(buffers.begin(), buffers.begin() + long(done));
    return sent;
}

// The first read of a keep-alive connection's next request.
const std::size_t kNextRequestRead = 1024;

bool IsParseError(const error_code& ec) {
    return ec.category() == http::make_error_code(http::error::bad_method).category() &&
           ec != http::error::end_of_stream && ec != http::error::partial_message;
}

}  // namespace

template <class Stream>
template <class... StreamArgs>
HttpSessionImpl<Stream>::HttpSessionImpl(std::uint64_t sessionId, std::shared_ptr<Registrar> registrar,
                                         std::shared_ptr<ConnectionHandler> connectionHandler,
                                         net::ip::tcp::socket&& socket, StreamArgs&&... streamArgs)
    : name_("http/session[" + std::to_string(sessionId) + "]"), registrar_(std::move(registrar)),
      connectionHandler_(std::move(connectionHandler)), stream_(std::move(socket), std::forward<StreamArgs>(streamArgs)...),
      idleTimer_(stream_.get_executor()), closeTimer_(stream_.get_executor()), headerTimer_(stream_.get_executor()),
      stallTimer_(stream_.get_executor()) {
    id = sessionId;
    HB_LOG(Debug, name_, "HttpSessionImpl") << "created";
}

template <class Stream>
HttpSessionImpl<Stream>::~HttpSessionImpl() {
    // A session can go without having ended: the context gave up waiting
    // for a stalled I/O thread and its loop's leftovers are destroyed on the
    // owner's thread. Its handler still goes the one way, told first, so that
    // the threads that call it (a live source's timer) have let it go.
    connectionHandler_->ReleaseHandler(*this);
    for (const Pending& p : pending_) ReturnShare(p);
    connectionHandler_->Untrack(id, this);
    HB_LOG(Debug, name_, "~HttpSessionImpl") << (upgraded_ ? "transferred" : "destroyed");
}

template <class Stream>
const std::string& HttpSessionImpl<Stream>::Client() {
    if (client_.empty()) {
        boost::system::error_code ec;
        const auto peer = Lowest().socket().remote_endpoint(ec);
        client_ = ec ? std::string("unknown") : peer.address().to_string();
    }
    return client_;
}

template <class Stream>
bool HttpSessionImpl<Stream>::KeepForRestart() {
    // Only a plain connection's socket goes on by itself; a TLS one's state
    // is this stream's.
    if constexpr (!std::is_same<Stream, beast::tcp_stream>::value) {
        return false;
    } else {
        if (!chunked_ || !open_ || finished_ || upgraded_ || lingering_ || peerDone_ || !handler ||
            pending_.size() != 1)
            return false;
        std::weak_ptr<HttpSessionImpl> weak = Self();
        return handler->Suspend([weak](std::shared_ptr<void> state) {
            if (std::shared_ptr<HttpSessionImpl> self = weak.lock())
                net::post(self->stream_.get_executor(), [self, state] { self->KeepNow(state); });
        });
    }
}

template <class Stream>
void HttpSessionImpl<Stream>::KeepNow(const std::shared_ptr<void>& state) {
    HandlerScope scope(registrar_, name_, "KeepNow");
    if (finished_ || upgraded_) return;  // closed meanwhile (the client left, or the stop grace ran out)
    if (!state || writing_ || !queue_.empty() || writesQueued_.load() != 0) {
        Finish();
        return;
    }
    StopDirectWrites();
    const std::string client = Client();
    error_code ec;
    const bool v6 = Lowest().socket().local_endpoint(ec).address().is_v6();
    const int fd = ec ? -1 : Lowest().socket().release(ec);
    if (!ec && fd >= 0) {
        connectionHandler_->KeepConnection(fd, v6, GetRequest(), state, client);
        HB_LOG(Debug, name_, "KeepNow") << "kept for the restart: " << MaskTarget(GetRequest().target());
    }
    Finish();
}

template <class Stream>
void HttpSessionImpl<Stream>::Resume(Request&& request, std::shared_ptr<void> state) {
    HandlerScope scope(registrar_, name_, "Resume");
    resumed_ = std::move(state);
    sawHeader_ = true;
    chunked_ = true;
    slots_[current_].request = std::move(request);
    pending_.push_back({slots_[current_].request.keep_alive(), std::string(), std::string()});
    if constexpr (std::is_same<Stream, beast::tcp_stream>::value) {
        std::lock_guard<std::mutex> lock(directLock_);
        directFd_ = Lowest().socket().native_handle();
    }
    HB_LOG(Info, name_, "Resume") << "The request of " << Client()
                                  << " resumed after the restart: " << MaskTarget(GetRequest().target());
    Dispatch();
}

template <class Stream>
void HttpSessionImpl<Stream>::Send(const ResponsePtr& response, WriteCallback completion) {
    auto t = std::make_shared<HttpResponseTask>();
    t->kind = HttpResponseTask::kWhole;
    t->response = response;
    t->completion = std::move(completion);
    Post(t, "OnSend");
}

template <class Stream>
void HttpSessionImpl<Stream>::SendHeader(const ResponsePtr& response, WriteCallback completion) {
    auto t = std::make_shared<HttpResponseTask>();
    t->kind = HttpResponseTask::kHeader;
    t->response = response;
    t->completion = std::move(completion);
    Post(t, "OnSendHeader");
}

template <class Stream>
void HttpSessionImpl<Stream>::SendChunk(const ResponsePtr& response, const void* data, std::size_t size,
                                        WriteCallback completion) {
    auto t = std::make_shared<HttpResponseTask>();
    t->kind = data ? HttpResponseTask::kChunk : HttpResponseTask::kLastChunk;
    t->response = response;
    t->data = data;
    t->size = size;
    t->completion = std::move(completion);
    Post(t, "OnSendChunk");
}

template <class Stream>
void HttpSessionImpl<Stream>::SendChunks(const ResponsePtr& response, const std::vector<Bytes>& ranges,
                                         WriteCallback completion) {
    auto t = std::make_shared<HttpResponseTask>();
    t->kind = HttpResponseTask::kChunks;
    t->response = response;
    t->ranges = &ranges;
    t->completion = std::move(completion);
    Post(t, "OnSendChunks");
}

template <class Stream>
void HttpSessionImpl<Stream>::SendHeaderAndChunks(const ResponsePtr& response, const std::vector<Bytes>& ranges,
                                                  WriteCallback completion) {
    auto t = std::make_shared<HttpResponseTask>();
    t->kind = HttpResponseTask::kHeader;
    t->response = response;
    t->ranges = &ranges;
    t->completion = std::move(completion);
    Post(t, "OnSendHeader");
}

template <class Stream>
long HttpSessionImpl<Stream>::TrySendChunksNow(const std::vector<Bytes>& ranges) {
    std::lock_guard<std::mutex> lock(directLock_);
    if (directFd_ < 0 || writesQueued_.load() != 0) return -1;
    long sent = 0;
    iovec iov[64];
    for (std::size_t i = 0; i < ranges.size();) {
        int n = 0;
        std::size_t group = 0;
        for (; i < ranges.size() && n < 64; ++i) {
            if (ranges[i].size == 0) continue;
            iov[n].iov_base = const_cast<void*>(ranges[i].data);
            iov[n].iov_len = ranges[i].size;
            group += ranges[i].size;
            ++n;
        }
        if (n == 0) break;
        msghdr m{};
        m.msg_iov = iov;
        m.msg_iovlen = std::size_t(n);
        const ssize_t r = ::sendmsg(directFd_, &m, MSG_DONTWAIT | MSG_NOSIGNAL);
        // A full socket, a signal or a broken connection: what is left goes
        // the asynchronous way, which waits for room or reports the error.
        if (r < 0) return sent;
        sent += long(r);
        if (std::size_t(r) < group) return sent;
    }
    return sent;
}

template <class Stream>
int HttpSessionImpl<Stream>::BeginDirectSend() {
    directLock_.lock();
    if (directFd_ >= 0 && writesQueued_.load() == 0) return directFd_;
    directLock_.unlock();
    return -1;
}

template <class Stream>
void HttpSessionImpl<Stream>::EndDirectSend() {
    directLock_.unlock();
}

template <class Stream>
void HttpSessionImpl<Stream>::StopDirectWrites() {
    std::lock_guard<std::mutex> lock(directLock_);
    directFd_ = -1;
}

template <class Stream>
void HttpSessionImpl<Stream>::PostTask(std::function<void()> task) {
    auto self = Self();
    net::post(stream_.get_executor(), [self, task = std::move(task)] {
        if (task) task();
    });
}

template <class Stream>
void HttpSessionImpl<Stream>::Post(const std::shared_ptr<HttpResponseTask>& task, const char* step) {
    auto self = Self();
    ++writesQueued_;
    net::post(stream_.get_executor(), [self, task, step] { self->OnStep(task, step); });
}

template <class Stream>
void HttpSessionImpl<Stream>::OnStep(const std::shared_ptr<HttpResponseTask>& task, const char* step) {
    HandlerScope scope(registrar_, name_, step);
    if (!open_ || upgraded_) {
        // The caller learns that nothing was written instead of waiting forever.
        --writesQueued_;
        if (task->completion) task->completion(net::error::not_connected);
        return;
    }
    queue_.push_back(task);
    if (!writing_) WriteNext();
}

template <class Stream>
void HttpSessionImpl<Stream>::WriteNext() {
    if (queue_.empty()) return;
    std::shared_ptr<HttpResponseTask> t = queue_.front();
    queue_.pop_front();
    writing_ = true;
    WatchStall();
    auto self = Self();
    auto done = [self, t](const error_code& ec, std::size_t bytes) { self->OnWrite(t, ec, bytes); };
    // The task's ranges behind what gather_ holds, in one gathered write.
    const auto writeGathered = [&] {
        gather_.reserve(gather_.size() + t->ranges->size());
        for (const Bytes& b : *t->ranges)
            if (b.size) gather_.emplace_back(b.data, b.size);
        if constexpr (std::is_same<Stream, beast::tcp_stream>::value) {
            // Most of a start fits the socket at once: written here in as
            // few calls as the kernel takes, where the asynchronous write
            // goes 64 pieces a turn of this thread. Only what is left waits
            // for room.
            const std::size_t sent = WriteNow(Lowest().socket().native_handle(), gather_);
            if (gather_.empty()) {
                // Written whole: its completion runs now, not in a turn of
                // the I/O thread of its own (a few deep, as it may write the
                // next task the same way).
                if (inlineCompletions_ < kInlineCompletions) {
                    ++inlineCompletions_;
                    done({}, sent);
                    --inlineCompletions_;
                    return;
                }
                net::post(stream_.get_executor(), [done = std::move(done), sent]() mutable { done({}, sent); });
                return;
            }
        }
        net::async_write(stream_, gather_, std::move(done));
    };
    switch (t->kind) {
    case HttpResponseTask::kWhole: {
        Response& res = *t->response;
        res.keep_alive(!t->close && (pending_.empty() ? GetRequest().keep_alive() : pending_.front().keepAlive));
        res.set("X-Content-Type-Options", "nosniff");
        ApplyCors(res);
        if (!pending_.empty()) WrapJsonp(res, pending_.front().jsonp);
        res.prepare_payload();
        http::async_write(stream_, res, std::move(done));
        break;
    }
    case HttpResponseTask::kHeader: {
        Response& res = *t->response;
        res.set("X-Content-Type-Options", "nosniff");
        ApplyCors(res);
        chunked_ = res.chunked();
        t->serializer.emplace(res);
        if (!t->ranges) {
            http::async_write_header(stream_, *t->serializer, std::move(done));
            break;
        }
        // The header's bytes as the serializer gives them, and the first
        // chunks behind them, in one gathered write: the serializer keeps
        // the header's buffers until the task goes.
        t->serializer->split(true);
        gather_.clear();
        error_code ec;
        t->serializer->next(ec, [this](error_code&, const auto& buffers) {
            for (const net::const_buffer b : beast::buffers_range_ref(buffers))
                if (b.size()) gather_.push_back(b);
        });
        if (ec) {
            net::post(stream_.get_executor(), [done = std::move(done), ec]() mutable { done(ec, 0); });
            break;
        }
        writeGathered();
        break;
    }
    case HttpResponseTask::kChunk:
        net::async_write(stream_, http::make_chunk(net::const_buffer(t->data, t->size)), std::move(done));
        break;
    case HttpResponseTask::kChunks:
        gather_.clear();
        writeGathered();
        break;
    case HttpResponseTask::kLastChunk:
        StopDirectWrites();
        chunked_ = false;
        net::async_write(stream_, http::make_chunk_last(), std::move(done));
        break;
    }
}

template <class Stream>
void HttpSessionImpl<Stream>::OnWrite(const std::shared_ptr<HttpResponseTask>& task, const error_code& ec,
                                      std::size_t bytes) {
    HandlerScope scope(registrar_, name_, "OnWrite");
    writing_ = false;
    // A start's gathered write has hundreds of pieces, the chunks after it a
    // few: its room goes back for the next connection's start.
    if (gather_.capacity() > kKeptGather) std::vector<net::const_buffer>().swap(gather_);
    if (ec) {
        StopDirectWrites();
    } else if (task->kind == HttpResponseTask::kHeader && chunked_ && open_ && !finished_) {
        // The body's chunks may now be written from the caller's thread.
        if constexpr (std::is_same<Stream, beast::tcp_stream>::value) {
            std::lock_guard<std::mutex> lock(directLock_);
            directFd_ = Lowest().socket().native_handle();
        }
    }
    // Counted off before the completion runs: it may write the next chunks at once.
    --writesQueued_;
    if (task->completion) task->completion(ec);
    if (ec) {
        HB_LOG_AT(IsPeerGone(ec) ? orvlog::Debug : orvlog::Error, name_, "OnWrite") << ec.message();
        FailQueue(ec);
        // Without a pending read nothing else would notice the broken connection.
        if (peerDone_ || lingering_) Finish();
        return;
    }
    if (finished_) return;
    if (!chunked_) {
        HB_LOG(Debug, name_, "OnWrite") << bytes << " bytes sent";
        if (!pending_.empty()) {
            ReturnShare(pending_.front());
            pending_.pop_front();
        }
        if (lingering_) {
            LingerClose();
            return;
        }
        if (peerDone_ && pending_.empty()) {
            Finish();
            return;
        }
        if (task->close || (task->response && task->response->need_eof())) {
            Shutdown();
            return;
        }
        if (pending_.empty() && open_) {
            idleSince_ = std::chrono::steady_clock::now();
            // A connection whose every request was refused serves nobody.
            connectionHandler_->SetSpare(
                id, registered_ ? ConnectionHandler::Spare::kIdle : ConnectionHandler::Spare::kClosing);
            idleTimer_.expires_after(std::chrono::milliseconds(connectionHandler_->GetTimeouts().keepAliveMs));
            auto self = Self();
            idleTimer_.async_wait([self](const error_code& e) { self->OnTimer(e); });
        }
    }
    WriteNext();
}

template <class Stream>
void HttpSessionImpl<Stream>::FailQueue(const error_code& ec) {
    std::deque<std::shared_ptr<HttpResponseTask>> q;
    q.swap(queue_);
    StopDirectWrites();
    writesQueued_ -= unsigned(q.size());
    for (auto& t : q)
        if (t->completion) t->completion(ec);
}

template <class Stream>
void HttpSessionImpl<Stream>::StartFirstRequestTimer() {
    idleTimer_.expires_after(std::chrono::milliseconds(connectionHandler_->GetTimeouts().firstRequestMs));
    auto self = Self();
    idleTimer_.async_wait([self](const error_code& e) { self->OnTimer(e); });
}

template <class Stream>
void HttpSessionImpl<Stream>::StartHeaderTimer() {
    headSince_ = std::chrono::steady_clock::now();
    headerTimer_.expires_after(std::chrono::milliseconds(connectionHandler_->GetTimeouts().headerMs));
    auto self = Self();
    headerTimer_.async_wait([self](const error_code& e) { self->OnHeaderTimer(e); });
}

template <class Stream>
void HttpSessionImpl<Stream>::OnHeaderTimer(const error_code& ec) {
    HandlerScope scope(registrar_, name_, "OnTimer");
    if (ec == net::error::operation_aborted || finished_ || upgraded_) return;
    if (ec) {
        HB_LOG(Error, name_, "OnTimer") << "The connection of " << Client() << " lost its time limit: " << ec.message();
        return;
    }
    // The header came as the time ran out.
    const Slot& reading = slots_[current_ ^ 1u];
    if (reading.parser && reading.parser->is_header_done()) return;
    // A client that sends its request a byte at a time, or never, holds a
    // descriptor for nothing: there is nobody to answer.
    HB_LOG(Debug, name_, "OnTimer") << "no whole request header within "
                                    << connectionHandler_->GetTimeouts().headerMs << " ms: closing the connection";
    Finish();
}

template <class Stream>
void HttpSessionImpl<Stream>::OnTimer(const error_code& ec) {
    HandlerScope scope(registrar_, name_, "OnTimer");
    if (ec == net::error::operation_aborted) return;
    if (ec) {
        HB_LOG(Error, name_, "OnTimer") << "The connection of " << Client() << " lost its time limit: " << ec.message();
        return;
    }
    if (finished_ || upgraded_) return;
    open_ = false;
    FailQueue(net::error::not_connected);
    Shutdown();
}

template <class Stream>
void HttpSessionImpl<Stream>::WatchStall() {
    const unsigned stallMs = connectionHandler_->GetTimeouts().stallMs;
    if (watchingStall_ || stallMs == 0) return;
    std::uint64_t unacked = 0;
    if (!TcpProgress(Lowest().socket().native_handle(), &acked_, &unacked)) return;
    watchingStall_ = true;
    ackedAt_ = std::chrono::steady_clock::now();
    stallTimer_.expires_after(std::chrono::milliseconds(std::max(stallMs / 4, 10u)));
    auto self = Self();
    stallTimer_.async_wait([self](const error_code& e) { self->OnStallTimer(e); });
}

template <class Stream>
void HttpSessionImpl<Stream>::OnStallTimer(const error_code& ec) {
    HandlerScope scope(registrar_, name_, "OnTimer");
    watchingStall_ = false;
    // With no response under way nothing is owed: the next write looks
    // again from then. A streamed body is under way until its last chunk,
    // also while the kernel takes its chunks as they come (the socket's
    // buffer grows to megabytes for a peer that reads nothing).
    if (ec || finished_ || upgraded_ || (pending_.empty() && queue_.empty() && !writing_)) return;
    std::uint64_t acked = 0, unacked = 0;
    const int fd = Lowest().socket().native_handle();
    if (!TcpProgress(fd, &acked, &unacked)) return;
    const auto now = std::chrono::steady_clock::now();
    const unsigned stallMs = connectionHandler_->GetTimeouts().stallMs;
    if (acked != acked_ || unacked == 0) {
        acked_ = acked;
        ackedAt_ = now;
    } else if (now - ackedAt_ >= std::chrono::milliseconds(stallMs)) {
        const std::string span =
            stallMs % 1000 == 0 ? std::to_string(stallMs / 1000) + " s" : std::to_string(stallMs) + " ms";
        connectionHandler_->LogClient(Client(), "stalled",
                                      "took no byte of a response for " + span + ": its connection is closed");
        // Reset rather than a close that would keep what it never read
        // queued in the kernel.
        const linger abort{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
        Finish();
        return;
    }
    watchingStall_ = true;
    stallTimer_.expires_after(std::chrono::milliseconds(std::max(stallMs / 4, 10u)));
    auto self = Self();
    stallTimer_.async_wait([self](const error_code& e) { self->OnStallTimer(e); });
}

template <class Stream>
void HttpSessionImpl<Stream>::ArmCloseTimer() {
    if (finished_) return;
    closeTimer_.expires_after(std::chrono::milliseconds(connectionHandler_->GetTimeouts().closeGraceMs));
    auto self = Self();
    closeTimer_.async_wait([self](const error_code& e) {
        HandlerScope scope(self->registrar_, self->name_, "OnTimer");
        if (e == net::error::operation_aborted) return;
        self->Finish();
    });
}

template <class Stream>
void HttpSessionImpl<Stream>::Read() {
    const unsigned next = current_ ^ 1u;
    Slot& s = slots_[next];
    s.buffer.consume(s.buffer.size());
    s.request = Request();
    // Bytes behind the request just read belong to the next one.
    Slot& cur = slots_[current_];
    if (cur.buffer.size() > 0) {
        auto room = s.buffer.prepare(cur.buffer.size());
        s.buffer.commit(net::buffer_copy(room, cur.buffer.data()));
        cur.buffer.consume(cur.buffer.size());
    }
    // The request read is parsed whole: its room goes back rather than stay
    // with a connection that may never send another (a live view).
    cur.buffer.shrink_to_fit();
    s.parser.emplace();
    s.parser->header_limit(8192);
    s.parser->body_limit(1024 * 1024);
    // The first request's header time runs from the accept; a later one's
    // from its first byte, since a keep-alive connection may wait idle.
    if (!sawHeader_ || s.buffer.size() > 0) {
        if (sawHeader_) StartHeaderTimer();
        ReadHeader(next);
        return;
    }
    auto self = Self();
    // Room for a usual request's head; a longer one is read on by ReadHeader.
    stream_.async_read_some(s.buffer.prepare(kNextRequestRead), [self, next](const error_code& ec, std::size_t bytes) {
        self->slots_[next].buffer.commit(bytes);
        // A head coming serves nobody until it is whole: at the open limit
        // a slow one may give its place up.
        self->connectionHandler_->SetSpare(self->id, !ec && bytes ? ConnectionHandler::Spare::kHead
                                                                  : ConnectionHandler::Spare::kNo);
        if (ec) {
            self->OnRead(next, ec, 0);
            return;
        }
        HandlerScope scope(self->registrar_, self->name_, "OnRead");
        self->StartHeaderTimer();
        self->ReadHeader(next);
    });
}

template <class Stream>
void HttpSessionImpl<Stream>::ReadHeader(unsigned slot) {
    Slot& s = slots_[slot];
    auto self = Self();
    http::async_read_header(stream_, s.buffer, *s.parser, [self, slot](const error_code& ec, std::size_t bytes) {
        self->OnHeader(slot, ec, bytes);
    });
}

template <class Stream>
void HttpSessionImpl<Stream>::OnHeader(unsigned slot, const error_code& ec, std::size_t bytes) {
    if (ec) {
        OnRead(slot, ec, bytes);
        return;
    }
    HandlerScope scope(registrar_, name_, "OnHeader");
    headerTimer_.cancel();
    sawHeader_ = true;
    Slot& s = slots_[slot];
    auto self = Self();
    http::async_read(stream_, s.buffer, *s.parser,
                     [self, slot](const error_code& e, std::size_t n) { self->OnRead(slot, e, n); });
}

template <class Stream>
void HttpSessionImpl<Stream>::OnRead(unsigned slot, const error_code& ec, std::size_t) {
    HandlerScope scope(registrar_, name_, "OnRead");
    idleTimer_.cancel();
    current_ = slot;
    Slot& s = slots_[slot];
    if (ec) {
        if (finished_ || upgraded_) return;
        // A client that leaves (a viewer closing its page) is no error.
        HB_LOG_AT(IsPeerGone(ec) ? orvlog::Debug : orvlog::Error, name_, "OnRead") << ec.message();
        if (open_ && !lingering_ && IsParseError(ec)) {
            // The stream cannot be read past a bad request: answer, then close.
            if (ec == http::error::header_limit) {
                SendError(http::status::request_header_fields_too_large, "Request header fields too large.", true);
            } else if (ec == http::error::body_limit) {
                SendError(http::status::payload_too_large, "Request body too large.", true);
            } else {
                SendError(http::status::bad_request, "Malformed request.", true);
            }
            lingering_ = true;
            pending_.push_back({false, std::string(), std::string()});
            return;
        }
        if ((ec == net::error::eof || ec == http::error::end_of_stream) && !pending_.empty() && open_) {
            // The client half-closed after its requests: answer them, then end.
            peerDone_ = true;
            ArmCloseTimer();
            return;
        }
        Finish();
        return;
    }
    s.request = s.parser->release();
    s.parser.reset();
    pending_.push_back({s.request.keep_alive(), std::string(), std::string()});
    // The viewer by its address; the session's name stays with the debug lines.
    ORV_LOG_WITH(::http_backend::orv_log_logger__http_backend, ::orvlog::Info, true)
        << "New request from " << Client() << ": " << MaskTarget(s.request.target());
    if (orv_log_logger__http_backend().HasSink(orvlog::Trace))
        HB_LOG(Trace, name_, "OnRead") << DescribeRequest(s.request);
    Dispatch();
}

template <class Stream>
void HttpSessionImpl<Stream>::Dispatch() {
    try {
        const Request& req = GetRequest();
        const std::string corsOrigin = connectionHandler_->CheckHostAndOrigin(req);
        if (!pending_.empty()) pending_.back().corsOrigin = corsOrigin;
        // Before the limit: a client over its share takes no idle place of
        // another's. Its connection goes after the answer: kept open, each
        // such one held a descriptor that nothing counted.
        if (!place_ && !(place_ = connectionHandler_->TakeConnectionPlace(Client()))) {
            Refuse(ConnectionHandler::Refused::kConnectionShare, true);
            return;
        }
        if (!registered_ && connectionHandler_->IsLimitReached() && !connectionHandler_->CloseIdleSession(Client()))
            throw HttpException(http::status::too_many_requests,
                                connectionHandler_->RefusalText(ConnectionHandler::Refused::kConnectionLimit));
        if (req.method() == http::verb::options && req.find(http::field::origin) != req.end() &&
            req.find(http::field::access_control_request_method) != req.end()) {
            // A browser asks before a cross-origin request; it sends no
            // credentials with the question.
            if (corsOrigin.empty()) throw HttpException(http::status::forbidden, "Cross-origin request refused.");
            AnswerPreflight();
            if (!registered_) place_.reset();  // the question is no request served
            if (!finished_) Read();
            return;
        }
        if (!connectionHandler_->Authenticate(req))
            throw HttpException(http::status::unauthorized, "Access is denied due to invalid credentials.");
        if (beast::websocket::is_upgrade(req)) {
            Upgrade();
            return;
        }
        // Refused before any handler runs: a bad callback changes nothing.
        const std::string jsonp = JsonpCallback(req);
        if (!pending_.empty()) pending_.back().jsonp = jsonp;
        if (registered_) {
            // Registering again cancels the previous request's handler: a
            // response it has not handed over yet will not come.
            const std::size_t handedOver = queue_.size() + (writing_ ? 1 : 0);
            while (pending_.size() > handedOver + 1) {
                ReturnShare(*(pending_.end() - 2));
                pending_.erase(pending_.end() - 2);
            }
        }
        if (req.method() == http::verb::post && req.target().substr(0, req.target().find('?')) == "/jsoncmd" &&
            !pending_.empty()) {
            if (!connectionHandler_->TakeCommandShare(Client()))
                throw HttpException(http::status::too_many_requests,
                                    connectionHandler_->RefusalText(ConnectionHandler::Refused::kCommandShare));
            pending_.back().command = true;
        }
        connectionHandler_->RegisterSession(shared_from_this());
        registered_ = true;
        connectionHandler_->HandleHttpConnection(*this);
    } catch (const HttpException& e) {
        if (e.status == http::status::too_many_requests)
            connectionHandler_->LogClient(Client(), e.what(),
                                          std::string("429 \"") + e.what() + "\" for " + MaskTarget(GetRequest().target()));
        SendError(e.status, e.what());
    } catch (const std::exception& e) {
        HB_LOG(Error, name_, "OnRead") << "The request of " << Client() << " failed: " << e.what() << "; "
                                       << MaskTarget(GetRequest().target());
        SendError(http::status::internal_server_error, "An unexpected error occurred.");
    } catch (...) {
        HB_LOG(Error, name_, "OnRead") << "The request of " << Client() << " failed for an unknown cause; "
                                       << MaskTarget(GetRequest().target());
        SendError(http::status::internal_server_error, "An unexpected error occurred.");
    }
    // Refused before it was served: the connection holds no place meanwhile.
    if (!registered_ && !upgraded_) place_.reset();
    if (!upgraded_ && !finished_) Read();
}

template <class Stream>
void HttpSessionImpl<Stream>::Refuse(ConnectionHandler::Refused what, bool close) {
    const std::string text = connectionHandler_->RefusalText(what);
    connectionHandler_->LogClient(Client(), text, "429 \"" + text + "\" for " + MaskTarget(GetRequest().target()));
    SendError(http::status::too_many_requests, text, close);
    // Nothing more is read: the answer goes, then the connection.
    if (close) lingering_ = true;
}

template <class Stream>
void HttpSessionImpl<Stream>::Upgrade() {
    // A registered connection leaves the registry here; the WebSocket session
    // registers itself once its handshake is done.
    if (registered_) {
        connectionHandler_->UnregisterSession(shared_from_this());
        registered_ = false;
    }
    idleTimer_.cancel();
    closeTimer_.cancel();
    headerTimer_.cancel();
    stallTimer_.cancel();
    StopDirectWrites();
    upgraded_ = true;
    open_ = false;
    Lowest().expires_never();
    auto ws = std::make_shared<WebSocketSessionImpl<Stream>>(id, std::move(stream_), connectionHandler_, registrar_,
                                                             std::move(place_));
    connectionHandler_->Track(ws, Client());
    ws->Accept(std::move(slots_[current_].request));
}

template <class Stream>
void HttpSessionImpl<Stream>::ApplyCors(Response& res) const {
    if (pending_.empty() || pending_.front().corsOrigin.empty()) return;
    res.set(http::field::access_control_allow_origin, pending_.front().corsOrigin);
    res.set(http::field::vary, "Origin");
}

template <class Stream>
void HttpSessionImpl<Stream>::AnswerPreflight() {
    auto res = std::make_shared<Response>(http::status::no_content, GetRequest().version());
    res->set(http::field::access_control_allow_methods, "GET, POST, OPTIONS");
    res->set(http::field::access_control_allow_headers, "Authorization, Content-Type, Range");
    res->set(http::field::access_control_max_age, "600");
    auto t = std::make_shared<HttpResponseTask>();
    t->kind = HttpResponseTask::kWhole;
    t->response = res;
    Post(t, "OnSend");
}

template <class Stream>
void HttpSessionImpl<Stream>::SendError(http::status status, const std::string& text, bool close) {
    if (resumed_ && chunked_) {
        // A response resumed after a restart has its header out already:
        // its body ends, and the connection with it.
        HB_LOG(Info, name_, "SendError") << "The response to " << Client()
                                         << " resumed after the restart ends: " << int(status) << " " << text;
        auto t = std::make_shared<HttpResponseTask>();
        t->kind = HttpResponseTask::kLastChunk;
        t->close = true;
        Post(t, "OnSendChunk");
        return;
    }
    auto res = std::make_shared<Response>(status, GetRequest().version() ? GetRequest().version() : 11);
    res->set(http::field::content_type, "text/plain");
    res->body() = text;
    auto t = std::make_shared<HttpResponseTask>();
    t->kind = HttpResponseTask::kWhole;
    t->response = res;
    t->close = close;
    Post(t, "OnSend");
}

template <class Stream>
void HttpSessionImpl<Stream>::LingerClose() {
    // Half-close, then read and drop what the client still sends, so that the
    // answer is not lost to a reset; the close timer bounds the wait.
    error_code ec;
    Lowest().socket().shutdown(net::ip::tcp::socket::shutdown_send, ec);
    ArmCloseTimer();
    ClosingAfterAnswer();
    Drain();
}

template <class Stream>
void HttpSessionImpl<Stream>::ClosingAfterAnswer() {
    if (finished_ || upgraded_) return;
    closing_ = true;
    connectionHandler_->SetSpare(id, ConnectionHandler::Spare::kClosing);
}

template <class Stream>
void HttpSessionImpl<Stream>::Drain() {
    if (!drain_) drain_ = std::make_unique<std::array<char, 4096>>();
    auto self = Self();
    Lowest().async_read_some(net::buffer(*drain_), [self](const error_code& ec, std::size_t) {
        HandlerScope scope(self->registrar_, self->name_, "OnRead");
        if (ec) {
            self->Finish();
            return;
        }
        self->Drain();
    });
}

template <class Stream>
void HttpSessionImpl<Stream>::Finish() {
    if (finished_ || upgraded_) return;
    finished_ = true;
    open_ = false;
    idleTimer_.cancel();
    closeTimer_.cancel();
    FailQueue(net::error::not_connected);
    registered_ = false;
    connectionHandler_->SetSpare(id, ConnectionHandler::Spare::kNo);
    connectionHandler_->UnregisterSession(shared_from_this());
    place_.reset();
    CloseSocket();
}

template <class Stream>
bool HttpSessionImpl<Stream>::Waiting() const {
    if (!open_ || finished_ || upgraded_ || lingering_ || closing_ || peerDone_ || writing_ || !pending_.empty() ||
        !queue_.empty())
        return false;
    // The read of the next request is pending; any byte of it makes it busy.
    const Slot& next = slots_[current_ ^ 1u];
    return next.buffer.size() == 0 && !(next.parser && next.parser->got_some());
}

template <class Stream>
bool HttpSessionImpl<Stream>::IdleSince(std::chrono::steady_clock::time_point* since) const {
    if (!registered_ || !Waiting()) return false;
    // Bytes the read has not taken yet are the next request's head: closed
    // now, it would be reset rather than answered.
    error_code ec;
    if (boost::beast::get_lowest_layer(stream_).socket().available(ec) > 0 || ec) return false;
    *since = idleSince_;
    return true;
}

template <class Stream>
bool HttpSessionImpl<Stream>::Closing() const {
    if (finished_ || upgraded_) return false;
    return closing_ || (!registered_ && sawHeader_ && Waiting());
}

template <class Stream>
bool HttpSessionImpl<Stream>::Silent() const {
    if (sawHeader_ || !Waiting()) return false;
    // Bytes the read has not taken yet are a request coming: closed now, the
    // connection would be reset rather than answered.
    error_code ec;
    const std::size_t unread = boost::beast::get_lowest_layer(stream_).socket().available(ec);
    return !ec && unread == 0;
}

template <class Stream>
bool HttpSessionImpl<Stream>::HeadSince(std::chrono::steady_clock::time_point* since) const {
    if (!open_ || finished_ || upgraded_ || lingering_ || closing_ || peerDone_ || writing_ || !pending_.empty() ||
        !queue_.empty())
        return false;
    const Slot& next = slots_[current_ ^ 1u];
    if (next.parser && next.parser->is_header_done()) return false;
    *since = headSince_;
    return true;
}

template <class Stream>
void HttpSessionImpl<Stream>::Close() {
    if (upgraded_) return;
    // Closed from outside (the listener's stop grace ran out): the session
    // ends as every session does, its handler told and handed to the release
    // thread, rather than dropped with the session on this thread while a
    // reader or timer thread may still call it.
    if (!finished_) {
        Finish();
        return;
    }
    CloseSocket();
}

template <class Stream>
void HttpSessionImpl<Stream>::CloseSocket() {
    open_ = false;
    // Nothing may keep a closed session alive, least of all its timers.
    idleTimer_.cancel();
    closeTimer_.cancel();
    headerTimer_.cancel();
    stallTimer_.cancel();
    // A write from another thread has ended before the socket closes.
    StopDirectWrites();
    error_code ec;
    Lowest().socket().shutdown(net::ip::tcp::socket::shutdown_both, ec);
    Lowest().close();
}

// ---- plain ----

PlainSession::PlainSession(std::uint64_t id, std::shared_ptr<Registrar> registrar,
                           std::shared_ptr<ConnectionHandler> ch, net::ip::tcp::socket&& socket)
    : HttpSessionImpl(id, std::move(registrar), std::move(ch), std::move(socket)) {}

void PlainSession::Run() {
    StartHeaderTimer();
    StartFirstRequestTimer();
    Read();
}

void PlainSession::Shutdown() {
    if (upgraded_) return;
    HB_LOG(Debug, name_, "Shutdown") << "close connection";
    error_code ec;
    Lowest().socket().shutdown(net::ip::tcp::socket::shutdown_send, ec);
    // A viewer whose reset came first has gone: no error of the server's.
    if (ec) HB_LOG_AT(IsPeerGone(ec) ? orvlog::Debug : orvlog::Error, name_, "Shutdown") << ec.message();
    ArmCloseTimer();
    ClosingAfterAnswer();
}

// ---- TLS ----

SSLSession::SSLSession(std::uint64_t id, std::shared_ptr<Registrar> registrar, std::shared_ptr<ConnectionHandler> ch,
                       net::ip::tcp::socket&& socket, net::ssl::context& tls)
    : HttpSessionImpl(id, std::move(registrar), std::move(ch), std::move(socket), tls) {}

void SSLSession::Run() {
    StartHeaderTimer();
    Lowest().expires_after(std::chrono::milliseconds(connectionHandler_->GetTimeouts().tlsHandshakeMs));
    auto self = std::static_pointer_cast<SSLSession>(shared_from_this());
    stream_.async_handshake(net::ssl::stream_base::server, [self](const error_code& ec) { self->OnHandshake(ec); });
}

void SSLSession::OnHandshake(const error_code& ec) {
    HandlerScope scope(registrar_, name_, "OnHandshake");
    if (!open_) return;  // the header time ran out first: closed already
    if (ec) {
        HB_LOG(Error, name_, "OnHandshake") << "The TLS handshake with " << Client() << " failed: " << ec.message();
        Finish();
        return;
    }
    // The deadline was for the handshake; an established connection lives by
    // the keep-alive and first-request timers.
    Lowest().expires_never();
    StartFirstRequestTimer();
    Read();
}

void SSLSession::Shutdown() {
    if (upgraded_ || shuttingDown_) return;
    shuttingDown_ = true;
    Lowest().expires_after(std::chrono::milliseconds(connectionHandler_->GetTimeouts().tlsHandshakeMs));
    ArmCloseTimer();
    ClosingAfterAnswer();
    auto self = std::static_pointer_cast<SSLSession>(shared_from_this());
    stream_.async_shutdown([self](const error_code& ec) { self->OnShutdown(ec); });
}

void SSLSession::OnShutdown(const error_code& ec) {
    HandlerScope scope(registrar_, name_, "OnShutdown");
    if (ec)
        HB_LOG(Error, name_, "OnShutdown")
            << "The TLS connection of " << Client() << " did not close cleanly: " << ec.message();
    Finish();
}

template class HttpSessionImpl<beast::tcp_stream>;
template class HttpSessionImpl<beast::ssl_stream<beast::tcp_stream>>;

}  // namespace http_backend
