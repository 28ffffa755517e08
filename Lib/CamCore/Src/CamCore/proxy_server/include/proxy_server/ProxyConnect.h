// One accepted relay connection: its login (the CONNECT head, the session's
// answer, the 200 or 401 reply) and the role it takes afterwards. One
// connect processor serves a slot of the relay's pool, connection after
// connection; everything here runs on the kernel's I/O thread except
// OnSessionProcessed.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>

#include <NetworkKernel/ConnectionData.h>
#include <NetworkKernel/DataPacket.h>
#include <NetworkKernel/HttpReciever.h>

#include "proxy_client/ProxyControl.h"
#include "proxy_client/ProxyLogin.h"
#include "proxy_server/ProxySession.h"

class CProxyServer;
class CProxyServerConnectProcessor;

class CProxyProcessorBase {
public:
    virtual ~CProxyProcessorBase() = default;
    virtual int NKOnRecvOperationComplete(CConnectionData*, unsigned char* data, unsigned int length) = 0;
    virtual int NKOnSendOperationComplete(CConnectionData*) = 0;
    virtual void NKOnClosingConnection(CConnectionData*) = 0;
    virtual int NKOnUserOperationComplete(CConnectionData*, unsigned int, void*) { return 1; }
    virtual void CloseConnection() = 0;
};

class CProxyProcessorLogin : public CProxyProcessorBase,
                             public CHTTPRecieverDirectCallback,
                             public CProxySessionCallback,
                             public CUserCallbackComplete {
public:
    static constexpr unsigned kHeaderBufferSize = 1024;

    void Init(CProxyServerConnectProcessor* owner);
    void OnInputConnection(CConnectionData* connection);
    int NKOnRecvOperationComplete(CConnectionData*, unsigned char* data, unsigned int length) override;
    int NKOnSendOperationComplete(CConnectionData*) override;
    void NKOnClosingConnection(CConnectionData*) override;
    void CloseConnection() override {}

    int OnProcessHTTPHeader(unsigned char* header, unsigned int length, unsigned int hasBody,
                            unsigned int& wantBody) override;
    // Any thread. An answer for another (closed or later) login of this
    // slot is dropped: the session id it was asked with tells them apart.
    void OnSessionProcessed(CProxySessionBase::ProxySessionResult result) override;
    void OnUserCallbackComplete(unsigned int type, CallbackUserData* data) override;

    bool RegisterConnection();
    bool SendProxyLoginSuccess();
    bool SendProxyLoginError(const char* reason);
    void ProcessSessionDisconnect(bool reportServer);
    void DeleteFromBeforeLoginMap();
    // Logins whose session has not answered within waitMs are refused.
    static void CheckSessionTimeouts(int64_t now, int64_t waitMs);

    const ProxyHttpLoginRequest& Request() const { return m_request; }
    bool Accepted() const { return m_accepted; }
    long long SessionId() const { return m_sessionId; }  // kernel thread

    static long long SessionIdCounter;

private:
    struct SessionAnswer : CallbackUserData {
        SessionAnswer(long long id, int r) : sessionId(id), result(r) {}
        void Delete() override { delete this; }
        long long sessionId;
        int result;
    };
    bool SendHttpData(const std::string& text);

    CHTTPRecieverDirect m_httpReceiver;
    unsigned char m_headerBuffer[kHeaderBufferSize] = {};
    bool m_accepted = false;
    CProxyServerConnectProcessor* m_connectProcessor = nullptr;
    int64_t m_connectionId = 0;
    unsigned m_beforeLoginIndex = 0;
    ProxyHttpLoginRequest m_request;
    // Ends a query that will get no use of its answer (closed, timed out):
    // that answer, when it comes, is dropped.
    void AbandonQuery();

    // Guards the query state below, which the session's answer reads on
    // any thread.
    std::mutex m_queryMutex;
    long long m_sessionId = -1;
    bool m_asking = false;    // a query is out and its answer not yet in
    unsigned m_staleAnswers = 0;  // answers still owed to abandoned queries
    int64_t m_askedAt = 0;
    static std::set<CProxyProcessorLogin*> s_asking;
};

// The role of an accepted camera server control connection.
class CProxyProcessorServerControl : public CProxyProcessorBase, public CPacketRecieverDirectCallback {
public:
    static constexpr uint32_t kMaxPayload = 4u << 20;

    void Init(CProxyServerConnectProcessor* owner);
    bool Activate(const ProxyHttpLoginRequest& request);
    int NKOnRecvOperationComplete(CConnectionData*, unsigned char* data, unsigned int length) override;
    int NKOnSendOperationComplete(CConnectionData*) override;
    void NKOnClosingConnection(CConnectionData*) override;
    void CloseConnection() override;
    void OnGetDataBlockLength(unsigned char* header, unsigned int& length) override;

    long long Uin() const { return m_uin; }
    // Cleared when the registry closes this connection for a newer one of
    // the same UIN: its end is then no server going offline.
    bool ReportOffline() const { return m_reportOffline; }
    void SetReportOffline(bool v) { m_reportOffline = v; }
    int64_t LastPing() const { return m_lastPing; }

private:
    bool ProcessPacket();
    bool SendPing();

    CProxyServerConnectProcessor* m_owner = nullptr;
    long long m_uin = 0;
    bool m_replySent = false;
    bool m_reportOffline = false;
    bool m_sending = false;
    int64_t m_lastPing = 0;
    proxy_client::CProxyDataPacket m_packet;
    CPacketRecieverDirect m_reader;
    unsigned char m_pingOut[16] = {};
};

class CProxyServerConnectProcessor : public CCallbackNetworkKernel {
public:
    static constexpr unsigned kBufferSize = 65536;

    bool Create(CProxyServer* server, CConnectionData* slot);
    void NKDelete() override { delete this; }
    void NKOnInConnection(CConnectionData*) override;
    int NKOnRecvOperationComplete(CConnectionData*, unsigned char* data, unsigned int length) override;
    int NKOnSendOperationComplete(CConnectionData*) override;
    int NKOnUserOperationComplete(CConnectionData*, unsigned int id, void* data) override;
    void NKOnClosingConnection(CConnectionData*) override;

    bool RegisterServerControlConnection(const ProxyHttpLoginRequest& request);
    void SetServerReady();

    CProxyServer* Server() const { return m_server; }
    CNetworkKernel* Kernel() const { return m_kernel; }
    CConnectionData* Connection() const { return m_connection; }
    CProxyProcessorLogin& Login() { return m_login; }
    CProxyProcessorServerControl& Control() { return m_control; }
    void UpdateConnectTickCount();
    int64_t GetConnectTickCountDelta() const;
    void CloseConnection();

private:
    CProxyServer* m_server = nullptr;
    CNetworkKernel* m_kernel = nullptr;
    CConnectionData* m_connection = nullptr;
    CProxyProcessorBase* m_activeProcessor = nullptr;
    CProxyProcessorLogin m_login;
    CProxyProcessorServerControl m_control;
    int64_t m_connectTime = 0;
    bool m_open = false;
};

// Accepted connections that have not sent their login head yet.
class CProxyBeforeLoginMap {
public:
    static unsigned AddConnection(CProxyServerConnectProcessor* processor);
    static bool DeleteConnection(unsigned index);
    static void CheckConnections(CNetworkKernel* kernel, int64_t waitMs);
    static size_t Size() { return m_conDataMap.size(); }

private:
    static std::map<unsigned, CProxyServerConnectProcessor*> m_conDataMap;
    static unsigned m_dwCurIndex;
};

// The control connections of camera servers, by UIN.
class CProxyConnections {
public:
    // A newer control connection of a UIN closes the older one.
    static bool AddServerControl(CProxyProcessorServerControl* control);
    // Erases the UIN's entry only when it points to control.
    static void RemoveServerControl(CProxyProcessorServerControl* control);
    static CProxyProcessorServerControl* GetServerControl(long long uin);
    static void CloseServerControl(long long uin);
    static void CloseAll();
    static void CheckServerControlPingTimeout(int64_t now, int64_t timeoutMs);
    static size_t ServerCount() { return m_controls.size(); }
    // UINs below this are camera servers; the others are other controls.
    static constexpr long long kServerUinLimit = 1000000000000LL;
    // At most limit camera-server control connections; 0 or less: no limit.
    static void SetConnectionLimit(int limit);
    // Writes the counts to name inside folder (no other place: name is a
    // plain file name, and a link there is not followed).
    static bool PrintStats(const std::string& folder, const std::string& name);

private:
    static std::map<long long, CProxyProcessorServerControl*> m_controls;
    static int m_limit;
};
