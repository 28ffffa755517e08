// The control processor of the main relay connection:
// requests for data connections (104), pings both ways (105), detection
// subscriptions (106), manual recording (107, 108) and JSON commands (1001).
//
// Everything runs on the network kernel's I/O thread: receive completions,
// the relay client's ping (a kernel user event) and the cloud session's
// sender. The control processor has at most one packet in flight.
#pragma once

#include <cstdint>
#include <string>

#include <NetworkKernel/DataPacket.h>
#include <NetworkKernel/ProxyDataPacket.h>

#include "proxy_client/ProxyClientProcessorBase.h"

class CProxyClientProcessorControl : public CProxyClientProcessorBase, public CPacketRecieverDirectCallback {
public:
    enum : uint32_t {
        kNewConnection = 104,
        kPing = 105,
        kSubscribeDetection = 106,
        kStartArchive = 107,
        kStopArchive = 108,
        // Relay to server, before it closes the control connection: another
        // server took the account; its address, NUL-ended. Servers that do
        // not know it ignore it as any unknown command.
        kAccountTaken = 109,
        kJsonCommand = 1001,
    };
    static constexpr uint32_t kMaxCameras = 1024;

    CProxyClientProcessorControl();

    int OnCreate(CProxyClientProcessor* owner) override;
    int OnSwitch(CConnectionData* conn) override;
    int OnRecvOperationComplete(CConnectionData* conn, unsigned char* data, unsigned int length) override;
    int OnSendOperationComplete(CConnectionData*) override { return 1; }
    void OnClosingConnection(CConnectionData*) override {}
    // Commands the table does not name: accepted and ignored.
    virtual int OnProcessDataPacket() { return 1; }
    void OnGetDataBlockLength(unsigned char* header, unsigned int& length) override;

    // Dispatches the received packet; false closes the control connection.
    bool ProcessDataPacket();
    bool ProcessRequestNewProxyConnection();
    bool SendRequest();
    bool RequestProxyPing();
    bool IsProxyPingInProgress() const { return m_llPingSentMono != 0; }
    // True while no ping waits, or the waiting one is younger than the
    // answer time-out (monotonic clock).
    bool CheckPingAnswerTimeout() const;
    bool IsNetworkChanged() const { return false; }

    CProxyDataPacket& SendPacket() { return m_sendPacket; }
    CProxyDataPacket& RecvPacket() { return m_recvPacket; }
    CConnectionData* Connection() const { return m_lpConnection; }

private:
    // "the cloud link to host:port" of the owner's client.
    std::string LinkName() const;
    CPacketRecieverDirect m_receiver;
    CProxyDataPacket m_sendPacket;
    CProxyDataPacket m_recvPacket;
    CConnectionData* m_lpConnection;
    long long m_llPingSentMono;  // 0: no ping waits
    long long m_llPingAnswerTimeout;
    uint32_t m_bOversize;  // the last header announced more than a packet may hold
    unsigned int m_cameras[kMaxCameras];
};
