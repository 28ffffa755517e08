// A session that checks every login against the relay's accounts. The
// hashing runs on a worker thread of its own, never on the kernel thread;
// the answer goes back through the login's callback from that thread.
// Without accounts every login is refused (said once in the log).
//
// A secret that passed the slow check is remembered for a while as a keyed
// digest (HMAC-SHA256 under a key drawn when the session starts, never the
// secret itself): the same UIN, role and secret again is answered at once
// on the caller's thread. A camera server opens a data connection for every
// viewer with the same password, and a burst of viewers shares one secret:
// without it each login queued behind the others' hashing for tens of ms.
// Anything else (another secret, a wrong one) takes the slow check.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "proxy_server/ProxyAccounts.h"
#include "proxy_server/ProxySession.h"

class CProxyAccountsSession : public CProxySessionBase {
public:
    // Checks waiting beyond this are refused at once ("Connection limit!").
    static constexpr size_t kMaxPending = 256;
    // How long a passed check is remembered.
    static constexpr int64_t kRememberMs = 10 * 60 * 1000;

    explicit CProxyAccountsSession(ProxyAccounts accounts);
    ~CProxyAccountsSession() override;
    CProxyAccountsSession(const CProxyAccountsSession&) = delete;
    CProxyAccountsSession& operator=(const CProxyAccountsSession&) = delete;

    void OnProcessServerConnect(const ProxyHttpLoginRequest& request, long long sessionId,
                                CProxySessionCallback* callback) override;
    void OnServerReady(const ProxyHttpLoginRequest&) override {}
    void OnProcessClientConnect(const ProxyHttpLoginRequest& request, CProxySessionCallback* callback) override;
    void OnServerDisconnected(const ProxyHttpLoginRequest& request, long long sessionId) override;
    void OnClientDisconnected(const ProxyHttpLoginRequest& request) override;

    // Stops the worker; checks still waiting are answered "Not available!".
    // Call it before the relay stops: an answer goes to a relay connection.
    void Stop();

private:
    struct Check {
        long long uin;
        ProxyAccounts::Role role;
        std::string secret;
        CProxySessionCallback* callback;
    };

    using Digest = std::array<unsigned char, 32>;
    Digest Mac(const std::string& secret) const;
    void Queue(long long uin, ProxyAccounts::Role role, const std::string& secret, CProxySessionCallback* callback);
    void Run();

    const ProxyAccounts accounts_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Check> pending_;
    bool stop_ = false;
    bool saidEmpty_ = false;
    unsigned char key_[32];
    bool noKey_ = false;
    struct Passed {
        Digest mac;
        int64_t atMs;
    };
    std::map<std::pair<long long, int>, Passed> passed_;  // under mutex_
    std::thread worker_;
};
