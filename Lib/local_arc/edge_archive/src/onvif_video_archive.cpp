// The "onvif" archive kind: recordings kept on an ONVIF camera or recorder
// (recording search and replay), searched in the ONVIF cacher's memory and
// replayed over RTSP with the ONVIF replay headers.
#include <algorithm>

#include <boost/make_shared.hpp>

#include <utils/time.h>
#include <utils/url.h>
#include <video_archive/rec_store_settings.h>

#include "edge_archive/edge_play.h"
#include "edge_archive/logging.h"
#include "edge_archive/onvif_cacher.h"
#include "edge_kind.h"

#define PLAY_TASK_LOG(sev) ORV_LOG(archive_onvif, ::orvlog::sev) << "<rtsp_play> "

namespace onvif {

namespace {

std::string RequestTime(int64_t secs, const char* format) {
    return utils::TimeToStrUtc(static_cast<time_t>(secs), format);
}

// A replay of the records found from the asked time on: a start inside a
// record ends at that record's end; a start at a record's begin (or in the
// gap before it) runs on through the records that follow.
class RtspPlayTask : public video_arch2::EdgeRtspPlayTask {
public:
    RtspPlayTask(int srcId, int64_t time, const boost::shared_ptr<OnvifArchiveCacher>& cacher, unsigned speed,
                 video_arch2::AbstractArchivePlayCallback* cb)
        : video_arch2::EdgeRtspPlayTask(cb, "onvif_rtsp_play", 5000), speed_(speed) {
        Start([this, srcId, time, cacher] { StartClient(srcId, time, cacher); });
    }
    ~RtspPlayTask() override { Stop(); }

    bool RTSPOnStart() override {
        PLAY_TASK_LOG(Info) << "RTSPOnStart url = " << utils::PrepareUrlForLogging(replayUri_)
                            << "; recording = " << recordingToken_;
        return EdgeRtspPlayTask::RTSPOnStart();
    }
    void RTSPOnStopWithResult(int result) override {
        PLAY_TASK_LOG(Info) << "RTSPOnStop url = " << utils::PrepareUrlForLogging(replayUri_)
                            << "; recording = " << recordingToken_;
        // The recorder ends the replay at the range's end, after the last
        // record: that is the end of the data, not a failure.
        if (result == 0 && lastStreamMs_ != 0) ReportStop(video_arch2::kEndOfStream, std::string());
        EdgeRtspPlayTask::RTSPOnStopWithResult(result);
    }

private:
    int64_t RequestSecs(int64_t ms) const { return (ms - timeShift_) / 1000; }

    void Adopt(size_t index) {
        const OnvifRecordInfo& r = static_cast<const OnvifRecordInfo&>(*records_[index]);
        RecordInfo().beginTime = r.beginTime;
        RecordInfo().endTime = r.endTime;
        current_ = index;
    }

    void StartClient(int srcId, int64_t time, const boost::shared_ptr<OnvifArchiveCacher>& cacher) {
        const int err = cacher->SearchRecords(srcId, time, -1, &records_);
        if (err != 0) {
            PLAY_TASK_LOG(Warning) << "Start playback failed: search error " << err << " for time " << time;
            ReportStop(err, std::string());
            return;
        }
        if (records_.empty()) {
            PLAY_TASK_LOG(Warning) << "Start playback failed: no record found for time " << time;
            ReportStop(video_arch2::kFailed, std::string());
            return;
        }
        const auto found = std::find_if(records_.begin(), records_.end(),
                                        [time](const boost::shared_ptr<video_arch2::ArchiveRecordInfo>& r) {
                                            return r->endTime > time;
                                        });
        if (found == records_.end()) {
            PLAY_TASK_LOG(Warning) << "No founded records for time = " << time;
            ReportStop(video_arch2::kFailed, std::string());
            return;
        }
        const OnvifRecordInfo& record = static_cast<const OnvifRecordInfo&>(**found);
        replayUri_ = record.replay_uri;
        recordingToken_ = record.recording_token;
        timeShift_ = record.time_shift;
        Adopt(static_cast<size_t>(found - records_.begin()));
        const int64_t start = std::max(time, record.beginTime);
        const char* iso = "%Y-%m-%dT%H:%M:%SZ";
        PLAY_TASK_LOG(Info) << "Play video archive: ; time = " << start << " -> "
                            << RequestTime(RequestSecs(start), iso) << "; interval = [ "
                            << RequestTime(RequestSecs(record.beginTime), iso) << " - "
                            << RequestTime(RequestSecs(record.endTime), iso) << " ]; ds = " << start - record.beginTime
                            << "; speed = " << speed_ << "; url = " << utils::PrepareUrlForLogging(replayUri_);
        startedMidRecord_ = start != record.beginTime;
        startTime_ = start;
        SetPlayback(record.play_locker, 0, start);

        const std::string url = cacher->MakeSessionUrl(replayUri_);
        if (url.empty()) {
            PLAY_TASK_LOG(Error) << "Start playback error (" << utils::PrepareUrlForLogging(replayUri_)
                                 << "): not an RTSP address";
            ReportStop(video_arch2::kFailed, std::string());
            return;
        }
        const char* compact = "%Y%m%dT%H%M%SZ";
        CRTSPParameters p = SessionParams(url, 32768, speed_);
        p.range_start = RequestTime(RequestSecs(start), compact);
        p.range_end = RequestTime(RequestSecs(records_.back()->endTime) + 1, compact) + "\r\nRate-Control: no";
        p.onvif_replay = true;
        if (!OpenSession(p)) {
            PLAY_TASK_LOG(Error) << "Start playback error (" << utils::PrepareUrlForLogging(replayUri_) << ")";
            ReportStop(video_arch2::kFailed, std::string());
        }
    }

    int64_t EvalTime(int64_t streamMs) override {
        if (current_ >= records_.size()) return RecordInfo().endTime + 1;
        if (lastStreamMs_ == 0) {
            timeBase_ = streamMs - startTime_;
            lastStreamMs_ = streamMs;
            return startTime_;
        }
        while (streamMs - timeBase_ >= records_[current_]->endTime) {
            const int64_t end = records_[current_]->endTime;
            if (startedMidRecord_ || current_ + 1 >= records_.size()) {
                current_ = records_.size();
                return end + 1;
            }
            Adopt(current_ + 1);
            timeBase_ = streamMs - records_[current_]->beginTime;
        }
        lastStreamMs_ = streamMs;
        return streamMs - timeBase_;
    }

    unsigned speed_;
    std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>> records_;
    size_t current_ = 0;
    std::string replayUri_;
    std::string recordingToken_;
    int64_t timeShift_ = 0;
    int64_t startTime_ = 0;
    int64_t timeBase_ = 0;
    int64_t lastStreamMs_ = 0;
    bool startedMidRecord_ = false;
};

}  // namespace

class OnvifRecStore : public video_arch2::CachedRecStore {
public:
    explicit OnvifRecStore(const RecStoreSettings& settings) : CachedRecStore({1, 2, 4, 8, 16, 32}) {
        utils::Url url;
        if (!url.Parse(settings.pathToArchive, true))
            throw std::runtime_error("the archive path is not a URL");
        reader_ = boost::make_shared<video_arch2::CachedReader<OnvifArchiveCacher, RtspPlayTask>>(
            boost::make_shared<OnvifArchiveCacher>(settings.archiveId.AsInt(), url, this));
    }
};

boost::shared_ptr<video_arch2::AbstractRecStore> CreateRecStore(const RecStoreSettings& settings, int* err) {
    return video_arch2::MakeEdgeRecStore<OnvifRecStore>(settings, err, [&](const char* what) {
        ORV_LOG_ERROR(archive_onvif) << "<create_arch> Failed to create ONVIF archive instance: " << what
                                     << "; path = " << utils::PrepareUrlForLogging(settings.pathToArchive);
    });
}

}  // namespace onvif
