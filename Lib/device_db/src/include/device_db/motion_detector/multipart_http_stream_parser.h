// Reads one part header at a time out of the bytes a demuxer has buffered
// from a multipart alert stream: where the header ends, the body's length
// (Content-Length), its kind and the file names it was sent under. Works on
// the caller's bytes in place and keeps only offsets, three header lines and
// the names. One parser per demuxer, used on that demuxer's thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

namespace device_db {
namespace motion_detector {

class HttpStreamParser {
public:
    enum ContentKind : int32_t { kOther = 0, kText = 1, kXml = 2, kJson = 3, kImage = 4, kMultipart = 5 };

    HttpStreamParser();

    // Parses data; returns the parse position. Null data or size 0: 0.
    size_t ProcessStreamMessage(const char* data, size_t size);
    // Forgets the current part (the kind and header sizes stay readable).
    void PartProcessed();

    bool IsHeaderFound() const { return headerFound_; }
    size_t GetHeaderOffset() const { return headerOffset_; }
    size_t GetHeaderSize() const { return headerSize_; }
    int32_t GetContentType() const { return kind_; }
    size_t GetContentSize() const { return contentSize_; }
    std::list<std::string> GetFileNameList() const { return names_; }
    // The body bytes of the buffer while a header is found; (null, 0) otherwise.
    std::pair<const char*, size_t> GetContent() const;
    bool IsProcessed() const { return headerFound_ && processed_; }

    bool FindStartContent();
    bool FindEndContent();
    bool ParseContentHeader();

private:
    const char* data_ = nullptr;
    size_t size_ = 0;
    size_t headerOffset_ = 0;
    size_t position_ = 0;
    size_t contentStart_ = 0;
    size_t contentLength_ = 0;
    size_t contentEnd_ = 0;
    std::string contentTypeLine_;
    std::string contentDispositionLine_;
    std::string contentLengthLine_;
    size_t headerSize_ = 0;
    int32_t kind_ = kOther;
    size_t contentSize_ = 0;
    bool headerFound_ = false;
    bool processed_ = false;
    std::string delimiter_;
    std::list<std::string> names_;
};

}  // namespace motion_detector
}  // namespace device_db
