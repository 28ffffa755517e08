// A session that checks every login against the relay's accounts. The
// hashing runs on a worker thread of its own, never on the kernel thread;
// the answer goes back through the login's callback from that thread.
// Without accounts every login is refused (said once in the log).
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "proxy_server/ProxyAccounts.h"
#include "proxy_server/ProxySession.h"

class CProxyAccountsSession : public CProxySessionBase {
public:
    // Checks waiting beyond this are refused at once ("Connection limit!").
    static constexpr size_t kMaxPending = 256;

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

    void Queue(long long uin, ProxyAccounts::Role role, const std::string& secret, CProxySessionCallback* callback);
    void Run();

    const ProxyAccounts accounts_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Check> pending_;
    bool stop_ = false;
    bool saidEmpty_ = false;
    std::thread worker_;
};
