// Tunnelling a kernel connection through an HTTP proxy: the CONNECT request
// (with Basic proxy credentials when a login is set) and the proxy's reply,
// read with the exact HTTP receiver so that the bytes behind the reply (the
// relay's TLS handshake or packets) stay in the connection.
//
// Everything runs on the kernel's I/O thread, inside the connection's
// callbacks: ConnectThrowProxy once the TCP connection to the proxy is up,
// OnNetworkProxyRecvComplete for every receive completion until the answer
// is not 0, ProxyConnectionClosed when the connection closes.
#pragma once

#include <cstdint>
#include <string>

#include "NetworkKernel/HttpReciever.h"

class CConnectionData;
class CNetworkKernelBase;

struct NETWORK_PROXY_SETTINGS {
    uint32_t proxyType = 0;  // 0 none, 1 HTTP
    std::string proxyHostName;
    int proxyHostPort = 0;
    std::string proxyLogin;     // empty: no authentication
    std::string proxyPassword;  // used only with a login
};

// Results of an attempt.
enum : int {
    kProxyPending = 0,   // the reply head is not complete yet
    kProxyRefused = 1,   // a head that does not parse or is not 200
    kProxyFailed = 2,    // the head cannot be received, or no attempt
    kProxyTunnelUp = 3,  // 200: the tunnel is up
};

class CNetworkProxyConnectBase {
public:
    virtual ~CNetworkProxyConnectBase() {}
    virtual void Delete() = 0;
    virtual int ConnectThrowProxy(CConnectionData* conn, const char* host, int port,
                                  NETWORK_PROXY_SETTINGS* settings) = 0;
    virtual int OnNetworkProxyRecvComplete(unsigned int len) = 0;
};

class CNetworkProxyConnectHttp : public CNetworkProxyConnectBase, public CHTTPRecieverDirectCallback {
public:
    CNetworkProxyConnectHttp();
    void Delete() override { delete this; }
    int ConnectThrowProxy(CConnectionData* conn, const char* host, int port, NETWORK_PROXY_SETTINGS* settings) override;
    int OnNetworkProxyRecvComplete(unsigned int len) override;
    int OnProcessHTTPHeader(unsigned char* data, unsigned int length, unsigned int bHaveData,
                            unsigned int& bRecvNext) override;

private:
    CNetworkKernelBase* m_lpNetworkKernel;
    CConnectionData* m_lpConnectionData;
    std::string m_request;  // stays here while the kernel sends it
    CHTTPRecieverDirect m_receiver;
    unsigned char m_replyBuffer[1024];
    uint32_t m_dwResult;
};

class CNetworkProxyConnect {
public:
    CNetworkProxyConnect() : m_lpProxyConnect(nullptr) {}
    // Releases an attempt still in progress.
    virtual ~CNetworkProxyConnect() { ProxyConnectionClosed(); }
    CNetworkProxyConnect(const CNetworkProxyConnect&) = delete;
    CNetworkProxyConnect& operator=(const CNetworkProxyConnect&) = delete;

    static void ResetProxySettings(NETWORK_PROXY_SETTINGS* settings) { settings->proxyType = 0; }
    static int NeedConnectThrowProxy(const NETWORK_PROXY_SETTINGS* settings) {
        return settings && settings->proxyType != 0 ? 1 : 0;
    }
    // 1: the request is sent and the reply is being read.
    int ConnectThrowProxy(CConnectionData* conn, const char* host, int port, NETWORK_PROXY_SETTINGS* settings);
    int OnNetworkProxyRecvComplete(unsigned int len);
    void ProxyConnectionClosed();
    bool InProgress() const { return m_lpProxyConnect != nullptr; }

private:
    CNetworkProxyConnectBase* m_lpProxyConnect;
};

class CHttpProxyLogin {
public:
    virtual ~CHttpProxyLogin() {}
    // "CONNECT host:port HTTP/1.0", a Proxy-Authorization line with a login,
    // the empty line.
    static std::string ProxyConnectRequest(const char* host, int port, const char* login, const char* password);
    // 1 for a head whose status line is complete (version, code, phrase) and
    // whose code is exactly "200".
    static int ProxyConnectResponse(unsigned char* data, unsigned int len);
};
