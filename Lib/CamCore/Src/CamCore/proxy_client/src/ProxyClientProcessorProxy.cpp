#include "proxy_client/ProxyClientProcessorProxy.h"

#include "pc_log.h"
#include "proxy_client/ProxyClient.h"
#include "proxy_client/ProxyClientProcessor.h"

NETWORK_PROXY_SETTINGS* CProxyClientProcessorProxy::Settings() const {
    return m_lpOwner && m_lpOwner->Client() ? &m_lpOwner->Client()->ProxySettings() : nullptr;
}

// "the HTTP proxy host:port", as the lines of the link name it.
std::string CProxyClientProcessorProxy::ProxyName() const {
    const NETWORK_PROXY_SETTINGS* s = Settings();
    return s ? "the HTTP proxy " + s->proxyHostName + ":" + std::to_string(s->proxyHostPort) : "the HTTP proxy";
}

std::string CProxyClientProcessorProxy::LinkName() const {
    return m_lpOwner && m_lpOwner->Client() ? m_lpOwner->Client()->LinkName() : std::string("the cloud link");
}

int CProxyClientProcessorProxy::OnConnect(CConnectionData* conn, const char* host, int port) {
    if (!m_connect.ConnectThrowProxy(conn, host, port, Settings())) {
        PC_LOG(Error) << LinkName() << " is not up: the tunnel to " << host << ":" << port << " through "
                      << ProxyName() << " could not be asked for; trying again";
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
    PC_LOG(Error) << LinkName() << " is not up: "
                  << (result == kProxyRefused ? ProxyName() + " refused the tunnel to the relay; check its settings"
                                              : "the answer of " + ProxyName() + " could not be read")
                  << "; trying again";
    return 0;
}
