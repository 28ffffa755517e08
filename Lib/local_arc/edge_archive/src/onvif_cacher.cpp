#include "edge_archive/onvif_cacher.h"

#include <endian.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include <onvif_utils/device.h>
#include <onvif_utils/media/MediaResponseParsers.h>
#include <onvif_utils/media/media_requests.h>
#include <onvif_utils/onvif_transport.h>
#include <onvif_utils/replay.h>
#include <onvif_utils/search.h>
#include <onvif_utils/search_scheduler.h>
#include <utils/async_task.h>
#include <utils/base64.h>
#include <utils/file_ops.h>
#include <utils/manual_reset_event.h>
#include <utils/string_utils.h>
#include <utils/time.h>
#include <utils/url.h>

#include "edge_archive/edge_archive_utility.h"
#include "edge_archive/logging.h"
#include "edge_archive/record_cacher.h"

#define CACHER_LOG(sev) ORV_LOG(archive_onvif, ::orvlog::sev) << "<cacher> "

namespace onvif {

const std::string kDiskCacheSuffix = "-records";

namespace {

using onvif_utils::search::Intervals;
using onvif_utils::search::TimeInterval;

const int kRequestTimeoutMs = 5000;
const unsigned kRetryMs = 10000;
const long long kQuietAfterPlayMs = 10000;
const unsigned kFirstListPeriodMs = 5000;

std::string Iso(int64_t secs) { return utils::TimeToStr8601Utc(static_cast<time_t>(secs), true); }

std::string GetService(const std::map<std::string, std::string>& services, const std::string& name) {
    const auto it = services.find(name);
    if (it == services.end()) throw std::runtime_error("service " + name + " not supported");
    return it->second;
}

std::string WithoutUserInfo(const std::string& url) {
    utils::Url u;
    if (!u.Parse(url, false)) return utils::PrepareUrlForLogging(url);
    return utils::BuildUrl(u.Scheme(), "", u.Host(), u.Port(), u.Path(), u.Query(), "");
}

std::string StreamText(const utils::StreamId& id) {
    return id.IsValid() ? "stream=" + std::to_string(id.AsInt()) : std::string("<Any>");
}

bool IsInOrder(const Intervals& list) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].end < list[i].begin) return false;
        if (i && list[i].begin < list[i - 1].end) return false;
    }
    return true;
}

std::string B64(const std::string& text) {
    std::string out;
    utils::Base64Encode(text.data(), text.size(), &out);
    return out.empty() ? std::string("-") : out;
}

bool UnB64(const std::string& text, std::string* out) {
    out->clear();
    return text == "-" || utils::Base64Decode(text, out);
}

}  // namespace

bool Compare(const TimeInterval& a, const TimeInterval& b) { return a.end < b.begin && a.end < b.end; }

Intervals ApplyTimeShift(const Intervals& list, int64_t shiftMs) {
    if (shiftMs == 0) return list;
    const int64_t secs = shiftMs / 1000;
    Intervals out(list);
    for (TimeInterval& i : out) {
        i.begin = static_cast<uint64_t>(static_cast<int64_t>(i.begin) + secs);
        i.end = static_cast<uint64_t>(static_cast<int64_t>(i.end) + secs);
    }
    return out;
}

std::string CacheFileName(const std::string& recordingToken) {
    return utils::Md5Hash(recordingToken, true) + kDiskCacheSuffix;
}

bool ReadIntervalsFromFile(const std::string& path, Intervals* out) {
    std::string bytes;
    if (!video_arch2::utility::details::ReadWholeRecordFile(path, 16, &bytes)) return false;
    Intervals list(bytes.size() / 16);
    for (size_t i = 0; i < list.size(); ++i) {
        uint64_t v[2];
        std::memcpy(v, bytes.data() + i * 16, 16);
        list[i].begin = le64toh(v[0]);
        list[i].end = le64toh(v[1]);
    }
    if (!IsInOrder(list)) return false;
    out->swap(list);
    return true;
}

bool WriteIntervalsToFile(const std::string& path, const Intervals& list) {
    if (list.empty()) {
        utils::Remove(path);
        return false;
    }
    std::string bytes(list.size() * 16, '\0');
    for (size_t i = 0; i < list.size(); ++i) {
        const uint64_t v[2] = {htole64(list[i].begin), htole64(list[i].end)};
        std::memcpy(&bytes[i * 16], v, 16);
    }
    return video_arch2::utility::details::WriteWholeRecordFile(path, bytes.data(), bytes.size());
}

ChannelMap BindChannels(const std::map<utils::StreamId, std::string>& streamMap,
                        const std::vector<onvif_utils::media::ProfileToken>& profiles, const RecordingMap& recordings,
                        const std::vector<onvif_utils::recording::RecordingJob>& jobs, size_t* videoSources) {
    std::map<std::string, std::vector<const onvif_utils::media::ProfileToken*>> groups;
    for (const auto& p : profiles) groups[p.videoSourceConfiguration.sourceToken].push_back(&p);
    *videoSources = groups.size();
    ChannelMap channels;
    if (!streamMap.empty() && !jobs.empty()) {
        for (const auto& entry : streamMap) {
            ChannelInfo& channel = channels[entry.first];
            const auto group = groups.find(entry.second);
            if (group == groups.end()) continue;
            channel.source_token = entry.second;
            for (const auto* profile : group->second) {
                const auto job = std::find_if(jobs.begin(), jobs.end(), [&](const onvif_utils::recording::RecordingJob& j) {
                    return j.sourceType == onvif_utils::recording::RecordingJob::Profile &&
                           j.sourceToken == profile->token;
                });
                if (job == jobs.end()) continue;
                const auto rec = recordings.find(job->recordingToken);
                if (rec != recordings.end()) channel.recordings.push_back(rec->second);
            }
        }
        return channels;
    }
    if (groups.size() != 1 || recordings.empty()) throw std::runtime_error("Cannot bind videosource to recordings");
    ChannelInfo& any = channels[utils::StreamId()];
    any.source_token = groups.begin()->first;
    for (const auto& r : recordings) any.recordings.push_back(r.second);
    return channels;
}

int SearchChannel(const ChannelInfo& channel, const utils::StreamId& stream, int64_t timezoneFix,
                  const boost::shared_ptr<utils::ResourceLocker>& locker, int64_t begin, int64_t end,
                  std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>>* out) {
    if (channel.recordings.empty()) return video_arch2::kFailed;
    const boost::shared_ptr<RecordingInfo>& rec = channel.recordings.front();
    utils::UniqueLock<utils::ThreadMutex> lock(rec->mutex);
    const Intervals& list = rec->intervals;
    if (list.empty()) return video_arch2::kEndOfStream;
    if (end < 0) end = utils::GetLocalTimeInMs();
    const int64_t b = (begin - timezoneFix) / 1000;
    const int64_t e = (end - timezoneFix) / 1000;
    CACHER_LOG(Debug) << "<SearchRecords> Requested time = " << Iso(b) << " -> " << Iso(e)
                      << "; Cache range = " << Iso(int64_t(list.front().begin)) << " : "
                      << Iso(int64_t(list.back().end));
    TimeInterval key;
    key.begin = static_cast<uint64_t>(b);
    key.end = static_cast<uint64_t>(e);
    const auto range = std::equal_range(list.begin(), list.end(), key, &Compare);
    if (range.first == list.end()) {
        CACHER_LOG(Warning) << "<SearchRecords> Unable to find records after " << Iso(b)
                            << "; source = " << channel.source_token << ", stream = " << stream.AsInt();
        return video_arch2::kFailed;
    }
    out->reserve(out->size() + static_cast<size_t>(range.second - range.first));
    for (auto it = range.first; it != range.second; ++it) {
        boost::shared_ptr<OnvifRecordInfo> info = boost::make_shared<OnvifRecordInfo>(
            static_cast<int64_t>(it->begin) * 1000 + timezoneFix, static_cast<int64_t>(it->end) * 1000 + timezoneFix);
        info->replay_uri = rec->replay_uri;
        info->recording_token = rec->token;
        info->play_locker = locker;
        info->time_shift = -timezoneFix;
        out->push_back(info);
    }
    CACHER_LOG(Debug) << "<SearchRecords> Result from " << Iso(b) << " to " << Iso(e) << ", found " << out->size()
                      << " items! source = " << channel.source_token << ", stream = " << stream.AsInt();
    if (!out->empty())
        CACHER_LOG(Debug) << "<SearchRecords> Result bounds [" << Iso(out->front()->beginTime / 1000) << " -> "
                          << Iso(out->back()->endTime / 1000) << "]";
    return 0;
}

// What discovery found, published whole once it is complete.
struct Discovery {
    onvif_utils::UserData user_data;
    int64_t timezone_fix = 0;
    std::map<std::string, std::string> services;
    ChannelMap channels;
    RecordingMap recordings;
    size_t video_source_count = 0;
};

// The binding kept beside the interval files, so that a restart while the
// device is away still answers from them: "fix <ms> <video sources>", then
// one line per channel with its first recording: "<stream> <source token>
// <recording token> <replay uri>" (texts in Base64, "-" for empty).
const char kBindingFile[] = "channels";

std::string BindingText(const Discovery& d) {
    std::ostringstream out;
    out << "fix " << d.timezone_fix << " " << d.video_source_count << "\n";
    for (const auto& c : d.channels) {
        if (c.second.recordings.empty()) continue;
        const RecordingInfo& r = *c.second.recordings.front();
        out << c.first.AsInt() << " " << B64(c.second.source_token) << " " << B64(r.token) << " "
            << B64(r.replay_uri) << "\n";
    }
    return out.str();
}

// The kept binding with each recording's intervals read from its file; empty
// when the file is missing or damaged.
std::shared_ptr<Discovery> ReadBinding(const video_arch2::utility::CacheDirSettings& dir) {
    std::string text;
    if (!video_arch2::utility::details::ReadWholeRecordFile(dir.BuildFilePath(kBindingFile), 1, &text)) return nullptr;
    std::istringstream in(text);
    std::string word;
    auto d = std::make_shared<Discovery>();
    if (!(in >> word >> d->timezone_fix >> d->video_source_count) || word != "fix") return nullptr;
    int stream = 0;
    std::string source, token, uri;
    while (in >> stream >> source >> token >> uri) {
        ChannelInfo c;
        std::string recording, replay;
        if (!UnB64(source, &c.source_token) || !UnB64(token, &recording) || !UnB64(uri, &replay)) return nullptr;
        boost::shared_ptr<RecordingInfo>& r = d->recordings[recording];
        if (!r) {
            r = boost::make_shared<RecordingInfo>();
            r->token = recording;
            r->replay_uri = replay;
            if (!ReadIntervalsFromFile(dir.BuildFilePath(CacheFileName(recording)), &r->intervals)) r->intervals.clear();
        }
        c.recordings.push_back(r);
        d->channels[utils::StreamId::FromInt(stream)] = c;
    }
    if (!in.eof() || d->channels.empty()) return nullptr;
    return d;
}

struct OnvifArchiveCacher::Private {
    boost::shared_ptr<utils::AsyncTimerCtl> update_timer;
    boost::shared_ptr<utils::ResourceLocker> play_locker{new utils::ResourceLocker(5)};
    std::string device_service_url;
    std::string camera_host;
    std::shared_ptr<const Discovery> ready;  // atomic access
    boost::shared_ptr<onvif_utils::search::TaskScheduler> scheduler;
    std::unique_ptr<onvif_utils::search::FragmentsGetterMaker> getter_maker;
    video_arch2::utility::CacheDirSettings cache_dir_settings;
    utils::ManualResetEvent stop_event;
    boost::shared_ptr<utils::AsyncTaskResult> init_task;
    mutable std::atomic<bool> hostReplacedLogged{false};

    std::shared_ptr<const Discovery> Ready() const { return std::atomic_load(&ready); }
    std::string ServiceForLog() const { return WithoutUserInfo(device_service_url); }

    void InitializeLoop(const utils::Url& url, const std::map<utils::StreamId, std::string>& streamMap,
                        bool fixTimezone, OnvifArchiveCacher* owner);
    void InitializeONVIF(const utils::Url& url, const std::map<utils::StreamId, std::string>& streamMap,
                         bool fixTimezone, Discovery& work);
};

void OnvifArchiveCacher::Private::InitializeLoop(const utils::Url& url,
                                                 const std::map<utils::StreamId, std::string>& streamMap,
                                                 bool fixTimezone, OnvifArchiveCacher* owner) {
    Discovery work;
    std::string lastFailure;
    if (!cache_dir_settings.IsDisabled()) {
        if (auto kept = ReadBinding(cache_dir_settings)) {
            CACHER_LOG(Info) << "answering from the cache files until the device is reached; service = "
                             << ServiceForLog();
            std::atomic_store(&ready, std::shared_ptr<const Discovery>(kept));
        }
    }
    while (!stop_event.IsSet()) {
        try {
            InitializeONVIF(url, streamMap, fixTimezone, work);
            std::shared_ptr<const Discovery> done = std::make_shared<Discovery>(work);
            getter_maker.reset(new onvif_utils::search::FragmentsGetterMaker(
                scheduler, GetService(done->services, "Search"), GetService(done->services, "Events"),
                done->user_data));
            std::atomic_store(&ready, done);
            if (!cache_dir_settings.IsDisabled()) {
                const std::string text = BindingText(*done);
                if (!video_arch2::utility::details::WriteWholeRecordFile(
                        cache_dir_settings.BuildFilePath(kBindingFile), text.data(), text.size()))
                    CACHER_LOG(Error) << "can't write the channel binding beside the cache files; service = "
                                      << ServiceForLog();
            }
            update_timer = utils::StartAsyncTimer(0, 60000, boost::bind(&OnvifArchiveCacher::UpdateCache, owner,
                                                                        boost::placeholders::_1));
            CACHER_LOG(Info) << "Start update cache... service = " << ServiceForLog();
            owner->ClearLegacyCache();
            return;
        } catch (const std::exception& e) {
            if (e.what() != lastFailure) {
                lastFailure = e.what();
                CACHER_LOG(Warning) << "discovery failed, retrying every " << kRetryMs / 1000
                                    << " s; service = " << ServiceForLog() << "; err = " << lastFailure;
            }
        } catch (...) {
            if (lastFailure != "unknown error") {
                lastFailure = "unknown error";
                CACHER_LOG(Warning) << "discovery failed with an unknown error, retrying; service = "
                                    << ServiceForLog();
            }
        }
        stop_event.WaitFor(kRetryMs);
    }
}

void OnvifArchiveCacher::Private::InitializeONVIF(const utils::Url& url,
                                                  const std::map<utils::StreamId, std::string>& streamMap,
                                                  bool fixTimezone, Discovery& work) {
    using onvif_utils::SendRequestAndGetAnswer;
    std::string user, password;
    if (utils::SplitString(url.UserInfo(), ":", true, &user, &password) && !user.empty() && !password.empty()) {
        std::istringstream(user) >> work.user_data.user;
        std::istringstream(password) >> work.user_data.password;
    }

    std::string answer = SendRequestAndGetAnswer(device_service_url, onvif_utils::request::GetSystemDateAndTime(),
                                                 kRequestTimeoutMs, "GetSystemDateAndTime");
    const time_t deviceUtc = onvif_utils::parser::GetSystemDateAndTimeResponse(answer);
    if (deviceUtc < 0) throw std::runtime_error("GetSystemDateAndTime: no readable device time");
    work.user_data.timeDelta = static_cast<int64_t>(time(nullptr)) - static_cast<int64_t>(deviceUtc);

    if (fixTimezone) {
        const int64_t t0 = utils::GetLocalTimeInMs();
        answer = SendRequestAndGetAnswer(device_service_url, onvif_utils::request::GetSystemDateAndTime(),
                                         kRequestTimeoutMs, "GetSystemDateAndTime");
        const time_t local = onvif_utils::parser::GetSystemDateAndTimeResponseLocal(answer);
        if (local < 0) throw std::runtime_error("GetSystemDateAndTime: no readable local time");
        work.timezone_fix =
            static_cast<int64_t>(std::round((double(local) * 1000.0 - double(t0)) / 900000.0)) * 900000;
    }
    CACHER_LOG(Debug) << "Using timezone fix = " << work.timezone_fix;

    answer = SendRequestAndGetAnswer(device_service_url, onvif_utils::request::GetCapabilities(work.user_data),
                                     kRequestTimeoutMs, "GetCapabilities");
    work.services = onvif_utils::parser::GetCapabilitiesResponseServices(answer);
    const std::string media = GetService(work.services, "Media");
    const std::string recording = GetService(work.services, "Recording");
    const std::string replay = GetService(work.services, "Replay");
    const std::string search = GetService(work.services, "Search");
    GetService(work.services, "Events");

    answer = SendRequestAndGetAnswer(media, onvif_utils::media::request::GetProfiles(work.user_data),
                                     kRequestTimeoutMs, "GetProfiles");
    const std::vector<onvif_utils::media::ProfileToken> profiles =
        onvif_utils::media::parser::GetProfilesResponseTokens(answer);
    if (profiles.empty()) throw std::runtime_error("no media profiles");

    answer = SendRequestAndGetAnswer(recording, onvif_utils::recording::request::GetRecordings(work.user_data),
                                     kRequestTimeoutMs, "GetRecordings");
    const std::vector<std::string> tokens = onvif_utils::recording::parser::GetRecordingsResponse(answer);
    if (tokens.empty()) throw std::runtime_error("no recordings");
    for (const std::string& token : tokens) {
        boost::shared_ptr<RecordingInfo> r = boost::make_shared<RecordingInfo>();
        r->token = token;
        work.recordings[token] = r;
    }

    onvif_utils::media::StreamSetup setup;
    setup.stream = onvif_utils::media::RtpUnicast;
    setup.protocol = onvif_utils::media::Rtsp;
    for (const std::string& token : tokens) {
        try {
            answer = SendRequestAndGetAnswer(
                replay, onvif_utils::replay::request::GetReplayUri(work.user_data, token, setup), kRequestTimeoutMs,
                "GetReplayUri");
            work.recordings[token]->replay_uri = onvif_utils::replay::parser::GetReplayUriResponse(answer);
        } catch (const std::runtime_error& e) {
            CACHER_LOG(Warning) << "No replay uri for recording = " << token << "; err = " << e.what();
        }
    }

    for (const std::string& token : tokens) {
        RecordingInfo& r = *work.recordings[token];
        try {
            answer = SendRequestAndGetAnswer(
                search, onvif_utils::search::request::GetRecordingInformation(work.user_data, token),
                kRequestTimeoutMs, "GetRecordingInformation");
            const onvif_utils::search::RecordingInformation info =
                onvif_utils::search::parser::GetRecordingInformationResponse(answer);
            for (const auto& track : info.tracks) {
                if (track.trackType != onvif_utils::search::Video) continue;
                r.data_from = track.dataFrom;
                r.data_to = track.dataTo;
                r.track_token = track.trackToken;
                break;
            }
            if (r.data_from == 0 && r.data_to == 0)
                CACHER_LOG(Warning) << "Recording is empty! ri = " << token << "; " << r.track_token << ": ["
                                    << static_cast<uint64_t>(r.data_from) << " : " << static_cast<uint64_t>(r.data_to)
                                    << "]";
            else if (r.data_to < r.data_from)
                CACHER_LOG(Warning) << "Recording information of " << token << " ends before it begins (DataFrom "
                                    << Iso(r.data_from) << ", DataTo " << Iso(r.data_to) << ")";
        } catch (const std::runtime_error& e) {
            CACHER_LOG(Warning) << "No recording information for recording = " << token << "; err = " << e.what();
        }
    }

    std::vector<onvif_utils::recording::RecordingJob> jobs;
    try {
        answer = SendRequestAndGetAnswer(recording, onvif_utils::recording::request::GetRecordingJobs(work.user_data),
                                         kRequestTimeoutMs, "GetRecordingJobs");
        jobs = onvif_utils::recording::parser::GetRecordingJobsResponse(answer);
    } catch (const std::runtime_error& e) {
        CACHER_LOG(Warning) << "GetRecordingJobs failed, err = " << e.what();
    }

    ChannelMap bound = BindChannels(streamMap, profiles, work.recordings, jobs, &work.video_source_count);
    for (auto& c : bound) work.channels[c.first] = c.second;

    CACHER_LOG(Info) << "Channels map for service = " << ServiceForLog();
    for (const auto& c : work.channels)
        for (const auto& r : c.second.recordings)
            CACHER_LOG(Info) << "id = " << StreamText(c.first) << " -> " << c.second.source_token
                             << ": rec = " << r->token << "; track = " << r->track_token;

    cache_dir_settings.MakeDirsIfNotDisabled();
    CACHER_LOG(Debug) << "Using round robin scheduler for service = " << ServiceForLog();
    if (!scheduler) scheduler.reset(new onvif_utils::search::RoundRobinScheduler());
}

OnvifArchiveCacher::OnvifArchiveCacher(int archiveId, const utils::Url& url, OnvifRecStore*) : d(new Private) {
    video_arch2::utility::EdgeArchiveSettings settings;
    settings.SetFromUrl(url);
    const std::string scheme = settings.https ? "https" : "http";
    const std::string port = url.Port(settings.https ? "443" : "80");
    d->cache_dir_settings.SetFromEnv(utils::EntityId::FromInt(archiveId));
    d->device_service_url = utils::BuildUrl(scheme, url.UserInfo(), url.Host(), port, "onvif/device_service", "", "");
    d->camera_host = url.Host();
    const utils::Url camera(url);
    const std::map<utils::StreamId, std::string> streamMap = settings.streamMap;
    const bool fix = settings.fixTimezone;
    Private* p = d.get();
    d->init_task = utils::InvokeAsyncTask([p, camera, streamMap, fix, this] {
        p->InitializeLoop(camera, streamMap, fix, this);
    });
}

OnvifArchiveCacher::~OnvifArchiveCacher() {
    d->stop_event.Set();
    if (d->init_task) d->init_task->Wait();
    if (d->update_timer) d->update_timer->Stop();
    if (d->scheduler) d->scheduler->Stop();
    UpdateCacheImpl();
    if (d->update_timer) d->update_timer->Stop();
    d->play_locker->Disable();
}

void OnvifArchiveCacher::Cancel() { d->stop_event.Set(); }

onvif_utils::UserData OnvifArchiveCacher::GetUserData() const {
    const auto ready = d->Ready();
    return ready ? ready->user_data : onvif_utils::UserData();
}

std::string OnvifArchiveCacher::MakeSessionUrl(const std::string& replayUri) const {
    utils::Url uri;
    if (!uri.Parse(replayUri, false)) return std::string();
    const std::string scheme = utils::ToLower(uri.Scheme());
    if (scheme != "rtsp" && scheme != "rtsps") return std::string();
    std::string address = replayUri;
    if (utils::ToLower(uri.Host()) != utils::ToLower(d->camera_host)) {
        address = utils::BuildUrl(uri.Scheme(), "", d->camera_host, uri.Port(), uri.Path(), uri.Query(),
                                  uri.Fragment());
        if (!d->hostReplacedLogged.exchange(true))
            ORV_LOG_WARNING(archive_onvif) << "<rtsp_play> the replay address names host " << uri.Host()
                                           << ", not the camera's " << d->camera_host
                                           << ": playing from the camera's host instead";
    }
    const onvif_utils::UserData user = GetUserData();
    if (user.user.empty()) return address;
    return utils::ModifyUrlUserInfo(address, user.user, user.password);
}

int OnvifArchiveCacher::SearchRecords(int stream, int64_t begin, int64_t end,
                                      std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>>* out) {
    const auto ready = d->Ready();
    if (!ready) return video_arch2::kFailed;
    const ChannelInfo* channel = nullptr;
    utils::StreamId id = utils::StreamId::FromInt(stream);
    if (ready->video_source_count == 1 && ready->channels.size() == 1) {
        channel = &ready->channels.begin()->second;
    } else {
        const auto it = ready->channels.find(id);
        if (it != ready->channels.end()) channel = &it->second;
    }
    if (!channel) return video_arch2::kFailed;
    return SearchChannel(*channel, id, ready->timezone_fix, d->play_locker, begin, end, out);
}

bool OnvifArchiveCacher::UpdateCache(unsigned* periodMs) {
    // The timer ends the process on an exception: a failed cycle is logged
    // and tried again.
    try {
        UpdateCycle(periodMs);
    } catch (const std::exception& e) {
        CACHER_LOG(Error) << "update cycle failed: " << e.what() << "; service = " << d->ServiceForLog();
        *periodMs = 30000;
    }
    return true;
}

void OnvifArchiveCacher::UpdateCycle(unsigned* periodMs) {
    const auto ready = d->Ready();
    if (!ready) return;
    for (const auto& entry : ready->recordings) {
        RecordingInfo& r = *entry.second;
        {
            utils::UniqueLock<utils::ThreadMutex> lock(r.mutex);
            if (r.getter) continue;
        }
        const std::string path = d->cache_dir_settings.BuildFilePath(CacheFileName(r.token));
        if (!d->cache_dir_settings.IsDisabled()) {
            Intervals read;
            if (ReadIntervalsFromFile(path, &read)) {
                if (!read.empty())
                    CACHER_LOG(Debug) << "read from file cache. size = " << read.size() << "; from "
                                      << Iso(int64_t(read.front().begin)) << " until "
                                      << Iso(int64_t(read.back().end)) << "; file = " << path;
                utils::UniqueLock<utils::ThreadMutex> lock(r.mutex);
                r.intervals.swap(read);
            } else {
                CACHER_LOG(Warning) << "can't read cache from file or file no exists. file = " << path;
            }
        }
        utils::UniqueLock<utils::ThreadMutex> lock(r.mutex);
        r.getter = d->getter_maker->Run(r.token, r.track_token, ApplyTimeShift(r.intervals, ready->timezone_fix));
    }
    if (d->play_locker->IsUnlocked(kQuietAfterPlayMs)) {
        *periodMs = 60000;
        UpdateCacheImpl();
        // A recording not listed yet is looked at again soon: a new camera's
        // recordings show within seconds of its first search, not a minute.
        for (const auto& entry : ready->recordings) {
            utils::UniqueLock<utils::ThreadMutex> lock(entry.second->mutex);
            if (entry.second->intervals.empty()) *periodMs = kFirstListPeriodMs;
        }
    } else {
        CACHER_LOG(Info) << "archive is playing, skip update... service = " << d->ServiceForLog();
        *periodMs = 30000;
    }
}

void OnvifArchiveCacher::UpdateCacheImpl() {
    const auto ready = d->Ready();
    if (!ready) return;
    for (const auto& entry : ready->recordings) {
        RecordingInfo& r = *entry.second;
        utils::UniqueLock<utils::ThreadMutex> lock(r.mutex);
        if (!r.getter) continue;
        const size_t count = r.intervals.size();
        const TimeInterval first = count ? r.intervals.front() : TimeInterval();
        const TimeInterval last = count ? r.intervals.back() : TimeInterval();
        Intervals latest;
        r.getter->GetResult(&latest);
        if (ready->timezone_fix != 0) latest = ApplyTimeShift(latest, -ready->timezone_fix);
        if (!IsInOrder(latest)) {
            CACHER_LOG(Warning) << "intervals of recording " << r.token << " out of order; list kept";
            continue;
        }
        r.intervals.swap(latest);
        const bool changed = r.intervals.size() != count || (count && !(r.intervals.front() == first)) ||
                             (count && !(r.intervals.back() == last));
        CACHER_LOG(Debug) << "cache updated; recording = " << r.token << "; size = " << r.intervals.size();
        if (d->cache_dir_settings.IsDisabled() || !changed) continue;
        const std::string path = d->cache_dir_settings.BuildFilePath(CacheFileName(r.token));
        if (WriteIntervalsToFile(path, r.intervals))
            CACHER_LOG(Debug) << "dumped to file cache. size = " << r.intervals.size() << "; file = " << path;
        else
            CACHER_LOG(Error) << "can't dump cache to file. file = " << path;
    }
}

void OnvifArchiveCacher::ClearLegacyCache() {
    const auto ready = d->Ready();
    if (!ready) return;
    const std::string dir = d->cache_dir_settings.GetCacheDirPath();
    // Only a camera's own folder is cleared: never the shared base.
    if (d->cache_dir_settings.IsDisabled() || dir.empty()) return;
    std::set<std::string> wanted;
    for (const auto& c : ready->channels)
        if (!c.second.recordings.empty()) wanted.insert(CacheFileName(c.second.recordings.front()->token));
    std::vector<std::string> names;
    if (!utils::GetDirectoryContents(dir, &names)) return;
    for (const std::string& name : names) {
        if (wanted.count(name)) continue;
        // Ours: 32 hex digits of the token's digest and the suffix.
        if (name.size() != 32 + kDiskCacheSuffix.size() || name.compare(32, std::string::npos, kDiskCacheSuffix) != 0 ||
            name.find_first_not_of("0123456789abcdef") < 32)
            continue;
        struct stat st;
        const std::string path = d->cache_dir_settings.BuildFilePath(name);
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (!utils::Remove(path)) CACHER_LOG(Warning) << "Failed to remove cache file = " << name;
    }
}

}  // namespace onvif
