// Keeps every high-quality raw-source stream (webcams, capture devices,
// viewports) encoded all the time with the server-wide webcam settings, so
// that recording and viewers of such a stream find an encoder already
// running and its buffer filled. It holds, per stream, one encoded reader
// from the reader factory, never read: the reader keeps the stream's source
// running and holds the shared video converter (and, for a stream with
// sound, its audio decoder and converter); others asking for the same output
// share them. A stream's reader is rebuilt when the stream publishes new
// stream information.
//
// The control makes its bus context "RawStreamEncoderControlCtx" when it
// starts and removes it when it is destroyed.
//
// Threading: Start on the core's start thread; afterwards only the handlers
// of that context touch the control (GetReader takes a lock of its own).
#pragma once

#include <map>
#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <utils/mbus/msgbus.h>
#include <utils/mbus/sbs_id.h>

#include "cc_streams/audio_output_params.h"
#include "cc_streams/media_reader_manager.h"
#include "cc_streams/media_stream_manager.h"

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
        // The longest pre-recording a recording mode asks for (ms): the
        // encoder's output keeps at least that much, see BufferSeconds.
        uint32_t preRecordMs = 0;
    };

    // Seconds the encoder's output keeps for the settings' pre-recording: the
    // pre-recording, one key-frame interval before it (a record begins at a
    // key frame) and a second of margin; 0 without pre-recording.
    static unsigned BufferSeconds(const Settings& settings);
    // Bytes that many seconds take at a bit rate (bit/s), with room for the
    // encoder's swings above its target rate.
    static uint64_t BufferBytes(unsigned seconds, uint64_t bitsPerSecond);

    static const char* const kContext;       // "RawStreamEncoderControlCtx"
    static const char* const kStartMsgType;  // "RawStreamEncoderControlCtx.start"

    RawStreamEncoderControl(MediaReaderManager& readers, MediaStreamManager& streams,
                            const boost::shared_ptr<utils::mbus::MsgBus>& bus);
    // Ends the subscriptions, removes the control's bus context, then lets
    // the readers (and with them the converters and stream clients) go.
    virtual ~RawStreamEncoderControl();
    RawStreamEncoderControl(const RawStreamEncoderControl&) = delete;
    RawStreamEncoderControl& operator=(const RawStreamEncoderControl&) = delete;

    // True on success and when switched off.
    bool Start(const Settings& settings);

    const VideoOutputConvertedParams& GetVideoParams() const { return videoParams_; }
    const AudioOutputEncodedParams& GetAudioParams() const { return audioParams_; }
    // The reader kept for a stream (empty when none); for tests and status.
    std::shared_ptr<MediaReader<EncodedStream>> GetReader(const utils::StreamId& id) const;

private:
    bool Subscribe();
    utils::mbus::HandlerResult OnStarted(const boost::shared_ptr<utils::mbus::Msg>& msg);
    utils::mbus::HandlerResult OnStreamInfoChanged(const boost::shared_ptr<utils::mbus::Msg>& msg);
    void UpdateReader(const utils::StreamId& id);
    // Raises the reader's buffers to bufferSeconds_, or refuses (logged,
    // naming the camera) when that would pass a buffer's byte cap.
    void HoldPreRecording(const MediaStream& camera, const MediaReader<EncodedStream>& reader);

    unsigned bufferSeconds_ = 0;
    VideoOutputConvertedParams videoParams_;
    AudioOutputEncodedParams audioParams_;
    std::map<utils::StreamId, std::shared_ptr<MediaReader<EncodedStream>>> readers_;
    mutable utils::ThreadMutex readersLock_;  // for GetReader only
    MediaReaderManager& readerManager_;
    MediaStreamManager& streams_;
    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    std::vector<utils::mbus::SbsId> subscriptions_;
    bool contextCreated_ = false;
};

}  // namespace cc_stream
