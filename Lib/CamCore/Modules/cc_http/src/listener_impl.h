// The listener: accepts connections (at the open limit, parks the newcomer
// until OpenPlaces gives it a place, or refuses it), keeps the registry of
// sessions serving a request, hands connections over a restart in the
// process, and releases finished handlers on its own thread.
// Every ConnectionHandler call and every completion runs on the I/O thread
// unless its comment says otherwise; Start and Stop post to it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "cc_http/client_shares.h"
#include "cc_http/listener.h"
#include "cc_http/registrar.h"
#include "cc_http/release_queue.h"
#include "cc_http/session.h"
#include "cc_http/settings.h"
#include "open_places.h"
#include "utils/accept_backoff.h"
#include "utils/log_limit.h"

namespace http_backend {

class ConnectionHandler {
public:
    virtual ~ConnectionHandler() = default;
    virtual bool Authenticate(const Request& request) = 0;
    virtual void HandleHttpConnection(HttpSession& session) = 0;
    virtual void HandleWebSocketConnection(WebSocketSession& session) = 0;
    virtual void RegisterSession(const std::shared_ptr<SessionBase>& session) = 0;
    virtual void UnregisterSession(const std::shared_ptr<SessionBase>& session) = 0;
    virtual bool IsLimitReached() = 0;
    // At the limit, for a request of client's: closes an idle keep-alive
    // connection of the client that holds the most connections, if that is
    // more than client holds (this one included), else the one idle longest
    // if it has been idle Timeouts::idleAtLimitMs; false when none is.
    virtual bool CloseIdleSession(const std::string& client) = 0;
    // What a connection could give up at the open limit (see OpenPlaces).
    // The session says so as it changes (a new one is silent as it is
    // tracked); its own state is checked again before its place goes.
    using Spare = OpenPlaces::Spare;
    virtual void SetSpare(std::uint64_t id, Spare spare) = 0;
    // Throws HttpException 403 for a Host or Origin this server must not
    // answer; the request's origin when it is one of the allowed origins
    // (its answers name it in Access-Control-Allow-Origin), empty otherwise.
    virtual std::string CheckHostAndOrigin(const Request& request) = 0;
    // Every live connection, registered or not, from accept to destruction,
    // counted for its client (by address); a session with the id of one
    // tracked already (the WebSocket an upgrade made) takes its place.
    virtual void Track(const std::shared_ptr<SessionBase>& session, const std::string& client) = 0;
    virtual void Untrack(std::uint64_t id, const SessionBase* session) = 0;
    virtual std::weak_ptr<ReleaseQueue> GetReleaseQueue() = 0;
    virtual const Timeouts& GetTimeouts() const = 0;
    // Takes the session's handler (if any), tells it OnCancelled and hands
    // it to the release thread: how every handler goes, also one whose
    // session is destroyed without having ended.
    virtual void ReleaseHandler(SessionBase& session) = 0;
    // A command post waits on a device, and its connection counts against
    // the limit meanwhile: one client (by address) may have at most half the
    // limit of them pending, so that its commands cannot lock the others
    // out. False when the client is at its share. Any thread.
    virtual bool TakeCommandShare(const std::string& client) = 0;
    virtual void ReturnCommandShare(const std::string& client) = 0;
    // The same share held by an object that gives it back when it goes
    // (a WebSocket command's); null when the client is at its share.
    virtual std::unique_ptr<CommandPlace> TakeCommandPlace(const std::string& client) = 0;
    // One of the client's connections, held from its first request served
    // until it ends (the WebSocket it became takes it over): a client may
    // hold at most a quarter of the limit, so that a few clients cannot lock
    // the others out either. Null when the client is at its share. Any
    // thread.
    virtual std::unique_ptr<CommandPlace> TakeConnectionPlace(const std::string& client) = 0;
    // The text of a 429 for a limit of the listener's, with what to raise.
    enum class Refused { kConnectionShare, kConnectionLimit, kCommandShare };
    virtual std::string RefusalText(Refused what) const = 0;
    // A line about what a client did (a 429, a response it stopped taking):
    // at most one a minute for each client and kind, with the count of those
    // held back. Any thread.
    virtual void LogClient(const std::string& client, const std::string& kind, const std::string& line) = 0;
    // A restart of the server in this process is coming (any thread).
    virtual bool HandingOver() const { return false; }
    // Keeps a connection whose response goes on over the restart for the
    // next server on the same address and port: its socket (now the
    // callee's), its request and what its handler left (I/O thread).
    virtual void KeepConnection(int fd, bool v6, const Request& request, std::shared_ptr<void> state,
                                const std::string& client) {
        (void)fd, (void)v6, (void)request, (void)state, (void)client;
    }
};

// A connection kept over a restart in the process.
struct KeptConnection {
    int fd = -1;
    bool v6 = false;
    Request request;
    std::shared_ptr<void> state;
    std::string client;
    std::uint64_t generation = 0;
};

class ListenerImpl : public Listener, public ConnectionHandler, public std::enable_shared_from_this<ListenerImpl> {
public:
    ListenerImpl(boost::asio::io_context& io, std::shared_ptr<Registrar> registrar,
                 std::shared_ptr<boost::asio::ssl::context> tls, const boost::asio::ip::tcp::endpoint& endpoint,
                 const Settings& settings, bool loopbackOnly);
    ~ListenerImpl() override;

    void Start() override;
    void Stop() override;
    void HoldForRestart() override;
    void Resume() override;

    bool Authenticate(const Request& request) override;
    void HandleHttpConnection(HttpSession& session) override;
    void HandleWebSocketConnection(WebSocketSession& session) override;
    void RegisterSession(const std::shared_ptr<SessionBase>& session) override;
    void UnregisterSession(const std::shared_ptr<SessionBase>& session) override;
    bool IsLimitReached() override;
    bool CloseIdleSession(const std::string& client) override;
    void SetSpare(std::uint64_t id, Spare spare) override;
    std::string CheckHostAndOrigin(const Request& request) override;
    void Track(const std::shared_ptr<SessionBase>& session, const std::string& client) override;
    void Untrack(std::uint64_t id, const SessionBase* session) override;
    std::weak_ptr<ReleaseQueue> GetReleaseQueue() override { return releaseQueue_; }
    const Timeouts& GetTimeouts() const override { return timeouts_; }
    void ReleaseHandler(SessionBase& session) override;
    bool TakeCommandShare(const std::string& client) override;
    void ReturnCommandShare(const std::string& client) override;
    std::unique_ptr<CommandPlace> TakeCommandPlace(const std::string& client) override;
    std::unique_ptr<CommandPlace> TakeConnectionPlace(const std::string& client) override;
    std::string RefusalText(Refused what) const override;
    void LogClient(const std::string& client, const std::string& kind, const std::string& line) override;
    bool HandingOver() const override { return handOver_.load(); }
    void KeepConnection(int fd, bool v6, const Request& request, std::shared_ptr<void> state,
                        const std::string& client) override;

    std::future<void> GetDestroyedFuture() { return destroyed_.get_future(); }
    std::uint16_t LocalPort() const { return port_; }

private:
    void Accept();
    void OnAccept(const boost::system::error_code& ec, boost::asio::ip::tcp::socket socket);
    void StartSession(boost::asio::ip::tcp::socket socket, const std::string& client);
    // The next accept, unless a connection accepted at the open limit waits
    // for a place (I/O thread).
    void AcceptOrWait();
    // The connection that waits at the open limit: started once OpenPlaces
    // gives it a place, refused at once when it says so; otherwise it waits,
    // and looks again when a head under way may have run out of time (I/O
    // thread). True when none waits any more.
    bool PlaceParked();
    // Answers 429 at once, without reading the request (over TLS, closes
    // without an answer), and closes the connection; why goes to the log.
    void RefuseAtConnect(boost::asio::ip::tcp::socket& socket, const std::string& client, Refused what,
                         const std::string& why);
    // A connection that ended or fell idle while one waits at the open limit.
    void ResumeAccepting();
    void CloseToMakeRoom(const OpenPlaces::Victim& victim, const std::string& client, const char* limit);
    // Shuts the registered sessions down and closes the rest after the
    // grace time (I/O thread).
    void StopAccepting();
    void EndHold();
    void CloseAll();

    boost::asio::io_context& io_;
    std::shared_ptr<Registrar> registrar_;
    std::shared_ptr<boost::asio::ssl::context> tls_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::promise<void> destroyed_;
    std::unordered_map<std::uint64_t, std::weak_ptr<SessionBase>> registry_;
    std::uint64_t nextId_ = 0;
    bool started_ = false;
    bool accepting_ = false;   // an accept is outstanding
    bool holding_ = false;     // HoldForRestart: no accepts
    bool holdCancel_ = false;  // the outstanding accept was cancelled for the hold
    std::atomic<bool> handOver_{false};
    std::string handOverKey_;  // address and port; empty: never handed over
    // Connections the previous server kept over the restart, resumed at Start.
    std::vector<KeptConnection> kept_;
    void ResumeKept();
    void CloseKept();
    std::shared_ptr<ReleaseQueue> releaseQueue_;
    std::uint32_t count_ = 0;
    std::uint32_t limit_;
    std::uint32_t openLimit_;
    std::string limitHint_;
    // At the open limit: the connection accepted last waits for a place, and
    // no accept is outstanding until it has one.
    std::atomic<bool> full_{false};
    std::optional<boost::asio::ip::tcp::socket> parked_;
    std::string parkedClient_;
    utils::LogLimit fullLines_;
    utils::LogLimits clientLines_;
    bool loopbackOnly_;
    std::vector<std::string> allowedOrigins_;  // lower case
    Timeouts timeouts_;
    std::uint16_t port_ = 0;
    // A parked connection with only heads under way rechecks when the first
    // may have run out of time.
    boost::asio::steady_timer parkTimer_;
    boost::asio::steady_timer stopTimer_;
    boost::asio::steady_timer holdTimer_;  // a hold without a restart ends
    // Out of descriptors: the next accept waits instead of spinning.
    boost::asio::steady_timer acceptBackoffTimer_;
    utils::AcceptBackoff acceptBackoff_;
    // Sessions untrack themselves from their destructors, which may run off
    // the I/O thread when the context drops pending work.
    OpenPlaces places_;
    // Null without a limit: nothing is counted.
    std::shared_ptr<ClientShares> shares_;
    std::shared_ptr<ClientShares> connectionShares_;
};

}  // namespace http_backend
