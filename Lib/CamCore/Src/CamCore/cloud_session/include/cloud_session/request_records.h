// The request records of a cloud data connection, decoded from the payloads
// of its command packets (little-endian, no gaps). The video request record
// is the HTTP side's too (cc_http/request_video.h).
#pragma once

#include <cstdint>
#include <string>

#include <CamCore/ptz_request.h>
#include <boost/optional.hpp>
#include <cc_http/request_video.h>
#include <utils/entity_id.h>


struct REQUEST_PUSH_TO_TALK {
    uint8_t ownsSound = 0;
    int32_t stream = -1;
    const uint8_t* sound = nullptr;  // inside the payload, soundSize bytes
    uint32_t soundSize = 0;
    uint32_t reserved = 0;
    uint32_t sampleRate = 8000;
    uint32_t channels = 1;
    uint32_t frameSize = 0;
    std::string codec;
};

struct REQUEST_ARCHIVE_BROWSE {
    int32_t stream = -1;
    uint8_t qualityPresent = 1;
    uint32_t quality = 0;
    int64_t begin = 0;  // ms, cloud clock
    int64_t end = 0;
};

struct ARCHIVE_RECORD_ID {
    int32_t stream = -1;
    uint8_t qualityPresent = 0;
    uint32_t quality = 0;
    int64_t time = 0;
    int64_t reserved1 = 0;
    int64_t reserved2 = 0;
};

struct REQUEST_VIDEO_ARCHIVE_STAT {
    int32_t stream = -1;
    uint8_t qualityPresent = 1;
    uint32_t quality = 0;
    int64_t begin = -1;
    int64_t end = -1;
};

struct REQUEST_ARCHIVE_SEARCH_ZONE {
    int32_t stream = -1;
    uint8_t qualityPresent = 1;
    uint32_t quality = 0;
    uint8_t zone[4] = {0, 0, 0, 0};
    int64_t begin = 0;
    int64_t end = 0;
};

struct REQUEST_ARCHIVE_PLAY {
    utils::StreamId stream;
    boost::optional<uint32_t> requestQuality;  // 0 high, 1 medium, 2 low
    int64_t ignored1 = 0;
    int64_t ignored2 = 0;
    int64_t startTime = 0;  // ms, cloud clock
    uint16_t requestWidth = 0;
    uint16_t requestHeight = 0;
    uint16_t uploadFps = 0;
    uint16_t fps = 0;
    int32_t videoCodec = -1;
    uint32_t videoBitrate = 0;
    int32_t audioCodec = -1;
    uint32_t audioBitrate = 0;
    uint32_t audioSampleRate = 0;
    uint16_t Transcode = 0;
    uint16_t speedCode = 0;
    uint8_t X1 = 0;
    uint8_t Y1 = 0;
    uint8_t X2 = 100;
};

// Reads a payload field by field: a field is taken only when the rest of the
// payload holds it whole; otherwise it keeps its value and the position stays.
class PayloadReader {
public:
    PayloadReader(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}
    uint32_t Left() const { return size_ - at_; }
    uint32_t At() const { return at_; }
    const uint8_t* Here() const { return data_ + at_; }
    void Skip(uint32_t n) { at_ += n <= Left() ? n : Left(); }
    template <class T>
    bool Read(T* out) {
        if (Left() < sizeof(T)) return false;
        uint64_t v = 0;
        for (size_t i = 0; i < sizeof(T); ++i) v |= uint64_t(data_[at_ + i]) << (8 * i);
        *out = static_cast<T>(v);
        at_ += sizeof(T);
        return true;
    }

private:
    const uint8_t* data_;
    uint32_t size_;
    uint32_t at_ = 0;
};

class CCamCorePacketParser {
public:
    // Commands 32 and 38; true when the request was read.
    static bool ArchivePlayRecord(const uint8_t* payload, uint32_t length, REQUEST_ARCHIVE_PLAY* request);
};
