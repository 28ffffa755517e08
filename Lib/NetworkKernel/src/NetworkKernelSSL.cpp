#include "NetworkKernel/NetworkKernelSSL.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include "nk_log.h"
#include "utils/log_limit.h"
#include "utils/openssl_utils.h"
#include "utils/time.h"

namespace {

// A connection that its owner ends (a refused login's reply sent, a peer
// gone) says so here in passing: as often as peers come and go, so one line
// a minute of each kind.
bool AllowPassLine(const std::string& kind, uint64_t* held) {
    static utils::LogLimits limits;
    return limits.Allow(kind, held);
}

// The largest TLS record: its payload, and on the wire (TLS 1.2: payload,
// expansion, header).
const unsigned int kMaxPlain = 16384;
const size_t kMaxRecord = kMaxPlain + 2048 + 5;
// The pool's buffers, many records long: a large send of the owner goes
// out in one write and a large receive comes in with one read (a busy
// stream's syscalls, wakes and acknowledgements per byte fall with the
// chunk's size; only the pages a chunk touched are resident). An output
// that outgrows one (a handshake's flight, what OpenSSL writes while a send
// is in flight) moves to a larger buffer of the heap.
const size_t kPoolBuffer = 16 * kMaxRecord;
static_assert(kPoolBuffer >= CNetworkKernel::kLentBufferSize, "a lent buffer is a pool buffer");
// The sweep's period: free buffers that none took for that long go back to
// the heap.
const unsigned int kSweepMs = 350;
// How often a context without its CA certificates tries to load them again.
const int64_t kCaRetryMs = 10000;
const unsigned int kProcessEventId = 117;
const unsigned int kSweepEventId = 118;

// The buffers every TLS connection of the process borrows while its data is
// in flight, the last given back lent first (the warmest); and the buffers
// lent to owners, each with the connection sending it (or none) and whether
// its owner gave it back. Outlives every kernel and record.
class BufferPool {
public:
    static BufferPool& Get() {
        static BufferPool* pool = new BufferPool;
        return *pool;
    }
    unsigned char* Take() {
        CMutexLocker lock(&m_mutex);
        if (m_free.empty()) return static_cast<unsigned char*>(OPENSSL_malloc(kPoolBuffer));
        unsigned char* b = m_free.back();
        m_free.pop_back();
        m_lowWater = std::min(m_lowWater, m_free.size());
        return b;
    }
    void Give(unsigned char* b) {
        if (!b) return;
        CMutexLocker lock(&m_mutex);
        Put(b);
    }
    // A buffer of an output BIO: a pooled one goes back, a larger one goes
    // to the heap.
    void GiveOutput(unsigned char* b, size_t max) {
        if (max == kPoolBuffer)
            Give(b);
        else
            OPENSSL_free(b);
    }
    // Lending to owners.
    void Lend(unsigned char* b) {
        CMutexLocker lock(&m_mutex);
        m_lent.emplace(b, Lent());
    }
    bool IsLent(unsigned char* b) {
        CMutexLocker lock(&m_mutex);
        return m_lent.count(b) != 0;
    }
    void SetSender(unsigned char* b, CConnectionData* conn) {
        CMutexLocker lock(&m_mutex);
        auto it = m_lent.find(b);
        if (it != m_lent.end()) it->second.sender = conn;
    }
    // 0: not a buffer lent and not given back yet.
    int GiveBack(unsigned char* b) {
        CMutexLocker lock(&m_mutex);
        auto it = m_lent.find(b);
        if (it == m_lent.end() || it->second.givenBack) return 0;
        if (it->second.sender) {
            it->second.givenBack = true;  // back once its send has ended
            return 1;
        }
        m_lent.erase(it);
        Put(b);
        return 1;
    }
    void SendEnded(unsigned char* b, CConnectionData* conn) {
        CMutexLocker lock(&m_mutex);
        auto it = m_lent.find(b);
        if (it == m_lent.end() || it->second.sender != conn) return;
        it->second.sender = nullptr;
        if (!it->second.givenBack) return;
        m_lent.erase(it);
        Put(b);
    }
    // A quarter of the free buffers that stayed free since the last call
    // (the coldest) go back to the heap: a pool that busy moments grew
    // shrinks over seconds, not at once, so that a lull between bursts does
    // not hand memory back that the next burst takes again (every page of
    // it faulted in and cleared anew).
    void Trim() {
        std::vector<unsigned char*> cold;
        {
            CMutexLocker lock(&m_mutex);
            const size_t n = (std::min(m_lowWater, m_free.size()) + 3) / 4;
            cold.assign(m_free.begin(), m_free.begin() + static_cast<std::ptrdiff_t>(n));
            m_free.erase(m_free.begin(), m_free.begin() + static_cast<std::ptrdiff_t>(n));
            m_lowWater = m_free.size();
        }
        for (unsigned char* b : cold) OPENSSL_free(b);
    }

private:
    struct Lent {
        CConnectionData* sender = nullptr;
        bool givenBack = false;
    };
    void Put(unsigned char* b) { m_free.push_back(b); }
    utils::ThreadMutex m_mutex;
    std::vector<unsigned char*> m_free;
    size_t m_lowWater = 0;
    std::unordered_map<unsigned char*, Lent> m_lent;
};

using Bytes = CDataSSL::Bytes;

void SetBytes(Bytes& b, unsigned char* data, size_t length, size_t max) {
    b.data = data;
    b.begin = 0;
    b.end = length;
    b.max = max;
}

// The BIOs of a connection, over its CDataSSL's two buffers: the input
// hands OpenSSL the received bytes from where they were received, and
// reads as "more later" once they are read; the output appends OpenSSL's
// records to the output buffer, taken from the pool when it has none and
// never cleared first. Neither ever ends or fails on its own.
CDataSSL* BioOwner(BIO* b) { return static_cast<CDataSSL*>(BIO_get_data(b)); }

int BioRead(BIO* b, char* out, int len) {
    BIO_clear_retry_flags(b);
    Bytes& in = BioOwner(b)->m_in;
    const size_t n = std::min(static_cast<size_t>(std::max(len, 0)), in.Held());
    if (n == 0) {
        BIO_set_retry_read(b);
        return -1;
    }
    std::memcpy(out, in.data + in.begin, n);
    in.begin += n;
    return static_cast<int>(n);
}

int BioWrite(BIO* b, const char* data, int len) {
    BIO_clear_retry_flags(b);
    if (len <= 0) return 0;
    Bytes& out = BioOwner(b)->m_out;
    const size_t n = static_cast<size_t>(len);
    BufferPool& pool = BufferPool::Get();
    if (!out.data) SetBytes(out, pool.Take(), 0, kPoolBuffer);
    if (!out.data) return -1;
    if (out.max - out.end < n) {
        const size_t max = std::max(2 * out.max, out.end + n);
        auto* larger = static_cast<unsigned char*>(OPENSSL_malloc(max));
        if (!larger) return -1;
        std::memcpy(larger, out.data + out.begin, out.Held());
        pool.GiveOutput(out.data, out.max);
        SetBytes(out, larger, out.Held(), max);
    }
    std::memcpy(out.data + out.end, data, n);
    out.end += n;
    return len;
}

long BioCtrl(BIO* b, int cmd, long, void*) {
    CDataSSL* s = BioOwner(b);
    if (!s) return 0;
    switch (cmd) {
    case BIO_CTRL_PENDING:
        return static_cast<long>(b == s->m_lpBioIn ? s->m_in.Held() : 0);
    case BIO_CTRL_WPENDING:
        return static_cast<long>(b == s->m_lpBioOut ? s->m_out.Held() : 0);
    case BIO_CTRL_FLUSH:
        return 1;
    default:
        return 0;
    }
}

int BioCreate(BIO* b) {
    BIO_set_init(b, 1);
    return 1;
}

// Made once for the process; null when OpenSSL has no room for it.
BIO_METHOD* BufferBioMethod() {
    static BIO_METHOD* method = [] {
        const int index = BIO_get_new_index();
        BIO_METHOD* m = index < 0 ? nullptr : BIO_meth_new(index | BIO_TYPE_SOURCE_SINK, "network kernel TLS buffer");
        if (m && (!BIO_meth_set_read(m, BioRead) || !BIO_meth_set_write(m, BioWrite) ||
                  !BIO_meth_set_ctrl(m, BioCtrl) || !BIO_meth_set_create(m, BioCreate))) {
            BIO_meth_free(m);
            m = nullptr;
        }
        return m;
    }();
    return method;
}

BIO* NewBufferBio(CDataSSL* owner) {
    BIO_METHOD* method = BufferBioMethod();
    BIO* bio = method ? BIO_new(method) : nullptr;
    if (bio) BIO_set_data(bio, owner);
    return bio;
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
      m_lpBioIn(nullptr), m_lpBioOut(nullptr), m_bReadWanted(0), m_bRecvNeeded(0), m_lpSendData(nullptr),
      m_dwSendLen(0), m_dwSent(0), m_eventId(kNkEventNone), m_lpRecvData(nullptr), m_dwRecvLen(0), m_bRecvAll(0),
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
    BIO* in = NewBufferBio(this);
    BIO* out = NewBufferBio(this);
    if (!ssl || !in || !out) {
        CC_NK_LOG(Error) << "CDataSSL::Create: ssl alloc failed";
        if (ssl) SSL_free(ssl);
        if (in) BIO_free(in);
        if (out) BIO_free(out);
        ERR_clear_error();
        return 0;
    }
    m_lpSsl = ssl;
    m_lpBioIn = in;
    m_lpBioOut = out;
    m_in = Bytes();
    m_out = Bytes();
    m_netSendBuf = nullptr;
    m_netSendMax = 0;
    m_bNetRecvLent = 0;
    m_bRecvLent = 0;
    m_lpSendLent = nullptr;
    if (client) SSL_set_tlsext_host_name(ssl, conn->m_szHost);
    m_bServer = client ? 0 : 1;
    m_lpConnectionData = conn;
    m_lpKernelSSL = kernel;
    m_bRecvNeeded = 1;
    m_bReadWanted = 0;
    m_bSendComplete = 0;
    m_lpSendData = nullptr;
    m_dwSendLen = m_dwSent = 0;
    m_lpRecvData = nullptr;
    m_dwRecvLen = m_bRecvAll = m_bRecvWaitOnly = m_dwRecvDone = 0;
    m_eventId = kNkEventNone;
    m_bHandshakeDone = 0;
    m_handshakeDoneMs = 0;
    m_bHeardAfterHandshake = 0;
    // The kernel checked its list once; a refused one is already empty.
    const std::string list = kernel->GetSslCipherList();
    if (!list.empty()) {
        CC_NK_LOG(Debug) << "CDataSSL::Create: set custom SSL cipher list: " << list;
        if (SSL_set_cipher_list(ssl, list.c_str()) != 1) {
            CC_NK_LOG(Error) << "CDataSSL::Create: failed to set SSL cipher list: " << list;
            ERR_clear_error();
        }
    }
    SSL_set_bio(ssl, in, out);
    // OpenSSL's own record buffers go back to the heap whenever they are
    // empty: many quiet connections then share a few warm buffers instead
    // of each holding two cold ones.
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
        // A close alert is only owed on an established session; shutting down
        // a half-made one only leaves errors behind in the thread's queue.
        if (m_bHandshakeDone) {
            ERR_clear_error();
            if (SSL_shutdown(m_lpSsl) == 0) {
                ERR_clear_error();
                SSL_shutdown(m_lpSsl);
            }
        }
        SSL_free(m_lpSsl);  // and both BIOs; their memory is ours
        ERR_clear_error();
        BufferPool& pool = BufferPool::Get();
        pool.Give(m_in.data);
        if (m_out.data) pool.GiveOutput(m_out.data, m_out.max);
        // A send in flight has ended with the connection.
        if (m_netSendBuf) pool.GiveOutput(m_netSendBuf, m_netSendMax);
        m_in = Bytes();
        m_out = Bytes();
    }
    m_lpSsl = nullptr;
    m_lpBioIn = m_lpBioOut = nullptr;
    m_lpConnectionData = nullptr;
    m_lpKernelSSL = nullptr;
    m_bSendComplete = m_bReadWanted = m_bRecvNeeded = 0;
    m_lpSendData = nullptr;
    m_dwSendLen = m_dwSent = 0;
    m_eventId = kNkEventNone;
    m_lpRecvData = nullptr;
    m_dwRecvLen = m_bRecvAll = m_bRecvWaitOnly = m_dwRecvDone = 0;
    m_bHandshakeDone = 0;
    m_handshakeDoneMs = 0;
    m_bHeardAfterHandshake = 0;
    m_bServer = 0;
    m_netSendBuf = nullptr;
    m_netSendMax = 0;
    m_bNetRecvLent = 0;
    m_bRecvLent = 0;
    m_lpSendLent = nullptr;
    m_bCreated = 0;
}

int CDataSSL::ProcessHandshakeIfNeeded() {
    if (m_bHandshakeDone) return 1;
    ERR_clear_error();
    const int r = SSL_do_handshake(m_lpSsl);
    if (r > 0) {
        if (m_bServer || utils::VerifyOpensslServerCertHostname(m_lpSsl, m_lpConnectionData->m_szHost)) {
            m_bHandshakeDone = 1;
            m_handshakeDoneMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count();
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
        // A peer that speaks no TLS fails here as often as it connects:
        // one line a minute of each cause.
        uint64_t held = 0;
        if (AllowPassLine(std::string("handshake ") + text + " " + std::to_string(verify), &held))
            CC_NK_LOG(Error) << " SSL_do_handshake() failed: " << text
                             << (verify != X509_V_OK ? std::string(" (") + X509_verify_cert_error_string(verify) + ")"
                                                     : std::string())
                             << " (conn " << m_lpConnectionData->Id() << ", " << m_lpConnectionData->m_szHost << ")"
                             << utils::LogRepeats(held);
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
    ReleaseSslContext();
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
    m_timer.Start(this, kSweepMs, 1000);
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
    // The CA certificates are loaded by the first TLS connection (a server
    // with no cloud link never needs them, nor names them in its log); until
    // then the context verifies against none.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    m_caTried = false;
    m_caMissing = true;
    m_sslContext = ctx;
    return 1;
}

SSL_CTX* CNetworkKernelSSL::GetSslContext() {
    if (!m_caMissing.load(std::memory_order_acquire)) return m_sslContext;
    std::lock_guard<std::mutex> lock(m_caMutex);
    const int64_t now = utils::GetMonotonicTimeInMs();
    if (!m_caMissing || (m_caTried && now - m_caLastTry < kCaRetryMs)) return m_sslContext;
    const bool first = !m_caTried;
    m_caTried = true;
    m_caLastTry = now;
    ERR_clear_error();
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) return m_sslContext;
    if (!utils::ConfigureOpensslCaVerification(ctx, KernelCaSettings())) {
        SSL_CTX_free(ctx);
        // The kernel runs on: the local connections need no CA, and TLS
        // connections fail verification until the certificates load.
        if (first)
            CC_NK_LOG(Error) << "CNetworkKernelSSL::GetSslContext: the CA certificates cannot be loaded (see the line "
                                "before): TLS connections such as the cloud link fail until they can; they are loaded "
                                "again at the next connection";
        return m_sslContext;
    }
    if (!first) CC_NK_LOG(Info) << "CNetworkKernelSSL::GetSslContext: the CA certificates are loaded now";
    // Kept until the kernel goes: a caller may still be making a connection
    // with it.
    m_oldContexts.push_back(m_sslContext);
    m_sslContext = ctx;
    m_caMissing = false;
    return m_sslContext;
}

void CNetworkKernelSSL::ReleaseSslContext() {
    if (m_sslContext) SSL_CTX_free(m_sslContext);
    m_sslContext = nullptr;
    for (SSL_CTX* old : m_oldContexts) SSL_CTX_free(old);
    m_oldContexts.clear();
    m_caMissing = false;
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
            std::lock_guard<std::mutex> lock(m_cipherListMutex);
            m_sslCipherList.clear();
            return;
        }
    }
    std::lock_guard<std::mutex> lock(m_cipherListMutex);
    m_sslCipherList = list;
}

std::string CNetworkKernelSSL::GetSslCipherList() const {
    std::lock_guard<std::mutex> lock(m_cipherListMutex);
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
    // A pass writes whole records at once, and what it writes is due now:
    // Nagle's algorithm would hold a frame's last segment back until the
    // peer acknowledged the one before, tens of milliseconds on a quiet
    // loopback.
    SetNoDelay(conn);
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
    CDataSSL& s = conn->m_ssl;
    std::lock_guard<std::mutex> lock(s.m_lock);
    if (s.m_dwSendLen != s.m_dwSent || s.m_bSendComplete) {
        CC_NK_LOG(Error) << "CNetworkKernelSSL::SendData: critical error! Send data already in progress! SavedSendLen = "
                         << static_cast<uint32_t>(s.m_dwSendLen - s.m_dwSent) << " (conn " << conn->Id() << ")";
        return 0;
    }
    s.m_lpSendData = data;
    s.m_dwSendLen = len;
    s.m_dwSent = 0;
    if (BufferPool::Get().IsLent(data)) {
        BufferPool::Get().SetSender(data, conn);
        s.m_lpSendLent = data;
    }
    if (len == 0) s.m_bSendComplete = 1;  // nothing to encrypt: report on the next pass
    s.m_eventId = SetUserCallbackCompleteEvent(&s, kProcessEventId, nullptr, s.m_eventId);
    return 1;
}

int CNetworkKernelSSL::RecieveData(CConnectionData* conn, unsigned char* buf, unsigned int len, unsigned int readAll,
                                   unsigned int waitOnly) {
    if (!conn->m_bSSL) return CNetworkKernel::RecieveData(conn, buf, len, readAll, waitOnly);
    CDataSSL& s = conn->m_ssl;
    std::lock_guard<std::mutex> lock(s.m_lock);
    if (s.m_lpRecvData || s.m_bRecvLent) {
        CC_NK_LOG(Error) << "CNetworkKernelSSL::ReceiveData: critical error! Recv data already in progress! (conn "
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
    CDataSSL& s = conn->m_ssl;
    std::lock_guard<std::mutex> lock(s.m_lock);
    if (s.m_lpRecvData || s.m_bRecvLent || len == 0) {
        CC_NK_LOG(Error) << "CNetworkKernelSSL::ReceiveDataLent: critical error! "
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
    if (buffer && !BufferPool::Get().GiveBack(buffer))
        CC_NK_LOG(Error) << "CNetworkKernelSSL::GiveBackBuffer: not a lent buffer";
}

unsigned char* CNetworkKernelSSL::Take() { return BufferPool::Get().Take(); }

void CNetworkKernelSSL::Give(unsigned char* buffer) { BufferPool::Get().Give(buffer); }

void CNetworkKernelSSL::ReleaseSent(CConnectionData* conn) {
    CDataSSL& s = conn->m_ssl;
    unsigned char* lent = nullptr;
    {
        std::lock_guard<std::mutex> lock(s.m_lock);
        std::swap(lent, s.m_lpSendLent);
    }
    if (lent) BufferPool::Get().SendEnded(lent, conn);
}

int CNetworkKernelSSL::SetProcessSSLDataEvent(CConnectionData* conn) {
    std::lock_guard<std::mutex> lock(conn->m_ssl.m_lock);
    conn->m_ssl.m_eventId = SetUserCallbackCompleteEvent(&conn->m_ssl, kProcessEventId, nullptr, conn->m_ssl.m_eventId);
    return conn->m_ssl.m_eventId != kNkEventNone;
}

int CNetworkKernelSSL::OnRecvOperationComplete(CConnectionData* conn, unsigned char* data, unsigned int len) {
    CDataSSL& s = conn->m_ssl;
    s.m_bReadWanted = 0;
    if (s.m_bHandshakeDone && len) s.m_bHeardAfterHandshake = 1;
    if (!s.m_lpBioIn) return 0;
    const bool lent = s.m_bNetRecvLent != 0;
    s.m_bNetRecvLent = 0;
    // A receive starts only once OpenSSL has read the chunk before.
    if (s.m_in.Held() > 0) {
        CC_NK_LOG(Error) << "CNetworkKernelSSL::OnRecvOperationComplete: input still unread (conn " << conn->Id() << ")";
        if (lent) BufferPool::Get().Give(data);
        return 0;
    }
    BufferPool& pool = BufferPool::Get();
    pool.Give(s.m_in.data);
    if (lent) {
        // The chunk is read where it was received.
        SetBytes(s.m_in, data, len, kPoolBuffer);
    } else if (len <= kPoolBuffer) {
        // A plain receive that ended after TLS began: its bytes are copied in.
        unsigned char* b = pool.Take();
        std::memcpy(b, data, len);
        SetBytes(s.m_in, b, len, kPoolBuffer);
    } else {
        SetBytes(s.m_in, nullptr, 0, 0);
        CC_NK_LOG(Error) << "CNetworkKernelSSL::OnRecvOperationComplete: BIO_write not enough space (conn "
                         << conn->Id() << ")";
        return 0;
    }
    if (!s.ProcessHandshakeIfNeeded()) return 0;
    if (!ProcessSSLData(conn)) {
        CC_NK_LOG(Warning) << "CNetworkKernelSSL::OnRecvOperationComplete: ProcessSSLData failed (conn " << conn->Id()
                           << ")";
        return 0;
    }
    return 1;
}

int CNetworkKernelSSL::OnSendOperationComplete(CConnectionData* conn) {
    CDataSSL& s = conn->m_ssl;
    if (s.m_netSendBuf) {
        // The buffer sent is out: it goes back.
        BufferPool::Get().GiveOutput(s.m_netSendBuf, s.m_netSendMax);
        s.m_netSendBuf = nullptr;
        s.m_netSendMax = 0;
    }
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
    std::lock_guard<std::mutex> lock(conn->m_ssl.m_lock);
    conn->SetSSL(0, 0);
}

int CNetworkKernelSSL::FailPass(CConnectionData* conn) {
    CloseConnection(conn);
    return 0;
}

int CNetworkKernelSSL::ProcessUserCallbackComplete(unsigned int, CConnectionData* conn) {
    if (ProcessSSLData(conn)) return 1;
    uint64_t held = 0;
    if (AllowPassLine("pass failed", &held))
        CC_NK_LOG(Debug) << "CNetworkKernelSSL::ProcessUserCallbackComplete: pass failed, closing (conn " << conn->Id()
                         << ")" << utils::LogRepeats(held);
    return FailPass(conn);
}

int CNetworkKernelSSL::ProcessSSLData(CConnectionData* conn) {
    CDataSSL& s = conn->m_ssl;
    if (!s.IsCreated()) {
        uint64_t held = 0;
        if (AllowPassLine("closed", &held))
            CC_NK_LOG(Info) << "CNetworkKernelSSL::ProcessSSLData: Error! Connection closed" << utils::LogRepeats(held);
        return 0;
    }
    // OpenSSL may have finished the handshake inside a read or a write:
    // nothing passes before the host name has been checked.
    if (!s.m_bHandshakeDone && SSL_is_init_finished(s.m_lpSsl) && !s.ProcessHandshakeIfNeeded()) return FailPass(conn);

    unsigned char* recvBuf = nullptr;
    unsigned int recvLen = 0;
    bool lend = false;
    {
        std::lock_guard<std::mutex> lock(s.m_lock);
        recvBuf = s.m_lpRecvData;
        recvLen = s.m_dwRecvLen;
        lend = s.m_bRecvLent != 0;
    }
    if (lend) {
        // A buffer is taken only when there is something to decrypt (or
        // the read has still the handshake to drive).
        if (!s.m_bHandshakeDone || SSL_has_pending(s.m_lpSsl) || s.m_in.Held() > 0) {
            BufferPool& pool = BufferPool::Get();
            unsigned char* buf = pool.Take();
            unsigned int n = 0;
            if (ReadSSLData(&s, buf, recvLen, 0, &n)) {
                pool.Lend(buf);
                {
                    std::lock_guard<std::mutex> lock(s.m_lock);
                    s.m_dwRecvLen = s.m_bRecvLent = 0;
                }
                if (!conn->m_lpNkCallback->NKOnRecvOperationComplete(conn, buf, n)) {
                    uint64_t held = 0;
                    if (AllowPassLine("recv false", &held))
                        CC_NK_LOG(Info) << "CNetworkKernelSSL::ProcessSSLData: NKOnRecvOperationComplete = false"
                                        << utils::LogRepeats(held);
                    return FailPass(conn);
                }
            } else {
                pool.Give(buf);
            }
            if (!s.IsCreated()) return 0;
        } else {
            // Nothing to decrypt is what a read that must wait for the
            // network would find: the next network read is due.
            s.m_bRecvNeeded = 1;
        }
    } else if (recvBuf) {
        unsigned int n = 0;
        if (s.m_bRecvAll) {
            if (ReadSSLData(&s, recvBuf + s.m_dwRecvDone, recvLen - s.m_dwRecvDone, s.m_bRecvWaitOnly, &n)) {
                s.m_dwRecvDone += n;
                if (s.m_dwRecvDone >= recvLen) {
                    {
                        std::lock_guard<std::mutex> lock(s.m_lock);
                        s.m_lpRecvData = nullptr;
                        s.m_dwRecvLen = s.m_bRecvAll = s.m_bRecvWaitOnly = s.m_dwRecvDone = 0;
                    }
                    if (!conn->m_lpNkCallback->NKOnRecvOperationComplete(conn, recvBuf, recvLen)) {
                        uint64_t held = 0;
                        if (AllowPassLine("recv all false", &held))
                            CC_NK_LOG(Debug)
                                << "CNetworkKernelSSL::ProcessSSLData: NKOnRecvOperationComplete all = false"
                                << utils::LogRepeats(held);
                        return FailPass(conn);
                    }
                }
            }
        } else if (ReadSSLData(&s, recvBuf, recvLen, s.m_bRecvWaitOnly, &n)) {
            {
                std::lock_guard<std::mutex> lock(s.m_lock);
                s.m_lpRecvData = nullptr;
                s.m_dwRecvLen = s.m_bRecvAll = s.m_bRecvWaitOnly = s.m_dwRecvDone = 0;
            }
            if (!conn->m_lpNkCallback->NKOnRecvOperationComplete(conn, recvBuf, n)) {
                uint64_t held = 0;
                if (AllowPassLine("recv some false", &held))
                    CC_NK_LOG(Info) << "CNetworkKernelSSL::ProcessSSLData: OnRecvOperationComplete = false"
                                    << utils::LogRepeats(held);
                return FailPass(conn);
            }
        }
        if (!s.IsCreated()) return 0;  // the owner's callback ended the connection
    }
    if (!RecvNextNetworkData(conn)) {
        CC_NK_LOG(Warning) << "CNetworkKernelSSL::ProcessSSLData: RecvNextNetworkData1 failed";
        return 0;
    }
    if (!s.m_bReadWanted && !WriteSavedDataToSSL(conn)) {
        CC_NK_LOG(Error) << "CNetworkKernelSSL::ProcessSSLData: write saved data failed";
        return 0;
    }
    // What OpenSSL wrote goes straight to the socket, and the owner's send
    // goes on into the room that made, while the socket takes it all. The
    // rest is sent where it is, the BIO writing into other memory meanwhile;
    // that buffer goes back once sent (OnSendOperationComplete).
    while (!conn->m_bSending && s.m_out.Held() > 0) {
        unsigned char* out = s.m_out.data + s.m_out.begin;
        const size_t held = s.m_out.Held();
        const size_t now = SendNow(conn, out, held);
        if (now < held) {
            s.m_netSendBuf = s.m_out.data;
            s.m_netSendMax = s.m_out.max;
            s.m_out = Bytes();
            if (!CNetworkKernel::SendData(conn, out + now, static_cast<unsigned int>(held - now))) {
                CC_NK_LOG(Warning) << "CNetworkKernelSSL::ProcessSSLData: send failed";
                return FailPass(conn);
            }
            break;
        }
        s.m_out.begin = s.m_out.end = 0;
        if (s.m_bReadWanted) break;
        if (!WriteSavedDataToSSL(conn)) {
            CC_NK_LOG(Error) << "CNetworkKernelSSL::ProcessSSLData: write saved data failed";
            return 0;
        }
    }
    if (!conn->m_bSending) {
        if (s.m_bSendComplete) {
            bool left;
            {
                std::lock_guard<std::mutex> lock(s.m_lock);
                left = s.m_dwSendLen != s.m_dwSent;
                if (!left) s.m_bSendComplete = 0;
            }
            if (left) {
                CC_NK_LOG(Error) << "CNetworkKernelSSL::ProcessSSLData: critical error NKOnSendOperationComplete";
                return FailPass(conn);
            }
            ReleaseSent(conn);
            if (!conn->m_lpNkCallback->NKOnSendOperationComplete(conn)) {
                // The connection's handler ends it after a send, and says why
                // itself where there is a cause.
                uint64_t held = 0;
                if (AllowPassLine("send false", &held))
                    CC_NK_LOG(Debug) << "CNetworkKernelSSL::ProcessSSLData: NKOnSendOperationComplete = false"
                                     << utils::LogRepeats(held);
                return FailPass(conn);
            }
            if (!s.IsCreated()) return 0;
            // The connection's writes have ended here, not in the engine.
            SendEnded(conn);
        }
    }
    if (!RecvNextNetworkData(conn)) {
        CC_NK_LOG(Error) << "CNetworkKernelSSL::ProcessSSLData: RecvNextNetworkData2 failed";
        return 0;
    }
    // An output buffer that was sent all is not kept.
    if (s.m_out.Held() == 0 && s.m_out.data) {
        BufferPool::Get().GiveOutput(s.m_out.data, s.m_out.max);
        s.m_out = Bytes();
    }
    return 1;
}

int CNetworkKernelSSL::ReadSSLData(CDataSSL* s, unsigned char* buf, unsigned int len, unsigned int waitOnly,
                                   unsigned int* received) {
    CConnectionData* conn = s->m_lpConnectionData;
    ERR_clear_error();
    const int r = waitOnly ? SSL_peek(s->m_lpSsl, buf, static_cast<int>(len)) : SSL_read(s->m_lpSsl, buf, static_cast<int>(len));
    if (r > 0) {
        s->m_bRecvNeeded = 1;
        unsigned int got = static_cast<unsigned int>(r);
        // A read takes one record: more that is here already fills the
        // owner's buffer further, so that it gets one large chunk rather than
        // a record at a time. Whatever stops the filling (no whole record
        // yet, the peer's end, an error) is met again by the next read.
        while (!waitOnly && got < len && (SSL_pending(s->m_lpSsl) > 0 || s->m_in.Held() > 0)) {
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
    *received = 0;
    if (r == 0) {
        uint64_t held = 0;
        if (AllowPassLine("read ended", &held))
            CC_NK_LOG(Warning) << "CNetworkKernelSSL::ReadSSLData: recv error (conn " << conn->Id() << ")"
                               << utils::LogRepeats(held);
        CloseConnection(conn);
        return 0;
    }
    if (!IsSSLError(conn, r)) {
        s->m_bRecvNeeded = 1;
        return 0;
    }
    CC_NK_LOG(Info) << "CNetworkKernelSSL::ReadSSLData: ssl error (conn " << conn->Id() << ")";
    CloseConnection(conn);
    return 0;
}

int CNetworkKernelSSL::WriteSavedDataToSSL(CConnectionData* conn) {
    CDataSSL& s = conn->m_ssl;
    const unsigned char* data;
    uint32_t len, sent;
    {
        std::lock_guard<std::mutex> lock(s.m_lock);
        if (s.m_dwSendLen == s.m_dwSent) return 1;
        data = s.m_lpSendData;
        len = s.m_dwSendLen;
        sent = s.m_dwSent;
    }
    // Only this thread moves a saved send on, and SendData takes no other
    // while it lasts: the records are made outside the lock, so that an
    // owner's SendData or IsBusySending never waits for the encryption.
    // Into the output buffer (a pool's, taken by the first record), as many
    // whole records at a time as fit: a full buffer waits for its send, and
    // the owner's rest for the next pass.
    int w = 1;
    const auto room = [&s] { return s.m_out.data ? s.m_out.max - s.m_out.end : kPoolBuffer; };
    while (sent < len && room() >= kMaxRecord) {
        const size_t records = room() / kMaxRecord;
        const unsigned int piece = static_cast<unsigned int>(std::min<size_t>(len - sent, records * kMaxPlain));
        ERR_clear_error();
        w = SSL_write(s.m_lpSsl, data + sent, static_cast<int>(piece));
        if (w <= 0) break;
        sent += static_cast<uint32_t>(w);
    }
    {
        std::lock_guard<std::mutex> lock(s.m_lock);
        s.m_dwSent = sent;
        if (w > 0 && sent == len) {
            s.m_lpSendData = nullptr;
            s.m_dwSendLen = s.m_dwSent = 0;
            s.m_bSendComplete = 1;
        }
    }
    if (w > 0) {
        if (sent != len)
            CC_NK_LOG(Debug) << "CNetworkKernelSSL::WriteSavedDataToSSL: left to write " << (len - sent);
        return 1;
    }
    if (w < 0 && !IsSSLError(conn, w)) {
        if (SSL_want(s.m_lpSsl) == SSL_READING) s.m_bReadWanted = 1;
        return 1;
    }
    if (w < 0)
        CC_NK_LOG(Error) << "CNetworkKernelSSL::WriteSavedDataToSSL: ssl error (conn " << conn->Id() << ")";
    else
        CC_NK_LOG(Error) << "CNetworkKernelSSL::WriteSavedDataToSSL: ssl write error (conn " << conn->Id() << ")";
    CloseConnection(conn);
    return 0;
}

int CNetworkKernelSSL::RecvNextNetworkData(CConnectionData* conn) {
    // Fields of the I/O thread's alone: no lock.
    CDataSSL& s = conn->m_ssl;
    if (conn->m_bReceiving || !s.m_lpBioIn) return 1;
    if (!s.m_bReadWanted && !s.m_bRecvNeeded) return 1;
    // The chunk before must have been read: until then a slow owner holds
    // its peer back instead of a buffer growing. Read, it goes back.
    if (s.m_in.Held() > 0) return 1;
    if (s.m_in.data) {
        BufferPool::Get().Give(s.m_in.data);
        SetBytes(s.m_in, nullptr, 0, 0);
    }
    // Into a buffer of the pool, taken once bytes are there.
    s.m_bRecvNeeded = 0;
    s.m_bNetRecvLent = 1;
    if (CNetworkKernel::RecieveDataLentBy(conn, this, static_cast<unsigned int>(kPoolBuffer))) return 1;
    s.m_bNetRecvLent = 0;
    CC_NK_LOG(Error) << "CNetworkKernelSSL::RecvNextNetworkData: recv error (conn " << conn->Id() << ")";
    CloseConnection(conn);
    return 0;
}

int CNetworkKernelSSL::IsSSLError(CConnectionData* conn, int result) {
    if (result >= 1) return 0;
    const int e = SSL_get_error(conn->m_ssl.m_lpSsl, result);
    if (e == SSL_ERROR_NONE || e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_ZERO_RETURN)
        return 0;
    CC_NK_LOG(Error) << "CNetworkKernelSSL::IsSSLError:\n" << utils::GetErrorStackStr(-1, true);
    return 1;
}

int CNetworkKernelSSL::CallbackSchedulerTimer(int) {
    m_timerEventId = SetUserCallbackCompleteEvent(this, kSweepEventId, nullptr, m_timerEventId);
    return 1;
}

void CNetworkKernelSSL::OnUserCallbackComplete(unsigned int, CallbackUserData*) {
    BufferPool::Get().Trim();
    if (m_sslConnections.empty()) return;
    // A pass may close a record and so change the set: walk a copy.
    std::vector<CConnectionData*> records;
    for (auto& r : m_sslConnections) records.push_back(r.first);
    for (CConnectionData* conn : records) {
        if (!m_sslConnections.count(conn)) continue;
        if (conn->m_bSending || conn->m_bClosed) continue;
        if (!ProcessSSLData(conn)) {
            // A pass fails as often because the owner ended the connection
            // (a refused login, a finished answer) as for a fault, and a
            // fault has said itself inside the pass already.
            uint64_t held = 0;
            if (AllowPassLine("timer", &held))
                CC_NK_LOG(Debug) << "CNetworkKernelSSL: timer pass failed, closing (conn " << conn->Id() << ")"
                                 << utils::LogRepeats(held);
            FailPass(conn);
        }
    }
}
