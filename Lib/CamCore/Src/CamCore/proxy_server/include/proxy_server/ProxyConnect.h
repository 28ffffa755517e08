// One accepted relay connection: its login (the CONNECT head, the session's
// answer, the 200, 401 or 429 reply) and the role it takes afterwards. One
// connect processor serves a slot of the relay's pool, connection after
// connection; everything here runs on the kernel's I/O thread except
// OnSessionProcessed.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <json/value.h>

#include "utils/log_limit.h"

#include <NetworkKernel/ConnectionData.h>
#include <NetworkKernel/DataPacket.h>
#include <NetworkKernel/HttpReciever.h>
#include <NetworkKernel/SendRequestQueue.h>

#include "proxy_client/ProxyControl.h"
#include "proxy_client/ProxyLogin.h"
#include "proxy_server/CamCoreEventRead.h"
#include "proxy_server/ProxyData.h"
#include "proxy_server/ProxyProcessorBase.h"
#include "proxy_server/ProxySession.h"
#include "proxy_server/ReservedServerDataPool.h"

class CProxyServer;
class CProxyServerConnectProcessor;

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
    void OnSessionProcessed(CProxySessionBase::ProxySessionResult result, int64_t retryAfterMs = 0) override;
    void OnUserCallbackComplete(unsigned int type, CallbackUserData* data) override;

    bool RegisterConnection();
    // Client registration; with mayWait the client waits for the server's
    // control connection when there is none yet.
    bool ContinueRegisterClientConnection(bool mayWait);
    bool DisconnectWaitingClientConnection();
    bool SendProxyLoginSuccess();
    bool SendProxyLoginError(const char* reason);
    // 409: a camera server's control login for an account whose control
    // connection another server holds, alive (it pinged within the ping
    // time-out). The relay's line about it is one a minute per account.
    // 429 with Retry-After: the login was not checked (for the rate of its
    // address, or not in time); its password may well be right.
    bool SendProxyLoginTooMany(int64_t retryAfterMs, const char* why = "Too many logins wait for their check");
    void ProcessSessionDisconnect(bool reportServer);
    void DeleteFromBeforeLoginMap();
    // Logins whose session has not answered within waitMs are told to try
    // again (429 with Retry-After): nothing said their secret was wrong.
    static void CheckSessionTimeouts(int64_t now, int64_t waitMs);

    const ProxyHttpLoginRequest& Request() const { return m_request; }
    long long RequestUin() const { return m_request.Uin(); }
    unsigned RequestId() const { return m_request.Id(); }
    void SetRequestId(unsigned id) { m_request.SetId(id); }
    bool Accepted() const { return m_accepted; }
    long long SessionId() const { return m_sessionId; }  // kernel thread
    // Nothing of a login came: not a byte at all, or over TLS not a byte
    // through the ended handshake; *since: from when (the accept, the
    // handshake's end). A handshake under way is no silence: its client is
    // logging in.
    bool Silent(int64_t* since) const;

    static long long SessionIdCounter;

private:
    struct SessionAnswer : CallbackUserData {
        SessionAnswer(long long id, int r, int64_t after) : sessionId(id), result(r), retryAfterMs(after) {}
        void Delete() override { delete this; }
        long long sessionId;
        int result;
        int64_t retryAfterMs;
    };
    bool SendHttpData(const std::string& text);

    CHTTPRecieverDirect m_httpReceiver;
    unsigned char m_headerBuffer[kHeaderBufferSize] = {};
    bool m_accepted = false;
    bool m_heard = false;  // a byte of the head came
    // A viewer refused by its session waits as a known one would for the
    // account's server, then hears 401.
    bool m_refuseAfterWait = false;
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

// The role of an accepted camera server control connection: reads the
// server's packets, answers its pings, asks it for data connections and
// holds its pool of them. Requests go out through a bounded queue of
// packets, one send in flight. Kernel thread only.
class CProxyProcessorServerControl : public CProxyProcessorBase,
                                     public CPacketRecieverDirectCallback,
                                     public CSendRequestQueueCallback<CProxyDataPacket>,
                                     public CCamCoreEventReadCallback {
public:
    static constexpr uint32_t kMaxPayload = 4u << 20;
    static constexpr unsigned kSendQueueSize = 128;
    static constexpr size_t kMaxHostLength = 127;

    ~CProxyProcessorServerControl() override;
    void Init(CProxyServerConnectProcessor* owner);
    bool Activate(const ProxyHttpLoginRequest& request);
    int NKOnRecvOperationComplete(CConnectionData*, unsigned char* data, unsigned int length) override;
    int NKOnSendOperationComplete(CConnectionData*) override;
    void NKOnClosingConnection(CConnectionData*) override;
    void CloseConnection() override;
    // Another server took the account (the registry has dropped this one):
    // tells this server who, at taker, then closes once that is sent.
    void CloseForTaker(const std::string& taker);
    void ForceCloseConnection();
    void OnGetDataBlockLength(unsigned char* header, unsigned int& length) override;

    CProxyDataPacket* OnNewSendData() override;
    void OnDeleteSendData(CProxyDataPacket* packet) override;
    int SendNextData(CProxyDataPacket* packet) override;

    void OnEventVideoStreamConnected(int stream, unsigned state, unsigned error) override;
    void OnEventVideoStreamInfoChanged(VIDEO_STREAM_INFO* info, unsigned error) override;
    void OnEventMotionStart(int camera, long long time, unsigned error) override;
    void OnEventSoundStart(int camera, long long time) override;
    void OnEventDetectStop(int camera) override;
    void OnEventSensorAdded(const ProxyProtocol::SensorAddedMessage::Data& data) override;
    void OnEventSensorValue(const ProxyProtocol::SensorValueMessage::Data& data) override;

    bool RequestNewConnection(unsigned connectionId, unsigned value);
    bool RequestPingAnswer();
    // A null list or a count of 0 subscribes every camera.
    bool SubscribeToMotionDetection(const unsigned* cameras, unsigned count, unsigned start);
    bool StartArchive(unsigned camera, long long value);
    bool StopArchive(unsigned camera);
    bool PassCommand(const Json::Value& command);
    // A server's JSON command: text and its zero byte within this many bytes.
    static constexpr uint32_t kMaxJsonCommand = 131073;

    enum class Received { kPing, kHandled, kRefused };
    // What one packet from a server is: a ping (to be answered), handled
    // (events to events, the rest to session) or refused (the connection
    // closes). Keeps no state.
    static Received DispatchServerPacket(const CProxyDataPacket& packet, long long uin,
                                         CProxySessionBase* session, CCamCoreEventReadCallback* events);

    long long Uin() const { return m_uin; }
    bool IsCamcore() const { return m_uin < 1000000000000LL; }
    // Cleared when the registry closes this connection for a newer one of
    // the same UIN: its end is then no server going offline.
    bool ReportOffline() const { return m_reportOffline; }
    void SetReportOffline(bool v) { m_reportOffline = v; }
    int64_t LastPing() const { return m_lastPing; }
    bool Closing() const { return m_closing; }
    const std::string& Host() const { return m_host; }
    unsigned Port() const { return m_port; }
    CProxyServerConnectProcessor* Owner() const { return m_owner; }

    // The pool's operations, for the other processors.
    CReservedServerDataPool& Pool() { return m_reservedPool; }
    void CloseReservedConnectionsPool() { m_reservedPool.CloseAllConnections(); }
    // Retries a queued request whose kernel event could not be queued.
    void KickSendQueue();

private:
    bool ProcessPacket();
    CProxySessionBase* Session() const;
    CProxyDataPacket* EnterPacket(uint32_t command);

    CProxyServerConnectProcessor* m_owner = nullptr;
    long long m_uin = 0;
    bool m_serverReady = false;
    bool m_reportOffline = false;
    bool m_closing = false;
    bool m_leaving = false;  // told the account was taken; closes when that is sent
    int64_t m_lastPing = 0;
    int64_t m_lastClockSyncTime = 0;  // wall ms; 0: none sent on this slot
    std::string m_host;
    unsigned m_port = 0;
    CProxyDataPacket m_packet;
    CPacketRecieverDirect m_reader;
    CSendRequestQueue<CProxyDataPacket> m_sendQueue;
    bool m_queueMade = false;
    CReservedServerDataPool m_reservedPool;
};

class CProxyServerConnectProcessor : public CCallbackNetworkKernel {
public:
    static constexpr unsigned kBufferSize = 65536;

    ~CProxyServerConnectProcessor() override;
    bool Create(CProxyServer* server, CConnectionData* slot);
    void NKDelete() override { delete this; }
    void NKOnInConnection(CConnectionData*) override;
    int NKOnRecvOperationComplete(CConnectionData*, unsigned char* data, unsigned int length) override;
    int NKOnSendOperationComplete(CConnectionData*) override;
    int NKOnUserOperationComplete(CConnectionData*, unsigned int id, void* data) override;
    void NKOnClosingConnection(CConnectionData*) override;

    bool RegisterServerControlConnection(const ProxyHttpLoginRequest& request);
    bool RegisterServerDataConnection(unsigned id, long long uin);
    bool RegisterClientDataConnection(unsigned id, long long uin);
    // Pairs the server data connection id with the client that waits for
    // it, if any. False: the pairing failed (both are closed).
    bool PairWaitingClient(unsigned id);
    bool ActivateClientConnection();
    bool ContinueRegisterClientConnection() { return m_login.ContinueRegisterClientConnection(false); }
    bool DisconnectWaitingClientConnection() { return m_login.DisconnectWaitingClientConnection(); }
    void SetServerReady();
    // A server's events, from its control processor, for the relay server.
    void OnEventVideoStreamConnected(long long uin, int stream, unsigned state, unsigned error);
    void OnEventVideoStreamInfoChanged(long long uin, VIDEO_STREAM_INFO* info, unsigned error);
    void OnEventMotionStart(long long uin, int camera, long long time, unsigned error);
    void OnEventSoundStart(long long uin, int camera, long long time);
    void OnEventDetectStop(long long uin, int camera);
    void OnEventSensorAdded(long long uin, const ProxyProtocol::SensorAddedMessage::Data& data);
    void OnEventSensorValue(long long uin, const ProxyProtocol::SensorValueMessage::Data& data);
    long long GetUIN() const { return m_login.RequestUin(); }
    unsigned GetConnectionId() const { return m_login.RequestId(); }
    // The data buffer of the connection's relay role; allocated on first use.
    unsigned char* Buffer();
    // The relay role's next receive: into a buffer the kernel lends while
    // lend holds and the kernel can (kLentBufferSize at most; else lend is
    // cleared), or into Buffer() (kBufferSize at most). As the kernel's
    // receive answers.
    int Receive(bool& lend);

    CProxyServer* Server() const { return m_server; }
    CNetworkKernel* Kernel() const { return m_kernel; }
    CConnectionData* Connection() const { return m_connection; }
    CProxyProcessorLogin& Login() { return m_login; }
    CProxyProcessorServerControl& Control() { return m_control; }
    CProxyProcessorClientData& ClientData() { return m_clientData; }
    CProxyProcessorServerData& ServerData() { return m_serverData; }
    bool IsOpen() const { return m_open; }
    // The address the connection comes from (empty when unknown).
    const std::string& PeerAddress() const { return m_peer; }
    // The login passed: the connection no longer counts against its
    // address's share of connections without one.
    void PassGate();
    void UpdateConnectTickCount();
    int64_t GetConnectTickCountDelta() const;
    // When the connection came (or its wait began again), ProxyNowMs.
    int64_t ConnectTime() const { return m_connectTime; }
    void CloseConnection();

private:
    CProxyServer* m_server = nullptr;
    CNetworkKernel* m_kernel = nullptr;
    CConnectionData* m_connection = nullptr;
    CProxyProcessorBase* m_activeProcessor = nullptr;
    CProxyProcessorLogin m_login;
    CProxyProcessorServerControl m_control;
    CProxyProcessorClientData m_clientData;
    CProxyProcessorServerData m_serverData;
    int64_t m_connectTime = 0;
    bool m_open = false;
    std::string m_peer;
    bool m_gated = false;  // counted in CProxyLoginGate as without a login
    unsigned char* m_buffer = nullptr;
};

// The relay's connections, and those of them without a passed login per
// source address. One address holds at most a sixteenth of the relay's
// connections without a login (8 at least); once all but the last eighth of
// them are open, a further connection is taken only from an address that
// holds none, so that idle or failing connections from a few addresses never
// keep the others out. Kernel thread only.
class CProxyLoginGate {
public:
    // At the relay's start: forgets every count.
    static void Reset(unsigned maxConnections);
    // A new connection from address; false: it is to be closed at once
    // (said through lines).
    static bool Admit(const std::string& address, utils::LogTally& lines);
    // The relay's connections open now.
    static unsigned Open() { return m_open; }
    // The login of a connection Admit took has passed.
    static void Passed(const std::string& address);
    // A connection that ends; withoutLogin: one that Admit took and that
    // has not passed.
    static void Closed(const std::string& address, bool withoutLogin);

private:
    static unsigned PerAddress();
    struct Entry {
        unsigned held = 0;
    };
    static std::map<std::string, Entry> m_entries;
    static unsigned m_open;
    static unsigned m_capacity;
};

// Accepted connections that have not sent their login head yet, in the
// order they came.
class CProxyBeforeLoginMap {
public:
    static unsigned AddConnection(CProxyServerConnectProcessor* processor);
    static bool DeleteConnection(unsigned index);
    // Closes the connections without a login head after waitMs, counted
    // over TLS from the handshake's end, and those whose TLS handshake has
    // not ended after handshakeMs (waitMs if longer); their lines go
    // through lines. One whose bytes wait in its socket unread stays until
    // they are read. oldestOnly: stops at the first plain one that has not
    // waited that long (those after it came later). Returns the earliest
    // time (ProxyNowMs) at which a connection open now or accepted later
    // may be over its wait, were waitMs as short as leastWaitMs: no check
    // before then can close one.
    static int64_t CheckConnections(CNetworkKernel* kernel, int64_t waitMs, int64_t handshakeMs,
                                    int64_t leastWaitMs, utils::LogTally& lines, bool oldestOnly);
    // The relay is full (capacity connections): closes the connection
    // silent longest (see CProxyProcessorLogin::Silent), so that
    // a new one takes its place. A connection in its TLS handshake or part
    // way through its head is never taken: it is logging in, and the login
    // wait bounds it, nor one whose bytes wait in its socket unread. False:
    // there is none.
    static bool MakeRoom(CNetworkKernel* kernel, unsigned capacity, utils::LogTally& lines);
    static size_t Size() { return m_conDataMap.size(); }

private:
    static std::map<unsigned, CProxyServerConnectProcessor*> m_conDataMap;
    static unsigned m_dwCurIndex;
};

// The relay's registry: per UIN the server's control connection and the
// data connections of that UIN that are paired, and all paired clients by
// client id. An entry is only erased by the one it points to.
class CProxyConnections {
public:
    struct SERVER_CONTROL {
        CProxyProcessorServerControl* control = nullptr;  // null: placeholder
        std::map<long long, CProxyProcessorServerData*> data;
        unsigned lastDataId = 0;
        size_t walkSlot = 0;  // its place in m_walk
    };

    // A newer control connection of a UIN closes the older one, which is
    // told first where the account went. False only when the limit refuses
    // a camera server.
    static bool AddServerControl(CProxyProcessorServerControl* control);
    static bool AddServerControl(long long uin, CProxyProcessorServerControl* control);
    // Closes the UIN's entry: its pool, its paired connections and its
    // control connection.
    static void CloseServerControl(long long uin);
    // Erases the UIN's entry (closing its paired connections) only when it
    // points to control.
    static void RemoveServerControl(CProxyProcessorServerControl* control);
    // A replaced control that waits for its notice to go, since `since`;
    // the tick closes it kLeavingMs later at the latest.
    static void AddLeaving(CProxyProcessorServerControl* control, int64_t since);
    static constexpr int64_t kLeavingMs = 5000;
    static CProxyProcessorServerControl* GetServerControl(long long uin);
    static bool AddServerData(CProxyProcessorServerData* data, unsigned& id);
    static bool CloseServerData(CProxyProcessorServerData* data);
    static unsigned GetAllServerDataCount();
    static bool AddClientData(CProxyProcessorClientDataBase* client, unsigned& id);
    static bool CloseClientData(CProxyProcessorClientDataBase* client);
    static size_t ClientCount() { return m_clientDataMap.size(); }
    static void CloseAll();
    // The tick's checks of every camera-server control: a control that sent
    // no ping for pingTimeoutMs is closed; the others' reserved data
    // connections are checked for their time-outs and keep-alives; then
    // each control's send queue is kicked.
    static void CheckServerControls(int64_t now, int64_t pingTimeoutMs);
    // The lowest camera-server UINs, at most count of them.
    static std::vector<long long> GetRandomUINs(unsigned count);
    static void DropSomeCTLs(unsigned count);
    static size_t ServerCount();
    // UINs below this are camera servers; the others are other controls.
    static constexpr long long kServerUinLimit = 1000000000000LL;
    // At most limit camera-server control connections; 0 or less: no limit.
    static void SetConnectionLimit(int limit);
    // Writes the counts to name inside folder (no other place: name is a
    // plain file name, and a link there is not followed).
    static bool PrintStats(const std::string& folder, const std::string& name);
    // The reserved data connections of every server, as a table in the log.
    static void PrintReservedConnections();

private:
    static void CloseAllServerClientDataProcessors(SERVER_CONTROL& entry);
    using ControlMap = std::map<long long, SERVER_CONTROL>;
    // Erases the entry, counting it, and clears its place in m_walk.
    static void EraseServerControl(ControlMap::iterator it);
    // Drops m_walk's cleared places, unless the tick walks it.
    static void CompactWalk();

    static ControlMap m_serverControlMap;
    static uint64_t m_serverControlsRemoved;  // entries removed from the map, ever
    // The map's entries (key and node) in a row, for the tick: read from
    // the row, the nodes' misses overlap, where a walk of the tree waits for
    // each node before it knows the next (at 10,000 controls, three
    // quarters of the tick). Null: erased since the last compaction.
    static std::vector<std::pair<long long, SERVER_CONTROL*>> m_walk;
    static size_t m_walkCleared;
    static bool m_walking;
    static std::map<CProxyProcessorServerControl*, int64_t> m_leaving;
    static std::map<unsigned, CProxyProcessorClientDataBase*> m_clientDataMap;
    static unsigned m_dwCurClientMapId;
    static int m_limit;
};
