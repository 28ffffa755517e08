// Splits an unframed byte stream, arriving in chunks of any size, into
// messages of a header and a body. A derived class says where a header ends
// and how long its body is, and takes each complete body; the base buffers
// and switches between the two. Not for concurrent use: one thread feeds it,
// and the derived operations run on that thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "utils/error.h"

namespace utils {

// "utils::stream_message_demuxer error: ..." for a header or body larger
// than its buffer, a header step that goes backwards or makes no progress.
class OverflowError : public Error {
public:
    explicit OverflowError(const std::string& what);
    ~OverflowError() override;
};

class AbstractStreamMessageDemuxer {
public:
    AbstractStreamMessageDemuxer(unsigned long maxHeaderSize, unsigned long maxDataSize);
    virtual ~AbstractStreamMessageDemuxer() = 0;
    AbstractStreamMessageDemuxer(const AbstractStreamMessageDemuxer&) = delete;
    AbstractStreamMessageDemuxer& operator=(const AbstractStreamMessageDemuxer&) = delete;

    // Feeds bytes; any number of messages may complete within one call.
    // Throws OverflowError, and passes on what ProcessHeader and ProcessData
    // throw; the owner calls Reset before feeding a new stream.
    void WriteData(const unsigned char* data, unsigned long size);
    // Drops a partly received message; the buffers stay.
    void Reset();
    // A buffer of that capacity (none for 0), emptied; called before the
    // first WriteData or together with Reset.
    void SetMaxHeaderSize(unsigned long size);
    void SetMaxDataSize(unsigned long size);

protected:
    // Called with every byte of the header buffer: false while the header
    // is incomplete; true with the header's length (from data) and the
    // length of the body that follows (0: none).
    virtual bool ProcessHeader(const unsigned char* data, unsigned long size, unsigned long* headerSize,
                               unsigned long* dataSize) = 0;
    // One complete body.
    virtual void ProcessData(const unsigned char* data, unsigned long size) = 0;

private:
    struct Buffer {
        std::unique_ptr<unsigned char[]> bytes;
        unsigned long capacity = 0;
        unsigned long used = 0;
        void Resize(unsigned long size);
    };
    typedef unsigned long (AbstractStreamMessageDemuxer::*Reader)(const unsigned char* data, unsigned long size);

    unsigned long ReadHeader(const unsigned char* data, unsigned long size);
    unsigned long ReadData(const unsigned char* data, unsigned long size);

    Buffer header_;
    Buffer data_;
    unsigned long bodySize_ = 0;
    Reader reader_;
};

}  // namespace utils
