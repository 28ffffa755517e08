// The base of the processors that exchange relay packets over a logged-in
// data connection. A complete incoming packet is processed only while
// nothing is being sent on the connection; a packet that completes during a
// send waits for that send's completion. Runs on the network kernel's I/O
// thread; no lock.
#pragma once

#include <cstdint>

#include "proxy_client/ProxyClientProcessorBase.h"

class CProxyClientProcessorPacketBase : public CProxyClientProcessorBase {
public:
    CProxyClientProcessorPacketBase() : m_bPacketPending(0), m_lpConnection(nullptr) {}

    void OnDestroy() override = 0;
    int OnSwitch(CConnectionData* conn) override;
    int OnRecvOperationComplete(CConnectionData* conn, unsigned char* data, unsigned int length) override;
    int OnSendOperationComplete(CConnectionData* conn) override;
    void OnClosingConnection(CConnectionData* conn) override;
    int OnUserOperationComplete(CConnectionData* conn, unsigned int id, void* data) override;

    // Binds the receiver; *startReceive 1 asks for the first receive at once.
    virtual int OnConnected(CConnectionData* conn, unsigned int* startReceive) = 0;
    virtual void OnClosed() = 0;
    virtual int RecvDataPacket() = 0;
    // *complete 1 when a whole packet lies in the buffer.
    virtual int CheckRecvComplete(unsigned char* data, unsigned int length, unsigned int* complete) = 0;
    // *receiveNext exactly 1 asks for the next packet at once.
    virtual int OnProcessDataPacket(unsigned int* receiveNext) = 0;
    virtual int OnProcessUserOperation(unsigned int id, void* data);
    virtual int OnAllSendComplete() { return 1; }

    int ProcessDataPacket();
    uint32_t PacketPending() const { return m_bPacketPending; }

protected:
    uint32_t m_bPacketPending;
    CConnectionData* m_lpConnection;
};
