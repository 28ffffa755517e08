// A push parser for an HTTP response whose body is a sequence of parts, each
// announcing its own length ("Content-Length", or "DataLen") in its header
// block. Fed the raw bytes of the connection in chunks of any size, right
// after the request was sent: it reads the response head, then calls the
// part callback once per complete part, on the caller's thread. Boundary
// lines are read as header lines of a part; framing is by length only.
// Compiled into the device library for its multipart source; not exported.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/function.hpp>

#include "utils/error.h"

namespace utils {

// "bad stream: header size too large", "... incorrect HTTP response status
// code", "... incorrect Content-Length", "... Content-Length too large".
class BadStreamError : public Error {
public:
    explicit BadStreamError(const std::string& what) : Error(what) {}
};

class HttpMultipartMixedParser {
public:
    HttpMultipartMixedParser(boost::function<void(const void*, unsigned long)> onPart, unsigned long maxHeaderSize,
                             unsigned long maxContentLength);
    ~HttpMultipartMixedParser();
    HttpMultipartMixedParser(const HttpMultipartMixedParser&) = delete;
    HttpMultipartMixedParser& operator=(const HttpMultipartMixedParser&) = delete;

    // Consumes all bytes and returns size. Throws BadStreamError for
    // malformed input and passes the callback's exceptions on; after an
    // exception the parser is discarded.
    unsigned long ParseStream(const void* data, unsigned long size);
    // -1 until the response head has been parsed.
    int ResponseStatusCode() const;

    class Private;

private:
    std::unique_ptr<Private> d_;
};

}  // namespace utils
