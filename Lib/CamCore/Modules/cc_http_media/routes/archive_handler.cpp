// Archive FLV playback handler.
#include "cc_http_media/archive_handler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include <json/reader.h>

#include <cc_http/request_query.h>
#include <cc_streams/camera_names.h>
#include <flv/codec_names.h>
#include <flv/flvstream.h>
#include <utils/async_task.h>
#include <utils/time.h>

#include "cc_http_media/request_arguments.h"
#include "cc_http_media/video_quality.h"
#include "media_log.h"
#include "optional_argument.h"

namespace http = boost::beast::http;

namespace cc_http_backend {

#define NAMED_LOG(sev, op) ORV_LOG(cc_http_media, ::orvlog::sev) << "<" << sessionName << "> " << (op) << ": "

namespace {

// The answer's buffer to begin with; it grows to hold the largest frame
// played (in length-prefixed form, with its tags and script data).
const size_t kBufferSize = 2097152;
const size_t kTagRoom = 8192;
// What a record's rate is measured from at most: the pictures the player
// sends before its pacing first waits, and what is held meanwhile.
const size_t kRatePictures = 25;
// The record time of a record's first pictures that the player sends at
// once, at the recorded pace (its pace lead), and how long they are waited
// for at most: a camera slower than that has its rate unsaid. The wait
// delays the first picture, and the rest come that much earlier after it.
const int64_t kRateSpanMs = 500;
const unsigned kRateHoldMostMs = 300;
const size_t kHeldBytesMost = 32 << 20;
const size_t kHeldPacketsMost = 512;

// The most records one playback plays.
const size_t kMostRecords = 8191;
// A playback that waits for records to close looks this often.
const unsigned kFollowPollMs = 1000;
// A record may run a key-frame interval past its longest, and is listed once
// committed: every record of a range is closed this long after the range's
// end and the longest a record lasts.
const int64_t kCloseMarginMs = 30000;
const int64_t kDefaultLongestRecordMs = 300000;
// A stream that stopped recording and has written nothing for this long has
// closed its last record (a camera gone quiet is given up on after 22 s).
const int64_t kQuietTailMs = 30000;

int FlvVideo(int codec) {
    switch (codec) {
        case 3: return VideoCodecH263;
        case 4: return VideoCodecMPEG4;
        case 8: return VideoCodecH264;
        case 9: return VideoCodecH265;
        default: return -1;
    }
}

int FlvAudio(int codec) {
    switch (codec) {
        case 0: return AudioCodecAMRNB;
        case 1: return AudioCodecAMRWB;
        case 3: return AudioCodecAAC;
        case 4: return AudioCodecMP3;
        case 100: return AudioCodecG711U;
        case 101: return AudioCodecG711A;
        default: return -1;
    }
}

// Little-endian reads inside [0, size): false instead of passing the end.
class Reader {
public:
    Reader(const std::vector<uint8_t>& d, size_t pos) : d_(d), pos_(pos) {}
    template <class T>
    bool Read(T& v) {
        if (pos_ > d_.size() || d_.size() - pos_ < sizeof(T))
            return false;
        uint64_t x = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            x |= uint64_t(d_[pos_ + i]) << (8 * i);
        std::memcpy(&v, &x, sizeof(T));
        pos_ += sizeof(T);
        return true;
    }
    bool Bytes(int32_t n, const uint8_t*& p) {
        if (n < 0 || pos_ > d_.size() || d_.size() - pos_ < size_t(n))
            return false;
        p = d_.data() + pos_;
        pos_ += size_t(n);
        return true;
    }
    size_t Left() const { return pos_ <= d_.size() ? d_.size() - pos_ : 0; }

private:
    const std::vector<uint8_t>& d_;
    size_t pos_;
};

// The end of a record's playback carries the archive's verdict as
// {"reason": ..., "result": ...}: empty for an end reached ("eos", or no
// text), otherwise the reason (the result's name when none is given).
std::string EndError(const uint8_t* text, size_t size) {
    const char* begin = reinterpret_cast<const char*>(text);
    const std::string line(begin, strnlen(begin, size));
    if (line.empty())
        return std::string();
    Json::Value v;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    if (!reader->parse(line.data(), line.data() + line.size(), &v, &errors) || !v.isObject())
        return line.substr(0, line.find_last_not_of("\r\n") + 1);
    const std::string result = v.get("result", "").isString() ? v.get("result", "").asString() : std::string();
    if (result == "eos" || result == "ok")
        return std::string();
    const std::string reason = v.get("reason", "").isString() ? v.get("reason", "").asString() : std::string();
    return reason.empty() ? (result.empty() ? std::string("unknown error") : result) : reason;
}

}  // namespace

ArchivePlayBase::ArchivePlayBase(std::shared_ptr<const MediaHooks> h)
    : hooks_(h ? std::move(h) : std::make_shared<MediaHooks>()) {}

ArchivePlayBase::~ArchivePlayBase() {
    std::unique_ptr<ArchivePlayer> player;
    {
        std::lock_guard<std::mutex> l(playerMutex_);
        player.swap(player_);
    }
    if (player)
        player->Stop();
}

bool ArchivePlayBase::BeginPlayRecord(const ArchivePlayParams& params, std::function<void()> onReady) {
    ArchivePlayer* player = nullptr;
    {
        std::lock_guard<std::mutex> l(playerMutex_);
        if (cancelled_)
            return false;
        if (!player_ && hooks_->makeArchivePlayer)
            player_ = hooks_->makeArchivePlayer();
        player = player_.get();
    }
    if (!player)
        return false;
    // Not under the lock: ending the previous playback may wait for the
    // player's thread, which may be announcing a frame.
    player->Cancel();
    return player->Play(params, [onReady] {
        onReady();
        return true;
    });
}

void ArchivePlayBase::StopPlayRecord() {
    std::lock_guard<std::mutex> l(playerMutex_);
    if (player_)
        player_->Cancel();
}

void ArchivePlayBase::CancelPlayback() {
    std::lock_guard<std::mutex> l(playerMutex_);
    cancelled_ = true;
    if (player_)
        player_->Cancel();
}

bool ArchivePlayBase::PlaybackCancelled() { return cancelled_; }

bool ArchivePlayBase::PackArchiveNextFrame() {
    std::lock_guard<std::mutex> l(playerMutex_);
    if (cancelled_ || !player_)
        return false;
    return player_->PackNextFrame(command_, payload_);
}

boost::optional<cc_stream::VideoOutputConvertedParams> ArchivePlayBase::PlayerVideoParams() {
    std::lock_guard<std::mutex> l(playerMutex_);
    return player_ ? player_->GetVideoParams() : boost::none;
}

boost::optional<cc_stream::AudioOutputEncodedParams> ArchivePlayBase::PlayerAudioParams() {
    std::lock_guard<std::mutex> l(playerMutex_);
    return player_ ? player_->GetAudioParams() : boost::none;
}

bool ArchivePlayBase::ProcessArchiveNextFrame(uint32_t command, const std::vector<uint8_t>& payload) {
    if (payload.empty())
        return true;
    size_t offset = 0;
    if (command == 340) {
        Reader r(payload, 0);
        ARCHIVE_RECORD_INFO info;
        if (!r.Read(info.width) || !r.Read(info.height) || !r.Read(info.time1) || !r.Read(info.time2) ||
            !r.Read(info.time3) || !r.Read(info.videoCodec) || !r.Read(info.audioCodec) || !r.Read(info.sampleRate) ||
            !r.Read(info.channels))
            return false;
        OnArchivePlayRecordBegin(&info);
        offset = 44;
    } else if (command == 34) {
        OnArchivePlayRecordBegin(nullptr);
    }
    Reader r(payload, offset);
    uint32_t marker;
    if (!r.Read(marker))
        return false;
    endError_.clear();
    if (marker == 0) {
        endError_ = EndError(payload.data() + offset + 4, payload.size() - offset - 4);
        return OnArchivePlayRecordEnd();
    }
    ARCHIVE_VIDEO_FRAME f;
    if (!r.Read(f.value1) || !r.Read(f.value2) || !r.Read(f.videoTime) || !r.Read(f.key) || !r.Read(f.videoSize) ||
        !r.Bytes(f.videoSize, f.video))
        return false;
    if (r.Left() >= 4) {
        int32_t audioSize;
        r.Read(audioSize);
        if (audioSize != 0) {
            f.audioTime = f.videoTime;
            if (!r.Bytes(audioSize, f.audio))
                return false;
            f.audioSize = audioSize;
            if (r.Left() >= 8)
                r.Read(f.audioTime);
        } else if (f.videoSize > 0 && r.Left() >= 4) {
            r.Read(f.composition);
        }
    }
    return OnArchivePlayRecord(f);
}

double RecordPictureRate(std::vector<int64_t> times) {
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    if (times.size() < 2)
        return 0;
    std::vector<int64_t> steps;
    for (size_t i = 1; i < times.size(); ++i)
        steps.push_back(times[i] - times[i - 1]);
    std::vector<int64_t> sorted = steps;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const int64_t usual = sorted[sorted.size() / 2];
    int64_t sum = 0, n = 0;
    for (int64_t step : steps)
        if (2 * step <= 3 * usual) {
            sum += step;
            ++n;
        }
    const double fps = 1000.0 * double(n) / double(sum);
    const double whole = std::round(fps);
    if (whole >= 1 && std::fabs(fps - whole) <= 0.01 * whole)
        return whole;
    return std::round(fps * 100) / 100;
}

ArchivePlayParams MakeRequestArchivePlay(const ArchiveRecord& record, const utils::StreamId& camera, int quality,
                                         int uploadRate, uint32_t speedCode, int64_t beginTime,
                                         const std::vector<std::string>& videoNames,
                                         const std::vector<std::string>& audioNames,
                                         const cc_stream::ZoomControl& zoom) {
    ArchivePlayParams p;
    VideoQualitySettings::Type type = VideoQualitySettings::High;
    StreamQuality streamQuality = STREAM_QUALITY_HIGH;
    if (quality == 2) {
        type = VideoQualitySettings::Low;
        streamQuality = STREAM_QUALITY_LOW;
    } else if (quality == 1) {
        type = VideoQualitySettings::Medium;
        streamQuality = STREAM_QUALITY_MEDIUM;
    }
    p.key = cc_stream::StreamKey(camera, streamQuality, false);
    VideoQualitySettings preset{};
    CalculateQuality(cc_stream::Size{record.width, record.height}, VideoQualitySettings::High, type, preset);
    bool unknownVideo = false;
    for (const std::string& name : videoNames) {
        const int id = GetVideoCodecId(name);
        if (id == -1) {
            unknownVideo = true;
            continue;
        }
        cc_stream::VideoOutputConvertedParams v;
        v.codec = id;
        if (type != VideoQualitySettings::High) {
            v.width = int32_t(preset.width);
            v.height = int32_t(preset.height);
        }
        v.fps = int32_t(preset.fps);
        v.bitrate = int32_t(preset.bitrate);
        v.gop = int32_t(preset.gop);
        p.video.push_back(v);
    }
    if (unknownVideo && p.video.empty()) {
        cc_stream::VideoOutputConvertedParams none;
        none.codec = -1;
        p.video.push_back(none);
    }
    bool unknownAudio = false;
    for (const std::string& name : audioNames) {
        GetAudioCodecId id(name);
        if (!id.Known() || int(id) == -1) {
            unknownAudio = true;
            continue;
        }
        cc_stream::AudioOutputEncodedParams a;
        a.codec = int(id);
        const AudioSettings& s = audioSettings(Codecs::Audio::Type(int(id)));
        a.format = AUDIO_FORMAT{s.sampleRate, 1, 2};
        a.bitRate = s.bitrate;
        p.audio.push_back(a);
    }
    if (unknownAudio && p.audio.empty()) {
        cc_stream::AudioOutputEncodedParams none;
        none.codec = -1;
        p.audio.push_back(none);
    }
    p.zoom = zoom;
    int64_t start = std::max(record.startTime, beginTime);
    if (start >= 1 && start <= 1281100000000LL)
        start *= 1000;
    p.startTime = p.startTime2 = start;
    p.speedCode = speedCode;
    p.uploadRate = uploadRate;
    return p;
}

ArchiveHandler::ArchiveHandler(http_backend::HttpSession& s, std::shared_ptr<const MediaHooks> h)
    : RequestHandler(s), ArchivePlayBase(std::move(h)), buffer_(kBufferSize, 0) {}

ArchiveHandler::~ArchiveHandler() {
    boost::shared_ptr<utils::AsyncTimerCtl> timer, rate;
    {
        std::lock_guard<std::mutex> l(timerMutex_);
        timer.swap(followTimer_);
        rate.swap(rateTimer_);
    }
    timer.reset();
    rate.reset();
    if (task_)
        task_->Stop();
    if (camera_.IsValid())
        ORV_LOG(cc_http_media, ::orvlog::Info) << "the playback of " << cc_stream::CameraText(camera_) << " ends, "
                                               << skips_.Text();
}

void ArchiveHandler::OnCancelled() {
    RequestHandler::OnCancelled();
    {
        // Under the answer lock: once this returns, no thread touches the session.
        std::lock_guard<std::mutex> l(answerMutex_);
        MarkPlaybackCancelled();
    }
    // Outside the lock: cancelling and stopping may wait for a callback of the
    // player, the search or the follow timer that takes it.
    CancelPlayback();
    boost::shared_ptr<utils::AsyncTimerCtl> timer, rate;
    {
        std::lock_guard<std::mutex> l(timerMutex_);
        timer.swap(followTimer_);
        rate.swap(rateTimer_);
    }
    timer.reset();
    rate.reset();
    std::shared_ptr<ArchiveSearch> task;
    {
        std::lock_guard<std::mutex> l(answerMutex_);
        task = task_;
    }
    if (task)
        task->Stop();
}

void ArchiveHandler::HandleRequest() {
    const RequestQuery query(session.GetRequest());
    camera_ = CameraArgument(query);
    beginTime_ = ArchiveRequestTime(query, "startTime");
    const long long end = OptionalArgument(query, "endTime", 0LL);
    if (end == 0) {
        endTime_ = beginTime_ + 3600000;
    } else {
        endTime_ = ArchiveRequestTime(query, "endTime");
        CheckArchiveRange(beginTime_, endTime_, "startTime", "endTime");
        recordsToPlay_ = kMostRecords;
        spanAsked_ = true;
    }
    quality_ = ArchiveQualityIndex(query);
    // A stream the server does not record has no records: never another's.
    if (!ArchiveQualityRecorded(hooks_->recordedQualities ? hooks_->recordedQualities(camera_) : 0, quality_))
        throw http_backend::HttpException(http::status::not_found, "camera " + query.GetValue<std::string>("camera") +
                                                                       " records no " + ArchiveQualityName(quality_) +
                                                                       " stream");
    const std::string streams = OptionalArgument(query, "streams", std::string("both"));
    streams_ = streams == "video" ? 2 : streams == "audio" ? 1 : 3;
    query.arguments.ValueList("vcodec", videoNames_, true);
    query.arguments.ValueList("acodec", audioNames_, true);
    if (videoNames_.empty()) {
        // The codecs FLV carries play as recorded; a record in any other
        // (an MJPEG camera's) is made H.264, or the player could not show it.
        videoNames_ = {"h264", "h265", "flv", "mpeg4"};
        recordSize_ = true;
    }
    // So is the sound: what FLV players read plays as recorded, any other
    // (the PCM of an MJPEG camera's microphone, G.711) is made MP3, as live
    // sound is.
    if (audioNames_.empty())
        audioNames_ = {"mp3", "aac"};
    const int x1 = OptionalArgument(query, "x1", -1), y1 = OptionalArgument(query, "y1", 0),
              x2 = OptionalArgument(query, "x2", 100);
    if (x1 != -1) {
        CheckZoomArguments(x1, y1, x2);
        if (x1 + x2 > 100) {
            ORV_LOG_WARNING(cc_http_media) << "HandleRequest: Set zoom failed, zoom is disabled";
        } else {
            zoom_.left = x1;
            zoom_.top = y1;
            zoom_.right = x1 + x2;
            zoom_.bottom = 100;
        }
    }
    uploadRate_ = OptionalArgument(query, "uploadRate", 1001);
    // Only the player's rates are accepted; anything else (0 among them,
    // which divided the timeline by zero) plays at the normal rate.
    const long long speed = OptionalArgument(query, "speed", 1LL);
    speed_ = 1 << ArchiveSpeedCode(speed);
    debug_ = OptionalArgument(query, "debug", false);

    std::weak_ptr<RequestHandler> weak = weak_from_this();
    auto onRecords = [weak](const std::vector<ArchiveRecord>& r) {
        std::shared_ptr<RequestHandler> self = weak.lock();
        if (!self)
            return;
        auto* h = static_cast<ArchiveHandler*>(self.get());
        h->ProcessRecords(r);
        h->ReleaseSelf(std::move(self));
    };
    auto onError = [weak](int code, const std::string& text) {
        std::shared_ptr<RequestHandler> self = weak.lock();
        if (!self)
            return;
        auto* h = static_cast<ArchiveHandler*>(self.get());
        h->ProcessError(code, text);
        h->ReleaseSelf(std::move(self));
    };
    std::shared_ptr<ArchiveSearch> task;
    if (hooks_->findRecordByTime)
        task = hooks_->findRecordByTime(camera_, quality_, beginTime_, endTime_, onRecords, onError);
    if (!task)
        throw std::runtime_error("Failed to get the list of records");
    {
        // Its answer may have come already and a follow search begun.
        std::lock_guard<std::mutex> l(answerMutex_);
        if (!task_)
            task_.swap(task);
    }
    NAMED_LOG(Debug, "HandleRequest") << "Begin play archive: " << camera_.AsInt() << "; beginTime = " << beginTime_
                                     << "; endTime = " << endTime_ << "; quality = " << ArchiveQualityName(quality_)
                                     << "; speed = " << speed;
}

void ArchiveHandler::Fail(const char* op, const std::string& line, int status, const std::string& text) {
    ORV_LOG_ERROR(cc_http_media) << op << ": " << line;
    std::lock_guard<std::mutex> l(answerMutex_);
    if (PlaybackCancelled() || finished_)
        return;
    finished_ = true;
    SetErrorResponse(http::status(status), text);
    session.Send(response, {});
}

void ArchiveHandler::ProcessError(int code, const std::string& text) {
    Fail500("ProcessError", ("code: " + std::to_string(code) + "; message: " + text).c_str());
}

void ArchiveHandler::ProcessRecords(const std::vector<ArchiveRecord>& records) {
    if (records.empty()) {
        // Nothing closed in the range yet: its first record may still come.
        if (!FollowRecords())
            Fail("ProcessRecords", "Record not found", 404, "no record at " + std::to_string(beginTime_));
        return;
    }
    records_ = records;
    recordsToPlay_ = std::min<uint64_t>(recordsToPlay_, records_.size());
    NAMED_LOG(Debug, "ProcessRecords") << "Records found: " << records_.size();
    NAMED_LOG(Debug, "ProcessRecords") << "Records will be played: " << recordsToPlay_;
    double d = 0;
    for (uint64_t i = 0; i < recordsToPlay_; ++i)
        d += double(records_[i].endTime - records_[i].startTime);
    d -= double(std::max<int64_t>(0, beginTime_ - records_.front().startTime));
    d -= double(std::max<int64_t>(0, records_[recordsToPlay_ - 1].endTime - endTime_));
    totalDuration_ = d / 1000.0;
    if (!PlayNextRecord())
        Fail500("ProcessRecords", "Failed to play archive record");
}

bool ArchiveHandler::PlayNextRecord() {
    if (currentRecord_ >= recordsToPlay_)
        return false;
    NAMED_LOG(Debug, "PlayNextRecord") << "Playing record: " << currentRecord_;
    ArchivePlayParams params =
        MakeRequestArchivePlay(records_[currentRecord_], camera_, quality_, uploadRate_,
                               uint32_t(ArchiveSpeedCode(speed_)), beginTime_, videoNames_, audioNames_, zoom_);
    if (recordSize_)
        for (cc_stream::VideoOutputConvertedParams& v : params.video)
            v.width = v.height = 0;
    std::weak_ptr<RequestHandler> weak = weak_from_this();
    return BeginPlayRecord(params, [weak] {
        std::shared_ptr<RequestHandler> self = weak.lock();
        if (self) {
            auto* h = static_cast<ArchiveHandler*>(self.get());
            h->PostNextFrameReady();
            h->ReleaseSelf(std::move(self));
        }
    });
}

void ArchiveHandler::PostNextFrameReady() {
    std::lock_guard<std::mutex> l(answerMutex_);
    if (PlaybackCancelled() || finished_)
        return;
    std::shared_ptr<RequestHandler> self = shared_from_this();
    session.PostTask([self]() mutable {
        auto* h = static_cast<ArchiveHandler*>(self.get());
        h->OnNextFrameReady();
        h->ReleaseSelf(std::move(self));
    });
}

void ArchiveHandler::OnNextFrameReady() {
    frameReady_ = true;
    if (writeIdle_)
        NextStep();
}

void ArchiveHandler::NextStep() {
    if (finished_)
        return;
    if (!rateHold_ && !held_.empty()) {
        PlayHeld();
        return;
    }
    if (!PackArchiveNextFrame())
        return;
    frameReady_ = false;
    if (HoldForRate()) {
        if (!rateHold_)
            PlayHeld();
        return;
    }
    if (!ProcessPackedFrame())
        StopPlayRecord();
}

bool ArchiveHandler::HoldForRate() {
    Reader r(PackedPayload(), 0);
    if (PackedCommand() == 340) {
        uint16_t w = 0, h = 0;
        int64_t t1 = 0, t2 = 0, t3 = 0;
        int32_t videoCodec = -1, audioCodec = -1, rate = 0, channels = 0;
        if (!r.Read(w) || !r.Read(h) || !r.Read(t1) || !r.Read(t2) || !r.Read(t3) || !r.Read(videoCodec) ||
            !r.Read(audioCodec) || !r.Read(rate) || !r.Read(channels))
            return false;  // the processing says what is wrong with it
        // Sound alone has no rate to say; played by key frames, nor has the stream.
        rateHold_ = (streams_ & 2) && !(videoCodec == -1 && audioCodec != -1) && speed_ <= 4;
        rateTimes_.clear();
        recordFps_ = 0;
        heldRecord_ = currentRecord_;
        if (rateHold_)
            HoldForRateAtMost(currentRecord_);
    }
    if (!rateHold_)
        return false;
    uint32_t frames = 0;
    uint16_t w = 0, h = 0;
    int64_t t = 0;
    uint32_t key = 0;
    int32_t videoSize = 0;
    const bool end = !r.Read(frames) || frames == 0;
    const uint8_t* video = nullptr;
    if (!end && r.Read(w) && r.Read(h) && r.Read(t) && r.Read(key) && r.Read(videoSize) && videoSize > 0 &&
        r.Bytes(videoSize, video)) {
        // The rate is that of the pictures as shown: the decoding times of
        // B-frames step unevenly (0, 40, 80, 163 ms for 12 a second).
        int32_t audioSize = 0, composition = 0;
        if (r.Read(audioSize) && audioSize == 0)
            r.Read(composition);
        rateTimes_.push_back(t + composition);
    }
    heldBytes_ += PackedPayload().size();
    held_.emplace_back(PackedCommand(), std::move(PackedPayload()));
    PackedPayload().clear();
    const auto range = std::minmax_element(rateTimes_.begin(), rateTimes_.end());
    const int64_t span = rateTimes_.empty() ? 0 : *range.second - *range.first;
    const size_t enough = uploadRate_ > 0 && uploadRate_ != 1001
                              ? std::min(kRatePictures, size_t(std::max(uploadRate_, 2)))
                              : kRatePictures;
    if (end || span >= kRateSpanMs || rateTimes_.size() >= enough || t > endTime_ || heldBytes_ > kHeldBytesMost ||
        held_.size() >= kHeldPacketsMost) {
        rateHold_ = false;
        recordFps_ = RecordPictureRate(rateTimes_);
    }
    return true;
}

void ArchiveHandler::HoldForRateAtMost(uint64_t record) {
    std::weak_ptr<RequestHandler> weak = weak_from_this();
    boost::shared_ptr<utils::AsyncTimerCtl> timer;
    try {
        timer = utils::StartAsyncTimer(kRateHoldMostMs, kRateHoldMostMs, [weak, record](unsigned*) {
            std::shared_ptr<RequestHandler> self = weak.lock();
            if (!self)
                return false;
            auto* h = static_cast<ArchiveHandler*>(self.get());
            {
                std::lock_guard<std::mutex> l(h->answerMutex_);
                if (!h->PlaybackCancelled() && !h->finished_) {
                    std::shared_ptr<RequestHandler> held = self;
                    h->session.PostTask([held, h, record]() mutable {
                        if (h->rateHold_ && h->heldRecord_ == record && !h->finished_) {
                            h->rateHold_ = false;
                            h->recordFps_ = RecordPictureRate(h->rateTimes_);
                            h->PlayHeld();
                        }
                        h->ReleaseSelf(std::move(held));
                    });
                }
            }
            h->ReleaseSelf(std::move(self));
            return false;
        });
    } catch (const std::exception& e) {
        // The hold then ends with the pictures that end it.
        NAMED_LOG(Warning, "HoldForRate") << "the playback of " << cc_stream::CameraText(camera_)
                                          << " cannot time its wait for the record's rate: " << e.what();
    }
    {
        std::lock_guard<std::mutex> l(timerMutex_);
        timer.swap(rateTimer_);
    }
    timer.reset();
}

void ArchiveHandler::PlayHeld() {
    // One write in flight, as when they came: each write's end goes on here.
    bool failed = false;
    while (!held_.empty() && writeIdle_ && !finished_ && currentRecord_ == heldRecord_) {
        PackedCommand() = held_.front().first;
        PackedPayload() = std::move(held_.front().second);
        held_.pop_front();
        heldBytes_ -= PackedPayload().size();
        if (!ProcessPackedFrame()) {
            StopPlayRecord();
            failed = true;
            break;
        }
    }
    // The record ended before all of it went out (past its end): the rest was of it.
    if (failed || finished_ || currentRecord_ != heldRecord_) {
        held_.clear();
        heldBytes_ = 0;
    }
    if (!failed && held_.empty() && writeIdle_ && frameReady_ && !finished_)
        NextStep();
}

void ArchiveHandler::OnArchivePlayRecordBegin(const ARCHIVE_RECORD_INFO* info) {
    NAMED_LOG(Debug, "OnArchivePlayRecordBegin") << "Record started: " << currentRecord_;
    PrepareFlvMeta(info);
    recordStartPending_ = videoRebase_ = audioRebase_ = true;
    correction_ = 0;
}

void ArchiveHandler::PrepareFlvMeta(const ARCHIVE_RECORD_INFO* info) {
    const boost::optional<cc_stream::VideoOutputConvertedParams> video = PlayerVideoParams();
    const boost::optional<cc_stream::AudioOutputEncodedParams> audio = PlayerAudioParams();
    meta_.values.clear();
    // The record of a camera that sends only sound: its sound plays alone.
    soundOnlyRecord_ = info && info->videoCodec == -1 && info->audioCodec != -1;
    if (video) {
        meta_.videoCodecId = FlvVideo(video->codec);
        meta_.values["width"] = video->width;
        meta_.values["height"] = video->height;
        meta_.values["videodatarate"] = video->bitrate;
    } else if (info) {
        meta_.videoCodecId = FlvVideo(info->videoCodec);
        meta_.values["width"] = info->width;
        meta_.values["height"] = info->height;
    }
    if (audio) {
        meta_.audioCodecId = FlvAudio(audio->codec);
        meta_.sampleRate = int32_t(audio->format.sampleRate);
        meta_.channels = audio->format.channels;
    } else if (info) {
        meta_.audioCodecId = FlvAudio(info->audioCodec);
        meta_.sampleRate = int32_t(info->sampleRate);
        meta_.channels = info->channels;
    }
    meta_.values["videocodecid"] = meta_.videoCodecId;
    const int flvAudio = (streams_ & 1) ? meta_.audioCodecId : -1;
    // A conversion makes no more pictures than were recorded; the times go
    // out divided by the speed.
    double fps = recordFps_;
    if (video && video->fps > 0 && (fps == 0 || video->fps < fps))
        fps = video->fps;
    fps *= speed_;
    // What the stream does not carry is not described at all.
    if (!HasPictures()) {
        for (const char* key : {"width", "height", "videodatarate", "videocodecid"})
            meta_.values.erase(key);
        fps = 0;
    }
    PutStreamValues(meta_.values, fps, flvAudio, uint32_t(meta_.sampleRate), meta_.channels);
    if (flvAudio != -1)
        meta_.values["audiosamplesize"] = 16;
    meta_.values["filesize"] = 0;
}

bool ArchiveHandler::HasPictures() const { return (streams_ & 2) && !soundOnlyRecord_; }

bool ArchiveHandler::HasSound() const { return (streams_ & 1) && meta_.audioCodecId != -1; }

void ArchiveHandler::SendFinalChunk() {
    std::lock_guard<std::mutex> l(answerMutex_);
    if (PlaybackCancelled() || finished_)
        return;
    finished_ = true;
    if (headersPending_) {
        // Nothing was sent yet: an empty body still answers the request.
        response->set(http::field::content_type, "video/x-flv");
        session.Send(response, {});
    } else {
        session.SendChunk(response, nullptr, 0, {});
    }
}

bool ArchiveHandler::OnArchivePlayRecord(ARCHIVE_VIDEO_FRAME& frame) {
    const char* op = "OnArchivePlayRecord";
    if (frame.videoTime > endTime_) {
        SendFinalChunk();
        return false;
    }
    // Nothing is in flight between frames: the buffer may move.
    const size_t need = size_t(std::max(frame.videoSize, 0)) + size_t(std::max(frame.videoSize, 0)) / 16 +
                        size_t(std::max(frame.audioSize, 0)) + kTagRoom;
    if (buffer_.size() < need)
        buffer_.resize(need);
    const ArchiveRecord& record = records_[currentRecord_];
    if (frame.videoTime > 0 && videoRebase_ && correction_ == 0) {
        const int64_t d = record.startTime - frame.videoTime;
        if (d >= 30001) {
            correction_ = d;
            NAMED_LOG(Debug, op) << "Correcting timestamps by " << d << " msec";
        }
    }
    int64_t remaining = 0;
    if (record.endTime != 0)
        remaining = (record.endTime - (frame.videoTime != 0 ? frame.videoTime : frame.audioTime)) / 1000;
    // One onMetaData begins the answer; a later record says it again only
    // when what it describes (size, codecs, rate, sound) is another. Players
    // take a further one for a new stream, and some hand on no frame of a
    // read that ends with one. Script tags go at time 0: at any other,
    // readers make a text stream of them.
    bool withMeta = headersPending_;
    Metadata m;
    pending_ = 0;
    if (headersPending_) {
        response->set(http::field::pragma, "no-cache");
        response->set(http::field::cache_control, "no-store, no-cache, must-revalidate, max-age=0");
        response->insert(http::field::cache_control, "post-check=0, pre-check=0");
        response->set(http::field::content_type, "video/x-flv");
        // No byte ranges are claimed: the body is made as it goes and every
        // answer starts at the record's beginning. A player that trusts the
        // claim seeks back over a key frame's script tag by asking again
        // from that byte, and then reads the start of the stream in its place.
        response->chunked(true);
        m.values = meta_.values;
        described_ = meta_.values;
        // The length of what was asked, not of the record it begins in.
        m.values["duration"] = totalDuration_;
        m.values["totalDuration"] = totalDuration_;
        // The record time of the stream's time 0.
        m.values["metadataPosition"] = double((frame.videoTime > 0 ? frame.videoTime : frame.audioTime) + correction_);
        writer_.reset(new FLVStreamWriter(VideoCodec(meta_.videoCodecId), AudioCodec(meta_.audioCodecId),
                                          meta_.sampleRate, ""));
        writer_->setDebugMode(debug_);
        // The AAC header says the record's channels, as the camera's own does.
        writer_->setAudioChannels(int(meta_.channels));
        // Sound is announced only when the record has it: a player waits for
        // an announced track that never comes.
        pending_ += uint64_t(writer_->open(HasPictures(), HasSound(), buffer_.data(), int(buffer_.size())));
    }
    if (!writer_) {
        Fail500(op, "FLV Writer not initialized");
        return false;
    }
    // A record without pictures starts at its first sound.
    if (recordStartPending_ && (frame.videoTime > 0 || (soundOnlyRecord_ && frame.audioTime > 0))) {
        recordStartPending_ = false;
        if (!withMeta && meta_.values != described_) {
            withMeta = true;
            m.values = meta_.values;
            described_ = meta_.values;
        }
        m.values["fragmentDuration"] = double(remaining);
        m.values["metadataOffset"] = double(highestVideo_);
        m.values["fragmentPosition"] =
            double(prevRecordEnd_ != 0 ? prevRecordEnd_ : frame.videoTime > 0 ? frame.videoTime : frame.audioTime);
        prevRecordEnd_ = record.endTime;
    }
    if (withMeta)
        pending_ += uint64_t(writer_->putMetadata(m, buffer_.data() + pending_, int(buffer_.size() - pending_)));
    frame.videoTime += correction_;
    frame.audioTime += correction_;
    if (frame.videoTime > record.endTime) {
        NAMED_LOG(Debug, op) << "Skip fragment " << currentRecord_ << "; delta = " << (frame.videoTime - record.endTime);
        return OnArchivePlayRecordEnd();
    }
    FixTimestamps(frame);
    OnPackFrame(frame);
    if (pending_ > 0)
        SendData();
    return true;
}

bool ArchiveHandler::OnArchivePlayRecordEnd() {
    NAMED_LOG(Debug, "OnArchivePlayRecordEnd") << "Record ended: " << currentRecord_;
    if (!PlayEndError().empty()) {
        const std::string at = std::to_string(records_[currentRecord_].startTime);
        // Nothing sent yet: the answer says why instead of an empty success.
        if (headersPending_) {
            Fail("OnArchivePlayRecordEnd", "record at " + at + " failed: " + PlayEndError(), 500,
                 "record at " + at + " cannot be played: " + PlayEndError());
            return false;
        }
        NAMED_LOG(Warning, "OnArchivePlayRecordEnd") << "record at " << at << " stopped: " << PlayEndError();
    }
    ++currentRecord_;
    if (currentRecord_ >= recordsToPlay_ && FollowRecords())
        return true;
    if (!PlayNextRecord()) {
        SendFinalChunk();
        return false;
    }
    return true;
}

boost::optional<ArchiveWriting> ArchiveHandler::Writing() const {
    static const int kStreamQualities[] = {STREAM_QUALITY_HIGH, STREAM_QUALITY_MEDIUM, STREAM_QUALITY_LOW};
    if (!hooks_->archiveWriting || quality_ < 0 || quality_ > 2)
        return boost::none;
    return hooks_->archiveWriting(camera_, kStreamQualities[quality_]);
}

void ArchiveHandler::SetTask(std::shared_ptr<ArchiveSearch> task) {
    {
        std::lock_guard<std::mutex> l(answerMutex_);
        task_.swap(task);
    }
    // The search before it has answered; it goes outside the lock.
    task.reset();
}

bool ArchiveHandler::FollowRecords() {
    if (!spanAsked_ || records_.size() >= kMostRecords)
        return false;
    const int64_t from = records_.empty() ? beginTime_ : records_.back().endTime;
    if (from >= endTime_)
        return false;
    // Only the server's own recording says what is still to close.
    const boost::optional<ArchiveWriting> writing = Writing();
    if (!writing)
        return false;
    // A removed camera's records end at its last frame: played up to there,
    // nothing more comes. Short of it, its last record (closed by the
    // removal, maybe while the others played) is still to be found.
    if (writing->removed && from >= writing->lastRecordedFrame)
        return false;
    // Every record of the range has closed by then. A playback slower than
    // that (at the recorded pace, from far back) comes here later: it still
    // looks once for the records that closed while it played the others.
    const int64_t now = utils::GetLocalTimeInMs();
    int64_t settleBy = std::max<int64_t>(
        endTime_ + (writing->longestRecordMs > 0 ? writing->longestRecordMs : kDefaultLongestRecordMs) + kCloseMarginMs,
        now);
    if (writing->removed)
        settleBy = std::min(settleBy, RemovedSettleBy(now));
    // The record that ended lets go of its archive while the playback waits.
    StopPlayRecord();
    {
        std::lock_guard<std::mutex> l(answerMutex_);
        if (PlaybackCancelled() || finished_)
            return true;  // nothing goes out any more
        following_ = true;
        followSearching_ = false;
        followFrom_ = from;
        settleBy_ = settleBy;
    }
    NAMED_LOG(Debug, "FollowRecords") << "Waiting for the records of camera " << camera_.AsInt() << " from " << from
                                      << " to " << endTime_
                                      << (writing->removed ? ", the camera removed, its records ending at " +
                                                                 std::to_string(writing->lastRecordedFrame)
                                                           : std::string());
    std::weak_ptr<RequestHandler> weak = weak_from_this();
    boost::shared_ptr<utils::AsyncTimerCtl> timer;
    try {
        timer = utils::StartAsyncTimer(0, kFollowPollMs, [weak](unsigned*) {
            std::shared_ptr<RequestHandler> self = weak.lock();
            if (!self)
                return false;
            auto* h = static_cast<ArchiveHandler*>(self.get());
            const bool again = h->FollowStep();
            h->ReleaseSelf(std::move(self));
            return again;
        });
    } catch (const std::exception& e) {
        NAMED_LOG(Error, "FollowRecords") << "the playback cannot wait for the next record of "
                                          << cc_stream::CameraText(camera_) << ": " << e.what();
        std::lock_guard<std::mutex> l(answerMutex_);
        following_ = false;
        return false;
    }
    {
        std::lock_guard<std::mutex> l(timerMutex_);
        timer.swap(followTimer_);
    }
    // A timer of an earlier wait, ended or ending, goes outside the lock.
    timer.reset();
    return true;
}

bool ArchiveHandler::FollowStep() {
    int64_t from = 0, to = 0;
    {
        std::lock_guard<std::mutex> l(answerMutex_);
        if (PlaybackCancelled() || finished_ || !following_)
            return false;
        if (followSearching_)
            return true;
        followSearching_ = true;
        from = followFrom_;
        to = settleBy_;
    }
    // Taken before the search: a removed camera's records that it says end
    // later than those found are still to be committed.
    const boost::optional<ArchiveWriting> writing = Writing();
    const int64_t asked = utils::GetLocalTimeInMs();
    std::weak_ptr<RequestHandler> weak = weak_from_this();
    // Each answer goes to the session's thread, where the playback runs.
    auto post = [weak](std::function<void(ArchiveHandler*)> work) {
        std::shared_ptr<RequestHandler> self = weak.lock();
        if (!self)
            return;
        auto* h = static_cast<ArchiveHandler*>(self.get());
        {
            std::lock_guard<std::mutex> l(h->answerMutex_);
            if (!h->PlaybackCancelled() && !h->finished_) {
                std::shared_ptr<RequestHandler> held = self;
                h->session.PostTask([held, h, work]() mutable {
                    work(h);
                    h->ReleaseSelf(std::move(held));
                });
            }
        }
        h->ReleaseSelf(std::move(self));
    };
    auto onRecords = [post, writing, asked](const std::vector<ArchiveRecord>& found) {
        post([found, writing, asked](ArchiveHandler* h) { h->OnFollowRecords(found, writing, asked); });
    };
    auto onError = [post](int code, const std::string& text) {
        post([code, text](ArchiveHandler* h) { h->OnFollowError(code, text); });
    };
    // Up to when the range's records are all closed: one beginning after
    // the range says the range is whole.
    std::shared_ptr<ArchiveSearch> task =
        hooks_->findRecordByTime ? hooks_->findRecordByTime(camera_, quality_, from, to, onRecords, onError) : nullptr;
    if (!task) {
        post([](ArchiveHandler* h) { h->OnFollowError(0, "the camera has no archive any more"); });
        return false;
    }
    SetTask(std::move(task));
    return true;
}

void ArchiveHandler::OnFollowRecords(const std::vector<ArchiveRecord>& found,
                                     const boost::optional<ArchiveWriting>& writing, int64_t asked) {
    int64_t settleBy = 0;
    {
        std::lock_guard<std::mutex> l(answerMutex_);
        followSearching_ = false;
        if (!following_ || PlaybackCancelled() || finished_)
            return;
        settleBy = settleBy_;
    }
    const size_t before = records_.size();
    bool beyond = false;
    for (const ArchiveRecord& r : found) {
        // The search begins at the end of the last record: that one again.
        if (!records_.empty() && r.startTime <= records_.back().startTime)
            continue;
        if (r.startTime > endTime_) {
            beyond = true;
            continue;
        }
        if (records_.size() >= kMostRecords)
            break;
        records_.push_back(r);
    }
    if (records_.size() > before) {
        {
            std::lock_guard<std::mutex> l(answerMutex_);
            following_ = false;
        }
        recordsToPlay_ = records_.size();
        NAMED_LOG(Debug, "OnFollowRecords") << "Records closed since: " << records_.size() - before;
        if (!PlayNextRecord()) {
            if (before == 0)
                Fail500("OnFollowRecords", "Failed to play archive record");
            else
                SendFinalChunk();
        }
        return;
    }
    // Nothing more comes in the range once a record begins after it, the
    // server does not record the stream, the range's records have all had
    // their time to close, the range is over and the stream has stopped
    // recording a while ago, or the camera was removed and the records found
    // reach its last frame (or its last record, closed by the removal, was
    // not committed within kCloseMarginMs: not kept). Until then the
    // playback waits at the camera's live edge.
    const int64_t reached = records_.empty() ? beginTime_ : records_.back().endTime;
    if (beyond || !writing || asked >= settleBy ||
        (asked >= endTime_ && !writing->recording && asked - writing->lastWriteMs >= kQuietTailMs) ||
        (writing->removed && (reached >= writing->lastRecordedFrame || asked >= RemovedSettleBy(asked))))
        EndFollow();
}

int64_t ArchiveHandler::RemovedSettleBy(int64_t now) {
    if (removedSeenMs_ == 0)
        removedSeenMs_ = now;
    return removedSeenMs_ + kCloseMarginMs;
}

void ArchiveHandler::OnFollowError(int code, const std::string& text) {
    {
        std::lock_guard<std::mutex> l(answerMutex_);
        followSearching_ = false;
        following_ = false;
    }
    ORV_LOG_ERROR(cc_http_media) << "the search for the next record of " << cc_stream::CameraText(camera_)
                                 << " failed, the playback ends: code: " << code << "; message: " << text;
    if (records_.empty())
        Fail500("OnFollowError", ("code: " + std::to_string(code) + "; message: " + text).c_str());
    else
        SendFinalChunk();
}

void ArchiveHandler::EndFollow() {
    {
        std::lock_guard<std::mutex> l(answerMutex_);
        following_ = false;
    }
    NAMED_LOG(Debug, "EndFollow") << "No more records of camera " << camera_.AsInt() << " up to " << endTime_;
    if (records_.empty())
        Fail("EndFollow", "Record not found", 404, "no record at " + std::to_string(beginTime_));
    else
        SendFinalChunk();
}

void ArchiveHandler::FixTimestamps(ARCHIVE_VIDEO_FRAME& f) {
    if (videoRebase_ && f.videoSize > 0) {
        firstVideoSource_ = f.videoTime;
        videoRebase_ = false;
    }
    if (audioRebase_ && f.audioSize > 0) {
        firstAudioSource_ = f.audioTime;
        // After earlier audio, a record's first audio frame goes 1 ms later:
        // two tags with one time stamp break the players' timelines.
        // Sound that goes out before any picture sets the writer's time
        // base, which takes a first time of 0 for none yet and would move
        // the base to the second frame: that first frame goes out at 1 ms.
        const bool setsBase = !videoWritten_ && (soundOnlyRecord_ || !(streams_ & 2));
        audioBase_ = lastAudioOut_ > 0 ? lastAudioOut_ + 1 : (setsBase ? 1 : lastAudioOut_);
        if (f.audioTime != 0)
            audioRebase_ = false;
    }
    if (f.videoSize > 0) {
        // A picture never goes out with the time of the picture before it:
        // pictures recorded with one time stamp (a camera whose frames
        // arrived together) or closer than the speed divides down to a
        // millisecond go 1 ms apart, since two tags with one time break the
        // players' timelines. Steps back are kept: with B-frames the
        // recorded times go back and forth in decoding order.
        int64_t step = f.videoTime == firstVideoSource_ ? 20 : (f.videoTime - prevVideoSource_) / speed_;
        if (step == 0)
            step = 1;
        const int64_t out = lastVideoOut_ + step;
        prevVideoSource_ = f.videoTime;
        if (out > 0)
            f.videoTime = lastVideoOut_ = out;
        else
            f.videoTime = lastVideoOut_;
    }
    if (f.audioSize > 0) {
        const int64_t out = audioBase_ - firstAudioSource_ + f.audioTime;
        if (out > 0)
            f.audioTime = lastAudioOut_ = out;
        else
            f.audioTime = lastAudioOut_;
    }
}

void ArchiveHandler::OnPackFrame(ARCHIVE_VIDEO_FRAME& f) {
    if (f.videoSize > 0 && (streams_ & 2) && skipToKey_ && !f.key) {
        CountUncarried("the playback lost the picture it needs (too large for FLV) and waits for a key frame");
    } else if (f.videoSize > 0 && (streams_ & 2)) {
        // The times are played faster by the speed; so is the wait to show.
        VideoFrame v{f.key ? 1 : 2, f.video, f.videoSize, uint64_t(std::max<int64_t>(f.videoTime, 0)),
                     int32_t(f.composition / speed_)};
        const uint64_t tooLarge = writer_->videoFramesTooLarge();
        const int n = writer_->putFrame(v, buffer_.data() + pending_, int(buffer_.size() - pending_));
        if (n > 0) {
            videoWritten_ = true;
            pending_ += uint64_t(n);
            if (f.key)
                skipToKey_ = false;
        }
        if (writer_->videoFramesTooLarge() != tooLarge) {
            uint64_t held = 0;
            if (tooLargeLog_.Allow(&held))
                NAMED_LOG(Warning, "OnPackFrame")
                    << "a video frame of " << f.videoSize << " bytes is larger than an FLV tag carries ("
                    << FLVStreamWriter::kMaxVideoPayload << " bytes); it is left out, the playback goes on at the"
                    << " next key frame" << utils::LogRepeats(held);
            CountUncarried("larger than an FLV tag carries");
            skipToKey_ = true;
        }
        highestVideo_ = std::max(highestVideo_, f.videoTime);
    }
    if ((streams_ & 1) && f.audioSize > 0 && (videoWritten_ || !(streams_ & 2) || soundOnlyRecord_)) {
        if (debug_)
            NAMED_LOG(Debug, "OnPackFrame") << "Sound TS for out: " << f.audioTime;
        AudioFrame a{f.audio, f.audioSize, uint64_t(std::max<int64_t>(f.audioTime, 0)), 1};
        pending_ += uint64_t(writer_->putFrame(a, buffer_.data() + pending_, int(buffer_.size() - pending_)));
    }
}

void ArchiveHandler::SendData() {
    std::lock_guard<std::mutex> l(answerMutex_);
    if (PlaybackCancelled() || finished_)
        return;
    writeIdle_ = false;
    std::shared_ptr<RequestHandler> self = shared_from_this();
    auto completion = [self](const boost::system::error_code&) mutable {
        auto* h = static_cast<ArchiveHandler*>(self.get());
        h->OnSendData();
        h->ReleaseSelf(std::move(self));
    };
    if (headersPending_)
        session.SendHeader(response, completion);
    else
        session.SendChunk(response, buffer_.data(), size_t(pending_), completion);
}

void ArchiveHandler::OnSendData() {
    writeIdle_ = true;
    if (headersPending_) {
        headersPending_ = false;
        SendData();
    } else if (frameReady_ || !held_.empty()) {
        NextStep();
    }
}

}  // namespace cc_http_backend
