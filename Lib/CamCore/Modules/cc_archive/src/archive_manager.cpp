#include "cc_archive/archive_manager.h"
#include "cc_archive/record_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>

#include <cc_jsoncmd/CcMessages.h>
#include <cc_streams/camera_names.h>
#include <cc_jsoncmd/cc_info_service.h>
#include <json/value.h>
#include <utils/async_task.h>
#include <utils/log_limit.h>
#include <utils/mbus/msgbus.h>
#include <utils/property_map.h>
#include <utils/system.h>
#include <utils/time.h>
#include <utils/url.h>
#include <video_archive/rec_store.h>
#include <video_archive/rec_store_settings.h>

#include "archive_log.h"
#include "cc_archive/folder_cause.h"

namespace cc_archive {
namespace {

const char kTag[] = "manager";

std::mutex g_queryLock;
ExternalArchiveQuery g_query;

std::mutex g_mainLock;
std::weak_ptr<ArchiveManager> g_main;

std::string IdText(const utils::EntityId& id) {
    return id.IsValid() ? "entity=" + std::to_string(id.AsInt()) : std::string("entity=invalid");
}
std::string StreamText(const utils::StreamId& s) {
    return s.IsValid() ? "stream=" + std::to_string(s.AsInt()) : std::string("stream=invalid");
}

std::string KindOf(const std::string& url) {
    utils::Url u;
    if (u.Parse(url, true) && u.Scheme().size() >= 2) return u.Scheme();
    return "async-sqlite";
}

// Two URLs that name one folder must not become two archives writing the same
// files: local archives are told apart by the folder's real path (symbolic
// links and "." / ".." resolved), other kinds by their URL.
std::string ArchiveKey(const std::string& url, const std::string& kind) {
    if (kind != "async-sqlite") return url;
    std::string path = url;
    utils::Url u;
    if (u.Parse(url, true) && u.Scheme().size() >= 2) path = u.Path();
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    if (ec || p.empty()) return url;
    std::string key = p.string();
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
}

Json::Value CapsJson(const video_arch2::ArchiveCaps& caps) {
    Json::Value a(Json::objectValue);
    a["writable"] = caps.writable;
    a["key_frame_seek"] = caps.keyFrameSeek;
    a["internal_speed_play"] = caps.internalSpeedPlay;
    a["smooth_speed_play"] = caps.smoothSpeedPlay ? Json::UInt(*caps.smoothSpeedPlay) : Json::UInt(0);
    Json::Value speeds(Json::arrayValue);
    for (uint32_t s : caps.speeds) speeds.append(Json::UInt(s));
    a["speeds"] = speeds;
    Json::Value v(Json::objectValue);
    v["archive"] = a;
    return v;
}

}  // namespace

void SetExternalArchiveQuery(const ExternalArchiveQuery& query) {
    std::lock_guard<std::mutex> l(g_queryLock);
    g_query = query;
}

void SetMainArchiveManager(const std::shared_ptr<ArchiveManager>& manager) {
    std::lock_guard<std::mutex> l(g_mainLock);
    g_main = manager;
}

std::shared_ptr<ArchiveManager> GetMainArchiveManager() {
    std::lock_guard<std::mutex> l(g_mainLock);
    return g_main.lock();
}

class ArchiveManager::Private : public RecStoreCallback {
public:
    struct Data {
        boost::shared_ptr<video_arch2::AbstractRecStore> archive;
        CamCore::ArchiveSettings settings;
        std::shared_ptr<ArchiveRecordWriterBase> writer;
    };
    struct Failed {
        CamCore::ArchiveSettings settings;
        int64_t lastAttempt;
        int64_t since;  // the first attempt that failed
    };

    explicit Private(const boost::shared_ptr<utils::mbus::MsgBus>& bus) : bus(bus) {}

    void OnArchiveCleanup(int64_t ts) override { PostTs("archive_rotate", ts); }
    void OnArchiveBackup(int64_t ts) override { PostTs("archive_backup", ts); }
    // From an archive's cleanup thread: a lock of its own, so that it never
    // waits for the manager's (held while an archive is stopped).
    void OnTimeCleanupHeld(const utils::EntityId& archive, const std::string& why) override {
        std::lock_guard<std::mutex> l(heldMutex);
        if (why.empty())
            timeCleanupHeld.erase(archive);
        else
            timeCleanupHeld[archive] = why;
    }

    void PostTs(const char* type, int64_t ts) {
        if (!bus) return;
        Json::Value v(Json::objectValue);
        v["ts"] = static_cast<Json::Int64>(ts);
        try {
            bus->Post(type, v, utils::mbus::MsgParams());
        } catch (...) {
        }
    }

    int64_t Now() const { return clock ? clock() : utils::GetMonotonicTimeInMs(); }

    // Returns 1 created, 0 refused (disabled, duplicate), -1 failed to open.
    int CreateOne(const CamCore::ArchiveSettings& s);
    // Under the lock, while started: the retry timer runs when an archive
    // failed to open.
    void KeepRetrying(ArchiveManager* owner);

    std::map<std::string, Data> byUrl;  // keyed by the archive's real location
    std::map<utils::StreamId, boost::shared_ptr<video_arch2::AbstractRecStore>> byStream;
    std::map<utils::EntityId, ArchiveMonitoring::ArchiveInfo> infoById;
    std::vector<Failed> failed;
    // Tries the failed archives again while the manager runs, so that a
    // folder mended meanwhile records without a restart or a request.
    boost::shared_ptr<utils::AsyncTimerCtl> retryTimer;
    // An archive that keeps failing says so once a minute.
    std::map<utils::EntityId, std::unique_ptr<utils::LogKindLimit>> createFailures;
    boost::shared_ptr<utils::mbus::MsgBus> bus;
    RecordWriterFactory writerFactory;
    std::function<int64_t()> clock;
    CamCore::CommonArchiveSettings common;
    bool started = false;
    mutable std::recursive_mutex mutex;
    mutable std::mutex heldMutex;
    std::map<utils::EntityId, std::string> timeCleanupHeld;  // by archive, under heldMutex
};

int ArchiveManager::Private::CreateOne(const CamCore::ArchiveSettings& s) {
    ArchiveMonitoring::ArchiveInfo& info = infoById[s.id];
    info.name = s.name;
    info.path = s.path;
    if (!s.useArchive || s.path.empty()) {
        ARC_LOG(Warning, "Create", kTag) << IdText(s.id) << ": disabled";
        info.status = "disabled";
        return 0;
    }
    const std::string kind = KindOf(s.path);
    const std::string key = ArchiveKey(s.path, kind);
    if (byUrl.count(key)) {
        ARC_LOG(Warning, "Create", kTag) << IdText(s.id) << ": already created";
        return 0;
    }

    RecStoreSettings rss(s.path, s.dbPath, s.dbBackupPath, s.sizeLimit, s.sizeToCleanup, s.timeLimitHours,
                         s.maxFragmentDuration, s.maxFragmentSize, s.reservedValue, s.maxEventLogSize,
                         s.criticalAvailDiskSpace, s.reservedFlag, 60, static_cast<uint32_t>(s.consistencyCheckShift),
                         this);
    rss.archiveId = s.id;
    for (const auto& c : s.cameras) rss.cameras.push_back(utils::CameraStreamId(c.id));
    rss.properties = s.properties;
    utils::PropertyMap map;
    ConvertRssToPropMap(rss, &map);

    std::string module = kind;
    for (char& c : module)
        if (c == '-') c = '_';
    boost::shared_ptr<video_arch2::AbstractRecStore> archive;
    int code = -4;
    {
        std::lock_guard<std::mutex> l(g_queryLock);
        if (g_query) code = g_query(module, map, &archive);
    }
    if (!archive && code != -4)
        ARC_LOG(Warning, "QueryAsyncRecStoreFromExternalModule", kTag)
            << IdText(s.id) << ": no external " << kind << " video archive found, error: " << code;
    if (!archive) {
        // A local folder missing at start (a mount read-only then, or
        // mended since) is made by every attempt, not only the first.
        const bool local = s.path.find("://") == std::string::npos;
        int makeError = 0;
        if (local) {
            std::error_code ec;
            std::filesystem::create_directories(s.path, ec);
            makeError = ec.value();
        }
        int error = 0;
        archive = video_arch2::CreateRecStoreInstance(kind, rss, &error);
        if (!archive) {
            // A folder it may not write is the usual cause: say so, and what mends it.
            const std::string cause = local ? FolderCause(s.path, makeError) : "";
            std::unique_ptr<utils::LogKindLimit>& limit = createFailures[s.id];
            if (!limit) limit.reset(new utils::LogKindLimit);
            uint64_t held = 0;
            const std::string reason = std::to_string(error) + cause;
            if (limit->Judge(reason, &held) != utils::LogKindLimit::kHeld)
                // For the journal: the archive by its name and folder, not its tags.
                ORV_LOG(ccdll_archive, ::orvlog::Error)
                    << "archive \"" << s.name << "\" (" << utils::PrepareUrlForLogging(s.path)
                    << "): failed to create " << kind << " video archive, error: " << error
                    << (cause.empty() ? "" : " (") << cause << (cause.empty() ? "" : ")")
                    << "; tried again every " << kArchiveRetryIntervalMs / 1000 << " s" << utils::LogRepeats(held);
            info.status = "error";
            info.description = (cause.empty() ? "failed to create" : "failed to create: " + cause) +
                               "; its cameras record nothing until it opens, tried again every " +
                               std::to_string(kArchiveRetryIntervalMs / 1000) + " s";
            return -1;
        }
    }
    createFailures.erase(s.id);
    ORV_LOG(ccdll_archive, ::orvlog::Info) << "archive " << (s.name.empty() ? std::string() : "\"" + s.name + "\" ")
                                           << "(" << utils::PrepareUrlForLogging(s.path) << "): " << kind
                                           << " video archive created successfully";
    info.status = "ok";
    info.description.clear();
    info.mode = "r";
    video_arch2::ArchiveCaps caps;
    archive->GetCaps(&caps);
    if (caps.writable) info.mode += "w";

    Data& d = byUrl[key];
    d.archive = archive;
    d.settings = s;

    const Json::Value capsJson = CapsJson(caps);
    for (const auto& c : s.cameras) {
        const utils::StreamId stream = utils::CameraStreamId(c.id);
        if (bus) {
            Json::Value msg(Json::objectValue);
            msg["id"] = cc_msg::MakePatchId(std::to_string(stream.AsInt()), "archive");
            msg["data"] = capsJson;
            try {
                bus->Post(cc_msg::MakeStreamInfoMsgType(stream, StreamQuality(1), false), msg,
                          utils::mbus::MsgParams());
            } catch (...) {
            }
        }
        byStream[stream] = archive;
    }
    return 1;
}

void ArchiveManager::Private::KeepRetrying(ArchiveManager* owner) {
    if (!started || failed.empty() || retryTimer) return;
    const unsigned period = static_cast<unsigned>(kArchiveRetryIntervalMs);
    retryTimer = utils::StartAsyncTimer(period, period, [owner](unsigned*) {
        owner->RetryFailedArchives();
        std::lock_guard<std::recursive_mutex> l(owner->d_->mutex);
        if (!owner->d_->failed.empty()) return true;
        owner->d_->retryTimer.reset();  // (a timer may be let go from its own callback)
        return false;
    });
}

ArchiveManager::ArchiveManager(const boost::shared_ptr<utils::mbus::MsgBus>& bus) : d_(new Private(bus)) {}

ArchiveManager::~ArchiveManager() { Destroy(); }

bool ArchiveManager::Create(const CamCore::ArchiveSettings& settings) {
    std::lock_guard<std::recursive_mutex> l(d_->mutex);
    const int r = d_->CreateOne(settings);
    if (r < 0) d_->failed.push_back(Private::Failed{settings, d_->Now(), d_->Now()});
    d_->KeepRetrying(this);
    return r > 0;
}

int ArchiveManager::RetryFailedArchives() {
    std::lock_guard<std::recursive_mutex> l(d_->mutex);
    std::vector<Private::Failed> still;
    int opened = 0;
    for (Private::Failed& f : d_->failed) {
        const int r = d_->CreateOne(f.settings);
        if (r > 0) {
            ++opened;
            ARC_LOG(Info, "RetryFailedArchives", kTag)
                << IdText(f.settings.id) << ": archive \"" << f.settings.name << "\" (" << f.settings.path
                << ") opened after " << (d_->Now() - f.since) / 1000
                << " s in which its cameras recorded nothing";
            // A writer for it when the others already run.
            if (d_->writerFactory && d_->started) {
                for (auto& e : d_->byUrl) {
                    if (e.second.settings.id != f.settings.id || e.second.writer) continue;
                    video_arch2::ArchiveCaps caps;
                    e.second.archive->GetCaps(&caps);
                    if (!caps.writable) continue;
                    e.second.writer = d_->writerFactory(e.second.archive, e.second.settings, d_->common, d_->bus);
                    if (e.second.writer) e.second.writer->Start();
                }
            }
        } else if (r < 0) {
            f.lastAttempt = d_->Now();
            still.push_back(f);
        }
    }
    d_->failed.swap(still);
    return opened;
}

void ArchiveManager::Destroy() {
    std::map<std::string, Private::Data> gone;
    boost::shared_ptr<utils::AsyncTimerCtl> timer;
    {
        std::lock_guard<std::recursive_mutex> l(d_->mutex);
        d_->byStream.clear();
        gone.swap(d_->byUrl);
        d_->failed.clear();
        d_->started = false;
        timer.swap(d_->retryTimer);
    }
    timer.reset();  // waits for a retry in progress, which needs the lock
    // Searches and playbacks still stopping read these archives.
    if (!WaitForStoppingTasks(std::chrono::seconds(20)))
        ARC_LOG(Warning, "Destroy", kTag) << "archive tasks still stopping after 20 s";
    gone.clear();  // writers and archives end outside the lock
}

bool ArchiveManager::Start(const CamCore::CommonArchiveSettings& common, const std::vector<utils::StreamId>& live) {
    std::lock_guard<std::recursive_mutex> l(d_->mutex);
    d_->common = common;
    d_->started = true;
    if (!d_->failed.empty()) RetryFailedArchives();
    d_->KeepRetrying(this);
    std::set<utils::StreamId> uncovered(live.begin(), live.end());
    bool warned = false;
    for (auto& e : d_->byUrl) {
        video_arch2::ArchiveCaps caps;
        e.second.archive->GetCaps(&caps);
        if (!caps.writable) continue;
        for (const auto& c : e.second.settings.cameras) uncovered.erase(utils::CameraStreamId(c.id));
        if (!d_->writerFactory) {
            if (!warned) ARC_LOG(Warning, "Start", kTag) << "no archive recording module: nothing is recorded";
            warned = true;
            continue;
        }
        e.second.writer = d_->writerFactory(e.second.archive, e.second.settings, common, d_->bus);
        if (e.second.writer) e.second.writer->Start();
    }
    for (const auto& s : uncovered)
        ARC_LOG(Info, "Start", kTag) << "failed to start archive record, streamId: " << StreamText(s);
    return true;
}

void ArchiveManager::Stop() {
    boost::shared_ptr<utils::AsyncTimerCtl> timer;
    {
        std::lock_guard<std::recursive_mutex> l(d_->mutex);
        // An archive that opens from now on gets no writer.
        d_->started = false;
        timer.swap(d_->retryTimer);
        for (auto& e : d_->byUrl)
            if (e.second.writer) e.second.writer->Stop();
    }
    timer.reset();  // waits for a retry in progress, which needs the lock
}

boost::shared_ptr<video_arch2::AbstractRecStore> ArchiveManager::GetRecStore(const utils::StreamId& stream) const {
    std::lock_guard<std::recursive_mutex> l(d_->mutex);
    auto it = d_->byStream.find(stream);
    if (it != d_->byStream.end()) return it->second;
    // An archive of this stream that failed to open: try it again, not more
    // often than the retry interval.
    const int64_t now = d_->Now();
    for (const auto& f : d_->failed) {
        if (now - f.lastAttempt < kArchiveRetryIntervalMs) continue;
        for (const auto& c : f.settings.cameras) {
            if (utils::CameraStreamId(c.id) != stream) continue;
            const_cast<ArchiveManager*>(this)->RetryFailedArchives();
            it = d_->byStream.find(stream);
            return it != d_->byStream.end() ? it->second : boost::shared_ptr<video_arch2::AbstractRecStore>();
        }
    }
    return boost::shared_ptr<video_arch2::AbstractRecStore>();
}

ArchiveManager::RecordsInfo ArchiveManager::GetRecordsInfo() const {
    std::lock_guard<std::recursive_mutex> l(d_->mutex);
    RecordsInfo result;
    for (const auto& i : d_->infoById) {
        ArchiveMonitoring::StreamStatus streams;
        ArchiveMonitoring::ArchiveInfo info = i.second;
        for (const auto& e : d_->byUrl) {
            if (e.second.settings.id != i.first || e.second.settings.path != i.second.path) continue;
            if (e.second.writer) streams = e.second.writer->GetRecordsInfo();
            // An open archive's status is its last write's result.
            const std::string fault = e.second.archive ? e.second.archive->WriteFault() : std::string();
            if (info.status == "ok" && !fault.empty()) {
                info.status = "error";
                info.description = fault;
            }
            break;
        }
        {
            std::lock_guard<std::mutex> h(d_->heldMutex);
            const auto held = d_->timeCleanupHeld.find(i.first);
            if (held != d_->timeCleanupHeld.end() && info.status == "ok")
                info.description = "time clean-up (timeLimitHours) waits, is the clock right? " + held->second;
        }
        result[i.first] = std::make_pair(info, streams);
    }
    return result;
}

int ArchiveManager::GetRecordedQualities(const utils::StreamId& stream) const {
    std::lock_guard<std::recursive_mutex> l(d_->mutex);
    int qualities = 0;
    for (const auto& e : d_->byUrl) {
        if (!e.second.writer) continue;
        const ArchiveMonitoring::StreamStatus streams = e.second.writer->GetRecordsInfo();
        const auto it = streams.find(stream);
        if (it == streams.end()) continue;
        for (const auto& q : it->second) qualities |= int(q.first);
    }
    return qualities;
}

bool ArchiveManager::GetStreamWriting(const utils::StreamId& stream, StreamQuality quality,
                                      StreamWriting* out) const {
    std::lock_guard<std::recursive_mutex> l(d_->mutex);
    for (const auto& e : d_->byUrl) {
        if (!e.second.writer) continue;
        const ArchiveMonitoring::StreamStatus streams = e.second.writer->GetRecordsInfo();
        const auto it = streams.find(stream);
        if (it == streams.end()) continue;
        const auto q = it->second.find(quality);
        if (q == it->second.end()) continue;
        if (out) {
            out->info = q->second;
            out->longestRecordMs = int64_t(e.second.settings.maxFragmentDuration) * 1000;
            out->removed = false;
        }
        return true;
    }
    // Removed: a camera moved from one archive to another and then removed
    // has left both; its records end where it was recorded last.
    bool removed = false;
    for (const auto& e : d_->byUrl) {
        ArchiveMonitoring::StreamInfo info;
        if (!e.second.writer || !e.second.writer->GetRemovedInfo(stream, quality, &info)) continue;
        if (removed && out && info.lastRecordedFrame <= out->info.lastRecordedFrame) continue;
        removed = true;
        if (out) {
            out->info = info;
            out->longestRecordMs = int64_t(e.second.settings.maxFragmentDuration) * 1000;
            out->removed = true;
        }
    }
    return removed;
}

bool ArchiveManager::IsExternalArchiveUsed(const utils::StreamId& stream) const {
    boost::shared_ptr<video_arch2::AbstractRecStore> a = GetRecStore(stream);
    if (!a) return false;
    video_arch2::ArchiveCaps caps;
    a->GetCaps(&caps);
    return !caps.writable;
}

int ArchiveManager::GetArchiveCount() const {
    std::lock_guard<std::recursive_mutex> l(d_->mutex);
    return static_cast<int>(d_->byUrl.size());
}

bool ArchiveManager::AddCamera(const utils::EntityId& archiveId,
                               const CamCore::ArchiveSettings::CameraSettings& camera, bool recordNow) {
    std::shared_ptr<ArchiveRecordWriterBase> writer;
    {
        std::lock_guard<std::recursive_mutex> l(d_->mutex);
        Private::Data* found = nullptr;
        for (auto& e : d_->byUrl)
            if (e.second.settings.id == archiveId) found = &e.second;
        if (!found) {
            ARC_LOG(Warning, "AddCamera", kTag) << IdText(archiveId) << ": no such archive for "
                                                << cc_stream::CameraText(utils::CameraStreamId(camera.id));
            return false;
        }
        std::vector<CamCore::ArchiveSettings::CameraSettings>& list = found->settings.cameras;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const CamCore::ArchiveSettings::CameraSettings& c) { return c.id == camera.id; }),
                   list.end());
        list.push_back(camera);
        d_->byStream[utils::CameraStreamId(camera.id)] = found->archive;
        writer = found->writer;
    }
    if (writer) writer->AddCamera(camera, recordNow);
    ARC_LOG(Debug, "AddCamera", kTag) << IdText(archiveId) << ": camera " << camera.id.AsInt() << " added";
    return true;
}

bool ArchiveManager::RemoveCamera(const utils::EntityId& camera, bool* wasRecording) {
    if (wasRecording) *wasRecording = false;
    std::vector<std::shared_ptr<ArchiveRecordWriterBase>> writers;
    bool listed = false;  // in an archive's list (before the start there is no writer yet)
    {
        std::lock_guard<std::recursive_mutex> l(d_->mutex);
        for (auto& e : d_->byUrl) {
            std::vector<CamCore::ArchiveSettings::CameraSettings>& list = e.second.settings.cameras;
            auto gone = std::remove_if(list.begin(), list.end(), [&](const CamCore::ArchiveSettings::CameraSettings& c) {
                return c.id == camera;
            });
            if (gone == list.end()) continue;
            list.erase(gone, list.end());
            listed = true;
            if (e.second.writer) writers.push_back(e.second.writer);
        }
    }
    // Outside the lock: closing the record may take a while, searches go on.
    bool removed = listed && writers.empty();
    for (const auto& w : writers) {
        bool recording = false;
        removed = w->RemoveCamera(camera, &recording) || removed;
        if (wasRecording && recording) *wasRecording = true;
    }
    ARC_LOG(Info, "RemoveCamera", kTag) << cc_stream::CameraText(utils::CameraStreamId(camera))
                                        << (removed ? " removed" : " recorded nowhere");
    return removed;
}

void ArchiveManager::SetRecordWriterFactory(const RecordWriterFactory& factory) {
    std::lock_guard<std::recursive_mutex> l(d_->mutex);
    d_->writerFactory = factory;
}

void ArchiveManager::SetClock(const std::function<int64_t()>& clock) {
    std::lock_guard<std::recursive_mutex> l(d_->mutex);
    d_->clock = clock;
}

}  // namespace cc_archive
