#include "cc_streams/media_reader.h"

#include <utils/time.h>

#include "cc_streams/stream_format.h"

namespace cc_stream {

void PrintNoFrameLog(MediaStream* stream, const std::string& readerName) {
    ORV_LOG_DEBUG(stream) << "<MediaReader> " << "Failed to wait new frame, "
                          << (stream ? stream->GetStreamName() : std::string("NULL")) << ", reader = " << readerName;
}

// The viewer's or the record's own lines say what the end cost them.
void PrintStreamGoneLog(const std::string& readerName) {
    ORV_LOG_DEBUG(stream) << "<MediaReader> "
                          << "stream removed, reader ends, reader = " << readerName;
}

unsigned ReaderWaitSeconds(unsigned attempt) {
    static const unsigned kSteps[] = {5, 5, 5, 10, 15, 30, 60, 300};
    return kSteps[attempt < 7 ? attempt : 7];
}

void ReaderLoop::PrintPosition(const std::string& text, const std::string& name, int64_t frameTime, int64_t writeTime,
                               uint64_t held) {
    // A reader's own bookkeeping: the viewer's or the record's lines say
    // what it cost them.
    ORV_LOG_DEBUG(stream) << "<ReaderLoop> " << text << " <" << name << ">: " << "timestamp: " << frameTime
                          << "; write_time: " << writeTime << "; shift: " << utils::GetMonotonicTimeInMs() - writeTime
                          << utils::LogRepeats(held);
}

}  // namespace cc_stream

#include <stdexcept>

namespace cc_stream {

namespace {
bool OnFrame(MoveResult r) { return r == Moved || r == NewSession; }
}  // namespace

MediaReaderMuxer::MediaReaderMuxer(const std::shared_ptr<EncodedStream>& video,
                                   const std::shared_ptr<EncodedStream>& audio,
                                   const std::shared_ptr<StreamConverterBase>& videoEncoder,
                                   const std::shared_ptr<StreamConverterBase>& videoDecoder,
                                   const std::shared_ptr<StreamConverterBase>& audioEncoder,
                                   const std::shared_ptr<StreamConverterBase>& audioDecoder,
                                   const boost::shared_ptr<MediaStreamClient>& client)
    : MediaReader<EncodedStream>(client, video),
      videoStream_(video),
      audioStream_(audio),
      converters_{videoEncoder, videoDecoder, audioEncoder, audioDecoder} {
    if (!videoStream_ || !audioStream_) throw std::invalid_argument("MediaReaderMuxer: both streams are needed");
    FollowAlso(audioStream_);
}

MediaReaderMuxer::~MediaReaderMuxer() = default;

void MediaReaderMuxer::UpdateCurrentPosition(Position& output, const Position& cursor) {
    const StreamSessionId session = output.GetSession();
    output = cursor;
    output.SetSession(session);
}

MoveResult MediaReaderMuxer::UpdateAudio(int64_t writeTime) {
    const int64_t back = utils::GetMonotonicTimeInMs() - writeTime - 10;
    const utils::BufferOffsetMs offset(static_cast<uint32_t>(back > 0 ? back : 0));
    MoveResult r = audioStream_->Update(audioCursor_, offset, kAudioFilter);
    while (OnFrame(r) && audioCursor_.GetData().data.writeTime < writeTime)
        r = audioStream_->ReadNextFrame(audioCursor_, kAudioFilter);
    return r;
}

MoveResult MediaReaderMuxer::UpdateSession(Position& output, StreamSessionId previous) {
    StreamSessionId merged;
    merged.value = videoCursor_.GetSession().value + audioCursor_.GetSession().value;
    output.SetSession(merged);
    if (merged == previous) return Moved;
    const EncodedStream::Meta v = videoCursor_.GetData();
    const EncodedStream::Meta a = audioCursor_.GetData();
    output.SetMetaData(v.video, a.audio, a.audioSetup);
    return NewSession;
}

MoveResult MediaReaderMuxer::UpdatePosition(Position& output, TimeFilter filter) {
    audioCursor_ = Position();
    videoConsumed_ = audioConsumed_ = true;
    const StreamSessionId previous = output.GetSession();
    const MoveResult r = videoStream_->Update(videoCursor_, filter, kVideoKeyFilter);
    output = videoCursor_;
    handedWrite_ = INT64_MIN;
    if (!OnFrame(r)) return r;
    handedWrite_ = videoCursor_.GetData().data.writeTime;
    const MoveResult a = UpdateAudio(videoCursor_.GetData().data.writeTime);
    audioConsumed_ = !OnFrame(a);
    return UpdateSession(output, previous);
}

bool MediaReaderMuxer::AudioOwes(int64_t writeTime) const {
    if (NowMs() - writeTime > kAudioWaitMs) return false;
    // The decoder first: what it has finished with is in the converter's input.
    for (const auto& worker : {converters_[3], converters_[2]})
        if (worker && worker->OwesUpTo(writeTime)) return true;
    return false;
}

MoveResult MediaReaderMuxer::NextAudio() {
    uint64_t late = 0;
    int64_t lateBy = 0;
    for (;;) {
        MoveResult a = audioStream_->ReadNextFrame(audioCursor_, kAudioFilter);
        if (a == InvalidPosition) a = UpdateAudio(handedVideoWrite_);
        const int64_t written = audioCursor_.GetData().data.writeTime;
        if (!OnFrame(a) || written >= handedWrite_) {
            if (late > 0) {
                lateSound_ += late;
                uint64_t held = 0;
                if (lateLog_.Allow(&held))
                    ORV_LOG_WARNING(stream) << "<MediaReaderMuxer> " << late
                                            << " sound frame(s) left out: converted after a frame written up to "
                                            << lateBy << " ms later had gone out (the sound's worker is behind)"
                                            << utils::LogRepeats(held);
            }
            return a;
        }
        ++late;
        lateBy = std::max(lateBy, handedWrite_ - written);
    }
}

MoveResult MediaReaderMuxer::Hand(Position& output, const Position& cursor, StreamSessionId previous) {
    UpdateCurrentPosition(output, cursor);
    handedWrite_ = std::max(handedWrite_, cursor.GetData().data.writeTime);
    return UpdateSession(output, previous);
}

MoveResult MediaReaderMuxer::NextPosition(Position& output) {
    const StreamSessionId previous = output.GetSession();
    MoveResult v = Moved;
    if (videoConsumed_) {
        // Sound is looked for from the last picture handed out on, not from
        // the one about to go: what lies between goes first.
        handedVideoWrite_ = videoCursor_.GetData().data.writeTime;
        v = videoStream_->ReadNextFrame(videoCursor_, kVideoFilter);
        if (v == InvalidPosition) {
            UpdateCurrentPosition(output, videoCursor_);
            return InvalidPosition;
        }
        if (OnFrame(v)) videoConsumed_ = false;
    }
    if (audioConsumed_) {
        const MoveResult a = NextAudio();
        if (!OnFrame(a)) {
            if (v != NoFrame && AudioOwes(videoCursor_.GetData().data.writeTime)) return NoFrame;
            if (v == NoFrame) {
                UpdateCurrentPosition(output, videoCursor_);
                return NoFrame;
            }
            videoConsumed_ = true;
            return Hand(output, videoCursor_, previous);
        }
        audioConsumed_ = false;
    }
    if (videoCursor_.GetData().data.writeTime < audioCursor_.GetData().data.writeTime) {
        if (v == NoFrame) {
            UpdateCurrentPosition(output, videoCursor_);
            return NoFrame;
        }
        videoConsumed_ = true;
        return Hand(output, videoCursor_, previous);
    }
    audioConsumed_ = true;
    return Hand(output, audioCursor_, previous);
}

}  // namespace cc_stream
