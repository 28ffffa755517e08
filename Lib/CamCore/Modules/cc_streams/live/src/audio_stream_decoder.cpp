#include "cc_streams/audio_stream_decoder.h"

#include <algorithm>
#include <stdexcept>

#include <boost/bind/bind.hpp>
#include <boost/format.hpp>

#include <MediaCodec/AudioHelpers.h>
#include <MediaCodec/CodecLoader.h>

#include "cc_streams/stream_format.h"

namespace cc_stream {

namespace {
// The decoded sound of a decoder started back in its input stays while the
// newest is at most that far ahead of it, and a little more: the frame it
// started at is never dropped before its converter has read it.
uint32_t KeptSeconds(utils::BufferOffsetMs startOffset) { return std::max<uint32_t>(10, startOffset.value / 1000 + 2); }

// The most a decoded buffer is given, whatever its input says of itself.
const uint64_t kMostDecodedBytes = 16 << 20;

// Room for those seconds of the input's sound decoded: sound that comes late
// and then all at once is decoded far faster than it is converted, and what
// the buffer cannot hold is lost to the converter, which goes on at the
// newest. Decoders give 32-bit samples at most (AAC gives floats, a second
// of 48 kHz stereo is 384 KB); raw samples pass as they come. A format not
// known yet counts as 48 kHz stereo.
uint64_t DecodedBytes(const std::shared_ptr<EncodedStream>& input, uint32_t seconds) {
    const AudioParams in = input ? input->GetAudioParams() : AudioParams();
    const uint64_t rate = in.sampleRate ? std::min<uint32_t>(in.sampleRate, 192000) : 48000;
    const uint64_t channels = in.channels ? std::min<uint32_t>(in.channels, 8) : 2;
    const uint64_t sampleBytes = in.codec >= 500 ? std::max<uint32_t>(2, AudioBitsPerSample(in.sampleFormat) / 8) : 4;
    const uint64_t bytes = rate * channels * sampleBytes * seconds;
    return std::max<uint64_t>(AudioStreamDecoder::kDecodedBytes, std::min<uint64_t>(bytes, kMostDecodedBytes));
}
}  // namespace

#define ASD_LOG(sev) ORV_LOG(stream, ::orvlog::sev) << "<AudioStreamDecoder> " << key_

AudioStreamDecoder::AudioStreamDecoder(const std::shared_ptr<MediaReader<EncodedStream>>& reader,
                                       utils::BufferOffsetMs startOffset, const StreamKey& key,
                                       const boost::shared_ptr<utils::mbus::MsgBus>& bus)
    : key_(key),
      reader_(reader),
      input_(MediaReaderEncoded::BufferOf(reader)),
      output_(std::make_shared<EncodedStream>(bus, FormatUniqueId(key, UniqueType::audio, UniqueType::decoded, false),
                                              utils::MediaCircularBuffer::Limits{DecodedBytes(input_, KeptSeconds(startOffset)),
                                                                                 KeptSeconds(startOffset)})),
      startOffset_(startOffset),
      decoder_(new CAudioDecoderHelper) {
    if (!reader_) throw std::invalid_argument("AudioStreamDecoder: no reader");
    task_ = utils::InvokeAsyncTask(boost::bind(&AudioStreamDecoder::DecoderThread, this));
    if (!task_) throw std::runtime_error("Failed to create audio decoder thread");
}

AudioStreamDecoder::~AudioStreamDecoder() {
    Stop();
    decoder_->Destroy();
}

void AudioStreamDecoder::Stop() {
    reader_->Cancel();
    if (task_) task_->Wait();
}

void AudioStreamDecoder::DecoderThread() {
    ASD_LOG(Debug) << ", begin loop";
    const std::string name = (boost::format("AudioStreamDecoder%1%") % ("[" + FormatStreamKey(key_) + "]")).str();
    const bool ok = ReaderLoop::Run<MediaReader<EncodedStream>>(
        name, reader_, [this](const EncodedStream::Meta& m) { return UpdateDecoder(m); },
        [this](const EncodedStream::Position& p) { return ProcessFrame(p); }, startOffset_);
    NoteEnded();
    if (!ok) {
        // Said before the failure wakes the readers: they end once it is marked.
        ASD_LOG(Error) << ", loop stopped with critical error";
        MarkFailed();
    }
    ASD_LOG(Info) << ", stopped, this = " << this;
}

ReaderLoop::Result AudioStreamDecoder::UpdateDecoder(const EncodedStream::Meta& holder) {
    decoder_->Destroy();
    const AudioParams& in = holder.audio;
    ASD_LOG(Debug) << ", create decoder in_params:" << " codec = " << AudioCodecName(in.codec) << "(" << in.codec << ")"
                   << ", channels = " << in.channels << ", sample_rate = " << in.sampleRate
                   << ", sample_format = " << in.sampleFormat;
    int format = int(in.sampleFormat);
    const bool created = decoder_->Create(in.codec, int(in.channels), int(in.sampleRate), format,
                                          holder.audioSetup.empty() ? nullptr : holder.audioSetup.data(),
                                          uint32_t(holder.audioSetup.size()), 0);
    if (!created) {
        ASD_LOG(Error) << ", create decoder error!";
        return ReaderLoop::Error;
    }
    ASD_LOG(Debug) << ", create decoder out_params:" << " codec = " << "raw" << "(" << 32000 << ")"
                   << ", channels = " << in.channels << ", sample_rate = " << in.sampleRate
                   << ", sample_format = " << format;
    decodeErrors_ = 0;
    output_->SetAudioStreamParams(AudioParams(32000, in.sampleRate, in.channels, uint32_t(format)), holder.audioSetup);
    output_->ForceUpdateSession();
    return ReaderLoop::Continue;
}

ReaderLoop::Result AudioStreamDecoder::ProcessFrame(const EncodedStream::Position& position) {
    const EncodedStream::LockedReader pinned = position.Lock();
    if (!pinned.IsValid() || !DecodeAudioFrame(pinned.GetData())) ASD_LOG(Error) << ", failed to decode frame";
    NoteTaken(position.GetData().data.writeTime);
    return ReaderLoop::Continue;
}

int64_t AudioStreamDecoder::NewestInput() const { return NewestAudioWriteTime(input_.get()); }

bool AudioStreamDecoder::DecodeAudioFrame(const EncodedStream::Packet& packet) {
    if (packet.data.size > UINT32_MAX || !decoder_->Decode(packet.data.data, uint32_t(packet.data.size))) {
        if (decodeErrors_ <= 6) {
            ASD_LOG(Warning) << ", decode audio frame error";
            ++decodeErrors_;
        }
        return false;
    }
    if (decoder_->m_dwPcmLen == 0) return true;
    if (!output_->WriteAudioFrame(decoder_->m_pPcmBuf, decoder_->m_dwPcmLen, packet.data.frameTime,
                                  packet.data.writeTime)) {
        ASD_LOG(Error) << ", write audio frame error!";
        return false;
    }
    return true;
}

}  // namespace cc_stream
