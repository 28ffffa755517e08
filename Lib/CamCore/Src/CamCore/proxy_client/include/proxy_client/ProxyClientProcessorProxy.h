// The first stage of a relay connection through an HTTP proxy: the CONNECT
// exchange with the proxy, after which the relay connection processor goes
// on with TLS and the login inside the tunnel. Runs on the network kernel's
// I/O thread.
#pragma once

#include <string>

#include <NetworkKernel/NetworkProxyConnect.h>

#include "proxy_client/ProxyClientProcessorBase.h"

class CProxyClientProcessorProxy : public CProxyClientProcessorBase {
public:
    int OnRecvOperationComplete(CConnectionData* conn, unsigned char* data, unsigned int length) override;
    int OnSendOperationComplete(CConnectionData*) override { return 1; }
    void OnClosingConnection(CConnectionData*) override { m_connect.ProxyConnectionClosed(); }

    // The proxy settings of the owner's relay client (null without owner).
    NETWORK_PROXY_SETTINGS* Settings() const;
    int NeedConnectThrowProxy() const { return CNetworkProxyConnect::NeedConnectThrowProxy(Settings()); }
    // Asks the proxy for a tunnel to host:port on a connection to the proxy.
    int OnConnect(CConnectionData* conn, const char* host, int port);

private:
    std::string ProxyName() const;
    std::string LinkName() const;

    CNetworkProxyConnect m_connect;
};
