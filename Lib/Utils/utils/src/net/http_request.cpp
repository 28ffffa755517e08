#include "utils/http_request.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "utils/base64.h"
#include "utils/url.h"

namespace utils {

namespace {

inline bool HttpIsBlank(char c) { return c == ' ' || c == '\t'; }

// The start line of a head: three fields separated by runs of blanks. A
// response may leave the third one (the reason phrase) empty.
const char* HttpParseStartLine(const char* begin, const char* end, bool allowEmptyThird, std::string* f1,
                               std::string* f2, std::string* f3, StringPairList* options) {
    if (!begin || begin >= end) return nullptr;
    const char* lf = static_cast<const char*>(std::memchr(begin, '\n', static_cast<size_t>(end - begin)));
    if (!lf || lf == begin) return nullptr;
    const char* p = begin;
    while (p < lf && !HttpIsBlank(*p)) ++p;
    if (p == lf) return nullptr;
    std::string first(begin, p);
    while (p < lf && HttpIsBlank(*p)) ++p;
    if (p == lf) return nullptr;
    const char* secondBegin = p;
    while (p < lf && !HttpIsBlank(*p)) ++p;
    std::string second, third;
    if (p == lf) {
        if (!allowEmptyThird) return nullptr;
        const char* secondEnd = (lf > secondBegin && lf[-1] == '\r') ? lf - 1 : lf;
        second.assign(secondBegin, secondEnd);
    } else {
        second.assign(secondBegin, p);
        while (p < lf && HttpIsBlank(*p)) ++p;
        const char* thirdEnd = (lf > p && lf[-1] == '\r') ? lf - 1 : lf;
        third.assign(p, thirdEnd);
    }
    if (first.empty() || second.empty() || (third.empty() && !allowEmptyThird)) return nullptr;
    StringPairList parsed;
    const char* next = ParseHttpOptions(lf + 1, end, &parsed);
    if (!next) return nullptr;
    f1->swap(first);
    f2->swap(second);
    f3->swap(third);
    options->Swap(&parsed);
    return next;
}

void HttpDumpOptions(const StringPairList& options, std::ostream* os) {
    for (size_t i = 0; i < options.Size(); ++i) {
        std::string name, value;
        options.Value(i, &name, &value);
        *os << name << ": " << value << "\r\n";
    }
    *os << "\r\n";
}

}  // namespace

void HttpRequest::Clear() {
    method_.clear();
    uri_.clear();
    version_.clear();
    options_.Clear();
}

const char* HttpRequest::Parse(const char* begin, const char* end) {
    return HttpParseStartLine(begin, end, false, &method_, &uri_, &version_, &options_);
}

void HttpRequest::Swap(HttpRequest* other) {
    method_.swap(other->method_);
    uri_.swap(other->uri_);
    version_.swap(other->version_);
    options_.Swap(&other->options_);
}

std::ostream* HttpRequest::Dump(std::ostream* os) const {
    *os << method_ << ' ' << uri_ << ' ' << version_ << "\r\n";
    HttpDumpOptions(options_, os);
    return os;
}

void HttpResponse::Clear() {
    version_.clear();
    code_.clear();
    phrase_.clear();
    options_.Clear();
}

const char* HttpResponse::Parse(const char* begin, const char* end) {
    return HttpParseStartLine(begin, end, true, &version_, &code_, &phrase_, &options_);
}

void HttpResponse::Swap(HttpResponse* other) {
    version_.swap(other->version_);
    code_.swap(other->code_);
    phrase_.swap(other->phrase_);
    options_.Swap(&other->options_);
}

std::ostream* HttpResponse::Dump(std::ostream* os) const {
    *os << version_ << ' ' << code_ << ' ' << phrase_ << "\r\n";
    HttpDumpOptions(options_, os);
    return os;
}

template <>
std::string ToString<HttpRequest>(const HttpRequest& request) {
    std::ostringstream os;
    request.Dump(&os);
    return os.str();
}

const char* ParseHttpOptions(const char* begin, const char* end, StringPairList* out) {
    if (!begin || !end || begin >= end) return nullptr;
    StringPairList parsed;
    const char* p = begin;
    while (p < end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!lf) return nullptr;
        const char* lineEnd = (lf > p && lf[-1] == '\r') ? lf - 1 : lf;
        const char* colon = static_cast<const char*>(std::memchr(p, ':', static_cast<size_t>(lineEnd - p)));
        std::string name, value;
        const char* v = p;
        if (colon) {
            name.assign(p, colon);
            v = colon + 1;
        }
        while (v < lineEnd && HttpIsBlank(*v)) ++v;
        value.assign(v, lineEnd);
        if (name.empty() && value.empty()) {
            if (out) out->Swap(&parsed);
            return lf + 1;
        }
        parsed.AddValue(name, value);
        p = lf + 1;
    }
    return nullptr;
}

const char* ExtractHttpResponseRequestHeader(const char* begin, const char* end) {
    if (!begin || !end) return nullptr;
    for (const char* p = begin; p < end; ++p) {
        if (*p != '\n') continue;
        if (p + 1 < end && p[1] == '\n') return p + 2;
        if (p + 2 < end && p[1] == '\r' && p[2] == '\n') return p + 3;
    }
    return nullptr;
}

const char* ExtractHttpLine(const char* begin, const char* end) {
    if (!begin || !end || begin >= end) return nullptr;
    const char* lf = static_cast<const char*>(std::memchr(begin, '\n', static_cast<size_t>(end - begin)));
    return lf ? lf + 1 : nullptr;
}

namespace {

// Case-blind comparison of a name at p with at most n bytes available.
bool HttpNameAt(const char* p, const char* end, const char* name, size_t length) {
    if (static_cast<size_t>(end - p) < length) return false;
    for (size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(p[i])) != std::tolower(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

}  // namespace

int64_t ParseContentLength(const char* begin, const char* end) {
    if (!begin) return -1;
    if (!end) end = begin + std::strlen(begin);
    static const char kHyphenated[] = "Content-Length";
    static const char kPlain[] = "ContentLength";
    // Only a whole header name counts: a line that starts with it (so that
    // X-Content-Length or a value mentioning the name is never read).
    for (const char* line = begin; line < end;) {
        const char* lf = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
        const char* lineEnd = lf ? lf : end;
        const char* p = nullptr;
        if (HttpNameAt(line, lineEnd, kHyphenated, sizeof(kHyphenated) - 1))
            p = line + sizeof(kHyphenated) - 1;
        else if (HttpNameAt(line, lineEnd, kPlain, sizeof(kPlain) - 1))
            p = line + sizeof(kPlain) - 1;
        if (p) {
            while (p < lineEnd && HttpIsBlank(*p)) ++p;
            if (p < lineEnd && *p == ':') ++p;
            while (p < lineEnd && HttpIsBlank(*p)) ++p;
            if (p < lineEnd && *p >= '0' && *p <= '9') {
                int64_t value = 0;
                for (; p < lineEnd && *p >= '0' && *p <= '9'; ++p) {
                    int d = *p - '0';
                    if (value > (INT64_MAX - d) / 10) return -1;
                    value = value * 10 + d;
                }
                return value;
            }
        }
        if (!lf) break;
        line = lf + 1;
    }
    return -1;
}

std::string ParseChunkedEncodedString(const std::string& text) {
    std::string body;
    size_t pos = 0;
    while (pos < text.size()) {
        const char* start = text.c_str() + pos;
        char* stop = nullptr;
        errno = 0;
        unsigned long long size = std::strtoull(start, &stop, 16);
        if (errno == ERANGE || stop == start) break;
        size_t crlf = text.find("\r\n", pos);
        if (crlf == std::string::npos) break;
        size_t data = crlf + 2;
        size_t available = text.size() - data;
        if (size > available) {
            body.append(text, data, available);
            break;
        }
        if (size != 0) body.append(text, data, static_cast<size_t>(size));
        pos = data + static_cast<size_t>(size) + 2;
    }
    return body;
}

std::string BuildHttpRequest(const HttpRequestInfo& info) {
    HttpRequest request;
    request.SetMethod(info.method);
    request.SetUri(info.uri);
    request.SetHttpVersion("HTTP/1.1");
    StringPairList* h = request.Options();
    h->AddValue("Host", info.port.empty() ? info.host : info.host + ":" + info.port);
    if (!info.user.empty()) {
        std::string user;
        for (char c : info.user)
            if (c != ':') user += c;
        std::string joined = user + ":" + info.password;
        std::string encoded;
        Base64Encode(joined.data(), joined.size(), &encoded);
        h->AddValue("Authorization", "Basic " + encoded);
    }
    h->AddValue("User-Agent", "Koravel/Utils");
    h->AddValue("Accept", info.accept.empty() ? std::string("*/*") : info.accept);
    if (!info.contentType.empty()) h->AddValue("Content-Type", info.contentType);
    if (!info.body.empty()) AddValueTo<unsigned long>(h, "Content-Length", info.body.size());
    h->Join(info.headers);
    return ToString(request);
}

bool SetupHttpRequestInfoFromUrl(const std::string& text, HttpRequestInfo* info) {
    Url url;
    if (!info || !url.Parse(text, true)) return false;
    HttpRequestInfo copy(*info);
    copy.host = url.Host();
    copy.port = url.Port();
    copy.scheme = url.Scheme();
    copy.uri = url.Uri();
    copy.path = UrlUnescape(url.Path());
    ParseUrlEscapedUserInfo(url.UserInfo(), &copy.user, &copy.password);
    *info = copy;
    return true;
}

bool HasHttpLineBreakOrNul(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

}  // namespace utils
