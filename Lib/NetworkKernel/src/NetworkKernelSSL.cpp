#include "NetworkKernel/NetworkKernelSSL.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include "NkAsioSession.h"
#include "nk_log.h"
#include "utils/error.h"
#include "utils/openssl_utils.h"

namespace {

// The largest TLS record: its payload, and on the wire (TLS 1.2: payload,
// expansion, header).
const unsigned int kMaxPlain = 16384;
const size_t kMaxRecord = kMaxPlain + 2048 + 5;
// OpenSSL reads ahead into a buffer this long: one receive takes in up to
// three records that are there, and a read hands the owner all of them.
// Under 64 KiB, the heap keeps it when it is given back (a larger one makes
// the heap hand its top back to the system, to fault it in again).
const size_t kReadBuffer = 3 * kMaxRecord;
const unsigned int kProcessEventId = 117;
const unsigned int kSweepEventId = 118;
// Free lent buffers kept for the next reads; more go back to the heap.
const size_t kFreeBuffersKept = 256;

// The BIO between OpenSSL and a connection's socket. It never blocks: an
// empty or full socket is a retry, remembered in the record, and nothing
// more is tried on it until the kernel reports it ready again. A record
// whose connection has gone has no socket: every call then fails.
int SocketBioRead(BIO* bio, char* out, int len) {
    BIO_clear_retry_flags(bio);
    CDataSSL* s = static_cast<CDataSSL*>(BIO_get_data(bio));
    if (!s || len <= 0) return -1;
    if (!s->m_early.empty()) {
        const size_t n = std::min(s->m_early.size(), static_cast<size_t>(len));
        std::memcpy(out, s->m_early.data(), n);
        s->m_early.erase(0, n);
        return static_cast<int>(n);
    }
    if (s->m_readBlocked) {
        BIO_set_retry_read(bio);
        return -1;
    }
    const int fd = s->NetworkSocket();
    if (fd < 0) return -1;
    for (;;) {
        const ssize_t n = ::recv(fd, out, static_cast<size_t>(len), MSG_DONTWAIT);
        if (n > 0) {
            // A short read has most likely emptied the socket: the next one
            // waits for more to be reported rather than trying in vain.
            if (n < len) s->m_readBlocked = true;
            return static_cast<int>(n);
        }
        if (n == 0) {
            s->m_netEof = true;
            return 0;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            s->m_readBlocked = true;
            BIO_set_retry_read(bio);
        }
        return -1;
    }
}

int SocketBioWrite(BIO* bio, const char* in, int len) {
    BIO_clear_retry_flags(bio);
    CDataSSL* s = static_cast<CDataSSL*>(BIO_get_data(bio));
    if (!s || len <= 0) return -1;
    if (s->m_writeBlocked) {
        BIO_set_retry_write(bio);
        return -1;
    }
    const int fd = s->NetworkSocket();
    if (fd < 0) return -1;
    for (;;) {
        const ssize_t n = ::send(fd, in, static_cast<size_t>(len), MSG_DONTWAIT | MSG_NOSIGNAL | (s->m_moreFollows ? MSG_MORE : 0));
        if (n > 0) return static_cast<int>(n);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            s->m_writeBlocked = true;
            BIO_set_retry_write(bio);
        }
        return -1;
    }
}

long SocketBioCtrl(BIO* bio, int cmd, long, void*) {
    CDataSSL* s = static_cast<CDataSSL*>(BIO_get_data(bio));
    switch (cmd) {
        case BIO_CTRL_FLUSH:
            return 1;
        case BIO_CTRL_PENDING:
            return s ? static_cast<long>(s->m_early.size()) : 0;
        case BIO_CTRL_EOF:
            return s && s->m_early.empty() && s->m_netEof ? 1 : 0;
        default:
            return 0;
    }
}

int SocketBioCreate(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

int SocketBioDestroy(BIO* bio) {
    BIO_set_data(bio, nullptr);
    return 1;
}

// Made once, kept for the life of the process.
BIO_METHOD* SocketBioMethod() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "kernel socket");
        if (m && (!BIO_meth_set_read(m, SocketBioRead) || !BIO_meth_set_write(m, SocketBioWrite) ||
                  !BIO_meth_set_ctrl(m, SocketBioCtrl) || !BIO_meth_set_create(m, SocketBioCreate) ||
                  !BIO_meth_set_destroy(m, SocketBioDestroy))) {
            BIO_meth_free(m);
            m = nullptr;
        }
        return m;
    }();
    return method;
}

// The CA settings the kernel trusts. Skipping verification is a debugging
// aid: a release build never honours it.
utils::OpensslCaSettings KernelCaSettings() {
    utils::OpensslCaSettings s = utils::GetOpensslCaSettings();
#ifdef NDEBUG
    if (s.suppress) {
        static bool said = false;
        if (!said) {
            said = true;
            CC_NK_LOG(Warning) << "CNetworkKernelSSL::PrepareSslContext: KORAVEL_OPENSSL_SUPPRESS_CA_VERIFICATION is "
                                  "honoured by debug builds only; certificates are verified";
        }
        s.suppress = false;
    }
#endif
    return s;
}

}  // namespace

// ---------------------------------------------------------------- CDataSSL

CDataSSL::CDataSSL()
    : m_bCreated(0), m_lpConnectionData(nullptr), m_lpKernelSSL(nullptr), m_bSendComplete(0), m_lpSsl(nullptr),
      m_lpSendData(nullptr), m_dwSendLen(0), m_dwSent(0), m_eventId(kNkEventNone), m_lpRecvData(nullptr), m_dwRecvLen(0), m_bRecvAll(0),
      m_bRecvWaitOnly(0), m_dwRecvDone(0), m_bHandshakeDone(0), m_bServer(0) {}

CDataSSL::~CDataSSL() {
    // A record going away with TLS still on (its kernel destroyed first).
    if (m_lpSsl) Destroy();
}

int CDataSSL::Create(unsigned int client, CConnectionData* conn, CNetworkKernelSSL* kernel) {
    Destroy();
    SSL_CTX* context = !kernel ? nullptr : client ? kernel->GetSslContext() : kernel->GetServerSslContext();
    if (!context) {
        CC_NK_LOG(Error) << "CDataSSL::Create: ssl alloc failed (no " << (client ? "context" : "server certificate")
                         << ")";
        return 0;
    }
    ERR_clear_error();
    SSL* ssl = SSL_new(context);
    BIO_METHOD* method = SocketBioMethod();
    BIO* bio = ssl && method ? BIO_new(method) : nullptr;
    if (!bio) {
        CC_NK_LOG(Error) << "CDataSSL::Create: ssl alloc failed";
        if (ssl) SSL_free(ssl);
        ERR_clear_error();
        return 0;
    }
    BIO_set_data(bio, this);
    m_lpSsl = ssl;
    m_readBlocked = m_writeBlocked = m_netEof = false;
    m_early.clear();
    m_bRecvLent = 0;
    m_lpSendLent = nullptr;
    if (client) SSL_set_tlsext_host_name(ssl, conn->m_szHost);
    m_bServer = client ? 0 : 1;
    m_lpConnectionData = conn;
    m_lpKernelSSL = kernel;
    m_bSendComplete = 0;
    m_lpSendData = nullptr;
    m_dwSendLen = m_dwSent = 0;
    m_lpRecvData = nullptr;
    m_dwRecvLen = m_bRecvAll = m_bRecvWaitOnly = m_dwRecvDone = 0;
    m_eventId = kNkEventNone;
    m_bHandshakeDone = 0;
    // The kernel checked its list once; a refused one is already empty.
    const std::string list = kernel->GetSslCipherList();
    if (!list.empty()) {
        CC_NK_LOG(Debug) << "CDataSSL::Create: set custom SSL cipher list: " << list;
        if (SSL_set_cipher_list(ssl, list.c_str()) != 1) {
            CC_NK_LOG(Error) << "CDataSSL::Create: failed to set SSL cipher list: " << list;
            ERR_clear_error();
        }
    }
    SSL_set_bio(ssl, bio, bio);
    SSL_set_read_ahead(ssl, 1);
    SSL_set_default_read_buffer_len(ssl, kReadBuffer);
    // OpenSSL's record buffers, the only ones a connection has, go back to
    // the heap whenever they are empty: many quiet connections then share a
    // few warm buffers instead of each holding two cold ones.
    SSL_set_mode(ssl, SSL_MODE_RELEASE_BUFFERS);
    if (client)
        SSL_set_connect_state(ssl);
    else
        SSL_set_accept_state(ssl);
    m_bCreated = 1;
    return 1;
}

void CDataSSL::Destroy() {
    if (m_lpSsl) {
        // The socket is no longer this record's to write: what the shutdown
        // below writes goes nowhere.
        m_lpConnectionData = nullptr;
        // A close alert is only owed on an established session; shutting down
        // a half-made one only leaves errors behind in the thread's queue.
        if (m_bHandshakeDone) {
            ERR_clear_error();
            if (SSL_shutdown(m_lpSsl) == 0) {
                ERR_clear_error();
                SSL_shutdown(m_lpSsl);
            }
        }
        SSL_free(m_lpSsl);  // and the BIO with it
        ERR_clear_error();
    }
    m_lpSsl = nullptr;
    m_lpConnectionData = nullptr;
    m_lpKernelSSL = nullptr;
    m_bSendComplete = 0;
    m_lpSendData = nullptr;
    m_dwSendLen = m_dwSent = 0;
    m_eventId = kNkEventNone;
    m_lpRecvData = nullptr;
    m_dwRecvLen = m_bRecvAll = m_bRecvWaitOnly = m_dwRecvDone = 0;
    m_bHandshakeDone = 0;
    m_bServer = 0;
    m_readBlocked = m_writeBlocked = m_netEof = false;
    m_early.clear();
    m_bRecvLent = 0;
    m_lpSendLent = nullptr;
    m_bCreated = 0;
}

int CDataSSL::NetworkSocket() const {
    if (!m_lpConnectionData || m_lpConnectionData->m_bClosed || !m_lpConnectionData->m_session) return -1;
    return m_lpConnectionData->m_session->NativeSocket();
}

int CDataSSL::ProcessHandshakeIfNeeded() {
    if (m_bHandshakeDone) return 1;
    ERR_clear_error();
    const int r = SSL_do_handshake(m_lpSsl);
    if (r > 0) {
        if (m_bServer || utils::VerifyOpensslServerCertHostname(m_lpSsl, m_lpConnectionData->m_szHost)) {
            m_bHandshakeDone = 1;
            return 1;
        }
        CC_NK_LOG(Error) << "Server certificate verification failed: none of the host names listed in server "
                            "certificate matches: "
                         << m_lpConnectionData->m_szHost << " (conn " << m_lpConnectionData->Id() << ")";
        return 0;
    }
    if (r < 0) {
        const int e = SSL_get_error(m_lpSsl, r);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return 1;
        char text[256] = {0};
        ERR_error_string_n(ERR_peek_last_error(), text, sizeof(text));
        long verify = SSL_get_verify_result(m_lpSsl);
        CC_NK_LOG(Error) << " SSL_do_handshake() failed: " << text
                         << (verify != X509_V_OK ? std::string(" (") + X509_verify_cert_error_string(verify) + ")"
                                                 : std::string())
                         << " (conn " << m_lpConnectionData->Id() << ", " << m_lpConnectionData->m_szHost << ")";
        ERR_clear_error();
        return 0;
    }
    ERR_clear_error();
    return 0;
}

void CDataSSL::OnUserCallbackComplete(unsigned int, CallbackUserData*) {
    if (!m_lpConnectionData || !m_lpKernelSSL) {
        CC_NK_LOG(Debug) << "CDataSSL::OnUserCallbackComplete: connection closed";
        return;
    }
    m_lpKernelSSL->ProcessUserCallbackComplete(0, m_lpConnectionData);
}

// ------------------------------------------------------- CNetworkKernelSSL

CNetworkKernelSSL::CNetworkKernelSSL()
    : m_timerEventId(kNkEventNone), m_sslContext(nullptr), m_serverContext(nullptr) {}

CNetworkKernelSSL::~CNetworkKernelSSL() {
    m_timer.Stop();
    for (auto& lent : m_lent) delete[] lent.first;
    for (unsigned char* b : m_freeBuffers) delete[] b;
    if (m_sslContext) SSL_CTX_free(m_sslContext);
    if (m_serverContext) SSL_CTX_free(m_serverContext);
}

int CNetworkKernelSSL::SetServerCertificate(const std::string& certFile, const std::string& keyFile,
                                            std::string* error) {
    auto fail = [&](SSL_CTX* ctx, const std::string& what) {
        if (error) *error = what + ": " + utils::GetErrorStackStr(-1, true);
        ERR_clear_error();
        if (ctx) SSL_CTX_free(ctx);
        return 0;
    };
    ERR_clear_error();
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) return fail(nullptr, "cannot create the TLS server context");
    if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1) return fail(ctx, "cannot require TLS 1.2");
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1)
        return fail(ctx, "cannot load the certificate " + certFile);
    if (SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        return fail(ctx, "cannot load the private key " + keyFile);
    if (SSL_CTX_check_private_key(ctx) != 1)
        return fail(ctx, "the key " + keyFile + " does not belong to the certificate " + certFile);
    if (m_serverContext) SSL_CTX_free(m_serverContext);
    m_serverContext = ctx;
    return 1;
}

int CNetworkKernelSSL::AcceptProtocolSSL(CConnectionData* conn) {
    if (!m_serverContext) {
        CC_NK_LOG(Error) << "CNetworkKernelSSL::AcceptProtocolSSL: no server certificate (conn " << conn->Id() << ")";
        return 0;
    }
    conn->m_bSSLConnect = 0;
    conn->m_lpNetworkKernelSSL = this;
    return ToSSL(conn, 1, 0);
}

int CNetworkKernelSSL::Create(unsigned int in, unsigned int out, unsigned int listen) {
    if (!m_sslContext && !PrepareSslContext()) return 0;
    // The engine exists before the timer thread that posts to it.
    const int r = CNetworkKernel::Create(in, out, listen);
    if (!r) return 0;
    m_timerEventId = kNkEventNone;
    m_timer.Start(this, 350, 1000);
    return r;
}

int CNetworkKernelSSL::PrepareSslContext() {
    ERR_clear_error();
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
        CC_NK_LOG(Error) << "CNetworkKernelSSL::PrepareSslContext: failed to create OpenSSL context!\n"
                         << utils::GetErrorStackStr(-1, true);
        return 0;
    }
    if (!utils::ConfigureOpensslCaVerification(ctx, KernelCaSettings())) {
        CC_NK_LOG(Error) << "CNetworkKernelSSL::PrepareSslContext: failed to configure certificate verification!";
        SSL_CTX_free(ctx);
        return 0;
    }
    m_sslContext = ctx;
    return 1;
}

void CNetworkKernelSSL::ReleaseSslContext() {
    if (m_sslContext) SSL_CTX_free(m_sslContext);
    m_sslContext = nullptr;
}

void CNetworkKernelSSL::Destroy() {
    m_timer.Stop();
    m_timerEventId = kNkEventNone;
    CNetworkKernel::Destroy();
    ReleaseSslContext();
}

void CNetworkKernelSSL::SetSslCipherList(const std::string& list) {
    if (!list.empty()) {
        ERR_clear_error();
        SSL_CTX* probe = SSL_CTX_new(TLS_client_method());
        const bool ok = probe && SSL_CTX_set_cipher_list(probe, list.c_str()) == 1;
        if (probe) SSL_CTX_free(probe);
        ERR_clear_error();
        if (!ok) {
            CC_NK_LOG(Error) << "CNetworkKernelSSL::SetSslCipherList: cipher list refused by OpenSSL, the default "
                                "list is used: "
                             << list;
            CMutexLocker lock(&m_sslMutex);
            m_sslCipherList.clear();
            return;
        }
    }
    CMutexLocker lock(&m_sslMutex);
    m_sslCipherList = list;
}

std::string CNetworkKernelSSL::GetSslCipherList() const {
    CMutexLocker lock(const_cast<utils::ThreadMutex*>(&m_sslMutex));
    return m_sslCipherList;
}

void CNetworkKernelSSL::OutConnectionConnect(const char* host, int port, CConnectionData* conn) {
    if (conn && port == 443) {
        conn->m_bSSLConnect = 1;
        conn->m_lpNetworkKernelSSL = this;
    }
    CNetworkKernelBase::OutConnectionConnect(host, port, conn);
}

int CNetworkKernelSSL::UpgradeProtocolSSL(CConnectionData* conn) {
    CC_NK_LOG(Trace) << "CNetworkKernelSSL::UpgradeProtocolSSL";
    conn->m_bSSLConnect = 1;
    conn->m_lpNetworkKernelSSL = this;
    return ToSSL(conn, 1);
}

int CNetworkKernelSSL::ToSSL(CConnectionData* conn, unsigned int process, unsigned int client) {
    if (conn->m_bSSL) return 1;
    if (!conn->SetSSL(1, client)) {
        CC_NK_LOG(Error) << "CNetworkKernelSSL::ToSSL: set SSL critical error! (conn " << conn->Id() << ")";
        conn->SetSSL(0, 0);
        return 0;
    }
    if (process && !ProcessSSLData(conn)) {
        CC_NK_LOG(Error) << "CNetworkKernelSSL::ToSSL: send handshake failed (conn " << conn->Id() << ")";
        conn->SetSSL(0, 0);
        return 0;
    }
    m_sslConnections[conn] = conn;
    return 1;
}

void CNetworkKernelSSL::OnOutConnection(CConnectionData* conn, unsigned int ok) {
    if (!ok || !conn->m_bSSLConnect) {
        conn->m_lpNkCallback->NKOnOutConnection(conn, ok);
        return;
    }
    CC_NK_LOG(Trace) << "CNetworkKernelSSL::OnOutConnection: SSL";
    if (!ToSSL(conn, 0)) {
        CC_NK_LOG(Error) << "CNetworkKernelSSL::OnOutConnection: SSL failed (conn " << conn->Id() << ")";
        // The owner asked for a TLS connection: without TLS it has none.
        FailConnectedSession(conn);
        return;
    }
    if (!ProcessSSLData(conn)) {
        CC_NK_LOG(Error) << "CNetworkKernelSSL::OnOutConnection: send handshake failed (conn " << conn->Id() << ")";
        CloseSSL(conn);
        FailConnectedSession(conn);
        return;
    }
    conn->m_lpNkCallback->NKOnOutConnection(conn, ok);
}

int CNetworkKernelSSL::SendData(CConnectionData* conn, unsigned char* data, unsigned int len) {
    if (!conn->m_bSSL) return CNetworkKernel::SendData(conn, data, len);
    CMutexLocker lock(&m_sslMutex);
    CDataSSL& s = conn->m_ssl;
    if (s.m_dwSendLen != s.m_dwSent || s.m_bSendComplete) {
        CC_NK_LOG(Error) << "CNetworkKernelSSL::SendData: critical error! Send data already in progress! SavedSendLen = "
                         << static_cast<uint32_t>(s.m_dwSendLen - s.m_dwSent) << " (conn " << conn->Id() << ")";
        return 0;
    }
    s.m_lpSendData = data;
    s.m_dwSendLen = len;
    s.m_dwSent = 0;
    auto lent = m_lent.find(data);
    if (lent != m_lent.end()) {
        lent->second.sender = conn;
        s.m_lpSendLent = data;
    }
    if (len == 0) s.m_bSendComplete = 1;  // nothing to encrypt: report on the next pass
    s.m_eventId = SetUserCallbackCompleteEvent(&s, kProcessEventId, nullptr, s.m_eventId);
    return 1;
}

int CNetworkKernelSSL::RecieveData(CConnectionData* conn, unsigned char* buf, unsigned int len, unsigned int readAll,
                                   unsigned int waitOnly) {
    if (!conn->m_bSSL) return CNetworkKernel::RecieveData(conn, buf, len, readAll, waitOnly);
    CMutexLocker lock(&m_sslMutex);
    CDataSSL& s = conn->m_ssl;
    if (s.m_lpRecvData || s.m_bRecvLent) {
        CC_NK_LOG(Error) << "CNetworkKernelSSL::RecieveData: critical error! Recv data already in progress! (conn "
                         << conn->Id() << ")";
        return 0;
    }
    s.m_lpRecvData = buf;
    s.m_dwRecvLen = len;
    s.m_bRecvAll = readAll;
    s.m_bRecvWaitOnly = waitOnly;
    s.m_dwRecvDone = 0;
    s.m_eventId = SetUserCallbackCompleteEvent(&s, kProcessEventId, nullptr, s.m_eventId);
    return 1;
}

int CNetworkKernelSSL::RecieveDataLent(CConnectionData* conn, unsigned int len) {
    if (!conn->m_bSSL) return -1;
    CMutexLocker lock(&m_sslMutex);
    CDataSSL& s = conn->m_ssl;
    if (s.m_lpRecvData || s.m_bRecvLent || len == 0) {
        CC_NK_LOG(Error) << "CNetworkKernelSSL::RecieveDataLent: critical error! "
                         << (len ? "Recv data already in progress!" : "Nothing to receive!") << " (conn " << conn->Id()
                         << ")";
        return 0;
    }
    s.m_bRecvLent = 1;
    s.m_dwRecvLen = std::min(len, kLentBufferSize);
    s.m_bRecvAll = s.m_bRecvWaitOnly = s.m_dwRecvDone = 0;
    s.m_eventId = SetUserCallbackCompleteEvent(&s, kProcessEventId, nullptr, s.m_eventId);
    return 1;
}

void CNetworkKernelSSL::GiveBackBuffer(unsigned char* buffer) {
    if (!buffer) return;
    CMutexLocker lock(&m_sslMutex);
    auto it = m_lent.find(buffer);
    if (it == m_lent.end() || it->second.givenBack) {
        CC_NK_LOG(Error) << "CNetworkKernelSSL::GiveBackBuffer: not a lent buffer";
        return;
    }
    if (it->second.sender) {
        it->second.givenBack = true;  // back once its send has ended
        return;
    }
    m_lent.erase(it);
    PutBuffer(buffer);
}

unsigned char* CNetworkKernelSSL::TakeBuffer() {
    CMutexLocker lock(&m_sslMutex);
    if (m_freeBuffers.empty()) return new unsigned char[kLentBufferSize];
    unsigned char* b = m_freeBuffers.back();
    m_freeBuffers.pop_back();
    return b;
}

void CNetworkKernelSSL::PutBuffer(unsigned char* buffer) {
    if (m_freeBuffers.size() < kFreeBuffersKept)
        m_freeBuffers.push_back(buffer);
    else
        delete[] buffer;
}

void CNetworkKernelSSL::ReleaseSent(CConnectionData* conn) {
    CMutexLocker lock(&m_sslMutex);
    CDataSSL& s = conn->m_ssl;
    if (!s.m_lpSendLent) return;
    auto it = m_lent.find(s.m_lpSendLent);
    s.m_lpSendLent = nullptr;
    if (it == m_lent.end() || it->second.sender != conn) return;
    it->second.sender = nullptr;
    if (!it->second.givenBack) return;
    unsigned char* buffer = it->first;
    m_lent.erase(it);
    PutBuffer(buffer);
}

int CNetworkKernelSSL::OnRecvOperationComplete(CConnectionData* conn, unsigned char* data, unsigned int len) {
    CDataSSL& s = conn->m_ssl;
    if (!s.IsCreated()) return 0;
    if (data) {
        // A plain receive that ended after TLS began: its bytes are the
        // first OpenSSL reads.
        s.m_early.append(reinterpret_cast<const char*>(data), len);
    } else {
        s.m_readBlocked = false;  // the socket is readable
    }
    if (!ProcessSSLData(conn)) {
        CC_NK_LOG(Debug) << "CNetworkKernelSSL::OnRecvOperationComplete: ProcessSSLData failed (conn " << conn->Id()
                         << ")";
        return 0;
    }
    return 1;
}

int CNetworkKernelSSL::OnSendOperationComplete(CConnectionData* conn) {
    // The socket is writable (or a plain send from before TLS is out).
    conn->m_ssl.m_writeBlocked = false;
    return ProcessSSLData(conn) ? 1 : 0;
}

void CNetworkKernelSSL::OnClosingConnection(CConnectionData* conn) {
    CloseSSL(conn);
    conn->m_lpNkCallback->NKOnClosingConnection(conn);
}

void CNetworkKernelSSL::CloseSSL(CConnectionData* conn) {
    auto it = m_sslConnections.find(conn);
    if (it == m_sslConnections.end()) {
        CC_NK_LOG(Trace) << "CNetworkKernelSSL::CloseSSL: already closed";
        if (conn->m_bSSL) conn->SetSSL(0, 0);
        return;
    }
    m_sslConnections.erase(it);
    CC_NK_LOG(Debug) << "CNetworkKernelSSL::CloseSSL";
    ReleaseSent(conn);  // nothing is sent from it any more
    CMutexLocker lock(&m_sslMutex);
    conn->SetSSL(0, 0);
}

int CNetworkKernelSSL::FailPass(CConnectionData* conn) {
    CloseConnection(conn);
    return 0;
}

int CNetworkKernelSSL::ProcessUserCallbackComplete(unsigned int, CConnectionData* conn) {
    if (ProcessSSLData(conn)) return 1;
    CC_NK_LOG(Info) << "CNetworkKernelSSL::ProcessUserCallbackComplete: pass failed, closing (conn " << conn->Id()
                    << ")";
    return FailPass(conn);
}

int CNetworkKernelSSL::ProcessSSLData(CConnectionData* conn) {
    CDataSSL& s = conn->m_ssl;
    if (!s.IsCreated()) {
        CC_NK_LOG(Info) << "CNetworkKernelSSL::ProcessSSLData: Error! Connection closed";
        return 0;
    }
    // Nothing passes before the handshake is over and, as a client, the
    // host name has been checked.
    if (!s.m_bHandshakeDone) {
        if (!s.ProcessHandshakeIfNeeded()) return FailPass(conn);
        if (!s.m_bHandshakeDone) return WaitForNetwork(conn);
    }

    unsigned char* recvBuf = nullptr;
    unsigned int recvLen = 0;
    bool lend = false;
    {
        CMutexLocker lock(&m_sslMutex);
        recvBuf = s.m_lpRecvData;
        recvLen = s.m_dwRecvLen;
        lend = s.m_bRecvLent != 0;
    }
    const bool reading = recvBuf || lend;
    // An empty socket is not read again before it is reported readable
    // (a read in vain would still take and give back a read buffer).
    if (reading && (!s.m_readBlocked || SSL_has_pending(s.m_lpSsl))) {
        // The pool's last given back buffer, the warmest, only now that
        // bytes are most likely there.
        if (lend) recvBuf = TakeBuffer();
        unsigned int n = 0;
        unsigned int done = s.m_bRecvAll ? s.m_dwRecvDone : 0;
        int r = ReadSSLData(&s, recvBuf + done, recvLen - done, s.m_bRecvWaitOnly, &n);
        // A read of all that was asked goes on while the socket gives.
        while (r > 0 && s.m_bRecvAll && done + n < recvLen) {
            done += n;
            r = ReadSSLData(&s, recvBuf + done, recvLen - done, s.m_bRecvWaitOnly, &n);
        }
        if (lend && r <= 0) {
            CMutexLocker lock(&m_sslMutex);
            PutBuffer(recvBuf);
        }
        if (r < 0) return FailPass(conn);
        if (s.m_bRecvAll) s.m_dwRecvDone = done;
        if (r > 0) {
            const unsigned int reported = s.m_bRecvAll ? recvLen : n;
            {
                CMutexLocker lock(&m_sslMutex);
                s.m_lpRecvData = nullptr;
                s.m_dwRecvLen = s.m_bRecvAll = s.m_bRecvWaitOnly = s.m_dwRecvDone = s.m_bRecvLent = 0;
                if (lend) m_lent.emplace(recvBuf, Lent());
            }
            if (!conn->m_lpNkCallback->NKOnRecvOperationComplete(conn, recvBuf, reported)) {
                CC_NK_LOG(Info) << "CNetworkKernelSSL::ProcessSSLData: NKOnRecvOperationComplete = false";
                return FailPass(conn);
            }
            if (!s.IsCreated()) return 0;  // the owner's callback ended the connection
        }
    } else if (!reading && !s.m_readBlocked && SSL_pending(s.m_lpSsl) == 0) {
        // Nobody reads: one record is taken in and kept, so that the peer's
        // close or alert is heard; the peer is held back beyond it.
        unsigned char byte;
        ERR_clear_error();
        const int r = SSL_peek(s.m_lpSsl, &byte, 1);
        if (r <= 0 && IsReadEnd(conn, r)) return FailPass(conn);
    }

    if (!conn->m_bSending) {
        if (!WriteSavedDataToSSL(conn)) return FailPass(conn);
        if (s.m_bSendComplete) {
            bool left;
            {
                CMutexLocker lock(&m_sslMutex);
                left = s.m_dwSendLen != s.m_dwSent;
                if (!left) s.m_bSendComplete = 0;
            }
            if (left) {
                CC_NK_LOG(Error) << "CNetworkKernelSSL::ProcessSSLData: critical error NKOnSendOperationComplete";
                return FailPass(conn);
            }
            ReleaseSent(conn);
            if (!conn->m_lpNkCallback->NKOnSendOperationComplete(conn)) {
                CC_NK_LOG(Warning) << "CNetworkKernelSSL::ProcessSSLData: NKOnSendOperationComplete = false";
                return FailPass(conn);
            }
            if (!s.IsCreated()) return 0;
            if (conn->m_session) conn->m_session->OnWritingEnded();
        }
    }
    return WaitForNetwork(conn);
}

int CNetworkKernelSSL::WaitForNetwork(CConnectionData* conn) {
    CDataSSL& s = conn->m_ssl;
    // An empty socket is watched, unless a record is kept for an owner that
    // does not read.
    if (s.m_readBlocked && SSL_pending(s.m_lpSsl) == 0 && !conn->m_bReceiving && !WaitSocket(conn, false)) {
        CC_NK_LOG(Error) << "CNetworkKernelSSL::WaitForNetwork: recv error (conn " << conn->Id() << ")";
        return FailPass(conn);
    }
    if (s.m_writeBlocked && !conn->m_bSending && !WaitSocket(conn, true)) {
        CC_NK_LOG(Error) << "CNetworkKernelSSL::WaitForNetwork: send error (conn " << conn->Id() << ")";
        return FailPass(conn);
    }
    return 1;
}

int CNetworkKernelSSL::WaitSocket(CConnectionData* conn, bool writable) {
    if (conn->m_bClosed || !conn->m_session) return 0;
    return (writable ? conn->m_session->WaitWritable() : conn->m_session->WaitReadable()) ? 1 : 0;
}

int CNetworkKernelSSL::IsReadEnd(CConnectionData* conn, int result) {
    const int e = SSL_get_error(conn->m_ssl.m_lpSsl, result);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
        ERR_clear_error();
        return 0;
    }
    if (e == SSL_ERROR_ZERO_RETURN || conn->m_ssl.m_netEof) {
        CC_NK_LOG(Debug) << "CNetworkKernelSSL: the peer has closed (conn " << conn->Id() << ")";
    } else {
        CC_NK_LOG(Info) << "CNetworkKernelSSL: TLS read failed (conn " << conn->Id() << "): "
                        << (e == SSL_ERROR_SYSCALL ? utils::StrError(errno) : utils::GetErrorStackStr(-1, true));
    }
    ERR_clear_error();
    return 1;
}

int CNetworkKernelSSL::ReadSSLData(CDataSSL* s, unsigned char* buf, unsigned int len, unsigned int waitOnly,
                                   unsigned int* received) {
    CConnectionData* conn = s->m_lpConnectionData;
    *received = 0;
    ERR_clear_error();
    const int r = waitOnly ? SSL_peek(s->m_lpSsl, buf, static_cast<int>(len)) : SSL_read(s->m_lpSsl, buf, static_cast<int>(len));
    if (r <= 0) return IsReadEnd(conn, r) ? -1 : 0;
    unsigned int got = static_cast<unsigned int>(r);
    // A read takes one record: more that came in with it fills the owner's
    // buffer further, so that it gets one large chunk rather than a record
    // at a time. Whatever stops the filling (no whole record yet, the
    // peer's end, an error) is met again by the next read.
    while (!waitOnly && got < len && SSL_has_pending(s->m_lpSsl)) {
        const int more = SSL_read(s->m_lpSsl, buf + got, static_cast<int>(len - got));
        if (more <= 0) {
            ERR_clear_error();
            break;
        }
        got += static_cast<unsigned int>(more);
    }
    *received = got;
    return 1;
}

int CNetworkKernelSSL::WriteSavedDataToSSL(CConnectionData* conn) {
    CDataSSL& s = conn->m_ssl;
    CMutexLocker lock(&m_sslMutex);
    // A record at a time: the socket is told that more follows until the
    // last one, which then leaves with the others in one segment. A full
    // socket is met again, with the same record, once it is writable.
    int w = 1;
    while (s.m_dwSent < s.m_dwSendLen) {
        const unsigned int left = s.m_dwSendLen - s.m_dwSent;
        const unsigned int piece = std::min(left, kMaxPlain);
        s.m_moreFollows = left > piece;
        ERR_clear_error();
        w = SSL_write(s.m_lpSsl, s.m_lpSendData + s.m_dwSent, static_cast<int>(piece));
        if (w <= 0) break;
        s.m_dwSent += static_cast<uint32_t>(w);
    }
    s.m_moreFollows = false;
    if (w > 0) {
        if (s.m_lpSendData) {
            s.m_lpSendData = nullptr;
            s.m_dwSendLen = s.m_dwSent = 0;
            s.m_bSendComplete = 1;
        }
        return 1;
    }
    lock.Unlock();
    const int e = SSL_get_error(s.m_lpSsl, w);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
        ERR_clear_error();
        return 1;
    }
    CC_NK_LOG(Error) << "CNetworkKernelSSL::WriteSavedDataToSSL: ssl write error (conn " << conn->Id() << "): "
                     << (e == SSL_ERROR_SYSCALL ? utils::StrError(errno) : utils::GetErrorStackStr(-1, true));
    ERR_clear_error();
    return 0;
}

int CNetworkKernelSSL::CallbackSchedulerTimer(int) {
    m_timerEventId = SetUserCallbackCompleteEvent(this, kSweepEventId, nullptr, m_timerEventId);
    return 1;
}

void CNetworkKernelSSL::OnUserCallbackComplete(unsigned int, CallbackUserData*) {
    if (m_sslConnections.empty()) return;
    // A pass may close a record and so change the set: walk a copy.
    std::vector<CConnectionData*> records;
    for (auto& r : m_sslConnections) records.push_back(r.first);
    for (CConnectionData* conn : records) {
        if (!m_sslConnections.count(conn)) continue;
        if (conn->m_bSending || conn->m_bClosed) continue;
        if (!ProcessSSLData(conn)) {
            CC_NK_LOG(Error) << "CNetworkKernelSSL: timer process SSL data failed (conn " << conn->Id() << ")";
            FailPass(conn);
        }
    }
}
