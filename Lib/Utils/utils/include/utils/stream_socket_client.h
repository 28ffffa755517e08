// The blocking stream client: connects by host and service (every resolved
// address in turn, each with the full time-out) or to a local socket path,
// can start a TLS client session, and moves bytes with time-outs. A host name
// is looked up on a short-lived thread of its own, so that the lookup too is
// bounded by the time-out and ends on Cancel().
//
// One thread at a time drives connect, handshake, transfers, Sleep, Close and
// Reset; Cancel() may be called from any thread while the client exists and
// makes the current or next wait return ErrCanceled. Reset() must not run
// while another thread may call Cancel() (it replaces the wait point).
#pragma once

#include <functional>
#include <string>

#include "utils/cancellable_client.h"
#include "utils/sockaddr.h"

struct addrinfo;
struct sockaddr;

namespace utils {

struct OpensslCaSettings;

class StreamSocketClient : public AbstractCancellableClient {
public:
    // Bit 0 of the secure-session flags: do not verify the peer.
    enum { kTlsNoVerify = 1 };

    StreamSocketClient();
    ~StreamSocketClient() override;
    StreamSocketClient(const StreamSocketClient&) = delete;
    StreamSocketClient& operator=(const StreamSocketClient&) = delete;

    Error_t Connect(const std::string& host, const std::string& service, int timeoutMs) override;
    Error_t Sleep(int ms) override;
    Error_t Close() override;
    void Reset() override;
    Error_t Cancel() override;
    Error_t Recv(void* buffer, size_t size, size_t* received, int timeoutMs) override;
    Error_t Send(const void* buffer, size_t size, size_t* sent, int timeoutMs) override;

    Error_t ConnectEx(const std::string& host, const std::string& service, ConnectionMode mode, int timeoutMs);
    // Decides for each resolved address whether Connect may use it (kept
    // across Reset); an address it refuses is skipped, so a host whose
    // addresses are all refused fails to connect.
    typedef std::function<bool(const sockaddr* address, unsigned length)> AddressFilter;
    void SetAddressFilter(const AddressFilter& filter);
    Error_t ConnectLocal(const std::string& path, int timeoutMs);
    // Takes a connected non-blocking TCP socket (made elsewhere) as this
    // client's connection to host; the address filter judges its peer as
    // it would a connect's. ErrFailed (the descriptor closed) otherwise.
    Error_t Adopt(int fd, const std::string& host);
    // Turns on TCP keep-alive on the connected socket: a peer that vanishes
    // without closing is noticed after about idle + interval * count seconds
    // of silence. False when the socket is not a connected TCP socket.
    bool SetTcpKeepAlive(int idleSec, int intervalSec, int count);
    // The user the peer of a connected local socket runs as (SO_PEERCRED);
    // false for any other socket.
    bool PeerUid(unsigned* uid) const;
    // serverName (may be null) is sent as SNI and replaces the host name the
    // certificate is checked against. ownCa (may be null) replaces the
    // process's trusted CAs for this session.
    Error_t InitiateSecureSession(const char* serverName, int timeoutMs, unsigned flags,
                                  const OpensslCaSettings* ownCa = nullptr);
    Error_t InitiateSecureSession(int timeoutMs);
    // The 32 bytes of SHA-256 over the peer's certificate once a secure
    // session is up; false otherwise.
    bool PeerCertificateSha256(std::string* digest) const;

    class Private;

private:
    Private* d_;
};

}  // namespace utils
