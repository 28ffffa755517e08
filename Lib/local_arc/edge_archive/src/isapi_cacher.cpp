#include "edge_archive/isapi_cacher.h"

#include <atomic>
#include <map>

#include <boost/format.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <onvif_utils/onvif_xml.h>
#include <utils/async_task.h>
#include <utils/file_ops.h>
#include <utils/mutex.h>
#include <utils/sync_http_request.h>
#include <utils/time.h>
#include <utils/url.h>
#include <video_archive/base_async_task.h>

#include "edge_archive/logging.h"
#include "edge_archive/record_cacher.h"
#include "edge_cacher.h"

#define ISAPI_LOG(sev, op) ORV_LOG(archive_isapi, ::orvlog::sev) << op << ": "

namespace isapi {

using video_arch2::utility::PackedRecord;
using video_arch2::utility::RecordCacher;
namespace xml = onvif_utils::impl::parser;

namespace {

const unsigned kResultsPerPage = 50;
const char kBaseUrlEnd[] = "/tracks/";
const int64_t kMaxTime = 4294967295LL;
// A device that keeps answering "MORE" is not followed forever: a window
// holds at most this many pages (with the restarts at 1000 results).
const unsigned kMaxPagesPerRequest = 2000;

const char kSearchTemplate[] =
    "<CMSearchDescription><searchID>%1%</searchID><channelIDList><channelID>%2%</channelID></channelIDList>"
    "<trackList><trackID>%2%</trackID></trackList><contentTypeList><contentType>video</contentType>"
    "</contentTypeList><timeSpanList><timeSpan><startTime>%3%</startTime><endTime>%4%</endTime></timeSpan>"
    "</timeSpanList><maxResults>%5%</maxResults><searchResultPostion>%6%</searchResultPostion>"
    "</CMSearchDescription>\n\n";

std::string Iso(int64_t secs) { return utils::TimeToStr8601Utc(static_cast<time_t>(secs), true); }

typedef video_arch2::utility::EdgeChannel ChannelInfo;
typedef video_arch2::utility::EdgeChannelLock ChannelLock;

}  // namespace

namespace details {

std::pair<int, unsigned> ReadSearchPage(const std::string& text, std::string* uri,
                                        const std::function<bool(int64_t, int64_t)>& add) {
    xml::Tree tree;
    xml::ReadAnswer(text, tree, xml::kMaxSearchAnswerBytes);
    const std::string s = tree.get<std::string>("CMSearchResult.responseStatusStrg");
    if (s.find("NO MATCHES") != std::string::npos) return std::make_pair(3, 0u);
    int status = s == "OK" ? 1 : s == "MORE" ? 2 : 0;
    unsigned count = 0;
    for (auto& item : tree.get_child("CMSearchResult.matchList")) {
        if (item.first != "searchMatchItem") continue;
        ++count;
        if (item.second.get<std::string>("mediaSegmentDescriptor.contentType") != "video") continue;
        if (uri && uri->empty()) *uri = item.second.get<std::string>("mediaSegmentDescriptor.playbackURI", "");
        const auto b = video_arch2::utility::ParseIso8601Time(item.second.get<std::string>("timeSpan.startTime"));
        const auto e = video_arch2::utility::ParseIso8601Time(item.second.get<std::string>("timeSpan.endTime"));
        if (!add(b ? *b : -1, e ? *e : -1)) break;
    }
    return std::make_pair(status, count);
}

}  // namespace details

class IsapiArchiveCacher::Private : public video_arch2::utility::EdgeCacher {
public:
    Private(const utils::EntityId& id, const utils::Url& url, const boost::shared_ptr<utils::ResourceLocker>& limiter);
    ~Private() override;

    Result RequestRecords(ChannelId& channel, int64_t from, int64_t to, Cursor& cursor) override;
    void CancelRequests() override { request->Cancel(); }

    bool UpdateCache(unsigned* nextWait);
    bool FillCapabilities();
    bool UpdateCameraTimesift();
    bool DoUpdateCameraTimesift();
    std::pair<int, unsigned> ParseRecordsList(const std::string& text, ChannelInfo& ch, Cursor& cursor) const;

    std::string userInfo;
    std::string httpBaseUrl;
    std::string host;
    int httpPort = 80;
    std::string rtspBaseUrl;
    std::string apiPrefix;
    std::unique_ptr<utils::SyncHttpRequest> request;
};

namespace {
utils::HttpRequestParams CacherHttpParams() {
    utils::HttpRequestParams p;
    p.timeoutMs = 30000;
    return p;
}
}  // namespace

IsapiArchiveCacher::Private::Private(const utils::EntityId& id, const utils::Url& url,
                                     const boost::shared_ptr<utils::ResourceLocker>& lim)
    : EdgeCacher(&orv_log_logger__archive_isapi, id, url.Host(), lim),
      request(new utils::SyncHttpRequest(CacherHttpParams())) {
    settings.latestAttempts = 3;
    settings.wideLatestUpdate = false;
    timeShift.SetMode(video_arch2::utility::CameraTimeShift::Disabled);
    video_arch2::utility::EdgeArchiveSettings eas;
    eas.SetFromUrl(url);
    userInfo = url.UserInfo();
    host = url.Host();
    httpPort = static_cast<int>(url.Port(eas.https ? 443u : 80u));
    httpBaseUrl = utils::BuildUrl(eas.https ? "https" : "http", userInfo, host, url.Port(), "", "", "");
    if (httpBaseUrl.empty() || httpBaseUrl.back() != '/') httpBaseUrl += "/";
    rtspBaseUrl = utils::BuildUrl("rtsp", userInfo, host, eas.rtspPort, "/Streaming/tracks/", "", "");
    for (const auto& e : eas.streamMap) {
        std::string trackId = e.second;
        if (trackId.size() < 3) trackId += "01";
        channelMap[e.first] = std::make_shared<ChannelInfo>(trackId);
    }
    if (channelMap.empty()) {
        ISAPI_LOG(Error, "IsapiArchiveCacher") << logTag << "no evident channel settings";
        return;
    }
    cacheState.SetFromEnv(id).MakeDirsIfNotDisabled();
    timeShift.SetMode(eas.fixTimezone ? video_arch2::utility::CameraTimeShift::TimezoneFix
                                      : video_arch2::utility::CameraTimeShift::UtcTime);
    ISAPI_LOG(Trace, "IsapiArchiveCacher") << logTag << "run cacher thread for " << channelMap.size() << " channels...";
}

IsapiArchiveCacher::Private::~Private() { StopUpdates(); }

bool IsapiArchiveCacher::Private::UpdateCache(unsigned* nextWait) {
    *nextWait = 300000;
    // The cache answers searches from the start, even while the recorder is
    // away: its files and the clock offset they were made with come first.
    SyncWithFiles();
    if (apiPrefix.empty() && !FillCapabilities()) return !stopped;
    if (timeShift.GetMode() != video_arch2::utility::CameraTimeShift::Disabled && !UpdateCameraTimesift())
        return !stopped;
    if (stopped) {
        ISAPI_LOG(Info, "UpdateCache") << logTag << "cacher was stopped";
        return false;
    }
    if (!limiter->IsUnlocked(10000)) {
        ISAPI_LOG(Info, "UpdateCache") << logTag << "archive is playing, skip update..";
        *nextWait = 30000;
        return true;
    }
    ISAPI_LOG(Debug, "UpdateCache") << logTag << "starting..";
    for (auto& e : channelMap) e.second->rtspUrlFresh = false;
    const int64_t now = (timeShift.GetTimezoneDiffMs() + utils::GetLocalTimeInMs()) / 1000;
    Result r = Failed;
    try {
        r = UpdateLatest(now);
        if (r != Busy && r != Stopped) r = UpdateOldest(now);
    } catch (const std::exception& e) {
        ISAPI_LOG(Error, "UpdateCache") << logTag << "update failed: " << e.what();
    }
    if (const auto stop = CheckUpdatingInterrupt(r, nextWait)) return *stop;
    SaveChannels();
    return true;
}

bool IsapiArchiveCacher::Private::FillCapabilities() {
    if (!apiPrefix.empty()) return true;
    for (const char* candidate : {"ISAPI", "PSIA"}) {
        std::string body;
        utils::HttpResponse response;
        const auto res = request->HttpGet(httpBaseUrl + candidate + "/System/time", &body, &response);
        if (res.second == 200 && body.find("<localTime>") != std::string::npos) {
            apiPrefix = candidate;
            return true;
        }
        if (stopped) {
            ISAPI_LOG(Info, "FillCapabilities") << logTag << "cacher was stopped";
            return false;
        }
        ISAPI_LOG(Error, "FillCapabilities") << logTag << "httpErr code: " << res.second << ", res: " << res.first
                                             << " for prefix: " << candidate;
    }
    return false;
}

bool IsapiArchiveCacher::Private::UpdateCameraTimesift() {
    if (DoUpdateCameraTimesift() || !timeShift.IsTimezoneDiffRequered()) return true;
    if (timeShift.GetMode() == video_arch2::utility::CameraTimeShift::TimezoneFix) return false;
    ISAPI_LOG(Error, "UpdateCameraTimesift") << logTag << "time is not synchronized, use 0 timediff";
    timeShift.SetTimezoneDiffLocked(0, 0);
    return true;
}

bool IsapiArchiveCacher::Private::DoUpdateCameraTimesift() {
    if (timeShift.GetMode() == video_arch2::utility::CameraTimeShift::Disabled) return true;
    std::string body;
    utils::HttpResponse response;
    const auto res = request->HttpGet(httpBaseUrl + apiPrefix + "/System/time", &body, &response);
    if (res.second != 200) {
        ISAPI_LOG(Error, "DoUpdateCameraTimesift") << logTag << "httpErr code: " << res.second << ", res: " << res.first
                                                   << " for time request";
        return false;
    }
    const int64_t hostSecs = utils::GetLocalTimeInMs() / 1000;
    const bool utc = timeShift.IsUseUtcTime();
    boost::optional<int64_t> cam;
    try {
        xml::Tree tree;
        xml::ReadAnswer(body, tree);
        cam = video_arch2::utility::ParseIso8601UtcTime(tree.get<std::string>("Time.localTime"), utc, false);
    } catch (const std::exception&) {
    }
    if (!cam) {
        ISAPI_LOG(Error, "DoUpdateCameraTimesift") << logTag << "failed to parse time in response: "
                                                   << onvif_utils::impl::LogExcerpt(body);
        return false;
    }
    timeShift.SetTimezoneDiffLocked(*cam, hostSecs);
    SaveTimeShift();
    ISAPI_LOG(Debug, "DoUpdateCameraTimesift") << logTag << "calculate timezone fix; camTime = " << *cam
                                               << "; currentTime = " << hostSecs
                                               << "; deltaMs = " << timeShift.GetTimezoneDiffMs()
                                               << "; useUtc = " << (utc ? 1 : 0)
                                               << "; response = " << onvif_utils::impl::LogExcerpt(body);
    return true;
}

RecordCacher::Result IsapiArchiveCacher::Private::RequestRecords(ChannelId& channel, int64_t from, int64_t to,
                                                                 Cursor& cursor) {
    ChannelInfo& ch = static_cast<ChannelInfo&>(channel);
    const std::string searchId = boost::uuids::to_string(boost::uuids::random_generator()());
    const std::string url = httpBaseUrl + apiPrefix + "/ContentMgmt/search/";
    std::string startText = Iso(from);
    const std::string endText = Iso(to);
    ISAPI_LOG(Debug, "RequestRecords") << GetLogTagCh(ch.key) << "bt: " << startText << ", et: " << endText;
    uint64_t position = 0;
    int64_t start = from;
    for (unsigned page = 0;; ++page) {
        if (stopped) return Stopped;
        if (page >= kMaxPagesPerRequest) {
            ISAPI_LOG(Error, "RequestRecords") << GetLogTagCh(ch.key) << "too many result pages, giving up";
            return Failed;
        }
        const std::string body =
            (boost::format(kSearchTemplate) % searchId % ch.key % startText % endText % kResultsPerPage % position)
                .str();
        if (!limiter->IsUnlocked(10000)) {
            ISAPI_LOG(Debug, "RequestRecords") << GetLogTagCh(ch.key) << "interrupt request";
            return Busy;
        }
        std::string answer;
        utils::HttpResponse response;
        const auto res = request->HttpPost(url, body, "text/xml", &answer, &response);
        if (stopped) return Stopped;
        if (res.second != 200) {
            ISAPI_LOG(Error, "RequestRecords") << GetLogTagCh(ch.key)
                                               << "failed to perform HTTP request with code: " << res.second
                                               << ", res: " << res.first;
            return Failed;
        }
        std::pair<int, unsigned> parsed;
        try {
            parsed = ParseRecordsList(answer, ch, cursor);
        } catch (const std::exception& e) {
            ISAPI_LOG(Error, "RequestRecords") << GetLogTagCh(ch.key) << "failed to parse records list: "
                                               << e.what() << "; answer: " << onvif_utils::impl::LogExcerpt(answer);
            return Failed;
        }
        position += parsed.second;
        if (cursor.Mode() == First && cursor.OldestFound()) return Ok;
        if (parsed.second == 0) {
            if (parsed.first == 3) return Ok;
            ISAPI_LOG(Error, "RequestRecords") << GetLogTagCh(ch.key) << "empty result with status: " << parsed.first;
            return Failed;
        }
        if (parsed.first == 2) continue;
        if (parsed.first == 1 && position % 1000 == 0) {
            position = 0;
            const PackedRecord last = cursor.Last();
            if (last.begin > start && last.End() < to) {
                start = last.begin;
                startText = Iso(start);
                ISAPI_LOG(Debug, "RequestRecords") << GetLogTagCh(ch.key) << "requests changed to: bt: "
                                                   << startText << ", et: " << endText;
                continue;
            }
            return Ok;
        }
        return Ok;
    }
}

std::pair<int, unsigned> IsapiArchiveCacher::Private::ParseRecordsList(const std::string& text, ChannelInfo& ch,
                                                                       Cursor& cursor) const {
    const std::string tag = GetLogTagCh(ch.key);
    const bool takeUri = ch.rtspUrl.empty() || !ch.rtspUrlFresh;
    std::string uri;
    bool uriDone = !takeUri;
    auto add = [&](int64_t begin, int64_t end) -> bool {
        if (!uriDone) {
            uriDone = true;
            ISAPI_LOG(Info, "ParseRecordsList") << tag << "set rtspUrl: " << utils::PrepareUrlForLogging(uri);
            utils::Url u;
            const std::string path = u.Parse(uri, true) ? u.Path() : std::string();
            const size_t at = path.find(kBaseUrlEnd);
            // A playback address is only taken from the device asked, never
            // another host the answer names.
            if (!uri.empty() && !path.empty() && u.Scheme() == "rtsp" && at != std::string::npos && u.Host() == host) {
                const unsigned port = u.Port(554u);
                std::string portText;
                if (port != 0 && int(port) != httpPort && port <= 65535 && port != 554) portText = std::to_string(port);
                const std::string newUrl = utils::BuildUrl("rtsp", userInfo, u.Host(), portText,
                                                           path.substr(0, at + sizeof(kBaseUrlEnd) - 1) + ch.key,
                                                           "", "");
                ChannelLock l(ch);
                ch.rtspUrl = newUrl;
                ch.rtspUrlFresh = true;
            } else if (!uri.empty() && u.Host() != host) {
                ISAPI_LOG(Warning, "ParseRecordsList") << tag << "playback address names another host, not used";
            }
            ISAPI_LOG(Debug, "ParseRecordsList") << tag << "baseRtspUrl: " << utils::PrepareUrlForLogging(ch.rtspUrl);
        }
        if (begin < 0 || end < 0) {
            ISAPI_LOG(Warning, "ParseRecordsList") << tag << "invalid rec: failed to parse time";
            return true;
        }
        if (end < begin) {
            ISAPI_LOG(Warning, "ParseRecordsList") << tag << "invalid range: st: " << Iso(begin) << ", et: " << Iso(end);
            return true;
        }
        if (end > kMaxTime) {
            ISAPI_LOG(Error, "ParseRecordsList") << tag << "too big time: " << end;
            return true;
        }
        if (cursor.Mode() == First) {
            const_cast<Cursor&>(cursor).NoteOldest(begin);
            ISAPI_LOG(Info, "ParseRecordsList") << tag << "oldest record found: " << Iso(begin) << ", et: " << Iso(end);
            return false;
        }
        if (end - begin < 2) {
            ISAPI_LOG(Warning, "ParseRecordsList") << tag << "wrong record duration: st: " << Iso(begin)
                                                   << ", et: " << Iso(end);
            return true;
        }
        const PackedRecord r{static_cast<uint32_t>(begin), static_cast<uint32_t>(end - begin)};
        if (const auto dropped = cursor.AddRecord(r))
            ISAPI_LOG(Debug, "ParseRecordsList") << tag << "ignore rec: " << dropped->first.ToString()
                                                 << " with code: " << dropped->second;
        return true;
    };
    return details::ReadSearchPage(text, &uri, add);
}

IsapiArchiveCacher::IsapiArchiveCacher(const utils::EntityId& id, const utils::Url& url,
                                       const boost::shared_ptr<utils::ResourceLocker>& limiter)
    : d_(new Private(id, url, limiter)) {
    if (!d_->channelMap.empty()) d_->StartUpdates([this](unsigned* wait) { return d_->UpdateCache(wait); });
}

IsapiArchiveCacher::~IsapiArchiveCacher() {
    ISAPI_LOG(Debug, "~IsapiArchiveCacher") << d_->logTag << "Destroy!";
}

void IsapiArchiveCacher::Cancel() { d_->Cancel(); }

int IsapiArchiveCacher::SearchRecords(const utils::StreamId& stream, int64_t beginMs, int64_t endMs,
                                      video_arch2::details::TaskState* cancel,
                                      std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>>* out,
                                      PlayParams* play) {
    std::shared_ptr<ChannelInfo> ch;
    video_arch2::utility::TimeConverter conv;
    const int err = d_->Search(stream, beginMs, endMs, cancel, out, &ch, &conv);
    if (err == 0 && play) {
        ChannelLock l(*ch);
        play->url = !ch->rtspUrl.empty() ? ch->rtspUrl : d_->rtspBaseUrl + ch->key;
        play->converter = conv;
        play->limiter = d_->limiter;
    }
    return err;
}

}  // namespace isapi
