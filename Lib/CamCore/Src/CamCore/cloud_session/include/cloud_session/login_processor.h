// The session login of a data connection the relay asked for: one packet,
// command 3 with two NUL-ended strings; the reply {3, 8, 1, stream count} or
// {3, 4, 0}; after a good login, once the reply has gone out completely, the
// connection passes to the command processor carried inside. Kernel thread.
#pragma once

#include <cstdint>

#include <NetworkKernel/DataPacket.h>
#include <proxy_client/PacketProcessorBase.h>
#include <proxy_client/ProxyControl.h>

#include "cloud_session/processor.h"

class CCamCoreLoginProcessor : public CProxyClientProcessorPacketBase, public CPacketRecieverDirectCallback {
public:
    static const uint32_t kMaxLogin = 2056;

    explicit CCamCoreLoginProcessor(const cloud_session::SessionEnv& env);
    ~CCamCoreLoginProcessor() override;

    int OnCreate(CProxyClientProcessor* owner) override;
    void OnDestroy() override;
    int OnConnected(CConnectionData* conn, unsigned int* startReceive) override;
    void OnClosed() override {}
    int RecvDataPacket() override;
    int CheckRecvComplete(unsigned char* data, unsigned int length, unsigned int* complete) override;
    int OnProcessDataPacket(unsigned int* receiveNext) override;
    int OnAllSendComplete() override;
    void OnGetDataBlockLength(unsigned char* header, unsigned int& length) override;

    bool SendRequest();
    // The login payload holds its two NUL-ended strings of at most 63 bytes.
    static bool CheckLoginStrings(const unsigned char* data, uint32_t length);
    CCamCoreProcessor& Processor() { return m_processor; }

private:
    bool ProcessLogin();

    const cloud_session::SessionEnv& m_env;
    CPacketRecieverDirect m_receiver;
    uint32_t m_bLoginAccepted = 0;
    CProxyDataPacket m_sendPacket;
    CProxyDataPacket m_recvPacket;
    CCamCoreProcessor m_processor;
    uint32_t m_connectionType = 0;
};
