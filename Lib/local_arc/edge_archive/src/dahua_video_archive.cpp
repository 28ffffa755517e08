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
#include "edge_archive/logging.h"

#define DAHUA_LOG(sev, op) ORV_LOG(archive_dahua, ::orvlog::sev) << op << ": "

namespace dahua {

namespace {

std::string RangeText(int64_t ms) { return utils::TimeToStrUtc(static_cast<time_t>(ms / 1000), "%Y_%m_%d_%H_%M_%S"); }

class FindRecordsAsyncTask : public video_arch2::BaseAsyncTask {
public:
    FindRecordsAsyncTask(int srcId, const boost::shared_ptr<DahuaArchiveCacher>& cacher, int64_t begin, int64_t end,
                         const boost::weak_ptr<video_arch2::AbstractRecordsFindCallback>& cb, int timeoutMs)
        : video_arch2::BaseAsyncTask(timeoutMs >= 1 ? utils::GetMonotonicTimeInMs() + timeoutMs : -1) {
        const boost::shared_ptr<video_arch2::details::TaskState> state = GetState();
        Start([=] {
            std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>> records;
            const int err = cacher->SearchRecords(utils::StreamId::FromInt(srcId), begin, end, state.get(), &records,
                                                  nullptr);
            const auto callback = cb.lock();
            if (!callback) return;
            if (err != 0) {
                callback->OnStop(video_arch2::Error(err, std::string()));
                return;
            }
            const bool ok = callback->OnResult(records);
            callback->OnStop(video_arch2::Error(ok ? 0 : video_arch2::kFailed, std::string()));
        });
    }
};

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
        CRTSPParameters p;
        p.url = url;
        p.callback = this;
        p.video_buffer_size = 1048576;
        p.audio_buffer_size = 32768;
        p.interleave_tcp = true;
        p.scale = static_cast<double>(speed_);
        p.keep_alive = true;
        if (!OpenSession(p)) {
            DAHUA_LOG(Error, "StartClient") << "Start playback error (" << utils::PrepareUrlForLogging(url) << ")";
            ReportStop(video_arch2::kPlaybackNotStarted, std::string());
        }
    }

    unsigned speed_;
};

class DahuaRecStoreReader : public video_arch2::AbstractRecStoreReader {
public:
    explicit DahuaRecStoreReader(const boost::shared_ptr<DahuaArchiveCacher>& cacher) : cacher_(cacher) {}
    ~DahuaRecStoreReader() override { cacher_->Cancel(); }

    boost::shared_ptr<video_arch2::AbstractPlayAsyncTask> Play(int srcId, int, int64_t time, unsigned speed,
                                                               video_arch2::AbstractArchivePlayCallback* cb) override {
        return boost::make_shared<RtspPlayTask>(srcId, time, cacher_, speed, cb);
    }
    boost::shared_ptr<CamCore::AbstractAsyncTask> FindRecordsByTime(
        int srcId, int, int64_t begin, int64_t end, unsigned,
        const boost::weak_ptr<video_arch2::AbstractRecordsFindCallback>& cb, int timeoutMs) override {
        return boost::make_shared<FindRecordsAsyncTask>(srcId, cacher_, begin, end, cb, timeoutMs);
    }
    boost::shared_ptr<CamCore::AbstractAsyncTask> FindRecordsDays(
        int srcId, int quality, int64_t begin, int64_t end, unsigned option,
        const boost::weak_ptr<video_arch2::AbstractRecordsFindCallback>& cb, int timeoutMs) override {
        return FindRecordsByTime(srcId, quality, begin, end, option, cb, timeoutMs);
    }

private:
    boost::shared_ptr<DahuaArchiveCacher> cacher_;
};

class DahuaRecStore : public video_arch2::AbstractRecStore {
public:
    explicit DahuaRecStore(const RecStoreSettings& settings) {
        caps_.internalSpeedPlay = true;
        for (uint32_t s : {1u, 2u, 4u, 8u, 16u}) caps_.speeds.insert(s);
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
        reader_.reset(new DahuaRecStoreReader(
            boost::make_shared<DahuaArchiveCacher>(settings.archiveId, url, httpBase, rtspBase, limiter_)));
    }

    boost::shared_ptr<video_arch2::AbstractRecStoreReader> GetReader() override { return reader_; }
    boost::shared_ptr<video_arch2::AbstractRecStoreWriter> GetWriter() override {
        return boost::shared_ptr<video_arch2::AbstractRecStoreWriter>();
    }
    void GetCaps(video_arch2::ArchiveCaps* caps) override { *caps = caps_; }

private:
    video_arch2::ArchiveCaps caps_;
    boost::shared_ptr<utils::ResourceLocker> limiter_;
    boost::shared_ptr<DahuaRecStoreReader> reader_;
};

}  // namespace

boost::shared_ptr<video_arch2::AbstractRecStore> CreateRecStore(const RecStoreSettings& settings, int* err) {
    if (err) *err = 0;
    try {
        return boost::make_shared<DahuaRecStore>(settings);
    } catch (const std::exception& e) {
        DAHUA_LOG(Error, "CreateRecStore") << "Failed to create dahua archive instance: " << e.what();
        if (err) *err = video_arch2::kFailed;
        return boost::shared_ptr<video_arch2::AbstractRecStore>();
    }
}

}  // namespace dahua
