#include "proxy_server/ProxyAccountsSession.h"

#include <openssl/crypto.h>

#include "ps_log.h"

CProxyAccountsSession::CProxyAccountsSession(ProxyAccounts accounts) : accounts_(std::move(accounts)) {
    worker_ = std::thread([this] { Run(); });
}

CProxyAccountsSession::~CProxyAccountsSession() { Stop(); }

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
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (accounts_.Empty()) {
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
    if (refuse != ProxySessionOk)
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
        if (!c.secret.empty()) OPENSSL_cleanse(&c.secret[0], c.secret.size());
        if (!ok)
            PS_LOG(Info) << "CProxyAccountsSession: " << (c.role == ProxyAccounts::kServer ? "server" : "viewer")
                         << " login for UIN = " << c.uin << " refused: wrong password or unknown UIN";
        c.callback->OnSessionProcessed(ok ? ProxySessionOk : ProxySessionAuthFailed);
    }
}
