#include "edge_archive/dahua_cacher.h"

#include <boost/format.hpp>

#include <onvif_utils/onvif_xml.h>
#include <utils/manual_reset_event.h>
#include <utils/string_utils.h>
#include <utils/sync_http_request.h>
#include <utils/time.h>
#include <utils/url.h>

#include "edge_archive/logging.h"
#include "edge_cacher.h"

#define DAHUA_LOG(sev, op) ORV_LOG(archive_dahua, ::orvlog::sev) << op << ": "

namespace dahua {

using video_arch2::utility::EdgeChannel;
using video_arch2::utility::PackedRecord;
using video_arch2::utility::RecordCacher;

namespace {

const char kFindPath[] = "cgi-bin/mediaFileFind.cgi?action=";
// The brackets travel percent-encoded: a URL may not hold them raw.
const char kSearchTemplate[] =
    "findFile&object=%1%&condition.Dirs%%5B0%%5D=/mnt/sd&condition.Dirs%%5B1%%5D=/mnt/dvr/sda0"
    "&condition.Dirs%%5B2%%5D=/mnt/dvr/sda1&condition.Channel=%4%&condition.Types%%5B0%%5D=dav"
    "&condition.Types%%5B1%%5D=mp4&condition.StartTime=%2%&condition.EndTime=%3%";
const int64_t kMaxTime = 4294967295LL;
const int64_t kShortestRecord = 5;
// A device that keeps answering pages is not followed forever.
const unsigned kMaxPagesPerRequest = 2000;

std::string Field(const std::string& text, const std::string& key, size_t from = 0) {
    // The device may put a blank on either side of the value.
    return utils::TrimString(utils::GetIniField(text, key, from));
}

int64_t ParseDahuaTime(const std::string& text) {
    const auto t = video_arch2::utility::ParseTimeString(text, "%4d-%2d-%2d %2d:%2d:%2d");
    return t ? *t : -1;
}

std::string Iso(int64_t secs) { return utils::TimeToStr8601Utc(static_cast<time_t>(secs), true); }

}  // namespace

namespace details {

int ReadFindPage(const std::string& text, const std::function<bool(int64_t, int64_t)>& add) {
    const std::string foundText = Field(text, "found=");
    int found = 0;
    if (!utils::StringToInt(foundText.data(), foundText.data() + foundText.size(), &found, true) ||
        found < 0)
        return -1;
    size_t from = 0;
    for (int i = 0; i < found; ++i) {
        const std::string prefix = "items[" + std::to_string(i) + "].";
        const size_t at = text.find(prefix + "StartTime=", from);
        if (at == std::string::npos) break;  // a page that promises more items than it holds
        from = at;
        const std::string stream = Field(text, prefix + "VideoStream=", from);
        if (!stream.empty() && stream != "Main") continue;
        if (!add(ParseDahuaTime(Field(text, prefix + "StartTime=", from)),
                 ParseDahuaTime(Field(text, prefix + "EndTime=", from))))
            break;
    }
    return found;
}

}  // namespace details

class DahuaArchiveCacher::Private : public video_arch2::utility::EdgeCacher {
public:
    Private(const utils::EntityId& id, const utils::Url& url, const std::string& httpBase, const std::string& rtspBase,
            const boost::shared_ptr<utils::ResourceLocker>& limiter);
    ~Private() override { StopUpdates(); }

    Result RequestRecords(ChannelId& channel, int64_t from, int64_t to, Cursor& cursor) override;
    void CancelRequests() override {
        stopEvent.Set();
        request->Cancel();
    }
    boost::shared_ptr<video_arch2::ArchiveRecordInfo> MakeRecordInfo(int64_t beginMs, int64_t endMs) const override {
        return boost::shared_ptr<video_arch2::ArchiveRecordInfo>(new DahuaRecordInfo(beginMs, endMs));
    }

    bool UpdateCache(unsigned* nextWait);
    bool UpdateCameraTimeshift();
    Result StartFind(EdgeChannel& ch, int64_t from, int64_t to, std::string* object);
    Result ReceiveLists(EdgeChannel& ch, const std::string& object, Cursor& cursor);
    Result StopFind(const std::string& object);
    int ParseRecordsList(const std::string& text, EdgeChannel& ch, Cursor& cursor);
    std::pair<int, std::string> Get(const std::string& what);
    // Makes or gives back a find object: never cancelled by a stop.
    std::pair<int, std::string> Bookkeeping(const std::string& what);

    std::string httpBaseUrl;
    std::string rtspBaseUrl;
    utils::ManualResetEvent stopEvent;
    std::unique_ptr<utils::SyncHttpRequest> request;
    // Find objects are made and go back to the device even while the cacher
    // stops (which cancels `request`): a recorder keeps only a few of them,
    // and one made by a create whose answer a stop cut off would never be
    // given back.
    std::unique_ptr<utils::SyncHttpRequest> bookkeepingRequest;
};

namespace {
utils::HttpRequestParams DahuaHttpParams() {
    utils::HttpRequestParams p;
    p.timeoutMs = 15000;
    return p;
}
utils::HttpRequestParams BookkeepingHttpParams() {
    utils::HttpRequestParams p;
    p.timeoutMs = 3000;
    return p;
}
}  // namespace

DahuaArchiveCacher::Private::Private(const utils::EntityId& id, const utils::Url& url, const std::string& httpBase,
                                     const std::string& rtspBase,
                                     const boost::shared_ptr<utils::ResourceLocker>& limiter)
    : EdgeCacher(&orv_log_logger__archive_dahua, id, url.Host(), limiter), httpBaseUrl(httpBase),
      rtspBaseUrl(rtspBase), request(new utils::SyncHttpRequest(DahuaHttpParams())),
      bookkeepingRequest(new utils::SyncHttpRequest(BookkeepingHttpParams())) {
    settings.latestAttempts = 10;
    settings.wideLatestUpdate = true;
    video_arch2::utility::EdgeArchiveSettings eas;
    eas.fixTimezone = true;
    eas.SetFromUrl(url);
    timeShift.SetMode(eas.fixTimezone ? video_arch2::utility::CameraTimeShift::TimezoneFix
                                      : video_arch2::utility::CameraTimeShift::Disabled);
    for (const auto& e : eas.streamMap) {
        int number = -1;
        if (!utils::StringToInt(e.second.data(), e.second.data() + e.second.size(), &number, true) || number < 0) {
            DAHUA_LOG(Error, "DahuaArchiveCacher") << logTag << "invalid id: " << e.second;
            continue;
        }
        channelMap[e.first] = std::make_shared<EdgeChannel>(std::to_string(number));
    }
    if (channelMap.empty()) {
        DAHUA_LOG(Error, "DahuaArchiveCacher") << logTag << "no evident channel settings";
        return;
    }
    cacheState.SetFromEnv(id).MakeDirsIfNotDisabled();
    DAHUA_LOG(Trace, "DahuaArchiveCacher") << logTag << "run cacher thread for " << channelMap.size() << " channels";
}

std::pair<int, std::string> DahuaArchiveCacher::Private::Get(const std::string& what) {
    std::string body;
    utils::HttpResponse response;
    const auto res = request->HttpGet(httpBaseUrl + what, &body, &response);
    return std::make_pair(res.second, body);
}

bool DahuaArchiveCacher::Private::UpdateCache(unsigned* nextWait) {
    *nextWait = 300000;
    SyncWithFiles();
    if (timeShift.IsUseTimezoneFix() && !UpdateCameraTimeshift()) return !stopped;
    if (stopped) {
        DAHUA_LOG(Info, "UpdateCache") << logTag << "cacher was stopped";
        return false;
    }
    if (!limiter->IsUnlocked(10000)) {
        DAHUA_LOG(Info, "UpdateCache") << logTag << "archive is playing, skip update..";
        *nextWait = 30000;
        return true;
    }
    DAHUA_LOG(Debug, "UpdateCache") << logTag << "starting..";
    const int64_t now = (timeShift.GetConverter().diffMs + utils::GetLocalTimeInMs()) / 1000;
    Result r = Failed;
    try {
        r = UpdateLatest(now);
    } catch (const std::exception& e) {
        DAHUA_LOG(Error, "UpdateCache") << logTag << "update failed: " << e.what();
    }
    if (const auto stop = CheckUpdatingInterrupt(r, nextWait)) return *stop;
    SaveChannels();
    return true;
}

bool DahuaArchiveCacher::Private::UpdateCameraTimeshift() {
    if (!timeShift.IsUseTimezoneFix()) return true;
    const int64_t hostMs = utils::GetLocalTimeInMs();
    const auto answer = Get("cgi-bin/global.cgi?action=getCurrentTime");
    if (answer.first != 200) {
        DAHUA_LOG(Error, "UpdateCameraTimeshift") << logTag << "httpErr=" << answer.first;
        return !timeShift.IsTimezoneDiffRequered();
    }
    const int64_t cam = ParseDahuaTime(Field(answer.second, "result="));
    if (cam < 0) {
        DAHUA_LOG(Error, "UpdateCameraTimeshift") << logTag << "failed to parse time in response: "
                                                  << onvif_utils::impl::LogExcerpt(answer.second);
        return !timeShift.IsTimezoneDiffRequered();
    }
    timeShift.SetTimezoneDiffLocked(cam, hostMs / 1000);
    SaveTimeShift();
    DAHUA_LOG(Debug, "UpdateCameraTimeshift") << logTag << "calculate timezone fix; camTime = " << cam
                                              << "; currentTime = " << hostMs / 1000
                                              << "; deltaMs = " << timeShift.GetTimezoneDiffMs();
    return true;
}

RecordCacher::Result DahuaArchiveCacher::Private::RequestRecords(ChannelId& channel, int64_t from, int64_t to,
                                                                 Cursor& cursor) {
    EdgeChannel& ch = static_cast<EdgeChannel&>(channel);
    std::string object;
    Result r = StartFind(ch, from, to, &object);
    if (r != Ok) return r;
    if (object.empty()) return Ok;
    r = ReceiveLists(ch, object, cursor);
    // The find object goes back to the device on every path: a recorder
    // keeps only a few of them.
    StopFind(object);
    return r;
}

RecordCacher::Result DahuaArchiveCacher::Private::StartFind(EdgeChannel& ch, int64_t from, int64_t to,
                                                            std::string* object) {
    const std::string bt = utils::TimeToStrUtc(static_cast<time_t>(from), "%Y-%m-%d%%20%H:%M:%S");
    const std::string et = utils::TimeToStrUtc(static_cast<time_t>(to), "%Y-%m-%d%%20%H:%M:%S");
    DAHUA_LOG(Debug, "StartFind") << GetLogTagCh(ch.key) << "bt: " << bt << ", et: " << et;
    if (stopped) return Stopped;
    if (!limiter->IsUnlocked(10000)) return Busy;
    auto answer = Bookkeeping(std::string(kFindPath) + "factory.create");
    if (answer.first != 200 || answer.second.find("Error") != std::string::npos) {
        DAHUA_LOG(Error, "StartFind") << GetLogTagCh(ch.key) << "failed factory.create: code: " << answer.first;
        return stopped ? Stopped : Failed;
    }
    *object = Field(answer.second, "result=");
    if (object->empty()) {
        DAHUA_LOG(Error, "StartFind") << GetLogTagCh(ch.key) << "failed factory.create: empty factory";
        return Failed;
    }
    // The object names a device resource in the next URLs: nothing but a
    // plain token is sent back.
    for (char c : *object)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') {
            DAHUA_LOG(Error, "StartFind") << GetLogTagCh(ch.key) << "failed factory.create: bad object "
                                          << onvif_utils::impl::LogExcerpt(*object);
            object->clear();
            return Failed;
        }
    if (stopped) {
        StopFind(*object);
        object->clear();
        return Stopped;
    }
    answer = Get(std::string(kFindPath) + (boost::format(kSearchTemplate) % *object % bt % et % ch.key).str());
    if (answer.first == 200 && answer.second.find("OK") != std::string::npos) return Ok;
    DAHUA_LOG(Error, "StartFind") << GetLogTagCh(ch.key) << "failed start find: code: " << answer.first << ", bt: " << bt
                                  << ", et: " << et << ", " << onvif_utils::impl::LogExcerpt(answer.second);
    StopFind(*object);
    object->clear();
    return stopEvent.WaitFor(1000) == 0 ? Stopped : Failed;
}

RecordCacher::Result DahuaArchiveCacher::Private::ReceiveLists(EdgeChannel& ch, const std::string& object,
                                                               Cursor& cursor) {
    for (unsigned page = 0; !stopped; ++page) {
        if (page >= kMaxPagesPerRequest) {
            DAHUA_LOG(Error, "ReceiveLists") << GetLogTagCh(ch.key) << "too many result pages, giving up";
            return Failed;
        }
        const auto answer = Get(std::string(kFindPath) + "findNextFile&count=100&object=" + object);
        if (answer.first != 200) {
            DAHUA_LOG(Error, "ReceiveLists") << GetLogTagCh(ch.key) << "failed to receive records, code: "
                                             << answer.first << ", " << onvif_utils::impl::LogExcerpt(answer.second);
            return stopped ? Stopped : Failed;
        }
        const int n = ParseRecordsList(answer.second, ch, cursor);
        if (n < 0) {
            // A 200 page without "found=" is no answer to a listing.
            DAHUA_LOG(Error, "ReceiveLists") << GetLogTagCh(ch.key) << "no records count in: "
                                             << onvif_utils::impl::LogExcerpt(answer.second);
            return Failed;
        }
        if (cursor.Mode() == First && cursor.OldestFound()) return Ok;
        if (n == 0) {
            DAHUA_LOG(Debug, "ReceiveLists") << GetLogTagCh(ch.key) << "end: " << onvif_utils::impl::LogExcerpt(answer.second);
            return Ok;
        }
        if (!limiter->IsUnlocked(10000)) return Busy;
        if (stopEvent.WaitFor(300) == 0) return Stopped;
    }
    return Stopped;
}

std::pair<int, std::string> DahuaArchiveCacher::Private::Bookkeeping(const std::string& what) {
    std::string body;
    utils::HttpResponse response;
    const auto res = bookkeepingRequest->HttpGet(httpBaseUrl + what, &body, &response);
    return std::make_pair(res.second, body);
}

RecordCacher::Result DahuaArchiveCacher::Private::StopFind(const std::string& object) {
    auto answer = Bookkeeping(std::string(kFindPath) + "close&object=" + object);
    const bool closed = answer.first == 200 && answer.second.find("Error") == std::string::npos;
    answer = Bookkeeping(std::string(kFindPath) + "destroy&object=" + object);
    const bool destroyed = answer.first == 200 && answer.second.find("OK") != std::string::npos;
    if (!closed || !destroyed)
        DAHUA_LOG(Warning, "StopFind") << logTag << "find object " << object << " not released: close "
                                       << (closed ? "ok" : "failed") << ", destroy " << (destroyed ? "ok" : "failed");
    return closed && destroyed ? Ok : Failed;
}

int DahuaArchiveCacher::Private::ParseRecordsList(const std::string& text, EdgeChannel& ch, Cursor& cursor) {
    const std::string tag = GetLogTagCh(ch.key);
    auto correct = [&](int64_t start, int64_t end) {
        if (end < start) {
            DAHUA_LOG(Warning, "ParseRecordsList") << tag << "invalid rec: bt: " << Iso(start) << ", et: " << Iso(end);
            return false;
        }
        if (end > kMaxTime) {
            DAHUA_LOG(Error, "ParseRecordsList") << tag << "to big time: " << end;
            return false;
        }
        return true;
    };
    return details::ReadFindPage(text, [&](int64_t start, int64_t end) {
        if (start < 0 || end < 0) {
            DAHUA_LOG(Warning, "ParseRecordsList") << tag << "failed parse rec: st: " << start << ", et: " << end;
            return true;
        }
        if (cursor.Mode() == First) {
            if (!correct(start, end)) return true;
            cursor.NoteOldest(start);
            DAHUA_LOG(Info, "ParseRecordsList") << tag << "oldest record found: " << Iso(start) << ", et: " << Iso(end);
            return false;
        }
        if (!correct(start, end)) return true;
        if (end - start < kShortestRecord) {
            DAHUA_LOG(Debug, "ParseRecordsList") << tag << "ignore rec by duration : bt: " << Iso(start)
                                                 << ", dur: " << end - start;
            return true;
        }
        if (const auto d = cursor.AddRecord(PackedRecord{uint32_t(start), uint32_t(end - start)}))
            DAHUA_LOG(Debug, "ParseRecordsList") << tag << "ignore rec: " << d->first.ToString()
                                                 << " with code: " << d->second;
        return true;
    });
}

DahuaArchiveCacher::DahuaArchiveCacher(const utils::EntityId& id, const utils::Url& url,
                                       const std::string& httpBaseUrl, const std::string& rtspBaseUrl,
                                       const boost::shared_ptr<utils::ResourceLocker>& limiter)
    : d_(new Private(id, url, httpBaseUrl, rtspBaseUrl, limiter)) {
    if (!d_->channelMap.empty()) d_->StartUpdates([this](unsigned* wait) { return d_->UpdateCache(wait); });
}

DahuaArchiveCacher::~DahuaArchiveCacher() { DAHUA_LOG(Debug, "~DahuaArchiveCacher") << d_->logTag << "Destroy!"; }

void DahuaArchiveCacher::Cancel() { d_->Cancel(); }

int DahuaArchiveCacher::SearchRecords(const utils::StreamId& stream, int64_t beginMs, int64_t endMs,
                                      video_arch2::details::TaskState* cancel,
                                      std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>>* out,
                                      PlayParams* params) {
    std::shared_ptr<EdgeChannel> ch;
    video_arch2::utility::TimeConverter conv;
    const int err = d_->Search(stream, beginMs, endMs, cancel, out, &ch, &conv);
    if (err != 0) return err;
    if (params) {
        params->timeShiftMs = conv.diffMs;
        params->limiter = d_->limiter;
    }
    if (endMs < 0 && !out->empty())
        static_cast<DahuaRecordInfo&>(*out->front()).url = d_->rtspBaseUrl + "cam/playback?channel=" + ch->key;
    return 0;
}

}  // namespace dahua
