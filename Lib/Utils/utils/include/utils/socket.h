// The descriptor wrapper under every socket client of the utility library,
// with an optional TLS client session on the same descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct sockaddr;
struct ssl_st;
struct ssl_ctx_st;

namespace utils {
struct OpensslCaSettings;
namespace impl {

// Result codes of Socket operations.
enum SocketResult {
    kSocketFailed = -1,
    kSocketDone = 0,
    kSocketClosed = 1,         // closed by the peer (or TLS close notify)
    kSocketInProgress = 2,     // non-blocking connect under way
    kSocketWantRead = 3,       // wait until readable, then call again
    kSocketWantWrite = 4,      // wait until writable, then call again
};

// Owns one descriptor and, once InitializeSecureData succeeded, an OpenSSL
// client context and handle bound to it. Never waits: every operation returns
// at once with a result code. Used by one thread at a time; it holds no lock.
class Socket {
public:
    typedef int (Socket::*Operation)(void* buffer, size_t size, size_t* count);

    Socket();
    virtual ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int Create(int family, int type, int protocol, bool nonBlocking);
    int Connect(const sockaddr* address, unsigned length);
    bool IsError() const;
    int Close();
    void Attach(int descriptor, const std::string& host);
    int Detach();
    int Descriptor() const { return fd_; }
    bool FreeSocketData();

    // The current operations: plain before InitializeSecureData, TLS after.
    int Send(const void* data, size_t size, size_t* sent) {
        return (this->*send_)(const_cast<void*>(data), size, sent);
    }
    int Recv(void* buffer, size_t size, size_t* received) { return (this->*recv_)(buffer, size, received); }
    int Peek(void* buffer, size_t size, size_t* received) { return (this->*peek_)(buffer, size, received); }
    bool IsSecure() const { return ssl_ != nullptr; }

    int PlainSend(void* data, size_t size, size_t* sent);
    int PlainRecv(void* buffer, size_t size, size_t* received);
    int PlainPeek(void* buffer, size_t size, size_t* received);
    int SecureSend(void* data, size_t size, size_t* sent);
    int SecureRecv(void* buffer, size_t size, size_t* received);
    int SecurePeek(void* buffer, size_t size, size_t* received);

    // Prepares a TLS client session on the descriptor. A null host keeps the
    // name given to Attach. With verify, the chain is checked against the CA
    // settings (the process's, or ownCa's for this session alone) and
    // SecureConnect checks the host name. 0 or -1.
    int InitializeSecureData(const char* host, bool verify, const OpensslCaSettings* ownCa = nullptr);
    // One handshake step: 0 done (and verified), 3/4 wait, 1 closed, -1 failed.
    int SecureConnect();
    int FreeSecureData();
    // SHA-256 of the peer's certificate (DER) after a handshake; false when
    // there is no session or no certificate.
    bool PeerCertificateSha256(std::string* digest) const;
    int ConvertSslError(int ret);

    const std::string& HostName() const { return host_; }

private:
    int fd_ = -1;
    Operation send_;
    Operation recv_;
    Operation peek_;
    ssl_ctx_st* ctx_ = nullptr;
    ssl_st* ssl_ = nullptr;
    std::string host_;
    bool verify_ = true;
};

// True when rc is negative and errno says the call would block.
bool CheckWouldBlock(int rc);

// The network needs no set-up on this platform; kept for the socket users.
bool InitializeNetworkEnvironment();
void UninitializeNetworkEnvironment();

}  // namespace impl

uint16_t NetworkToHost16(uint16_t v);
uint32_t NetworkToHost32(uint32_t v);
uint16_t HostToNetwork16(uint16_t v);
uint32_t HostToNetwork32(uint32_t v);

}  // namespace utils
