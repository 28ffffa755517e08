// A session that checks every login against the relay's accounts. The
// hashing runs on a worker thread of its own, never on the kernel thread;
// the answer goes back through the login's callback from that thread.
// Without accounts every login is refused (said once in the log).
//
// A secret that passed the slow check is remembered for a while as a keyed
// digest (HMAC-SHA256 under a key drawn when the session starts, never the
// secret itself): the same UIN, role and secret again is answered at once
// on the caller's thread, and so is one that waited in the queue while the
// same secret passed. A camera server opens a data connection for every
// viewer with the same password, and a burst of viewers shares one secret:
// without it each login queued behind the others' hashing for tens of ms.
// Anything else (another secret, a wrong one) takes the slow check, and so
// does every login from an address that is slowed down (below): there a
// remembered secret waits or is refused unchecked like a wrong one.
//
// The slow checks are shared out between the accounts (UIN and role) the
// logins are for, and within an account between their source addresses:
// the account checked longest ago goes next, and of its logins the one from
// the address checked longest ago (of equals, the one that came first). An
// account or address is remembered as checked after it has nothing left
// waiting, so that one login at a time, again and again, does not look new
// each time. A login for a UIN without an account never waits in that
// queue: it is refused from a lane of its own, after the time the last real
// check took (and not before its address's back-off is over), however many
// of them are in flight, so that a right login is never queued behind
// checks that cannot succeed. Each
// address has a few logins waiting at most (more are refused at once,
// unchecked: 429, never 401), and each failed check makes that address's
// next one wait longer (up to a cap). A flood of wrong passwords for one
// account, from ever-new addresses, so takes every other check at most: a
// login for another account is checked next. A login not checked within
// kMaxWaitMs, whatever floods the queue, is told to come back (429 with
// Retry-After), not refused.
//
// An address's failures are counted by the account (UIN and role) they
// were for, and its wait follows their sum: a login that passes clears the
// failures for its own account only. Every check from an address with
// failures left, right or wrong, is followed by that wait, so that a guesser
// who logs in to an account of its own between guesses at another one
// guesses no faster. The failures are forgotten once the address has had
// none for kForgetMs.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "utils/log_limit.h"

#include "proxy_server/ProxyAccounts.h"
#include "proxy_server/ProxySession.h"

class CProxyAccountsSession : public CProxySessionBase {
public:
    // Checks waiting beyond this are refused at once, unchecked, as too
    // many (429 with Retry-After), but never an address's only one.
    static constexpr size_t kMaxPending = 256;
    // The logins of one source address that may wait for their check.
    static constexpr size_t kMaxPendingPerAddress = 4;
    // The wait after an address's first failed check; it doubles with each
    // further failure, up to kMaxBackOffMs.
    static constexpr int64_t kFirstBackOffMs = 250;
    static constexpr int64_t kMaxBackOffMs = 4000;
    // How long a passed check is remembered.
    static constexpr int64_t kRememberMs = 10 * 60 * 1000;
    // How long an address's failures count after its last one.
    static constexpr int64_t kForgetMs = 10 * 60 * 1000;
    // The longest a login waits for its check.
    static constexpr int64_t kMaxWaitMs = 10000;

    // maxWaitMs: the longest a login waits for its check (tests shorten it).
    explicit CProxyAccountsSession(ProxyAccounts accounts, int64_t maxWaitMs = kMaxWaitMs);
    ~CProxyAccountsSession() override;
    CProxyAccountsSession(const CProxyAccountsSession&) = delete;
    CProxyAccountsSession& operator=(const CProxyAccountsSession&) = delete;

    void OnProcessServerConnect(const ProxyHttpLoginRequest& request, long long sessionId,
                                CProxySessionCallback* callback) override;
    void OnServerReady(const ProxyHttpLoginRequest&) override {}
    void OnProcessClientConnect(const ProxyHttpLoginRequest& request, CProxySessionCallback* callback) override;
    void OnServerDisconnected(const ProxyHttpLoginRequest& request, long long sessionId) override;
    void OnClientDisconnected(const ProxyHttpLoginRequest& request) override;

    // The accounts from now on (a change of the accounts file): checks
    // that start later use them. Any thread.
    void SetAccounts(ProxyAccounts accounts);

    // Stops the worker; checks still waiting are answered "Not available!".
    // Call it before the relay stops: an answer goes to a relay connection.
    void Stop();

private:
    struct Check {
        long long uin;
        ProxyAccounts::Role role;
        std::string secret;
        CProxySessionCallback* callback;
        int64_t queuedAtMs;
        uint64_t startedBefore;  // checks_ when it was queued
        uint64_t arrival;        // the order logins came in
    };
    using Account = std::pair<long long, int>;  // UIN, role
    // The logins of one source address.
    struct Source {
        std::deque<Check> pending;
        // Failed checks by account, each count cleared by a pass for it;
        // failures is their sum.
        std::map<Account, unsigned> failed;
        unsigned failures = 0;
        int64_t failedAtMs = 0;  // its last failure
        int64_t readyAtMs = 0;   // no check of it starts before
        size_t refusing = 0;     // its logins for UINs without an account, in due_
    };

    using Digest = std::array<unsigned char, 32>;
    Digest Mac(const std::string& secret) const;
    void Queue(const ProxyHttpLoginRequest& request, ProxyAccounts::Role role, const std::string& secret,
               CProxySessionCallback* callback);
    // Under mutex_: the source whose turn it is (end when none is ready);
    // *wakeAt gets the earliest time a waiting one is ready or is due to be
    // told to retry (0: none waits). Drops sources with nothing waiting
    // whose back-off is over and whose failures are forgotten.
    std::map<std::string, Source>::iterator Next(int64_t now, int64_t* wakeAt);
    // Under mutex_: takes out the logins that have waited maxWaitMs_, each
    // with the time after which to come back.
    void TakeLate(int64_t now, std::vector<std::pair<Check, int64_t>>* late);
    // Under mutex_: checks_ at the start of the last check of what key
    // names (0: none); Served stamps it now.
    template <typename Key>
    static uint64_t LastServed(const std::map<Key, uint64_t>& served, const Key& key);
    template <typename Key>
    void Served(std::map<Key, uint64_t>& served, const Key& key);
    // Answers the refusals of logins without an account whose time has come
    // (all of them with all); under mutex_, which it lets go meanwhile.
    void AnswerDue(std::unique_lock<std::mutex>& lock, int64_t now, bool all);
    // Under mutex_: counts a failed check of the source's, answered at
    // answeredAt, and sets its back-off.
    static void Failed(Source& source, long long uin, int role, int64_t answeredAt);
    // Under mutex_: clears the source's failures once they are kForgetMs old.
    static void Forget(Source& source, int64_t now);
    void Run();

    std::shared_ptr<const ProxyAccounts> accounts_;  // under mutex_; replaced whole
    const int64_t maxWaitMs_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<std::string, Source> sources_;  // by address; under mutex_
    size_t pending_ = 0;                      // checks waiting, all sources
    uint64_t checks_ = 0;                     // checks started; under mutex_
    uint64_t arrivals_ = 0;                   // logins queued; under mutex_
    // When each account and address was last checked (checks_), kept for
    // the last kMaxServed of them.
    static constexpr size_t kMaxServed = 4096;
    std::map<Account, uint64_t> accountServed_;     // under mutex_
    std::map<std::string, uint64_t> addressServed_;  // under mutex_
    // How long the last key derivation took (0: none yet), and the
    // refusals of logins without an account, by when they are due.
    int64_t checkMs_ = 0;  // under mutex_
    // Until a real check has run, the time a refusal takes.
    static constexpr int64_t kFirstRefusalMs = 100;
    struct Refusal {
        CProxySessionCallback* callback;
        std::string address;
    };
    std::multimap<int64_t, Refusal> due_;  // under mutex_
    bool stop_ = false;
    bool saidEmpty_ = false;
    unsigned char key_[32];
    bool noKey_ = false;
    struct Passed {
        Digest mac;
        int64_t atMs;
    };
    std::map<Account, Passed> passed_;  // under mutex_
    // The answers' lines: a flood for one account writes one a minute; a
    // flood's refusals and 429s one a minute, with the addresses.
    utils::LogLimits lines_;
    utils::LogTally refusals_;
    std::thread worker_;
};
