// The remote service tunnel: one TCP service reached through the relay.
// CRemoteServiceServer is a relay client of its own (own account, own
// network kernel); each logged-in data connection gets a CServiceProcessor,
// which connects the service through CRemoteServiceClient and then passes
// bytes both ways, one 2048-byte buffer per direction: a side reads again
// only when its last bytes have left on the other side, so a slow reader
// stops the other end.
//
// Two target modes: a fixed service host and port, or a target named by the
// relay's first packet on each data connection, which must be one of the
// targets listed when the server was made (none listed: none taken).
//
// CRemoteServiceServer2::Start and Stop run on the caller's thread (Stop
// blocks up to 5 s for the relay side, 3 s for the service side, then for
// the kernel's stop). Everything else runs on the server kernel's I/O thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <NetworkKernel/ConnectionDataPool.h>
#include <NetworkKernel/DataPacket.h>
#include <NetworkKernel/NetworkKernelSSL.h>

#include "proxy_client/ProxyClient.h"
#include "proxy_client/ProxyControl.h"

class CRemoteServiceServer;

// The target packet's payload: a host of at most 127 characters ended by a
// NUL, then the port as a little-endian u32. False when either is missing.
bool ParseTunnelTarget(const unsigned char* payload, uint32_t size, std::string* host, int* port);

// How the two sides of one tunnel drive each other (no ownership).
class CDataExchangerBase {
public:
    virtual void SetPairDataExchange(CDataExchangerBase* pair) = 0;
    virtual int RecvData() = 0;
    virtual int SendData(unsigned char* data, unsigned int length) = 0;
    // Closes this side and the other side.
    virtual void CloseConnection() = 0;

protected:
    ~CDataExchangerBase() {}
};

class CRemoteServiceClientProcessor : public CCallbackNetworkKernel, public CDataExchangerBase {
public:
    void NKDelete() override { delete this; }
    void NKOnOutConnection(CConnectionData* conn, unsigned int ok) override;
    int NKOnRecvOperationComplete(CConnectionData* conn, unsigned char* data, unsigned int len) override;
    int NKOnSendOperationComplete(CConnectionData* conn) override;
    void NKOnClosingConnection(CConnectionData* conn) override;
    void SetPairDataExchange(CDataExchangerBase* pair) override { m_lpPair = pair; }
    int RecvData() override;
    int SendData(unsigned char* data, unsigned int length) override;
    void CloseConnection() override;

    CDataExchangerBase* Pair() const { return m_lpPair; }
    // The relay side goes away before it was paired: forget it, end the
    // service connection (connected or not).
    void DropPair(CConnectionData* slot);

private:
    CDataExchangerBase* m_lpPair = nullptr;
    CConnectionData* m_lpConnection = nullptr;
    unsigned char m_buffer[2048];
};

class CRemoteServiceClient : public CConnectionDataPoolCallback {
public:
    CCallbackNetworkKernel* CreateCallbackNetworkKernel(CConnectionData*) override {
        return new CRemoteServiceClientProcessor();
    }
    void DestroyCallbackNetworkKernel(CCallbackNetworkKernel* cb) override { cb->NKDelete(); }
    void DestroyDataPoolComplete() override { m_poolClosed.SetCondition(); }

    int Start(unsigned int connectionCount, CNetworkKernel* kernel);
    void Stop();
    int Connect(const char* host, int port, CDataExchangerBase* pair);
    // I/O thread: every service connection still waiting for pair forgets it.
    void DropPair(CDataExchangerBase* pair);

private:
    CConnectionDataPool m_pool;
    CNetworkKernel* m_lpNetworkKernel = nullptr;
    CConditionWait m_poolClosed;
    bool m_bStarted = false;
};

class CServiceProcessor : public CProxyClientProcessorBase,
                          public CDataExchangerBase,
                          public CPacketRecieverDirectCallback {
public:
    void Init(CRemoteServiceServer* server, unsigned int targetMode);
    int OnCreate(CProxyClientProcessor* owner) override;
    void OnDestroy() override;
    int OnSwitch(CConnectionData* conn) override;
    int OnRecvOperationComplete(CConnectionData* conn, unsigned char* data, unsigned int length) override;
    int OnSendOperationComplete(CConnectionData* conn) override;
    void OnClosingConnection(CConnectionData* conn) override;
    void SetPairDataExchange(CDataExchangerBase* pair) override;
    int RecvData() override;
    int SendData(unsigned char* data, unsigned int length) override;
    void CloseConnection() override;
    void OnGetDataBlockLength(unsigned char* header, unsigned int& length) override;

private:
    CRemoteServiceServer* m_lpServer = nullptr;
    CNetworkKernel* m_lpNetworkKernel = nullptr;
    CDataExchangerBase* m_lpPair = nullptr;
    CConnectionData* m_lpConnection = nullptr;
    unsigned char m_buffer[2056];
    uint32_t m_dwTargetMode = 0;
    uint32_t m_dwHaveSettings = 0;
    CProxyDataPacket m_packet;
    CPacketRecieverDirect m_reciever;
};

class CRemoteServiceServer : public CProxyClientBase, public CCallbackStopComplete {
public:
    typedef std::vector<std::pair<std::string, int>> Targets;

    // Fixed target.
    CRemoteServiceServer(const char* serviceHost, int servicePort, int connectionCount);
    // Target from the relay, limited to the listed targets.
    explicit CRemoteServiceServer(int connectionCount, const Targets& allowed = Targets());
    ~CRemoteServiceServer() override;

    int Start(long long uin, const char* password);
    void Stop();

    int OnStart() override;
    void OnStop() override {}
    void OnClosingConnection(unsigned int isMain, unsigned int remaining) override;
    using CProxyClientBase::OnClosingConnection;
    CProxyClientProcessorBase* AllocUserProxyClientProcessor() override;
    void DeleteUserProxyClientProcessor(CProxyClientProcessorBase* p) override { delete p; }
    int GetProxyClientType() override { return 115; }
    void OnCallbackStopComplete(unsigned int id) override;

    CRemoteServiceClient& Client() { return m_client; }
    const std::string& ServiceHost() const { return m_serviceHost; }
    int ServicePort() const { return m_servicePort; }
    bool IsAllowedTarget(const std::string& host, int port) const;

private:
    CRemoteServiceClient m_client;
    CNetworkKernelSSL m_networkKernel;
    CConditionWait m_stopWait;
    std::string m_serviceHost;
    int m_servicePort;
    int m_connectionCount;
    uint32_t m_dwTargetMode;
    Targets m_allowed;
    bool m_bKernelUp = false;
};

class CRemoteServiceServer2 {
public:
    struct Settings {
        std::string proxyHost = kDefaultRelayHost;
        int proxyPort = 443;
        int connectionCount = 10;
        std::string serviceHost = "127.0.0.1";
        int servicePort = 22;
        int uinHighByte = 1;
        uint64_t uin = 0;
        std::string password;
    };

    CRemoteServiceServer2();
    ~CRemoteServiceServer2();
    bool Start(const Settings& settings);
    void Stop();

    // The running server (tests), or null.
    CRemoteServiceServer* Server();

private:
    struct Private;
    std::unique_ptr<Private> d_;
};
