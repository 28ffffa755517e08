// The two ends of a relayed pair: the client's data connection and the
// camera server's data connection it is paired with. Each direction has one
// buffer, that of the connection it reads from: a chunk is received into it,
// sent from it on the other connection, and only when that send has
// completed is the next chunk read. A slow reader so holds back the writer;
// nothing is queued. On TLS connections the buffer is lent by the kernel
// from a pool all connections share, only from the moment a chunk is there
// until it has been sent, so that quiet connections hold none and busy ones
// reuse the same warm few. Between two plain connections the kernel moves
// each chunk itself (a pipe per direction takes the buffer's place), so the
// bytes never pass through the relay's memory. Everything runs on the
// kernel's I/O thread.
#pragma once

#include <cstdint>
#include <vector>

#include "proxy_server/ProxyProcessorBase.h"

class CProxyServerConnectProcessor;
class CProxyProcessorServerControl;
class CProxyProcessorServerData;

class CProxyProcessorClientDataBase {
public:
    virtual ~CProxyProcessorClientDataBase() = default;
    virtual bool ActivateClientConnection() = 0;
    virtual bool RecvData() = 0;
    virtual bool SendData(unsigned char* data, unsigned int length) = 0;
    virtual void CloseConnection() = 0;
    virtual void FreeReservedServerDataConnection() = 0;
    // Has the kernel move the server's next chunk from the connection server
    // straight to the client: 1 started, 0 failed, -1 not possible here
    // (the chunk is received and sent instead).
    virtual int SpliceFromServer(CConnectionData* /*server*/) { return -1; }

    // Pairs with server: registers the client and sends it its 200.
    bool Activate(CProxyProcessorServerData* server);
    CProxyProcessorServerData* PairedServer() const { return m_pairedServer; }
    void ForgetServer() { m_pairedServer = nullptr; }
    unsigned ClientId() const { return m_clientId; }
    int64_t WaitStartTime() const { return m_waitStartTime; }
    void SetWaitStartTime(int64_t t) { m_waitStartTime = t; }

protected:
    CProxyProcessorServerData* m_pairedServer = nullptr;
    unsigned m_clientId = 0;
    int64_t m_waitStartTime = 0;  // monotonic ms
};

class CProxyProcessorClientData : public CProxyProcessorClientDataBase, public CProxyProcessorBase {
public:
    void Init(CProxyServerConnectProcessor* owner) { m_connectProcessor = owner; }
    // The client's registration begins: it takes the slot's data buffer.
    void PrepareClientConnection();
    bool Prepared() const { return !m_closed; }

    bool ActivateClientConnection() override;
    bool RecvData() override;
    bool SendData(unsigned char* data, unsigned int length) override;
    void CloseConnection() override;
    void FreeReservedServerDataConnection() override;
    int SpliceFromServer(CConnectionData* server) override;

    int NKOnRecvOperationComplete(CConnectionData*, unsigned char* data, unsigned int length) override;
    int NKOnSendOperationComplete(CConnectionData*) override;
    void NKOnClosingConnection(CConnectionData*) override;

private:
    CProxyServerConnectProcessor* m_connectProcessor = nullptr;
    bool m_closed = true;
    bool m_splice = true;  // the client's chunks may be spliced to the server
    bool m_lend = true;    // the kernel lends the buffer
    unsigned char* m_lent = nullptr;  // the lent buffer of the chunk in flight
};

class CProxyProcessorServerData : public CProxyProcessorBase {
public:
    void Init(CProxyServerConnectProcessor* owner);
    // The server's data connection logged in with an expected id.
    void AssignConnection(unsigned id, CProxyProcessorServerControl* control);
    // Pairs with client and starts reading the client; false when either
    // fails (the caller closes both).
    bool Activate(CProxyProcessorClientDataBase* client);
    bool RecvData();
    // The pool's own packets (placeholder login, keep-alive): sent only while
    // nothing else is in flight, from a copy of their own; their completions
    // never start relaying.
    bool SendPoolPacket(const unsigned char* data, unsigned int length);
    // A client chunk: sent at once, or held until the send in flight is out.
    bool ForwardFromClient(unsigned char* data, unsigned int length);
    // The client's next chunk, moved by the kernel from the connection
    // client: 1 started (or, while a send is in flight, asked again of the
    // client when it is out), 0 failed, -1 not possible here.
    int SpliceFromClient(CConnectionData* client);
    CConnectionData* Connection() const;

    int NKOnRecvOperationComplete(CConnectionData*, unsigned char* data, unsigned int length) override;
    int NKOnSendOperationComplete(CConnectionData*) override;
    void NKOnClosingConnection(CConnectionData*) override;
    void CloseConnection() override;
    // The slot starts another connection.
    void Reset();

    long long Uin() const { return m_uin; }
    unsigned DataId() const { return m_dataId; }
    unsigned ReservedId() const { return m_reservedId; }
    bool Activated() const { return m_activated; }
    bool Closed() const { return m_closed; }
    // The 200 and, for a pool entry, the placeholder login have gone out:
    // a client may be paired with it now.
    bool ReadyForClient() const { return m_ready; }
    CProxyProcessorClientDataBase* PairedClient() const { return m_pairedClient; }
    void ForgetClient() { m_pairedClient = nullptr; }

private:
    enum class Sending { kNone, kReply, kPool, kRelay };
    bool Send(unsigned char* data, unsigned int length, Sending kind);
    void BecomeReady();

    CProxyProcessorClientDataBase* m_pairedClient = nullptr;
    CProxyServerConnectProcessor* m_connectProcessor = nullptr;
    unsigned m_dataId = 0;
    bool m_closed = true;
    long long m_uin = 0;
    unsigned m_reservedId = 0;
    bool m_activated = false;
    bool m_headersSent = false;
    bool m_ready = false;
    Sending m_sending = Sending::kNone;
    unsigned char* m_held = nullptr;
    unsigned m_heldLength = 0;
    // What SendPoolPacket has in flight: the pool's packet lives in its
    // entry, which goes when a client takes the connection, and the kernel
    // reads the bytes while it sends them.
    std::vector<unsigned char> m_poolPacket;
    bool m_spliceHeld = false;  // the client's next chunk waits for the send in flight
    bool m_splice = true;       // the server's chunks may be spliced to the client
    bool m_lend = true;         // the kernel lends the buffer
    unsigned char* m_lent = nullptr;
};
