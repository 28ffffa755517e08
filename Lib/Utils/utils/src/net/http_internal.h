// Internal pieces of the HTTP engine: the time-out record of one request and
// the response readers. Not part of the public headers.
#pragma once

#include <cstddef>

#include "utils/cancellable_client.h"
#include "utils/http_client.h"
#include "utils/http_request.h"
#include "net_deadline.h"

namespace utils {
namespace impl {

// Limits of one engine call and their deadlines on the monotonic clock.
struct HttpTimeouts {
    int overallLimit;
    int attemptLimit;
    int recvLimit;
    NetDeadline overall;
    NetDeadline attempt;

    explicit HttpTimeouts(const HttpRequestParams& params);
    // Sets the attempt deadline anew (start of every attempt).
    void StartAttempt();
    int RecvTimeout();
    int AttemptTimeout();
};

// A time-out or cancellation of the client as the engine reports it; any
// other failure as `otherwise`.
AbstractHttpRequestCallback::Error_t HttpClientErrorToResult(AbstractCancellableClient::Error_t rc,
                                                             AbstractHttpRequestCallback::Error_t otherwise);

// A cancellation of the client as the engine reports it; anything else
// (a time-out too) as `otherwise`.
inline AbstractHttpRequestCallback::Error_t CanceledOr(AbstractCancellableClient::Error_t rc,
                                                       AbstractHttpRequestCallback::Error_t otherwise) {
    return rc == AbstractCancellableClient::ErrCanceled ? AbstractHttpRequestCallback::HttpCanceled : otherwise;
}

// A status code above 0 when a head was read and parsed (bytes read past it
// are moved to the buffer start, *received their count); 0 when the bytes do
// not form a usable head; -1 on a receive failure; -2 on invalid arguments.
int ReadHttpHeader(AbstractCancellableClient* client, char* buffer, size_t capacity, size_t* received,
                   HttpResponse* response, AbstractHttpRequestCallback::Error_t* error, int timeoutMs);

// Hands the head to the callback and reads the body in its framing (none
// when noBody: HEAD, 1xx, 204 and 304 answers).
AbstractHttpRequestCallback::Error_t ProcessHeaderAndRecvResponseWithCallback(
    int statusCode, AbstractCancellableClient* client, AbstractHttpRequestCallback* callback,
    const HttpResponse& response, size_t bufferSize, bool recvWhole, bool decodeChunked, HttpTimeouts& timeouts,
    bool noBody = false);

AbstractHttpRequestCallback::Error_t AppendDataWithCallback(AbstractCancellableClient* client,
                                                            AbstractHttpRequestCallback* callback, size_t length,
                                                            size_t bufferSize, bool recvWhole,
                                                            HttpTimeouts& timeouts);

AbstractHttpRequestCallback::Error_t AppendDataUntilEosWithCallback(AbstractCancellableClient* client,
                                                                    AbstractHttpRequestCallback* callback,
                                                                    size_t bufferSize, bool recvWhole,
                                                                    size_t* total, HttpTimeouts& timeouts);

}  // namespace impl
}  // namespace utils
