#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "http_internal.h"
#include "net_log.h"
#include "utils/string_utils.h"
#include "utils/url.h"

namespace utils {

std::string AbstractHttpRequestCallback::GetErrorDescription(Error_t error) {
    switch (error) {
        case HttpNoError: return "No error";
        case HttpInvalidUrl: return "Invalid URL";
        case HttpProxyConnectFailed: return "Unable to connect to to proxy";
        case HttpConnectFailed: return "Unable to connect to server";
        case HttpSecureSessionFailed: return "Unable to establish secure connection";
        case HttpSendFailed: return "Unable to send HTTP-request";
        case HttpRedirectFailed: return "Unable to perform redirect";
        case HttpBadContentLength: return "Unable to determine HTTP-response content length";
        case HttpHeaderReadFailed: return "Unable to read HTTP-response header";
        case HttpHeaderParseFailed: return "Unable to parse HTTP-response header";
        case HttpReadFailed: return "Failed to read HTTP-response";
        case HttpChunkedFailed: return "Failed to input in chunked encoding";
        case HttpCanceled: return "Operation was canceled";
        case HttpTimeout: return "Timeout has been exceeded";
        default: return "Other Error";
    }
}

PreparedConnection::PreparedConnection(int fd, const std::string& host, const std::string& port)
    : fd_(fd), host_(host), port_(port) {}

PreparedConnection::~PreparedConnection() {
    if (fd_ >= 0) ::close(fd_);
}

int PreparedConnection::Take(const std::string& host, const std::string& port) {
    std::lock_guard<std::mutex> l(lock_);
    if (fd_ < 0 || host != host_ || port != port_) return -1;
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool AbstractSingleShotHttpRequestCallback::OnHeader(int code, const HttpResponse& head) {
    statusCode = code;
    if (code <= 0) return false;
    if (keepResponse) {
        response.SetHttpVersion(head.HttpVersion());
        response.SetStatusCode(head.StatusCode());
        response.SetStatusPhrase(head.StatusPhrase());
        *response.Options() = *head.Options();
    }
    return true;
}

AbstractHttpRequestCallback::CompletionAction AbstractSingleShotHttpRequestCallback::OnMessageComplete(
    Error_t result) {
    completed = true;
    error = result;
    CompletionAction action = {false, 0};
    return action;
}

bool HttpRequestStreamingResult::OnHeader(int code, const HttpResponse& head) {
    bool ok = AbstractSingleShotHttpRequestCallback::OnHeader(code, head);
    if (ok) headSeen_ = true;
    return ok;
}

bool HttpRequestStreamingResult::OnData(const void* data, size_t size) {
    if (!headSeen_) return false;
    if (body_) body_->write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return true;
}

AbstractCancellableClient::Error_t ClientWithReadPreBufferDecorator::Recv(void* buffer, size_t size,
                                                                         size_t* received, int timeoutMs) {
    if (begin_ && begin_ < end_) {
        size_t n = static_cast<size_t>(end_ - begin_);
        if (size < n) n = size;
        std::memcpy(buffer, begin_, n);
        begin_ += n;
        if (received) *received = n;
        return ErrNone;
    }
    return inner_->Recv(buffer, size, received, timeoutMs);
}

namespace impl {

namespace {

// A head may carry URLs with credentials (a Location value): hide their
// passwords before the head goes to the log.
std::string HttpHeadForLogging(const char* begin, size_t length) {
    std::string text(begin, length);
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        size_t end = lf == std::string::npos ? text.size() : lf + 1;
        std::string line = text.substr(pos, end - pos);
        size_t scheme = line.find("://");
        if (scheme != std::string::npos) {
            size_t start = line.find_last_of(" \t:", scheme == 0 ? 0 : scheme - 1);
            start = start == std::string::npos ? 0 : start + 1;
            size_t stop = line.find_first_of(" \t\r\n", scheme);
            if (stop == std::string::npos) stop = line.size();
            line = line.substr(0, start) + PrepareUrlForLogging(line.substr(start, stop - start)) + line.substr(stop);
        }
        out += line;
        pos = end;
    }
    return out;
}

typedef AbstractHttpRequestCallback Cb;

}  // namespace

Cb::Error_t HttpClientErrorToResult(AbstractCancellableClient::Error_t rc, Cb::Error_t otherwise) {
    switch (rc) {
        case AbstractCancellableClient::ErrTimeout: return Cb::HttpTimeout;
        case AbstractCancellableClient::ErrCanceled: return Cb::HttpCanceled;
        default: return otherwise;
    }
}

HttpTimeouts::HttpTimeouts(const HttpRequestParams& params)
    : overallLimit(params.timeoutMs), attemptLimit(params.requestTimeoutMs), recvLimit(params.recvTimeoutMs),
      overall(params.timeoutMs), attempt(params.requestTimeoutMs) {}

void HttpTimeouts::StartAttempt() { attempt = NetDeadline(attemptLimit); }

int HttpTimeouts::RecvTimeout() {
    if (overallLimit < 0) return recvLimit < -1 ? -1 : recvLimit;
    return overall.Left();
}

int HttpTimeouts::AttemptTimeout() {
    if (overallLimit < 0) {
        const int left = attempt.Left();
        return left < -1 ? -1 : left;
    }
    return overall.Left();
}

int ReadHttpHeader(AbstractCancellableClient* client, char* buffer, size_t capacity, size_t* received,
                   HttpResponse* response, Cb::Error_t* error, int timeoutMs) {
    size_t receivedLocal = 0;
    HttpResponse responseLocal;
    Cb::Error_t errorLocal = Cb::HttpNoError;
    if (!received) received = &receivedLocal;
    if (!response) response = &responseLocal;
    if (!error) error = &errorLocal;
    if (!client || !buffer || capacity == 0) {
        NET_LOG(Trace) << "<utils::http_get> ReadHttpHeader() invalid params";
        *error = Cb::HttpOtherError;
        return -2;
    }
    size_t headLength = 0;
    AbstractCancellableClient::Error_t clientError = AbstractCancellableClient::ErrNone;
    bool found = RecvExtractHttpHeader(client, buffer, capacity, &headLength, received, &clientError, timeoutMs);
    if (!found) {
        switch (clientError) {
            case AbstractCancellableClient::ErrCanceled: *error = Cb::HttpCanceled; return -1;
            case AbstractCancellableClient::ErrTimeout: *error = Cb::HttpTimeout; return -1;
            case AbstractCancellableClient::ErrNone:
            case AbstractCancellableClient::ErrEndOfStream:
                if (*received > 0) {
                    *error = Cb::HttpHeaderParseFailed;
                    return 0;
                }
                break;
            case AbstractCancellableClient::ErrFailed: break;
            default: *error = Cb::HttpOtherError; return -1;
        }
        NET_LOG(Trace) << "<utils::http_get> Failed to read HTTP response header, TCP client error: "
                             << static_cast<int>(clientError) << ", "
                             << AbstractCancellableClient::ErrorCodeToString(clientError) << ", recv: " << *received
                             << " bytes";
        *error = Cb::HttpHeaderReadFailed;
        return -1;
    }
    int code = 0;
    HttpResponse parsed;
    const char* headEnd = buffer + headLength;
    if (parsed.Parse(buffer, headEnd) == headEnd) {
        NET_LOG(Trace) << "<utils::http_get> HTTP response header: " << HttpHeadForLogging(buffer, headLength);
        std::string codeText = parsed.StatusCode();
        if (!StringToInt(codeText.c_str(), codeText.c_str() + codeText.size(), &code, true, nullptr)) {
            NET_LOG(Trace) << "<utils::http_get> Failed to parse HTTP response status code: " << codeText;
            code = 0;
        }
    }
    if (code > 0) {
        std::memmove(buffer, headEnd, *received);
        response->Swap(&parsed);
        *error = Cb::HttpNoError;
        return code;
    }
    *received += headLength;
    NET_LOG(Trace) << "<utils::http_get> Failed to parse HTTP response header: "
                         << HttpHeadForLogging(buffer, *received);
    *error = Cb::HttpHeaderParseFailed;
    return 0;
}

Cb::Error_t AppendDataWithCallback(AbstractCancellableClient* client, Cb* callback, size_t length,
                                   size_t bufferSize, bool recvWhole, HttpTimeouts& timeouts) {
    if (length == 0 || bufferSize == 0) return Cb::HttpNoError;
    std::vector<char> buffer(bufferSize);
    size_t total = 0;
    while (total < length) {
        size_t want = length - total < bufferSize ? length - total : bufferSize;
        size_t count = 0;
        AbstractCancellableClient::Error_t rc =
            recvWhole ? RecvAll(client, buffer.data(), want, &count, timeouts.RecvTimeout())
                      : client->Recv(buffer.data(), want, &count, timeouts.RecvTimeout());
        total += count;
        if (rc == AbstractCancellableClient::ErrNone) {
            if (count > 0 && !callback->OnData(buffer.data(), count)) return Cb::HttpNoError;
            continue;
        }
        if (rc == AbstractCancellableClient::ErrTimeout) return Cb::HttpTimeout;
        if (rc == AbstractCancellableClient::ErrCanceled) return Cb::HttpCanceled;
        if (total == length) {
            if (count > 0) callback->OnData(buffer.data(), count);
            return Cb::HttpNoError;
        }
        return Cb::HttpReadFailed;
    }
    return Cb::HttpNoError;
}

Cb::Error_t AppendDataUntilEosWithCallback(AbstractCancellableClient* client, Cb* callback, size_t bufferSize,
                                           bool recvWhole, size_t* total, HttpTimeouts& timeouts) {
    size_t totalLocal = 0;
    if (!total) total = &totalLocal;
    *total = 0;
    if (bufferSize == 0) return Cb::HttpNoError;
    std::vector<char> buffer(bufferSize);
    while (true) {
        size_t count = 0;
        AbstractCancellableClient::Error_t rc =
            recvWhole ? RecvAll(client, buffer.data(), bufferSize, &count, timeouts.RecvTimeout())
                      : client->Recv(buffer.data(), bufferSize, &count, timeouts.RecvTimeout());
        *total += count;
        if (rc == AbstractCancellableClient::ErrNone) {
            if (count > 0 && !callback->OnData(buffer.data(), count)) return Cb::HttpNoError;
            continue;
        }
        if (rc == AbstractCancellableClient::ErrEndOfStream) {
            if (count > 0) callback->OnData(buffer.data(), count);
            return Cb::HttpNoError;
        }
        return HttpClientErrorToResult(rc, Cb::HttpReadFailed);
    }
}

namespace {

// Reads one chunk-size line byte by byte so that no body byte is taken with it.
Cb::Error_t HttpReadChunkLine(AbstractCancellableClient* client, std::string* line, HttpTimeouts& timeouts) {
    static const size_t kMaxLine = 1024;
    NetDeadline deadline(timeouts.RecvTimeout());
    line->clear();
    bool sawCr = false;
    while (line->size() < kMaxLine) {
        char c = 0;
        size_t count = 0;
        AbstractCancellableClient::Error_t rc = client->Recv(&c, 1, &count, deadline.Left());
        if (rc != AbstractCancellableClient::ErrNone || count != 1) return CanceledOr(rc, Cb::HttpReadFailed);
        line->push_back(c);
        if (sawCr) return c == '\n' ? Cb::HttpNoError : Cb::HttpReadFailed;
        if (c == '\r') sawCr = true;
    }
    return Cb::HttpReadFailed;
}

// A chunk size is hexadecimal digits from the line start; a sign, blanks or a
// 0x prefix are not a size.
bool HttpParseChunkSize(const std::string& line, unsigned long long* size) {
    unsigned long long value = 0;
    size_t i = 0;
    for (; i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i])); ++i) {
        char c = line[i];
        unsigned d = c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
        if (value > (~0ULL >> 4)) return false;
        value = value * 16 + d;
    }
    if (i == 0) return false;
    *size = value;
    return true;
}

}  // namespace

Cb::Error_t ProcessHeaderAndRecvResponseWithCallback(int statusCode, AbstractCancellableClient* client,
                                                     Cb* callback, const HttpResponse& response, size_t bufferSize,
                                                     bool recvWhole, bool decodeChunked, HttpTimeouts& timeouts,
                                                     bool noBody) {
    HttpResponse head(response);
    std::string encoding;
    size_t encodingIndex = 0;
    bool chunked = false;
    if (head.Options()->LastValue("Transfer-Encoding", &encoding, true, &encodingIndex))
        chunked = ToLower(encoding).find("chunked") != std::string::npos;
    if (chunked && decodeChunked && !noBody) head.Options()->Remove(encodingIndex);
    if (!callback->OnHeader(statusCode, head)) return Cb::HttpNoError;
    if (noBody) return Cb::HttpNoError;

    if (chunked) {
        if (bufferSize == 0) return Cb::HttpNoError;
        while (true) {
            std::string line;
            Cb::Error_t rc = HttpReadChunkLine(client, &line, timeouts);
            if (rc != Cb::HttpNoError) return rc;
            unsigned long long size = 0;
            if (!HttpParseChunkSize(line, &size)) {
                NET_LOG(Error) << "<utils::http_get> error: failed to parse chunk header";
                return Cb::HttpChunkedFailed;
            }
            if (!decodeChunked && !callback->OnData(line.data(), line.size())) return Cb::HttpNoError;
            rc = AppendDataWithCallback(client, callback, static_cast<size_t>(size), bufferSize, recvWhole, timeouts);
            if (rc != Cb::HttpNoError) return rc;
            char crlf[2] = {0, 0};
            size_t count = 0;
            AbstractCancellableClient::Error_t crc = RecvAll(client, crlf, 2, &count, timeouts.RecvTimeout());
            if (crc != AbstractCancellableClient::ErrNone || count != 2) return CanceledOr(crc, Cb::HttpReadFailed);
            if (crlf[0] != '\r' || crlf[1] != '\n') return Cb::HttpChunkedFailed;
            bool more = true;
            if (!decodeChunked) more = callback->OnData(crlf, 2);
            if (size == 0 || !more) return Cb::HttpNoError;
        }
    }

    std::string lengthText;
    if (head.Options()->Value("Content-Length", &lengthText, true)) {
        unsigned long length = 0;
        bool ok = false;
        ValueOf<unsigned long>(*head.Options(), "Content-Length", &length, &ok, true);
        // Stream extraction wraps a negative number into a huge one; that is no length.
        std::string trimmed = TrimString(lengthText);
        if (!ok || trimmed.empty() || trimmed[0] == '-' || trimmed[0] == '+') return Cb::HttpBadContentLength;
        return AppendDataWithCallback(client, callback, length, bufferSize, recvWhole, timeouts);
    }
    return AppendDataUntilEosWithCallback(client, callback, bufferSize, recvWhole, nullptr, timeouts);
}

}  // namespace impl
}  // namespace utils
