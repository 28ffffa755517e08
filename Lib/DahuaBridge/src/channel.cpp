// Channel play sessions and the record queries of one channel.
#include <atomic>
#include <cstring>
#include <ctime>
#include <mutex>

#include <dhsdk/dhnetsdk.h>
#include <utils/time.h>

#include "dahua_bridge/dvr_service.h"
#include "dahua_bridge/loggers.h"

namespace dahua_sdk {

class PlaySessionImpl : public binary_sdk::PlaySession {
public:
    PlaySessionImpl(const OnMediaDataCb& cb, long long start, int flags, const std::string& tag, int channel)
        : parser(cb, start, flags), tag(tag), channel(channel) {}
    ~PlaySessionImpl() override;

    long GetPlayHandle() const { return playHandle.load(); }
    bool IsCancelled() const { return cancelled.load() != 0; }
    void Cancel() { cancelled.exchange(1); }

    std::atomic<long> playHandle{0};
    // Parse and the end of stream of one playback never overlap.
    std::mutex parserLock;
    DhavParser parser;
    uint32_t playedSize = 0;
    std::atomic<uint32_t> cancelled{0};
    std::string tag;
    int channel;
    long userWord = 0;
};

namespace {

// The SDK gets a number, never an address: its callbacks find the session
// here, and find nothing once the session is gone.
struct SessionTable {
    utils::SharedMutex lock;
    std::unordered_map<long, boost::weak_ptr<PlaySessionImpl>> map;
    long next = 1;
};

SessionTable& Table() {
    static SessionTable* table = new SessionTable;  // the SDK may call in during exit
    return *table;
}

long Register(const boost::shared_ptr<PlaySessionImpl>& session) {
    SessionTable& t = Table();
    utils::UniqueLock<utils::SharedMutex> lock(t.lock);
    session->userWord = t.next++;
    t.map[session->userWord] = session;
    return session->userWord;
}

boost::shared_ptr<PlaySessionImpl> Lookup(long user) {
    SessionTable& t = Table();
    utils::SharedLock<utils::SharedMutex> lock(t.lock);
    auto it = t.map.find(user);
    return it == t.map.end() ? nullptr : it->second.lock();
}

#define CH_LOG(logger, severity, function) DH_TAG_LOG(logger, severity, tag_, function)
#define SESSION_LOG(logger, severity, function) DH_TAG_LOG(logger, severity, session->tag, function)

void OnLivePlayData(long, unsigned dataType, unsigned char* buffer, unsigned size, long, long user) {
    if (dataType != 0) return;
    boost::shared_ptr<PlaySessionImpl> session = Lookup(user);
    if (!session) return;
    try {
        std::lock_guard<std::mutex> lock(session->parserLock);
        session->parser.Parse(buffer, size);
    } catch (const std::exception& e) {
        SESSION_LOG(dahua_bridge_live, Error, "OnLivePlayData") << "OnLivePlayData(): exception: " << e.what();
    } catch (...) {
        SESSION_LOG(dahua_bridge_live, Error, "OnLivePlayData") << "OnLivePlayData(): unknown exception";
    }
}

void OnArchivePlayPos(long, unsigned total, unsigned downloaded, long user) {
    boost::shared_ptr<PlaySessionImpl> session = Lookup(user);
    if (!session) return;
    try {
        if (downloaded != 0xFFFFFFFFu) {
            session->playedSize = downloaded;
            return;
        }
        {
            std::lock_guard<std::mutex> lock(session->parserLock);
            session->parser.ProcessStreamEnd();
        }
        if (session->playedSize < total)
            SESSION_LOG(dahua_bridge_arch, Warning, "OnArchivePlayPos")
                << "Unexpected record end: played " << session->playedSize << " of " << total << " Kb";
    } catch (const std::exception& e) {
        SESSION_LOG(dahua_bridge_arch, Error, "OnArchivePlayPos") << "OnArchivePlayPos(): exception: " << e.what();
    } catch (...) {
        SESSION_LOG(dahua_bridge_arch, Error, "OnArchivePlayPos") << "OnArchivePlayPos(): unknown exception";
    }
}

int OnArchivePlayData(long, unsigned dataType, unsigned char* buffer, unsigned size, long user) {
    if (dataType != 0) return 1;
    boost::shared_ptr<PlaySessionImpl> session = Lookup(user);
    if (!session || session->IsCancelled()) return 0;
    try {
        std::lock_guard<std::mutex> lock(session->parserLock);
        session->parser.Parse(buffer, size);
        return 1;
    } catch (const std::exception& e) {
        SESSION_LOG(dahua_bridge_arch, Error, "OnArchivePlayData") << "OnArchivePlayData(): exception: " << e.what();
    } catch (...) {
        SESSION_LOG(dahua_bridge_arch, Error, "OnArchivePlayData") << "OnArchivePlayData(): unknown exception";
    }
    return 0;
}

bool ToNetTime(int64_t ms, NET_TIME* out) {
    tm parts{};
    if (!utils::LocalTime(static_cast<time_t>(ms / 1000), &parts)) return false;
    out->dwYear = static_cast<uint32_t>(parts.tm_year + 1900);
    out->dwMonth = static_cast<uint32_t>(parts.tm_mon + 1);
    out->dwDay = static_cast<uint32_t>(parts.tm_mday);
    out->dwHour = static_cast<uint32_t>(parts.tm_hour);
    out->dwMinute = static_cast<uint32_t>(parts.tm_min);
    out->dwSecond = static_cast<uint32_t>(parts.tm_sec);
    return true;
}

int64_t FromNetTime(const NET_TIME& t) {
    tm parts{};
    parts.tm_year = static_cast<int>(t.dwYear) - 1900;
    parts.tm_mon = static_cast<int>(t.dwMonth) - 1;
    parts.tm_mday = static_cast<int>(t.dwDay);
    parts.tm_hour = static_cast<int>(t.dwHour);
    parts.tm_min = static_cast<int>(t.dwMinute);
    parts.tm_sec = static_cast<int>(t.dwSecond);
    parts.tm_isdst = -1;
    return static_cast<int64_t>(utils::TmToTimeT(&parts, false)) * 1000;
}

// ---- sessions whose stop was refused ----

struct FailedStop {
    long playHandle;
    bool live;
    boost::shared_ptr<PlaySessionImpl> session;
};

std::mutex gFailedMutex;
std::vector<FailedStop>& FailedList() {
    static std::vector<FailedStop>* list = new std::vector<FailedStop>;  // kept to the end: the SDK may call them
    return *list;
}

}  // namespace

PlaySessionImpl::~PlaySessionImpl() {
    SessionTable& t = Table();
    utils::UniqueLock<utils::SharedMutex> lock(t.lock);
    t.map.erase(userWord);
}

namespace failed_stops {

void Keep(long playHandle, bool live, const boost::shared_ptr<PlaySessionImpl>& session) {
    if (!session || playHandle == 0) return;
    std::lock_guard<std::mutex> lock(gFailedMutex);
    FailedList().push_back(FailedStop{playHandle, live, session});
}

void Retry() {
    std::vector<FailedStop> pending;
    {
        std::lock_guard<std::mutex> lock(gFailedMutex);
        pending.swap(FailedList());
    }
    std::vector<FailedStop> still;
    for (FailedStop& f : pending) {
        const int rc = f.live ? CLIENT_StopRealPlay(f.playHandle) : CLIENT_StopPlayBack(f.playHandle);
        if (rc == 1 || CLIENT_GetLastError() == static_cast<int>(NET_INVALID_HANDLE)) {
            DH_LOG(dahua_bridge, Info) << "Retry: the play of " << f.session->tag << " has been stopped";
            continue;
        }
        still.push_back(f);
    }
    if (still.empty()) return;
    std::lock_guard<std::mutex> lock(gFailedMutex);
    for (FailedStop& f : still) FailedList().push_back(f);
}

size_t Count() {
    std::lock_guard<std::mutex> lock(gFailedMutex);
    return FailedList().size();
}

}  // namespace failed_stops

Channel::Channel(long loginHandle, int channel, const std::string& dvrTag)
    : login_(loginHandle), channel_(channel), tag_(dvrTag + "/" + std::to_string(channel)) {}

Channel::~Channel() {
    for (auto& s : live_) {
        if (CLIENT_StopRealPlay(s.second->GetPlayHandle()) == 0) {
            CH_LOG(dahua_bridge, Error, "~Channel")
                << "Failed to stop live session at chanel finalizing. Sdk error: " << GetLastError();
            failed_stops::Keep(s.second->GetPlayHandle(), true, s.second);
        }
    }
    for (auto& s : archive_) {
        if (CLIENT_StopPlayBack(s.second->GetPlayHandle()) == 0) {
            CH_LOG(dahua_bridge, Error, "~Channel")
                << "Failed to stop archive play session at chanel finalizing. Sdk error: " << GetLastError();
            failed_stops::Keep(s.second->GetPlayHandle(), false, s.second);
        }
    }
}

boost::shared_ptr<PlaySessionImpl> Channel::AddSession(const boost::shared_ptr<PlaySessionImpl>& s, Sessions& map) {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    map[s.get()] = s;
    return s;
}

boost::shared_ptr<PlaySessionImpl> Channel::TakeSession(const binary_sdk::PlaySessionPtr& s, Sessions& map) {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    auto it = map.find(s.get());
    if (it == map.end()) return nullptr;
    auto found = it->second;
    map.erase(it);
    return found;
}

boost::shared_ptr<PlaySessionImpl> Channel::FindSession(const binary_sdk::PlaySessionPtr& s, Sessions& map) {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    auto it = map.find(s.get());
    return it == map.end() ? nullptr : it->second;
}

binary_sdk::PlaySessionPtr Channel::StartLivePlay(const OnMediaDataCb& callback, int flags) {
    const long handle = CLIENT_RealPlay(login_, channel_, nullptr);
    if (handle == 0) {
        CH_LOG(dahua_bridge_live, Error, "StartLivePlay") << "Start live play failed. Sdk error: " << GetLastError();
        return nullptr;
    }
    try {
        auto session = boost::make_shared<PlaySessionImpl>(callback, 0, flags, tag_, channel_);
        session->playHandle = handle;
        const long user = Register(session);
        if (CLIENT_SetRealDataCallBackEx(handle, &OnLivePlayData, user, 1) == 1) return AddSession(session, live_);
        CH_LOG(dahua_bridge_live, Error, "StartLivePlay")
            << "Start live play failed: failed to set callback. Sdk error: " << GetLastError();
    } catch (const std::exception& e) {
        CH_LOG(dahua_bridge_live, Error, "StartLivePlay") << "Live play failed: " << e.what();
    }
    if (CLIENT_StopRealPlay(handle) != 1)
        CH_LOG(dahua_bridge_live, Error, "StartLivePlay") << "Stop live play failed. Sdk error: " << GetLastError();
    return nullptr;
}

void Channel::StopLivePlay(const binary_sdk::PlaySessionPtr& s) {
    failed_stops::Retry();
    boost::shared_ptr<PlaySessionImpl> session = TakeSession(s, live_);
    if (!session) {
        CH_LOG(dahua_bridge_live, Error, "StopLivePlay") << "The live play session has not been found";
        return;
    }
    if (CLIENT_StopRealPlay(session->GetPlayHandle()) == 1) return;
    CH_LOG(dahua_bridge_live, Error, "StopLivePlay") << "Stop live play failed. Sdk error: " << GetLastError();
    failed_stops::Keep(session->GetPlayHandle(), true, session);
}

binary_sdk::PlaySessionPtr Channel::StartArchivePlay(const OnMediaDataCb& callback, int64_t begin, int64_t end,
                                                     unsigned speed, int flags) {
    NET_TIME from{}, to{};
    if (!ToNetTime(begin, &from) || !ToNetTime(end, &to)) return nullptr;
    long handle = 0;
    boost::shared_ptr<PlaySessionImpl> session;
    try {
        session = boost::make_shared<PlaySessionImpl>(callback, begin, flags, tag_, channel_);
        const long user = Register(session);
        handle = CLIENT_PlayBackByTimeEx(login_, channel_, &from, &to, nullptr, &OnArchivePlayPos, user,
                                         &OnArchivePlayData, user);
        session->playHandle = handle;
        if (handle == 0) return nullptr;
        for (unsigned i = 1; i < speed; ++i)
            if (CLIENT_FastPlayBack(handle) != 1)
                throw std::runtime_error("Failed to set play speed " + std::to_string(speed) +
                                         "x. Sdk error: " + GetLastError());
        CH_LOG(dahua_bridge_arch, Info, "StartArchivePlay") << "Started archive play with speed " << speed << "x";
        return AddSession(session, archive_);
    } catch (const std::exception& e) {
        CH_LOG(dahua_bridge_arch, Error, "StartArchivePlay") << "Archive play failed: " << e.what();
    }
    if (handle != 0 && CLIENT_StopPlayBack(handle) != 1) {
        CH_LOG(dahua_bridge_arch, Error, "StartArchivePlay") << "Stop archive play failed. Sdk error: " << GetLastError();
        failed_stops::Keep(handle, false, session);
    }
    return nullptr;
}

void Channel::CancelArchivePlay(const binary_sdk::PlaySessionPtr& s) {
    boost::shared_ptr<PlaySessionImpl> session = FindSession(s, archive_);
    if (!session) {
        CH_LOG(dahua_bridge_arch, Error, "CancelArchivePlay") << "The archive play session has not been found";
        return;
    }
    session->Cancel();
}

void Channel::StopArchivePlay(const binary_sdk::PlaySessionPtr& s) {
    failed_stops::Retry();
    boost::shared_ptr<PlaySessionImpl> session = TakeSession(s, archive_);
    if (!session) {
        CH_LOG(dahua_bridge_arch, Error, "StopArchivePlay") << "The archive play session has not been found";
        return;
    }
    if (CLIENT_StopPlayBack(session->GetPlayHandle()) == 1) return;
    CH_LOG(dahua_bridge_arch, Error, "StopArchivePlay") << "Stop archive play failed. Sdk error: " << GetLastError();
    failed_stops::Keep(session->GetPlayHandle(), false, session);
}

bool Channel::FindArchiveRecords(int64_t begin, int64_t end,
                                 std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>>* list, int waitMs) {
    NET_TIME from{}, to{};
    if (!list || !ToNetTime(begin, &from) || !ToNetTime(end, &to)) return false;
    const long find = CLIENT_FindFile(login_, channel_, 0, nullptr, &from, &to, 0, waitMs);
    if (find == 0) {
        CH_LOG(dahua_bridge_arch, Error, "FindArchiveRecords")
            << "FindArchiveRecords(): failed to search records. Sdk error: " << GetLastError();
        return false;
    }
    NET_RECORDFILE_INFO file;
    while (CLIENT_FindNextFile(find, &file) == 1)
        list->push_back(boost::make_shared<video_arch2::ArchiveRecordInfo>(
            FromNetTime(file.starttime), FromNetTime(file.endtime), video_arch2::EmptyCodecInfo()));
    if (CLIENT_FindClose(find) != 1)
        CH_LOG(dahua_bridge_arch, Error, "FindArchiveRecords")
            << "Failed to close search session. Sdk error: " << GetLastError();
    return true;
}

int Channel::HasAnyRecordsInPeriod(int64_t begin, int64_t end, int waitMs) {
    NET_TIME from{}, to{};
    if (!ToNetTime(begin, &from) || !ToNetTime(end, &to)) return -1;
    int result = 0;
    if (CLIENT_QueryRecordTime(login_, channel_, 0, &from, &to, nullptr, &result, waitMs) == 1) return result != 0;
    CH_LOG(dahua_bridge_arch, Error, "HasAnyRecordsInPeriod")
        << "HasAnyRecordsInPeriod(): failed to query record file. Sdk error: " << GetLastError();
    return -1;
}

}  // namespace dahua_sdk

namespace binary_sdk {
int GetChannel(const PlaySessionPtr& session) {
    const auto* impl = dynamic_cast<const dahua_sdk::PlaySessionImpl*>(session.get());
    return impl ? impl->channel : -1;
}
}  // namespace binary_sdk
