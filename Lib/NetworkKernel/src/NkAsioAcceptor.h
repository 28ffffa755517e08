// One listener of the kernel (internal). Start and Stop run on the engine's
// caller (never on the I/O thread); every completion runs on the I/O thread.
// Stop returns once the close has run there; afterwards the acceptor never
// touches its pool again.
#pragma once

#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "utils/accept_backoff.h"
#include "utils/log_limit.h"
#include "utils/manual_reset_event.h"
#include "utils/mutex.h"

class CConnectionDataPool;

class NkAsioAcceptor : public boost::enable_shared_from_this<NkAsioAcceptor> {
public:
    typedef boost::asio::ip::tcp::socket Socket;

    // Sets its event when the last holder lets go.
    struct LiveToken {
        LiveToken() : event(std::make_shared<utils::ManualResetEvent>()) {}
        ~LiveToken() { event->Set(); }
        std::shared_ptr<utils::ManualResetEvent> event;
    };

    NkAsioAcceptor(boost::shared_ptr<boost::asio::io_context> io, CConnectionDataPool* pool);
    ~NkAsioAcceptor();

    // Throws on a resolver failure or "Acceptor can't bind". An empty host
    // listens on loopback.
    void Start(const std::string& host, unsigned short port);
    void Stop();
    std::shared_ptr<utils::ManualResetEvent> StopAccept();
    bool StartListen(const boost::asio::ip::tcp::endpoint& endpoint);
    void StartAccept();
    void HandleAccept(const boost::system::error_code& ec, boost::shared_ptr<Socket> socket);
    // False: the socket waits for the room its pool's owner is making; the
    // acceptor takes no further connection meanwhile and places this one
    // from a later turn (PlaceWaiting).
    bool HandleNewConnection(boost::shared_ptr<Socket> socket, unsigned roomAsked = 0);
    void PlaceWaiting(boost::shared_ptr<Socket> socket, unsigned roomAsked);
    void HandleClose(boost::shared_ptr<LiveToken> token);
    unsigned short LocalPort() const;

private:
    // The kernel owns the context. A share of it here would make a cycle: an
    // accept still queued when the I/O thread stops holds this acceptor, and
    // the context would never be destroyed to release it.
    boost::weak_ptr<boost::asio::io_context> io_;
    boost::asio::io_context& context_;
    boost::asio::ip::tcp::acceptor acceptor_;
    CConnectionDataPool* pool_;
    utils::ThreadMutex lock_;
    bool stopping_ = false;
    boost::asio::steady_timer backoffTimer_;
    utils::AcceptBackoff backoff_;
    // A full pool is met by every connection that comes meanwhile.
    utils::LogLimit fullLines_;
};
