// The relay packet (an 8-byte little-endian header: command, payload length;
// then the payload) and the control processor of the main relay connection:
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

#include "proxy_client/ProxyClientProcessorBase.h"

namespace proxy_client {

// A relay packet: made with a header of 8 bytes. Writers set the command and
// append the payload; the sender stores the length just before sending.
class CProxyDataPacket : public CDataPacketBase {
public:
    static const uint32_t kHeaderSize = 8;
    uint32_t Command() const;
    void SetCommand(uint32_t command);
    uint32_t HeaderLength() const;
    void StoreLength();
    // Appends bytes; false when the packet cannot hold them.
    bool Append(const void* data, uint32_t size);
};

// Little-endian reads and writes of the relay link.
uint32_t ReadU32(const unsigned char* p);
int64_t ReadI64(const unsigned char* p);
void WriteU32(unsigned char* p, uint32_t v);
void WriteI64(unsigned char* p, int64_t v);

}  // namespace proxy_client

class CProxyClientProcessorControl : public CProxyClientProcessorBase, public CPacketRecieverDirectCallback {
public:
    enum : uint32_t {
        kNewConnection = 104,
        kPing = 105,
        kSubscribeDetection = 106,
        kStartArchive = 107,
        kStopArchive = 108,
        kJsonCommand = 1001,
    };
    static const uint32_t kMaxCameras = 1024;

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

    proxy_client::CProxyDataPacket& SendPacket() { return m_sendPacket; }
    proxy_client::CProxyDataPacket& RecvPacket() { return m_recvPacket; }
    CConnectionData* Connection() const { return m_lpConnection; }

private:
    CPacketRecieverDirect m_receiver;
    proxy_client::CProxyDataPacket m_sendPacket;
    proxy_client::CProxyDataPacket m_recvPacket;
    CConnectionData* m_lpConnection;
    long long m_llPingSentMono;  // 0: no ping waits
    long long m_llPingAnswerTimeout;
    uint32_t m_bOversize;  // the last header announced more than a packet may hold
    unsigned int m_cameras[kMaxCameras];
};
