// The parsed URL and the text functions around URLs: escaping, queries,
// composition, credentials, ports, masking passwords for logs, file paths.
// A Url is a value; it may be read from several threads at once and written
// by one thread only when nobody reads it. The free functions keep no state.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace utils {

class StringPairList;

class UrlParserError : public std::runtime_error {
public:
    explicit UrlParserError(const std::string& text) : std::runtime_error("failed to parse URL: '" + text + "'") {}
};

// Components are answered as raw (still escaped) text.
class Url {
public:
    Url();
    // Throws UrlParserError when the text does not parse.
    Url(const std::string& text, bool normalize);
    // Copies re-parse the other URL's text with normalisation.
    Url(const Url& other);
    Url& operator=(const Url& other);
    ~Url();

    // Replaces the URL, or returns false and keeps the old one.
    bool Parse(const std::string& text, bool normalize);
    void Swap(Url* other);

    std::string ToString() const;
    std::string Scheme() const;
    std::string UserInfo() const;
    std::string Host() const;
    std::string Port() const;
    std::string Port(const std::string& defaultPort) const;
    unsigned Port(unsigned defaultPort) const;
    std::string Path() const;
    std::vector<std::string> PathSegments() const;
    std::string Query() const;
    std::string Fragment() const;
    // Request target: "/", the path, "?" query, "#" fragment.
    std::string Uri() const;
    bool IsIPv4() const;
    bool IsIPv6() const;
    bool DissectQuery(StringPairList* pairs) const;

    struct Private;

private:
    friend bool ResolveUrlReference(const std::string& base, const std::string& reference, std::string* result);

    Private* d_;
};

// A URL as a user types it, made one that parses where that can be done
// without changing what it means: bytes that no part of a URL may hold as
// they are (beyond ASCII, blanks, "\"<>\\^`{|}", a "%" that starts no
// escape) are percent-encoded, and in the user information (up to the last
// "@" before the host) also "@", "[", "]" and the like, and "+", which
// ParseUrlEscapedUserInfo reads as a blank. A "/", "?" or "#" still ends
// the user information, the host is left as it is, and so are control
// characters, so that the URL's checks still see them. Other text that
// parses comes back unchanged.
std::string EscapeTypedUrl(const std::string& text);

std::string UrlEscape(const std::string& text);
std::string UrlUnescape(const std::string& text);

std::string MakeUrlEscapedUserInfo(const std::string& user, const std::string& password);
std::string BuildUserInfo(const std::string& user, const std::string& password);
void ParseUrlEscapedUserInfo(const std::string& userInfo, std::string* user, std::string* password);

std::string BuildUrl(const std::string& scheme, const std::string& userInfo, const std::string& host,
                     const std::string& port, const std::string& path, const std::string& query,
                     const std::string& fragment);
std::string ModifyUrlUserInfo(const Url& url, const std::string& user, const std::string& password);
std::string ModifyUrlUserInfo(const std::string& url, const std::string& user, const std::string& password);
std::string SetUrlUserInfoIfNotExist(const std::string& url, const std::string& user, const std::string& password);
std::string ModifyUrlPort(const Url& url, const std::string& port);
std::string ModifyUrlPort(const std::string& url, const std::string& port);

// Hides the password ("*password*") before a URL goes to a log. Text that
// does not parse as a URL still has anything that looks like a password
// between "//user:" and "@" hidden.
std::string PrepareUrlForLogging(const std::string& url);

// Resolves a reference (such as a Location value) against a base URL by the
// rules of RFC 3986; false when either does not parse.
bool ResolveUrlReference(const std::string& base, const std::string& reference, std::string* result);

bool ParseQuery(const char* first, const char* last, StringPairList* pairs);
bool ParseQuery(const std::string& query, StringPairList* pairs);
std::string BuildQueryString(const StringPairList& pairs);
std::string GetQueryParamFromString(const std::string& text, const char* name);

std::string UrlToFilePath(const Url& url, bool absolute);
std::string UrlToFilePath(const std::string& url, bool absolute);
std::string FilePathToUrl(const std::string& path, const std::string& scheme);

bool IsValidIp4Address(const std::string& text);

}  // namespace utils
