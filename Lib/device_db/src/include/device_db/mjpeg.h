// Motion-JPEG over HTTP: the demuxer that finds JPEG pictures in a response
// body, either as multipart parts with a Content-Length or, without one, by
// the pictures' start and end markers (FF D8 ... FF D9). The first picture
// of each response decides the framing. The driver itself is
// mjpeg::Protocol (stream_drivers.h).
#pragma once

#include <cstdint>
#include <vector>

#include "device_db/http_base.h"

namespace mjpeg {

// Used when the settings give no frame size limit.
constexpr uint32_t kDefaultMaxFrameSize = 2 * 1024 * 1024;
// Room in the splitter for the part headers in front of a picture.
constexpr unsigned long kPartHeaderRoom = 4096;
// Between two requests of a camera that answers one picture per request.
constexpr int32_t kReconnectDelayMs = 500;

// Every error is an exception that ends the attempt: "Content-Length is too
// large!" (2^32 or more), "Content-Length is too small!" (below 4), "picture
// larger than the maximum frame size: ..." (by its Content-Length or its
// markers),
// "Failed to write JPEG video frame", and the splitter's "header buffer
// overflow" for bytes that never make a picture.
class MediaStreamDemuxer : public http_base::AbstractMediaStreamDemuxer {
public:
    explicit MediaStreamDemuxer(unsigned long maxFrameSize);

protected:
    bool ProcessHeader(const unsigned char* data, unsigned long size, unsigned long* headerSize,
                       unsigned long* dataSize) override;
    void ProcessData(const unsigned char* data, unsigned long size) override;
    void OnReinitialize() override;

private:
    enum class Method { Init, ContentLength, Markers };

    bool ProcessHeaderInit(const unsigned char* data, unsigned long size, unsigned long* headerSize,
                           unsigned long* dataSize);
    bool ProcessHeaderContentLength(const unsigned char* data, unsigned long size, unsigned long* headerSize,
                                    unsigned long* dataSize);
    bool ProcessHeaderJpegMarkers(const unsigned char* data, unsigned long size, unsigned long* headerSize,
                                  unsigned long* dataSize);
    void Deliver(const unsigned char* picture, unsigned long size);
    // A part's picture, with FF D9 added when it lacks it.
    void DeliverPart(const unsigned char* data, unsigned long size);
    // Throws "picture larger than the maximum frame size: ...".
    void CheckPictureSize(uint64_t size) const;

    unsigned long maxFrameSize_;
    int64_t pictureStart_ = -1;
    int64_t endSearch_ = 0;
    std::vector<unsigned char> repair_;
    Method method_ = Method::Init;
};

}  // namespace mjpeg
