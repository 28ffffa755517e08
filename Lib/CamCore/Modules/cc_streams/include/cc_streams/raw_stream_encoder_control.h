// Keeps every high-quality raw-source stream (webcams, capture devices,
// viewports) encoded all the time with the server-wide webcam settings, so
// that recording and viewers of such a stream find an encoder already
// running and its buffer filled. It holds, per stream, a client of the
// stream (its source keeps running) and the shared converter of that output;
// others asking the converter pool for the same output share it. (Only the
// video is kept encoded here; the audio output settings are kept for the
// audio converters.) A stream's
// converter is rebuilt when the stream publishes new stream information.
//
// The converter pool stands where the reader factory will plug in: once
// readers exist, the held pair becomes the encoded reader of the stream.
//
// Threading: Start on the core's start thread; afterwards only the handlers
// of the bus context "RawStreamEncoderControlCtx" touch the control.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <utils/mbus/msgbus.h>
#include <utils/mbus/sbs_id.h>

#include "cc_streams/media_stream_manager.h"
#include "cc_streams/stream_worker_pools.h"

namespace cc_stream {

class RawStreamEncoderControl {
public:
    // The webcam fields of the core's common archive settings.
    struct Settings {
        bool rawBuffering = true;
        int32_t videoCodec = 8;
        int32_t videoKeyFrameInterval = 25;
        int32_t videoBitrate = 2048;  // kbit/s
        int32_t videoFrameRate = 25;
        int32_t audioCodec = 4;
        uint32_t audioBitrate = 65536;  // bit/s
        uint32_t audioSampleRate = 44100;
    };

    static const char* const kContext;       // "RawStreamEncoderControlCtx"
    static const char* const kStartMsgType;  // "RawStreamEncoderControlCtx.start"

    RawStreamEncoderControl(StreamConverterManager& converters, MediaStreamManager& streams,
                            const boost::shared_ptr<utils::mbus::MsgBus>& bus);
    virtual ~RawStreamEncoderControl();
    RawStreamEncoderControl(const RawStreamEncoderControl&) = delete;
    RawStreamEncoderControl& operator=(const RawStreamEncoderControl&) = delete;

    // True on success and when switched off.
    bool Start(const Settings& settings);

    const VideoOutputConvertedParams& GetVideoParams() const { return videoParams_; }
    const AudioOutputEncodedParams& GetAudioParams() const { return audioParams_; }
    // The converter kept for a stream (empty when none); for tests and status.
    std::shared_ptr<VideoStreamConverter> GetConverter(const utils::StreamId& id) const;

private:
    struct Held {
        std::shared_ptr<VideoStreamConverter> converter;
    };

    bool Subscribe();
    utils::mbus::HandlerResult OnStarted(const boost::shared_ptr<utils::mbus::Msg>& msg);
    utils::mbus::HandlerResult OnStreamInfoChanged(const boost::shared_ptr<utils::mbus::Msg>& msg);
    void UpdateReader(const utils::StreamId& id);

    VideoOutputConvertedParams videoParams_;
    AudioOutputEncodedParams audioParams_;
    std::map<utils::StreamId, Held> readers_;
    mutable utils::ThreadMutex readersLock_;  // for GetConverter only
    StreamConverterManager& converters_;
    MediaStreamManager& streams_;
    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    std::vector<utils::mbus::SbsId> subscriptions_;
};

}  // namespace cc_stream
