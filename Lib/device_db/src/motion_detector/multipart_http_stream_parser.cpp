#include "device_db/motion_detector/multipart_http_stream_parser.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include <utils/string_utils.h>

namespace device_db {
namespace motion_detector {

namespace {

const char kHttpBoundaryPrefix[] = "--";
const char kHttpBoundarySuffix[] = "\r\n";

size_t FindPosition(const char* data, size_t size, const char* text) {
    if (!data || !text || size == 0) return size;
    const size_t n = std::char_traits<char>::length(text);
    if (n == 0) return 0;
    if (n > size) return size;
    for (size_t i = 0; i + n <= size; ++i) {
        size_t k = 0;
        while (k < n && std::tolower(static_cast<unsigned char>(data[i + k])) ==
                            std::tolower(static_cast<unsigned char>(text[k])))
            ++k;
        if (k == n) return i;
    }
    return size;
}

std::string GetHeaderLine(const char* data, size_t size, const char* name) {
    const size_t at = FindPosition(data, size, name);
    if (at >= size) return std::string();
    const size_t lf = FindPosition(data + at, size - at, "\n");
    if (lf >= size - at) return std::string();
    return std::string(data + at, lf);
}

bool TrimSpaceAndQuotes(char c) { return std::isspace(static_cast<unsigned char>(c)) || c == '\'' || c == '"'; }

std::string TrimQuoted(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && TrimSpaceAndQuotes(s[b])) ++b;
    while (e > b && TrimSpaceAndQuotes(s[e - 1])) --e;
    return s.substr(b, e - b);
}

}  // namespace

HttpStreamParser::HttpStreamParser()
    : delimiter_(std::string(kHttpBoundaryPrefix) + "boundary" + kHttpBoundarySuffix) {}

std::pair<const char*, size_t> HttpStreamParser::GetContent() const {
    if (!headerFound_) return {nullptr, 0};
    return {data_ + contentStart_, contentLength_};
}

bool HttpStreamParser::FindStartContent() {
    const size_t at = FindPosition(data_, size_, "Content");
    if (at >= size_) return false;
    position_ = at;
    return true;
}

bool HttpStreamParser::FindEndContent() {
    if (position_ >= size_) return false;
    const size_t at = FindPosition(data_ + position_, size_ - position_, delimiter_.c_str());
    if (at >= size_ - position_) return false;
    contentEnd_ = position_ + at;
    position_ = contentEnd_ + delimiter_.size();
    return true;
}

void HttpStreamParser::PartProcessed() {
    data_ = nullptr;
    size_ = position_ = contentStart_ = contentLength_ = contentEnd_ = contentSize_ = 0;
    headerFound_ = processed_ = false;
    names_.clear();
}

size_t HttpStreamParser::ProcessStreamMessage(const char* data, size_t size) {
    if (!data || size == 0) return 0;
    data_ = data;
    size_ = size;
    position_ = contentStart_ = 0;
    if (!headerFound_) {
        position_ = FindPosition(data, size, "Content");
        if (position_ >= size) return size;
        if (!ParseContentHeader()) return position_;
    }
    contentLength_ = size - contentStart_;
    if (processed_) return position_;
    const size_t from = position_;
    const size_t at = FindPosition(data + from, size - from, delimiter_.c_str());
    if (at >= size - from) {
        if (contentLength_ >= contentSize_) return position_;
        position_ = size;
        return size;
    }
    contentEnd_ = from + at;
    position_ = contentEnd_ + delimiter_.size();
    processed_ = true;
    contentLength_ = contentEnd_ >= contentStart_ ? contentEnd_ - contentStart_ : 0;
    return position_;
}

bool HttpStreamParser::ParseContentHeader() {
    headerOffset_ = position_;
    const char* h = data_ + headerOffset_;
    const size_t left = size_ - headerOffset_;
    const size_t end = FindPosition(h, left, "\r\n\r\n");
    if (end >= left) return false;
    headerSize_ = end + 4;
    const size_t linesSize = end + 2;
    contentTypeLine_ = GetHeaderLine(h, linesSize, "Content-Type");
    contentDispositionLine_ = GetHeaderLine(h, linesSize, "Content-Disposition");
    contentLengthLine_ = GetHeaderLine(h, linesSize, "Content-Length");

    const size_t colon = contentLengthLine_.find(':');
    if (colon != std::string::npos) {
        errno = 0;
        const long long v = std::strtoll(contentLengthLine_.c_str() + colon + 1, nullptr, 10);
        if (v > 0) contentSize_ = static_cast<size_t>(v);
    }
    headerFound_ = true;

    const std::string& t = contentTypeLine_;
    if (t.find("application/xml") != std::string::npos || t.find("text/xml") != std::string::npos)
        kind_ = kXml;
    else if (t.find("application/json") != std::string::npos)
        kind_ = kJson;
    else if (t.find("text/plain") != std::string::npos)
        kind_ = kText;
    else if (t.find("image") != std::string::npos)
        kind_ = kImage;
    else if (t.find("multipart/mixed") != std::string::npos)
        kind_ = kMultipart;
    else
        kind_ = kOther;

    std::vector<std::string> names;
    std::vector<std::string> segments, parts;
    utils::SplitString(contentDispositionLine_, ";", true, &segments);
    for (const std::string& segment : segments) {
        if (segment.empty()) continue;
        utils::SplitString(segment, ":=", true, &parts);
        if (parts.size() < 2) continue;
        const std::string key = utils::ToLower(TrimQuoted(parts[0]));
        const std::string value = TrimQuoted(parts[1]);
        if (!value.empty() && (key == "name" || key == "filename")) names.push_back(value);
    }
    std::stable_sort(names.begin(), names.end(), utils::LessIgnoreCase);
    names.erase(std::unique(names.begin(), names.end(), utils::SameIgnoreCase), names.end());
    names_.assign(names.begin(), names.end());

    position_ = contentStart_ = headerOffset_ + headerSize_;
    contentLength_ = size_ - contentStart_;
    return true;
}

}  // namespace motion_detector
}  // namespace device_db
