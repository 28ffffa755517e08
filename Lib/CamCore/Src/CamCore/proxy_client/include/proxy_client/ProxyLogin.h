// The relay login exchange: the CONNECT request every relay connection
// starts with, the relay's bare status reply, and the processor that runs
// the exchange on a fresh relay connection.
//
// The request and reply classes are plain values (any thread). The
// processor runs on the network kernel's I/O thread, inside its
// connection's callbacks; the login text and then the reply head share one
// 1024-byte buffer, which the kernel sends from directly.
#pragma once

#include <cstdint>
#include <string>

#include <NetworkKernel/HttpReciever.h>

#include "proxy_client/ProxyClientProcessorBase.h"

class ProxyHttpLoginRequest {
public:
    ProxyHttpLoginRequest() : uin_(0), id_(0), version_(1) {}

    // A complete request head (the relay's side); fills what it finds.
    bool Parse(const char* data, size_t length);
    // Empty when the request cannot be written.
    std::string ToString() const;

    const std::string& Host() const { return host_; }
    void SetHost(const std::string& v) { host_ = v; }
    const std::string& Type() const { return type_; }
    void SetType(const std::string& v) { type_ = v; }
    long long Uin() const { return uin_; }
    void SetUin(long long v) { uin_ = v; }
    const std::string& Password() const { return password_; }
    void SetPassword(const std::string& v) { password_ = v; }
    unsigned Id() const { return id_; }
    void SetId(unsigned v) { id_ = v; }
    unsigned Version() const { return version_; }
    void SetVersion(unsigned v) { version_ = v; }
    const std::string& Url() const { return url_; }
    void SetUrl(const std::string& v) { url_ = v; }
    const std::string& IpAddress() const { return ipAddress_; }
    const std::string& Token() const { return token_; }
    // The relay's side: the address the login came from (never sent).
    const std::string& PeerAddress() const { return peerAddress_; }
    void SetPeerAddress(const std::string& v) { peerAddress_ = v; }
    unsigned TypeId() const;
    void SetTypeId(unsigned id);
    std::string HostName() const;
    unsigned Port() const;

private:
    std::string host_;
    std::string type_;
    long long uin_;
    std::string password_;
    unsigned id_;
    unsigned version_;
    std::string ipAddress_;
    std::string url_;
    std::string token_;
    std::string peerAddress_;
};

class ProxyHttpLoginResponse {
public:
    // kTooManyRequests: refused before the password was looked at, because
    // too many logins of the address (or of all) wait for their check; the
    // reply's Retry-After says when to try again.
    enum StatusCode_t : uint32_t {
        kOther = 0,
        kOk = 1,
        kUnauthorized = 2,
        kBadGateway = 3,
        kRedirect = 4,
        kTooManyRequests = 5,
        // A camera server's control login for an account whose control
        // connection another server holds: nothing was wrong with it.
        kConflict = 6
    };

    ProxyHttpLoginResponse() : status_(kOther), uin_(0), proxyTime_(0) {}

    // A reply head and whatever follows it (the server's side).
    bool Parse(const char* data, size_t length);
    // The reply text (the relay's side).
    std::string ToString() const;

    StatusCode_t StatusCode() const { return status_; }
    void SetStatusCode(StatusCode_t s) { status_ = s; }
    long long ProxyTime() const { return proxyTime_; }
    void SetUIN(long long uin) { uin_ = uin; }
    // Whole seconds, at least 1, of a kTooManyRequests reply; 0 otherwise.
    unsigned RetryAfter() const { return retryAfter_; }
    void SetRetryAfter(unsigned seconds) { retryAfter_ = seconds; }
    const std::string& Location() const { return location_; }
    void SetLocation(const std::string& l) { location_ = l; }
    void Location(std::string* location, std::string* ip4, std::string* ip6) const;
    void SetData(const void* data, size_t size);
    size_t GetDataSize() const { return data_.size(); }
    void GetData(void* out, size_t capacity) const;

private:
    StatusCode_t status_;
    std::string data_;
    std::string location_;
    std::string serverIp4_;
    std::string serverIp6_;
    long long uin_;
    long long proxyTime_;
    unsigned retryAfter_ = 0;
};

class CProxyClientProcessorHTTPLogin : public CProxyClientProcessorBase, public CHTTPRecieverDirectCallback {
public:
    CProxyClientProcessorHTTPLogin();

    int OnRecvOperationComplete(CConnectionData* conn, unsigned char* data, unsigned int length) override;
    int OnSendOperationComplete(CConnectionData* conn) override;
    void OnClosingConnection(CConnectionData*) override {}
    int OnProcessHTTPHeader(unsigned char* data, unsigned int length, unsigned int bHaveData,
                            unsigned int& bRecvNext) override;

    // Sends the login on a connection that is up (and TLS where asked).
    void OnProxyLogin(CConnectionData* conn, PROXY_LOGIN* login, const char* host, int port);
    bool RequestLoginToProxyServer(PROXY_LOGIN* login, const char* host, int port);
    void Reset() { m_bLoginSucceeded = 0; }
    uint32_t LoginSucceeded() const { return m_bLoginSucceeded; }

private:
    CHTTPRecieverDirect m_receiver;
    unsigned char m_buffer[1024];
    uint32_t m_bLoginSucceeded;
    CConnectionData* m_lpConnection;
    uint32_t m_dwConnectionId;
};

// The login text with the value of its Authorization line and of a
// "token" in its query left out.
std::string HideAuthorization(const std::string& text);
