// The client side of a draft-76 WebSocket over a kernel connection: the
// opening handshake, then text frames (0x00, Base64 text, 0xFF).
//
// SendWebSocketData may be called from any thread (it only queues a frame).
// Everything else runs on the kernel's I/O thread: the owner forwards its
// receive and send completions (OnDataRcvd, OnDataSend), and the callbacks
// run inside OnDataRcvd. A 0 result means the connection has failed; the
// owner then ends it. The client must outlive its connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "NetworkKernel/SendRequestQueue.h"

struct WEB_SOCK_SEND_DATA {
    unsigned char* data = nullptr;
    uint32_t capacity = 0;
    uint32_t length = 0;
};

class CWebSocketClientRecieverCallback {
public:
    virtual ~CWebSocketClientRecieverCallback() {}
    virtual void OnWebSocketConnect(unsigned int connected) = 0;
    virtual void OnWebSocketData(const char* text) = 0;
};

class CWebSocketClientReciever : public CSendRequestQueueCallback<WEB_SOCK_SEND_DATA> {
public:
    CWebSocketClientReciever();
    ~CWebSocketClientReciever() override;

    // buffer must hold at least 16 bytes, the whole reply head and each whole frame.
    void Init(unsigned int bufferSize, unsigned char* buffer, CConnectionData* connection,
              CWebSocketClientRecieverCallback* callback, unsigned short queueCount);
    int SendWebSocketConnect(const char* host, const char* path);
    int Recv();
    int OnDataRcvd(unsigned int length);
    int RecvWebSocketData();
    int SendWebSocketData(const char* text);
    int OnDataSend();

    WEB_SOCK_SEND_DATA* OnNewSendData() override;
    void OnDeleteSendData(WEB_SOCK_SEND_DATA* item) override;
    int SendNextData(WEB_SOCK_SEND_DATA* item) override;

    int ParseNextData();
    int ParseConnectHeader();
    int ParseConnectData() { return 1; }
    int ParseData();
    int RecvDelete(unsigned int length);
    int ProcessConnectHeader();
    int ProcessConnectData();
    int ProcessData();
    int ProcessRcvdData();
    int CheckHeaderFull(unsigned int& headerLength);
    int CheckDataFull(unsigned int& frameEnd);

    uint32_t State() const { return m_state.load(); }

private:
    void ResetCounters();

    std::string m_request;
    std::atomic<uint32_t> m_state;
    uint32_t m_bufferSize;
    unsigned char* m_buffer;
    uint32_t m_received;
    uint32_t m_lastPeek;
    uint32_t m_headerLength;
    uint32_t m_frameEnd;
    CConnectionData* m_connection;
    CNetworkKernelBase* m_kernel;
    CWebSocketClientRecieverCallback* m_callback;
    uint32_t m_peekMode;
    uint32_t m_unitReady;
    CSendRequestQueue<WEB_SOCK_SEND_DATA> m_queue;
    // The answer the keys of the current handshake call for.
    std::string m_expectedAnswer;
};
