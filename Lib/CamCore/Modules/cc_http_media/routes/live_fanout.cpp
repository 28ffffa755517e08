// One reader and one FLV packing per camera stream, for all its live viewers.
#include "cc_http_media/live_fanout.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>

#include <json/reader.h>

#include <cc_http/converter_info.h>
#include <cc_streams/camera_names.h>
#include <flv/codec_names.h>
#include <flv/flvstream.h>
#include <utils/async_task.h>
#include <utils/time.h>

#include "media_log.h"

namespace cc_http_backend {

#define SOURCE_LOG(sev, op) ORV_LOG(cc_http_media, ::orvlog::sev) << "<" << req_.name << "> " << (op) << ": "

namespace {

// The longest the timer sleeps with nothing due: a reader that does not
// report its stop is found stopped within this.
const int64_t kIdleTickMs = 1000;

// Direct writes of a pass made together: few enough that the viewers told
// what their writes took are still in the cache (with their sockets' work
// between), enough that a submission carries many.
const size_t kSendsPerGroup = 64;

// Packets kept for reuse per source, and the largest buffer kept.
const size_t kKeptPackets = 8;
const size_t kKeptPacketBytes = 512 * 1024;

std::mutex& RegistryMutex() {
    static std::mutex m;
    return m;
}

// A shared source by its key, and its address, which tells an entry apart
// without taking a reference to it.
struct Registered {
    std::weak_ptr<LiveSource> source;
    const LiveSource* address = nullptr;
};

std::map<std::string, Registered>& Registry() {
    static std::map<std::string, Registered> r;
    return r;
}

// Requests that want the same bytes of the same server share a source.
std::string KeyOf(const LiveSourceRequest& r) {
    std::string key(reinterpret_cast<const char*>(&r.request), sizeof(r.request));
    key += r.transcodeVideo ? 'v' : '-';
    key += r.transcodeAudio ? 'a' : '-';
    key += r.debug ? 'd' : '-';
    const auto hooks = reinterpret_cast<uintptr_t>(r.hooks.get());
    key.append(reinterpret_cast<const char*>(&hooks), sizeof(hooks));
    // Converted sound of other channels is another converter's, and its
    // viewers' metadata says them.
    const uint32_t channels = r.info.audio ? r.info.audio->format.channels : 0;
    key.append(reinterpret_cast<const char*>(&channels), sizeof(channels));
    return key;
}

// The channels writer's sound tags say (players take them from the tags):
// the reader's sound's, else those the view's converted sound is made with,
// as its parameters may reach the source after the first picture (their
// converter has not delivered yet).
void SetTagChannels(FLVStreamWriter& writer, const LiveSourceRequest& r, const cc_stream::AudioParams& sound) {
    uint32_t channels = 0;
    if (sound.codec != -1 && r.request.audioCodec == sound.codec)
        channels = sound.channels;
    else if (r.transcodeAudio && r.info.audio)
        channels = r.info.audio->format.channels;
    if (channels > 0)
        writer.setAudioChannels(int(channels));
}

void Unregister(const std::string& key, const LiveSource* source) {
    if (key.empty())
        return;
    // Without a reference: one taken here could become the last while the
    // owners let go, and destroy the source on the calling thread, which is
    // often its reader's own (a frame that found no viewer left), inside the
    // reader's call.
    std::lock_guard<std::mutex> l(RegistryMutex());
    auto it = Registry().find(key);
    if (it != Registry().end() && (it->second.address == source || it->second.source.expired()))
        Registry().erase(it);
}

int FlvVideoCodec(int32_t codec) {
    switch (codec) {
        case Codecs::Video::FLV: return VideoCodecH263;
        case Codecs::Video::MPEG4: return VideoCodecMPEG4;
        case Codecs::Video::H264: return VideoCodecH264;
        case Codecs::Video::H265: return VideoCodecH265;
        default: return -1;
    }
}

int FlvAudioCodec(int32_t codec) {
    switch (codec) {
        case Codecs::Audio::AMRNB: return AudioCodecAMRNB;
        case Codecs::Audio::AMRWB: return AudioCodecAMRWB;
        case Codecs::Audio::AAC: return AudioCodecAAC;
        case Codecs::Audio::MP3: return AudioCodecMP3;
        case Codecs::Audio::PCMU: return AudioCodecG711U;
        case Codecs::Audio::PCMA: return AudioCodecG711A;
        default: return -1;
    }
}

thread_local FanoutSends* t_sends = nullptr;
// The rooms of this thread's passes (a deque: taking one more keeps the
// others where they are), and how many are taken.
thread_local std::deque<FanoutSends::Room> t_rooms;
thread_local size_t t_roomsTaken = 0;

// While viewer i of a pass is called, the next ones' state comes into the
// cache: the one after next's first line, whose table names the next one's
// Prefetch.
void PrefetchAfter(const std::vector<LiveViewer*>& viewers, size_t i) {
    if (i + 2 < viewers.size())
        __builtin_prefetch(viewers[i + 2]);
    if (i + 1 < viewers.size())
        viewers[i + 1]->Prefetch();
}

// Whether the request's camera stream delivers now. What it holds once its
// source stopped or was replaced is no longer the camera's present: a viewer
// then waits for the next key frame.
bool Delivering(const LiveSourceRequest& r) {
    if (!r.hooks->getVideoStream)
        return false;
    const cc_stream::StreamKey& key = r.info.key;
    const auto stream = r.hooks->getVideoStream(key.stream, key.quality ? int(*key.quality) : 1);
    return stream && stream->connected;
}

}  // namespace

FanoutSends::FanoutSends(size_t expected) : outer_(t_sends), firstRoom_(t_roomsTaken) {
    t_sends = this;
    sends_.reserve(expected);
    viewers_.reserve(expected);
}

FanoutSends::~FanoutSends() {
    if (open_)
        t_sends = outer_;
    t_roomsTaken = firstRoom_;
}

FanoutSends::Room& FanoutSends::TakeRoom() {
    if (t_roomsTaken == t_rooms.size())
        t_rooms.emplace_back();
    return t_rooms[t_roomsTaken++];
}

FanoutSends* FanoutSends::Current() { return t_sends; }

void FanoutSends::Add(LiveViewer* viewer, http_backend::HttpSession& session,
                      const std::vector<http_backend::HttpSession::Bytes>& ranges) {
    http_backend::DirectSend s;
    s.session = &session;
    s.ranges = &ranges;
    sends_.push_back(s);
    viewers_.push_back(viewer);
}

void FanoutSends::Flush() {
    if (open_)
        t_sends = outer_;
    open_ = false;
    WriteAdded();
}

void FanoutSends::FlushFull() {
    if (sends_.size() >= kSendsPerGroup)
        WriteAdded();
}

void FanoutSends::WriteAdded() {
    if (sends_.empty())
        return;
    // A viewer told what its write took writes anything more alone.
    FanoutSends* const pass = t_sends;
    t_sends = outer_;
    http_backend::TrySendChunksNowMany(sends_);
    for (size_t i = 0; i < viewers_.size(); ++i)
        viewers_[i]->OnSent(sends_[i].sent);
    sends_.clear();
    viewers_.clear();
    t_roomsTaken = firstRoom_;  // told, the viewers have let their rooms go
    t_sends = pass;
}

LiveSource::LiveSource(const LiveSourceRequest& request, std::string key) : req_(request), key_(std::move(key)) {}

LiveSource::~LiveSource() {
    Unregister(key_, this);
    boost::shared_ptr<utils::AsyncTimerCtl> timer;
    {
        std::lock_guard<std::mutex> l(mutex_);
        timer.swap(timer_);
    }
    // Waits for a running tick, unless this is the tick's own thread.
    timer.reset();
    if (reader_) {
        reader_->Cancel();
        reader_->WaitForFinished();
        ORV_LOG(cc_http_media, ::orvlog::Info) << "the live view of "
                                               << cc_stream::CameraText(utils::StreamId::FromInt(req_.request.stream))
                                               << " ends, " << skips_.Text();
    }
}

std::shared_ptr<LiveSource> LiveSource::Join(const LiveSourceRequest& request, LiveViewer* viewer) {
    // Only a live start can be shared: any other start position is a
    // viewer's own.
    const bool shared = request.request.frameTime == -1;
    const std::string key = shared ? KeyOf(request) : std::string();
    const bool delivering = Delivering(request);
    std::shared_ptr<LiveSource> ended;  // released after the registry lock
    std::shared_ptr<LiveSource> source;
    {
        std::lock_guard<std::mutex> l(RegistryMutex());
        if (shared) {
            auto it = Registry().find(key);
            if (it != Registry().end())
                source = it->second.source.lock();
            if (source) {
                std::lock_guard<std::mutex> sl(source->mutex_);
                if (!source->ended_) {
                    const int64_t now = utils::GetMonotonicTimeInMs();
                    // The viewer starts from the source's latest key frame,
                    // as if it had come with it, in one call: the group
                    // holds the packets held for the others, which the next
                    // pass does not hand to it again, so that a join costs
                    // its own packets and not a pass over every viewer.
                    viewer->seenSeq_ = source->lastSeq_;
                    FanoutState state = source->StateLocked(now);
                    int64_t writeDue = std::numeric_limits<int64_t>::max();
                    state.writeDue = &writeDue;
                    const std::vector<FanoutPacketPtr>& group = source->group_;
                    const bool stays =
                        !delivering || group.empty() || viewer->OnPackets(group.data(), group.size(), state);
                    if (stays) {
                        source->viewers_.push_back(viewer);
                        // The next packet comes to all once the newcomer
                        // writes it: at once when it has not started.
                        if (!delivering || group.empty())
                            writeDue = now;
                        source->writeDue_ = std::min(source->writeDue_, writeDue);
                    }
                    // The timer looks at once only when the newcomer needs
                    // it before its next look, or the audience has crossed
                    // the batching threshold: a pass over every viewer per
                    // viewer that joins costs the square of the audience.
                    const int64_t interval = source->WriteIntervalLocked();
                    if (interval != state.writeIntervalMs ||
                        (stays && viewer->NextTick(now, interval) < source->timerDue_)) {
                        source->timerDue_ = now;
                        source->WakeTimerLocked();
                    }
                    return source;
                }
            }
            ended = std::move(source);
        }
        source = std::make_shared<LiveSource>(request, key);
        viewer->seenSeq_ = 0;
        source->viewers_.push_back(viewer);
        if (shared)
            Registry()[key] = Registered{source, source.get()};
    }
    if (!source->Start(delivering)) {
        {
            std::lock_guard<std::mutex> l(source->mutex_);
            source->ended_ = true;
            source->viewers_.clear();
        }
        Unregister(key, source.get());
        return nullptr;
    }
    return source;
}

bool LiveSource::Start(bool fromBuffer) {
    if (!req_.hooks->makeReader) {
        ORV_LOG_WARNING(cc_http_media) << "RunReader: no media readers in this server";
        return false;
    }
    std::unique_ptr<MediaReader> reader = req_.hooks->makeReader(*this, req_.name);
    if (!reader)
        return false;
    MediaReader* r = reader.get();
    // The reader's task has ended before this source goes: its destructor
    // waits for it.
    r->SetOnStopped([this] { OnReaderStopped(); });
    {
        std::lock_guard<std::mutex> l(mutex_);
        reader_ = std::move(reader);
    }
    const bool ring = fromBuffer && req_.request.frameTime == -1;
    if (!(ring ? r->RunLive(req_.hooks->liveRingMs, req_.info) : r->Run(req_.request.frameTime, req_.info, false)))
        return false;
    std::weak_ptr<LiveSource> weak = shared_from_this();
    // The first tick comes at once and says when the next is due.
    auto timer = utils::StartAsyncTimer(0, unsigned(kIdleTickMs), [weak](unsigned* pauseMs) {
        std::shared_ptr<LiveSource> self = weak.lock();
        if (!self)
            return false;
        *pauseMs = self->Tick();
        return true;
    });
    std::lock_guard<std::mutex> l(mutex_);
    timer_ = timer;
    return true;
}

void LiveSource::Leave(LiveViewer* viewer, bool wait) {
    bool last = false;
    {
        std::unique_lock<std::mutex> l(mutex_);
        // A viewer that End let go is not asked to rejoin once it has left,
        // and one being asked is left only when that call has returned.
        rejoining_.erase(std::remove(rejoining_.begin(), rejoining_.end(), viewer), rejoining_.end());
        if (wait)
            called_.wait(l, [&] { return calling_ != viewer; });
        auto it = std::find(viewers_.begin(), viewers_.end(), viewer);
        if (it == viewers_.end())
            return;
        *it = viewers_.back();
        viewers_.pop_back();
        if (viewers_.empty()) {
            ended_ = true;
            StopLocked();
            last = true;
        } else if (viewers_.size() == req_.hooks->liveBatchViewers) {
            WakeTimerLocked();  // the write interval has changed
        }
    }
    if (last)
        Unregister(key_, this);
}

size_t LiveSource::SourceCount() {
    std::lock_guard<std::mutex> l(RegistryMutex());
    size_t n = 0;
    for (auto& kv : Registry())
        n += !kv.second.source.expired();
    return n;
}

size_t LiveSource::ViewerCount() {
    std::lock_guard<std::mutex> l(mutex_);
    return viewers_.size();
}

void LiveSource::StopLocked() {
    if (stopped_)
        return;
    stopped_ = true;
    if (reader_)
        reader_->Cancel();
}

FanoutState LiveSource::StateLocked(int64_t now) {
    FanoutState s;
    s.tagWriter = tagWriter_.get();
    s.request = &req_.request;
    s.flvVideo = flvVideo_;
    s.flvAudio = flvAudio_;
    s.videoConfig = &videoConfig_;
    s.audioConfig = &audioConfig_;
    s.now = now;
    s.writeIntervalMs = WriteIntervalLocked();
    s.queueBytes = QueueBytesLocked();
    return s;
}

uint64_t LiveSource::QueueBytesLocked() const {
    // A camera whose key frames are megabytes large (4K, 8K) needs room for
    // one group of pictures, whatever the configured limit.
    return std::max<uint64_t>(req_.hooks->liveQueueBytes, 3 * largestKey_);
}

int64_t LiveSource::WriteIntervalLocked() const {
    const MediaHooks& h = *req_.hooks;
    return viewers_.size() > h.liveBatchViewers ? std::max<int64_t>(h.liveWriteIntervalMs, 0) : 0;
}

void LiveSource::WakeTimerLocked() {
    if (timer_)
        timer_->Wake();
}

void LiveSource::OnReaderStopped() {
    std::lock_guard<std::mutex> l(mutex_);
    readerStopped_ = true;
    if (!ended_)
        WakeTimerLocked();
}

unsigned LiveSource::Tick() {
    const int64_t now = utils::GetMonotonicTimeInMs();
    int64_t due = now + kIdleTickMs;
    bool unregister = false, gone = false;
    {
        std::lock_guard<std::mutex> l(mutex_);
        if (!ended_ && reader_ && (readerStopped_ || !reader_->IsRunning())) {
            // The reader stopped on its own (the camera went, or a worker
            // behind it failed): nothing more comes, so its viewers are ended
            // rather than left waiting; one that has not started yet tries a
            // new source.
            ended_ = true;
            gone = true;
        }
        const int64_t interval = WriteIntervalLocked();
        // A source that goes on asks each viewer when it is due in the same
        // call: one visit of each viewer per tick, which first hands it what
        // was held (its tick writes them).
        const bool goesOn = !ended_;
        FanoutState state = StateLocked(now);
        int64_t flushDue = std::numeric_limits<int64_t>::max(), writeDue = flushDue;
        state.flushDue = &flushDue;
        state.more = true;
        FanoutSends sends(viewers_.size());
        for (size_t i = 0; i < viewers_.size();) {
            PrefetchAfter(viewers_, i);
            LiveViewer* v = viewers_[i];
            int64_t next = due, writes = now;
            const size_t seen = HeldSeenLocked(*v);
            const FanoutPacketPtr* unseen = held_.data() + seen;
            const size_t n = held_.size() - seen;
            if (goesOn ? v->OnPacketsTickNext(unseen, n, state, next, writes)
                       : (n == 0 || v->OnPackets(unseen, n, state)) && v->OnTick(now, interval)) {
                due = std::min(due, next);
                writeDue = std::min(writeDue, writes);
                ++i;
            } else {
                viewers_[i] = viewers_.back();
                viewers_.pop_back();
            }
            sends.FlushFull();
        }
        sends.Flush();
        held_.clear();
        writeDue_ = writeDue;
        if (viewers_.empty() && !stopped_) {
            ended_ = unregister = true;
            StopLocked();
        }
        timerDue_ = std::max(due, now + 1);
    }
    if (gone)
        End(LiveViewer::End::ReaderEnded, MediaMeta());
    else if (unregister)
        Unregister(key_, this);
    // A viewer that is due already is looked at again soon, not at once.
    return unsigned(std::max<int64_t>(due - now, 1));
}

void LiveSource::End(LiveViewer::End why, const MediaMeta& meta) {
    Unregister(key_, this);
    {
        std::lock_guard<std::mutex> l(mutex_);
        // The viewers have what came before the end.
        if (!held_.empty() && !ended_) {
            int64_t flushDue = std::numeric_limits<int64_t>::max();
            DeliverLocked(nullptr, utils::GetMonotonicTimeInMs(), &flushDue);
        }
        ended_ = true;
        for (LiveViewer* v : viewers_)
            if (v->OnSourceEnded(why, meta))
                rejoining_.push_back(v);
        viewers_.clear();
        StopLocked();
    }
    // Rejoining takes a new source, so it is called outside the lock; a
    // viewer leaving meanwhile waits in Leave until its call is over.
    for (;;) {
        LiveViewer* v = nullptr;
        {
            std::lock_guard<std::mutex> l(mutex_);
            if (rejoining_.empty())
                break;
            v = rejoining_.front();
            rejoining_.erase(rejoining_.begin());
            calling_ = v;
        }
        v->Rejoin();
        {
            std::lock_guard<std::mutex> l(mutex_);
            calling_ = nullptr;
        }
        called_.notify_all();
    }
}

bool LiveSource::ContinueAfterParamsChanged(const MediaMeta& meta) {
    const char* op = "ContinueAfterParamsChanged";
    if (meta.videoCodec != -1) {
        const bool complete = videoParams_.codec != -1 && videoParams_.width != 0 && videoParams_.height != 0;
        const bool resized = int32_t(meta.width) != videoParams_.width || int32_t(meta.height) != videoParams_.height;
        if (complete && meta.videoCodec == videoParams_.codec && resized && !req_.transcodeVideo) {
            // The camera's pictures pass as they are: the key frame of the
            // new size brings its parameter sets, and the writer puts a new
            // sequence header before it, which players take in the same
            // stream.
            SOURCE_LOG(Info, op) << "the picture size changed from " << videoParams_.width << " x "
                                 << videoParams_.height << " to " << meta.width << " x " << meta.height
                                 << "; the live view goes on with a new sequence header";
            videoParams_ = cc_stream::VideoParams(meta.videoCodec, int32_t(meta.width), int32_t(meta.height));
        } else if (complete && (meta.videoCodec != videoParams_.codec || resized)) {
            End(LiveViewer::End::VideoChanged, meta);
            return false;
        }
        if (!complete) {
            videoParams_ = cc_stream::VideoParams(meta.videoCodec, int32_t(meta.width), int32_t(meta.height));
            SOURCE_LOG(Debug, op) << "Params changed, new video params, codec = " << meta.videoCodec
                                  << ", size = " << meta.width << " x " << meta.height;
        }
    }
    if (meta.audioCodec == -1)
        return true;
    if (audioParams_.codec == -1) {
        audioParams_.codec = meta.audioCodec;
        audioParams_.sampleRate = meta.sampleRate;
        audioParams_.channels = meta.channels;
        audioParams_.sampleFormat = uint32_t(meta.sampleFormat);
        SOURCE_LOG(Debug, op) << "Params changed, new audio params, codec = " << meta.audioCodec
                              << ", channels = " << meta.channels << ", rate = " << meta.sampleRate
                              << ", format = " << meta.sampleFormat;
        if (writer_)
            SetTagChannels(*writer_, req_, audioParams_);
        return true;
    }
    if (meta.audioCodec == audioParams_.codec && meta.sampleRate == audioParams_.sampleRate &&
        meta.channels == audioParams_.channels && uint32_t(meta.sampleFormat) == audioParams_.sampleFormat)
        return true;
    End(LiveViewer::End::AudioChanged, meta);
    return false;
}

bool LiveSource::CheckFrame(const MediaMeta&) { return true; }

bool LiveSource::ParseFakeKeyFrame(const MediaPacket& packet) {
    const bool marker = packet.width == 666 && packet.height == 666;
    const bool json = packet.size > 2 && packet.size <= 199 && packet.data[0] == '{' &&
                      (packet.data[packet.size - 2] == '{' || packet.data[packet.size - 2] == '\n');
    if (packet.mediaType != 0 || !packet.key || !(marker || json))
        return false;
    // Its values count until the stream's first frame has set the codecs.
    if (!writer_) {
        const char* begin = reinterpret_cast<const char*>(packet.data);
        const char* end = static_cast<const char*>(std::memchr(begin, 0, packet.size));
        if (!end)
            end = begin + packet.size;
        Json::Value v;
        Json::CharReaderBuilder b;
        std::unique_ptr<Json::CharReader> reader(b.newCharReader());
        std::string errors;
        if (!reader->parse(begin, end, &v, &errors) || !v.isObject()) {
            ORV_LOG_WARNING(cc_http_media) << "ParseFakeKeyFrame" << ": " << "Could not parse fake metadata";
        } else {
            auto number = [&v](const char* key, auto& field) {
                if (v[key].isIntegral())
                    field = static_cast<std::remove_reference_t<decltype(field)>>(v[key].asInt64());
            };
            number("width", req_.request.width);
            number("height", req_.request.height);
            number("vcodec", req_.request.videoCodec);
            number("acodec", req_.request.audioCodec);
            number("sample_rate", req_.request.audioSampleRate);
        }
    }
    return true;
}

void LiveSource::CreateWriter() {
    const int video = FlvVideoCodec(req_.request.videoCodec);
    const int audio = FlvAudioCodec(req_.request.audioCodec);
    const std::string build = req_.hooks->buildType ? req_.hooks->buildType() : std::string("unknown");
    writer_.reset(new FLVStreamWriter(VideoCodec(video), AudioCodec(audio), int(req_.request.audioSampleRate), build));
    writer_->setDebugMode(req_.debug);
    SetTagChannels(*writer_, req_, audioParams_);
    std::unique_ptr<FLVStreamWriter> tags(
        new FLVStreamWriter(VideoCodec(video), AudioCodec(audio), int(req_.request.audioSampleRate), build));
    // A viewer that joins reads the codecs with the tag writer, under the lock.
    std::lock_guard<std::mutex> l(mutex_);
    flvVideo_ = video;
    flvAudio_ = audio;
    tagWriter_ = std::move(tags);
}

bool LiveSource::PackFrame(const MediaPacket& packet) {
    pending_.reset();
    if (packet.size == 0 || !packet.data || ParseFakeKeyFrame(packet))
        return true;
    if (!writer_) {
        // Nobody can start before the first video frame, but at a camera's
        // first sound when it sends no picture.
        if (packet.mediaType != 0 && req_.request.videoCodec != -1)
            return true;
        CreateWriter();
    }
    // The pictures after one that FLV could not carry cannot be shown
    // without it: the viewers go on at the next key frame.
    if (packet.mediaType == 0 && skipToKey_ && !packet.key) {
        CountUncarried(1, "the live view lost the picture it needs (too large for FLV) and waits for a key frame");
        return true;
    }
    std::shared_ptr<FanoutPacket> p = NewPacket();
    p->time = packet.time;
    p->written = packet.written;
    p->mediaType = packet.mediaType;
    p->key = packet.key;
    p->width = packet.width;
    p->height = packet.height;
    // Room for the frame in length-prefixed form and a configuration tag.
    const size_t whole = size_t(packet.size) + packet.size / 16 + 4096;
    int n = 0;
    if (packet.mediaType == 0) {
        VideoFrame f{packet.key ? 1 : 2, packet.data, int32_t(packet.size), uint64_t(packet.time),
                     packet.composition};
        const uint64_t refused = writer_->videoFramesRefused();
        const uint64_t tooLarge = writer_->videoFramesTooLarge();
        if (packet.block) {
            // The units the camera's reader found, when it left their table
            // in the block after the picture: the frame is not searched again.
            const size_t capacity = utils::FrameBlockPool::Capacity(packet.block);
            const uint8_t* base = packet.block.get();
            if (capacity && packet.data >= base && size_t(packet.data - base) <= capacity)
                f.units = annexb::FindUnitTable(packet.data, packet.size, base + capacity, &f.unitCount);
            // The picture's units stay in the stream's block: the tags'
            // headers and the units' lengths (4 bytes for each slice of 256
            // or more) fit this room unless the frame is mostly tiny units.
            std::vector<FLVStreamWriter::Slice> slices;
            bool outOfRoom = false;
            p->bytes.resize(std::min(whole, size_t(16384) + packet.size / 32));
            n = writer_->putFrame(f, p->bytes.data(), int(p->bytes.size()), &slices, &outOfRoom);
            if (n == 0 && outOfRoom) {
                p->bytes.resize(whole);
                n = writer_->putFrame(f, p->bytes.data(), int(p->bytes.size()), &slices, &outOfRoom);
            }
            if (n > 0 && !slices.empty()) {
                p->block = packet.block;
                for (const FLVStreamWriter::Slice& sl : slices) {
                    p->slices.push_back(FanoutPacket::Slice{sl.at, sl.data, sl.size});
                    p->sliced += sl.size;
                }
            }
        } else {
            p->bytes.resize(whole);
            n = writer_->putFrame(f, p->bytes.data(), int(p->bytes.size()));
        }
        if (writer_->videoFramesRefused() != refused)
            CountUncarried(1, "its time went back in the live stream");
        if (writer_->videoFramesTooLarge() != tooLarge) {
            uint64_t held = 0;
            if (tooLargeLog_.Allow(&held))
                SOURCE_LOG(Warning, "PackFrame")
                    << "a video frame of " << packet.size << " bytes is larger than an FLV tag carries ("
                    << FLVStreamWriter::kMaxVideoPayload << " bytes); it is left out of the live view, which goes on at"
                    << " the next key frame (the record keeps it)" << utils::LogRepeats(held);
            CountUncarried(1, "larger than an FLV tag carries");
            skipToKey_ = true;
            return true;
        }
        if (packet.key && n > 0)
            skipToKey_ = false;
    } else {
        p->bytes.resize(whole);
        AudioFrame f{packet.data, int32_t(packet.size), uint64_t(packet.time), 1};
        n = writer_->putFrame(f, p->bytes.data(), int(p->bytes.size()));
    }
    p->bytes.resize(size_t(std::max(n, 0)));
    // A picture left in its block leaves a hundred bytes or so of headers in
    // the room of 16 KiB they were written into: each packet the group a
    // joining viewer starts from holds, and each one pooled, kept that room.
    if (p->block)
        p->bytes.shrink_to_fit();
    const uint8_t* b = p->bytes.data();
    size_t slice = 0;
    for (size_t off = 0; off + 11 <= p->bytes.size();) {
        FanoutPacket::Tag t;
        t.offset = uint32_t(off);
        t.type = b[off];
        const uint32_t dataSize = (uint32_t(b[off + 1]) << 16) | (uint32_t(b[off + 2]) << 8) | b[off + 3];
        t.time = (uint32_t(b[off + 7]) << 24) | (uint32_t(b[off + 4]) << 16) | (uint32_t(b[off + 5]) << 8) |
                 b[off + 6];
        t.size = 11 + dataSize + 4;
        // The slices that lie within the tag: where it ends in bytes.
        t.firstSlice = uint32_t(slice);
        size_t end = off;
        uint64_t left = t.size;
        while (slice < p->slices.size() && p->slices[slice].at - end < left) {
            left -= (p->slices[slice].at - end) + p->slices[slice].size;
            end = p->slices[slice].at;
            ++slice;
        }
        t.slices = uint32_t(slice - t.firstSlice);
        end += size_t(left);
        if (end > p->bytes.size())
            break;
        const bool avc = flvVideo_ == VideoCodecH264 || flvVideo_ == VideoCodecH265;
        if (t.slices == 0 && dataSize >= 2 && b[off + 12] == 0 &&
            ((t.type == 9 && avc) || (t.type == 8 && flvAudio_ == AudioCodecAAC))) {
            t.config = true;
            std::vector<uint8_t> tag(b + off, b + off + t.size);
            std::lock_guard<std::mutex> l(mutex_);
            if (t.type == 9) {
                videoConfig_.swap(tag);
                ++videoConfigGen_;
            } else {
                audioConfig_.swap(tag);
                ++audioConfigGen_;
            }
        }
        p->tags.push_back(t);
        off = end;
    }
    p->videoConfig = videoConfigGen_;
    p->audioConfig = audioConfigGen_;
    p->seq = ++packed_;
    pending_ = std::move(p);
    return true;
}

std::shared_ptr<FanoutPacket> LiveSource::NewPacket() {
    std::unique_ptr<FanoutPacket> p;
    {
        std::lock_guard<std::mutex> l(pool_->lock);
        if (!pool_->free.empty()) {
            p = std::move(pool_->free.back());
            pool_->free.pop_back();
        }
    }
    if (!p)
        p.reset(new FanoutPacket);
    std::weak_ptr<PacketPool> pool = pool_;
    return std::shared_ptr<FanoutPacket>(p.release(), [pool](FanoutPacket* done) {
        std::unique_ptr<FanoutPacket> owned(done);
        std::shared_ptr<PacketPool> keep = pool.lock();
        // A key frame's buffer of an unusual size is not worth its memory.
        if (!keep || owned->bytes.capacity() > kKeptPacketBytes)
            return;
        owned->tags.clear();
        // The stream's block goes back now, not when the packet is reused.
        owned->slices.clear();
        owned->block.reset();
        owned->sliced = 0;
        std::lock_guard<std::mutex> l(keep->lock);
        if (keep->free.size() < kKeptPackets)
            keep->free.push_back(std::move(owned));
    });
}

void LiveSource::DeliverLocked(const FanoutPacketPtr& p, int64_t now, int64_t* flushDue) {
    FanoutState state = StateLocked(now);
    state.flushDue = flushDue;
    int64_t writeDue = std::numeric_limits<int64_t>::max();
    state.writeDue = &writeDue;
    if (p)
        held_.push_back(p);
    FanoutSends sends(viewers_.size());
    for (size_t i = 0; i < viewers_.size();) {
        PrefetchAfter(viewers_, i);
        const size_t seen = HeldSeenLocked(*viewers_[i]);
        const bool stays =
            seen == held_.size() || viewers_[i]->OnPackets(held_.data() + seen, held_.size() - seen, state);
        if (stays) {
            ++i;
        } else {
            viewers_[i] = viewers_.back();
            viewers_.pop_back();
        }
        sends.FlushFull();
    }
    sends.Flush();
    if (!held_.empty())
        writeDue_ = writeDue;
    held_.clear();
}

void LiveSource::KeepInGroupLocked(const FanoutPacketPtr& p) {
    if (p->mediaType == 0 && p->key) {
        group_.clear();
        groupBytes_ = 0;
        largestKey_ = std::max<uint64_t>(largestKey_, p->Size());
    } else if (group_.empty()) {
        return;  // no key frame to start from yet
    }
    groupBytes_ += p->Size();
    // A joining viewer's queue would not hold a larger group: it waits for
    // the next key frame instead.
    if (groupBytes_ > QueueBytesLocked()) {
        group_.clear();
        groupBytes_ = 0;
        return;
    }
    group_.push_back(p);
}

bool LiveSource::SendFrame() {
    FanoutPacketPtr p = std::move(pending_);
    if (!p)
        return true;
    bool unregister = false;
    {
        std::lock_guard<std::mutex> l(mutex_);
        lastSeq_ = p->seq;
        KeepInGroupLocked(p);
        const int64_t now = utils::GetMonotonicTimeInMs();
        int64_t flushDue = std::numeric_limits<int64_t>::max();
        const bool batched = WriteIntervalLocked() > 0;
        if (batched && now < writeDue_) {
            // No viewer writes it before writeDue_: the pass that does takes it.
            held_.push_back(std::move(p));
            flushDue = writeDue_;
        } else if (batched && timerDue_ <= now) {
            // The timer is due: its pass writes the viewers due with this
            // packet, and a pass here would leave it nothing but a visit of
            // every viewer.
            held_.push_back(std::move(p));
        } else {
            DeliverLocked(p, now, &flushDue);
        }
        // A batch that came just inside its interval is due before the
        // timer's next look, which its last tick set when nothing waited.
        if (flushDue < timerDue_) {
            timerDue_ = now;  // a tick comes at once and sets it again
            WakeTimerLocked();
        }
        if (viewers_.empty()) {
            ended_ = unregister = true;
            StopLocked();
        }
    }
    if (unregister) {
        Unregister(key_, this);
        return false;
    }
    return true;
}

}  // namespace cc_http_backend
