#include "NetworkKernel/WebSocketClient.h"

#include <cstring>

#include "NetworkKernel/NkParse.h"
#include "WsDraft76.h"
#include "nk_log.h"
#include "utils/base64.h"

#define WS_LOG(sev) CC_NK_LOG(sev) << "CWebSocketClientReceiver::"

CWebSocketClientReciever::CWebSocketClientReciever()
    : m_state(0), m_bufferSize(0), m_buffer(nullptr), m_received(0), m_lastPeek(0), m_headerLength(0), m_frameEnd(0),
      m_connection(nullptr), m_kernel(nullptr), m_callback(nullptr), m_peekMode(1), m_unitReady(0) {}

CWebSocketClientReciever::~CWebSocketClientReciever() { m_queue.Destroy(); }

void CWebSocketClientReciever::ResetCounters() {
    m_peekMode = 1;
    m_received = m_lastPeek = m_headerLength = m_frameEnd = 0;
}

void CWebSocketClientReciever::Init(unsigned int bufferSize, unsigned char* buffer, CConnectionData* connection,
                                    CWebSocketClientRecieverCallback* callback, unsigned short queueCount) {
    m_bufferSize = bufferSize;
    m_buffer = buffer;
    m_connection = connection;
    m_kernel = connection ? connection->m_lpNetworkKernel : nullptr;
    m_callback = callback;
    if (!m_queue.Create(connection, queueCount < 2 ? 2 : queueCount, this)) {
        WS_LOG(Error) << "Init: send queue cannot be made; the client cannot send";
        return;
    }
    ResetCounters();
    m_queue.Reset();
}

int CWebSocketClientReciever::SendWebSocketConnect(const char* host, const char* path) {
    ResetCounters();
    m_unitReady = 0;
    m_state = 0;
    m_queue.Reset();
    if (!m_kernel || !m_connection) {
        WS_LOG(Error) << "SendWebSocketConnect: no connection";
        return 0;
    }
    // Fresh keys for every handshake: a reply cannot be replayed.
    const ws76::Key key1 = ws76::MakeKey();
    const ws76::Key key2 = ws76::MakeKey();
    const std::string key3 = ws76::MakeKey3();
    m_expectedAnswer = ws76::Answer(key1.number, key2.number, key3);
    const std::string h = host ? host : "";
    m_request = "GET " + std::string(path ? path : "/") + " HTTP/1.1\r\n" + "Upgrade: WebSocket\r\n" +
                "Connection: Upgrade\r\n" + "WebSocket-Protocol: sample\r\n" + "Host: " + h + "\r\n" +
                "Origin: http://" + h + "\r\n" + "Sec-WebSocket-Key1: " + key1.text + "\r\n" +
                "Sec-WebSocket-Key2: " + key2.text + "\r\n" + "\r\n" + key3;
    CC_NK_LOG(Debug) << "Starting WebSocket Draft76 handshake";
    CC_NK_LOG(Debug) << m_request.substr(0, m_request.size() - key3.size());
    if (!m_kernel->SendData(m_connection, reinterpret_cast<unsigned char*>(&m_request[0]),
                            static_cast<unsigned int>(m_request.size()))) {
        WS_LOG(Error) << "SendWebSocketConnect: Cound send data (conn " << m_connection->Id() << ")";
        return 0;
    }
    return Recv();
}

int CWebSocketClientReciever::Recv() {
    m_peekMode = 1;
    if (m_received >= m_bufferSize) {
        WS_LOG(Error) << "Recv: Message of " << m_received << " bytes exceeds buffer size of " << m_bufferSize
                      << " (conn " << (m_connection ? m_connection->Id() : 0) << ")";
        return 0;
    }
    return m_kernel->RecieveData(m_connection, m_buffer + m_received, m_bufferSize - m_received, 0, 1);
}

int CWebSocketClientReciever::OnDataRcvd(unsigned int length) {
    if (m_peekMode) {
        m_lastPeek = length;
        m_received += length;
        return ParseNextData();
    }
    if (!m_unitReady) return Recv();
    m_received = m_lastPeek = 0;
    return ProcessRcvdData();
}

int CWebSocketClientReciever::ProcessRcvdData() {
    switch (m_state.load()) {
        case 2: return ProcessData();
        case 1: return ProcessConnectData();
        case 0: return ProcessConnectHeader();
        default: return Recv();
    }
}

int CWebSocketClientReciever::ParseNextData() {
    switch (m_state.load()) {
        case 2: return ParseData();
        case 1: return 1;
        case 0: return ParseConnectHeader();
        default:
            WS_LOG(Error) << "ParseNextData: Unexpected state " << m_state.load();
            return 0;
    }
}

int CWebSocketClientReciever::CheckHeaderFull(unsigned int& headerLength) {
    uint32_t h = 0;
    if (!NkFindHeaderEnd(m_buffer, m_received, m_lastPeek, &h)) return 0;
    headerLength = h;
    return 1;
}

int CWebSocketClientReciever::CheckDataFull(unsigned int& frameEnd) {
    uint32_t end = 0;
    if (ws76::CheckFrame(m_buffer, m_received, m_received - m_lastPeek, &end) != ws76::kFrameText) return 0;
    frameEnd = end;
    return 1;
}

int CWebSocketClientReciever::ParseConnectHeader() {
    WS_LOG(Debug) << "ParseConnectHeader";
    unsigned int h = 0;
    if (!CheckHeaderFull(h)) return RecvDelete(m_lastPeek);
    m_headerLength = h;
    m_unitReady = 1;
    if (!RecvDelete(m_lastPeek - (m_received - m_headerLength))) {
        WS_LOG(Error) << "ParseHeader: RecvDelete = FALSE!";
        return 0;
    }
    return 1;
}

int CWebSocketClientReciever::RecvDelete(unsigned int length) {
    m_peekMode = 0;
    if (!m_kernel->RecieveData(m_connection, m_buffer + (m_received - m_lastPeek), length, 1, 0)) {
        WS_LOG(Error) << "ReceiveData: ReceiveData() failed";
        return 0;
    }
    return 1;
}

int CWebSocketClientReciever::ProcessConnectHeader() {
    const std::string head(reinterpret_cast<const char*>(m_buffer), m_headerLength);
    CC_NK_LOG(Debug) << "WebSocket Draft76 handshake received";
    CC_NK_LOG(Debug) << head;
    std::string status;
    if (!ws76::ReplyStatus(head.data(), static_cast<uint32_t>(head.size()), &status)) {
        CC_NK_LOG(Error) << "WebSocket: Failed to parse the HTTP response header! (conn " << m_connection->Id() << ")";
        return 0;
    }
    if (status != "101") {
        CC_NK_LOG(Error) << "WebSocket: Unexpected HTTP response status code " << status << " (conn "
                         << m_connection->Id() << ")";
        return 0;
    }
    m_state = 1;
    m_received = m_lastPeek = 0;
    m_unitReady = 1;
    return RecvDelete(16);
}

int CWebSocketClientReciever::ProcessConnectData() {
    const std::string answer(reinterpret_cast<const char*>(m_buffer), 16);
    CC_NK_LOG(Debug) << "WebSocket Draft76 answer of " << answer.size() << " bytes";
    if (answer != m_expectedAnswer) {
        CC_NK_LOG(Error) << "WebSocket: the handshake answer does not match the keys sent (conn "
                         << m_connection->Id() << ")";
        m_state = 0;
        return 0;
    }
    ResetCounters();
    m_queue.Reset();
    m_state = 2;
    m_unitReady = 0;
    m_callback->OnWebSocketConnect(1);
    return 1;
}

int CWebSocketClientReciever::RecvWebSocketData() {
    if (m_state.load() != 2) {
        WS_LOG(Error) << "RecvWebSocketData: Not connected when trying to read. Socket state: " << m_state.load();
        return 0;
    }
    m_unitReady = 0;
    m_received = m_lastPeek = 0;
    return Recv();
}

int CWebSocketClientReciever::ParseData() {
    uint32_t end = 0;
    switch (ws76::CheckFrame(m_buffer, m_received, m_received - m_lastPeek, &end)) {
        case ws76::kFrameRefused:
            WS_LOG(Error) << "ParseData: not a text frame (first byte " << unsigned(m_buffer[0])
                          << "), ending the connection (conn " << m_connection->Id() << ")";
            return 0;
        case ws76::kFrameIncomplete:
            return RecvDelete(m_lastPeek);
        case ws76::kFrameText:
            break;
    }
    m_frameEnd = end;
    m_unitReady = 1;
    if (!RecvDelete(end - (m_received - m_lastPeek))) {
        WS_LOG(Error) << "ParseData: RecvDelete = FALSE!";
        return 0;
    }
    return 1;
}

int CWebSocketClientReciever::ProcessData() {
    m_state = 2;
    const std::string text = ws76::FrameText(m_buffer, m_frameEnd);
    m_unitReady = 0;
    m_callback->OnWebSocketData(text.c_str());
    return 1;
}

int CWebSocketClientReciever::SendWebSocketData(const char* text) {
    if (m_state.load() != 2) {
        WS_LOG(Error) << "SendWebSocketData: Not connected";
        return 0;
    }
    WEB_SOCK_SEND_DATA* item = m_queue.EnterSendData();
    if (!item) {
        WS_LOG(Error) << "SendWebSocketData: EnterSendData() failed";
        return 0;
    }
    std::string code;
    utils::Base64Encode(text, text ? std::strlen(text) : 0, &code);
    const uint32_t need = static_cast<uint32_t>(code.size()) + 2;
    if (item->capacity < need) {
        delete[] item->data;
        item->data = new unsigned char[need];
        item->capacity = need;
    }
    item->data[0] = 0x00;
    std::memcpy(item->data + 1, code.data(), code.size());
    item->data[need - 1] = 0xFF;
    item->length = need;
    m_queue.LeaveSendData();
    return 1;
}

int CWebSocketClientReciever::OnDataSend() {
    if (m_state.load() != 2) return 1;
    if (!m_queue.OnSendComplete()) {
        WS_LOG(Error) << "OnDataSend = FALSE!";
        return 0;
    }
    return 1;
}

WEB_SOCK_SEND_DATA* CWebSocketClientReciever::OnNewSendData() { return new WEB_SOCK_SEND_DATA(); }

void CWebSocketClientReciever::OnDeleteSendData(WEB_SOCK_SEND_DATA* item) {
    delete[] item->data;
    delete item;
}

int CWebSocketClientReciever::SendNextData(WEB_SOCK_SEND_DATA* item) {
    if (!m_kernel->SendData(m_connection, item->data, item->length)) {
        WS_LOG(Error) << "SendNextData: SendData() failed";
        return 0;
    }
    return 1;
}
