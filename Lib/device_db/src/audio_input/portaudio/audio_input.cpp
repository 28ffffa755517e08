#include "device_db/audio_input/audio_input.h"

#include <cstring>
#include <stdexcept>

#include <portaudio.h>

#include <utils/string_pair_list.h>
#include <utils/time.h>
#include <utils/url.h>

#include "device_db/logger.h"

#define PA_LOG(sev, op) DEVDB_LOG(sev, "portaudio") << op << ": "

namespace device_db {
namespace audio_input {

namespace {

const int kSampleRate = 44100;
const size_t kSampleBytes = 4;  // mono float

}  // namespace

media::StreamParams Stream::AudioParams() {
    media::StreamParams params;
    params.audio.emplace();
    params.audio->codec = 32000;
    params.audio->sampleRate = kSampleRate;
    params.audio->channels = 1;
    params.audio->sampleFormat = 8;  // 32-bit float
    return params;
}

Stream::Stream(const std::string& name, std::nullptr_t) : name_(name), startTime_(utils::GetLocalTimeInMs()) {}

Stream::Stream(const std::string& name) : Stream(name, nullptr) {
    const int count = Pa_GetDeviceCount();
    for (int i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (!info || !info->name || name_ != info->name) continue;
        device_ = i;
        Open();
        return;
    }
    throw std::runtime_error("<portaudio> device not found, name = " + name_);
}

Stream::~Stream() {
    if (!stream_) return;
    if (running_) Pa_StopStream(stream_);
    Pa_CloseStream(stream_);
}

void Stream::Open() {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device_);
    PaStreamParameters input{};
    input.device = device_;
    input.channelCount = 1;
    input.sampleFormat = paFloat32;
    input.suggestedLatency = info ? info->defaultLowInputLatency : 0;
    input.hostApiSpecificStreamInfo = nullptr;
    PaStream* stream = nullptr;
    const PaError err = Pa_OpenStream(&stream, &input, nullptr, kSampleRate, paFramesPerBufferUnspecified, paNoFlag,
                                      &Stream::StreamCallback, this);
    if (err != paNoError) throw std::runtime_error(std::string("<portaudio> failed to open stream: ") + Pa_GetErrorText(err));
    stream_ = stream;
}

PaError Stream::StartDevice() {
    if (!stream_) Open();  // reopening failed last time
    PaError err = Pa_StartStream(stream_);
    if (err == paTimedOut) {
        // PortAudio gives its audio thread one second to come up. On a
        // loaded machine that can pass, and the stream is then left neither
        // started nor stopped: no later start or stop takes. A fresh stream
        // on the device replaces it and gets one more start; after a
        // second such failure the fresh one waits for the next start.
        Reopen();
        err = Pa_StartStream(stream_);
        if (err == paTimedOut) Reopen();
    }
    return err;
}

void Stream::Reopen() {
    PA_LOG(Warning, "Start") << "the audio thread did not come up in time, opening the stream again: name=`" << name_
                             << "'";
    Pa_CloseStream(stream_);
    stream_ = nullptr;
    Open();
}

int Stream::StreamCallback(const void* input, void*, unsigned long frameCount, const PaStreamCallbackTimeInfo*,
                           unsigned long, void* userData) {
    if (input) static_cast<Stream*>(userData)->HandleData(static_cast<const uint8_t*>(input), frameCount);
    return paContinue;
}

void Stream::HandleData(const uint8_t* data, size_t frames) {
    const size_t bytes = frames * kSampleBytes;
    if (bytes > chunkBytes_) chunkBytes_ = bytes;
    if (!chunkBytes_) return;
    const int64_t time = startTime_ + samplesWritten_ * 1000 / kSampleRate;
    if (buffer_.empty() && bytes == chunkBytes_) {
        WriteData(data, bytes, time);
        samplesWritten_ += int64_t(frames);
        return;
    }
    buffer_.insert(buffer_.end(), data, data + bytes);
    if (buffer_.size() < chunkBytes_) return;
    WriteData(buffer_.data(), chunkBytes_, time);
    buffer_.erase(buffer_.begin(), buffer_.begin() + chunkBytes_);
    samplesWritten_ += int64_t(chunkBytes_ / kSampleBytes);
}

void Stream::WriteData(const uint8_t* data, size_t size, int64_t time) {
    const media::Packet packet(media::Packet::Audio, data, size, time, 0);
    utils::LockGuard<utils::ThreadMutex> lock(mutex_);
    for (const auto& h : handlers_) h->WriteMedia(packet);
}

void Stream::Start(const boost::shared_ptr<media::Handler>& handler) {
    if (!handler) throw std::runtime_error("<portaudio> handler is null");
    std::lock_guard<std::mutex> control(control_);
    if (!running_) {
        // PortAudio is stopped, so the audio thread touches nothing here:
        // times start again from the wall clock at every start.
        startTime_ = utils::GetLocalTimeInMs();
        samplesWritten_ = 0;
        buffer_.clear();
        if (device_ >= 0) {
            const PaError err = StartDevice();
            if (err != paNoError)
                throw std::runtime_error(std::string("<portaudio> failed to start stream: ") + Pa_GetErrorText(err));
        }
        running_ = true;
        PA_LOG(Info, "Start") << "Stream is successfully started: name=`" << name_ << "'";
    }
    utils::LockGuard<utils::ThreadMutex> lock(mutex_);
    handler->SetStreamParams(AudioParams());
    handlers_.insert(handler);
}

void Stream::Stop(const boost::shared_ptr<media::Handler>& handler) {
    std::lock_guard<std::mutex> control(control_);
    bool empty;
    {
        utils::LockGuard<utils::ThreadMutex> lock(mutex_);
        handlers_.erase(handler);
        empty = handlers_.empty();
    }
    if (!empty || !running_) return;
    // Outside the handlers' lock: stopping waits for a running callback, which takes it.
    running_ = false;
    const PaError err = stream_ ? Pa_StopStream(stream_) : paNoError;
    if (err != paNoError)
        PA_LOG(Error, "Stop") << "Stopping the stream ended with an error: name=`" << name_ << "': " << Pa_GetErrorText(err);
    else
        PA_LOG(Info, "Stop") << "Stream is successfully stopped: name=`" << name_ << "'";
}

Context::Context() {
    Pa_Initialize();
    const int apis = Pa_GetHostApiCount();
    for (int i = 0; i < apis; ++i) {
        const PaHostApiInfo* info = Pa_GetHostApiInfo(i);
        if (info)
            PA_LOG(Debug, "Context") << "Api " << i << "; name = " << info->name << "; type = " << info->type
                                     << "; devices = " << info->deviceCount;
    }
    PA_LOG(Debug, "Context") << "Default Api = " << Pa_GetDefaultHostApi();
}

Context::~Context() {
    streams_.clear();
    Pa_Terminate();
}

boost::shared_ptr<Stream> Context::GetStream(const std::string& name) {
    utils::LockGuard<utils::ThreadMutex> lock(mutex_);
    auto it = streams_.find(name);
    if (it != streams_.end()) return it->second;
    boost::shared_ptr<Stream> stream(new Stream(name));
    streams_[name] = stream;
    return stream;
}

MediaSource::MediaSource(const boost::shared_ptr<Context>& context, const std::string& name)
    : context_(context), stream_(context->GetStream(name)) {}

MediaSource::~MediaSource() { Stop(); }

void MediaSource::Start(const boost::shared_ptr<media::Handler>& handler) {
    if (handler_) throw std::runtime_error("<portaudio> already in use");
    stream_->Start(handler);
    handler_ = handler;
}

void MediaSource::Stop() {
    if (!handler_) return;
    stream_->Stop(handler_);
    handler_.reset();
}

Protocol::Protocol() : MediaOnlyProtocol({"audio-input"}) {}

boost::shared_ptr<media::Source> Protocol::GetMediaSource(const media::SourceSettings& settings) {
    utils::Url url;
    utils::StringPairList query;
    if (!url.Parse(settings.url, true) || !url.DissectQuery(&query))
        throw std::runtime_error("<portaudio> invalid url: " + utils::PrepareUrlForLogging(settings.url));
    std::string name;
    query.Value("name", &name);
    boost::shared_ptr<Context> context;
    {
        std::lock_guard<std::mutex> lock(contextLock_);
        if (!context_) context_.reset(new Context);
        context = context_;
    }
    return boost::shared_ptr<media::Source>(new MediaSource(context, name));
}

std::vector<DeviceInfo> GetDeviceInfoList() {
    Context context;
    std::vector<DeviceInfo> list;
    const int count = Pa_GetDeviceCount();
    for (int i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (!info) continue;
        if (info->maxInputChannels > 0)
            PA_LOG(Debug, "GetDeviceInfoList") << "Input device " << i << "; name = " << info->name
                                               << "; api idx = " << info->hostApi
                                               << "; channels = " << info->maxInputChannels;
        if (info->maxOutputChannels > 0)
            PA_LOG(Debug, "GetDeviceInfoList") << "Output device " << i << "; name = " << info->name
                                               << "; api idx = " << info->hostApi
                                               << "; channels = " << info->maxOutputChannels;
        if (info->maxInputChannels > 0) list.push_back({info->name, i});
    }
    return list;
}

}  // namespace audio_input
}  // namespace device_db
