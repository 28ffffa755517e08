#include "cc_streams/raw_stream_encoder_control.h"

#include <boost/bind/bind.hpp>

#include <cc_jsoncmd/CcMessages.h>

#include "cc_streams/stream_format.h"

namespace cc_stream {

#define RSEC_LOG(sev) ORV_LOG(stream, ::orvlog::sev) << "<RawStreamEncoderControl> "

const char* const RawStreamEncoderControl::kContext = "RawStreamEncoderControlCtx";
const char* const RawStreamEncoderControl::kStartMsgType = "RawStreamEncoderControlCtx.start";

RawStreamEncoderControl::RawStreamEncoderControl(MediaReaderManager& readers, MediaStreamManager& streams,
                                                 const boost::shared_ptr<utils::mbus::MsgBus>& bus)
    : readerManager_(readers), streams_(streams), bus_(bus) {
    videoParams_.codec = -1;
    audioParams_.codec = -1;
}

RawStreamEncoderControl::~RawStreamEncoderControl() {
    subscriptions_.clear();  // each id ends its subscription
    // A control made again on the same bus (a restarted core) creates the
    // context anew.
    if (contextCreated_ && bus_) bus_->RemoveContext(kContext, true);
    bus_.reset();
    utils::LockGuard<utils::ThreadMutex> lock(readersLock_);
    readers_.clear();
}

unsigned RawStreamEncoderControl::BufferSeconds(const Settings& settings) {
    if (settings.preRecordMs == 0) return 0;
    const uint64_t fps = settings.videoFrameRate > 0 ? uint64_t(settings.videoFrameRate) : 25;
    const uint64_t gop = settings.videoKeyFrameInterval > 0 ? uint64_t(settings.videoKeyFrameInterval) : fps;
    return unsigned((uint64_t(settings.preRecordMs) + 999) / 1000 + (gop + fps - 1) / fps + 1);
}

uint64_t RawStreamEncoderControl::BufferBytes(unsigned seconds, uint64_t bitsPerSecond) {
    return uint64_t(seconds) * bitsPerSecond / 8 * 3 / 2;
}

bool RawStreamEncoderControl::Start(const Settings& settings) {
    VideoOutputConvertedParams output;
    output.codec = settings.videoCodec;
    output.fps = settings.videoFrameRate;
    output.bitrate = settings.videoBitrate;
    output.gop = settings.videoKeyFrameInterval;
    // Readers of a raw stream that ask for no encoding of their own get this
    // one, also while the control keeps no encoder running.
    readerManager_.SetRawVideoOutput(output);
    if (!settings.rawBuffering) {
        RSEC_LOG(Debug) << "RAW-stream buffering is disabled!";
        return true;
    }
    RSEC_LOG(Trace) << "Begin";
    videoParams_ = output;
    audioParams_.codec = settings.audioCodec;
    audioParams_.format.sampleRate = settings.audioSampleRate;
    audioParams_.format.channels = 1;
    audioParams_.format.sampleFormat = 2;
    audioParams_.bitRate = settings.audioBitrate;
    bufferSeconds_ = BufferSeconds(settings);
    if (!Subscribe()) return false;
    return bool(bus_->Post(kStartMsgType, utils::mbus::MsgParams()));
}

bool RawStreamEncoderControl::Subscribe() {
    if (!bus_->CreateContext(kContext, 200UL, utils::mbus::GroupParams::OverflowPolicy(0))) {
        RSEC_LOG(Error) << "failed register ctx";
        return false;
    }
    contextCreated_ = true;
    std::vector<utils::mbus::SbsParams> params;
    params.emplace_back(kStartMsgType, kContext,
                        boost::bind(&RawStreamEncoderControl::OnStarted, this, boost::placeholders::_1), 0);
    params.emplace_back(cc_msg::MakeStreamInfoSbs(utils::StreamId(), boost::none, false), kContext,
                        boost::bind(&RawStreamEncoderControl::OnStreamInfoChanged, this, boost::placeholders::_1), 0);
    if (!bus_->Subscribe(params, &subscriptions_, true)) {
        RSEC_LOG(Error) << "failed subscribe ctx";
        return false;
    }
    return true;
}

utils::mbus::HandlerResult RawStreamEncoderControl::OnStarted(const boost::shared_ptr<utils::mbus::Msg>&) {
    for (int i = 0; i < streams_.GetStreamCount(); ++i) UpdateReader(streams_.GetStreamIndex(i));
    return utils::mbus::HandlerResult(0);
}

utils::mbus::HandlerResult RawStreamEncoderControl::OnStreamInfoChanged(const boost::shared_ptr<utils::mbus::Msg>& msg) {
    const cc_msg::StreamMeta meta = cc_msg::GetStreamMeta(msg);
    if (meta.IsValid() && meta.IsHighQuality()) UpdateReader(meta.id);
    return utils::mbus::HandlerResult(0);
}

void RawStreamEncoderControl::UpdateReader(const utils::StreamId& id) {
    MediaStream* stream = streams_.GetVideoStream(id, STREAM_QUALITY_HIGH);
    if (!stream || stream->GetSourceStreamType() != 1) return;
    const StreamKey key(id, STREAM_QUALITY_HIGH, false);
    ZoomControl whole;
    whole.left = whole.top = 0;
    whole.right = whole.bottom = 100;
    std::shared_ptr<MediaReader<EncodedStream>> reader =
        readerManager_.GetEncodedReader(key, videoParams_, audioParams_, whole, true);
    if (!reader) return;  // the reader factory has said why
    if (bufferSeconds_ > 0) HoldPreRecording(*stream, *reader);
    utils::LockGuard<utils::ThreadMutex> lock(readersLock_);
    readers_[id] = std::move(reader);
    RSEC_LOG(Debug) << "started encoded reader for " << id;
}

void RawStreamEncoderControl::HoldPreRecording(const MediaStream& camera, const MediaReader<EncodedStream>& reader) {
    const std::vector<std::shared_ptr<EncodedStream>> buffers = reader.Buffers();
    // The video buffer first, then the sound's (a muxed reader).
    const uint64_t rates[2] = {uint64_t(std::max(0, videoParams_.bitrate)) * 1000, audioParams_.bitRate};
    for (size_t i = 0; i < buffers.size() && i < 2; ++i) {
        if (!buffers[i]) continue;
        const uint64_t needed = BufferBytes(bufferSeconds_, rates[i]);
        if (needed <= buffers[i]->GetBufferByteLimit()) continue;
        RSEC_LOG(Error) << "camera \"" << camera.GetStreamHumanName() << "\" (" << camera.GetStreamName()
                        << "): a pre-recording kept for " << bufferSeconds_ << " s needs about "
                        << (needed + 1048575) / 1048576 << " MiB of encoded " << (i == 0 ? "video" : "sound")
                        << " at " << rates[i] / 1000 << " kbit/s, above the encoder buffer's cap of "
                        << buffers[i]->GetBufferByteLimit() / 1048576
                        << " MiB: the pre-recording setting is refused for this camera (its buffer keeps "
                        << buffers[i]->GetBufferLimit() << " s); lower the pre-recording time or the bit rate";
        return;
    }
    for (const std::shared_ptr<EncodedStream>& b : buffers)
        if (b) b->SetBufferLimitFloor(bufferSeconds_);
    RSEC_LOG(Debug) << "encoder output of " << camera.GetStreamName() << " keeps " << bufferSeconds_
                    << " s for the pre-recording";
}

std::shared_ptr<MediaReader<EncodedStream>> RawStreamEncoderControl::GetReader(const utils::StreamId& id) const {
    utils::LockGuard<utils::ThreadMutex> lock(readersLock_);
    auto it = readers_.find(id);
    return it == readers_.end() ? nullptr : it->second;
}

}  // namespace cc_stream
