// The "isapi" archive kind: recordings kept on a Hikvision camera or NVR,
// searched in the ISAPI cacher's memory and played over RTSP.
#include <boost/enable_shared_from_this.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include <utils/string_utils.h>
#include <utils/system.h>
#include <utils/time.h>
#include <utils/url.h>
#include <video_archive/rec_store_settings.h>

#include "edge_archive/base_rtsp_play_task.h"
#include "edge_archive/edge_play.h"
#include "edge_kind.h"
#include "edge_archive/isapi_cacher.h"
#include "edge_archive/logging.h"

#define ISAPI_LOG(sev, op) ORV_LOG(archive_isapi, ::orvlog::sev) << op << ": "

namespace isapi {

namespace {

const char kPlaybackUrlSkel[] = "%1%?starttime=%2%&endime=%3%";
const char kNoRateControl[] = "\r\nRate-Control: no";

std::string Compact(int64_t ms) { return utils::TimeToStr8601Utc(static_cast<time_t>(ms / 1000), false); }

class PlayAsyncTask : public video_arch2::EdgeRtspPlayTask {
public:
    PlayAsyncTask(int srcId, int64_t timeMs, const boost::shared_ptr<IsapiArchiveCacher>& cacher, unsigned speed,
                  video_arch2::AbstractArchivePlayCallback* cb)
        : video_arch2::EdgeRtspPlayTask(cb, "isapi_play", 5000), speed_(speed) {
        Start([this, srcId, timeMs, cacher] { StartClient(srcId, timeMs, cacher); });
    }
    ~PlayAsyncTask() override { Stop(); }

private:
    void StartClient(int srcId, int64_t timeMs, const boost::shared_ptr<IsapiArchiveCacher>& cacher) {
        std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>> records;
        PlayParams params;
        const int err = cacher->SearchRecords(utils::StreamId::FromInt(srcId), timeMs, -1, GetState().get(), &records,
                                              &params);
        if (err != 0 || records.empty()) {
            ISAPI_LOG(Error, "StartClient") << "Start playback failed: no record found for time " << timeMs;
            ReportStop(err ? err : video_arch2::kFailed, std::string());
            return;
        }
        if (params.url.empty() || !params.limiter) {
            ISAPI_LOG(Error, "StartClient") << "empty url on sourceId: " << srcId;
            ReportStop(video_arch2::kFailed, std::string());
            return;
        }
        RecordInfo() = *records.front();
        const int64_t diff = params.converter.diffMs;
        const int64_t startMs = diff + std::max(RecordInfo().beginTime, timeMs);
        SetPlayback(params.limiter, diff, startMs);
        const std::string start = Compact(startMs);
        const std::string url =
            (boost::format(kPlaybackUrlSkel) % params.url % start % Compact(diff + RecordInfo().endTime)).str();
        ISAPI_LOG(Debug, "StartClient") << "url: " << utils::PrepareUrlForLogging(url) << ", start: " << start
                                        << ", recstart: " << Compact(diff + RecordInfo().beginTime);
        CRTSPParameters p = SessionParams(url, 65536, speed_);
        p.range_start = start;
        p.range_end = kNoRateControl;
        if (!OpenSession(p)) {
            ISAPI_LOG(Error, "StartClient") << "Start playback error (" << utils::PrepareUrlForLogging(url) << ")";
            ReportStop(video_arch2::kPlaybackNotStarted, std::string());
        }
    }

    unsigned speed_;
};

class IsapiRecStore : public video_arch2::CachedRecStore {
public:
    explicit IsapiRecStore(const RecStoreSettings& settings) : CachedRecStore({1, 2, 4, 8, 16, 32, 64}) {
        utils::Url url;
        if (!url.Parse(settings.pathToArchive, true))
            throw std::runtime_error("parse path to archive error: " +
                                     utils::PrepareUrlForLogging(settings.pathToArchive));
        limiter_.reset(new utils::ResourceLocker(video_arch2::PlaybackLimitFromEnv("IsapiRecStore", 5)));
        reader_ = boost::make_shared<video_arch2::CachedReader<IsapiArchiveCacher, PlayAsyncTask>>(
            boost::make_shared<IsapiArchiveCacher>(settings.archiveId, url, limiter_));
    }

private:
    boost::shared_ptr<utils::ResourceLocker> limiter_;
};

}  // namespace

boost::shared_ptr<video_arch2::AbstractRecStore> CreateRecStore(const RecStoreSettings& settings, int* err) {
    return video_arch2::MakeEdgeRecStore<IsapiRecStore>(settings, err, [](const char* what) {
        ISAPI_LOG(Error, "CreateRecStore") << "Failed to create isapi archive instance: " << what;
    });
}

}  // namespace isapi
