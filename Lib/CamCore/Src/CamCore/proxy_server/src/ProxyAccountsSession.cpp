#include "proxy_server/ProxyAccountsSession.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include "proxy_server/ProxyServer.h"
#include "ps_log.h"

CProxyAccountsSession::CProxyAccountsSession(ProxyAccounts accounts) : accounts_(std::move(accounts)) {
    // Without a key nothing is remembered: every login takes the slow check.
    if (RAND_bytes(key_, sizeof(key_)) != 1) {
        PS_LOG(Warning) << "CProxyAccountsSession: no random key: passed logins are not remembered";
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

void CProxyAccountsSession::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void CProxyAccountsSession::OnProcessServerConnect(const ProxyHttpLoginRequest& request, long long,
                                                   CProxySessionCallback* callback) {
    Queue(request.Uin(), ProxyAccounts::kServer, request.Password(), callback);
}

void CProxyAccountsSession::OnProcessClientConnect(const ProxyHttpLoginRequest& request,
                                                   CProxySessionCallback* callback) {
    Queue(request.Uin(), ProxyAccounts::kViewer, request.Password().empty() ? request.Token() : request.Password(),
          callback);
}

void CProxyAccountsSession::OnServerDisconnected(const ProxyHttpLoginRequest& request, long long sessionId) {
    PS_LOG(Debug) << "CProxyAccountsSession::OnServerDisconnected: UIN = " << request.Uin()
                  << ", connectionId = " << request.Id() << ", session = " << sessionId;
}

void CProxyAccountsSession::OnClientDisconnected(const ProxyHttpLoginRequest& request) {
    PS_LOG(Debug) << "CProxyAccountsSession::OnClientDisconnected: UIN = " << request.Uin();
}

void CProxyAccountsSession::Queue(long long uin, ProxyAccounts::Role role, const std::string& secret,
                                  CProxySessionCallback* callback) {
    ProxySessionResult refuse = ProxySessionOk;
    bool passed = false;
    const Digest mac = noKey_ || secret.empty() ? Digest{} : Mac(secret);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto known = passed_.find({uin, int(role)});
        if (!noKey_ && !secret.empty() && known != passed_.end() && !stop_ &&
            ProxyNowMs() - known->second.atMs < kRememberMs &&
            CRYPTO_memcmp(known->second.mac.data(), mac.data(), mac.size()) == 0) {
            passed = true;
        } else if (accounts_.Empty()) {
            if (!saidEmpty_)
                PS_LOG(Warning) << "CProxyAccountsSession: no accounts: every login is refused";
            saidEmpty_ = true;
            refuse = ProxySessionAuthFailed;
        } else if (stop_) {
            refuse = ProxySessionNotAvailable;
        } else if (pending_.size() >= kMaxPending) {
            PS_LOG(Warning) << "CProxyAccountsSession: " << pending_.size()
                            << " logins wait for their check; UIN = " << uin << " refused";
            refuse = ProxySessionConnectionLimit;
        } else {
            pending_.push_back(Check{uin, role, secret, callback});
        }
    }
    if (passed)
        callback->OnSessionProcessed(ProxySessionOk);
    else if (refuse != ProxySessionOk)
        callback->OnSessionProcessed(refuse);
    else
        wake_.notify_one();
}

void CProxyAccountsSession::Run() {
    for (;;) {
        Check c;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || !pending_.empty(); });
            if (pending_.empty()) return;
            c = std::move(pending_.front());
            pending_.pop_front();
            if (stop_) {
                lock.unlock();
                OPENSSL_cleanse(&c.secret[0], c.secret.size());
                c.callback->OnSessionProcessed(ProxySessionNotAvailable);
                continue;
            }
        }
        const bool ok = accounts_.Check(c.uin, c.role, c.secret);
        if (ok && !noKey_) {
            const Digest mac = Mac(c.secret);
            std::lock_guard<std::mutex> lock(mutex_);
            passed_[{c.uin, int(c.role)}] = Passed{mac, ProxyNowMs()};
        }
        if (!c.secret.empty()) OPENSSL_cleanse(&c.secret[0], c.secret.size());
        if (!ok)
            PS_LOG(Info) << "CProxyAccountsSession: " << (c.role == ProxyAccounts::kServer ? "server" : "viewer")
                         << " login for UIN = " << c.uin << " refused: wrong password or unknown UIN";
        c.callback->OnSessionProcessed(ok ? ProxySessionOk : ProxySessionAuthFailed);
    }
}
