#include "NetworkKernel/NetworkKernel.h"

#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <memory>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>

#include "NetworkKernel/ConnectionDataPool.h"
#include "NkAsioAcceptor.h"
#include "NkAsioSession.h"
#include "nk_log.h"
#include "utils/legacy/thread.h"
#include "utils/thread.h"

ORV_LOG_DEFINE_LOGGER(netkern)

namespace asio = boost::asio;

class CNetworkKernel::Private {
public:
    Private(uint32_t in, uint32_t out, uint32_t listen)
        : inputs(in), outputs(out), listeners(listen), events(EventLimit(in, out)) {
        NK_LOG(Debug, "Private") << "inputs: " << in << ", outputs: " << out << ", listen: " << listen;
    }

    // (in + out) x 128, held to the 32-bit range.
    static uint32_t EventLimit(uint32_t in, uint32_t out) {
        const uint64_t limit = (static_cast<uint64_t>(in) + out) * 128u;
        return limit > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                             : static_cast<uint32_t>(limit);
    }

    void RunIoService();
    void HandleUserCallback();
    // The I/O context as any thread may see it; empty before the first Start.
    boost::shared_ptr<asio::io_context> Io() {
        CMutexLocker lock(&eventsMutex);
        return ioService;
    }

    pthread_t nkThreadId{};
    std::atomic<bool> hasNkThreadId{false};
    boost::shared_ptr<asio::io_context> ioService;
    std::unique_ptr<utils::Thread> ioThread;
    std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>> ioWork;
    uint32_t inputs;
    uint32_t outputs;
    utils::ThreadMutex listenersMutex;
    std::vector<boost::shared_ptr<NkAsioAcceptor>> listeners;
    utils::ThreadMutex eventsMutex;
    NkAsioEventsQueue events;
    bool wasStarted = false;
};

void CNetworkKernel::Private::RunIoService() {
    // A splice into a socket whose peer has gone raises SIGPIPE at this
    // thread (no flag asks it not to, as sends do): held here, and taken
    // back by the session that met the broken pipe.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    nkThreadId = pthread_self();
    hasNkThreadId.exchange(true);
    try {
        ioService->run();
        NK_LOG(Debug, "RunIoService") << "finished";
    } catch (const std::exception& e) {
        NK_LOG(Error, "RunIoService") << "exception: " << e.what();
        std::abort();
    } catch (...) {
        NK_LOG(Error, "RunIoService") << "exception: undef";
        std::abort();
    }
}

void CNetworkKernel::Private::HandleUserCallback() {
    NkAsioEventsQueue::Event event(nullptr, 0, nullptr);
    {
        CMutexLocker lock(&eventsMutex);
        if (!events.Take(&event)) return;
    }
    event.callback->OnUserCallbackComplete(event.id, event.userData.get());
}

CNetworkKernel::CNetworkKernel() : d_(nullptr) {}

CNetworkKernel::~CNetworkKernel() { delete d_; }

int CNetworkKernel::Create(unsigned int in, unsigned int out, unsigned int listen) {
    if ((in == 0) != (listen == 0)) {
        NK_LOG(Error, "Create") << "invalid params: dwConnectionsMaxInput: " << in << ", dwConnectionsMaxOutput: " << out;
        return 0;
    }
    if (d_) {
        NK_LOG(Error, "Create") << "already created!";
        return 0;
    }
    try {
        d_ = new Private(in, out, listen);
    } catch (const std::exception& e) {
        NK_LOG(Error, "Create") << "exception: " << e.what();
        return 0;
    }
    return 1;
}

void CNetworkKernel::Destroy() {
    delete d_;
    d_ = nullptr;
}

int CNetworkKernel::Start() {
    if (!d_) {
        NK_LOG(Error, "Start") << "not created";
        return 0;
    }
    try {
        if (d_->ioThread) {
            NK_LOG(Error, "Start") << "try start already started";
            return 1;
        }
        if (d_->wasStarted) throw std::runtime_error("can't start second time");
        d_->wasStarted = true;
        boost::shared_ptr<asio::io_context> io = boost::make_shared<asio::io_context>(1);
        d_->ioWork.reset(
            new asio::executor_work_guard<asio::io_context::executor_type>(asio::make_work_guard(*io)));
        {
            // Other threads post from the moment they see it.
            CMutexLocker lock(&d_->eventsMutex);
            d_->ioService = io;
        }
        Private* d = d_;
        d_->ioThread.reset(new utils::Thread([d] { d->RunIoService(); }));
        NK_LOG(Debug, "Start") << "end";
        return 1;
    } catch (const std::exception& e) {
        NK_LOG(Error, "Start") << "exception: " << e.what();
        return 0;
    }
}

void CNetworkKernel::Stop() {
    if (!d_ || !d_->ioThread) return;
    try {
        NK_LOG(Debug, "Stop") << "begin";
        NK_LOG(Debug, "StopAllListeners") << "begin";
        std::vector<boost::shared_ptr<NkAsioAcceptor>> listeners;
        {
            CMutexLocker lock(&d_->listenersMutex);
            listeners.swap(d_->listeners);
        }
        for (auto& l : listeners)
            if (l) l->Stop();
        listeners.clear();
        NK_LOG(Debug, "StopAllListeners") << "end";
        d_->ioWork.reset();
        d_->ioService->stop();
        d_->ioThread->Join();
        d_->ioThread.reset();
        NK_LOG(Debug, "Stop") << "end";
    } catch (const std::exception& e) {
        NK_LOG(Error, "Stop") << "exception: " << e.what();
    }
}

int CNetworkKernel::StartListen(const char* host, int port, CConnectionDataPool* pool) {
    if (!host) {
        NK_LOG(Error, "StartListen") << "null host";
        return -1;
    }
    if (port < 1 || port > 65535) {
        NK_LOG(Error, "StartListen") << "invalid port: " << port;
        return -1;
    }
    if (!pool) {
        NK_LOG(Error, "StartListen") << "null lpConnectionDataPool";
        return -1;
    }
    boost::shared_ptr<asio::io_context> io = d_ ? d_->Io() : boost::shared_ptr<asio::io_context>();
    if (!io) {
        NK_LOG(Error, "StartListen") << "not started";
        return -1;
    }
    NK_LOG(Debug, "StartListen") << "begin try listen: " << host << " port: " << static_cast<uint16_t>(port);
    try {
        CMutexLocker lock(&d_->listenersMutex);
        for (size_t i = 0; i < d_->listeners.size(); ++i) {
            if (d_->listeners[i]) continue;
            boost::shared_ptr<NkAsioAcceptor> a = boost::make_shared<NkAsioAcceptor>(io, pool);
            a->Start(host, static_cast<unsigned short>(port));
            d_->listeners[i] = a;
            return static_cast<int>(i);
        }
        NK_LOG(Error, "StartListen") << "already reached max listen count: " << d_->listeners.size();
    } catch (const std::exception& e) {
        ORV_LOG(netkern, ::orvlog::Error) << "cannot listen on " << host << ":" << static_cast<uint16_t>(port) << ": "
                                          << e.what();
    }
    return -1;
}

void CNetworkKernel::StopListen(int index) {
    if (index < 0) {
        NK_LOG(Error, "StopListen") << "invalid index: " << index;
        return;
    }
    if (!d_) return;
    NK_LOG(Debug, "StopListen") << "begin stop listen index: " << index;
    try {
        boost::shared_ptr<NkAsioAcceptor> a;
        {
            CMutexLocker lock(&d_->listenersMutex);
            if (static_cast<size_t>(index) >= d_->listeners.size()) {
                NK_LOG(Error, "StopListen") << "to big index: " << index << " > " << d_->listeners.size();
                return;
            }
            a.swap(d_->listeners[index]);
        }
        if (a) a->Stop();
        NK_LOG(Debug, "StopListen") << "end stop listen index: " << index;
    } catch (const std::exception& e) {
        NK_LOG(Error, "StopListen") << "exception: " << e.what();
    }
}

void CNetworkKernel::OutConnectionConnectEx(const std::vector<std::string>& hosts, int port, CConnectionData* conn,
                                            utils::ConnectionMode) {
    if (!conn) return;
    bool started = false;
    boost::shared_ptr<asio::io_context> io = d_ ? d_->Io() : boost::shared_ptr<asio::io_context>();
    try {
        if (port < 1 || port > 65535 || hosts.empty()) {
            NK_LOG(Error, "ConnectImpl") << "invalid address with port: " << port << " (conn " << conn->Id() << ")";
        } else if (!io) {
            NK_LOG(Error, "ConnectImpl") << "kernel not started (conn " << conn->Id() << ")";
        } else {
            CMutexLocker lock(&conn->m_sessionMutex);
            conn->m_session = boost::make_shared<NkAsioSession>(io, conn);
            conn->m_session->Connect(hosts, static_cast<unsigned short>(port));
            started = true;
        }
    } catch (...) {
        conn->Reset();
        throw;
    }
    if (!started) {
        conn->m_lpNkCallback->OnOutConnection(conn, 0);
        conn->Reset();
    }
}

namespace {
boost::shared_ptr<NkAsioSession> SessionOf(CConnectionData* conn) {
    CMutexLocker lock(&conn->m_sessionMutex);
    return conn->m_session;
}
}  // namespace

int CNetworkKernel::SendData(CConnectionData* conn, unsigned char* data, unsigned int len) {
    if (!conn || conn->m_bClosed || !conn->m_session) return 0;
    return conn->m_session->Send(data, len) ? 1 : 0;
}

size_t CNetworkKernel::SendNow(CConnectionData* conn, const unsigned char* data, size_t len) {
    if (!conn || conn->m_bClosed || !conn->m_session) return 0;
    return conn->m_session->SendNow(data, len);
}

bool CNetworkKernel::SetNoDelay(CConnectionData* conn) {
    return conn && !conn->m_bClosed && conn->m_session && conn->m_session->SetNoDelay();
}

void CNetworkKernel::SendEnded(CConnectionData* conn) {
    if (conn && !conn->m_bClosed && conn->m_session) conn->m_session->SendEnded();
}

int CNetworkKernel::RecieveData(CConnectionData* conn, unsigned char* buf, unsigned int len, unsigned int readAll,
                                unsigned int waitOnly) {
    if (!conn || conn->m_bClosed || !conn->m_session) return 0;
    return conn->m_session->Recv(buf, len, readAll != 0, waitOnly != 0) ? 1 : 0;
}

int CNetworkKernel::RecieveDataLentBy(CConnectionData* conn, CNkBufferLender* lender, unsigned int len) {
    if (!conn || conn->m_bClosed || !conn->m_session) return 0;
    return conn->m_session->RecvLent(lender, len) ? 1 : 0;
}

int CNetworkKernel::SpliceData(CConnectionData* from, CConnectionData* to, unsigned int len) {
    if (!from || !to || from->m_bClosed || to->m_bClosed || !from->m_session || !to->m_session) return 0;
    if (from->m_bSSL || to->m_bSSL || from->m_bSSLConnect || to->m_bSSLConnect) return -1;
    bool noPipe = false;
    if (from->m_session->Splice(to->m_session, len, &noPipe)) return 1;
    return noPipe ? -1 : 0;
}

bool CNetworkKernel::HasUnacknowledgedData(CConnectionData* conn) const {
    if (!conn || conn->m_bClosed || !conn->m_session) return false;
    return conn->m_session->HasUnacknowledgedData();
}

int CNetworkKernel::IsSocketError(CConnectionData* conn) {
    if (!conn || conn->m_bClosed || !conn->m_session) return 1;
    return conn->m_session->IsSocketError() ? 1 : 0;
}

// A close or shutdown is meant for the connection the record holds when it
// is asked for: a record reused for a new connection before the posted
// request runs keeps that new connection.
void CNetworkKernel::CloseConnection(CConnectionData* conn) {
    boost::shared_ptr<asio::io_context> io = conn && d_ ? d_->Io() : boost::shared_ptr<asio::io_context>();
    if (!io) return;
    boost::weak_ptr<NkAsioSession> target = SessionOf(conn);
    asio::post(*io, [target] {
        if (boost::shared_ptr<NkAsioSession> s = target.lock()) s->Close();
    });
}

void CNetworkKernel::ShutdownSocket(CConnectionData* conn) {
    boost::shared_ptr<asio::io_context> io = conn && d_ ? d_->Io() : boost::shared_ptr<asio::io_context>();
    if (!io) return;
    boost::weak_ptr<NkAsioSession> target = SessionOf(conn);
    asio::post(*io, [target] {
        if (boost::shared_ptr<NkAsioSession> s = target.lock()) s->Shutdown();
    });
}

void CNetworkKernel::FailConnectedSession(CConnectionData* conn) {
    boost::shared_ptr<NkAsioSession> s = SessionOf(conn);
    if (s) s->FailConnected();
}

NkEventId CNetworkKernel::SetUserCallbackCompleteEvent(CUserCallbackComplete* cb, unsigned int id,
                                                       CallbackUserData* data, NkEventId previous) {
    NkAsioEventsQueue::Event event(cb, id, data);
    if (!cb || !d_) return kNkEventNone;  // the event's holder releases the data
    CMutexLocker lock(&d_->eventsMutex);
    if (!d_->ioService) return kNkEventNone;
    std::pair<int, NkEventId> r = d_->events.Add(previous, event);
    if (r.first == 1) {
        Private* d = d_;
        asio::post(*d_->ioService, [d] { d->HandleUserCallback(); });
    }
    return r.second;
}

NkEventId CNetworkKernel::SetUserCompleteEvent(CConnectionData* conn, unsigned int id, CallbackUserData* data,
                                               NkEventId previous) {
    return SetUserCallbackCompleteSendEvent(nullptr, id, conn, data, previous);
}

NkEventId CNetworkKernel::SetUserCallbackCompleteSendEvent(CUserCallbackComplete* cb, unsigned int id,
                                                           CConnectionData* conn, CallbackUserData* data,
                                                           NkEventId previous) {
    NkAsioEventsQueue::Event event(cb, id, data);
    if (!conn) return kNkEventNone;
    CMutexLocker lock(&conn->m_sessionMutex);
    if (!conn->m_session) return kNkEventNone;
    return conn->m_session->AddEvent(event, previous);
}

void CNetworkKernel::CloseDataPool(CConnectionDataPool* pool) {
    boost::shared_ptr<asio::io_context> io = pool && d_ ? d_->Io() : boost::shared_ptr<asio::io_context>();
    if (!io) return;
    asio::post(*io, [pool] { pool->OnNetworkKernelCloseDataPool(); });
}

bool CNetworkKernel::IsCurrentThreadNk() const {
    if (!d_ || !d_->hasNkThreadId.load()) return false;
    return pthread_equal(pthread_self(), d_->nkThreadId) != 0;
}

pthread_t CNetworkKernel::GetNkThreadId() const { return d_ ? d_->nkThreadId : pthread_t(); }

uint32_t CNetworkKernel::EventQueueLimit() const { return d_ ? d_->events.Limit() : 0; }
