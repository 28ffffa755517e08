#include "utils/http_redirector.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>

#include "ulog.h"
#include "utils/details/scoped_logger.h"
#include "utils/random.h"
#include "utils/time.h"
#include "utils/url.h"

namespace utils {

namespace {
const char kCRLF[] = "\r\n";
const char mLogTag[] = "http_redirector";

// Reads a decimal length; 0 when absent or unreadable.
unsigned long long RdrNumber(const std::string& text) {
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    return (end == text.c_str()) ? 0 : v;
}
}  // namespace

// ---- status phrases ----

namespace http {

const char* GetStatusDefinition(Status code) {
    switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 306: return "Switch Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "Unknown";
    }
}

}  // namespace http

// ---- time-out ----

RelativeTimeoutHelper::RelativeTimeoutHelper(int timeoutMs)
    : deadline_(timeoutMs > 0 ? GetMonotonicTimeInMs() + timeoutMs : -1), remaining_(timeoutMs) {}

int RelativeTimeoutHelper::Refresh() {
    int r = remaining_.load();
    if (r > 0) {
        long long left = deadline_ - GetMonotonicTimeInMs();
        r = left > 0 ? static_cast<int>(left) : 0;
        remaining_.store(r);
    }
    return r;
}

// ---- sender ----

HttpRequestSender::HttpRequestSender(std::ostream* output, RelativeTimeoutHelper* timeout)
    : AbstractSingleShotHttpRequestCallback(true), output_(output), timeout_(timeout) {
    // The end marker holds the slot until the target asks for its first piece.
    register_.TryPushBack(Buffer());
}

HttpRequestSender::~HttpRequestSender() {}

void HttpRequestSender::SetUseForms(bool on) {
    if (!on) {
        partHeader_.clear();
        closing_.clear();
        boundary_.clear();
        return;
    }
    boundary_ = RandPrintableString(16, true);
    partHeader_ = "--" + boundary_ +
                  "\r\nContent-Disposition: form-data; name=\"data\"; filename=\"data.bin\"\r\n"
                  "Content-Type: application/octet-stream\r\n\r\n";
    closing_ = "\r\n--" + boundary_ + "--";
}

bool HttpRequestSender::PushPiece(const Buffer& piece) {
    int remaining = timeout_->Refresh();
    ThreadsafeRegister<Buffer>::Lock lock(register_);
    tsq::Error e;
    if (timeout_->Unlimited()) {
        e = register_.PushUnsafe(lock.GetUniqueLock(), piece, ThreadsafeRegister<Buffer>::BackProxy(),
                                 tsq::OverflowPolicy::kWait, 0, true);
    } else {
        e = register_.PushUnsafe(lock.GetUniqueLock(), piece, ThreadsafeRegister<Buffer>::BackProxy(),
                                 tsq::OverflowPolicy::kWaitFor, static_cast<unsigned>(remaining), true);
    }
    return e == tsq::Error::kOk;
}

bool HttpRequestSender::SendData(const void* data, size_t size) {
    if (stopped_) return false;
    details::ScopedLogger scope(mLogTag, "SendData");
    scope.Enter(" size=" + std::to_string(size));
    Buffer piece(new std::string);
    const size_t carried = size + partHeader_.size();
    if (chunked_) {
        char hex[32];
        std::snprintf(hex, sizeof(hex), "%zx", carried);
        piece->append(hex).append(kCRLF);
    }
    if (!partHeader_.empty()) {
        piece->append(partHeader_);
        partHeader_.clear();
    }
    if (size) piece->append(static_cast<const char*>(data), size);
    if (chunked_) piece->append(kCRLF);
    if (stopped_) return false;
    return PushPiece(piece);
}

void HttpRequestSender::OnRecieverStopped() {
    details::ScopedLogger scope(mLogTag, "OnReceiverStopped");
    scope.Enter();
    if (!closing_.empty()) SendData(closing_.data(), closing_.size());
    if (chunked_) SendData(nullptr, 0);
    if (!stopped_) PushPiece(Buffer());
}

AbstractHttpRequestCallback::InputData HttpRequestSender::GetNextInputData() {
    details::ScopedLogger scope(mLogTag, "GetNextInputData");
    scope.Enter();
    register_.TryTake(nullptr);  // releases the piece handed out last time
    current_.reset();
    InputData cancelled = {nullptr, 0, HttpCanceled};
    if (stopped_) return cancelled;
    int remaining = timeout_->Refresh();
    Buffer piece;
    tsq::Error e = timeout_->Unlimited() ? register_.PeekBack(&piece, tsq::UnderflowPolicy::kWait, 0)
                                 : register_.PeekBack(&piece, tsq::UnderflowPolicy::kWaitFor,
                                                      static_cast<unsigned>(remaining));
    if (e != tsq::Error::kOk) return cancelled;
    current_ = piece;
    InputData d = {nullptr, 0, 0};
    if (piece) {
        d.data = piece->data();
        d.size = piece->size();
    }
    return d;
}

bool HttpRequestSender::OnData(const void* data, size_t size) {
    if (output_) output_->write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return true;
}

AbstractHttpRequestCallback::CompletionAction HttpRequestSender::OnMessageComplete(Error_t error) {
    stopped_ = true;
    register_.TryTake(nullptr);  // frees a SendData waiting for the slot
    completed = true;
    this->error = error;
    CompletionAction none = {false, 0};
    return none;
}

// ---- redirector ----

struct HttpRequestRedirector::Private {
    std::string method;
    std::string url;
    RelativeTimeoutHelper timeout;
    HttpRequestSender sender;
    boost::shared_ptr<AsyncHttpRequest> target;
    // Set when the target stopped taking data before the source ended.
    bool targetStopped = false;

    Private(std::ostream* output, const std::string& m, const std::string& u, int timeoutMs, bool chunked)
        : method(m), url(u), timeout(timeoutMs), sender(output, &timeout) {
        if (!url.empty() && url[0] == '@') {
            url.erase(0, 1);
            sender.SetUseForms(true);
        }
        if (chunked) sender.SetChunked(true);
    }
};

HttpRequestRedirector::HttpRequestRedirector(std::ostream* output, const std::string& method,
                                             const std::string& url, int timeoutMs, bool chunked)
    : AbstractSingleShotHttpRequestCallback(true), d_(new Private(output, method, url, timeoutMs, chunked)) {}

HttpRequestRedirector::~HttpRequestRedirector() {
    if (d_->target) d_->target->CancelAndWait();
}

AbstractSingleShotHttpRequestCallback* HttpRequestRedirector::GetSenderCallback() { return &d_->sender; }

bool HttpRequestRedirector::OnHeader(int status, const HttpResponse& response) {
    if (status == 200 && !d_->target) {
        HttpRequestParams params;
        int remaining = d_->timeout.Refresh();
        params.timeoutMs = d_->timeout.Unlimited() ? -1 : std::max(remaining, 1);
        const StringPairList* head = response.Options();
        std::string text;
        unsigned long long length = 0;
        if (head->Value("Content-Length", &text, true, nullptr)) length = RdrNumber(text);
        if (length == 0 && head->Value("Content-Range", &text, true, nullptr)) {
            size_t slash = text.find('/');
            if (slash != std::string::npos) length = RdrNumber(text.substr(slash + 1));
        }
        HttpRequestSender& s = d_->sender;
        if (s.HasForms()) {
            // The boundary is announced whenever the body is a form, also when chunked.
            params.headers.AddValue("Content-Type", "multipart/form-data; boundary=" + s.Boundary());
            if (length != 0) length += s.FormsOverhead();
        }
        if (length == 0 || s.Chunked()) {
            params.headers.AddValue("Transfer-Encoding", "chunked");
            s.SetChunked(true);
        } else {
            params.headers.AddValue("Content-Length", std::to_string(length));
        }
        // The body is streamed once: a target that asks for credentials is
        // asked first without it.
        Url target;
        params.authPrerequest = target.Parse(d_->url, true) && !target.UserInfo().empty();
        d_->target = AsyncHttpRequest::Invoke(d_->method, d_->url, &s, params);
    }
    if (!d_->target) return false;
    return AbstractSingleShotHttpRequestCallback::OnHeader(status, response);
}

bool HttpRequestRedirector::OnData(const void* data, size_t size) {
    if (!d_->target) return false;
    if (d_->sender.SendData(data, size)) return true;
    d_->targetStopped = true;
    return false;
}

AbstractHttpRequestCallback::CompletionAction HttpRequestRedirector::OnMessageComplete(Error_t error) {
    if (d_->target) {
        d_->sender.OnRecieverStopped();
        d_->target->Wait();
    }
    completed = true;
    // The client ends a source whose reader refused data without an error of
    // its own; the relay still failed, so say so with the target's reason.
    if (error == HttpNoError && d_->targetStopped) {
        Error_t targetError = d_->sender.error;
        error = targetError != HttpNoError ? targetError : HttpOtherError;
    }
    this->error = error;
    CompletionAction none = {false, 0};
    return none;
}

}  // namespace utils
