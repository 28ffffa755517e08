#include "proxy_client/ProxyClientProcessorProxy.h"

#include "pc_log.h"
#include "proxy_client/ProxyClient.h"
#include "proxy_client/ProxyClientProcessor.h"

NETWORK_PROXY_SETTINGS* CProxyClientProcessorProxy::Settings() const {
    return m_lpOwner && m_lpOwner->Client() ? &m_lpOwner->Client()->ProxySettings() : nullptr;
}

int CProxyClientProcessorProxy::OnConnect(CConnectionData* conn, const char* host, int port) {
    if (!m_connect.ConnectThrowProxy(conn, host, port, Settings())) {
        PC_LOG(Error) << "CProxyClientProcessorProxy::OnConnect: connect failed";
        return 0;
    }
    return 1;
}

int CProxyClientProcessorProxy::OnRecvOperationComplete(CConnectionData*, unsigned char*, unsigned int length) {
    const int result = m_connect.OnNetworkProxyRecvComplete(length);
    if (result == kProxyPending) return 1;
    if (result == kProxyTunnelUp) {
        m_lpOwner->SetOnConnectedToKoravelProxy(1);
        return 1;
    }
    m_lpOwner->SetOnConnectedToKoravelProxy(0);
    PC_LOG(Error) << "CProxyClientProcessorProxy::OnRecvOperationComplete: proxy failed";
    return 0;
}
