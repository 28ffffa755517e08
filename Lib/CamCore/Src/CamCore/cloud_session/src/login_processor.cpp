#include "cloud_session/login_processor.h"

#include <cstring>

#include <NetworkKernel/ConnectionData.h>
#include <NetworkKernel/NetworkKernel.h>
#include <cc_streams/media_stream_manager.h>
#include <proxy_client/ProxyClientProcessor.h>

#include "cs_log.h"

CCamCoreLoginProcessor::CCamCoreLoginProcessor(const cloud_session::SessionEnv& env)
    : m_env(env), m_processor(env) {}

CCamCoreLoginProcessor::~CCamCoreLoginProcessor() {}

int CCamCoreLoginProcessor::OnCreate(CProxyClientProcessor* owner) {
    m_connectionType = 0;
    m_lpOwner = owner;
    if (!m_sendPacket.Create(8, kMaxLogin, 1)) {
        CS_LOG(Error) << "the cloud link: a viewer's login buffer cannot be made (out of memory?)";
        return 0;
    }
    if (!m_recvPacket.Create(8, kMaxLogin, 1)) {
        CS_LOG(Error) << "the cloud link: a viewer's login buffer cannot be made (out of memory?)";
        return 0;
    }
    if (!m_processor.OnCreate(owner)) {
        CS_LOG(Debug) << "CCamCoreLoginProcessor::OnCreate: video processor create error!";
        return 0;
    }
    return 1;
}

void CCamCoreLoginProcessor::OnDestroy() { m_processor.OnDestroy(); }

int CCamCoreLoginProcessor::OnConnected(CConnectionData* conn, unsigned int* startReceive) {
    m_bLoginAccepted = 0;
    m_sendPacket.m_dwDataLen = 0;
    m_recvPacket.m_dwDataLen = 0;
    m_connectionType = m_lpOwner ? m_lpOwner->Login().requestValue : 0;
    if (m_connectionType != 1) {
        *startReceive = 0;
        CS_LOG(Warning) << "a viewer's connection through the cloud link is of kind " << m_connectionType
                        << ", which this server does not serve; it is closed";
        return 0;
    }
    m_receiver.Init(&m_recvPacket, conn, this);
    *startReceive = 1;
    return 1;
}

int CCamCoreLoginProcessor::RecvDataPacket() { return m_receiver.RecvPacket(); }

void CCamCoreLoginProcessor::OnGetDataBlockLength(unsigned char* header, unsigned int& length) {
    uint32_t announced = proxy_client::ReadU32(header + 4);
    if (announced >= kMaxLogin) announced = 0;
    m_recvPacket.m_dwDataLen = announced;
    length = announced;
}

int CCamCoreLoginProcessor::CheckRecvComplete(unsigned char*, unsigned int, unsigned int* complete) {
    return m_receiver.OnDataRcvd(complete);
}

int CCamCoreLoginProcessor::OnProcessDataPacket(unsigned int* receiveNext) {
    *receiveNext = 0;
    if (m_connectionType == 1 && m_recvPacket.Command() == 3) return ProcessLogin() ? 1 : 0;
    CS_LOG(Warning) << "a viewer through the cloud link sent command " << m_recvPacket.Command()
                    << " before its login; its connection is closed";
    return 0;
}

bool CCamCoreLoginProcessor::ProcessLogin() {
    m_bLoginAccepted = CheckLoginStrings(m_recvPacket.Data(), m_recvPacket.m_dwDataLen) ? 1 : 0;
    if (!m_bLoginAccepted) CS_LOG(Trace) << "CCamCoreLoginProcessor::ProcessLogin: Error process login!";
    m_sendPacket.SetCommand(3);
    m_sendPacket.m_dwDataLen = 0;
    uint8_t b[4];
    if (m_bLoginAccepted) {
        proxy_client::WriteU32(b, 1);
        m_sendPacket.Append(b, 4);
        const int count = m_env.streams ? m_env.streams->GetStreamCount() : 0;
        proxy_client::WriteU32(b, static_cast<uint32_t>(count > 0 ? count : 0));
        if (!m_sendPacket.Append(b, 4)) {
            CS_LOG(Debug) << "CCamCoreLoginProcessor::ProcessLogin: Pack error!";
            return false;
        }
    } else {
        proxy_client::WriteU32(b, 0);
        m_sendPacket.Append(b, 4);
        CS_LOG(Warning) << "a viewer's login through the cloud link does not parse (" << m_recvPacket.m_dwDataLen
                        << " bytes); it is refused";
    }
    if (!SendRequest()) {
        CS_LOG(Debug) << "CCamCoreLoginProcessor::ProcessLogin: Send error!";
        return false;
    }
    return true;
}

bool CCamCoreLoginProcessor::CheckLoginStrings(const unsigned char* data, uint32_t n) {
    // Two strings, each at most 63 bytes and ended by a NUL.
    const uint32_t first = n < 64 ? n : 64;
    const void* nul = first ? std::memchr(data, 0, first) : nullptr;
    if (!nul) return false;
    const uint32_t k = static_cast<uint32_t>(static_cast<const unsigned char*>(nul) - data) + 1;
    const uint32_t rest = n - k < 64 ? n - k : 64;
    return rest && std::memchr(data + k, 0, rest);
}

bool CCamCoreLoginProcessor::SendRequest() {
    if (!m_lpConnection || !m_lpConnection->m_lpNetworkKernel) return false;
    if (IsBusySending(m_lpConnection)) {
        CS_LOG(Debug) << "CCamCoreLoginProcessor::SendRequest(): Send request! m_bSending = TRUE!";
        return false;
    }
    m_sendPacket.StoreLength();
    if (!m_lpConnection->m_lpNetworkKernel->SendData(m_lpConnection, m_sendPacket.Header(),
                                                     8 + m_sendPacket.m_dwDataLen)) {
        CS_LOG(Debug) << "CCamCoreLoginProcessor::SendRequest(): Send request error! Maybe connection closed!";
        return false;
    }
    return true;
}

int CCamCoreLoginProcessor::OnAllSendComplete() {
    if (!m_bLoginAccepted) return 0;
    return m_lpOwner ? m_lpOwner->SwitchProcessor(&m_processor) : 0;
}
