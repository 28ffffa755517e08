#include "cc_streams/media_source_manager.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <cc_sniffer/sniffer.h>
#include <device_db/protocol_manager.h>
#include <utils/log_limit.h>
#include <utils/system.h>
#include <utils/time.h>
#include <utils/url.h>

#include "cc_streams/stream_format.h"

namespace cc_stream {

#define MGR_OP_LOG(sev, op) ORV_LOG(stream, ::orvlog::sev) << "<MediaSourceMgr> " << op << ": "
#define MSM_LOG(sev) MGR_OP_LOG(sev, "AddStreamWithSource")
// Lines that a camera is back, for the journal beside the error that said it
// failed (the service keeps this logger's info lines on standard error).
ORV_LOG_DEFINE_NAMED_LOGGER(stream_recovered, "stream.recovered")

#define OP_LOG(sev, op, tag) ORV_LOG(stream, ::orvlog::sev) << op << ": <" << tag << "> "

namespace {

using Stage = MediaStream::FrameStage;

class FrameCtlBase {
public:
    virtual ~FrameCtlBase() = default;
    virtual void ProcessVideoFrame(const device_db::media::Packet& packet) = 0;
};

class DummyCtl : public FrameCtlBase {
public:
    void ProcessVideoFrame(const device_db::media::Packet&) override {}
};

// Restarts the stream when its frame times drift more than 7 s from the wall
// clock, at most once a minute (minute counted on the monotonic clock).
class TimestampsCtl : public FrameCtlBase {
public:
    TimestampsCtl(const std::string& tag, MediaStream* stream) : tag_(tag), lastRestart_(NowMs()), stream_(stream) {}
    void ProcessVideoFrame(const device_db::media::Packet& packet) override {
        if (std::llabs(NowMs() - lastRestart_) < 60000) return;
        const int64_t local = utils::GetLocalTimeInMs();
        const int64_t diff = std::llabs(local - packet.time_ms);
        if (diff < 7001) return;
        OP_LOG(Warning, "ProcessVideoFrame", tag_)
            << "TimestampsCtl restart! diff=" << diff << ", time=" << local << ", frametime=" << packet.time_ms;
        stream_->Restart();
        lastRestart_ = NowMs();
    }

private:
    const std::string& tag_;
    int64_t lastRestart_;
    MediaStream* stream_;
};

// Called on the source's thread. A handler that carries no video (the
// secondary source's) drops video packets and video parameters, so that only
// one writer ever writes the stream's video.
class SourceHandler : public device_db::media::Handler {
public:
    SourceHandler(MediaStream* stream, bool carriesVideo, bool carriesAudio, const std::string& tag,
                  const MediaSourceWrapper::AdvancedSettings& settings)
        : tag_(tag), carriesVideo_(carriesVideo), stream_(stream) {
        if (settings.timestampControl && stream)
            ctl_.reset(new TimestampsCtl(tag_, stream));
        else
            ctl_.reset(new DummyCtl);
        encoded_ = dynamic_cast<MediaStreamEncodedBase*>(stream);
        if (!encoded_) raw_ = dynamic_cast<MediaStreamRawBase*>(stream);
        if (!encoded_ && !raw_) throw std::runtime_error("SourceHandler invalid stream");
        if (carriesAudio) audio_ = encoded_ ? static_cast<MediaStreamAudioBase*>(encoded_) : raw_;
    }

    void SetStreamParams(const device_db::media::StreamParams& params) override {
        try {
            if (params.video && carriesVideo_) {
                if (encoded_) {
                    if (params.video->codec != -1) encoded_->SetVideoStreamParams(params.video->codec);
                    if (params.video->width > 0 && params.video->height > 0)
                        encoded_->SetVideoStreamResolution(unsigned(params.video->width), unsigned(params.video->height));
                } else {
                    OP_LOG(Error, "SetStreamParams", tag_) << "params for an encvideo when stream's raw";
                }
            }
            if (params.raw_video && carriesVideo_) {
                if (raw_)
                    raw_->SetVideoStreamParams(unsigned(std::max(0, params.raw_video->width)),
                                               unsigned(std::max(0, params.raw_video->height)), params.raw_video->csp);
                else
                    OP_LOG(Error, "SetStreamParams", tag_) << "params for an rawvideo when stream's enc";
            }
            if (params.audio && audio_)
                audio_->SetAudioStreamParams(params.audio->codec, *params.audio, params.audio->config);
        } catch (const std::exception& e) {
            OP_LOG(Error, "SetStreamParams", tag_) << "exception: " << e.what();
        }
    }

    void WriteMedia(const device_db::media::Packet& packet) override {
        try {
            if (packet.type == device_db::media::Packet::Audio) {
                if (audio_) audio_->WriteAudioFrame(packet.data, uint32_t(packet.size), packet.time_ms);
                return;
            }
            if (packet.type != device_db::media::Packet::Video || !carriesVideo_) return;
            if (packet.size > UINT32_MAX) {
                stream_->CountDroppedFrames(Stage::Source, 1, "larger than 4 GiB");
                return;
            }
            if (failed_.exchange(false))
                ORV_LOG(stream_recovered, ::orvlog::Info)
                    << "WriteMedia: camera \"" << stream_->GetStreamHumanName() << "\" ("
                    << utils::PrepareUrlForLogging(stream_->GetStreamURL()) << "): its pictures come again";
            // Received: from here on the frame is kept or counted lost.
            stream_->CountReceivedFrames(1);
            ctl_->ProcessVideoFrame(packet);
            if (encoded_)
                encoded_->WriteVideoFrame(packet.data, uint32_t(packet.size), (packet.key_frame & 1) != 0,
                                          packet.time_ms, packet.composition_ms, packet.block);
            else
                raw_->WriteVideoFrame(packet.data, size_t(packet.size), packet.time_ms);
        } catch (const std::exception& e) {
            if (packet.type == device_db::media::Packet::Video && carriesVideo_) {
                stream_->CountDroppedFrames(Stage::Stream, 1, std::string("writing it failed: ") + e.what());
                return;
            }
            uint64_t held = 0;
            if (failures_.Allow(&held))
                OP_LOG(Error, "WriteMedia", tag_) << "exception: " << e.what() << utils::LogRepeats(held);
        }
    }

    void NotifyDroppedFrames(uint64_t count, const std::string& why) override {
        if (carriesVideo_) stream_->CountDroppedFrames(Stage::Source, count, why);
    }

    void NotifyKeyFrameDropped(const std::string& why) override {
        if (carriesVideo_ && encoded_) encoded_->KeyFrameDropped(why);
    }

    void NotifySessionStarted() override {
        if (carriesVideo_ && encoded_) encoded_->SessionStarted();
    }

    void NotifyCorrectedFrames(uint64_t count, const std::string& why) override {
        if (carriesVideo_) stream_->CountCorrectedFrames(count, why);
    }

    void NotifySkippedPackets(uint64_t count, const std::string& why) override {
        stream_->CountSkippedPackets(count, why);
    }

    void NotifyForeignPackets(uint64_t count) override { stream_->CountForeignPackets(count); }

    void NotifyFault(const std::string& fault) override {
        if (!carriesVideo_) return;
        // The journal gets the fault (an error) with the camera and its
        // address, as it gets the source's errors.
        if (!fault.empty())
            OP_LOG(Error, "NotifyFault", tag_) << "camera \"" << stream_->GetStreamHumanName() << "\" ("
                                               << utils::PrepareUrlForLogging(stream_->GetStreamURL()) << "): " << fault;
        else
            OP_LOG(Info, "NotifyFault", tag_) << "camera \"" << stream_->GetStreamHumanName()
                                              << "\": its pictures come through again";
        stream_->SetSourceFault(fault);
    }

    void NotifyError(const device_db::media::SourceError& error) override {
        // The journal gets this line (an error): it names the camera and the
        // address its source plays, as the source's own lines do.
        // No internal tag: the camera's name and address say which it is.
        const char* mend = error.code == device_db::media::SourceError::Connection
                               ? "check that the camera is on and answers at that address"
                           : error.code == device_db::media::SourceError::Credentials
                               ? "check the user and password in the camera's address"
                               : "check the camera and its address";
        ORV_LOG(stream, ::orvlog::Error) << "camera \"" << stream_->GetStreamHumanName() << "\" ("
                                         << utils::PrepareUrlForLogging(stream_->GetStreamURL())
                                         << "): error: " << error.code << ", msg: " << error.message << "; " << mend
                                         << (error.stopped ? " (it is tried again by itself)" : "");
        if (!carriesVideo_) return;
        failed_ = true;
        stream_->SourceFailed(error.code, error.message);
        // Offline at once, not at the stream watch's next look.
        if (error.stopped) stream_->SourceStopped();
    }

private:
    const std::string& tag_;
    bool carriesVideo_;
    MediaStream* stream_;
    MediaStreamEncodedBase* encoded_ = nullptr;
    MediaStreamRawBase* raw_ = nullptr;
    MediaStreamAudioBase* audio_ = nullptr;
    std::unique_ptr<FrameCtlBase> ctl_;
    utils::LogLimit failures_;  // sound frames that could not be written
    std::atomic<bool> failed_{false};  // an error since the last picture
};

}  // namespace

// ---- wrapper ----

MediaSourceWrapper::MediaSourceWrapper(const std::shared_ptr<MediaStream>& stream,
                                       const boost::shared_ptr<device_db::media::Source>& primary,
                                       const boost::shared_ptr<device_db::media::Source>& secondary,
                                       const AdvancedSettings& settings)
    : name_("msw:" + (stream ? stream->GetStreamName() : std::string())), stream_(stream) {
    primaryHandler_.reset(new SourceHandler(stream.get(), true, !secondary, name_, settings));
    primary_ = primary;
    if (secondary) {
        secondaryHandler_.reset(new SourceHandler(stream.get(), false, true, name_, AdvancedSettings()));
        secondary_ = secondary;
    }
    if (!stream_ || !primary_) throw std::runtime_error("MediaSourceWrapper invalid params");
}

MediaSourceWrapper::~MediaSourceWrapper() {
    if (!started_) return;
    try {
        primary_->Stop();
        if (secondary_) secondary_->Stop();
    } catch (const std::exception& e) {
        OP_LOG(Error, "~MediaSourceWrapper", name_) << "failed to stop: " << e.what();
    }
}

void MediaSourceWrapper::Start() {
    primary_->Start(primaryHandler_);
    if (secondary_) {
        try {
            secondary_->Start(secondaryHandler_);
        } catch (const std::exception& e) {
            OP_LOG(Error, "Start", name_) << "failed to start secondary media source: " << e.what();
        }
    }
    started_ = true;
}

void MediaSourceWrapper::Stop() {
    primary_->Stop();
    if (secondary_) secondary_->Stop();
    started_ = false;
}

// ---- manager ----

class MediaSourceManager::Private {
public:
    boost::shared_ptr<utils::mbus::MsgBus> bus;
    std::shared_ptr<device_db::ProtocolManager> protocols;
    StreamAllocator allocator;
    std::shared_ptr<cc_sniffer::Manager> sniffers;
    std::mutex lock;
    std::map<StreamKey, std::shared_ptr<MediaStream>> streams;
    // Streams taken out of service, kept until the manager goes.
    std::vector<std::shared_ptr<MediaStream>> retired;

    std::shared_ptr<MediaSourceWrapper> ReplaceSource(const StreamKey& key, const MediaSourceSettings& src,
                                                      bool timestampControl) {
        boost::shared_ptr<device_db::media::Source> primary = protocols->GetMediaSource(src.primary);
        if (!primary) {
            MGR_OP_LOG(Error, "ReplaceSource") << key << ": failed to get primary media source";
            return nullptr;
        }
        boost::shared_ptr<device_db::media::Source> secondary = SecondaryOf(src, "ReplaceSource");
        std::lock_guard<std::mutex> guard(lock);
        auto it = streams.find(key);
        if (it == streams.end()) {
            MGR_OP_LOG(Error, "ReplaceSource") << key << ": no such stream";
            return nullptr;
        }
        const bool raw = dynamic_cast<MediaStreamRawBase*>(it->second.get()) != nullptr;
        if (DeliversPictures(primary) != raw) {
            MGR_OP_LOG(Info, "ReplaceSource") << key << ": the new source delivers another kind";
            return nullptr;
        }
        MediaSourceWrapper::AdvancedSettings adv;
        adv.timestampControl = timestampControl;
        auto wrapper = std::make_shared<MediaSourceWrapper>(it->second, primary, secondary, adv);
        // An encoded stream names the address it plays (a raw one, as when added, none).
        if (!raw) it->second->SetStreamURL(src.primary.url);
        return wrapper;
    }

    bool RemoveStream(const StreamKey& key) {
        std::shared_ptr<MediaStream> stream;
        {
            std::lock_guard<std::mutex> guard(lock);
            auto it = streams.find(key);
            if (it == streams.end()) return false;
            stream = it->second;
            streams.erase(it);
            retired.push_back(stream);
        }
        stream->EndClients();
        // The stream object stays for those that still point at it; what it
        // buffered goes, back to the system.
        if (auto* buffered = dynamic_cast<MediaStreamBase*>(stream.get())) buffered->ResetBuffer();
        utils::ReleaseFreeMemory();
        MGR_OP_LOG(Info, "RemoveStream") << key << ": stream removed";
        return true;
    }

    static bool DeliversPictures(const boost::shared_ptr<device_db::media::Source>& source) {
        auto* caps = dynamic_cast<device_db::media::SourceWithCaps*>(source.get());
        return caps && caps->GetCaps() != 0;
    }

    boost::shared_ptr<device_db::media::Source> SecondaryOf(const MediaSourceSettings& src, const char* op) {
        boost::shared_ptr<device_db::media::Source> secondary;
        if (!src.secondary) return secondary;
        try {
            secondary = protocols->GetMediaSource(*src.secondary);
            if (!secondary) MGR_OP_LOG(Error, op) << "failed to get secondary media source";
        } catch (const std::exception& e) {
            MGR_OP_LOG(Error, op) << "failed to get secondary media source, err: " << e.what();
        }
        return secondary;
    }

    std::shared_ptr<MediaSourceWrapper> AddStreamWithSource(const MediaStreamSettings& s, const MediaSourceSettings& src) {
        boost::shared_ptr<device_db::media::Source> primary = protocols->GetMediaSource(src.primary);
        if (!primary) {
            MSM_LOG(Error) << "failed to get primary media source";
            return nullptr;
        }
        boost::shared_ptr<device_db::media::Source> secondary = SecondaryOf(src, "AddStreamWithSource");
        std::lock_guard<std::mutex> guard(lock);
        if (streams.count(s.key)) throw std::runtime_error("stream already exists");
        const StreamSettings copy = s;
        std::shared_ptr<MediaStream> stream =
            DeliversPictures(primary) ? CreateRaw(copy) : CreateEncoded(copy, src.primary);
        if (!stream) {
            MSM_LOG(Error) << "failed to create the stream";
            return nullptr;
        }
        if (!dynamic_cast<MediaStreamBase*>(stream.get())) throw std::runtime_error("failed to cast to base stream");
        MediaSourceWrapper::AdvancedSettings adv;
        adv.timestampControl = s.timestampControl;
        auto wrapper = std::make_shared<MediaSourceWrapper>(stream, primary, secondary, adv);
        streams[s.key] = stream;
        return wrapper;
    }

    std::shared_ptr<MediaStream> CreateEncoded(StreamSettings settings, const device_db::media::SourceSettings& src) {
        const std::string& url = src.url;
        if (settings.limits.hard == 0) settings.limits.hard = 10485760;
        if (settings.limits.soft == 0) settings.limits.soft = 10;
        // The buffer takes every frame its source takes, growing for them
        // from the size above.
        settings.limits.frameCap = device_db::media::VideoFrameCap(src.video_max_frame_size);
        std::shared_ptr<cc_sniffer::SnifferBase> sniffer;
        if (!settings.key.preview && sniffers) sniffer = sniffers->GetSniffer(settings.key.stream, QualityOf(settings.key));
        MediaStreamEncodedBase* made = allocator.NewStreamEncoded(settings, url, bus, sniffer);
        return Own(made);
    }

    std::shared_ptr<MediaStream> CreateRaw(StreamSettings settings) {
        if (settings.limits.hard == 0) settings.limits.hard = 262144;
        if (settings.limits.soft == 0) settings.limits.soft = 5;
        return Own(allocator.NewStreamRaw(settings, bus));
    }

    static std::shared_ptr<MediaStream> Own(MediaStreamBase* made) {
        std::shared_ptr<MediaStreamBase> owner(made);
        auto* stream = dynamic_cast<MediaStream*>(made);
        if (!stream) return nullptr;
        return std::shared_ptr<MediaStream>(owner, stream);
    }
};

MediaSourceManager::MediaSourceManager(const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                                       const std::shared_ptr<device_db::ProtocolManager>& protocols,
                                       const std::shared_ptr<cc_sniffer::Manager>& sniffers)
    : d_(new Private) {
    d_->bus = bus;
    d_->protocols = protocols;
    d_->sniffers = sniffers;
    if (!protocols) throw std::invalid_argument("MediaSourceManager: no protocol manager");
}

MediaSourceManager::~MediaSourceManager() = default;

StreamAllocator& MediaSourceManager::GetAllocator() { return d_->allocator; }

std::shared_ptr<MediaSourceWrapper> MediaSourceManager::ReplaceSource(const StreamKey& key,
                                                                      const MediaSourceSettings& source,
                                                                      bool timestampControl) {
    try {
        return d_->ReplaceSource(key, source, timestampControl);
    } catch (const std::exception& e) {
        MGR_OP_LOG(Error, "ReplaceSource") << "stream: " << key << ", exception: " << e.what();
        return nullptr;
    }
}

bool MediaSourceManager::RemoveStream(const StreamKey& key) { return d_->RemoveStream(key); }

std::shared_ptr<MediaSourceWrapper> MediaSourceManager::AddStreamWithSource(const MediaStreamSettings& stream,
                                                                            const MediaSourceSettings& source) {
    try {
        return d_->AddStreamWithSource(stream, source);
    } catch (const std::exception& e) {
        MSM_LOG(Error) << "stream: " << stream.key << ", exception: " << e.what();
        return nullptr;
    }
}

}  // namespace cc_stream
