#include "proxy_client/ProxyClientProcessor.h"

#include <cstdio>

#include <NetworkKernel/NetworkKernel.h>

#include "pc_log.h"
#include "proxy_client/ProxyClient.h"
#include "utils/url.h"

CProxyClientProcessor::CProxyClientProcessor()
    : m_dwPort(0), m_lpClient(nullptr), m_lpKernel(nullptr), m_lpCurrent(nullptr), m_lpUser(nullptr),
      m_lpConnection(nullptr), m_dwLocalId(0), m_bConnected(0), m_bConnecting(0), m_bClosed(1), m_bRedirect(0),
      m_dwRedirectPort(0), m_bIsMain(0), m_llIdleSince(0) {
    ResetData();
}

CProxyClientProcessor::~CProxyClientProcessor() { Destroy(); }

void CProxyClientProcessor::Destroy() {
    m_lpKernel = nullptr;
    if (m_lpUser) {
        CProxyClientProcessorBase* user = m_lpUser;
        m_lpUser = nullptr;
        user->OnDestroy();
        if (m_lpClient) m_lpClient->DeleteUserProxyClientProcessor(user);
    }
}

void CProxyClientProcessor::ResetData() {
    m_bRedirect = 0;
    m_dwRedirectPort = 0;
    m_dwPort = 0;
    m_redirectHost.clear();
    m_redirectIp4.clear();
    m_redirectIp6.clear();
    m_redirectUrl.clear();
    m_host.clear();
    m_addresses.clear();
    m_llIdleSince = 0;
}

int CProxyClientProcessor::Create(CProxyClientBase* client, CConnectionData* slot) {
    m_lpConnection = slot;
    m_dwLocalId = m_bConnected = m_bConnecting = m_bIsMain = 0;
    m_lpCurrent = nullptr;
    m_login = PROXY_LOGIN();
    m_lpClient = client;
    m_lpKernel = slot ? slot->m_lpNetworkKernel : nullptr;
    m_lpUser = client->AllocUserProxyClientProcessor();
    if (!m_lpUser) {
        PC_LOG(Error) << client->LinkName() << ": a connection's handler cannot be made (out of memory?)";
        return 0;
    }
    if (!m_lpUser->OnCreate(this)) return 0;
    m_proxy.OnCreate(this);
    m_loginProcessor.OnCreate(this);
    return m_control.OnCreate(this) ? 1 : 0;
}

int CProxyClientProcessor::Connect(PROXY_LOGIN* login, const char* host, const char* ip4, const char* ip6, int port,
                                   utils::ConnectionMode mode) {
    m_dwLocalId = 0;
    m_bConnected = 0;
    m_lpCurrent = nullptr;
    m_login = *login;
    m_addresses.clear();
    if (!host || !*host) {
        m_host = m_lpClient->Address().Address();
        m_dwPort = static_cast<uint32_t>(m_lpClient->Address().Port());
    } else {
        m_host = host;
        if (ip4 && *ip4) m_addresses.push_back(ip4);
        if (ip6 && *ip6) m_addresses.push_back(ip6);
        m_dwPort = static_cast<uint32_t>(port);
    }
    std::snprintf(m_lpConnection->m_szHost, sizeof(m_lpConnection->m_szHost), "%s", m_host.c_str());
    m_lpConnection->m_dwPort = m_dwPort;
    std::vector<std::string> dial;
    int dialPort = static_cast<int>(m_dwPort);
    if (m_proxy.NeedConnectThrowProxy()) {
        dial.push_back(m_lpClient->ProxySettings().proxyHostName);
        dialPort = m_lpClient->ProxySettings().proxyHostPort;
    } else if (!m_addresses.empty()) {
        dial = m_addresses;
    } else {
        dial.push_back(m_host);
    }
    PC_LOG(Trace) << "CProxyClientProcessor::Connect: connectionId = " << m_login.connectionId;
    m_bConnecting = 1;
    m_loginProcessor.Reset();
    m_lpKernel->OutConnectionConnectEx(dial, dialPort, m_lpConnection, mode);
    return 1;
}

void CProxyClientProcessor::NKOnOutConnection(CConnectionData* conn, unsigned int ok) {
    m_loginProcessor.Reset();
    m_bConnecting = 0;
    if (!ok) {
        m_lpCurrent = nullptr;
        m_lpClient->OnOutConnection(conn, 0);
        return;
    }
    m_bConnected = 1;
    m_bClosed = 0;
    m_llIdleSince = 0;
    if (!m_proxy.NeedConnectThrowProxy()) {
        SetOnConnectedToKoravelProxy(1);
        return;
    }
    m_lpCurrent = &m_proxy;
    if (!m_proxy.OnConnect(conn, m_host.c_str(), static_cast<int>(m_dwPort))) {
        m_lpCurrent = nullptr;
        m_lpClient->OnOutConnection(conn, 0);
        CloseConnection();
    }
}

void CProxyClientProcessor::SetOnConnectedToKoravelProxy(unsigned int ok) {
    if (ok) {
        PC_LOG(Debug) << "CProxyClientProcessor: connected to Koravel connectionId = " << m_login.connectionId;
        // Every relay connection is TLS, whatever its port: the login carries
        // the account's password, and the host check names the relay.
        if (!m_lpKernel || !m_lpKernel->UpgradeProtocolSSL(m_lpConnection)) {
            PC_LOG(Error) << m_lpClient->LinkName() << ": TLS cannot start on the connection to " << m_host << ":"
                          << m_dwPort << "; it is closed before the login";
            m_lpCurrent = nullptr;
            m_lpClient->OnOutConnection(m_lpConnection, 0);
            CloseConnection();
            return;
        }
        m_lpCurrent = &m_loginProcessor;
        m_loginProcessor.OnProxyLogin(m_lpConnection, &m_login, m_host.c_str(), static_cast<int>(m_dwPort));
    } else {
        m_lpCurrent = nullptr;
    }
    m_lpClient->OnOutConnection(m_lpConnection, ok);
}

int CProxyClientProcessor::SetOnConnectedToUserProxy() {
    m_lpCurrent = &m_proxy;
    return m_proxy.OnConnect(m_lpConnection, m_host.c_str(), static_cast<int>(m_dwPort));
}

int CProxyClientProcessor::ConnectionSuccess(long long proxyTime) {
    if (!m_lpClient->ConnectionSuccess(m_lpConnection)) return 0;
    if (m_login.connectionId != 0) return SwitchProcessor(m_lpUser);
    if (SwitchProcessor(&m_control)) {
        m_lpClient->SetMainLoggedIn(true);
        m_lpClient->OnMainConnected(this, proxyTime);
        return 1;
    }
    PC_LOG(Error) << m_lpClient->LinkName() << " is not up: logged in, it could not wait for the relay's commands; "
                                               "trying again";
    return 0;
}

int CProxyClientProcessor::SwitchProcessor(CProxyClientProcessorBase* processor) {
    if (!m_loginProcessor.LoginSucceeded())
        PC_LOG(Debug) << "CProxyClientProcessor::SwitchProcessor: Error! You should switch processor only after "
                         "success proxy login!";
    m_lpCurrent = processor;
    return processor ? processor->OnSwitch(m_lpConnection) : 0;
}

void CProxyClientProcessor::SetRedirectData(const std::string& location, const std::string& ip4,
                                            const std::string& ip6) {
    m_bRedirect = 0;
    if (location.empty()) return;
    utils::Url url;
    if (!url.Parse(location, true)) {
        PC_LOG(Error) << m_lpClient->LinkName() << ": the relay's redirect to \"" << location
                      << "\" is no URL; not followed";
        return;
    }
    // A redirect may only move the link within the relay's domain, and only
    // over https: the login that follows carries the account's password.
    if (url.Scheme() != "https") {
        PC_LOG(Error) << m_lpClient->LinkName() << ": the relay's redirect to " << location
                      << " is not https; not followed";
        return;
    }
    const std::string relay = m_lpClient->Address().Address();
    if (!IsRelayDomainHost(relay, url.Host())) {
        PC_LOG(Error) << m_lpClient->LinkName() << ": the relay's redirect to " << url.Host()
                      << " is outside the relay's domain (" << relay << "); not followed";
        return;
    }
    m_redirectHost = url.Host();
    m_redirectIp4 = ip4;
    m_redirectIp6 = ip6;
    m_dwRedirectPort = url.Port(443u);
    m_redirectUrl = location;
    m_bRedirect = 1;
}

int CProxyClientProcessor::StartConnectToProxy(unsigned int connectionId, unsigned int requestValue, const char* host,
                                               const char* ip4, const char* ip6, int port, const char* url) {
    return m_lpClient->StartConnectToProxy(connectionId, requestValue, host, ip4, ip6, port, url);
}

int CProxyClientProcessor::NKOnRecvOperationComplete(CConnectionData* conn, unsigned char* data, unsigned int len) {
    m_llIdleSince = 0;
    return m_lpCurrent ? m_lpCurrent->OnRecvOperationComplete(conn, data, len) : 1;
}

int CProxyClientProcessor::NKOnSendOperationComplete(CConnectionData* conn) {
    m_llIdleSince = 0;
    return m_lpCurrent ? m_lpCurrent->OnSendOperationComplete(conn) : 1;
}

int CProxyClientProcessor::NKOnUserOperationComplete(CConnectionData* conn, unsigned int id, void* data) {
    return m_lpCurrent ? m_lpCurrent->OnUserOperationComplete(conn, id, data) : 1;
}

bool CProxyClientProcessor::TestNetworkActivity(long long now, long long timeout) {
    if (m_llIdleSince != 0) return now - m_llIdleSince < timeout;
    m_llIdleSince = now;
    return timeout > 0;
}

void CProxyClientProcessor::NKOnClosingConnection(CConnectionData* conn) {
    m_bConnected = m_bConnecting = 0;
    if (m_bClosed) {
        PC_LOG(Debug) << "CProxyClientProcessor::NKOnClosingConnection: Already closed!";
        return;
    }
    m_bClosed = 1;
    if (m_lpCurrent == &m_control) {
        m_lpClient->SetMainLoggedIn(false);
        m_lpClient->OnMainDisconnected();
    }
    m_lpClient->OnClosingConnection(conn);
    if (m_lpCurrent) {
        CProxyClientProcessorBase* current = m_lpCurrent;
        m_lpCurrent = nullptr;
        current->OnClosingConnection(conn);
    }
    // The proxy stage may have been left early (a failed upgrade): its
    // attempt goes with the connection all the same.
    m_proxy.OnClosingConnection(conn);
    ResetData();
    m_loginProcessor.Reset();
}

void CProxyClientProcessor::CloseConnection() {
    if (!m_bConnected && !m_bConnecting) {
        PC_LOG(Debug) << "CProxyClientProcessor::CloseConnection: Can't close non-existen connection!";
        return;
    }
    if (m_bConnecting) PC_LOG(Debug) << "CProxyClientProcessor::CloseConnection: connection progress closing";
    m_bConnected = m_bConnecting = 0;
    if (m_lpKernel) m_lpKernel->CloseConnection(m_lpConnection);
}

int CProxyClientProcessor::GetProxyClientType() const { return m_lpClient ? m_lpClient->GetProxyClientType() : 0; }

long long CProxyClientProcessor::GetUIN() const { return m_lpClient ? m_lpClient->Uin() : 0; }
