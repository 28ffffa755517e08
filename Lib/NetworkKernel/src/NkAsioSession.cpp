#include "NkAsioSession.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/placeholders.hpp>
#include <boost/bind/bind.hpp>

#include "nk_log.h"
#include "utils/error.h"
#include "utils/log_limit.h"
#include "utils/legacy/thread.h"

namespace asio = boost::asio;
using boost::system::error_code;

// At debug and below "[NkAsioSession]:<op>:<this>: conn <n>: <text>"; above,
// "connection <n>, <what it was doing>: <text>", in an administrator's words.
#define SESS_LOG(sev, op) ORV_LOG(netkern, ::orvlog::sev) << SessionPrefix(::orvlog::sev, op, this, ConnId())

namespace {

std::string SessionPrefix(orvlog::Severity severity, const char* op, const void* session, unsigned long long conn) {
    if (severity < orvlog::Info) {
        std::ostringstream out;
        out << "[NkAsioSession]:" << op << ":" << session << ": conn " << conn << ": ";
        return out.str();
    }
    static const std::map<std::string, const char*> kDoing = {
        {"HandleResolve", "resolving its host"},   {"ConnectToNext", "closing a failed try"},
        {"SetPlatformSockOpts", "setting up its socket"}, {"SetNoDelay", "setting up its socket"},
        {"SetNonblock", "setting up its socket"},  {"Send", "sending"},
        {"HandleWrite", "sending"},                {"Recv", "receiving"},
        {"HandleRead", "receiving"},               {"RecvLent", "receiving"},
        {"RecvLentNow", "receiving"},              {"HandleRecvLentReadable", "receiving"},
        {"Splice", "relaying"},
    };
    const auto doing = kDoing.find(op);
    return "connection " + std::to_string(conn) + ", " + (doing == kDoing.end() ? "working" : doing->second) + ": ";
}

}  // namespace

namespace {
// A link made again and again to a peer that resets it (a refused relay)
// ends each new session with the same error: one line a minute per peer
// and cause, whichever session meets it.
bool AllowEndLine(const std::string& peer, const std::string& cause, uint64_t* held) {
    static utils::LogLimits limits;
    return limits.Allow(peer + '\n' + cause, held);
}
}  // namespace

NkAsioSession::NkAsioSession(boost::shared_ptr<asio::io_context> io, CConnectionData* conn)
    : io_(io), socket_(new Socket(*io)), connection_(conn), state_(kClosed), events_(128) {
    resolver_.emplace(*io);
    SESS_LOG(Trace, "NkAsioSession") << "for connect";
}

NkAsioSession::NkAsioSession(boost::shared_ptr<asio::io_context> io, boost::shared_ptr<Socket> socket,
                             CConnectionData* conn)
    : io_(io), socket_(socket), connection_(conn), state_(kConnected), events_(128) {
    SESS_LOG(Trace, "NkAsioSession") << "accepted";
}

NkAsioSession::~NkAsioSession() {
    ClosePipe();
    ORV_LOG(netkern, ::orvlog::Trace) << "[NkAsioSession]:~NkAsioSession:" << static_cast<const void*>(this) << ": ";
}

uint64_t NkAsioSession::ConnId() const { return connection_ ? connection_->Id() : 0; }

void NkAsioSession::Connect(const std::string& host, unsigned short port) {
    SESS_LOG(Trace, "Connect") << "host: " << host << ", port: " << port;
    hosts_.push_back(host);
    nextHost_ = hosts_.size();
    port_ = port;
    ConnectHelper(host, port);
}

void NkAsioSession::Connect(const std::vector<std::string>& hosts, unsigned short port) {
    SESS_LOG(Trace, "Connect") << "hosts.size(): " << hosts.size() << ", port: " << port;
    hosts_ = hosts;
    nextHost_ = 1;
    port_ = port;
    ConnectHelper(hosts_.front(), port);
}

void NkAsioSession::ConnectHelper(const std::string& host, unsigned short port) {
    SESS_LOG(Trace, "ConnectHelper") << "host: " << host << ", port: " << port;
    state_ = kResolving;
    resolver_->async_resolve(host, std::to_string(port), Resolver::numeric_service,
                             boost::bind(&NkAsioSession::HandleResolve, shared_from_this(),
                                         asio::placeholders::error, asio::placeholders::results));
}

void NkAsioSession::HandleResolve(const error_code& ec, const Results& results) {
    if (state_ != kResolving) return;
    if (ec) {
        SESS_LOG(Error, "HandleResolve") << ec.message();
        if (nextHost_ >= hosts_.size()) {
            CallbackAndReset();
            return;
        }
        const std::string host = hosts_[nextHost_++];
        ConnectHelper(host, port_);
        return;
    }
    state_ = kConnecting;
    results_ = results;
    if (!AsyncConnect(results_.begin())) CallbackAndReset();
}

bool NkAsioSession::AsyncConnect(Results::const_iterator position) {
    if (position == results_.end()) return false;
    const asio::ip::tcp::endpoint ep = position->endpoint();
    SESS_LOG(Trace, "AsyncConnect") << "try ep: " << ep;
    trying_ = ep;
    Results::const_iterator next = position;
    ++next;
    socket_->async_connect(ep, boost::bind(&NkAsioSession::HandleConnect, shared_from_this(),
                                           asio::placeholders::error, next));
    return true;
}

void NkAsioSession::HandleConnect(const error_code& ec, Results::const_iterator next) {
    if (state_ != kConnecting) return;
    if (ec) {
        // An address that refuses while another is left (localhost's ::1
        // before 127.0.0.1) is no error of the link: only the last one is.
        const std::string host = nextHost_ > 0 && nextHost_ <= hosts_.size() ? hosts_[nextHost_ - 1] : std::string();
        ORV_LOG(netkern, next == results_.end() ? ::orvlog::Error : ::orvlog::Info)
            << "connection " << ConnId() << ": cannot connect to " << host << ":"
            << port_ << " at " << trying_ << ": " << ec.message()
            << (next == results_.end() ? "" : "; trying its next address");
        ConnectToNext(next);
        return;
    }
    if (!socket_->is_open() || !SetPlatformSockOpts() || !SetNonblock()) {
        HandleClose();
        return;
    }
    SESS_LOG(Trace, "HandleConnect") << "connect finished";
    state_ = kConnected;
    connection_->m_bClosed = 0;
    CConnectionData* conn = connection_;
    conn->m_lpNkCallback->OnOutConnection(conn, 1);
}

void NkAsioSession::ConnectToNext(Results::const_iterator position) {
    error_code ec;
    socket_->close(ec);
    if (ec) SESS_LOG(Error, "ConnectToNext") << "sock->close ec: " << ec.message();
    if (!AsyncConnect(position)) CallbackAndReset();
}

bool NkAsioSession::SetSockOpts() {
    if (!socket_->is_open()) return false;
    return SetPlatformSockOpts() && SetNonblock();
}

bool NkAsioSession::SetPlatformSockOpts() {
    error_code ec;
    socket_->set_option(asio::socket_base::keep_alive(true), ec);
    if (ec) {
        SESS_LOG(Error, "SetPlatformSockOpts") << "SO_KEEPALIVE";
        return false;
    }
#ifdef SO_NOSIGPIPE
    int one = 1;
    if (::setsockopt(socket_->native_handle(), SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof(one)) != 0) {
        SESS_LOG(Error, "SetPlatformSockOpts") << "SO_NOSIGPIPE";
        return false;
    }
#endif
    // Without SO_NOSIGPIPE (Linux) every send carries MSG_NOSIGNAL, which
    // boost.asio adds itself: a peer that went away never raises SIGPIPE.
    return true;
}

bool NkAsioSession::SetNoDelay() {
    if (!socket_ || !socket_->is_open()) return false;
    error_code ec;
    socket_->set_option(asio::ip::tcp::no_delay(true), ec);
    if (ec) SESS_LOG(Warning, "SetNoDelay") << "TCP_NODELAY: " << ec.message();
    return !ec;
}

bool NkAsioSession::SetNonblock() {
    error_code ec;
    socket_->non_blocking(true, ec);
    if (ec) {
        SESS_LOG(Error, "SetNonblock") << ec.message();
        return false;
    }
    return true;
}

bool NkAsioSession::Send(unsigned char* data, unsigned int length) {
    if (state_ != kConnected) {
        SESS_LOG(Error, "Send") << "invalid state: " << state_;
        return false;
    }
    if (sendInFlight_) {
        SESS_LOG(Error, "Send") << "already Send";
        return false;
    }
    sendInFlight_ = true;
    connection_->m_bSending = 1;
    asio::async_write(*socket_, asio::buffer(data, length),
                      boost::bind(&NkAsioSession::HandleWrite, shared_from_this(), asio::placeholders::error,
                                  asio::placeholders::bytes_transferred));
    return true;
}

size_t NkAsioSession::SendNow(const unsigned char* data, size_t length) {
    if (state_ != kConnected || sendInFlight_ || length == 0) return 0;
    for (;;) {
        const ssize_t n = ::send(socket_->native_handle(), data, length, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0) return size_t(n);
        if (errno != EINTR) return 0;
    }
}

void NkAsioSession::HandleWrite(const error_code& ec, size_t) {
    if (state_ != kConnected) return;
    sendInFlight_ = false;
    connection_->m_bSending = 0;
    if (ec) {
        SESS_LOG(Error, "HandleWrite") << ec.message();
        HandleClose();
        PostHandleProcessWriteEndWaiters();
        return;
    }
    CConnectionData* conn = connection_;
    if (!conn->m_lpNkCallback->OnSendOperationComplete(conn)) {
        SESS_LOG(Trace, "HandleWrite") << "OnSendOperationComplete false";
        HandleClose();
        PostHandleProcessWriteEndWaiters();
        return;
    }
    if (!sendInFlight_) ProcessWriteEndWaiters();
    PostHandleProcessWriteEndWaiters();
}

bool NkAsioSession::Recv(unsigned char* buffer, unsigned int length, bool readAll, bool peek) {
    if (state_ != kConnected) {
        SESS_LOG(Error, "Recv") << "invalid state: " << state_;
        return false;
    }
    if (recvInFlight_) {
        SESS_LOG(Error, "Recv") << "already Recv";
        return false;
    }
    recvBuffer_ = buffer;
    recvLength_ = length;
    recvInFlight_ = true;
    peekMode_ = peek;
    connection_->m_bReceiving = 1;
    auto handler = boost::bind(&NkAsioSession::HandleRead, shared_from_this(), asio::placeholders::error,
                               asio::placeholders::bytes_transferred);
    if (peek)
        socket_->async_wait(Socket::wait_read, boost::bind(&NkAsioSession::HandleRead, shared_from_this(),
                                                           asio::placeholders::error, size_t(0)));
    else if (readAll)
        asio::async_read(*socket_, asio::buffer(buffer, length), handler);
    else
        socket_->async_read_some(asio::buffer(buffer, length), handler);
    return true;
}

void NkAsioSession::HandleRead(const error_code& ec, size_t bytes) {
    if (state_ != kConnected) return;
    recvInFlight_ = false;
    connection_->m_bReceiving = 0;
    if (ec) {
        SESS_LOG(Error, "HandleRead") << ec.message();
        HandleClose();
        return;
    }
    if (peekMode_) {
        ssize_t n = ::recv(socket_->native_handle(), recvBuffer_, recvLength_, MSG_PEEK | MSG_DONTWAIT);
        if (n <= 0) {
            const int err = n < 0 ? errno : 0;
            SESS_LOG(Error, "HandleRead") << "peek ec: " << (n < 0 ? utils::StrError(err) : std::string("Success"))
                                          << " read: " << n;
            HandleClose();
            return;
        }
        bytes = static_cast<size_t>(n);
    }
    if (bytes) connection_->m_bReceived = 1;
    CConnectionData* conn = connection_;
    if (!conn->m_lpNkCallback->OnRecvOperationComplete(conn, recvBuffer_, static_cast<unsigned int>(bytes))) {
        SESS_LOG(Trace, "HandleRead") << "OnRecvOperationComplete false";
        HandleClose();
    }
}

bool NkAsioSession::RecvLent(CNkBufferLender* lender, unsigned int length) {
    if (state_ != kConnected || recvInFlight_ || !lender || length == 0) {
        SESS_LOG(Error, "RecvLent") << (recvInFlight_ ? "already Recv" : state_ != kConnected ? "invalid state" : "no buffer");
        return false;
    }
    lender_ = lender;
    recvBuffer_ = nullptr;
    recvLength_ = length;
    recvInFlight_ = true;
    peekMode_ = false;
    connection_->m_bReceiving = 1;
    // Tried at once, as a receive is, but from the I/O loop: the caller
    // hears of its end only through its callback.
    asio::post(*io_, boost::bind(&NkAsioSession::RecvLentNow, shared_from_this()));
    return true;
}

void NkAsioSession::RecvLentNow() {
    if (state_ != kConnected || !lender_) return;
    unsigned char* buffer = lender_->Take();
    ssize_t n;
    do {
        n = ::recv(socket_->native_handle(), buffer, recvLength_, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    const int err = n < 0 ? errno : 0;
    if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK)) {
        // Nothing there: the buffer goes back until the socket is readable.
        lender_->Give(buffer);
        socket_->async_wait(Socket::wait_read, boost::bind(&NkAsioSession::HandleRecvLentReadable, shared_from_this(),
                                                           asio::placeholders::error));
        return;
    }
    recvInFlight_ = false;
    connection_->m_bReceiving = 0;
    CNkBufferLender* lender = lender_;
    lender_ = nullptr;
    if (n <= 0) {
        // 0: the peer has closed its side, as a receive of nothing says.
        const std::string cause = n == 0 ? std::string("End of file") : utils::StrError(err);
        std::string peer;
        try {
            peer = remoteEndpointAddressToString();
        } catch (const std::exception&) {
            // an unreadable address: the lines of all such peers share one limit
        }
        uint64_t held = 0;
        // A peer that closes its side is the ordinary end of a connection
        // (a viewer that leaves): an error only when the receive failed.
        if (AllowEndLine(peer, cause, &held)) {
            if (n == 0)
                ORV_LOG(netkern, ::orvlog::Info)
                    << "a connection ended: " << cause << (peer.empty() ? "" : " (peer " + peer + ")")
                    << utils::LogRepeats(held);
            else
                SESS_LOG(Error, "RecvLentNow") << cause << (peer.empty() ? "" : " (peer " + peer + ")")
                                               << utils::LogRepeats(held);
        }
        lender->Give(buffer);
        HandleClose();
        return;
    }
    CConnectionData* conn = connection_;
    conn->m_bReceived = 1;
    if (!conn->m_lpNkCallback->OnRecvOperationComplete(conn, buffer, static_cast<unsigned int>(n))) {
        SESS_LOG(Trace, "RecvLentNow") << "OnRecvOperationComplete false";
        HandleClose();
    }
}

void NkAsioSession::HandleRecvLentReadable(const error_code& ec) {
    if (state_ != kConnected) return;
    if (ec) {
        SESS_LOG(Error, "HandleRecvLentReadable") << ec.message();
        recvInFlight_ = false;
        connection_->m_bReceiving = 0;
        lender_ = nullptr;
        HandleClose();
        return;
    }
    RecvLentNow();
}

// ---- splicing: socket to pipe to socket, in the kernel

bool NkAsioSession::Splice(const boost::shared_ptr<NkAsioSession>& to, unsigned int length, bool* noPipe) {
    *noPipe = false;
    if (state_ != kConnected || !to || to.get() == this || to->state_ != kConnected || !to->connection_) {
        SESS_LOG(Error, "Splice") << "invalid state: " << state_;
        return false;
    }
    if (recvInFlight_ || to->sendInFlight_ || length == 0) {
        SESS_LOG(Error, "Splice") << (recvInFlight_ ? "already Recv" : length == 0 ? "no length" : "target already Send");
        return false;
    }
    if (pipe_[0] < 0) {
        if (::pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0) {
            const int err = errno;
            pipe_[0] = pipe_[1] = -1;
            SESS_LOG(Warning, "Splice") << "no pipe (" << utils::StrError(err) << "): the data is copied instead";
            *noPipe = true;
            return false;
        }
        // Both sockets must never block the I/O thread.
        error_code ec;
        socket_->native_non_blocking(true, ec);
        if (!ec) to->socket_->native_non_blocking(true, ec);
        if (ec) {
            SESS_LOG(Error, "Splice") << "non-blocking: " << ec.message();
            ClosePipe();
            return false;
        }
    }
    recvInFlight_ = true;
    connection_->m_bReceiving = 1;
    to->sendInFlight_ = true;
    to->connection_->m_bSending = 1;
    spliceTo_ = to;
    spliceLength_ = length;
    piped_ = 0;
    // The first move is tried at once, as a receive is, but from the I/O
    // loop: the caller hears of its end only through its callbacks.
    asio::post(*io_, boost::bind(&NkAsioSession::SpliceIn, shared_from_this()));
    return true;
}

void NkAsioSession::SpliceIn() {
    if (state_ != kConnected || !spliceTo_) return;
    const ssize_t n = ::splice(socket_->native_handle(), nullptr, pipe_[1], nullptr, spliceLength_,
                               SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    if (n > 0) {
        piped_ = static_cast<size_t>(n);
        SpliceOut();
        return;
    }
    const int err = n < 0 ? errno : 0;
    if (err == EAGAIN || err == EINTR) {
        socket_->async_wait(Socket::wait_read,
                            boost::bind(&NkAsioSession::HandleSpliceReadable, shared_from_this(), asio::placeholders::error));
        return;
    }
    // 0: the peer has closed its side, as a receive of nothing says.
    SESS_LOG(Error, "SpliceIn") << (n == 0 ? std::string("End of file") : utils::StrError(err));
    EndSplice();
    HandleClose();
}

void NkAsioSession::HandleSpliceReadable(const error_code& ec) {
    if (state_ != kConnected) return;
    if (ec) {
        SESS_LOG(Error, "HandleSpliceReadable") << ec.message();
        EndSplice();
        HandleClose();
        return;
    }
    SpliceIn();
}

void NkAsioSession::SpliceOut() {
    boost::shared_ptr<NkAsioSession> to = spliceTo_;
    while (piped_ > 0) {
        if (!to || to->state_ != kConnected) {
            // What this connection sent can no longer be delivered: it ends too.
            SESS_LOG(Debug, "SpliceOut") << "the target has closed";
            EndSplice();
            HandleClose();
            return;
        }
        const ssize_t n = ::splice(pipe_[0], nullptr, to->socket_->native_handle(), nullptr, piped_,
                                   SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (n > 0) {
            piped_ -= static_cast<size_t>(n);
            continue;
        }
        const int err = n < 0 ? errno : 0;
        if (err == EINTR) continue;
        if (err == EAGAIN) {
            to->socket_->async_wait(Socket::wait_write, boost::bind(&NkAsioSession::HandleSpliceWritable,
                                                                    shared_from_this(), asio::placeholders::error));
            return;
        }
        if (err == EPIPE) {
            // The I/O thread holds the SIGPIPE this raised: take it back.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            const timespec now = {0, 0};
            sigtimedwait(&pipe, nullptr, &now);
        }
        SESS_LOG(Error, "SpliceOut") << "to conn " << to->ConnId() << ": "
                                     << (n == 0 ? std::string("nothing written") : utils::StrError(err));
        EndSplice();
        to->HandleClose();
        HandleClose();
        return;
    }
    // All of it is out: a completed send on the target.
    EndSplice();
    CConnectionData* conn = to->connection_;
    if (!conn->m_lpNkCallback->OnSendOperationComplete(conn)) {
        SESS_LOG(Trace, "SpliceOut") << "OnSendOperationComplete false";
        to->HandleClose();
        to->PostHandleProcessWriteEndWaiters();
        return;
    }
    if (!to->sendInFlight_) to->ProcessWriteEndWaiters();
    to->PostHandleProcessWriteEndWaiters();
}

void NkAsioSession::HandleSpliceWritable(const error_code& ec) {
    if (state_ != kConnected || !spliceTo_) return;
    if (ec && spliceTo_->state_ == kConnected) {
        SESS_LOG(Error, "HandleSpliceWritable") << ec.message();
        EndSplice();
        HandleClose();
        return;
    }
    // A target closed meanwhile ends this connection in SpliceOut.
    SpliceOut();
}

void NkAsioSession::EndSplice() {
    if (!spliceTo_) return;
    boost::shared_ptr<NkAsioSession> to;
    to.swap(spliceTo_);
    recvInFlight_ = false;
    if (connection_) connection_->m_bReceiving = 0;
    if (to->state_ == kConnected && to->connection_) {
        to->sendInFlight_ = false;
        to->connection_->m_bSending = 0;
    }
}

void NkAsioSession::ClosePipe() {
    for (int& fd : pipe_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    piped_ = 0;
}

bool NkAsioSession::IsWriteIdle() const { return state_ == kConnected && connection_ && !IsBusySending(connection_); }

NkEventId NkAsioSession::AddEvent(const NkAsioEventsQueue::Event& event, NkEventId id) {
    CMutexLocker lock(&eventLock_);
    std::pair<int, NkEventId> r = events_.Add(id, event);
    if (r.first == 1 && !postPending_) {
        postPending_ = true;
        asio::post(*io_, boost::bind(&NkAsioSession::HandleProcessWriteEndWaiters, shared_from_this()));
    }
    return r.second;
}

void NkAsioSession::HandleProcessWriteEndWaiters() {
    {
        CMutexLocker lock(&eventLock_);
        postPending_ = false;
    }
    ProcessWriteEndWaiters();
    PostHandleProcessWriteEndWaiters();
}

void NkAsioSession::ProcessWriteEndWaiters() {
    if (!IsWriteIdle()) return;
    boost::optional<NkAsioEventsQueue::Event> event;
    {
        CMutexLocker lock(&eventLock_);
        NkAsioEventsQueue::Event e(nullptr, 0, nullptr);
        if (events_.Take(&e)) event = e;
    }
    if (!event) return;
    if (event->callback) {
        event->callback->OnUserCallbackComplete(event->id, event->userData.get());
        return;
    }
    CConnectionData* conn = connection_;
    if (!conn->m_lpNkCallback->NKOnUserOperationComplete(conn, event->id, event->userData.get())) {
        SESS_LOG(Trace, "ProcessWriteEndWaiters") << "NKOnUserOperationComplete false";
        HandleClose();
    }
}

void NkAsioSession::PostHandleProcessWriteEndWaiters() {
    if (!IsWriteIdle()) return;
    CMutexLocker lock(&eventLock_);
    if (!postPending_ && !events_.Empty()) {
        postPending_ = true;
        asio::post(*io_, boost::bind(&NkAsioSession::HandleProcessWriteEndWaiters, shared_from_this()));
    }
}

void NkAsioSession::Close() {
    SESS_LOG(Trace, "Close") << "";
    HandleClose();
}

void NkAsioSession::FailConnected() {
    if (state_ != kConnected) return;
    state_ = kConnecting;
    HandleClose();
}

void NkAsioSession::HandleClose() {
    SESS_LOG(Trace, "HandleClose") << "in state: " << state_;
    if (state_ == kClosed) return;
    // A splice from here ends with the connection, and what its pipe holds.
    EndSplice();
    ClosePipe();
    CancelAsyncOp();
    CallbackAndReset();
}

void NkAsioSession::CancelAsyncOp() {
    if (state_ == kResolving) {
        resolver_->cancel();
        return;
    }
    error_code ec;
    socket_->close(ec);
    if (ec) SESS_LOG(Error, "CancelAsyncOp") << "sock->close ec: " << ec.message();
}

void NkAsioSession::CallbackAndReset() {
    const uint32_t old = state_;
    state_ = kClosed;
    CConnectionData* conn = connection_;
    if (!conn) return;
    conn->m_bClosed = 1;
    struct Finally {
        NkAsioSession* self;
        CConnectionData* conn;
        ~Finally() {
            // The record may drop the last share of this session here; the
            // handler that called us still holds one.
            conn->ResetSession();
            self->connection_ = nullptr;
        }
    } finally{this, conn};
    if (old == kConnected)
        conn->m_lpNkCallback->OnClosingConnection(conn);
    else
        conn->m_lpNkCallback->OnOutConnection(conn, 0);
}

void NkAsioSession::Shutdown() {
    if (!socket_->is_open()) return;
    error_code ec;
    socket_->shutdown(Socket::shutdown_both, ec);
    if (ec) SESS_LOG(Error, "Shutdown") << ec.message();
}

bool NkAsioSession::IsSocketError() {
    if (state_ != kConnected) return true;
    int err = 0;
    socklen_t len = sizeof(err);
    if (::getsockopt(socket_->native_handle(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) return true;
    return err != 0;
}

size_t NkAsioSession::UnreadBytes() const {
    if (state_ != kConnected || !socket_->is_open()) return 0;
    int n = 0;
    if (::ioctl(socket_->native_handle(), FIONREAD, &n) != 0 || n < 0) return 0;
    return static_cast<size_t>(n);
}

std::string NkAsioSession::remoteEndpointAddressToString() const {
    return socket_->remote_endpoint().address().to_string();
}

void NkAsioSession::DetachSession() {
    CConnectionData* conn = connection_;
    if (!conn) return;
    conn->ResetSession();
    connection_ = nullptr;
}
