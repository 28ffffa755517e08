#include "NetworkKernel/NetworkProxyConnect.h"

#include <cstring>

#include "nk_log.h"
#include "utils/http_auth.h"
#include "utils/http_request.h"

std::string CHttpProxyLogin::ProxyConnectRequest(const char* host, int port, const char* login, const char* password) {
    utils::HttpRequest request;
    request.SetMethod("CONNECT");
    request.SetUri(std::string(host ? host : "") + ":" + std::to_string(port));
    request.SetHttpVersion("HTTP/1.0");
    if (login && *login) utils::AddBasicHttpProxyAuthentication(&request, login, password ? password : "");
    return utils::ToString(request);
}

int CHttpProxyLogin::ProxyConnectResponse(unsigned char* data, unsigned int len) {
    const char* text = reinterpret_cast<const char*>(data);
    utils::HttpResponse response;
    if (!data || !response.Parse(text, text + len)) return 0;
    // The status line must carry all three parts: "HTTP/1.1 200" alone is
    // not a reply this client takes.
    const char* lf = static_cast<const char*>(std::memchr(text, '\n', len));
    const std::string line(text, lf ? static_cast<size_t>(lf - text) : len);
    const size_t first = line.find(' ');
    if (first == std::string::npos || line.find(' ', first + 1) == std::string::npos) return 0;
    return response.StatusCode() == "200" ? 1 : 0;
}

CNetworkProxyConnectHttp::CNetworkProxyConnectHttp()
    : m_lpNetworkKernel(nullptr), m_lpConnectionData(nullptr), m_replyBuffer(), m_dwResult(kProxyPending) {}

int CNetworkProxyConnectHttp::ConnectThrowProxy(CConnectionData* conn, const char* host, int port,
                                                NETWORK_PROXY_SETTINGS* settings) {
    m_lpNetworkKernel = conn ? conn->m_lpNetworkKernel : nullptr;
    m_lpConnectionData = conn;
    m_dwResult = kProxyPending;
    if (!m_lpNetworkKernel || !settings) return 0;
    m_receiver.Init(sizeof(m_replyBuffer), m_replyBuffer, conn, this);
    m_receiver.Reset();
    m_request = CHttpProxyLogin::ProxyConnectRequest(host, port, settings->proxyLogin.c_str(),
                                                     settings->proxyPassword.c_str());
    // The credentials never reach the log.
    CC_NK_LOG(Trace) << "CNetworkProxyConnectHttp::ConnectThrowProxy: "
                     << CHttpProxyLogin::ProxyConnectRequest(host, port, nullptr, nullptr);
    if (!m_lpNetworkKernel->SendData(conn, reinterpret_cast<unsigned char*>(&m_request[0]),
                                     static_cast<unsigned int>(m_request.size()))) {
        CC_NK_LOG(Error) << "CNetworkProxyConnectHttp::ConnectThrowProxy: send failed";
        return 0;
    }
    if (!m_receiver.Recv()) {
        CC_NK_LOG(Error) << "CNetworkProxyConnectHttp::ConnectThrowProxy: recv failed";
        return 0;
    }
    return 1;
}

int CNetworkProxyConnectHttp::OnNetworkProxyRecvComplete(unsigned int len) {
    if (m_receiver.OnDataRcvd(len)) return static_cast<int>(m_dwResult);
    CC_NK_LOG(Error) << "CNetworkProxyConnectHttp::OnNetworkProxyRecvComplete: OnDataRcvd error";
    return kProxyFailed;
}

int CNetworkProxyConnectHttp::OnProcessHTTPHeader(unsigned char* data, unsigned int length, unsigned int,
                                                  unsigned int& bRecvNext) {
    CC_NK_LOG(Trace) << "CNetworkProxyConnectHttp::OnProcessHTTPHeader: "
                     << std::string(reinterpret_cast<const char*>(data), length) << " (" << length << ")";
    if (CHttpProxyLogin::ProxyConnectResponse(data, length)) {
        CC_NK_LOG(Trace) << "CNetworkProxyConnectHttp::OnProcessHTTPHeader: success";
        m_dwResult = kProxyTunnelUp;
    } else {
        CC_NK_LOG(Error) << "CNetworkProxyConnectHttp::OnProcessHTTPHeader: failed";
        m_dwResult = kProxyRefused;
    }
    bRecvNext = 0;
    return 1;
}

int CNetworkProxyConnect::ConnectThrowProxy(CConnectionData* conn, const char* host, int port,
                                            NETWORK_PROXY_SETTINGS* settings) {
    if (m_lpProxyConnect) {
        CC_NK_LOG(Info) << "CNetworkProxyConnect::ConnectThrowProxy: connection in progress";
        return 0;
    }
    if (!settings || settings->proxyType != 1) {
        CC_NK_LOG(Error) << "CNetworkProxyConnect::ConnectThrowProxy: Unexpected type";
        return 0;
    }
    m_lpProxyConnect = new CNetworkProxyConnectHttp();
    if (m_lpProxyConnect->ConnectThrowProxy(conn, host, port, settings)) return 1;
    CC_NK_LOG(Error) << "CNetworkProxyConnect::ConnectThrowProxy: call failed";
    ProxyConnectionClosed();
    return 0;
}

int CNetworkProxyConnect::OnNetworkProxyRecvComplete(unsigned int len) {
    if (!m_lpProxyConnect) {
        CC_NK_LOG(Error) << "CNetworkProxyConnect::OnNetworkProxyRecvComplete: NULL pointer";
        return kProxyFailed;
    }
    const int result = m_lpProxyConnect->OnNetworkProxyRecvComplete(len);
    if (result == kProxyPending) return result;
    ProxyConnectionClosed();
    return result;
}

void CNetworkProxyConnect::ProxyConnectionClosed() {
    if (!m_lpProxyConnect) return;
    CNetworkProxyConnectBase* attempt = m_lpProxyConnect;
    m_lpProxyConnect = nullptr;
    attempt->Delete();
}
