#include "proxy_client/ProxyControl.h"

#include <algorithm>
#include <cstring>

#include <json/reader.h>
#include <NetworkKernel/NetworkKernel.h>

#include "pc_log.h"
#include "proxy_client/ProxyClient.h"
#include "proxy_client/ProxyClientProcessor.h"
#include "utils/sockaddr.h"
#include "utils/time.h"

using proxy_client::ReadI64;
using proxy_client::ReadU32;

namespace {

// Copies a NUL-ended text of at most `limit` bytes (NUL included) from
// data[*at, length); false when no NUL lies within the limit. *at moves
// behind the NUL.
bool TakeText(const unsigned char* data, uint32_t length, uint32_t* at, uint32_t limit, std::string* out) {
    const uint32_t left = length > *at ? length - *at : 0;
    const uint32_t n = left < limit ? left : limit;
    const void* nul = n ? std::memchr(data + *at, 0, n) : nullptr;
    if (!nul) return false;
    const uint32_t len = static_cast<uint32_t>(static_cast<const unsigned char*>(nul) - (data + *at));
    out->assign(reinterpret_cast<const char*>(data + *at), len);
    *at += len + 1;
    return true;
}

}  // namespace

std::string CProxyClientProcessorControl::LinkName() const {
    return m_lpOwner && m_lpOwner->Client() ? m_lpOwner->Client()->LinkName() : std::string("the cloud link");
}

CProxyClientProcessorControl::CProxyClientProcessorControl()
    : m_lpConnection(nullptr), m_llPingSentMono(0), m_llPingAnswerTimeout(5000), m_bOversize(0) {}

int CProxyClientProcessorControl::OnCreate(CProxyClientProcessor* owner) {
    if (!m_sendPacket.Storage() && !m_sendPacket.Create(8, 1024, 1)) {
        PC_LOG(Error) << "the cloud link: a connection's send buffer cannot be made (out of memory?)";
        return 0;
    }
    if (!m_recvPacket.Storage() && !m_recvPacket.Create(8, 1024, 1)) {
        PC_LOG(Error) << "the cloud link: a connection's receive buffer cannot be made (out of memory?)";
        return 0;
    }
    m_lpOwner = owner;
    return 1;
}

int CProxyClientProcessorControl::OnSwitch(CConnectionData* conn) {
    m_llPingSentMono = 0;
    m_bOversize = 0;
    m_sendPacket.m_dwDataLen = 0;
    m_recvPacket.m_dwDataLen = 0;
    m_lpConnection = conn;
    // The time-out was read (and checked) when the link started.
    if (m_lpOwner && m_lpOwner->Client()) m_llPingAnswerTimeout = m_lpOwner->Client()->Timings().pingAnswerTimeout;
    PC_LOG(Trace) << "CProxyClientProcessorControl::OnSwitch: " << (conn ? conn->m_iSocket : -1)
                  << ", PROXY_PING_ANSWER_TIMEOUT = " << m_llPingAnswerTimeout;
    m_receiver.Init(&m_recvPacket, conn, this);
    return m_receiver.RecvPacket();
}

void CProxyClientProcessorControl::OnGetDataBlockLength(unsigned char* header, unsigned int& length) {
    const uint32_t announced = ReadU32(header + 4);
    m_recvPacket.m_dwDataLen = announced;
    length = announced;
    if (!m_recvPacket.CheckRecvPacketData()) {
        // More than a packet may hold: the stream cannot stay in step, and the
        // receiver ends the connection on a length beyond the packet.
        PC_LOG(Error) << LinkName() << " is down: the relay's command " << ReadU32(header) << " announces "
                      << announced << " bytes, more than " << CDataPacketBase::kMaxRecvData << "; reconnecting";
        m_bOversize = 1;
        m_recvPacket.m_dwDataLen = 0;
        if (length <= m_recvPacket.DataCapacity()) length = m_recvPacket.DataCapacity() + 1;
    }
}

int CProxyClientProcessorControl::OnRecvOperationComplete(CConnectionData*, unsigned char*, unsigned int) {
    unsigned int complete = 0;
    if (!m_receiver.OnDataRcvd(&complete) || m_bOversize) return 0;
    if (!complete) return 1;
    if (!ProcessDataPacket()) {
        PC_LOG(Error) << LinkName() << " is down: the relay's command " << m_recvPacket.Command() << " ("
                      << m_recvPacket.m_dwDataLen << " bytes) could not be read or carried out; reconnecting";
        return 0;
    }
    return m_receiver.RecvPacket();
}

bool CProxyClientProcessorControl::ProcessDataPacket() {
    CProxyClientBase* client = m_lpOwner ? m_lpOwner->Client() : nullptr;
    if (!client) return false;
    const uint32_t length = m_recvPacket.m_dwDataLen;
    const unsigned char* data = m_recvPacket.Data();
    switch (m_recvPacket.Command()) {
        case kNewConnection: return ProcessRequestNewProxyConnection();
        case kPing:
            m_llPingSentMono = 0;
            if (length < 8) return true;
            return client->OnPing(ReadI64(data)) != 0;
        case kSubscribeDetection: {
            unsigned int* cameras = m_cameras;
            uint32_t count = 0;
            uint32_t at = 0;
            if (length >= 4) {
                count = ReadU32(data);
                at = 4;
                if (count > kMaxCameras) {
                    PC_LOG(Warning) << LinkName() << ": the relay's subscription to motion names " << count
                                    << " cameras, more than " << kMaxCameras;
                    return false;
                }
                for (uint32_t i = 0; i < count; ++i, at += 4) {
                    if (at + 4 > length) {
                        PC_LOG(Warning) << LinkName() << ": the relay's subscription to motion names " << count
                                        << " cameras and holds " << i;
                        return false;
                    }
                    cameras[i] = ReadU32(data + at);
                }
            } else {
                PC_LOG(Debug) << "DE_PROXY_SUBSCRIBE_DETECTION: Reading camera num failed";
            }
            uint32_t start = 1;
            if (at + 4 <= length && length >= 4) {
                start = ReadU32(data + at) ? 1 : 0;
            } else {
                PC_LOG(Debug) << "DE_PROXY_SUBSCRIBE_DETECTION: Reading bStartDetectors flag failed";
            }
            return client->OnSubscribeDetection(cameras, count, start) != 0;
        }
        case kStartArchive:
            PC_LOG(Trace) << "CMD: Start archive";
            if (length < 4) return false;
            return client->OnStartArchiveRequest(ReadU32(data), length >= 12 ? ReadI64(data + 4) : 0) != 0;
        case kStopArchive:
            PC_LOG(Trace) << "CMD: Stop archive";
            if (length < 4) return false;
            return client->OnStopArchiveRequest(ReadU32(data)) != 0;
        case kJsonCommand: {
            PC_LOG(Trace) << "CMD: JSON command";
            const void* nul = length ? std::memchr(data, 0, length) : nullptr;
            if (!nul) {
                PC_LOG(Error) << LinkName() << ": the relay's JSON command has no end (" << length << " bytes)";
                return false;
            }
            const char* text = reinterpret_cast<const char*>(data);
            const char* end = static_cast<const char*>(nul);
            Json::Value value;
            Json::Reader reader;
            if (end == text || !reader.parse(text, end, value, true)) {
                PC_LOG(Warning) << LinkName() << ": the relay's JSON command is no JSON object: "
                                << std::string(text, std::min<size_t>(end - text, 80));
                return false;
            }
            return client->OnCommand(value) != 0;
        }
        case kAccountTaken: {
            uint32_t at = 0;
            std::string taker;
            if (!TakeText(data, length, &at, 256, &taker)) taker.clear();
            client->OnAccountTaken(taker);
            return true;
        }
        default: return OnProcessDataPacket() != 0;
    }
}

bool CProxyClientProcessorControl::ProcessRequestNewProxyConnection() {
    const uint32_t length = m_recvPacket.m_dwDataLen;
    const unsigned char* data = m_recvPacket.Data();
    if (length <= 3) {
        PC_LOG(Warning) << LinkName() << ": the relay's request for a connection is too short (" << length
                        << " bytes)";
        return false;
    }
    const uint32_t id = ReadU32(data);
    if (id == 0) {
        PC_LOG(Error) << LinkName() << ": the relay asked for a connection without its number";
        return false;
    }
    if (length <= 7) {
        PC_LOG(Warning) << LinkName() << ": the relay's request for connection " << id << " is too short ("
                        << length << " bytes)";
        return false;
    }
    const uint32_t requestValue = ReadU32(data + 4);
    std::string address, ip4, url, ip6;
    int port = 0;
    uint32_t at = 8;
    CProxyClientBase* client = m_lpOwner->Client();
    if (!TakeText(data, length, &at, 128, &address) || at + 4 > length) {
        address = client->Address().Address();
        port = client->Address().Port();
    } else {
        port = static_cast<int>(ReadU32(data + at));
        at += 4;
        if (TakeText(data, length, &at, 128, &ip4)) {
            if (!utils::IsValidIp4Addr(ip4)) ip4.clear();
            if (TakeText(data, length, &at, 16384, &url) && (!TakeText(data, length, &at, 128, &ip6) ||
                                                             !utils::IsValidIp6Addr(ip6)))
                ip6.clear();
        }
    }
    PC_LOG(Debug) << "CProxyClientProcessorControl::ProcessRequestNewProxyConnection: Id = " << id
                  << ",addr = " << address << " (ip4:" << ip4 << ", ip6:" << ip6 << "), port = " << port;
    if (!m_lpOwner->StartConnectToProxy(id, requestValue, address.c_str(), ip4.c_str(), ip6.c_str(), port,
                                        url.empty() ? nullptr : url.c_str()))
        PC_LOG(Debug) << "Process request new proxy connection StartConnectToProxy error!";
    return true;
}

bool CProxyClientProcessorControl::SendRequest() {
    if (!m_lpConnection || !m_lpConnection->m_lpNetworkKernel) return false;
    if (IsBusySending(m_lpConnection)) {
        PC_LOG(Debug) << "CProxyClientProcessorControl: Send request error! Already sending!";
        return false;
    }
    m_sendPacket.StoreLength();
    if (!m_lpConnection->m_lpNetworkKernel->SendData(m_lpConnection, m_sendPacket.Header(),
                                                     8 + m_sendPacket.m_dwDataLen)) {
        PC_LOG(Debug) << "CProxyClientProcessorControl: Send request error! Perhaps connection closed!";
        return false;
    }
    return true;
}

bool CProxyClientProcessorControl::RequestProxyPing() {
    if (m_llPingSentMono != 0) return true;
    m_llPingSentMono = utils::GetMonotonicTimeInMs();
    if (m_llPingSentMono == 0) m_llPingSentMono = 1;
    unsigned char payload[8];
    proxy_client::WriteI64(payload, utils::GetLocalTimeInMs());
    m_sendPacket.SetCommand(kPing);
    m_sendPacket.m_dwDataLen = 0;
    m_sendPacket.Append(payload, 8);
    if (!SendRequest()) return false;
    PC_LOG(Trace) << "CProxyClientProcessorControl::RequestProxyPing: Proxy control ping!";
    return true;
}

bool CProxyClientProcessorControl::CheckPingAnswerTimeout() const {
    if (m_llPingSentMono == 0) return true;
    return utils::GetMonotonicTimeInMs() - m_llPingSentMono < m_llPingAnswerTimeout;
}
