#include "utils/cancellable_client.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "utils/http_request.h"
#include "net_deadline.h"

namespace utils {

const char* AbstractCancellableClient::ErrorCodeToString(Error_t code) {
    switch (code) {
        case ErrTimeout: return "operation timed out";
        case ErrFailed: return "operation failed";
        case ErrNone: return "no errors";
        case ErrEndOfStream: return "end of stream";
        case ErrCanceled: return "operation is canceled";
    }
    return "unknown error code";
}

void ThrowIfFailed(AbstractCancellableClient::Error_t code, const std::string& text) {
    if (code == AbstractCancellableClient::ErrNone) return;
    const char* codeText = AbstractCancellableClient::ErrorCodeToString(code);
    throw CancellableClientError(code, text.empty() ? std::string(codeText) : text + ": " + codeText);
}

namespace {

template <class Buffer, class Call>
AbstractCancellableClient::Error_t CcTransferAll(Buffer* buffer, size_t size, size_t* done, int timeoutMs,
                                                 Call call) {
    size_t remaining = size;
    if (done) *done = 0;
    if (size == 0) return AbstractCancellableClient::ErrNone;
    NetDeadline deadline(timeoutMs);
    int timeout = timeoutMs;
    while (remaining > 0) {
        size_t count = 0;
        AbstractCancellableClient::Error_t rc = call(buffer + (size - remaining), remaining, &count, timeout);
        if (rc != AbstractCancellableClient::ErrNone) {
            if (done) *done = size - remaining;
            return rc;
        }
        remaining -= count < remaining ? count : remaining;
        timeout = deadline.Left();
    }
    if (done) *done = size;
    return AbstractCancellableClient::ErrNone;
}

}  // namespace

AbstractCancellableClient::Error_t RecvAll(AbstractCancellableClient* client, void* buffer, size_t size,
                                           size_t* received, int timeoutMs) {
    if (!client) return AbstractCancellableClient::ErrFailed;
    return CcTransferAll(static_cast<char*>(buffer), size, received, timeoutMs,
                         [client](char* p, size_t n, size_t* c, int t) { return client->Recv(p, n, c, t); });
}

AbstractCancellableClient::Error_t SendAll(AbstractCancellableClient* client, const void* buffer, size_t size,
                                           size_t* sent, int timeoutMs) {
    if (!client) return AbstractCancellableClient::ErrFailed;
    return CcTransferAll(static_cast<const char*>(buffer), size, sent, timeoutMs,
                         [client](const char* p, size_t n, size_t* c, int t) { return client->Send(p, n, c, t); });
}

bool RecvHttpRequestResponseHeader(AbstractCancellableClient* client, char* buffer, size_t capacity,
                                   size_t* received, AbstractCancellableClient::Error_t* error, int timeoutMs) {
    size_t receivedLocal = 0;
    AbstractCancellableClient::Error_t errorLocal = AbstractCancellableClient::ErrNone;
    if (!received) received = &receivedLocal;
    if (!error) error = &errorLocal;
    *received = 0;
    *error = AbstractCancellableClient::ErrNone;
    if (!client || !buffer || capacity == 0) return false;
    NetDeadline deadline(timeoutMs);
    char* pos = buffer;
    for (size_t i = 0; i < capacity; ++i) {
        size_t count = 0;
        AbstractCancellableClient::Error_t rc = client->Recv(pos, 1, &count, deadline.Left());
        *received += count;
        if (rc != AbstractCancellableClient::ErrNone || count != 1) {
            *error = rc;
            return false;
        }
        ++pos;
        if (ExtractHttpResponseRequestHeader(buffer, pos) == pos) {
            *error = AbstractCancellableClient::ErrNone;
            return true;
        }
    }
    *error = AbstractCancellableClient::ErrNone;
    return false;
}

bool RecvExtractHttpHeader(AbstractCancellableClient* client, char* buffer, size_t capacity,
                           size_t* headLength, size_t* extraLength, AbstractCancellableClient::Error_t* error,
                           int timeoutMs) {
    size_t headLocal = 0, extraLocal = 0;
    AbstractCancellableClient::Error_t errorLocal = AbstractCancellableClient::ErrNone;
    if (!headLength) headLength = &headLocal;
    if (!extraLength) extraLength = &extraLocal;
    if (!error) error = &errorLocal;
    *headLength = 0;
    *extraLength = 0;
    *error = AbstractCancellableClient::ErrNone;
    if (!client || !buffer || capacity == 0) return false;
    NetDeadline deadline(timeoutMs);
    size_t end = 0;
    size_t free = capacity;
    while (true) {
        size_t count = 0;
        AbstractCancellableClient::Error_t rc = client->Recv(buffer + end, free, &count, deadline.Left());
        *error = rc;
        if (count > free) count = free;
        end += count;
        const char* headEnd = ExtractHttpResponseRequestHeader(buffer, buffer + end);
        if (headEnd) {
            *headLength = static_cast<size_t>(headEnd - buffer);
            *extraLength = end - *headLength;
            return true;
        }
        free -= count;
        if (free == 0 || rc != AbstractCancellableClient::ErrNone) {
            *headLength = 0;
            *extraLength = end;
            return false;
        }
    }
}

namespace impl {

CancelableBlockOperationPoint::CancelableBlockOperationPoint() : pipe_(true) {}

CancelableBlockOperationPoint::~CancelableBlockOperationPoint() { pipe_.Close(); }

int CancelableBlockOperationPoint::WaitFor(int fd, OperationType_t operation, int timeoutMs) {
    static const short kEvents[] = {POLLIN, POLLOUT, POLLOUT, POLLPRI};
    if (operation < OpRead || operation > OpPriority) return WaitFailed;
    pollfd fds[2];
    fds[0].fd = pipe_.ReadFd();
    fds[0].events = POLLIN;
    fds[1].fd = fd;
    fds[1].events = kEvents[operation];
    NetDeadline deadline(timeoutMs);
    int timeout = timeoutMs;
    while (true) {
        fds[0].revents = 0;
        fds[1].revents = 0;
        int rc = ::poll(fds, 2, timeout);
        if (rc == 0) return WaitTimedOut;
        if (rc < 0) {
            if (errno != EINTR) return WaitFailed;
        } else {
            if (fds[0].revents == 0) return WaitReady;
            char token;
            ssize_t n = ::read(pipe_.ReadFd(), &token, 1);
            if (n == 1) return WaitCanceled;
            if (n == 0) return WaitFailed;
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return WaitFailed;
            // Another waiter took the token; whatever made fd ready is still there.
            if (fds[1].revents != 0) return WaitReady;
        }
        timeout = deadline.Left();
    }
}

int CancelableBlockOperationPoint::Sleep(int ms) {
    pollfd fd;
    fd.fd = pipe_.ReadFd();
    fd.events = POLLIN;
    NetDeadline deadline(ms);
    int timeout = ms;
    while (true) {
        fd.revents = 0;
        int rc = ::poll(&fd, 1, timeout);
        if (rc == 0) return WaitReady;
        if (rc < 0) {
            if (errno != EINTR) return WaitFailed;
        } else {
            if (fd.revents == 0) return WaitFailed;
            char token;
            ssize_t n = ::read(pipe_.ReadFd(), &token, 1);
            if (n == 1) return WaitCanceled;
            if (n == 0) return WaitFailed;
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return WaitFailed;
        }
        timeout = deadline.Left();
    }
}

bool CancelableBlockOperationPoint::Cancel() {
    const char token = 0;
    ssize_t n;
    do {
        n = ::write(pipe_.WriteFd(), &token, 1);
    } while (n < 0 && errno == EINTR);
    return n == 1;
}

}  // namespace impl
}  // namespace utils
