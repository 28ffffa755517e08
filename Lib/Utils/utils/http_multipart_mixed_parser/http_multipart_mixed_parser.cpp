#include "http_multipart_mixed_parser/http_multipart_mixed_parser.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <vector>

#include "utils/http_request.h"
#include "utils/string_pair_list.h"

namespace utils {

namespace {

// The decimal number of text, or false; a sign is allowed only when signed.
bool ParseDecimal(const std::string& text, bool allowSign, long long limit, long long* out) {
    size_t i = 0;
    bool negative = false;
    if (allowSign && i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return false;
    unsigned long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + unsigned(text[i] - '0');
        if (value > static_cast<unsigned long long>(limit) + 1) return false;
    }
    if (!negative && value > static_cast<unsigned long long>(limit)) return false;
    *out = negative ? -static_cast<long long>(value) : static_cast<long long>(value);
    return true;
}

std::string Trimmed(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

}  // namespace

class HttpMultipartMixedParser::Private {
public:
    typedef unsigned long (Private::*State)(const unsigned char*, unsigned long);

    Private(boost::function<void(const void*, unsigned long)> onPart, unsigned long maxHeader, unsigned long maxPart)
        : state(&Private::ResponseParser), onPart(std::move(onPart)), headerLimit(maxHeader), partLimit(maxPart) {}

    unsigned long AppendHeader(const unsigned char* data, unsigned long size) {
        const unsigned long room = headerLimit > header.size() ? static_cast<unsigned long>(headerLimit - header.size()) : 0;
        const unsigned long take = std::min(room, size);
        header.insert(header.end(), data, data + take);
        return take;
    }

    unsigned long ResponseParser(const unsigned char* data, unsigned long size) {
        const size_t before = header.size();
        const unsigned long taken = AppendHeader(data, size);
        const char* begin = reinterpret_cast<const char*>(header.data());
        const char* end = response.Parse(begin, begin + header.size());
        if (!end) {
            if (header.size() >= headerLimit) throw BadStreamError("bad stream: header size too large");
            return taken;
        }
        long long code = 0;
        if (!ParseDecimal(response.StatusCode(), true, INT_MAX, &code) || code < INT_MIN)
            throw BadStreamError("bad stream: incorrect HTTP response status code");
        status = static_cast<int>(code);
        const size_t headLength = static_cast<size_t>(end - begin);
        header.clear();
        state = &Private::HeaderParser;
        return static_cast<unsigned long>(headLength - before);
    }

    unsigned long HeaderParser(const unsigned char* data, unsigned long size) {
        const size_t before = header.size();
        const unsigned long taken = AppendHeader(data, size);
        const char* begin = reinterpret_cast<const char*>(header.data());
        StringPairList lines;
        const char* end = ParseHttpOptions(begin, begin + header.size(), &lines);
        if (!end) {
            if (header.size() >= headerLimit) throw BadStreamError("bad stream: header size too large");
            return taken;
        }
        const size_t blockLength = static_cast<size_t>(end - begin);
        if (lines.Size() == 0) {
            // The CR LF before a boundary line or after a part: two bytes, whatever they were.
            const size_t skip = std::min<size_t>(2, header.size());
            header.clear();
            return skip > before ? static_cast<unsigned long>(skip - before) : 0;
        }
        unsigned long long length = 0;
        if (!LengthOf(lines, "Content-Length", &length) && !LengthOf(lines, "DataLen", &length))
            throw BadStreamError("bad stream: incorrect Content-Length");
        header.clear();
        if (length > partLimit) throw BadStreamError("bad stream: Content-Length too large");
        if (length == 0) {
            onPart(nullptr, 0);
        } else {
            partLength = length;
            part.clear();
            state = &Private::DataParser;
        }
        return static_cast<unsigned long>(blockLength - before);
    }

    unsigned long DataParser(const unsigned char* data, unsigned long size) {
        const unsigned long take = static_cast<unsigned long>(std::min<unsigned long long>(partLength - part.size(), size));
        part.insert(part.end(), data, data + take);
        if (part.size() == partLength) {
            state = &Private::HeaderParser;
            onPart(part.data(), static_cast<unsigned long>(partLength));
            part.clear();
        }
        return take;
    }

    static bool LengthOf(const StringPairList& lines, const char* name, unsigned long long* out) {
        std::string value;
        if (!lines.Value(name, &value, true)) return false;
        long long n = 0;
        if (!ParseDecimal(Trimmed(value), false, LLONG_MAX, &n)) return false;
        *out = static_cast<unsigned long long>(n);
        return true;
    }

    State state;
    std::vector<unsigned char> header;
    std::vector<unsigned char> part;
    unsigned long long partLength = 0;
    boost::function<void(const void*, unsigned long)> onPart;
    unsigned long long headerLimit;
    unsigned long long partLimit;
    int status = -1;
    HttpResponse response;
};

HttpMultipartMixedParser::HttpMultipartMixedParser(boost::function<void(const void*, unsigned long)> onPart,
                                                   unsigned long maxHeaderSize, unsigned long maxContentLength)
    : d_(new Private(std::move(onPart), maxHeaderSize, maxContentLength)) {}

HttpMultipartMixedParser::~HttpMultipartMixedParser() = default;

unsigned long HttpMultipartMixedParser::ParseStream(const void* data, unsigned long size) {
    assert(data || size == 0);
    const unsigned char* p = static_cast<const unsigned char*>(data);
    unsigned long left = size;
    while (left > 0) {
        const unsigned long used = (d_.get()->*(d_->state))(p, left);
        p += used;
        left -= used;
    }
    return size;
}

int HttpMultipartMixedParser::ResponseStatusCode() const { return d_->status; }

}  // namespace utils
