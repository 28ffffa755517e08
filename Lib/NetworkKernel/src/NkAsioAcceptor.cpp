#include "NkAsioAcceptor.h"

#include <stdexcept>

#include <boost/asio/post.hpp>
#include <boost/asio/placeholders.hpp>
#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include "NetworkKernel/ConnectionDataPool.h"
#include "NkAsioSession.h"
#include "nk_log.h"
#include "utils/legacy/thread.h"

namespace asio = boost::asio;
using boost::system::error_code;

#define ACC_LOG(sev, op) NK_CLS_LOG(sev, "NkAsioAcceptor", op)

NkAsioAcceptor::NkAsioAcceptor(boost::shared_ptr<asio::io_context> io, CConnectionDataPool* pool)
    : io_(io), context_(*io), acceptor_(*io), pool_(pool), backoffTimer_(*io) {}

NkAsioAcceptor::~NkAsioAcceptor() {}

void NkAsioAcceptor::Start(const std::string& host, unsigned short port) {
    // No host means this machine only: a listener open to the network is
    // asked for by naming its address.
    const std::string where = host.empty() ? std::string("127.0.0.1") : host;
    asio::ip::tcp::resolver resolver(context_);
    const auto flags = asio::ip::resolver_base::passive | asio::ip::resolver_base::numeric_host |
                       asio::ip::resolver_base::numeric_service | asio::ip::resolver_base::v4_mapped |
                       asio::ip::resolver_base::address_configured;
    error_code ec;
    auto results = resolver.resolve(where, std::to_string(port), flags, ec);
    if (ec) throw boost::system::system_error(ec, "resolve " + where);
    for (const auto& entry : results) {
        if (StartListen(entry.endpoint())) {
            StartAccept();
            return;
        }
        error_code ignored;
        acceptor_.close(ignored);
    }
    throw std::runtime_error("Acceptor can't bind");
}

bool NkAsioAcceptor::StartListen(const asio::ip::tcp::endpoint& endpoint) {
    try {
        acceptor_.open(endpoint.address().is_v4() ? asio::ip::tcp::v4() : asio::ip::tcp::v6());
        acceptor_.set_option(asio::socket_base::reuse_address(true));
        acceptor_.bind(endpoint);
        acceptor_.listen(2000);
        return true;
    } catch (const std::exception& e) {
        ACC_LOG(Error, "StartListen") << "exception: " << e.what();
        return false;
    }
}

unsigned short NkAsioAcceptor::LocalPort() const {
    error_code ec;
    auto ep = acceptor_.local_endpoint(ec);
    return ec ? 0 : ep.port();
}

void NkAsioAcceptor::StartAccept() {
    boost::shared_ptr<Socket> socket = boost::make_shared<Socket>(context_);
    acceptor_.async_accept(*socket, boost::bind(&NkAsioAcceptor::HandleAccept, shared_from_this(),
                                                asio::placeholders::error, socket));
}

void NkAsioAcceptor::HandleAccept(const error_code& ec, boost::shared_ptr<Socket> socket) {
    if (!ec) {
        if (const uint32_t failures = backoff_.Succeeded())
            ACC_LOG(Warning, "HandleAccept") << "accepting again after " << failures << " failed accepts";
        if (!HandleNewConnection(socket)) return;  // it takes up accepting once placed
    } else if (ec == asio::error::operation_aborted) {
        ACC_LOG(Debug, "HandleAccept") << "aborted";
        return;
    } else {
        const int err = ec.value();
        if (err == EBADF || err == ENOTSOCK || err == EINVAL) {
            ACC_LOG(Error, "HandleAccept") << "ec: " << ec.message();
            ACC_LOG(Error, "HandleAccept") << "stop listen after fatal error";
            return;
        }
        if (utils::IsAcceptResourceShortage(err)) {
            // Accepting again at once would fail the same way, as fast as the
            // thread can run: wait, and say so in few lines.
            const unsigned delay = backoff_.Failed();
            if (backoff_.ShouldLog())
                ACC_LOG(Error, "HandleAccept") << "ec: " << ec.message() << "; accepting again in " << delay
                                               << " ms (" << backoff_.Failures() << " failed so far)";
            else
                ACC_LOG(Trace, "HandleAccept") << "ec: " << ec.message() << "; retry in " << delay << " ms";
            backoffTimer_.expires_after(std::chrono::milliseconds(delay));
            boost::shared_ptr<NkAsioAcceptor> self = shared_from_this();
            backoffTimer_.async_wait([self](const error_code& e) {
                if (e) return;
                CMutexLocker lock(&self->lock_);
                if (!self->stopping_) self->StartAccept();
            });
            return;
        }
        ACC_LOG(Error, "HandleAccept") << "ec: " << ec.message();
    }
    CMutexLocker lock(&lock_);
    if (!stopping_) StartAccept();
}

// How many connections a waiting one may have closed for it: a close that
// frees no slot (the connection was ending already) is followed by another,
// not by one after another for good.
constexpr unsigned kMaxRoomAsked = 3;

bool NkAsioAcceptor::HandleNewConnection(boost::shared_ptr<Socket> socket, unsigned roomAsked) {
    // Runs on the I/O thread, which the kernel stops before it lets go of the context.
    boost::shared_ptr<asio::io_context> io = io_.lock();
    if (!pool_ || !io) return true;
    CConnectionData* conn = pool_->GetFreeConnection();
    if (!conn && roomAsked < kMaxRoomAsked && pool_->MakeRoom()) {
        // The close the owner asked for is queued on this thread before the
        // next try: its slot is free by then.
        asio::post(context_, boost::bind(&NkAsioAcceptor::PlaceWaiting, shared_from_this(), socket, roomAsked + 1));
        return false;
    }
    if (!conn) {
        uint64_t held = 0;
        if (fullLines_.Allow(&held))
            ACC_LOG(Warning, "HandleNewConnection") << "null GetFreeConnection()" << utils::LogRepeats(held);
        return true;
    }
    try {
        boost::shared_ptr<NkAsioSession> session = boost::make_shared<NkAsioSession>(io, socket, conn);
        if (!session->SetSockOpts()) {
            ACC_LOG(Error, "HandleNewConnection") << "SetSockOpts failed (conn " << conn->Id() << ")";
            session->DetachSession();
            conn->Reset();
            return true;
        }
        conn->m_session = session;
        conn->m_bClosed = 0;
    } catch (const std::exception& e) {
        ACC_LOG(Error, "HandleNewConnection") << "exception: " << e.what() << " (conn " << conn->Id() << ")";
        conn->Reset();
        return true;
    }
    conn->m_lpNkCallback->NKOnInConnection(conn);
    return true;
}

void NkAsioAcceptor::PlaceWaiting(boost::shared_ptr<Socket> socket, unsigned roomAsked) {
    if (!HandleNewConnection(socket, roomAsked)) return;
    CMutexLocker lock(&lock_);
    if (!stopping_ && pool_) StartAccept();
}

std::shared_ptr<utils::ManualResetEvent> NkAsioAcceptor::StopAccept() {
    boost::shared_ptr<LiveToken> token = boost::make_shared<LiveToken>();
    std::shared_ptr<utils::ManualResetEvent> event = token->event;
    CMutexLocker lock(&lock_);
    stopping_ = true;
    asio::post(context_, boost::bind(&NkAsioAcceptor::HandleClose, shared_from_this(), token));
    return event;
}

void NkAsioAcceptor::Stop() {
    std::shared_ptr<utils::ManualResetEvent> event = StopAccept();
    event->Wait();
}

void NkAsioAcceptor::HandleClose(boost::shared_ptr<LiveToken>) {
    pool_ = nullptr;
    error_code ec;
    backoffTimer_.cancel();
    acceptor_.close(ec);
    if (ec) ACC_LOG(Error, "HandleClose") << " ec: " << ec.message();
    ACC_LOG(Debug, "HandleClose") << " closed";
}
