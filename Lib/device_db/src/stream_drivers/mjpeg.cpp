#include "device_db/mjpeg.h"

#include <cstring>
#include <stdexcept>

#include "device_db/http_wav.h"
#include "device_db/logger.h"
#include "device_db/stream_drivers.h"
#include "utils/http_request.h"
#include "utils/time.h"
#include "utils/url.h"

namespace mjpeg {

namespace {

const char kMjpegTag[] = "mjpeg";

// Offset of the two-byte marker FF m at or after from; -1 when absent.
int64_t FindMarker(const unsigned char* data, unsigned long size, int64_t from, unsigned char m) {
    if (from < 0) from = 0;
    const unsigned char* p = data + from;
    const unsigned char* end = data + size;
    while (end - p >= 2) {
        p = static_cast<const unsigned char*>(std::memchr(p, 0xFF, static_cast<size_t>(end - p - 1)));
        if (!p) return -1;
        if (p[1] == m) return p - data;
        ++p;
    }
    return -1;
}

// The part's Content-Length: -1 without one.
int64_t ContentLengthOf(const unsigned char* data, unsigned long size) {
    const int64_t length =
        utils::ParseContentLength(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    if (length >= (int64_t(1) << 32)) throw std::runtime_error("Content-Length is too large!");
    // A picture needs its two markers at least; a smaller part could never end.
    if (length >= 0 && length < 4) throw std::runtime_error("Content-Length is too small!");
    return length;
}

}  // namespace

MediaStreamDemuxer::MediaStreamDemuxer(unsigned long maxFrameSize) : maxFrameSize_(maxFrameSize) {
    // A picture with the part headers before it, whichever the framing; a
    // little room for the headers of a picture of the largest size.
    SetMaxHeaderSize(maxFrameSize + kPartHeaderRoom);
}

void MediaStreamDemuxer::OnReinitialize() {
    pictureStart_ = -1;
    endSearch_ = 0;
    method_ = Method::Init;
}

bool MediaStreamDemuxer::ProcessHeader(const unsigned char* data, unsigned long size, unsigned long* headerSize,
                                       unsigned long* dataSize) {
    switch (method_) {
        case Method::ContentLength: return ProcessHeaderContentLength(data, size, headerSize, dataSize);
        case Method::Markers: return ProcessHeaderJpegMarkers(data, size, headerSize, dataSize);
        default: return ProcessHeaderInit(data, size, headerSize, dataSize);
    }
}

bool MediaStreamDemuxer::ProcessHeaderInit(const unsigned char* data, unsigned long size, unsigned long* headerSize,
                                           unsigned long* dataSize) {
    if (pictureStart_ < 0) {
        pictureStart_ = FindMarker(data, size, 0, 0xD8);
        if (pictureStart_ < 0) return false;
        endSearch_ = pictureStart_ + 2;
    }
    if (ContentLengthOf(data, size) >= 0) {
        DEVDB_LOG_TRACE(kMjpegTag) << "ProcessHeaderInit: Use 'Content-Length' parsing method.";
        method_ = Method::ContentLength;
        return ProcessHeaderContentLength(data, size, headerSize, dataSize);
    }
    const int64_t end = FindMarker(data, size, endSearch_, 0xD9);
    if (end < 0) {
        endSearch_ = std::max<int64_t>(endSearch_, int64_t(size) - 1);
        return false;
    }
    DEVDB_LOG_TRACE(kMjpegTag) << "ProcessHeaderInit: Use 'JPEG markers' parsing method.";
    endSearch_ = end;
    method_ = Method::Markers;
    return ProcessHeaderJpegMarkers(data, size, headerSize, dataSize);
}

// The whole part is taken from the header buffer once it is there: a body
// that began at the start marker would lose the marker's first byte when a
// read ends between FF and D8.
bool MediaStreamDemuxer::ProcessHeaderContentLength(const unsigned char* data, unsigned long size,
                                                    unsigned long* headerSize, unsigned long* dataSize) {
    if (pictureStart_ < 0) pictureStart_ = FindMarker(data, size, 0, 0xD8);
    if (pictureStart_ < 0) return false;
    const int64_t length = ContentLengthOf(data, size);
    if (length < 0) return false;
    CheckPictureSize(uint64_t(length));
    // Compared as remaining >= needed: the length is the peer's.
    if (uint64_t(size) - uint64_t(pictureStart_) < uint64_t(length)) return false;
    DeliverPart(data + pictureStart_, static_cast<unsigned long>(length));
    *headerSize = static_cast<unsigned long>(pictureStart_ + length);
    *dataSize = 0;
    pictureStart_ = -1;
    return true;
}

bool MediaStreamDemuxer::ProcessHeaderJpegMarkers(const unsigned char* data, unsigned long size,
                                                  unsigned long* headerSize, unsigned long* dataSize) {
    if (pictureStart_ < 0) {
        pictureStart_ = FindMarker(data, size, 0, 0xD8);
        if (pictureStart_ < 0) {
            endSearch_ = 1;
            return false;
        }
        endSearch_ = pictureStart_ + 2;
    }
    const int64_t end = FindMarker(data, size, endSearch_, 0xD9);
    if (end < 0) {
        CheckPictureSize(uint64_t(size) - uint64_t(pictureStart_));
        endSearch_ = std::max<int64_t>(endSearch_, int64_t(size) - 1);
        return false;
    }
    CheckPictureSize(uint64_t(end + 2 - pictureStart_));
    Deliver(data + pictureStart_, static_cast<unsigned long>(end + 2 - pictureStart_));
    *headerSize = static_cast<unsigned long>(end + 2);
    *dataSize = 0;
    pictureStart_ = -1;
    endSearch_ = 0;
    return true;
}

void MediaStreamDemuxer::ProcessData(const unsigned char*, unsigned long) {}

void MediaStreamDemuxer::DeliverPart(const unsigned char* data, unsigned long size) {
    if (size >= 5 && !(data[size - 2] == 0xFF && data[size - 1] == 0xD9)) {
        repair_.assign(data, data + size);
        if (repair_.back() != 0xFF) repair_.push_back(0xFF);
        repair_.push_back(0xD9);
        Deliver(repair_.data(), static_cast<unsigned long>(repair_.size()));
        return;
    }
    Deliver(data, size);
}

void MediaStreamDemuxer::CheckPictureSize(uint64_t size) const {
    if (size > maxFrameSize_)
        throw std::runtime_error("picture larger than the maximum frame size: " + std::to_string(size) +
                                 " bytes, maximum " + std::to_string(maxFrameSize_));
}

void MediaStreamDemuxer::Deliver(const unsigned char* picture, unsigned long size) {
    if (!WriteVideoFrame(picture, size, true, utils::GetLocalTimeInMs()))
        throw std::runtime_error("Failed to write JPEG video frame");
}

// ---- Protocol

Protocol::Protocol() : device_db::MediaOnlyProtocol(Names()) {}

std::vector<std::string> Protocol::Names() {
    return {"jpeg", "http", "mjpeg", "http-mjpg", "http-mjpeg", "mjpeg-multipart"};
}

boost::shared_ptr<device_db::media::Source> Protocol::GetMediaSource(const device_db::media::SourceSettings& settings) {
    http_base::StreamSettings s(settings);
    utils::Url url(s.url, true);  // throws for a URL that does not parse
    const unsigned long maxFrameSize = s.video_max_frame_size ? s.video_max_frame_size : kDefaultMaxFrameSize;
    s.reconnectDelayMs = kReconnectDelayMs;
    boost::shared_ptr<MediaStreamDemuxer> video(new MediaStreamDemuxer(maxFrameSize));
    video->videoParams = cc_stream::VideoParams(7, 0, 0);
    s.videoDemuxer = video;
    if (!s.audio_url.empty() && s.audio_enabled) s.audioDemuxer = http_wav::CreateaWavStreamDemuxer();
    return boost::shared_ptr<device_db::media::Source>(new http_base::MediaSource(s));
}

}  // namespace mjpeg
