#include "NetworkKernel/DataPacket.h"

#include <algorithm>
#include <cstring>

#include "NetworkKernel/ConnectionData.h"
#include "NetworkKernel/NetworkKernel.h"
#include "nk_log.h"

namespace {
// A data part grown above this for one packet goes back to its first size.
const uint32_t kKeepGrown = 65536;
}  // namespace

// ---------------------------------------------------------------- receiver

#define PR_LOG(sev) NK_CLS_LOG(sev, "CPacketReceiverDirect", "OnDataRcvd")

CPacketRecieverDirect::CPacketRecieverDirect()
    : m_lpPacket(nullptr), m_lpConnection(nullptr), m_lpKernel(nullptr), m_bWaitHeader(1), m_dwDataLen(0),
      m_lpCallback(nullptr), m_dwInitialCapacity(0), m_dwReceived(0), m_dwPartEnd(0) {}

void CPacketRecieverDirect::Init(CDataPacketBase* packet, CConnectionData* connection,
                                 CPacketRecieverDirectCallback* callback) {
    m_lpPacket = packet;
    m_lpConnection = connection;
    m_lpKernel = connection ? connection->m_lpNetworkKernel : nullptr;
    m_lpCallback = callback;
    m_bWaitHeader = 1;
    m_dwDataLen = 0;
    m_dwInitialCapacity = packet ? packet->DataCapacity() : 0;
}

int CPacketRecieverDirect::RecvPacket() {
    m_bWaitHeader = 1;
    m_dwDataLen = 0;
    if (!m_lpPacket || !m_lpKernel) return 0;
    // One large packet does not keep its memory for the rest of the connection.
    if (m_lpPacket->DataCapacity() > kKeepGrown && m_lpPacket->DataCapacity() > m_dwInitialCapacity) {
        m_lpPacket->m_dwDataLen = 0;
        m_lpPacket->ResizeData(m_dwInitialCapacity, 0);
    }
    return m_lpKernel->RecieveData(m_lpConnection, m_lpPacket->Header(), m_lpPacket->HeaderSize(), 1, 0);
}

int CPacketRecieverDirect::OnDataRcvd(unsigned int* complete) {
    *complete = 0;
    if (m_bWaitHeader) {
        PR_LOG(Trace) << "OnDataRcvd: First Block";
        m_dwDataLen = 0;
        m_lpPacket->ForgetRecv();
        m_lpCallback->OnGetDataBlockLength(m_lpPacket->Header(), m_dwDataLen);
        // A payload beyond the data part is received only when the packet
        // accepted it; its room then grows as its bytes arrive.
        if (m_dwDataLen > m_lpPacket->DataCapacity() && m_dwDataLen != m_lpPacket->AcceptedRecv()) {
            PR_LOG(Warning) << "OnDataRcvd: CPacketReceiverDirect::OnDataRcvd: buffer len > maxDataLen! return FALSE! "
                            << "(conn " << (m_lpConnection ? m_lpConnection->Id() : 0) << ", length " << m_dwDataLen
                            << ")";
            return 0;
        }
        if (m_dwDataLen != 0) {
            PR_LOG(Trace) << "OnDataRcvd: Reading " << m_dwDataLen << " bytes from NK";
            m_bWaitHeader = 0;
            m_dwReceived = 0;
            return RecvPart();
        }
        PR_LOG(Trace) << "OnDataRcvd: Buffer length == 0";
        *complete = 1;
        return 1;
    }
    m_dwReceived = m_dwPartEnd;
    if (m_dwReceived < m_dwDataLen) return RecvPart();
    PR_LOG(Trace) << "OnDataRcvd: Ready";
    *complete = 1;
    return 1;
}

int CPacketRecieverDirect::RecvPart() {
    if (m_dwDataLen > m_lpPacket->DataCapacity() && !m_lpPacket->ReserveRecv(m_dwReceived)) {
        PR_LOG(Error) << "OnDataRcvd: no memory for " << m_dwDataLen << " payload bytes (conn "
                      << (m_lpConnection ? m_lpConnection->Id() : 0) << ")";
        return 0;
    }
    m_dwPartEnd = std::min(m_dwDataLen, m_lpPacket->DataCapacity());
    return m_lpKernel->RecieveData(m_lpConnection, m_lpPacket->Data() + m_dwReceived, m_dwPartEnd - m_dwReceived, 1,
                                   0);
}

// ---------------------------------------------------------------- chunk parser

CPacketReciever::CPacketReciever()
    : m_iHeaderSize(0), m_llDataBufferSize(0), m_lpHeaderBuffer(nullptr), m_lpDataBuffer(nullptr), m_lpChunk(nullptr),
      m_iHeaderCollected(0), m_llPayloadCollected(0), m_iPhase(1), m_llPayloadLen(0), m_llWanted(0), m_llLeft(0),
      m_llOffset(0), m_bFailed(false) {}

void CPacketReciever::Init(int headerSize, long dataBufferSize, unsigned char* headerBuffer, unsigned char* dataBuffer) {
    m_iHeaderSize = headerSize;
    m_llDataBufferSize = dataBufferSize;
    m_lpHeaderBuffer = headerBuffer;
    m_lpDataBuffer = dataBuffer;
    ResetState();
}

void CPacketReciever::ResetState() {
    m_iPhase = 1;
    m_llWanted = m_iHeaderSize;
    m_iHeaderCollected = 0;
    m_llPayloadCollected = 0;
    m_llPayloadLen = 0;
    m_bFailed = false;
}

void CPacketReciever::HandleRcvdData(unsigned char* data, long length) {
    m_lpChunk = data;
    m_llLeft = length;
    m_llOffset = 0;
}

int CPacketReciever::ReadPacket() {
    if (m_bFailed) return 0;
    if (m_iPhase == 1) {
        if (m_llLeft < m_llWanted) {
            if (m_llLeft > 0) std::memcpy(m_lpHeaderBuffer + m_iHeaderCollected, m_lpChunk + m_llOffset, m_llLeft);
            m_iHeaderCollected += static_cast<int>(m_llLeft);
            m_llWanted -= m_llLeft;
            m_llOffset += m_llLeft;
            m_llLeft = 0;
            return 0;
        }
        std::memcpy(m_lpHeaderBuffer + m_iHeaderCollected, m_lpChunk + m_llOffset, m_llWanted);
        m_llOffset += m_llWanted;
        m_llLeft -= m_llWanted;
        m_llPayloadLen = 0;
        GetPayloadLength(m_lpHeaderBuffer, &m_llPayloadLen);
        m_iHeaderCollected = 0;
        if (m_llPayloadLen < 0 || m_llPayloadLen > m_llDataBufferSize) {
            // The payload would run past the caller's buffer: the stream
            // cannot be framed any more.
            m_bFailed = true;
            return 0;
        }
        if (m_llPayloadLen == 0) {
            m_llWanted = m_iHeaderSize;
            return 1;
        }
        m_iPhase = 0;
        m_llWanted = m_llPayloadLen;
        m_llPayloadCollected = 0;
    }
    if (m_iPhase == 0) {
        if (m_llLeft < m_llWanted) {
            if (m_llLeft > 0) std::memcpy(m_lpDataBuffer + m_llPayloadCollected, m_lpChunk + m_llOffset, m_llLeft);
            m_llPayloadCollected += m_llLeft;
            m_llWanted -= m_llLeft;
            m_llOffset += m_llLeft;
            m_llLeft = 0;
            return 0;
        }
        std::memcpy(m_lpDataBuffer + m_llPayloadCollected, m_lpChunk + m_llOffset, m_llWanted);
        m_llOffset += m_llWanted;
        m_llLeft -= m_llWanted;
        m_iPhase = 1;
        m_llWanted = m_iHeaderSize;
        m_llPayloadCollected = 0;
        return 1;
    }
    return 0;
}
