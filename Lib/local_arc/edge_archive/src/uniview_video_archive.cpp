// The "uniview" and "lapi" archive kinds: recordings kept on Uniview cameras
// and recorders, listed through LAPI on every search (no cache) and played
// over RTSP at the address the device hands out. A device plays one
// recording at a time: the newest playback takes it over and the older one
// stops as busy at its next frame.
#include "edge_archive/uniview_lapi.h"

#include <atomic>
#include <memory>

#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <json/json.h>

#include <onvif_utils/onvif_xml.h>
#include <utils/string_utils.h>
#include <utils/sync_http_request.h>
#include <utils/time.h>
#include <utils/url.h>
#include <video_archive/base_async_task.h>
#include <video_archive/rec_store_settings.h>

#include "edge_archive/edge_archive_utility.h"
#include "edge_archive/edge_play.h"
#include "edge_archive/logging.h"
#include "edge_kind.h"

#define UNV_LOG(sev, op) ORV_LOG(archive_uniview, ::orvlog::sev) << op << ": "

namespace uniview {

boost::shared_ptr<video_arch2::AbstractRecStore> CreateRecStore(const RecStoreSettings& settings, int* err);

namespace details {

namespace {

bool ParseJson(const std::string& body, Json::Value* root) {
    Json::CharReaderBuilder b;
    b["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    std::string errors;
    return reader->parse(body.data(), body.data() + body.size(), root, &errors) && root->isObject();
}

// The reply's "Response" object when its "StatusCode" is 0.
const Json::Value* SuccessfulResponse(const Json::Value& root) {
    const Json::Value& response = root["Response"];
    if (!response.isObject()) return nullptr;
    const Json::Value& status = response["StatusCode"];
    if (!status.isIntegral() || status.asLargestInt() != 0) return nullptr;
    return &response;
}

bool ReadSecs(const Json::Value& v, int64_t* out) {
    const int64_t kMaxTime = 4294967295LL;
    if (!v.isIntegral() || !v.isInt64()) return false;
    *out = v.asInt64();
    return *out >= 0 && *out <= kMaxTime;
}

}  // namespace

RecordPage ReadRecordPage(const std::string& body) {
    RecordPage page;
    Json::Value root;
    const Json::Value* response = ParseJson(body, &root) ? SuccessfulResponse(root) : nullptr;
    if (!response) return page;
    const Json::Value& data = (*response)["Data"];
    const Json::Value& infos = data.isObject() ? data["RecordInfos"] : Json::Value::nullSingleton();
    if (!infos.isArray() || infos.empty()) {
        page.code = 6;
        return page;
    }
    page.code = 0;
    page.entries = infos.size();
    for (const Json::Value& info : infos) {
        int64_t b = 0, e = 0;
        if (!info.isObject() || !ReadSecs(info["Begin"], &b) || !ReadSecs(info["End"], &e) || e < b) continue;
        page.records.emplace_back(b, e);
    }
    return page;
}

std::string ReadRecordUrl(const std::string& body) {
    Json::Value root;
    const Json::Value* response = ParseJson(body, &root) ? SuccessfulResponse(root) : nullptr;
    if (!response || !(*response)["Data"].isObject()) return std::string();
    const Json::Value& url = (*response)["Data"]["URL"];
    return url.isString() ? url.asString() : std::string();
}

}  // namespace details

namespace {

const char kGetRecordListQuery[] =
    "LAPI/V1.0/Channel/0/Media/Video/Streams/0/Records?Begin=%1%&End=%2%&Limit=%3%&Offset=%4%";
const int kRequestRecordListLimit = 100;
// The code of a search that found nothing.
const int kNoRecords = 6;
const char kGetRecordUrlQuery[] = "LAPI/V1.0/Channels/0/Media/Video/Streams/RecordURL";
// A device that keeps sending full pages is not followed past this many.
const unsigned kMaxPages = 1000;
const int64_t kWeekMs = 604800000;
const int64_t kThinGapSecs = 3600;

// Shared by every playback of one archive: the device plays one at a time.
struct PlayControl {
    utils::ResourceLocker locker{1};
    std::atomic<int> generation{0};
};

// Where the device is and how to log in.
struct Device {
    std::string baseUrl;
    std::string host;
    std::string user;
    std::string password;
    std::string tag;  // "<host> " for the log lines
};

typedef std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>> Records;

int Get(utils::SyncHttpRequest& client, const Device& dev, const std::string& url, const char* op,
        std::string* body) {
    utils::HttpResponse response;
    const auto r = client.HttpGet(url, body, &response);
    if (r.first == utils::AbstractHttpRequestCallback::HttpCanceled) return video_arch2::kCancelled;
    if (r.first != utils::AbstractHttpRequestCallback::HttpNoError || r.second != 200) {
        UNV_LOG(Error, op) << dev.tag << "request failed: error " << int(r.first) << ", http " << r.second << ", "
                           << utils::PrepareUrlForLogging(url) << " " << onvif_utils::impl::LogExcerpt(*body);
        return video_arch2::kFailed;
    }
    return 0;
}

// The device's records over [beginMs, endMs) page by page; a negative endMs
// asks for the first record from beginMs on. Searches wider than a week keep
// record starts more than an hour apart.
int GetRecords(utils::SyncHttpRequest& client, const Device& dev, int64_t beginMs, int64_t endMs, Records* out) {
    const bool firstOnly = endMs < 0;
    const int64_t end = firstOnly ? utils::GetLocalTimeInMs() : endMs;
    const bool thin = !firstOnly && endMs - beginMs > kWeekMs;
    const int64_t beginSec = beginMs / 1000, endSec = end / 1000;
    int64_t lastKept = 0;
    int64_t offset = 0;
    for (unsigned page = 0;; ++page) {
        if (page >= kMaxPages) {
            UNV_LOG(Error, "GetRecords") << dev.tag << "more than " << kMaxPages << " record pages, giving up";
            return video_arch2::kFailed;
        }
        const std::string url =
            dev.baseUrl +
            (boost::format(kGetRecordListQuery) % beginSec % endSec % kRequestRecordListLimit % offset).str();
        std::string body;
        if (const int code = Get(client, dev, url, "GetRecords", &body)) return code;
        const details::RecordPage read = details::ReadRecordPage(body);
        // A range of exactly 100·n records asks once past its end: whatever
        // the device answers to that, the earlier pages stand.
        if (read.code == kNoRecords && offset > 0) return 0;
        if (read.code != 0) {
            if (read.code != kNoRecords)
                UNV_LOG(Error, "GetRecords") << dev.tag << "unreadable record list: "
                                             << onvif_utils::impl::LogExcerpt(body);
            return read.code;
        }
        for (const auto& r : read.records) {
            if (thin && r.first - lastKept <= kThinGapSecs) continue;
            if (thin) lastKept = r.first;
            out->push_back(boost::make_shared<video_arch2::ArchiveRecordInfo>(r.first * 1000, r.second * 1000,
                                                                                video_arch2::EmptyCodecInfo()));
            if (firstOnly) return 0;
        }
        if (read.entries != size_t(kRequestRecordListLimit)) return 0;
        offset += kRequestRecordListLimit;
    }
}

utils::HttpRequestParams RequestParams(int timeoutMs) {
    utils::HttpRequestParams p;
    if (timeoutMs >= 1) p.timeoutMs = timeoutMs;
    return p;
}

class FindRecordsAsyncTask : public video_arch2::BaseAsyncTask {
public:
    FindRecordsAsyncTask(const Device& dev, int64_t beginMs, int64_t endMs,
                         const boost::weak_ptr<video_arch2::AbstractRecordsFindCallback>& cb, int timeoutMs)
        : BaseAsyncTask(timeoutMs >= 1 ? utils::GetMonotonicTimeInMs() + timeoutMs : -1),
          request_(RequestParams(timeoutMs)) {
        Start([this, dev, beginMs, endMs, cb] {
            Records records;
            int code = GetRecords(request_, dev, beginMs, endMs, &records);
            const auto callback = cb.lock();
            if (!callback) return;
            if (code == 0 && !callback->OnResult(records)) code = video_arch2::kFailed;
            callback->OnStop(video_arch2::Error(code, std::string()));
        });
    }
    ~FindRecordsAsyncTask() override { Stop(); }
    void OnCancelled() override { request_.Cancel(); }

private:
    utils::SyncHttpRequest request_;
};

class AsyncPlayTask : public video_arch2::EdgeRtspPlayTask {
public:
    AsyncPlayTask(const Device& dev, const std::shared_ptr<PlayControl>& control, int64_t timeMs, unsigned speed,
                  video_arch2::AbstractArchivePlayCallback* cb)
        : EdgeRtspPlayTask(cb, "uniview_play", 10000), request_(RequestParams(30000)), control_(control),
          startMs_(timeMs) {
        // The locker lives in the shared control: the task keeps both alive.
        limiterOwner_ = boost::shared_ptr<utils::ResourceLocker>(&control_->locker, [c = control_](void*) {});
        Start([this, dev, speed] { StartClient(dev, speed); });
    }
    ~AsyncPlayTask() override { Stop(); }

    void OnCancelled() override { request_.Cancel(); }

    bool RTSPOnStart() override {
        generation_ = ++control_->generation;
        return EdgeRtspPlayTask::RTSPOnStart();
    }
    void RTSPOnStopWithResult(int result) override {
        EdgeRtspPlayTask::RTSPOnStopWithResult(result);
        UNV_LOG(Debug, "RTSPOnStopWithResult") << "playback stopped, result: " << result;
    }

protected:
    // A later playback of the same device has started.
    bool IsResourceBusy() const override { return control_->generation.load() != generation_.load(); }

private:
    void StartClient(const Device& dev, unsigned speed) {
        Records records;
        int code = GetRecords(request_, dev, startMs_, -1, &records);
        if (code != 0) {
            if (code != video_arch2::kCancelled) UNV_LOG(Error, "StartClient") << dev.tag << "failed to get archive records";
            ReportStop(code, std::string());
            return;
        }
        if (records.empty()) {
            UNV_LOG(Error, "StartClient") << dev.tag << "no record found for time " << startMs_;
            ReportStop(video_arch2::kFailed, std::string());
            return;
        }
        RecordInfo() = *records.front();
        std::string url;
        code = GetRecordUrl(dev, &url);
        if (code != 0) {
            if (code != video_arch2::kCancelled) UNV_LOG(Error, "StartClient") << dev.tag << "failed to get rtsp url";
            ReportStop(code, std::string());
            return;
        }
        SetPlayback(limiterOwner_, 0, startMs_);
        const std::string startText = utils::TimeToStr8601Utc(static_cast<time_t>(startMs_ / 1000), false);
        const std::string endText = utils::TimeToStr8601Utc(static_cast<time_t>(RecordInfo().endTime / 1000), false);
        UNV_LOG(Debug, "StartClient") << "url: " << utils::PrepareUrlForLogging(url) << ", start time: " << startText
                                      << ", end time: " << endText;
        CRTSPParameters p;
        p.url = url;
        p.callback = this;
        p.video_buffer_size = 1048576;
        p.audio_buffer_size = 65536;
        p.interleave_tcp = true;
        p.range_start = startText;
        p.range_end = endText;
        p.reserved = 0;
        p.scale = static_cast<double>(speed);
        p.keep_alive = true;
        if (!OpenSession(p)) {
            UNV_LOG(Error, "StartClient") << dev.tag << "failed to open rtsp session";
            ReportStop(video_arch2::kPlaybackNotStarted, std::string());
        }
    }

    // The device picks the recording; the address must stay on the device's
    // own host, since the archive's credentials go with it.
    int GetRecordUrl(const Device& dev, std::string* url) {
        std::string body;
        if (const int code = Get(request_, dev, dev.baseUrl + kGetRecordUrlQuery, "GetRecordUrl", &body))
            return code;
        const std::string found = details::ReadRecordUrl(body);
        utils::Url parsed;
        if (found.empty() || !parsed.Parse(found, true)) {
            UNV_LOG(Error, "GetRecordUrl") << dev.tag << "no recording URL in: " << onvif_utils::impl::LogExcerpt(body);
            return video_arch2::kFailed;
        }
        if (utils::ToLower(parsed.Host()) != utils::ToLower(dev.host)) {
            UNV_LOG(Error, "GetRecordUrl") << dev.tag << "recording URL names another host, not used: "
                                           << onvif_utils::impl::LogExcerpt(parsed.Host());
            return video_arch2::kFailed;
        }
        *url = utils::SetUrlUserInfoIfNotExist(found, dev.user, dev.password);
        return 0;
    }

    utils::SyncHttpRequest request_;
    std::shared_ptr<PlayControl> control_;
    boost::shared_ptr<utils::ResourceLocker> limiterOwner_;
    int64_t startMs_;
    std::atomic<int> generation_{0};
};

class RecStoreReaderImpl : public video_arch2::AbstractRecStoreReader {
public:
    explicit RecStoreReaderImpl(const RecStoreSettings& settings) : playControl_(std::make_shared<PlayControl>()) {
        utils::Url url;
        if (!url.Parse(settings.pathToArchive, true))
            throw std::runtime_error("invalid archive url: " + utils::PrepareUrlForLogging(settings.pathToArchive));
        video_arch2::utility::EdgeArchiveSettings eas;
        eas.SetFromUrl(url);
        const std::string port = url.Port().empty() ? std::string(eas.https ? "443" : "80") : url.Port();
        dev_.baseUrl = utils::BuildUrl(eas.https ? "https" : "http", url.UserInfo(), url.Host(), port, "", "", "");
        dev_.host = url.Host();
        utils::ParseUrlEscapedUserInfo(url.UserInfo(), &dev_.user, &dev_.password);
        dev_.tag = "<" + url.Host() + "> ";
    }

    boost::shared_ptr<video_arch2::AbstractPlayAsyncTask> Play(int, int, int64_t timeMs, unsigned speed,
                                                               video_arch2::AbstractArchivePlayCallback* cb) override {
        return boost::make_shared<AsyncPlayTask>(dev_, playControl_, timeMs, speed, cb);
    }
    boost::shared_ptr<CamCore::AbstractAsyncTask> FindRecordsByTime(
        int, int, int64_t beginMs, int64_t endMs, unsigned,
        const boost::weak_ptr<video_arch2::AbstractRecordsFindCallback>& cb, int timeoutMs) override {
        return boost::make_shared<FindRecordsAsyncTask>(dev_, beginMs, endMs, cb, timeoutMs);
    }
    boost::shared_ptr<CamCore::AbstractAsyncTask> FindRecordsDays(
        int stream, int quality, int64_t beginMs, int64_t endMs, unsigned option,
        const boost::weak_ptr<video_arch2::AbstractRecordsFindCallback>& cb, int timeoutMs) override {
        return FindRecordsByTime(stream, quality, beginMs, endMs, option, cb, timeoutMs);
    }

private:
    Device dev_;
    std::shared_ptr<PlayControl> playControl_;
};

class RecStoreImpl : public video_arch2::AbstractRecStore {
public:
    explicit RecStoreImpl(const RecStoreSettings& settings)
        : reader_(boost::make_shared<RecStoreReaderImpl>(settings)) {
        caps_.speeds = {1, 2, 4};
        caps_.internalSpeedPlay = true;
    }
    boost::shared_ptr<video_arch2::AbstractRecStoreReader> GetReader() override { return reader_; }
    boost::shared_ptr<video_arch2::AbstractRecStoreWriter> GetWriter() override {
        return boost::shared_ptr<video_arch2::AbstractRecStoreWriter>();
    }
    void GetCaps(video_arch2::ArchiveCaps* caps) override { *caps = caps_; }

private:
    video_arch2::ArchiveCaps caps_;
    boost::shared_ptr<RecStoreReaderImpl> reader_;
};

}  // namespace

boost::shared_ptr<video_arch2::AbstractRecStore> CreateRecStore(const RecStoreSettings& settings, int* err) {
    return video_arch2::MakeEdgeRecStore<RecStoreImpl>(settings, err, [](const char* what) {
        UNV_LOG(Error, "CreateRecStore") << "Failed to create uniview archive instance: " << what;
    });
}

}  // namespace uniview
