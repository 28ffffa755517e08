// The "dahua" archive kind: recordings kept on a Dahua camera or recorder,
// searched in the Dahua cacher's memory and played over RTSP.
#include <boost/make_shared.hpp>

#include <utils/string_pair_list.h>
#include <utils/time.h>
#include <utils/url.h>
#include <video_archive/rec_store_settings.h>

#include "edge_archive/dahua_cacher.h"
#include "edge_archive/edge_archive_utility.h"
#include "edge_archive/edge_play.h"
#include "edge_kind.h"
#include "edge_archive/logging.h"

#define DAHUA_LOG(sev, op) ORV_LOG(archive_dahua, ::orvlog::sev) << op << ": "

namespace dahua {

namespace {

std::string RangeText(int64_t ms) { return utils::TimeToStrUtc(static_cast<time_t>(ms / 1000), "%Y_%m_%d_%H_%M_%S"); }

class RtspPlayTask : public video_arch2::EdgeRtspPlayTask {
public:
    RtspPlayTask(int srcId, int64_t timeMs, const boost::shared_ptr<DahuaArchiveCacher>& cacher, unsigned speed,
                 video_arch2::AbstractArchivePlayCallback* cb)
        : video_arch2::EdgeRtspPlayTask(cb, "dahua_rtsp_play", 10000), speed_(speed) {
        DAHUA_LOG(Trace, "RtspPlayTask") << "Create player from " << timeMs << " with x" << speed;
        Start([this, srcId, timeMs, cacher] { StartClient(srcId, timeMs, cacher); });
    }
    ~RtspPlayTask() override { Stop(); }

private:
    void StartClient(int srcId, int64_t timeMs, const boost::shared_ptr<DahuaArchiveCacher>& cacher) {
        std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>> records;
        PlayParams params;
        const int err =
            cacher->SearchRecords(utils::StreamId::FromInt(srcId), timeMs, -1, GetState().get(), &records, &params);
        if (err != 0 || records.empty()) {
            DAHUA_LOG(Error, "StartClient") << "Start playback failed: no record found for time " << timeMs;
            ReportStop(err ? err : video_arch2::kFailed, std::string());
            return;
        }
        const DahuaRecordInfo& found = static_cast<const DahuaRecordInfo&>(*records.front());
        RecordInfo() = found;
        if (found.url.empty() || !params.limiter) {
            DAHUA_LOG(Error, "StartClient") << "empty url on sourceId: " << srcId;
            ReportStop(video_arch2::kFailed, std::string());
            return;
        }
        const int64_t startCameraMs = std::max(found.beginTime, timeMs) + params.timeShiftMs;
        SetPlayback(params.limiter, params.timeShiftMs, startCameraMs);
        const std::string url = found.url + "&starttime=" + RangeText(startCameraMs) +
                                "&endtime=" + RangeText(params.timeShiftMs + found.endTime);
        DAHUA_LOG(Debug, "StartClient") << "url: " << utils::PrepareUrlForLogging(url);
        const CRTSPParameters p = SessionParams(url, 32768, speed_);
        if (!OpenSession(p)) {
            DAHUA_LOG(Error, "StartClient") << "Start playback error (" << utils::PrepareUrlForLogging(url) << ")";
            ReportStop(video_arch2::kPlaybackNotStarted, std::string());
        }
    }

    unsigned speed_;
};

class DahuaRecStore : public video_arch2::CachedRecStore {
public:
    explicit DahuaRecStore(const RecStoreSettings& settings) : CachedRecStore({1, 2, 4, 8, 16}) {
        utils::Url url;
        if (!url.Parse(settings.pathToArchive, true))
            throw std::runtime_error("parse path to archive error: " +
                                     utils::PrepareUrlForLogging(settings.pathToArchive));
        video_arch2::utility::EdgeArchiveSettings eas;
        eas.SetFromUrl(url);
        const std::string httpBase =
            utils::BuildUrl(eas.https ? "https" : "http", url.UserInfo(), url.Host(), url.Port(), "", "", "");
        std::string port = eas.rtspPort;
        if (port.empty()) {
            DAHUA_LOG(Warning, "DahuaRecStore") << "rtspPort isn't set, using default..";
            port = "554";
        }
        const std::string rtspBase = utils::BuildUrl("rtsp", url.UserInfo(), url.Host(), port, "", "", "");
        limiter_.reset(new utils::ResourceLocker(video_arch2::PlaybackLimitFromEnv("DahuaRecStore", 18)));
        reader_ = boost::make_shared<video_arch2::CachedReader<DahuaArchiveCacher, RtspPlayTask>>(
            boost::make_shared<DahuaArchiveCacher>(settings.archiveId, url, httpBase, rtspBase, limiter_));
    }

private:
    boost::shared_ptr<utils::ResourceLocker> limiter_;
};

}  // namespace

boost::shared_ptr<video_arch2::AbstractRecStore> CreateRecStore(const RecStoreSettings& settings, int* err) {
    return video_arch2::MakeEdgeRecStore<DahuaRecStore>(settings, err, [](const char* what) {
        DAHUA_LOG(Error, "CreateRecStore") << "Failed to create dahua archive instance: " << what;
    });
}

}  // namespace dahua
