// The network kernel callback object of one slot of the relay client's
// pool. It lives as long as the slot and serves the slot's relay connections
// one after the other: it dials (through the HTTP proxy when one is set),
// turns every relay connection into TLS, runs the login, and then hands the
// connection's events to the control processor (main connection) or to the
// processor the client's owner supplies (data connection).
//
// All kernel callbacks, Connect, the switches, the redirect and the idle
// test run on the kernel's I/O thread; the client's lock covers the parts
// that touch the client. No lock of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <NetworkKernel/ConnectionData.h>

#include "proxy_client/ProxyClientProcessorBase.h"
#include "proxy_client/ProxyClientProcessorProxy.h"
#include "proxy_client/ProxyControl.h"
#include "proxy_client/ProxyLogin.h"
#include "utils/sockaddr.h"

class CProxyClientBase;
class CNetworkKernel;

class CProxyClientProcessor : public CCallbackNetworkKernel {
public:
    CProxyClientProcessor();
    ~CProxyClientProcessor() override;

    int Create(CProxyClientBase* client, CConnectionData* slot);
    int Connect(PROXY_LOGIN* login, const char* host, const char* ip4, const char* ip6, int port,
                utils::ConnectionMode mode);
    int SwitchProcessor(CProxyClientProcessorBase* processor);
    int ConnectionSuccess(long long proxyTime);
    void SetRedirectData(const std::string& location, const std::string& ip4, const std::string& ip6);
    void SetOnConnectedToKoravelProxy(unsigned int ok);
    int SetOnConnectedToUserProxy();
    int StartConnectToProxy(unsigned int connectionId, unsigned int requestValue, const char* host, const char* ip4,
                            const char* ip6, int port, const char* url);
    bool TestNetworkActivity(long long now, long long timeout);
    void CloseConnection();
    int GetProxyClientType() const;
    long long GetUIN() const;
    void ResetData();
    void Destroy();

    void NKDelete() override { delete this; }
    void NKOnOutConnection(CConnectionData* conn, unsigned int ok) override;
    int NKOnRecvOperationComplete(CConnectionData* conn, unsigned char* data, unsigned int len) override;
    int NKOnSendOperationComplete(CConnectionData* conn) override;
    int NKOnUserOperationComplete(CConnectionData* conn, unsigned int id, void* data) override;
    void NKOnClosingConnection(CConnectionData* conn) override;

    CProxyClientBase* Client() const { return m_lpClient; }
    CConnectionData* Connection() const { return m_lpConnection; }
    CProxyClientProcessorBase* Current() const { return m_lpCurrent; }
    CProxyClientProcessorControl* Control() { return &m_control; }
    CProxyClientProcessorBase* UserProcessor() const { return m_lpUser; }
    const PROXY_LOGIN& Login() const { return m_login; }
    uint32_t LocalId() const { return m_dwLocalId; }
    void SetLocalId(uint32_t id) { m_dwLocalId = id; }
    uint32_t IsMain() const { return m_bIsMain; }
    void SetMain(uint32_t main) { m_bIsMain = main; }
    bool HasRedirect() const { return m_bRedirect != 0; }
    const std::string& RedirectHost() const { return m_redirectHost; }
    const std::string& RedirectIp4() const { return m_redirectIp4; }
    const std::string& RedirectIp6() const { return m_redirectIp6; }
    const std::string& RedirectUrl() const { return m_redirectUrl; }
    uint32_t RedirectPort() const { return m_dwRedirectPort; }
    const std::string& DialledHost() const { return m_host; }
    const std::vector<std::string>& Addresses() const { return m_addresses; }
    uint32_t DialledPort() const { return m_dwPort; }

private:
    PROXY_LOGIN m_login;
    std::string m_host;
    std::vector<std::string> m_addresses;
    uint32_t m_dwPort;
    CProxyClientBase* m_lpClient;
    CNetworkKernel* m_lpKernel;
    CProxyClientProcessorBase* m_lpCurrent;
    CProxyClientProcessorProxy m_proxy;
    CProxyClientProcessorHTTPLogin m_loginProcessor;
    CProxyClientProcessorControl m_control;
    CProxyClientProcessorBase* m_lpUser;
    CConnectionData* m_lpConnection;
    uint32_t m_dwLocalId;
    uint32_t m_bConnected;
    uint32_t m_bConnecting;
    uint32_t m_bClosed;
    uint32_t m_bRedirect;
    std::string m_redirectHost;
    std::string m_redirectIp4;
    std::string m_redirectIp6;
    std::string m_redirectUrl;
    uint32_t m_dwRedirectPort;
    uint32_t m_bIsMain;
    long long m_llIdleSince;
};
