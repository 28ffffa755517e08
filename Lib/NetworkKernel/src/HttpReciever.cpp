#include "NetworkKernel/HttpReciever.h"

#include <cstring>
#include <string>

#include "NetworkKernel/NkParse.h"
#include "nk_log.h"
#include "utils/legacy/parsers.h"
#include "utils/log_limit.h"

#define HR_LOG(sev) CC_NK_LOG(sev) << "CHTTPReceiverDirect::"

CHTTPRecieverDirect::CHTTPRecieverDirect()
    : m_iAction(-1), m_dwBufferSize(0), m_lpBuffer(nullptr), m_dwRecvdLen(0), m_dwLastRecvdLen(0), m_dwHeaderLen(0),
      m_dwContentLen(0), m_lpConnection(nullptr), m_lpKernel(nullptr), m_lpCallback(nullptr), m_bPeek(1),
      m_bUnitReady(0), m_bHeader(1), m_bBoundary(0), m_dwSeedExtra(0) {}

void CHTTPRecieverDirect::ResetState() {
    m_dwRecvdLen = m_dwLastRecvdLen = m_dwHeaderLen = m_dwContentLen = 0;
    m_bPeek = 1;
    m_bUnitReady = 0;
    m_bHeader = 1;
    m_bBoundary = 0;
    m_iAction = -1;
    m_dwSeedExtra = 0;
}

void CHTTPRecieverDirect::Init(unsigned int bufferSize, unsigned char* buffer, CConnectionData* connection,
                               CHTTPRecieverDirectCallback* callback) {
    m_dwBufferSize = bufferSize;
    m_lpBuffer = buffer;
    m_lpConnection = connection;
    m_lpKernel = connection ? connection->m_lpNetworkKernel : nullptr;
    m_lpCallback = callback;
    ResetState();
}

void CHTTPRecieverDirect::Reset() { ResetState(); }

int CHTTPRecieverDirect::Recv() {
    m_bPeek = 1;
    if (!m_lpKernel || !m_lpConnection || !m_lpBuffer) {
        HR_LOG(Error) << "Recv: not bound to a connection";
        return 0;
    }
    if (m_dwRecvdLen >= m_dwBufferSize) {
        uint64_t held = 0;
        if (!m_overflowLines || m_overflowLines->Allow(&held))
            HR_LOG(Error) << "Recv: recv data buffer full! Increase buf size!" << utils::LogRepeats(held);
        return 0;
    }
    if (m_bHeader || m_bBoundary) {
        if (m_dwRecvdLen == 0) {
            m_bUnitReady = 0;
            if (m_bHeader) m_dwContentLen = m_bBoundary = 0;
        }
        return m_lpKernel->RecieveData(m_lpConnection, m_lpBuffer + m_dwRecvdLen, m_dwBufferSize - m_dwRecvdLen, 0, 1);
    }
    if (m_dwContentLen == 0) {
        HR_LOG(Error) << "Recv: bad content len value!";
        return 0;
    }
    if (m_dwContentLen > m_dwBufferSize) {
        HR_LOG(Error) << "Recv: content len > data buf len!";
        return 0;
    }
    m_bPeek = 0;
    return m_lpKernel->RecieveData(m_lpConnection, m_lpBuffer + m_dwRecvdLen, m_dwContentLen - m_dwRecvdLen, 1, 0);
}

int CHTTPRecieverDirect::OnDataRcvd(unsigned int length) {
    if (m_bPeek) {
        m_dwLastRecvdLen = length;
        m_dwRecvdLen += length;
        return ParseNextData(1);
    }
    if (m_bUnitReady) {
        m_dwRecvdLen = m_dwLastRecvdLen = 0;
        return ProcessRcvdData();
    }
    return Recv();
}

int CHTTPRecieverDirect::ProcessRcvdData() {
    const int action = m_iAction;
    m_iAction = -1;
    if (action == 1) return ProcessHeader();
    if (action == 2) return ProcessData();
    return Recv();
}

int CHTTPRecieverDirect::ParseNextData(unsigned int fromConnection) {
    HR_LOG(Trace) << "ParseNextData";
    if (m_bHeader) return ParseHeader(fromConnection);
    if (m_bBoundary) return ParseBoundryData(fromConnection);
    return ParseData();
}

int CHTTPRecieverDirect::ParseBoundryData(unsigned int) {
    HR_LOG(Trace) << "ParseBoundryData: TEMPORARY UNSUPPORTED";
    return 0;
}

int CHTTPRecieverDirect::CheckHeaderFull(unsigned int& headerLength) {
    uint32_t h = 0;
    if (!NkFindHeaderEnd(m_lpBuffer, m_dwRecvdLen, m_dwLastRecvdLen, &h)) return 0;
    headerLength = h;
    return 1;
}

int CHTTPRecieverDirect::ParseHeader(unsigned int fromConnection) {
    unsigned int headerLength = 0;
    if (!CheckHeaderFull(headerLength)) return fromConnection ? RecvDelete(m_dwLastRecvdLen) : Recv();
    if (!CheckContentLength(headerLength)) {
        HR_LOG(Debug) << "ParseHeader: CheckContentLength = FALSE!";
        return 0;
    }
    m_bBoundary = 0;
    m_iAction = 1;
    m_dwHeaderLen = headerLength;
    m_bUnitReady = 1;
    if (fromConnection) {
        if (!RecvDelete(m_dwLastRecvdLen - (m_dwRecvdLen - headerLength))) {
            HR_LOG(Debug) << "ParseHeader: RecvDelete = FALSE!";
            return 0;
        }
        return 1;
    }
    m_dwSeedExtra = m_dwRecvdLen - headerLength;
    m_iAction = -1;
    if (!ProcessHeader()) {
        HR_LOG(Debug) << "ParseHeader: ProcessRcvdData = FALSE!";
        return 0;
    }
    return 1;
}

int CHTTPRecieverDirect::CheckContentLength(unsigned int headerLength) {
    static const char kField[] = "Content-Length:";
    const char* text = reinterpret_cast<const char*>(m_lpBuffer);
    const int end = static_cast<int>(headerLength) - 1;
    const int at = CCharBufferParser::FindString(text, 0, end, kField);
    if (at < 0) return 1;
    int value = at + static_cast<int>(sizeof(kField) - 1);
    while (value < end && text[value] == ' ') ++value;
    const int lineEnd = CCharBufferParser::FindString(text, value, end, "\r\n");
    if (lineEnd < 0) {
        HR_LOG(Trace) << std::string(text, headerLength);
        HR_LOG(Warning) << "CheckContentLength: can't find termination string!";
        return 0;
    }
    m_dwContentLen = CCharBufferParser::HexStringToDword(text, value, lineEnd - value);
    return 1;
}

int CHTTPRecieverDirect::RecvDelete(unsigned int dwRecvDeleteLen) {
    m_bPeek = 0;
    if (dwRecvDeleteLen > m_dwLastRecvdLen) {
        HR_LOG(Error) << "RecvDelete: dwRecvDeleteLen = " << dwRecvDeleteLen
                      << " error! m_dwLastRecvdLen = " << m_dwLastRecvdLen;
        return 0;
    }
    if (!m_lpKernel->RecieveData(m_lpConnection, m_lpBuffer + (m_dwRecvdLen - m_dwLastRecvdLen), dwRecvDeleteLen, 1,
                                 0)) {
        HR_LOG(Error) << "ReceiveData: failed";
        return 0;
    }
    return 1;
}

int CHTTPRecieverDirect::ProcessHeader() {
    const unsigned int hasBody = (m_bBoundary || m_dwContentLen) ? 1 : 0;
    if (hasBody) {
        HR_LOG(Debug) << "ProcessHeader: ContentLength = " << m_dwContentLen;
        m_bHeader = 0;
    }
    unsigned int recvNext = 0;
    if (!m_lpCallback->OnProcessHTTPHeader(m_lpBuffer, m_dwHeaderLen, hasBody, recvNext)) {
        HR_LOG(Debug) << "ProcessHeader: OnProcessHTTPHeader = FALSE";
        ResetState();
        return 0;
    }
    if (hasBody && recvNext) {
        m_iAction = 2;
        // A seed that already held the body's start: it moves to the buffer's
        // start and the receive asks only for the rest.
        const uint32_t seeded = m_dwSeedExtra < m_dwContentLen ? m_dwSeedExtra : m_dwContentLen;
        m_dwSeedExtra = 0;
        if (seeded && m_dwContentLen <= m_dwBufferSize) {
            std::memmove(m_lpBuffer, m_lpBuffer + m_dwHeaderLen, seeded);
            m_dwRecvdLen = seeded;
            if (seeded == m_dwContentLen) {
                m_iAction = -1;
                return ProcessData();
            }
        } else {
            m_dwRecvdLen = 0;
        }
        m_bUnitReady = 1;
        return Recv();
    }
    ResetState();
    return 1;
}

int CHTTPRecieverDirect::ProcessData() {
    unsigned int recvNext = 0;
    int result = m_lpCallback->OnProcessHTTPData(m_lpBuffer, m_dwContentLen, 0, recvNext);
    if (result) {
        if (recvNext)
            HR_LOG(Warning) << "ProcessData: Warning! Wrong usage! bHaveData = FALSE && bRecvNext = TRUE!";
        result = 1;
    } else {
        HR_LOG(Warning) << "ProcessData: OnProcessHTTPData = FALSE";
    }
    ResetState();
    return result;
}

int CHTTPRecieverDirect::ParseData() {
    if (m_dwRecvdLen < m_dwContentLen) {
        HR_LOG(Warning) << "ParseData: m_dwRecvdLen<m_dwContentLen";
        return 0;
    }
    m_iAction = 2;
    m_bUnitReady = 1;
    if (!ProcessData()) {
        HR_LOG(Error) << "ParseData: ProcessData = FALSE";
        return 0;
    }
    return 1;
}

int CHTTPRecieverDirect::SetDataAndRecv(unsigned char* data, unsigned int length) {
    if (length > m_dwBufferSize) {
        HR_LOG(Error) << "SetFirstData: data overflow!";
        return 0;
    }
    ResetState();
    if (length) std::memmove(m_lpBuffer, data, length);
    m_dwRecvdLen = m_dwLastRecvdLen = length;
    return ParseNextData(0);
}

int CHTTPRecieverDirect::CheckBoundary(unsigned int) {
    m_bBoundary = 0;
    return 1;
}
