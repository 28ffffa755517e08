// The network kernel: callback-style TCP connections on one boost.asio I/O
// thread.
//
// Threads: Create, Start, Stop and Destroy come from one control thread.
// SendData, RecieveData, IsSocketError and HasUnacknowledgedData read the
// record without a lock and are called on the I/O thread (inside callbacks
// and user events); other threads hop there with a user event first.
// CloseConnection, ShutdownSocket, the user-event operations and the connect
// may be called from any thread. Every callback and user event runs on the
// I/O thread; after Stop returns none runs any more. An exception escaping a
// handler ends the process after a logged line.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <string>
#include <vector>

#include "NetworkKernel/ConnectionData.h"
#include "NetworkKernel/NkEvents.h"
#include "utils/sockaddr.h"

namespace orvlog {
class Logger;
}
// The kernel's logger "netkern".
orvlog::Logger& orv_log_logger__netkern();

class CConnectionDataPool;

class CNetworkKernelBase {
public:
    virtual ~CNetworkKernelBase() {}
    virtual int Create(unsigned int dwConnectionsMaxInput, unsigned int dwConnectionsMaxOutput,
                       unsigned int listen) = 0;
    virtual void Destroy() = 0;
    virtual int Start() = 0;
    virtual void Stop() = 0;
    // The listener's index, or -1.
    virtual int StartListen(const char* host, int port, CConnectionDataPool* lpConnectionDataPool) = 0;
    virtual void StopListen(int index) = 0;
    virtual void OutConnectionConnectEx(const std::vector<std::string>& hosts, int port, CConnectionData* conn,
                                        utils::ConnectionMode mode) = 0;
    virtual void OutConnectionConnect(const char* host, int port, CConnectionData* conn);
    virtual int SendData(CConnectionData* conn, unsigned char* data, unsigned int len) = 0;
    virtual int RecieveData(CConnectionData* conn, unsigned char* buf, unsigned int len, unsigned int readAll,
                            unsigned int waitOnly) = 0;
    virtual void CloseConnection(CConnectionData* conn) = 0;
    virtual bool HasUnacknowledgedData(CConnectionData*) const { return false; }
    virtual int IsSocketError(CConnectionData* conn);
    virtual void ShutdownSocket(CConnectionData* conn) = 0;
    virtual NkEventId SetUserCompleteEvent(CConnectionData* conn, unsigned int id, CallbackUserData* data,
                                           NkEventId previous) = 0;
    virtual NkEventId SetUserCallbackCompleteEvent(CUserCallbackComplete* cb, unsigned int id, CallbackUserData* data,
                                                   NkEventId previous) = 0;
    virtual NkEventId SetUserCallbackCompleteSendEvent(CUserCallbackComplete* cb, unsigned int id,
                                                       CConnectionData* conn, CallbackUserData* data,
                                                       NkEventId previous) = 0;
    virtual int UpgradeProtocolSSL(CConnectionData* conn);
    virtual void SetSslCipherList(const std::string&) {}
    virtual std::string GetSslCipherList() const { return std::string(); }
    virtual bool IsCurrentThreadNk() const;
    virtual pthread_t GetNkThreadId() const = 0;
};

// Lends the buffers of receives that take one only once bytes are there
// (CNetworkKernel::RecieveDataLentBy). I/O thread.
class CNkBufferLender {
public:
    virtual ~CNkBufferLender() = default;
    virtual unsigned char* Take() = 0;
    virtual void Give(unsigned char* buffer) = 0;
};

class CNetworkKernel : public CNetworkKernelBase {
public:
    CNetworkKernel();
    ~CNetworkKernel() override;
    CNetworkKernel(const CNetworkKernel&) = delete;
    CNetworkKernel& operator=(const CNetworkKernel&) = delete;

    int Create(unsigned int dwConnectionsMaxInput, unsigned int dwConnectionsMaxOutput, unsigned int listen) override;
    void Destroy() override;
    int Start() override;
    void Stop() override;
    int StartListen(const char* host, int port, CConnectionDataPool* lpConnectionDataPool) override;
    void StopListen(int index) override;
    void OutConnectionConnectEx(const std::vector<std::string>& hosts, int port, CConnectionData* conn,
                                utils::ConnectionMode mode) override;
    int SendData(CConnectionData* conn, unsigned char* data, unsigned int len) override;
    int RecieveData(CConnectionData* conn, unsigned char* buf, unsigned int len, unsigned int readAll,
                    unsigned int waitOnly) override;
    void CloseConnection(CConnectionData* conn) override;
    bool HasUnacknowledgedData(CConnectionData* conn) const override;
    // Moves up to len bytes that arrive on from to to inside the operating
    // system (through a pipe, never through user memory), then reports it as
    // a completed send on to; meanwhile from's receive and to's send are
    // taken. A target that ends before all is written ends from too (its
    // bytes cannot arrive any more); the end of from leaves to open. I/O
    // thread. 1: started; 0: refused, as a refused
    // receive; -1: these two connections cannot be spliced (TLS on either,
    // or no pipe to be had): receive and send them instead.
    int SpliceData(CConnectionData* from, CConnectionData* to, unsigned int len);
    // A receive of up to len (at most kLentBufferSize) bytes into a buffer
    // the kernel lends from a pool its connections share, taken only once
    // bytes are there and handed over with the completion: for owners of
    // many mostly quiet connections, whose own buffers would be many and
    // cold. The owner gives it back with GiveBackBuffer once done with it;
    // while the buffer is being sent on a connection, it goes back to the
    // pool only when that send has ended (completed, or its connection
    // closed). 1: started; 0: refused, as a refused receive; -1: not on this
    // connection (no TLS): receive into a buffer of the owner's instead.
    virtual int RecieveDataLent(CConnectionData*, unsigned int /*len*/) { return -1; }
    // A plain receive of up to len bytes into a buffer lender gives only
    // when bytes are there, so that a connection waiting for its peer holds
    // none; completed as a receive into that buffer, which the completion
    // then owns. 1: started; 0: refused, as a refused receive.
    int RecieveDataLentBy(CConnectionData* conn, CNkBufferLender* lender, unsigned int len);
    virtual void GiveBackBuffer(unsigned char*) {}
    // Large enough that a busy stream passes through in few chunks: each
    // chunk costs a receive, a send and a wake on either side, which cost
    // more than the bytes of a 64 kB chunk on loopback.
    static constexpr unsigned int kLentBufferSize = 256 * 1024;

    int IsSocketError(CConnectionData* conn) override;
    void ShutdownSocket(CConnectionData* conn) override;
    NkEventId SetUserCompleteEvent(CConnectionData* conn, unsigned int id, CallbackUserData* data,
                                   NkEventId previous) override;
    NkEventId SetUserCallbackCompleteEvent(CUserCallbackComplete* cb, unsigned int id, CallbackUserData* data,
                                           NkEventId previous) override;
    NkEventId SetUserCallbackCompleteSendEvent(CUserCallbackComplete* cb, unsigned int id, CConnectionData* conn,
                                               CallbackUserData* data, NkEventId previous) override;
    bool IsCurrentThreadNk() const override;
    pthread_t GetNkThreadId() const override;

    // Posts the pool's orderly close to the I/O thread.
    void CloseDataPool(CConnectionDataPool* pool);
    bool ApplySockOpt(int) { return true; }
    void DeallocSocket(CConnectionData*) {}

    // The limit of the kernel's event queue (0 before Create).
    uint32_t EventQueueLimit() const;

    class Private;

protected:
    // On the I/O thread, right after a connect succeeded: ends the connection
    // as a failed connect (OnOutConnection(conn, 0), then the record is free).
    void FailConnectedSession(CConnectionData* conn);
    // Writes what the socket takes of data at once, without waiting, while
    // no send is in flight on conn: the bytes written (0 when none, or the
    // connection has failed: a send of the rest then meets the failure).
    // From where SendData may be called.
    size_t SendNow(CConnectionData* conn, const unsigned char* data, size_t len);
    // A send that ended without the engine (SendNow's, a TLS owner's
    // reported by the TLS layer): what waits for the connection's writes to
    // end runs.
    void SendEnded(CConnectionData* conn);
    // Turns Nagle's algorithm off on conn's socket; false when it has none or
    // the option was refused (logged).
    bool SetNoDelay(CConnectionData* conn);

private:
    Private* d_;
};
