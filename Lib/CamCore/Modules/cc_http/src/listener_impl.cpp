#include "listener_impl.h"

#include <unistd.h>

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "http_session.h"
#include "log.h"

namespace http_backend {

namespace net = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;

namespace {

std::string Lower(boost::beast::string_view s) {
    std::string out(s.data(), s.size());
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// "host", "host:port", "[v6]" or "[v6]:port" → the host without brackets.
std::string HostOnly(const std::string& authority) {
    if (!authority.empty() && authority[0] == '[') {
        const std::size_t end = authority.find(']');
        return end == std::string::npos ? authority : authority.substr(1, end - 1);
    }
    const std::size_t colon = authority.find(':');
    return colon == std::string::npos ? authority : authority.substr(0, colon);
}

// The client a connection is counted for, as its session names it.
std::string ClientOf(const net::ip::tcp::socket& socket) {
    error_code ec;
    const net::ip::tcp::endpoint peer = socket.remote_endpoint(ec);
    return ec ? std::string("unknown") : peer.address().to_string();
}

bool IsLoopbackHost(const std::string& host) {
    if (host == "localhost") return true;
    error_code ec;
    const net::ip::address a = net::ip::make_address(host, ec);
    return !ec && a.is_loopback();
}

// Listening sockets handed from a listener to the next one on the same
// address and port. Never destroyed: a closing timer may outlive the
// process's static objects.
struct HandOvers {
    std::mutex mutex;
    std::unordered_map<std::string, std::pair<int, std::uint64_t>> sockets;  // key: fd, generation
    // Connections whose responses go on over the restart, by the same key.
    std::unordered_map<std::string, std::vector<KeptConnection>> connections;
    std::uint64_t generation = 0;
};

HandOvers& Parked() {
    static HandOvers* h = new HandOvers;
    return *h;
}

const int kHandOverMs = 30000;
// How long the connections open at a restart in the process get to end.
const unsigned kRestartGraceMs = 200;

std::string HandOverKey(const net::ip::tcp::endpoint& endpoint) {
    if (endpoint.port() == 0) return std::string();  // another port every time
    return endpoint.address().to_string() + "|" + std::to_string(endpoint.port());
}

void Park(const std::string& key, int fd) {
    HandOvers& h = Parked();
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> l(h.mutex);
        auto it = h.sockets.find(key);
        if (it != h.sockets.end()) ::close(it->second.first);
        generation = ++h.generation;
        h.sockets[key] = {fd, generation};
    }
    HB_LOG(Debug, "listener", "HandOver") << "listening socket kept for the restart, " << key;
    std::thread([key, generation] {
        std::this_thread::sleep_for(std::chrono::milliseconds(kHandOverMs));
        HandOvers& h = Parked();
        std::lock_guard<std::mutex> l(h.mutex);
        auto it = h.sockets.find(key);
        if (it == h.sockets.end() || it->second.second != generation) return;
        ::close(it->second.first);
        h.sockets.erase(it);
    }).detach();
}

// A connection nobody takes within the hand-over time is closed.
void KeepAcross(const std::string& key, KeptConnection connection) {
    HandOvers& h = Parked();
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> l(h.mutex);
        generation = connection.generation = ++h.generation;
        h.connections[key].push_back(std::move(connection));
    }
    std::thread([key, generation] {
        std::this_thread::sleep_for(std::chrono::milliseconds(kHandOverMs));
        HandOvers& h = Parked();
        std::lock_guard<std::mutex> l(h.mutex);
        auto it = h.connections.find(key);
        if (it == h.connections.end()) return;
        std::vector<KeptConnection>& list = it->second;
        for (auto c = list.begin(); c != list.end(); ++c)
            if (c->generation == generation) {
                HB_LOG(Info, "listener", "HandOver")
                    << "No server took the HTTP connection kept for the restart, " << key;
                ::close(c->fd);
                list.erase(c);
                break;
            }
        if (list.empty()) h.connections.erase(it);
    }).detach();
}

bool SamePort(const std::string& key, const std::string& samePort) {
    return key.size() > samePort.size() && key.compare(key.size() - samePort.size(), samePort.size(), samePort) == 0;
}

// The socket kept for key, or -1, and the connections kept for key go to
// *kept. A socket or connection kept for another address on the same port
// is closed: the socket would keep the port from being bound.
int Claim(const std::string& key, std::uint16_t port, std::vector<KeptConnection>* kept) {
    HandOvers& h = Parked();
    std::lock_guard<std::mutex> l(h.mutex);
    const std::string samePort = "|" + std::to_string(port);
    for (auto it = h.connections.begin(); it != h.connections.end();) {
        if (!key.empty() && it->first == key) {
            for (KeptConnection& c : it->second) kept->push_back(std::move(c));
        } else if (SamePort(it->first, samePort)) {
            for (KeptConnection& c : it->second) ::close(c.fd);
        } else {
            ++it;
            continue;
        }
        it = h.connections.erase(it);
    }
    int fd = -1;
    for (auto it = h.sockets.begin(); it != h.sockets.end();) {
        const std::string& k = it->first;
        if (!key.empty() && k == key) {
            fd = it->second.first;
        } else if (SamePort(k, samePort)) {
            ::close(it->second.first);
        } else {
            ++it;
            continue;
        }
        it = h.sockets.erase(it);
    }
    return fd;
}

}  // namespace

ListenerImpl::ListenerImpl(net::io_context& io, std::shared_ptr<Registrar> registrar,
                           std::shared_ptr<net::ssl::context> tls, const net::ip::tcp::endpoint& endpoint,
                           const Settings& settings, bool loopbackOnly)
    : io_(io), registrar_(std::move(registrar)), tls_(std::move(tls)), acceptor_(io), limit_(settings.connectionLimit),
      openLimit_(settings.openLimit), limitHint_(settings.limitHint),
      fullLines_(60000), loopbackOnly_(loopbackOnly), timeouts_(settings.timeouts), parkTimer_(io), stopTimer_(io),
      holdTimer_(io), acceptBackoffTimer_(io), places_(settings.openLimit, settings.timeouts) {
    // A client's shares are of the limit that binds: the connections served,
    // else the connections open.
    if (const std::uint32_t base = limit_ != 0 ? limit_ : openLimit_) {
        shares_ = std::make_shared<ClientShares>(base);
        // A quarter: three clients at their share leave room for a fourth.
        connectionShares_ = std::make_shared<ClientShares>(base, 4);
    }
    for (const std::string& o : settings.allowedOrigins) allowedOrigins_.push_back(Lower(o));
    handOverKey_ = HandOverKey(endpoint);
    const int kept = endpoint.port() != 0 ? Claim(handOverKey_, endpoint.port(), &kept_) : -1;
    if (kept >= 0) {
        // The previous server's socket, with the connections that queued
        // during the restart.
        error_code ec;
        acceptor_.assign(endpoint.protocol(), kept, ec);
        if (ec) {
            ::close(kept);
            CloseKept();
            throw boost::system::system_error(ec, "taking over the listening socket");
        }
        HB_LOG(Debug, "listener", "ListenerImpl") << "took over the listening socket, port: " << endpoint.port();
    } else {
        acceptor_.open(endpoint.protocol());
        acceptor_.set_option(net::socket_base::reuse_address(true));
        if (endpoint.address().is_v6()) acceptor_.set_option(net::ip::v6_only(false));
        acceptor_.bind(endpoint);
        acceptor_.listen(net::socket_base::max_listen_connections);
    }
    port_ = acceptor_.local_endpoint().port();
    releaseQueue_ = std::make_shared<ReleaseQueue>();
    HB_LOG(Trace, "listener", "ListenerImpl") << "created, port: " << port_;
}

ListenerImpl::~ListenerImpl() {
    CloseKept();  // never started
    releaseQueue_.reset();
    destroyed_.set_value();
    HB_LOG(Trace, "listener", "~ListenerImpl") << "destroyed, port: " << port_;
    error_code ec;
    if (handOver_.load() && !handOverKey_.empty() && acceptor_.is_open()) {
        const int fd = acceptor_.release(ec);
        if (!ec && fd >= 0) {
            Park(handOverKey_, fd);
            return;
        }
    }
    acceptor_.close(ec);
}

void ListenerImpl::Start() {
    auto self = shared_from_this();
    net::post(io_, [self] {
        if (self->started_) return;
        self->stopTimer_.cancel();
        self->holding_ = false;
        self->handOver_ = false;
        self->full_ = false;
        self->started_ = true;
        self->AcceptOrWait();
        self->ResumeKept();
        HB_LOG(Debug, "listener", "Start") << "done";
    });
}

void ListenerImpl::ResumeKept() {
    std::vector<KeptConnection> kept;
    kept.swap(kept_);
    for (KeptConnection& c : kept) {
        if (tls_) {
            // The connection spoke plain HTTP; this server speaks TLS.
            ::close(c.fd);
            continue;
        }
        error_code ec;
        net::ip::tcp::socket socket(net::make_strand(io_));
        socket.assign(c.v6 ? net::ip::tcp::v6() : net::ip::tcp::v4(), c.fd, ec);
        if (ec) {
            HB_LOG(Error, "listener", "ResumeKept")
                << "An HTTP connection kept for the restart was not taken up again: " << ec.message();
            ::close(c.fd);
            continue;
        }
        const std::uint64_t id = nextId_++;
        try {
            auto session = std::make_shared<PlainSession>(id, registrar_, shared_from_this(), std::move(socket));
            Track(session, c.client);
            session->Resume(std::move(c.request), std::move(c.state));
        } catch (const std::exception& e) {
            HB_LOG(Error, "listener", "ResumeKept")
                << "An HTTP connection kept for the restart was not taken up again: " << e.what();
        }
    }
}

void ListenerImpl::CloseKept() {
    for (const KeptConnection& c : kept_) ::close(c.fd);
    kept_.clear();
}

void ListenerImpl::KeepConnection(int fd, bool v6, const Request& request, std::shared_ptr<void> state,
                                  const std::string& client) {
    if (handOverKey_.empty()) {
        ::close(fd);
        return;
    }
    KeptConnection c;
    c.fd = fd;
    c.v6 = v6;
    c.request = request;
    c.state = std::move(state);
    c.client = client;
    KeepAcross(handOverKey_, std::move(c));
}

void ListenerImpl::Stop() {
    auto self = shared_from_this();
    net::post(io_, [self] {
        if (!self->started_) return;
        if (!self->acceptor_.is_open()) {
            HB_LOG(Error, "listener", "Stop") << "The HTTP port was closed already: "
                                              << net::error::make_error_code(net::error::bad_descriptor).message();
            return;
        }
        self->holdCancel_ = false;
        if (self->accepting_) {
            error_code ec;
            self->acceptor_.cancel(ec);  // OnAccept stops
        } else {
            self->StopAccepting();  // held: no accept to cancel
        }
        HB_LOG(Debug, "listener", "Stop") << "done";
    });
}

void ListenerImpl::HoldForRestart() {
    auto self = shared_from_this();
    auto hold = [self] {
        self->handOver_ = true;
        if (!self->started_ || self->holding_) return;
        self->holding_ = true;
        if (self->accepting_) {
            self->holdCancel_ = true;
            error_code ec;
            self->acceptor_.cancel(ec);
        }
        HB_LOG(Debug, "listener", "HoldForRestart") << "new connections wait for the restart";
        // A host that does not restart after all must not leave them waiting.
        std::weak_ptr<ListenerImpl> weak = self;
        self->holdTimer_.expires_after(std::chrono::milliseconds(kHandOverMs));
        self->holdTimer_.async_wait([weak](const error_code& e) {
            auto listener = weak.lock();
            if (e || !listener || !listener->holding_) return;
            HB_LOG(Warning, "listener", "HoldForRestart") << "No restart came: the HTTP server takes connections again";
            listener->EndHold();
        });
    };
    // In effect on return: a client told of the restart afterwards queues.
    if (io_.get_executor().running_in_this_thread()) {
        hold();
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> held = done->get_future();
    net::post(io_, [hold, done] {
        hold();
        done->set_value();
    });
    held.wait_for(std::chrono::seconds(5));  // a stopped I/O thread runs nothing
}

void ListenerImpl::Resume() {
    auto self = shared_from_this();
    net::post(io_, [self] { self->EndHold(); });
}

void ListenerImpl::EndHold() {
    handOver_ = false;
    holdTimer_.cancel();
    if (!holding_) return;
    holding_ = false;
    // With a cancelled accept still to complete, OnAccept accepts again.
    if (started_ && !accepting_ && !holdCancel_ && PlaceParked()) AcceptOrWait();
    HB_LOG(Info, "listener", "Resume") << "The HTTP server takes connections again";
}

void ListenerImpl::Accept() {
    auto self = shared_from_this();
    accepting_ = true;
    acceptor_.async_accept(net::make_strand(io_), [self](const error_code& ec, net::ip::tcp::socket socket) {
        self->OnAccept(ec, std::move(socket));
    });
}

void ListenerImpl::OnAccept(const error_code& ec, net::ip::tcp::socket socket) {
    HandlerScope scope(registrar_, "listener", "OnAccept");
    accepting_ = false;
    if (ec == net::error::operation_aborted && holdCancel_) {
        holdCancel_ = false;
        if (started_ && !holding_) AcceptOrWait();  // resumed meanwhile
        return;
    }
    if (ec == net::error::operation_aborted) {
        StopAccepting();
        return;
    }
    if (ec && utils::IsAcceptResourceShortage(ec.value())) {
        const unsigned delay = acceptBackoff_.Failed();
        if (acceptBackoff_.ShouldLog())
            HB_LOG(Error, "listener", "OnAccept")
                << "The HTTP server could not accept a connection: " << ec.message() << "; accepting again in " << delay
                << " ms (" << acceptBackoff_.Failures() << " failed so far)";
        else
            HB_LOG(Trace, "listener", "OnAccept") << ec.message() << "; retry in " << delay << " ms";
        acceptBackoffTimer_.expires_after(std::chrono::milliseconds(delay));
        std::weak_ptr<ListenerImpl> weak = shared_from_this();
        acceptBackoffTimer_.async_wait([weak](const error_code& e) {
            auto self = weak.lock();
            if (!e && self && self->started_ && !self->holding_ && !self->accepting_) self->AcceptOrWait();
        });
        return;
    }
    if (ec) {
        HB_LOG(Error, "listener", "OnAccept") << "The HTTP server could not accept a connection: " << ec.message();
        if (!holding_) AcceptOrWait();
        return;
    }
    if (const std::uint32_t failures = acceptBackoff_.Succeeded())
        HB_LOG(Warning, "listener", "OnAccept")
            << "The HTTP server is accepting again after " << failures << " failed accepts";
    const std::string client = ClientOf(socket);
    if (!tls_ && connectionShares_ && connectionShares_->Full(client)) {
        // Its request would be refused: answered before it is read, the
        // connection costs a few calls rather than a session, however fast
        // the client comes back.
        RefuseAtConnect(socket, client, Refused::kConnectionShare,
                        "it holds its share of the connections served already");
        if (!holding_) AcceptOrWait();
        return;
    }
    if (openLimit_ != 0 && places_.OpenCount() >= openLimit_) {
        // Accepted all the same, to learn whose it is: it takes one of the
        // descriptors kept beside the connections until it has a place, and
        // the accepts go on meanwhile only if it is placed or refused at
        // once. Set before the count is read again: a connection that ends
        // or falls idle meanwhile sees it and posts the resume.
        full_ = true;
        parked_.emplace(std::move(socket));
        parkedClient_ = client;
        if (PlaceParked() && !holding_) AcceptOrWait();
        return;
    }
    StartSession(std::move(socket), client);
    if (!holding_) AcceptOrWait();
}

void ListenerImpl::StartSession(net::ip::tcp::socket socket, const std::string& client) {
    const std::uint64_t id = nextId_++;
    try {
        if (tls_) {
            auto s = std::make_shared<SSLSession>(id, registrar_, shared_from_this(), std::move(socket), *tls_);
            s->KnowClient(client);
            Track(s, client);
            s->Run();
        } else {
            auto s = std::make_shared<PlainSession>(id, registrar_, shared_from_this(), std::move(socket));
            s->KnowClient(client);
            Track(s, client);
            s->Run();
        }
    } catch (const std::exception& e) {
        HB_LOG(Error, "listener", "OnAccept") << "The HTTP server could not take a connection: " << e.what();
    }
}

void ListenerImpl::AcceptOrWait() {
    if (accepting_ || parked_) return;
    Accept();
}

bool ListenerImpl::PlaceParked() {
    if (!parked_) return true;
    // The waiting connection, taken off the wait.
    auto unpark = [this] {
        net::ip::tcp::socket socket = std::move(*parked_);
        parked_.reset();
        full_ = false;
        parkTimer_.cancel();
        return socket;
    };
    OpenPlaces::Victim victim;
    std::size_t open = 0;
    switch (places_.PlaceFor(parkedClient_, &victim, &open)) {
    case OpenPlaces::Verdict::kRoom: break;
    case OpenPlaces::Verdict::kMade: CloseToMakeRoom(victim, parkedClient_, "open at once"); break;
    case OpenPlaces::Verdict::kRefuse: {
        net::ip::tcp::socket socket = unpark();
        RefuseAtConnect(socket, parkedClient_, Refused::kConnectionShare,
                        std::to_string(open) +
                            " connections open, as many as the open-file limit leaves room for, none of them spare, "
                            "and this client holds more than a quarter of them");
        return true;
    }
    case OpenPlaces::Verdict::kWait: {
        std::uint64_t held = 0;
        if (fullLines_.Allow(&held))
            HB_LOG(Warning, "listener", "Accept")
                << open << " connections open, as many as the open-file limit leaves room for beside the "
                   "cameras, archives and logs, and none spare: new ones wait until one closes, falls idle "
                   "or its request's head runs out of time"
                << utils::LogRepeats(held);
        // A head under way gives its place up once it is late: look again
        // by then, as nothing else may say so.
        parkTimer_.expires_after(std::chrono::milliseconds(std::max(places_.HeadWaitMs(open) / 4, 50u)));
        std::weak_ptr<ListenerImpl> weak = shared_from_this();
        parkTimer_.async_wait([weak](const error_code& e) {
            auto self = weak.lock();
            if (!e && self) self->ResumeAccepting();
        });
        return false;
    }
    }
    StartSession(unpark(), parkedClient_);
    return true;
}

void ListenerImpl::RefuseAtConnect(net::ip::tcp::socket& socket, const std::string& client, Refused what,
                                   const std::string& why) {
    const std::string text = RefusalText(what);
    LogClient(client, text, "429 \"" + text + "\" at connect: " + why);
    if (!tls_) {
        Response res(http::status::too_many_requests, 11);
        res.set(http::field::content_type, "text/plain");
        res.set("X-Content-Type-Options", "nosniff");
        res.keep_alive(false);
        res.body() = text;
        res.prepare_payload();
        std::ostringstream answer;
        answer << res;
        const std::string bytes = answer.str();
        const int fd = socket.native_handle();
        // A new socket's buffer takes the whole answer; the request that
        // came with it is read off, so that the close does not reset what
        // was answered.
        (void)::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        char drop[4096];
        while (::recv(fd, drop, sizeof(drop), MSG_DONTWAIT) > 0) {
        }
    }
    error_code ec;
    socket.close(ec);
}

void ListenerImpl::ResumeAccepting() {
    if (!started_ || holding_ || !parked_) return;
    if (PlaceParked()) AcceptOrWait();
}

void ListenerImpl::StopAccepting() {
    if (!started_) return;
    holdTimer_.cancel();  // a held socket goes to the next listener
    acceptBackoffTimer_.cancel();
    parkTimer_.cancel();
    if (parked_) {
        error_code ec;
        parked_->close(ec);
        parked_.reset();
    }
    full_ = false;
    // A response that goes on over a restart keeps its connection for the
    // next server instead.
    for (auto& entry : registry_)
        if (auto s = entry.second.lock())
            if (!(handOver_ && !tls_ && s->KeepForRestart())) s->Shutdown();
    HB_LOG(Debug, "listener", "OnAccept") << "stopped";
    started_ = false;
    // Connections that do not end by themselves are closed after a grace time.
    // Before a restart in the process a shorter one: the new server waits for
    // this one to go, and with it every camera's recording; a streaming
    // response (a live view) never ends by itself, and after the half-close
    // above it can send nothing more anyway.
    const unsigned grace = handOver_ ? std::min(timeouts_.stopGraceMs, kRestartGraceMs) : timeouts_.stopGraceMs;
    stopTimer_.expires_after(std::chrono::milliseconds(grace));
    // The timer holds the listener weakly: with no connection left it goes at once.
    std::weak_ptr<ListenerImpl> weak = shared_from_this();
    stopTimer_.async_wait([weak](const error_code& e) {
        auto self = weak.lock();
        if (!e && self) self->CloseAll();
    });
}

void ListenerImpl::CloseAll() {
    for (auto& s : places_.Live()) s->Close();
}

void ListenerImpl::Track(const std::shared_ptr<SessionBase>& session, const std::string& client) {
    places_.Track(session, client);
}

void ListenerImpl::Untrack(std::uint64_t id, const SessionBase* session) {
    places_.Untrack(id, session);
    if (!full_) return;
    // A session goes from its destructor, on whichever thread let go of it
    // last: the accept resumes on the I/O thread.
    if (std::shared_ptr<ListenerImpl> self = weak_from_this().lock())
        net::post(io_, [self] { self->ResumeAccepting(); });
}

bool ListenerImpl::Authenticate(const Request& request) { return authenticator ? authenticator(request) : true; }

void ListenerImpl::HandleHttpConnection(HttpSession& session) {
    if (httpHandler) httpHandler(session);
}

void ListenerImpl::HandleWebSocketConnection(WebSocketSession& session) {
    if (webSocketHandler) webSocketHandler(session);
}

void ListenerImpl::RegisterSession(const std::shared_ptr<SessionBase>& session) {
    if (!session) return;
    auto it = registry_.find(session->id);
    if (it != registry_.end()) {
        std::shared_ptr<SessionBase> old = it->second.lock();
        if (old && old.get() != session.get()) {
            ReleaseHandler(*old);
            it->second = session;
            return;
        }
        if (!old) it->second = session;
        ReleaseHandler(*session);
        return;
    }
    HB_LOG(Trace, "listener", "RegisterSession") << "id: " << session->id;
    registry_.emplace(session->id, session);
    ++count_;
}

void ListenerImpl::UnregisterSession(const std::shared_ptr<SessionBase>& session) {
    if (!session) return;
    ReleaseHandler(*session);
    auto it = registry_.find(session->id);
    if (it == registry_.end()) return;
    std::shared_ptr<SessionBase> stored = it->second.lock();
    if (stored && stored.get() != session.get()) return;
    HB_LOG(Trace, "listener", "UnregisterSession") << "id: " << session->id;
    registry_.erase(it);
    --count_;
}

bool ListenerImpl::IsLimitReached() { return limit_ != 0 && count_ >= limit_; }

bool ClientShares::Take(const std::string& client) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::uint32_t& held = held_[client];
    if (held >= share_) return false;
    ++held;
    return true;
}

bool ClientShares::Full(const std::string& client) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = held_.find(client);
    return it != held_.end() && it->second >= share_;
}

void ClientShares::Return(const std::string& client) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = held_.find(client);
    if (it == held_.end()) return;
    if (--it->second == 0) held_.erase(it);
}

namespace {

// A place counted against its client's share, or, without shares, one that
// counts nothing.
class SharedPlace : public CommandPlace {
public:
    SharedPlace(std::shared_ptr<ClientShares> shares, std::string client)
        : shares_(std::move(shares)), client_(std::move(client)) {}
    ~SharedPlace() override {
        if (shares_) shares_->Return(client_);
    }

private:
    std::shared_ptr<ClientShares> shares_;
    std::string client_;
};

}  // namespace

std::unique_ptr<CommandPlace> ClientShares::TakePlace(const std::shared_ptr<ClientShares>& shares,
                                                      const std::string& client) {
    if (!shares) return std::make_unique<SharedPlace>(nullptr, std::string());
    if (!shares->Take(client)) return nullptr;
    return std::make_unique<SharedPlace>(shares, client);
}

bool ListenerImpl::TakeCommandShare(const std::string& client) { return !shares_ || shares_->Take(client); }

void ListenerImpl::ReturnCommandShare(const std::string& client) {
    if (shares_) shares_->Return(client);
}

std::unique_ptr<CommandPlace> ListenerImpl::TakeCommandPlace(const std::string& client) {
    return ClientShares::TakePlace(shares_, client);
}

std::unique_ptr<CommandPlace> ListenerImpl::TakeConnectionPlace(const std::string& client) {
    return ClientShares::TakePlace(connectionShares_, client);
}

std::string ListenerImpl::RefusalText(Refused what) const {
    std::string text;
    switch (what) {
    case Refused::kConnectionShare: text = "Too many connections from this client."; break;
    case Refused::kConnectionLimit: text = "Limit of active connections reached."; break;
    case Refused::kCommandShare: text = "Too many pending commands from this client."; break;
    }
    return limitHint_.empty() ? text : text + " " + limitHint_;
}

void ListenerImpl::LogClient(const std::string& client, const std::string& kind, const std::string& line) {
    std::uint64_t held = 0;
    if (clientLines_.Allow(client + "|" + kind, &held))
        HB_LOG(Warning, "listener", "Client") << client << ": " << line << utils::LogRepeats(held);
}

void ListenerImpl::SetSpare(std::uint64_t id, Spare spare) {
    // A connection that waits at the open limit may take this one's place.
    if (!places_.SetSpare(id, spare) || !full_) return;
    if (std::shared_ptr<ListenerImpl> self = weak_from_this().lock())
        net::post(io_, [self] { self->ResumeAccepting(); });
}

void ListenerImpl::CloseToMakeRoom(const OpenPlaces::Victim& victim, const std::string& client, const char* limit) {
    const char* kind = "closed idle";
    const char* what = "an idle keep-alive connection";
    if (victim.spare == Spare::kClosing) {
        kind = "closed closing";
        what = "a connection closing after its answer";
    } else if (victim.spare == Spare::kSilent) {
        kind = "closed silent";
        what = "a connection that had sent nothing";
    } else if (victim.spare == Spare::kHead) {
        kind = "closed slow head";
        what = "a connection whose request head was not whole in time";
    }
    LogClient(victim.client, kind,
              std::string(what) + " closed to make room for " + client + " at the limit of connections " + limit);
    victim.session->CloseIdle();
}

bool ListenerImpl::CloseIdleSession(const std::string& client) {
    const OpenPlaces::Victim victim = places_.ServedPlaceFor(client);
    if (!victim.session) return false;
    CloseToMakeRoom(victim, client, "served");
    return !IsLimitReached();
}

void ListenerImpl::ReleaseHandler(SessionBase& session) {
    std::shared_ptr<Handler> h;
    h.swap(session.handler);
    if (!h) return;
    h->OnCancelled();
    releaseQueue_->Push(std::move(h));
}

std::string ListenerImpl::CheckHostAndOrigin(const Request& request) {
    const auto host = request.find(http::field::host);
    const std::string hostValue = host == request.end() ? std::string() : Lower(host->value());
    // A loopback-only server answers loopback names only, so that a web page
    // cannot reach it through a name of its own that resolves to 127.0.0.1.
    if (loopbackOnly_ && !hostValue.empty() && !IsLoopbackHost(HostOnly(hostValue)))
        throw HttpException(http::status::forbidden, "Host not allowed.");
    const auto origin = request.find(http::field::origin);
    if (origin == request.end()) return std::string();
    const std::string o = Lower(origin->value());
    if (std::find(allowedOrigins_.begin(), allowedOrigins_.end(), o) != allowedOrigins_.end())
        return std::string(origin->value());
    if (o == "null") throw HttpException(http::status::forbidden, "Cross-origin request refused.");
    const std::size_t scheme = o.find("://");
    const std::string authority = scheme == std::string::npos ? o : o.substr(scheme + 3);
    if (authority != hostValue) throw HttpException(http::status::forbidden, "Cross-origin request refused.");
    return std::string();
}

}  // namespace http_backend
