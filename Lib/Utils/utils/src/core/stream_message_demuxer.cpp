#include "utils/stream_message_demuxer.h"

#include <cstring>

namespace utils {

namespace {
const char kPrefix[] = "utils::stream_message_demuxer error: ";
}

OverflowError::OverflowError(const std::string& what) : Error(kPrefix + what) {}

OverflowError::~OverflowError() {}

void AbstractStreamMessageDemuxer::Buffer::Resize(unsigned long size) {
    if (size != capacity) {
        bytes.reset(size ? new unsigned char[size] : nullptr);
        capacity = size;
    }
    used = 0;
}

AbstractStreamMessageDemuxer::AbstractStreamMessageDemuxer(unsigned long maxHeaderSize, unsigned long maxDataSize)
    : reader_(&AbstractStreamMessageDemuxer::ReadHeader) {
    header_.Resize(maxHeaderSize);
    data_.Resize(maxDataSize);
}

AbstractStreamMessageDemuxer::~AbstractStreamMessageDemuxer() {}

void AbstractStreamMessageDemuxer::WriteData(const unsigned char* data, unsigned long size) {
    while (size > 0) {
        const unsigned long used = (this->*reader_)(data, size);
        data += used;
        size -= used;
    }
}

void AbstractStreamMessageDemuxer::Reset() {
    header_.used = 0;
    data_.used = 0;
    bodySize_ = 0;
    reader_ = &AbstractStreamMessageDemuxer::ReadHeader;
}

void AbstractStreamMessageDemuxer::SetMaxHeaderSize(unsigned long size) { header_.Resize(size); }

void AbstractStreamMessageDemuxer::SetMaxDataSize(unsigned long size) { data_.Resize(size); }

unsigned long AbstractStreamMessageDemuxer::ReadHeader(const unsigned char* data, unsigned long size) {
    const unsigned long oldSize = header_.used;
    const unsigned long room = header_.capacity - header_.used;
    const unsigned long copied = size < room ? size : room;
    if (copied == 0)
        throw OverflowError("header buffer overflow (capacity=" + std::to_string(header_.capacity) + ")");
    std::memcpy(header_.bytes.get() + header_.used, data, copied);
    header_.used += copied;

    unsigned long headerSize = 0, dataSize = 0;
    if (!ProcessHeader(header_.bytes.get(), header_.used, &headerSize, &dataSize)) return copied;

    header_.used = 0;
    if (dataSize > 0) {
        if (dataSize > data_.capacity)
            throw OverflowError("data buffer overflow (size=" + std::to_string(dataSize) +
                                ", capacity=" + std::to_string(data_.capacity) + ")");
        data_.used = 0;
        bodySize_ = dataSize;
        reader_ = &AbstractStreamMessageDemuxer::ReadData;
    }
    if (headerSize < oldSize)
        throw OverflowError("violation: oldSize=" + std::to_string(oldSize) +
                            ", headerSize=" + std::to_string(headerSize));
    if (headerSize > oldSize + copied)
        throw OverflowError("violation: headerSize=" + std::to_string(headerSize) +
                            " beyond the buffered " + std::to_string(oldSize + copied) + " bytes");
    // An empty message without a body consumes nothing and leaves the state
    // as it was: the same bytes would be fed again for ever.
    if (headerSize == 0 && dataSize == 0) throw OverflowError("no progress: an empty message without a body");
    return headerSize - oldSize;
}

unsigned long AbstractStreamMessageDemuxer::ReadData(const unsigned char* data, unsigned long size) {
    const unsigned long lacking = bodySize_ - data_.used;
    const unsigned long copied = size < lacking ? size : lacking;
    std::memcpy(data_.bytes.get() + data_.used, data, copied);
    data_.used += copied;
    if (data_.used == bodySize_) {
        reader_ = &AbstractStreamMessageDemuxer::ReadHeader;
        data_.used = 0;
        ProcessData(data_.bytes.get(), bodySize_);
    }
    return copied;
}

}  // namespace utils
