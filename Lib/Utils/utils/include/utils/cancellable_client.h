// Byte-stream clients whose every blocking call takes a time-out and can be
// interrupted from another thread, and the transfers built on them.
//
// Time-outs are ints of milliseconds: positive a limit, 0 one non-waiting try,
// negative no limit. Functions that make several calls keep one deadline on
// the monotonic clock and give each call the time left.
#pragma once

#include <cstddef>
#include <string>

#include "utils/error.h"
#include "utils/unix_pipe.h"

namespace utils {

// One client is driven by one thread at a time; only Cancel() may be called
// from other threads, and it makes the blocking call in progress (or the next
// one) return ErrCanceled.
class AbstractCancellableClient {
public:
    enum Error_t {
        ErrTimeout = -2,
        ErrFailed = -1,
        ErrNone = 0,
        ErrEndOfStream = 1,
        ErrCanceled = 2,
    };

    virtual Error_t Connect(const std::string& host, const std::string& service, int timeoutMs) = 0;
    virtual Error_t Sleep(int ms) = 0;
    virtual Error_t Close() = 0;
    virtual void Reset() = 0;
    virtual Error_t Cancel() = 0;
    virtual Error_t Recv(void* buffer, size_t size, size_t* received, int timeoutMs) = 0;
    virtual Error_t Send(const void* buffer, size_t size, size_t* sent, int timeoutMs) = 0;
    virtual ~AbstractCancellableClient() {}

    static const char* ErrorCodeToString(Error_t code);
};

// Carries the client result code that made an operation fail.
class CancellableClientError : public Error {
public:
    CancellableClientError(AbstractCancellableClient::Error_t code, const std::string& message)
        : Error(message), code_(code) {}
    ~CancellableClientError() override {}
    AbstractCancellableClient::Error_t Code() const { return code_; }

private:
    AbstractCancellableClient::Error_t code_;
};

// Throws CancellableClientError "<text>: <code text>" unless code is ErrNone.
void ThrowIfFailed(AbstractCancellableClient::Error_t code, const std::string& text);

// Transfer exactly size bytes; the count done before a failing call is stored.
AbstractCancellableClient::Error_t RecvAll(AbstractCancellableClient* client, void* buffer, size_t size,
                                           size_t* received, int timeoutMs);
AbstractCancellableClient::Error_t SendAll(AbstractCancellableClient* client, const void* buffer, size_t size,
                                           size_t* sent, int timeoutMs);

// Reads one byte at a time until the buffer holds a complete HTTP head, so not
// one byte past the blank line is taken from the stream.
bool RecvHttpRequestResponseHeader(AbstractCancellableClient* client, char* buffer, size_t capacity,
                                   size_t* received, AbstractCancellableClient::Error_t* error, int timeoutMs);

// Reads in large pieces until the buffer holds a complete HTTP head; tells how
// many bytes belong to the head and how many arrived beyond it.
bool RecvExtractHttpHeader(AbstractCancellableClient* client, char* buffer, size_t capacity,
                           size_t* headLength, size_t* extraLength, AbstractCancellableClient::Error_t* error,
                           int timeoutMs);

namespace impl {

enum OperationType_t {
    OpRead = 0,
    OpWrite = 1,
    OpConnect = 2,
    OpPriority = 3,
};

// A poll over a descriptor plus a private pipe: Cancel() writes one token into
// the pipe, and the next (or current) wait consumes it and reports
// WaitCanceled. Waits run on one thread at a time; Cancel() is safe from any
// thread. Destroying the point while a thread waits on it is not allowed.
class CancelableBlockOperationPoint {
public:
    enum WaitResult {
        WaitReady = 0,
        WaitCanceled = 1,
        WaitFailed = 2,
        WaitTimedOut = 3,
    };

    CancelableBlockOperationPoint();
    ~CancelableBlockOperationPoint();
    CancelableBlockOperationPoint(const CancelableBlockOperationPoint&) = delete;
    CancelableBlockOperationPoint& operator=(const CancelableBlockOperationPoint&) = delete;

    int WaitFor(int fd, OperationType_t operation, int timeoutMs);
    int Sleep(int ms);
    bool Cancel();

private:
    UnixPipe pipe_;
};

}  // namespace impl
}  // namespace utils
