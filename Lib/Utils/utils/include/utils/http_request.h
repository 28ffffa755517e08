// HTTP message heads (request and response), their parser and text form, and
// the text routines around heads: finding the end of a head or a line,
// Content-Length in raw head text, chunked bodies held in memory, and
// composing a request head from a flat description. Heads are plain values
// owned by one thread at a time; the free functions keep no state.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "utils/string_pair_list.h"

namespace utils {

// Parsers take the bytes as they are: no folding, trimming, merging or case changes.
class HttpRequest {
public:
    std::string Method() const { return method_; }
    void SetMethod(const std::string& text) { method_ = text; }
    std::string Uri() const { return uri_; }
    void SetUri(const std::string& text) { uri_ = text; }
    std::string HttpVersion() const { return version_; }
    void SetHttpVersion(const std::string& text) { version_ = text; }
    StringPairList* Options() { return &options_; }
    const StringPairList* Options() const { return &options_; }

    void Clear();
    // The position after the blank line that ends the head, or null (object unchanged).
    const char* Parse(const char* begin, const char* end);
    void Swap(HttpRequest* other);
    std::ostream* Dump(std::ostream* os) const;

private:
    std::string method_;
    std::string uri_;
    std::string version_;
    StringPairList options_;
};

class HttpResponse {
public:
    std::string HttpVersion() const { return version_; }
    void SetHttpVersion(const std::string& text) { version_ = text; }
    std::string StatusCode() const { return code_; }
    void SetStatusCode(const std::string& text) { code_ = text; }
    std::string StatusPhrase() const { return phrase_; }
    void SetStatusPhrase(const std::string& text) { phrase_ = text; }
    StringPairList* Options() { return &options_; }
    const StringPairList* Options() const { return &options_; }

    void Clear();
    // As HttpRequest::Parse; a status line may have an empty reason phrase.
    const char* Parse(const char* begin, const char* end);
    void Swap(HttpResponse* other);
    std::ostream* Dump(std::ostream* os) const;

private:
    std::string version_;
    std::string code_;
    std::string phrase_;
    StringPairList options_;
};

struct HttpRequestInfo {
    std::string method;
    std::string host;
    std::string port;
    std::string scheme;
    std::string path;
    std::string uri;
    std::string user;
    std::string password;
    std::string contentType;
    std::string accept;
    std::string body;
    StringPairList headers;

    HttpRequestInfo() {}
    HttpRequestInfo(const HttpRequestInfo& other) = default;
    HttpRequestInfo& operator=(const HttpRequestInfo& other) = default;
    ~HttpRequestInfo() {}
};

// Header lines up to and including the blank line; on success *out is replaced.
const char* ParseHttpOptions(const char* begin, const char* end, StringPairList* out);
// Just after the blank line (LF LF or CR LF CR LF) that ends a head, or null.
const char* ExtractHttpResponseRequestHeader(const char* begin, const char* end);
// Just after the first line feed, or null.
const char* ExtractHttpLine(const char* begin, const char* end);
// The value of a Content-Length header line in raw head text, or -1. A null
// end means begin is zero-terminated.
int64_t ParseContentLength(const char* begin, const char* end);
std::string ParseChunkedEncodedString(const std::string& text);
std::string BuildHttpRequest(const HttpRequestInfo& info);
bool SetupHttpRequestInfoFromUrl(const std::string& url, HttpRequestInfo* info);

// True when the text holds CR, LF or NUL, which would end or split a header line.
bool HasHttpLineBreakOrNul(const std::string& text);

template <class T>
std::string ToString(const T& value);
// Exactly the text that HttpRequest::Dump writes.
template <>
std::string ToString<HttpRequest>(const HttpRequest& request);

}  // namespace utils
