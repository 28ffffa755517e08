// The socket side of one kernel connection (internal to the kernel).
//
// Completion handlers, Close and Shutdown run on the kernel's I/O thread.
// The engine's caller runs the outbound constructor and Connect (holding the
// record's m_sessionMutex), Send, Recv and IsSocketError; a send or receive
// is started only while no handler of the same connection runs, which the
// owners meet by starting them from kernel callbacks. AddEvent may come from
// any thread, with the record's m_sessionMutex held (taken before the
// session's event lock, never after). Each connection reports its end
// exactly once; no handler touches the record after the session left it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include "NetworkKernel/ConnectionData.h"
#include "NetworkKernel/NkEvents.h"
#include "utils/mutex.h"

class NkAsioSession : public boost::enable_shared_from_this<NkAsioSession> {
public:
    typedef boost::asio::ip::tcp::socket Socket;

    enum State : uint32_t { kClosed = 0, kResolving = 1, kConnecting = 2, kConnected = 3 };

    NkAsioSession(boost::shared_ptr<boost::asio::io_context> io, CConnectionData* conn);
    NkAsioSession(boost::shared_ptr<boost::asio::io_context> io, boost::shared_ptr<Socket> socket,
                  CConnectionData* conn);
    ~NkAsioSession();
    NkAsioSession(const NkAsioSession&) = delete;
    NkAsioSession& operator=(const NkAsioSession&) = delete;

    void Connect(const std::string& host, unsigned short port);
    void Connect(const std::vector<std::string>& hosts, unsigned short port);
    bool SetSockOpts();
    bool SetPlatformSockOpts();
    bool SetNonblock();
    bool Send(unsigned char* data, unsigned int length);
    // What the socket takes of data now, without waiting, while no send is
    // in flight: the bytes written; 0 when none (full, or failed: a Send of
    // the rest meets the failure and reports it).
    size_t SendNow(const unsigned char* data, size_t length);
    // A send done without Send (SendNow's) has ended: the events that wait
    // for the writes to end are served.
    void SendEnded() { PostHandleProcessWriteEndWaiters(); }
    // Small writes leave at once instead of waiting for the peer's
    // acknowledgement of the last (Nagle's algorithm off).
    bool SetNoDelay();
    bool Recv(unsigned char* buffer, unsigned int length, bool readAll, bool peek);
    // A receive of up to length bytes into a buffer taken from lender only
    // when bytes are there (an empty socket holds none), reported as a
    // completed receive into it; the buffer is then the callback's. Holds
    // the receive slot as Recv does.
    bool RecvLent(CNkBufferLender* lender, unsigned int length);
    // Moves up to length bytes that arrive here to the socket of to through
    // this session's pipe, never through user memory; reported as a
    // completed send on to. Holds this session's receive and to's send
    // until then. False: refused (nothing started). No pipe can be made:
    // *noPipe is set, and the caller receives and sends instead.
    bool Splice(const boost::shared_ptr<NkAsioSession>& to, unsigned int length, bool* noPipe);
    NkEventId AddEvent(const NkAsioEventsQueue::Event& event, NkEventId id);
    void Close();
    // Ends a connection that has just connected as a failed connect.
    void FailConnected();
    void Shutdown();
    bool IsSocketError();
    bool HasUnacknowledgedData() const { return false; }
    // The bytes the peer sent that wait in the socket, not yet read; 0 when
    // not connected (I/O thread).
    size_t UnreadBytes() const;
    // The peer's address without port; throws a system error when unreadable.
    std::string remoteEndpointAddressToString() const;
    void DetachSession();

    uint32_t State() const { return state_; }

private:
    typedef boost::asio::ip::tcp::resolver Resolver;
    typedef Resolver::results_type Results;

    void ConnectHelper(const std::string& host, unsigned short port);
    void HandleResolve(const boost::system::error_code& ec, const Results& results);
    bool AsyncConnect(Results::const_iterator position);
    void HandleConnect(const boost::system::error_code& ec, Results::const_iterator next);
    void ConnectToNext(Results::const_iterator position);
    void HandleWrite(const boost::system::error_code& ec, size_t bytes);
    void HandleRead(const boost::system::error_code& ec, size_t bytes);
    void RecvLentNow();
    void HandleRecvLentReadable(const boost::system::error_code& ec);
    void HandleClose();
    void CancelAsyncOp();
    void SpliceIn();
    void HandleSpliceReadable(const boost::system::error_code& ec);
    void SpliceOut();
    void HandleSpliceWritable(const boost::system::error_code& ec);
    // The splice is over: this session's receive and the target's send are
    // free again.
    void EndSplice();
    void ClosePipe();
    void CallbackAndReset();
    void HandleProcessWriteEndWaiters();
    void ProcessWriteEndWaiters();
    void PostHandleProcessWriteEndWaiters();
    bool IsWriteIdle() const;
    uint64_t ConnId() const;

    boost::shared_ptr<boost::asio::io_context> io_;
    boost::optional<Resolver> resolver_;
    boost::shared_ptr<Socket> socket_;
    CConnectionData* connection_;
    uint32_t state_;
    unsigned char* recvBuffer_ = nullptr;
    unsigned int recvLength_ = 0;
    bool peekMode_ = false;
    CNkBufferLender* lender_ = nullptr;  // the receive in flight lends its buffer
    bool recvInFlight_ = false;
    bool sendInFlight_ = false;
    utils::ThreadMutex eventLock_;
    NkAsioEventsQueue events_;
    bool postPending_ = false;
    std::vector<std::string> hosts_;
    size_t nextHost_ = 0;
    unsigned short port_ = 0;
    // The resolved endpoints being tried; kept alive while a connect runs.
    Results results_;
    // The address AsyncConnect tries, for the line of its failure.
    boost::asio::ip::tcp::endpoint trying_;
    // Splicing: the pipe (read end, write end) made on the first splice,
    // the bytes in it, the target and the most to take at once.
    int pipe_[2] = {-1, -1};
    size_t piped_ = 0;
    unsigned int spliceLength_ = 0;
    boost::shared_ptr<NkAsioSession> spliceTo_;
};
