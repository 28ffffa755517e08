#include "cc_http/context.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/system/system_error.hpp>
#include <openssl/ssl.h>

#include "cc_http/registrar.h"
#include "cc_http/watchdog.h"
#include "listener_impl.h"
#include "log.h"
#include "utils/thread_join.h"

namespace http_backend {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
using boost::system::error_code;

class Context::Private {
public:
    explicit Private(const Settings& s);
    ~Private();
    void Run();

    net::io_context io{1};
    std::shared_ptr<ssl::context> tls;
    net::executor_work_guard<net::io_context::executor_type> work{net::make_work_guard(io)};
    std::shared_ptr<Registrar> registrar;
    std::shared_ptr<Watchdog> watchdog;
    std::shared_ptr<ListenerImpl> listener;
    std::thread thread;
    unsigned stopGraceMs = 0;
};

namespace {

std::shared_ptr<ssl::context> MakeTls(const Settings& s) {
    auto tls = std::make_shared<ssl::context>(ssl::context::tls_server);
    // TLS 1.2 or newer, without renegotiation.
    tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                     ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_min_proto_version(tls->native_handle(), TLS1_2_VERSION);
    error_code ec;
    tls->use_certificate_chain_file(s.certificateChainFile, ec);
    if (ec) throw boost::system::system_error(ec, "use_certificate_chain_file");
    tls->use_private_key_file(s.privateKeyFile, ssl::context::pem, ec);
    if (ec) throw boost::system::system_error(ec, "use_private_key_file");
    return tls;
}

net::ip::address ListenAddress(const Settings& s) {
    if (s.address.empty()) {
        return s.accessTokenSet ? net::ip::address(net::ip::address_v6::any())
                                : net::ip::address(net::ip::address_v4::loopback());
    }
    error_code ec;
    net::ip::address a = net::ip::make_address(s.address, ec);
    if (ec) throw std::runtime_error("http_backend::Context: invalid listen address '" + s.address + "'");
    if (!a.is_loopback() && !s.accessTokenSet) {
        throw std::runtime_error("http_backend::Context: refusing to listen on " + s.address +
                                 " without an access token; set a token or listen on 127.0.0.1");
    }
    return a;
}

}  // namespace

int kStopMarginMs = 10000;

Context::Private::Private(const Settings& s) : registrar(std::make_shared<Registrar>()), stopGraceMs(s.timeouts.stopGraceMs) {
    const net::ip::address address = ListenAddress(s);
    if (!s.certificateChainFile.empty() && !s.privateKeyFile.empty()) tls = MakeTls(s);
    listener = std::make_shared<ListenerImpl>(io, registrar, tls, net::ip::tcp::endpoint(address, s.port), s,
                                              address.is_loopback());
    thread = std::thread([this] { Run(); });
    if (s.watchdogInterval != 0) {
        watchdog = std::make_shared<Watchdog>(io, registrar, std::max(s.watchdogInterval, kMinWatchdogIntervalSec));
        watchdog->Run();
    }
}

Context::Private::~Private() {
    if (watchdog) watchdog->Stop();
    if (listener) {
        std::future<void> destroyed = listener->GetDestroyedFuture();
        listener->Stop();
        listener.reset();
        // Every connection ends within the stop grace time; the margin covers
        // the closes that follow it.
        if (destroyed.wait_for(std::chrono::milliseconds(stopGraceMs + kStopMarginMs)) != std::future_status::ready)
            HB_LOG(Error, "context", "~Context")
                << "The HTTP server's port was still held after it stopped; it is closed anyway";
    }
    work.reset();
    io.stop();
    utils::JoinThread(thread);
}

void Context::Private::Run() {
    for (;;) {
        try {
            io.run();
            HB_LOG(Debug, "context", "Run") << "event processing loop stopped";
            return;
        } catch (const std::exception& e) {
            HB_LOG(Error, "context", "Run") << "A task of the HTTP server failed: " << e.what();
        }
    }
}

Context::Context(const Settings& settings) : d_(std::make_shared<Private>(settings)) {
    HB_LOG(Trace, "context", "Context") << "created";
}

Context::~Context() {
    HB_LOG(Trace, "context", "~Context") << "destroyed";
    d_.reset();
}

std::shared_ptr<Listener> Context::GetListener() const { return d_->listener; }

}  // namespace http_backend
