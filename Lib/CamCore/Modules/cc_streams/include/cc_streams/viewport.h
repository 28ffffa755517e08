// The "viewport" device protocol: a camera stream fed from inside the
// process. A producer acquires the stream's out frame stream (one producer
// at a time) and puts frames into it; the source hands them to the stream's
// source handler while the stream runs, and drops them (answering Ok) while
// it is stopped. A URL without "type" or with "type=raw" carries raw
// pictures; any other type carries encoded video.
//
// Threading: Put from the producer's thread; Start and Stop from the
// stream's device control. One mutex per source is held across the handler's
// calls, so the handler must not call back into the source.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/variant.hpp>

#include <device_db/media.h>
#include <device_db/service.h>

#include "cc_streams/converter_info.h"
#include "cc_streams/stream_params.h"

namespace cc_stream {

// A frame a producer puts; the bytes are borrowed for the duration of Put.
struct Frame {
    struct Extra {
        int32_t type = 0;  // 1: the audio codec's set-up bytes
        const uint8_t* data = nullptr;
        uint64_t size = 0;
    };
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    int64_t time = 0;
    uint32_t flags = 0;  // bit 0: key frame (video)
    std::vector<Extra> extras;
    boost::variant<boost::blank, VideoOutputConvertedParams, AudioParams> params;
};

}  // namespace cc_stream

class OutFrameStream {
public:
    enum Result : int32_t { Ok = 0, Eos = 1, BadFrameType = 2, BadCodec = 3, InternalError = 4 };
    virtual ~OutFrameStream() = default;
    virtual int32_t Put(const cc_stream::Frame& frame) = 0;
};

class OutFrameStreamSource {
public:
    virtual ~OutFrameStreamSource() = default;
    // Empty while another producer holds the out stream.
    virtual std::shared_ptr<OutFrameStream> AcquireOutFrameStream() = 0;
};

namespace viewport {

class Protocol : public device_db::Protocol {
public:
    Protocol();
    Protocol(const Protocol&) = delete;
    Protocol& operator=(const Protocol&) = delete;
    boost::shared_ptr<device_db::Service> GetService(const device_db::ServiceSettings& settings) override;
    std::vector<std::string> GetNames() const override { return names_; }

private:
    std::vector<std::string> names_;
};

}  // namespace viewport
