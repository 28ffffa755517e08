#include "device_db/vid_file_demux/file_source.h"

#include <climits>
#include <cstdlib>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>

#include <mediacodec/codec_utils/media_demuxer.h>
#include <utils/async_task.h>
#include <utils/file_ops.h>
#include <utils/log_limit.h>
#include <utils/time.h>
#include <utils/url.h>

namespace vid_file_demux {

ORV_LOG_DEFINE_LOGGER(devdb_file)

#define FILE_LOG_AT(severity, op) ORV_LOG(devdb_file, (severity)) << op << ": " << prefix_
#define FILE_LOG(sev, op) FILE_LOG_AT(::orvlog::sev, op)

namespace {

std::mutex rootMutex;
std::string mediaRoot;

// The demuxer's mark of a time a packet lacks. A negative time is a time: the
// decoding times of a file with B-frames begin below zero.
bool Missing(int64_t t) { return t == INT64_MIN; }

std::string Describe(const codec_utils::PacketSlice& p) {
    std::ostringstream s;
    s << "mt: ";
    if (p.type == codec_utils::PacketSlice::Video) s << "v, key: " << (p.key ? 1 : 0);
    else s << "a";
    s << ", time: { dts: " << p.time.dts << ", pts: " << p.time.pts << " }, size: " << p.size;
    return s.str();
}

// Canonical form of an existing path; empty when it cannot be resolved.
std::string Canonical(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return {};
    std::string out(resolved);
    std::free(resolved);
    return out;
}

}  // namespace

void SetMediaRoot(const std::string& root) {
    std::lock_guard<std::mutex> l(rootMutex);
    mediaRoot = root;
}

std::string GetMediaRoot() {
    std::lock_guard<std::mutex> l(rootMutex);
    return mediaRoot;
}

boost::shared_ptr<device_db::media::Source> Protocol::GetMediaSource(const device_db::media::SourceSettings& settings) {
    return boost::shared_ptr<device_db::media::Source>(new MediaSource(settings));
}

class MediaSource::Private {
public:
    explicit Private(const device_db::media::SourceSettings& s)
        : settings_(s),
          path_(utils::NormalizePathSeparators(utils::UrlToFilePath(s.url, true))),
          prefix_(s.log_tag + ": "),
          root_(GetMediaRoot()) {}

    void Start(const boost::shared_ptr<device_db::media::Handler>& handler) {
        if (session_.task) throw std::runtime_error("file_demux: already running");
        if (!handler) throw std::runtime_error("handler is null");
        running_.exchange(true);
        stop_.Reset();
        handler_ = handler.get();
        session_.handler = handler;
        session_.task = utils::InvokeAsyncTask([this] { ReadTask(); });
    }

    void Stop() {
        if (!session_.task) return;
        running_.exchange(false);
        stop_.Set();
        Session ended = std::move(session_);
        session_ = Session();
        ended.task->Wait();
    }

private:
    enum class Played { Through, Unplayable, Stopped };

    struct Session {
        boost::shared_ptr<device_db::media::Handler> handler;
        boost::shared_ptr<utils::AsyncTaskResult> task;
    };

    // Keeps a file's packets at their media-time distance from its first one.
    struct TimeSync {
        int64_t waitClock = 0, wallClock = 0;
        bool based = false;
        int64_t baseDts = 0;
        int64_t deadline = 0, outputTime = 0;
    };

    // An unplayable entry is an error once a minute for each entry and
    // trouble, however often the camera's stream is started again (each
    // start is a new source), with the count of the passes held back since;
    // the passes in between say so at debug.
    struct Trouble {
        orvlog::Severity severity;
        utils::LogRepeats repeats;
    };
    static Trouble Fresh(const std::string& entry, const char* what) {
        static utils::LogLimits limits;
        uint64_t held = 0;
        if (limits.Allow(entry + '\n' + what, &held)) return {orvlog::Error, utils::LogRepeats(held)};
        return {orvlog::Debug, utils::LogRepeats(0)};
    }

    void Report(const std::string& entry, const std::string& why) {
        if (!reported_.insert(entry).second) return;
        device_db::media::SourceError error;
        error.code = device_db::media::SourceError::Other;
        error.message = why + ": " + entry;
        handler_->NotifyError(error);
    }

    void SyncTime(TimeSync& sync, const codec_utils::PacketTime& t) {
        sync.waitClock = utils::GetMonotonicTimeInMs();
        sync.wallClock = utils::GetLocalTimeInMs();
        // The pass before ended a frame ago: this one goes on from there, as
        // a camera's next picture would, unless the reader is so far behind
        // (a starved thread, a file slow to open) that its times would lag
        // the wall clock.
        if (next_.valid && next_.wallClock >= sync.wallClock - kMostBehindMs) {
            sync.waitClock = next_.waitClock;
            sync.wallClock = next_.wallClock;
        }
        next_.valid = false;
        if (Missing(t.dts) && Missing(t.pts)) {
            FILE_LOG(Error, "SyncTime") << "invalid sync time";
        } else {
            FILE_LOG(Debug, "SyncTime") << "sync with time: dts: " << t.dts << ", pts: " << t.pts;
            sync.based = true;
            sync.baseDts = Missing(t.dts) ? t.pts : t.dts;
        }
        sync.deadline = sync.waitClock;
        sync.outputTime = sync.wallClock;
    }

    bool ReadAudioStreamsInfo(codec_utils::MediaDemuxer& demuxer, const std::string& entry) {
        std::optional<cc_stream::AudioParams> info = demuxer.GetAudioInfo();
        if (!info) {
            // A file without sound is said once a run, not at every pass.
            if (silent_.insert(entry).second)
                ORV_LOG(devdb_file, ::orvlog::Warning) << "the file " << entry << " has no sound (failed to get ainfo)";
            else
                FILE_LOG(Debug, "ReadAudioStreamsInfo") << "failed to get ainfo";
            return false;
        }
        FILE_LOG(Debug, "ReadAudioStreamsInfo") << "ainfo: acodec: " << info->codec << ", ch: " << info->channels
                                                << ", rate: " << info->sampleRate
                                                << ", sformat: " << info->sampleFormat;
        if (info->codec == -1) {
            FILE_LOG(Error, "ReadAudioStreamsInfo") << "acodec is undefined";
            return false;
        }
        if (info->codec != audio_.codec || info->sampleRate != audio_.sampleRate ||
            info->channels != audio_.channels || info->sampleFormat != audio_.sampleFormat) {
            audio_ = *info;
            FILE_LOG(Debug, "ReadAudioStreamsInfo") << "updating ainfo";
            device_db::media::StreamParams params;
            params.audio.emplace();
            static_cast<cc_stream::AudioParams&>(*params.audio) = *info;
            handler_->SetStreamParams(params);
        }
        return true;
    }

    bool ReadStreamsInfo(codec_utils::MediaDemuxer& demuxer, const std::string& entry, bool* videoOnly) {
        std::optional<cc_stream::VideoParams> info = demuxer.GetVideoInfo();
        if (!info) {
            const Trouble t = Fresh(entry, "no vinfo");
            FILE_LOG_AT(t.severity, "ReadStreamsInfo") << "failed to get vinfo" << t.repeats;
            return false;
        }
        FILE_LOG(Debug, "ReadStreamsInfo") << "vinfo: vcodec: " << info->codec << ", w: " << info->width
                                           << ", h: " << info->height;
        if (info->codec == -1) {
            const Trouble t = Fresh(entry, "no vcodec");
            FILE_LOG_AT(t.severity, "ReadStreamsInfo") << "vcodec is undefined" << t.repeats;
            return false;
        }
        if (info->codec != video_.codec || info->width != video_.width || info->height != video_.height) {
            FILE_LOG(Debug, "ReadStreamsInfo") << "updating vinfo";
            video_ = *info;
            device_db::media::StreamParams params;
            params.video = *info;
            handler_->SetStreamParams(params);
        }
        if (settings_.audio_enabled && ReadAudioStreamsInfo(demuxer, entry)) *videoOnly = false;
        return true;
    }

    void WritePacket(const codec_utils::PacketSlice& p, int64_t outputTime) {
        if (p.type == codec_utils::PacketSlice::Audio && !settings_.audio_enabled) return;
        device_db::media::Packet packet(p.type == codec_utils::PacketSlice::Audio ? 1 : 0, p.data, uint64_t(p.size),
                                        outputTime, p.key ? 1 : 0);
        // A video frame leaves stamped with its decoding time; how much later
        // it is shown goes with it.
        if (p.type == codec_utils::PacketSlice::Video && !Missing(p.time.pts) && !Missing(p.time.dts))
            packet.composition_ms =
                int32_t(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, p.time.pts - p.time.dts)));
        // A picture the demuxer wrote into a block of its own goes on in it.
        if (p.type == codec_utils::PacketSlice::Video) packet.block = p.block;
        handler_->WriteMedia(packet);
    }

    // The next packet to play: with video only, audio packets are skipped.
    std::optional<codec_utils::PacketSlice> Next(codec_utils::MediaDemuxer& demuxer, bool videoOnly, bool* stopped) {
        for (;;) {
            std::optional<codec_utils::PacketSlice> p = demuxer.GetNextPacket();
            if (!p || !videoOnly || p->type == codec_utils::PacketSlice::Video) return p;
            if (!running_) {
                *stopped = true;
                return std::nullopt;
            }
        }
    }

    Played ReadFile(const std::string& entry) {
        FILE_LOG(Debug, "ReadFile") << "file: '" << entry << "'";
        // Confined to the media root, links resolved.
        const std::string canonical = Canonical(entry);
        if (canonical.empty()) {
            const Trouble t = Fresh(entry, "no such file");
            FILE_LOG_AT(t.severity, "ReadFile") << "failed to open: " << entry << t.repeats;
            Report(entry, "no such file");
            return Played::Unplayable;
        }
        if (root_.empty() || (canonical != root_ && canonical.compare(0, root_.size() + 1, root_ + "/") != 0)) {
            const Trouble t = Fresh(entry, "outside the media root");
            FILE_LOG_AT(t.severity, "ReadFile") << "outside the media root: " << entry << t.repeats;
            Report(entry, "outside the media root");
            return Played::Unplayable;
        }
        codec_utils::MediaDemuxer demuxer(canonical);
        if (!demuxer.Open()) {
            const Trouble t = Fresh(entry, "not playable");
            FILE_LOG_AT(t.severity, "ReadFile") << "failed to open: " << entry << t.repeats;
            Report(entry, "not a playable media file");
            return Played::Unplayable;
        }
        bool videoOnly = true;
        if (!ReadStreamsInfo(demuxer, entry, &videoOnly)) {
            Report(entry, "no playable video");
            return Played::Unplayable;
        }
        bool stopped = false;
        std::optional<codec_utils::PacketSlice> packet = Next(demuxer, true, &stopped);
        if (stopped) return Played::Stopped;
        if (!packet) {
            const Trouble t = Fresh(entry, "no first packet");
            FILE_LOG_AT(t.severity, "ReadFile") << "failed to get first packet" << t.repeats;
            Report(entry, "no video packet");
            return Played::Unplayable;
        }
        FILE_LOG(Debug, "ReadFile") << "first pack: " << Describe(*packet);
        TimeSync sync;
        SyncTime(sync, packet->time);
        // The last picture's times, and its distance from the one before.
        int64_t lastDecoding = -1, step = kDefaultStepMs, lastDeadline = 0, lastOutput = 0;
        for (;;) {
            const codec_utils::PacketTime& t = packet->time;
            if (Missing(t.dts) && Missing(t.pts)) {
                uint64_t held = 0;
                if (badTimes_.Allow(&held))
                    FILE_LOG(Error, "ProcTime") << "invalid packet time" << utils::LogRepeats(held);
                sync.deadline += 20;
                sync.outputTime += 20;
            } else {
                if (!sync.based) SyncTime(sync, t);
                const int64_t decoding = (Missing(t.dts) ? t.pts : t.dts) - sync.baseDts;
                sync.deadline = sync.waitClock + decoding;
                // Video leaves in decoding order, so it is stamped with its
                // decoding time, which rises where the presentation times of
                // B-frames go back and forth, and is shown as much later as
                // its composition says; audio with its presentation time.
                // Both count from the first video packet's decoding time, so
                // that a sound is heard with the picture of its time.
                if (packet->type == codec_utils::PacketSlice::Video) {
                    sync.outputTime = sync.wallClock + decoding;
                    if (lastDecoding >= 0 && decoding > lastDecoding)
                        step = std::min<int64_t>(decoding - lastDecoding, kMostStepMs);
                    lastDecoding = decoding;
                } else
                    sync.outputTime = sync.wallClock + (Missing(t.pts) ? t.dts : t.pts) - sync.baseDts;
            }
            int64_t sleep = sync.deadline - utils::GetMonotonicTimeInMs();
            if (sleep < 1) sleep = 0;
            FILE_LOG(Trace, "ReadFile") << "pack: " << Describe(*packet) << ", sleep: " << sleep
                                        << ", pts: " << sync.outputTime;
            if (stop_.WaitFor(sleep) == 0) {
                FILE_LOG(Debug, "ReadFile") << "sleeping's been cancelled";
                return Played::Stopped;
            }
            WritePacket(*packet, sync.outputTime);
            if (packet->type == codec_utils::PacketSlice::Video) {
                lastDeadline = sync.deadline;
                lastOutput = sync.outputTime;
            }
            packet = Next(demuxer, videoOnly, &stopped);
            if (stopped) return Played::Stopped;
            if (!packet) {
                FILE_LOG(Debug, "ReadFile") << "playback is finished";
                next_ = {true, lastDeadline + step, lastOutput + step};
                return Played::Through;
            }
        }
    }

    std::vector<std::string> PlayList(bool* folder) {
        utils::Status status{};
        *folder = utils::GetStatus(path_, &status) && status.type == utils::Status::kDirectory;
        if (!*folder) return {path_};
        std::vector<std::string> names;
        utils::GetDirectoryContents(path_, &names);
        std::sort(names.begin(), names.end());
        std::vector<std::string> list;
        for (const std::string& n : names)
            if (n != "." && n != "..") list.push_back(utils::JoinPath(path_, n));
        return list;
    }

    // Hidden files and sub-folders of a play list are not played.
    bool Skipped(const std::string& entry) {
        const std::string name = utils::Basename(entry);
        utils::Status status{};
        if (!name.empty() && name[0] == '.') {
            Report(entry, "hidden file skipped");
            return true;
        }
        if (utils::GetStatus(entry, &status) && status.type == utils::Status::kDirectory) {
            Report(entry, "folder skipped");
            return true;
        }
        return false;
    }

    void ReadTask() {
        FILE_LOG(Debug, "ReadTask") << "source: '" << path_ << "'";
        video_ = cc_stream::VideoParams();
        audio_ = cc_stream::AudioParams();
        reported_.clear();
        silent_.clear();
        next_.valid = false;  // a new start is a new timeline
        while (running_) {
            bool folder = false;
            std::vector<std::string> list = PlayList(&folder);
            if (list.empty()) {
                FILE_LOG(Error, "ReadTask") << "empty directory: " << path_;
                Report(path_, "empty folder");
                return;
            }
            size_t start = 0;
            if (!lastFile_.empty()) {
                FILE_LOG(Debug, "ReadTask") << "play from the last file: " << lastFile_;
                start = std::find(list.begin(), list.end(), lastFile_) - list.begin();
                lastFile_.clear();
            }
            bool playedAny = false;
            for (size_t i = 0; i < list.size(); ++i) {
                const std::string& entry = list[(start + i) % list.size()];
                if (folder && Skipped(entry)) continue;
                switch (ReadFile(entry)) {
                case Played::Stopped:
                    lastFile_ = entry;
                    return;
                case Played::Unplayable:
                    // A single file that cannot be played ends the source; a folder goes on.
                    if (!folder) return;
                    continue;
                case Played::Through:
                    playedAny = true;
                    break;
                }
            }
            if (!playedAny) {
                FILE_LOG(Error, "ReadTask") << "no playable file in: " << path_;
                Report(path_, "no playable file in the folder");
                return;
            }
        }
    }

    device_db::media::SourceSettings settings_;
    std::string path_;
    std::string prefix_;
    std::string root_;
    device_db::media::Handler* handler_ = nullptr;
    utils::ManualResetEvent stop_;
    std::atomic<bool> running_{false};
    cc_stream::VideoParams video_;
    cc_stream::AudioParams audio_;
    std::string lastFile_;
    // Where the next pass's first picture goes: a picture's distance after
    // the last one of the pass that played through.
    struct NextPass {
        bool valid = false;
        int64_t waitClock = 0, wallClock = 0;
    } next_;
    static constexpr int64_t kDefaultStepMs = 40;   // a file of one picture
    static constexpr int64_t kMostStepMs = 1000;
    static constexpr int64_t kMostBehindMs = 1000;
    std::set<std::string> reported_;
    std::set<std::string> silent_;  // entries without sound, said once a run
    utils::LogLimit badTimes_;      // packets without times: a line a minute
    Session session_;

    friend class MediaSource;
};

MediaSource::MediaSource(const device_db::media::SourceSettings& settings) : d_(new Private(settings)) {
    // The root is compared in canonical form.
    if (!d_->root_.empty()) d_->root_ = Canonical(d_->root_);
}

MediaSource::~MediaSource() { Stop(); }

void MediaSource::Start(const boost::shared_ptr<device_db::media::Handler>& handler) { d_->Start(handler); }

void MediaSource::Stop() { d_->Stop(); }

}  // namespace vid_file_demux
