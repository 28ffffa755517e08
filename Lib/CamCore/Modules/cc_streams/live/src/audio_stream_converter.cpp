#include "cc_streams/audio_stream_converter.h"

#include <MediaCodec/CodecLoader.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include <boost/bind/bind.hpp>
#include <boost/format.hpp>

#include <MediaCodec/AudioHelpers.h>

#include "cc_streams/stream_format.h"

namespace cc_stream {

#define ASC_LOG(sev) ORV_LOG(stream, ::orvlog::sev) << "<AudioStreamConverter> "

namespace {
// Encoded sound kept: a minute and more at 64 kbit/s, so that the shared
// encoder of a webcam holds a long pre-recording's sound with its pictures.
const uint64_t kOutputBytes = 1048576;
}  // namespace

AudioStreamConverter::AudioStreamConverter(const std::shared_ptr<MediaReader<EncodedStream>>& reader,
                                           const AudioOutputEncodedParams& params, utils::BufferOffsetMs startOffset,
                                           const StreamKey& key, const boost::shared_ptr<utils::mbus::MsgBus>& bus)
    : key_(key),
      reader_(reader),
      input_(MediaReaderEncoded::BufferOf(reader)),
      output_(std::make_shared<EncodedStream>(bus, FormatUniqueId(key, UniqueType::audio, UniqueType::encoded, true),
                                              utils::MediaCircularBuffer::Limits{kOutputBytes, 10})),
      startOffset_(startOffset),
      params_(params),
      encoder_(new CAudioEncoderHelper) {
    if (!reader_) throw std::invalid_argument("AudioStreamConverter: no reader");
    output_->SetAudioStreamParams(
        AudioParams(params.codec, params.format.sampleRate, params.format.channels, params.format.sampleFormat), {});
    task_ = utils::InvokeAsyncTask(boost::bind(&AudioStreamConverter::ConverterThread, this));
    if (!task_) throw std::runtime_error("Failed to create audio converter thread");
}

AudioStreamConverter::~AudioStreamConverter() {
    Stop();
    encoder_->Destroy();
}

void AudioStreamConverter::Stop() {
    reader_->Cancel();
    if (task_) task_->Wait();
}

void AudioStreamConverter::ConverterThread() {
    ASC_LOG(Debug) << key_ << ", begin loop";
    const std::string name = (boost::format("AudioStreamConverter%1%") % ("[" + FormatStreamKey(key_) + "]")).str();
    const bool ok = ReaderLoop::Run<MediaReader<EncodedStream>>(
        name, reader_, [this](const EncodedStream::Meta& m) { return UpdateEncoder(m); },
        [this](const EncodedStream::Position& p) { return EncodeAudioFrame(p); }, startOffset_);
    NoteEnded();
    if (!ok) {
        MarkFailed();
        ASC_LOG(Error) << key_ << ", loop stopped with critical error";
    }
    ASC_LOG(Debug) << key_ << ", stopped, this = " << this;
}

ReaderLoop::Result AudioStreamConverter::UpdateEncoder(const EncodedStream::Meta& holder) {
    const AUDIO_FORMAT in{holder.audio.sampleRate, holder.audio.channels, holder.audio.sampleFormat};
    encoder_->Destroy();
    ASC_LOG(Debug) << key_ << ", create converter in_params:" << " channels = " << in.channels
                   << ", sample_rate = " << in.sampleRate << ", sample_format = " << in.sampleFormat;
    if (!encoder_->Create(params_, in)) {
        ASC_LOG(Error) << "create converter error!";
        return ReaderLoop::Error;
    }
    ASC_LOG(Debug) << key_ << ", create converter out_params:" << " codec = " << AudioCodecName(params_.codec) << "("
                   << params_.codec << ")" << ", channels = " << params_.format.channels
                   << ", sample_rate = " << params_.format.sampleRate
                   << ", sample_format = " << params_.format.sampleFormat << ", bps = " << params_.bitRate;
    output_->ForceUpdateSession();
    return ReaderLoop::Continue;
}

int64_t AudioStreamConverter::NewestInput() const { return NewestAudioWriteTime(input_.get()); }

ReaderLoop::Result AudioStreamConverter::EncodeAudioFrame(const EncodedStream::Position& position) {
    const int64_t written = position.GetData().data.writeTime;
    struct Taken {
        AudioStreamConverter* self;
        int64_t writeTime;
        ~Taken() { self->NoteTaken(writeTime); }
    } taken{this, written};
    if (!encoder_->m_pSoundBuf) {
        ASC_LOG(Error) << key_ << ", encoder not initialized!";
        return ReaderLoop::Error;
    }
    const EncodedStream::LockedReader pinned = position.Lock();
    if (!pinned.IsValid()) {
        ASC_LOG(Error) << key_ << ", invalid lock position!";
        return ReaderLoop::Continue;
    }
    const EncodedStream::Packet packet = pinned.GetData();
    // A packet longer than the encoder takes at once goes in pieces, each
    // followed by the frames it completes; a piece leaves room for what the
    // encoder still holds and never splits a sample.
    const uint64_t in = encoder_->m_dwMaxSoundIn;
    const uint64_t room = std::max<uint64_t>(encoder_->m_dwMaxSoundToEncode, 1);
    const uint64_t sampleBytes =
        std::max<uint64_t>(1, uint64_t(packet.audio.channels) * AudioBitsPerSample(packet.audio.sampleFormat) / 8);
    int64_t t = packet.data.frameTime;
    uint64_t offset = 0;
    do {
        const uint64_t left = std::min<uint64_t>(encoder_->m_dwLeftLen, room);
        uint64_t piece = in * (room - left) / room / sampleBytes * sampleBytes;
        if (piece == 0) piece = std::min<uint64_t>(in, sampleBytes);
        const uint32_t length = uint32_t(std::min<uint64_t>(packet.data.size - offset, piece));
        if (length) std::memcpy(encoder_->m_pSoundBuf, packet.data.data + offset, length);
        offset += length;
        if (!encoder_->Encode(length, t)) {
            ASC_LOG(Error) << key_ << ", encode audio frame error!";
            return ReaderLoop::Continue;
        }
        // Every frame the waiting samples make: an encoder that takes a frame
        // without giving one back yet (its start-up delay) is asked again
        // while it keeps taking, so samples never pile up until dropped.
        uint64_t waiting = UINT64_MAX;
        for (;;) {
            if (encoder_->m_dwCompressedLen != 0) {
                if (!output_->WriteAudioFrame(encoder_->m_pCompressedBuf, encoder_->m_dwCompressedLen, t,
                                              packet.data.writeTime)) {
                    ASC_LOG(Error) << key_ << ", write audio error!";
                    return ReaderLoop::Error;
                }
            } else if (encoder_->m_dwLeftLen == 0 || encoder_->m_dwLeftLen >= waiting) {
                break;
            }
            waiting = encoder_->m_dwLeftLen;
            t = 0;
            if (!encoder_->Encode(0, t)) return ReaderLoop::Continue;
        }
        t = 0;  // later pieces are timed on from the encoder's own output
    } while (offset < packet.data.size);
    return ReaderLoop::Continue;
}

}  // namespace cc_stream
