#include "proxy_server/ProxyAccountsSession.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "proxy_server/ProxyServer.h"
#include "ps_log.h"
#include "utils/thread_join.h"

CProxyAccountsSession::CProxyAccountsSession(ProxyAccounts accounts, int64_t maxWaitMs)
    : accounts_(std::make_shared<const ProxyAccounts>(std::move(accounts))), maxWaitMs_(maxWaitMs) {
    // Without a key nothing is remembered: every login takes the slow check.
    if (RAND_bytes(key_, sizeof(key_)) != 1) {
        PS_LOG(Warning) << "the relay: no random key: passed logins are not remembered";
        OPENSSL_cleanse(key_, sizeof(key_));
        noKey_ = true;
    }
    worker_ = std::thread([this] { Run(); });
}

CProxyAccountsSession::~CProxyAccountsSession() {
    Stop();
    OPENSSL_cleanse(key_, sizeof(key_));
}

CProxyAccountsSession::Digest CProxyAccountsSession::Mac(const std::string& secret) const {
    Digest d{};
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key_, sizeof(key_), reinterpret_cast<const unsigned char*>(secret.data()), secret.size(),
              d.data(), &length) ||
        length != d.size())
        d.fill(0);
    return d;
}

void CProxyAccountsSession::SetAccounts(ProxyAccounts accounts) {
    auto next = std::make_shared<const ProxyAccounts>(std::move(accounts));
    std::lock_guard<std::mutex> lock(mutex_);
    accounts_ = std::move(next);
    saidEmpty_ = false;
    // What passed under the old accounts may not pass under the new ones.
    passed_.clear();
}

void CProxyAccountsSession::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    utils::JoinThread(worker_);
}

void CProxyAccountsSession::OnProcessServerConnect(const ProxyHttpLoginRequest& request, long long,
                                                   CProxySessionCallback* callback) {
    Queue(request, ProxyAccounts::kServer, request.Password(), callback);
}

void CProxyAccountsSession::OnProcessClientConnect(const ProxyHttpLoginRequest& request,
                                                   CProxySessionCallback* callback) {
    Queue(request, ProxyAccounts::kViewer, request.Password().empty() ? request.Token() : request.Password(),
          callback);
}

void CProxyAccountsSession::OnServerDisconnected(const ProxyHttpLoginRequest& request, long long sessionId) {
    PS_LOG(Debug) << "CProxyAccountsSession::OnServerDisconnected: UIN = " << request.Uin()
                  << ", connectionId = " << request.Id() << ", session = " << sessionId;
}

void CProxyAccountsSession::OnClientDisconnected(const ProxyHttpLoginRequest& request) {
    PS_LOG(Debug) << "CProxyAccountsSession::OnClientDisconnected: UIN = " << request.Uin();
}

void CProxyAccountsSession::Queue(const ProxyHttpLoginRequest& request, ProxyAccounts::Role role,
                                  const std::string& secret, CProxySessionCallback* callback) {
    const long long uin = request.Uin();
    const std::string& address = request.PeerAddress();
    ProxySessionResult refuse = ProxySessionOk;
    int64_t retryAfterMs = 0;
    bool passed = false;
    bool wakeDue = false;
    const Digest mac = noKey_ || secret.empty() ? Digest{} : Mac(secret);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto known = passed_.find({uin, int(role)});
        // An address slowed for its failures gets no answer at once, right
        // or wrong: its logins wait for their turn (or are refused
        // unchecked) as any other of its logins would, so that neither the
        // answer nor its time tells a guesser that this one was right. An
        // address with a check under way and no failure is not held up: a
        // viewer behind the server's own router shares the server's address.
        const auto from = sources_.find(address);
        if (from != sources_.end()) Forget(from->second, ProxyNowMs());
        const bool slowed = from != sources_.end() &&
                            (from->second.failures > 0 || from->second.readyAtMs > ProxyNowMs());
        if (!noKey_ && !secret.empty() && known != passed_.end() && !stop_ && !slowed &&
            ProxyNowMs() - known->second.atMs < kRememberMs &&
            CRYPTO_memcmp(known->second.mac.data(), mac.data(), mac.size()) == 0) {
            passed = true;
        } else if (accounts_->Empty()) {
            if (!saidEmpty_)
                PS_LOG(Warning) << "the relay: no accounts: every login is refused";
            saidEmpty_ = true;
            refuse = ProxySessionAuthFailed;
        } else if (stop_) {
            refuse = ProxySessionNotAvailable;
        } else {
            Source& source = sources_[address];
            const size_t waiting = source.pending.size() + source.refusing;
            if (waiting >= kMaxPendingPerAddress || (waiting > 0 && pending_ >= kMaxPending)) {
                utils::LogHeld held;
                if (refusals_.Allow("full", address, &held))
                    PS_LOG(Warning) << "the relay: " << waiting << " logins from " << address
                                    << " wait for their check (" << pending_
                                    << " in all): its further ones are refused; UIN = " << uin << held;
                // Refused unchecked: a right password is told to come back
                // once the address's next check may start, not that it is
                // wrong.
                refuse = ProxySessionTooManyLogins;
                retryAfterMs = std::max<int64_t>(source.readyAtMs - ProxyNowMs(), 0);
            } else if (!accounts_->Known(uin)) {
                // Its own lane: refused when a check would have ended, and
                // not before its address's back-off is over, without a turn
                // in the queue of the checks that may pass.
                const int64_t now = ProxyNowMs();
                const int64_t at = std::max(now + (checkMs_ > 0 ? checkMs_ : kFirstRefusalMs), source.readyAtMs);
                Failed(source, uin, int(role), at);
                ++source.refusing;
                due_.emplace(at, Refusal{callback, address});
                wakeDue = true;
            } else {
                source.pending.push_back(Check{uin, role, secret, callback, ProxyNowMs(), checks_, ++arrivals_});
                ++pending_;
            }
        }
    }
    if (passed) {
        const char* who = role == ProxyAccounts::kServer ? "server" : "viewer";
        uint64_t held = 0;
        if (lines_.Allow(std::string("again|") + who + "|" + std::to_string(uin), &held))
            PS_LOG(Info) << "the relay: " << who << " login for UIN = " << uin << " from " << address
                         << " passed, as it did before" << utils::LogRepeats(held);
        callback->OnSessionProcessed(ProxySessionOk);
    }
    else if (refuse != ProxySessionOk)
        callback->OnSessionProcessed(refuse, retryAfterMs);
    else if (wakeDue)
        wake_.notify_all();
    else
        wake_.notify_one();
}

void CProxyAccountsSession::Forget(Source& source, int64_t now) {
    if (source.failures == 0 || now - source.failedAtMs < kForgetMs) return;
    source.failed.clear();
    source.failures = 0;
}

std::map<std::string, CProxyAccountsSession::Source>::iterator CProxyAccountsSession::Next(int64_t now,
                                                                                            int64_t* wakeAt) {
    auto next = sources_.end();
    uint64_t nextTurn = 0;
    *wakeAt = 0;
    const auto wake = [wakeAt](int64_t at) {
        if (*wakeAt == 0 || at < *wakeAt) *wakeAt = at;
    };
    uint64_t nextAddressTurn = 0;
    for (auto it = sources_.begin(); it != sources_.end();) {
        Source& s = it->second;
        if (s.pending.empty()) {
            // The checks' own pace bounds how many addresses keep failures.
            Forget(s, now);
            if (s.readyAtMs <= now && s.failures == 0 && s.refusing == 0) {
                it = sources_.erase(it);
                continue;
            }
            ++it;
            continue;
        }
        const Check& c = s.pending.front();
        wake(c.queuedAtMs + maxWaitMs_);
        if (s.readyAtMs > now) {
            wake(s.readyAtMs);
            ++it;
            continue;
        }
        // The account checked longest ago, then the address, then the login
        // that came first.
        const uint64_t turn = LastServed(accountServed_, Account{c.uin, int(c.role)});
        const uint64_t addressTurn = LastServed(addressServed_, it->first);
        if (next == sources_.end() || turn < nextTurn ||
            (turn == nextTurn && (addressTurn < nextAddressTurn ||
                                  (addressTurn == nextAddressTurn &&
                                   c.arrival < next->second.pending.front().arrival)))) {
            next = it;
            nextTurn = turn;
            nextAddressTurn = addressTurn;
        }
        ++it;
    }
    return next;
}

template <typename Key>
uint64_t CProxyAccountsSession::LastServed(const std::map<Key, uint64_t>& served, const Key& key) {
    const auto it = served.find(key);
    return it == served.end() ? 0 : it->second;
}

template <typename Key>
void CProxyAccountsSession::Served(std::map<Key, uint64_t>& served, const Key& key) {
    served[key] = checks_;
    if (served.size() <= kMaxServed) return;
    // Those checked longest ago are forgotten: they rank as never checked,
    // close to where they ranked.
    const uint64_t before = checks_ > kMaxServed / 2 ? checks_ - kMaxServed / 2 : 0;
    for (auto it = served.begin(); it != served.end();) it = it->second < before ? served.erase(it) : std::next(it);
}

void CProxyAccountsSession::AnswerDue(std::unique_lock<std::mutex>& lock, int64_t now, bool all) {
    std::vector<Refusal> answers;
    while (!due_.empty() && (all || due_.begin()->first <= now)) {
        Refusal& r = due_.begin()->second;
        auto source = sources_.find(r.address);
        if (source != sources_.end() && source->second.refusing) --source->second.refusing;
        answers.push_back(std::move(r));
        due_.erase(due_.begin());
    }
    if (answers.empty()) return;
    lock.unlock();
    for (const Refusal& r : answers) {
        utils::LogHeld refused;
        if (refusals_.Allow("refused", r.address, &refused))
            PS_LOG(Info) << "the relay: login from " << r.address
                         << " refused: wrong password or unknown UIN" << refused;
        r.callback->OnSessionProcessed(ProxySessionAuthFailed);
    }
    lock.lock();
}

void CProxyAccountsSession::Failed(Source& source, long long uin, int role, int64_t answeredAt) {
    Forget(source, answeredAt);
    ++source.failed[{uin, role}];
    ++source.failures;
    source.failedAtMs = answeredAt;
    const unsigned doublings = std::min(source.failures - 1, 5u);
    source.readyAtMs = answeredAt + std::min(kMaxBackOffMs, kFirstBackOffMs << doublings);
}

void CProxyAccountsSession::TakeLate(int64_t now, std::vector<std::pair<Check, int64_t>>* late) {
    for (auto& entry : sources_) {
        Source& s = entry.second;
        // An address's logins wait in the order they came: the late ones
        // are in front.
        while (!s.pending.empty() && now - s.pending.front().queuedAtMs >= maxWaitMs_) {
            --pending_;
            late->emplace_back(std::move(s.pending.front()), std::max<int64_t>(s.readyAtMs - now, 1000));
            s.pending.pop_front();
        }
    }
}

void CProxyAccountsSession::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stop_) {
            // Refused already: their answers go now.
            AnswerDue(lock, 0, true);
            std::vector<Check> left;
            for (auto& s : sources_)
                for (Check& c : s.second.pending) left.push_back(std::move(c));
            sources_.clear();
            pending_ = 0;
            lock.unlock();
            for (Check& c : left) {
                if (!c.secret.empty()) OPENSSL_cleanse(&c.secret[0], c.secret.size());
                c.callback->OnSessionProcessed(ProxySessionNotAvailable);
            }
            return;
        }
        const int64_t now = ProxyNowMs();
        AnswerDue(lock, now, false);
        std::vector<std::pair<Check, int64_t>> late;
        TakeLate(now, &late);
        if (!late.empty()) {
            lock.unlock();
            uint64_t held = 0;
            if (lines_.Allow("late", &held))
                PS_LOG(Warning) << "the relay: " << late.size() << " login(s) waited " << maxWaitMs_
                                << " ms without their check, the first for UIN = " << late.front().first.uin
                                << ": told to try again" << utils::LogRepeats(held);
            for (auto& l : late) {
                if (!l.first.secret.empty()) OPENSSL_cleanse(&l.first.secret[0], l.first.secret.size());
                l.first.callback->OnSessionProcessed(ProxySessionTooManyLogins, l.second);
            }
            lock.lock();
            continue;
        }
        int64_t wakeAt = 0;
        const auto next = Next(now, &wakeAt);
        if (next == sources_.end()) {
            if (!due_.empty() && (wakeAt == 0 || due_.begin()->first < wakeAt)) wakeAt = due_.begin()->first;
            if (wakeAt)
                wake_.wait_for(lock, std::chrono::milliseconds(std::max<int64_t>(wakeAt - now, 1)));
            else
                wake_.wait(lock);
            continue;
        }
        const std::string address = next->first;
        Check c = std::move(next->second.pending.front());
        next->second.pending.pop_front();
        --pending_;
        // How many other checks went first while this one waited.
        const uint64_t ahead = checks_ - c.startedBefore;
        ++checks_;
        Served(addressServed_, address);
        Served(accountServed_, Account{c.uin, int(c.role)});
        // A secret that passed while this one waited needs no derivation
        // either, as it would not have on its arrival, unless its address
        // has failures to answer for.
        const Digest asked = noKey_ || c.secret.empty() ? Digest{} : Mac(c.secret);
        bool remembered = false;
        if (!noKey_ && !c.secret.empty() && next->second.failures == 0) {
            const auto known = passed_.find({c.uin, int(c.role)});
            remembered = known != passed_.end() && now - known->second.atMs < kRememberMs &&
                         CRYPTO_memcmp(known->second.mac.data(), asked.data(), asked.size()) == 0;
        }
        const std::shared_ptr<const ProxyAccounts> accounts = accounts_;
        lock.unlock();

        const int64_t startedAt = ProxyNowMs();
        const bool ok = remembered || accounts->Check(c.uin, c.role, c.secret);
        const int64_t tookMs = ProxyNowMs() - startedAt;
        const Digest mac = ok ? asked : Digest{};
        if (!c.secret.empty()) OPENSSL_cleanse(&c.secret[0], c.secret.size());
        const char* who = c.role == ProxyAccounts::kServer ? "server" : "viewer";
        uint64_t held = 0;
        utils::LogHeld refused;
        if (!ok && refusals_.Allow("refused", address, &refused))
            PS_LOG(Info) << "the relay: " << who << " login for UIN = " << c.uin << " from " << address
                         << " refused: wrong password or unknown UIN" << refused;
        else if (ok && lines_.Allow(std::string("passed|") + who + "|" + std::to_string(c.uin), &held))
            PS_LOG(Info) << "the relay: " << who << " login for UIN = " << c.uin << " from " << address
                         << " passed, checked after " << ahead << " other checks (" << (now - c.queuedAtMs)
                         << " ms waiting)" << utils::LogRepeats(held);
        lock.lock();
        if (!remembered) checkMs_ = std::max<int64_t>(tookMs, 1);
        if (ok && !noKey_) passed_[{c.uin, int(c.role)}] = Passed{mac, ProxyNowMs()};
        // Only this thread erases sources: the one just served is still there.
        Source& source = sources_[address];
        // The back-off runs from the answer.
        const int64_t answeredAt = ProxyNowMs();
        if (!ok) {
            Failed(source, c.uin, int(c.role), answeredAt);
        } else {
            Forget(source, answeredAt);
            const auto account = source.failed.find({c.uin, int(c.role)});
            if (account != source.failed.end()) {
                source.failures -= account->second;
                source.failed.erase(account);
            }
            if (source.failures == 0) {
                source.readyAtMs = 0;
            } else {
                const unsigned doublings = std::min(source.failures - 1, 5u);
                source.readyAtMs = answeredAt + std::min(kMaxBackOffMs, kFirstBackOffMs << doublings);
            }
        }
        lock.unlock();
        c.callback->OnSessionProcessed(ok ? ProxySessionOk : ProxySessionAuthFailed);
        lock.lock();
    }
}
