#include "detectors/sound_detector_manager.h"

#include <atomic>
#include <cstdlib>
#include <map>

#include <MediaCodec/AudioHelpers.h>
#include <cc_jsoncmd/cc_info_subscribe.h>
#include <cc_streams/preview_stream.h>
#include <device_db/event.h>
#include <event_storage/ch_handler.h>
#include <utils/async_task.h>
#include <utils/legacy/thread.h>
#include <utils/mbus/msgbus.h>
#include <utils/mutex.h>
#include <utils/time.h>

#include "md_log.h"

#define SND_LOG(sev) ORV_LOG(utils, ::orvlog::sev) << "<sound_detector_manager> "

const char* const CSoundDetectorManager::kContextName = "SoundManCtx";

namespace {

struct SoundDetectorStartData {
    std::shared_ptr<utils::mbus::SbsId> subscription = std::make_shared<utils::mbus::SbsId>();
    int32_t clients = 0;
    int32_t level = 0;
    std::weak_ptr<CPreviewStreamCallback> callback;
};

struct SoundDetectorData {
    utils::StreamId stream;
    double threshold = 0.02;
    cc_stream::EncodedStream::Position position;
    std::shared_ptr<cc_stream::MediaReader<cc_stream::EncodedStream>> reader;
    CAudioResamplerHelper resampler;
    bool resamplerReady = false;
    std::shared_ptr<cc_eventsrc::StreamChHandler> handler;
    std::weak_ptr<CPreviewStreamCallback> callback;
};

}  // namespace

class CSoundDetectorManager::Private {
public:
    Private(CSoundDetectorManager* owner, const boost::shared_ptr<utils::mbus::MsgBus>& b, AudioReaderSource r)
        : self(owner), bus(b), readers(std::move(r)) {}

    utils::mbus::HandlerResult OnStreamConnInfoMsg(const boost::shared_ptr<utils::mbus::Msg>& msg,
                                                   const cc_msg::StreamMeta& meta, bool connected);
    bool StartSoundDetectorForceUnsafe(const utils::StreamId& stream, int level,
                                       const std::weak_ptr<CPreviewStreamCallback>& callback);
    void StopSoundDetectorForce(const utils::StreamId& stream);
    void ProcessorThread();
    // False when the detector was skipped for this pass.
    bool ReadDetector(SoundDetectorData& d, int& peak);

    CSoundDetectorManager* self;
    utils::ThreadMutex mutex;
    boost::shared_ptr<utils::AsyncTaskResult> task;
    std::atomic<bool> stop{false};
    boost::shared_ptr<utils::mbus::MsgBus> bus;
    AudioReaderSource readers;
    std::map<utils::StreamId, std::shared_ptr<SoundDetectorData>> detectors;
    std::map<utils::StreamId, SoundDetectorStartData> requests;
    std::atomic<int> periodMs{500};
    CConditionWait wake;
};

CSoundDetectorManager::CSoundDetectorManager(const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                                             AudioReaderSource readers)
    : d_(new Private(this, bus, std::move(readers))) {
    if (bus) {
        const utils::mbus::Result r = bus->CreateContext(kContextName, boost::optional<unsigned long>(200UL), utils::mbus::GroupParams::OverflowPolicy(0));
        if (!r) SND_LOG(Error) << "CSoundDetectorManager: failed to create context " << kContextName << ": " << r;
    }
}

CSoundDetectorManager::~CSoundDetectorManager() {
    if (d_->task) Destroy();
    if (d_->bus) d_->bus->RemoveContext(kContextName, true);
}

void CSoundDetectorManager::SetPeriodForTests(int ms) { d_->periodMs = ms; }

bool CSoundDetectorManager::Create() {
    d_->stop = false;
    d_->wake.ResetCondition();
    Private* d = d_.get();
    d_->task = utils::InvokeAsyncTask([d] { d->ProcessorThread(); });
    return true;
}

void CSoundDetectorManager::Destroy() {
    SND_LOG(Debug) << "Destroy begin";
    d_->stop = true;
    d_->wake.SetCondition();
    if (d_->task) d_->task->Wait();
    d_->task.reset();
    StopAllSoundDetectors();
    {
        CMutexLocker lock(&d_->mutex);
        d_->requests.clear();
    }
    SND_LOG(Debug) << "Destroy end";
}

bool CSoundDetectorManager::StartSoundDetector(const utils::StreamId& stream) {
    {
        CMutexLocker lock(&d_->mutex);
        SoundDetectorStartData& req = d_->requests[stream];
        const int32_t old = req.clients++;
        if (old != 0) {
            SND_LOG(Info) << "StartSoundDetector: sound detector is already started " << stream;
            return true;
        }
        Private* d = d_.get();
        *req.subscription = cc_msg::SubscribeStreamConnState(
            d_->bus, kContextName,
            [d](const boost::shared_ptr<utils::mbus::Msg>& m, const cc_msg::StreamMeta& meta, bool on) {
                return d->OnStreamConnInfoMsg(m, meta, on);
            },
            stream, StreamQuality(1), true);
    }
    SND_LOG(Info) << "StartSoundDetector: subscribe. " << stream << ", this=0x" << std::hex
                  << reinterpret_cast<uintptr_t>(this) << std::dec;
    return true;
}

void CSoundDetectorManager::StopSoundDetector(const utils::StreamId& stream) {
    std::shared_ptr<utils::mbus::SbsId> gone;
    {
        CMutexLocker lock(&d_->mutex);
        SoundDetectorStartData& req = d_->requests[stream];
        if (req.clients == 0) {
            SND_LOG(Info) << "StopSoundDetector: sound detector not started " << stream;
            return;
        }
        if (--req.clients != 0) {
            SND_LOG(Info) << "StopSoundDetector: "
                          << "sound detector not stopped, we still have clients for current detector. " << stream;
            return;
        }
        gone = req.subscription;
        req.subscription = std::make_shared<utils::mbus::SbsId>();
    }
    gone->Unsubscribe();
    gone.reset();
    SND_LOG(Info) << "StopSoundDetector: unsubscribe. " << stream << ", this=0x" << std::hex
                  << reinterpret_cast<uintptr_t>(this) << std::dec;
    d_->StopSoundDetectorForce(stream);
}

bool CSoundDetectorManager::UpdateSoundDetector(const utils::StreamId& stream, int level,
                                                const std::weak_ptr<CPreviewStreamCallback>& callback) {
    if (unsigned(level) >= 101) {
        SND_LOG(Warning) << "UpdateSoundDetector: wrong level " << "value" << "=" << level;
        return false;
    }
    level = std::max(level, 2);
    CMutexLocker lock(&d_->mutex);
    SoundDetectorStartData& req = d_->requests[stream];
    req.level = level;
    req.callback = callback;
    auto it = d_->detectors.find(stream);
    if (it != d_->detectors.end()) {
        it->second->threshold = level / 100.0;
        it->second->callback = callback;
    }
    return true;
}

void CSoundDetectorManager::StopAllSoundDetectors() {
    std::vector<std::shared_ptr<utils::mbus::SbsId>> gone;
    {
        CMutexLocker lock(&d_->mutex);
        d_->detectors.clear();
        for (auto& e : d_->requests) {
            e.second.clients = 0;
            gone.push_back(e.second.subscription);
            e.second.subscription = std::make_shared<utils::mbus::SbsId>();
        }
    }
    for (auto& s : gone) s->Unsubscribe();
}

utils::mbus::HandlerResult CSoundDetectorManager::Private::OnStreamConnInfoMsg(
    const boost::shared_ptr<utils::mbus::Msg>&, const cc_msg::StreamMeta& meta, bool connected) {
    const int quality = meta.quality ? int(*meta.quality) : 0;
    if (connected) {
        SND_LOG(Info) << "OnEventStreamConnected: " << meta.id << ", quality=" << quality;
        CMutexLocker lock(&mutex);
        SoundDetectorStartData& req = requests[meta.id];
        if (req.clients != 0 && StartSoundDetectorForceUnsafe(meta.id, req.level, req.callback))
            SND_LOG(Info) << "OnEventStreamConnected: sound detector started success! " << meta.id;
    } else {
        SND_LOG(Info) << "OnEventStreamDisconnected: " << meta.id << ", quality=" << quality;
        StopSoundDetectorForce(meta.id);
    }
    return utils::mbus::kKeepSubscription;
}

bool CSoundDetectorManager::Private::StartSoundDetectorForceUnsafe(
    const utils::StreamId& stream, int level, const std::weak_ptr<CPreviewStreamCallback>& callback) {
    if (level == 0) {
        SND_LOG(Info) << "StartSoundDetector: Detection level not configured! " << stream;
        return false;
    }
    std::shared_ptr<cc_stream::MediaReader<cc_stream::EncodedStream>> reader =
        readers ? readers(cc_stream::StreamKey(stream, StreamQuality(1), false)) : nullptr;
    if (!reader) {
        SND_LOG(Error) << "StartSoundDetector: failed to create audio reader! " << stream;
        return false;
    }
    if (detectors.count(stream)) return true;
    auto d = std::make_shared<SoundDetectorData>();
    d->stream = stream;
    d->threshold = std::max(level, 2) / 100.0;
    d->reader = reader;
    d->handler = cc_eventsrc::MakeHandler(bus, stream, boost::none);
    d->callback = callback;
    detectors.emplace(stream, d);
    return true;
}

void CSoundDetectorManager::Private::StopSoundDetectorForce(const utils::StreamId& stream) {
    std::shared_ptr<SoundDetectorData> gone;
    CMutexLocker lock(&mutex);
    auto it = detectors.find(stream);
    if (it == detectors.end()) {
        SND_LOG(Warning) << "StopSoundDetector: " << stream << " not found";
        return;
    }
    gone = it->second;
    detectors.erase(it);
    if (gone->reader) gone->reader->Cancel();
}

bool CSoundDetectorManager::Private::ReadDetector(SoundDetectorData& d, int& peak) {
    for (;;) {
        if (!d.reader || d.reader->IsCancelled()) return true;
        cc_stream::MoveResult r = d.reader->TryNext(d.position);
        if (r == cc_stream::InvalidPosition) {
            SND_LOG(Info) << "ProcessNextSoundStream: Update reader";
            r = d.reader->Update(d.position, utils::BufferOffsetMs(0));
            if (r == cc_stream::InvalidPosition) {
                SND_LOG(Error) << "ProcessNextSoundStream: GetAudioFrame error!";
                return false;
            }
        }
        if (r == cc_stream::NoFrame) return true;
        if (r == cc_stream::NewSession) {
            d.resampler.Destroy();
            d.resamplerReady = false;
            const cc_stream::AudioParams a = d.position.GetData().audio;
            AUDIO_FORMAT in{a.sampleRate, a.channels, a.sampleFormat};
            AUDIO_FORMAT out{8000, 1, 2};
            if (a.channels == 0 || a.sampleRate == 0 || !d.resampler.Create(&in, &out, 88200)) {
                SND_LOG(Warning) << "ProcessNextSoundStream: create resampler error " << d.stream << " (rate "
                                 << a.sampleRate << ", channels " << a.channels << ", format " << a.sampleFormat
                                 << ")";
                return false;
            }
            d.resamplerReady = true;
        }
        cc_stream::EncodedStream::LockedReader pin = d.position.Lock();
        if (!pin.IsValid()) continue;
        const cc_stream::EncodedStream::Packet p = pin.GetData();
        const uint8_t* out = nullptr;
        uint32_t outLength = 0;
        if (!d.resamplerReady || !p.data.data ||
            !d.resampler.Resample(p.data.data, uint32_t(p.data.size), out, outLength)) {
            SND_LOG(Warning) << "ProcessNextSoundStream: audio resample error!";
            return false;
        }
        for (uint32_t i = 0; i + 1 < outLength; i += 2) {
            const int s = int16_t(uint16_t(out[i]) | uint16_t(out[i + 1]) << 8);
            peak = std::max(peak, std::abs(s));
        }
    }
}

void CSoundDetectorManager::Private::ProcessorThread() {
    for (;;) {
        uint32_t timedOut = 0;
        wake.WaitCondition(periodMs.load(), &timedOut);
        if (stop) break;
        CMutexLocker lock(&mutex);
        utils::StreamId last;
        bool first = true;
        for (;;) {
            auto it = first ? detectors.begin() : detectors.upper_bound(last);
            if (it == detectors.end()) break;
            first = false;
            last = it->first;
            std::shared_ptr<SoundDetectorData> d = it->second;
            int peak = 0;
            if (!ReadDetector(*d, peak)) continue;
            const double level = peak * 0.000030517578125;
            if (level >= d->threshold) {
                const int64_t time = d->position.GetData().data.frameTime;
                lock.Unlock();
                device_db::event::Event event("sound", time);
                if (d->handler) d->handler->Handle(event);
                lock.Lock();
            }
            if (std::shared_ptr<CPreviewStreamCallback> cb = d->callback.lock())
                cb->OnPreviewAudioDetection(level, d->threshold);
        }
    }
    SND_LOG(Debug) << "ProcessorThread: thread is finished";
}
