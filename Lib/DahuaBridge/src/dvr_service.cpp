// The SDK instance with its registry, the shared device login with its
// back-off, and alarm listening.
#include "dahua_bridge/dvr_service.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include <dhsdk/dhnetsdk.h>
#include <utils/time.h>

#include "dahua_bridge/loggers.h"

#define DVR_LOG(severity, function) DH_TAG_LOG(dahua_bridge, severity, tag_, function)

namespace dahua_sdk {

std::string ErrorText(int code) {
    if (code == -1) return "unknown error";
    if (code == 0) return "no error";
    return "error " + std::to_string(static_cast<uint32_t>(code) & 0x7FFFFFFFu);
}

std::string GetLastError() { return ErrorText(CLIENT_GetLastError()); }

namespace {

void OnDisconnect(long /*loginHandle*/, char* ip, int port, long user) {
    try {
        auto* skeleton = reinterpret_cast<binary_sdk::SdkSkeleton*>(user);
        if (!skeleton || !ip) return;
        DvrServicePtr service = skeleton->GetDvrService(std::string(ip), static_cast<unsigned short>(port));
        if (!service) return;
        service->SetDisconnected();
        service->SendDisconnected();
    } catch (const std::exception& e) {
        DH_LOG(dahua_bridge, Error) << "OnDisconnect: " << e.what();
    } catch (...) {
        DH_LOG(dahua_bridge, Error) << "OnDisconnect: unknown exception";
    }
}

// ---- alarm sessions ----

class EventsSessionImpl : public binary_sdk::EventsSession {
public:
    EventsSessionImpl(int channel, const binary_sdk::EventCallback& cb, const std::string& tag)
        : channel(channel), callback(cb), tag(tag) {}
    int channel;
    binary_sdk::EventCallback callback;
    std::string tag;
};

typedef std::list<boost::shared_ptr<EventsSessionImpl>> SessionList;
typedef std::unordered_map<int, SessionList> ChannelSessions;

struct SharedEventsMap {
    utils::SharedMutex lock;
    std::unordered_map<long, ChannelSessions> map;
};

SharedEventsMap& GetGlobalEventsCbMap() {
    static SharedEventsMap* map = new SharedEventsMap;  // the SDK may call in during exit
    return *map;
}

void GenerateEvent(binary_sdk::EventType type, long loginHandle, int channel, int alarmInput) {
    SharedEventsMap& events = GetGlobalEventsCbMap();
    utils::SharedLock<utils::SharedMutex> lock(events.lock);
    auto it = events.map.find(loginHandle);
    if (it == events.map.end() || it->second.empty()) return;
    if (type == binary_sdk::kAlarmInput) {
        const SessionList& first = it->second.begin()->second;
        if (!first.empty()) first.front()->callback(binary_sdk::kAlarmInput, alarmInput);
        return;
    }
    auto list = it->second.find(binary_sdk::kAllChannels);
    if (list == it->second.end()) return;
    for (const auto& session : list->second) {
        try {
            DH_TAG_LOG(dahua_bridge_alarm, Trace, session->tag, "GenerateEvent") << "Detection channel: " << channel;
            session->callback(type, channel);
        } catch (const std::exception& e) {
            DH_TAG_LOG(dahua_bridge_alarm, Error, session->tag, "GenerateEvent")
                << "Exception from the motion callback for channel " << channel << ":" << e.what();
        }
    }
}

}  // namespace

#define ALARM_LOG(severity) DH_LOG(dahua_bridge_alarm, severity) << "AlarmCallbackDispatcher" << ": "

void AlarmCallbackDispatcher(long loginHandle, int command, const char* buffer, unsigned length) {
    if (!buffer) length = 0;
    switch (command) {
        case DH_ALARM_ALARM_EX:
            for (unsigned i = 0; i < length; ++i) {
                if (buffer[i] != 1) continue;
                ALARM_LOG(Trace) << "Alarm Input No: " << i;
                GenerateEvent(binary_sdk::kAlarmInput, loginHandle, -1, static_cast<int>(i));
            }
            for (unsigned i = 0; i < length; ++i)
                if (buffer[i] == 1) GenerateEvent(binary_sdk::kChannelAlarm, loginHandle, static_cast<int>(i), -1);
            return;
        case DH_MOTION_ALARM_EX:
        case DH_VIDEOLOST_ALARM_EX:
        case DH_SHELTER_ALARM_EX:
        case DH_SOUND_DETECT_ALARM_EX: {
            binary_sdk::EventType type;
            const char* text;
            if (command == DH_MOTION_ALARM_EX) {
                type = binary_sdk::kMotion;
                text = "Motion detection alarm";
            } else if (command == DH_VIDEOLOST_ALARM_EX) {
                type = binary_sdk::kVideoLoss;
                text = "Video lost";
            } else if (command == DH_SHELTER_ALARM_EX) {
                type = binary_sdk::kTampering;
                text = "Tampering detection alarm";
            } else {
                type = binary_sdk::kSound;
                text = "Sound detection alarm";
            }
            ALARM_LOG(Trace) << text;
            for (unsigned i = 0; i < length; ++i)
                if (buffer[i] == 1) GenerateEvent(type, loginHandle, static_cast<int>(i), -1);
            return;
        }
        default:
            return;
    }
}

namespace {

int OnEvents(int command, long loginHandle, char* buffer, unsigned length, char*, int, long) {
    try {
        AlarmCallbackDispatcher(loginHandle, command, buffer, length);
    } catch (const std::exception& e) {
        DH_LOG(dahua_bridge_alarm, Error) << "OnEvents: " << e.what();
    } catch (...) {
        DH_LOG(dahua_bridge_alarm, Error) << "OnEvents: unknown exception";
    }
    return 1;
}

std::once_flag gEventsOnce;
void CallOnce__InitGlobalEventsCbMap() {
    GetGlobalEventsCbMap();
    CLIENT_SetDVRMessCallBack(&OnEvents, 0);
}

}  // namespace

// ---- the shared login ----

DvrImpl::DvrImpl(const std::string& host, unsigned short port, const std::string& login, const std::string& password)
    : host_(host), port_(port), login_(login), password_(password) {
    tag_ = "dh-bridge://" + binary_sdk::MakeDvrKey(host, port);
    try {
        std::call_once(gEventsOnce, &CallOnce__InitGlobalEventsCbMap);
    } catch (const std::exception&) {
        throw std::runtime_error("UTILS_CALL_ONCE(InitGlobalEventsCbMap) failed");
    }
    ClearDevInfo();
}

DvrImpl::~DvrImpl() {
    utils::UniqueLock<utils::SharedMutex> lock(connectionLock_);
    DoDisconnectUnsafe();
}

void DvrImpl::ClearDevInfo() {
    devInfo_.reset(new NET_DEVICEINFO_Ex);
    std::memset(devInfo_.get(), 0, sizeof(NET_DEVICEINFO_Ex));
}

int DvrImpl::GetChannelsCount() const { return devInfo_ ? devInfo_->nChanNum : 0; }

long DvrImpl::GetHandle() {
    utils::LockGuard<utils::ThreadMutex> lock(connection_.lock);
    return connection_.handle;
}

bool DvrImpl::Connect() {
    bool connected = false;
    if (!connection_.GetPermission(connected)) return connected;
    utils::UniqueLock<utils::SharedMutex> lock(connectionLock_);
    if (connection_.IsUp()) return true;
    DoDisconnectUnsafe();
    NET_DEVICEINFO_Ex info;
    std::memset(&info, 0, sizeof(info));
    int error = 0;
    const long handle =
        CLIENT_LoginEx2(host_.c_str(), port_, login_.c_str(), password_.c_str(), 0, nullptr, &info, &error);
    if (handle != 0) {
        *devInfo_ = info;
        {
            utils::LockGuard<utils::ThreadMutex> state(connection_.lock);
            connection_.handle = handle;
            connection_.disconnected = false;
            connection_.retryPeriod = binary_sdk::SdkConnection::kFirstRetryMs;
        }
        channels_.clear();
        for (int i = 0; i < GetChannelsCount(); ++i) channels_[i] = boost::make_shared<Channel>(handle, i, tag_);
        DVR_LOG(Info, "Connect") << "The device has been connected";
        return true;
    }
    {
        utils::LockGuard<utils::ThreadMutex> state(connection_.lock);
        if (error == DH_LOGIN_BAD_CREDENTIALS) {
            connection_.credentialsRefused = true;
        } else {
            connection_.retryPeriod =
                std::min(connection_.retryPeriod * 2, binary_sdk::SdkConnection::kMaxRetryMs);
        }
    }
    if (error == DH_LOGIN_BAD_CREDENTIALS)
        DVR_LOG(Error, "Connect") << "Connection failed. Sdk error: " << error
                                  << ": the device refused the credentials; no further login until they change";
    else
        DVR_LOG(Error, "Connect") << "Connection failed. Sdk error: " << error;
    return false;
}

void DvrImpl::DoDisconnectUnsafe() {
    channels_.clear();
    ClearDevInfo();
    const long handle = GetHandle();
    if (handle == 0) return;
    if (CLIENT_StopListen(handle) == 1)
        DVR_LOG(Info, "DoDisconnectUnsafe") << "Disconnect(): events listening has been stopped";
    else
        DVR_LOG(Error, "DoDisconnectUnsafe") << "Disconnect(): failed to stop events listening: sdk error: "
                                             << GetLastError();
    {
        SharedEventsMap& events = GetGlobalEventsCbMap();
        utils::UniqueLock<utils::SharedMutex> lock(events.lock);
        events.map.erase(handle);
    }
    if (CLIENT_Logout(handle) == 1)
        DVR_LOG(Info, "DoDisconnectUnsafe") << "The device has been disconnected";
    else
        DVR_LOG(Error, "DoDisconnectUnsafe") << "Failed to disconnect";
    utils::LockGuard<utils::ThreadMutex> state(connection_.lock);
    connection_.handle = 0;
    connection_.remaining = 0;
    connection_.deadline = -1;
    connection_.disconnected = false;
    connection_.retryPeriod = binary_sdk::SdkConnection::kFirstRetryMs;
}

void DvrImpl::SetDisconnected() {
    {
        utils::LockGuard<utils::ThreadMutex> state(connection_.lock);
        connection_.remaining = 0;
        connection_.deadline = -1;
        connection_.disconnected = true;
        connection_.retryPeriod = binary_sdk::SdkConnection::kFirstRetryMs;
    }
    DVR_LOG(Info, "SetDisconnected") << "Disconnected";
}

void DvrImpl::SetMsgBus(const boost::shared_ptr<utils::mbus::MsgBus>& bus) {
    utils::LockGuard<utils::ThreadMutex> lock(busLock_);
    if (!bus_) bus_ = bus;
}

boost::shared_ptr<utils::mbus::MsgBus> DvrImpl::GetMsgBus() {
    utils::LockGuard<utils::ThreadMutex> lock(busLock_);
    return bus_;
}

void DvrImpl::SendDisconnected() {
    boost::shared_ptr<utils::mbus::MsgBus> bus = GetMsgBus();
    if (bus) bus->Post("dahua-bridge.device.disconnected", utils::mbus::MsgParams());
}

bool DvrImpl::CheckAndCorrectPlaySpeed(unsigned& speed) {
    if (speed >= 17) {
        DH_LOG(dahua_bridge_arch, Warning) << "Play speed " << speed << "x is not supported. "
                                           << " Trying to play with speed " << 16 << "x";
        speed = 16;
    }
    return true;
}

boost::shared_ptr<Channel> DvrImpl::GetChannelUnsafe(int channel) {
    if (channel < 0 || channel >= GetChannelsCount()) return nullptr;
    auto it = channels_.find(channel);
    return it == channels_.end() ? nullptr : it->second;
}

boost::shared_ptr<binary_sdk::EventsSession> DvrImpl::StartEventsListen(int channel,
                                                                         const binary_sdk::EventCallback& callback) {
    if (channel != binary_sdk::kAllChannels || callback.empty()) return nullptr;
    utils::SharedLock<utils::SharedMutex> shared(connectionLock_);
    const long handle = GetHandle();
    if (handle == 0) return nullptr;
    SharedEventsMap& events = GetGlobalEventsCbMap();
    utils::UniqueLock<utils::SharedMutex> lock(events.lock);
    ChannelSessions& channels = events.map[handle];
    const bool first = channels.empty();
    auto session = boost::make_shared<EventsSessionImpl>(channel, callback, tag_);
    channels[channel].push_back(session);
    if (first) {
        if (CLIENT_StartListenEx(handle) != 0) {
            DH_TAG_LOG(dahua_bridge_alarm, Info, tag_, "StartEventsListen") << "Events listening has been started";
        } else {
            channels[channel].remove(session);
            if (channels[channel].empty()) channels.erase(channel);
            DH_TAG_LOG(dahua_bridge_alarm, Error, tag_, "StartEventsListen")
                << "Failed to start events listening: sdk error: " << GetLastError();
            return nullptr;
        }
    }
    return session;
}

void DvrImpl::StopEventsListen(const boost::shared_ptr<binary_sdk::EventsSession>& session) {
    if (!session) return;
    utils::SharedLock<utils::SharedMutex> shared(connectionLock_);
    const long handle = GetHandle();
    if (handle == 0) return;
    const auto* impl = dynamic_cast<const EventsSessionImpl*>(session.get());
    SharedEventsMap& events = GetGlobalEventsCbMap();
    utils::UniqueLock<utils::SharedMutex> lock(events.lock);
    auto entry = events.map.find(handle);
    if (entry == events.map.end()) {
        DVR_LOG(Error, "RemoveSessionUnsafe") << "No events sessions have been found for the current connetion";
        return;
    }
    const int channel = impl ? impl->channel : 0;
    auto list = entry->second.find(channel);
    if (!impl || list == entry->second.end()) {
        DVR_LOG(Error, "RemoveSessionUnsafe") << "No events sessions have been found for channel " << channel;
        return;
    }
    auto found = list->second.end();
    for (auto it = list->second.begin(); it != list->second.end(); ++it)
        if (it->get() == impl) found = it;
    if (found == list->second.end()) {
        DVR_LOG(Error, "RemoveSessionUnsafe") << "The events session has not been found for channel " << channel;
        return;
    }
    list->second.erase(found);
    bool last = false;
    if (list->second.empty()) {
        entry->second.erase(list);
        last = entry->second.empty();
    }
    if (!last) return;
    if (CLIENT_StopListen(handle) != 0)
        DH_TAG_LOG(dahua_bridge_alarm, Info, tag_, "StopEventsListen") << "Events listening has been stopped";
    else
        DH_TAG_LOG(dahua_bridge_alarm, Error, tag_, "StopEventsListen")
            << "Failed to stop events listening: sdk error: " << GetLastError();
}

}  // namespace dahua_sdk

namespace binary_sdk {

bool SdkConnection::IsUp() {
    utils::LockGuard<utils::ThreadMutex> guard(lock);
    return handle != 0 && !disconnected;
}

bool SdkConnection::GetPermission(bool& connected) {
    utils::LockGuard<utils::ThreadMutex> guard(lock);
    connected = false;
    if (handle != 0 && !disconnected) {
        connected = true;
        return false;
    }
    if (credentialsRefused) return false;
    if (remaining > 0) {
        const int64_t left = deadline - utils::GetMonotonicTimeInMs();
        remaining = left > 0 ? static_cast<int32_t>(left) : 0;
    }
    if (remaining > 0) return false;
    remaining = retryPeriod;
    deadline = retryPeriod > 0 ? utils::GetMonotonicTimeInMs() + retryPeriod : -1;
    return true;
}

#define SERVICE_LOG_NOT_OPEN(function)                                                             \
    DH_LOG(dahua_bridge_arch, Trace) << function << ": " << "Connection not open! Url:" << this->GetHost() \
                                     << ":" << this->GetPort()

namespace {
// The forwarding pattern: the channel is called under the shared connection
// lock while the login is up; otherwise the empty result.
template <class S, class R, class F>
R OnChannel(S* service, int channel, R empty, F call) {
    if (!service->IsConnected()) return empty;
    utils::SharedLock<utils::SharedMutex> lock(service->ConnectionLock());
    if (!service->IsConnected()) return empty;
    auto ch = service->GetChannelUnsafe(channel);
    return ch ? call(*ch) : empty;
}
}  // namespace

template <class Impl>
PlaySessionPtr Service<Impl>::StartLivePlay(int channel, const dahua_sdk::OnMediaDataCb& callback) {
    dahua_sdk::failed_stops::Retry();
    return OnChannel(this, channel, PlaySessionPtr(),
                     [&](dahua_sdk::Channel& ch) { return ch.StartLivePlay(callback, 0); });
}

template <class Impl>
void Service<Impl>::StopLivePlay(const PlaySessionPtr& session) {
    if (!session) return;
    OnChannel(this, GetChannel(session), false, [&](dahua_sdk::Channel& ch) {
        ch.StopLivePlay(session);
        return true;
    });
}

template <class Impl>
PlaySessionPtr Service<Impl>::StartArchivePlay(int channel, const dahua_sdk::OnMediaDataCb& callback, int64_t start,
                                               int64_t end, unsigned speed) {
    dahua_sdk::failed_stops::Retry();
    return OnChannel(this, channel, PlaySessionPtr(), [&](dahua_sdk::Channel& ch) {
        this->CheckAndCorrectPlaySpeed(speed);
        return ch.StartArchivePlay(callback, start, end, speed, 0);
    });
}

template <class Impl>
void Service<Impl>::StopArchivePlay(const PlaySessionPtr& session) {
    if (!session) return;
    OnChannel(this, GetChannel(session), false, [&](dahua_sdk::Channel& ch) {
        ch.StopArchivePlay(session);
        return true;
    });
}

template <class Impl>
void Service<Impl>::CancelArchivePlay(const PlaySessionPtr& session) {
    if (!session) return;
    OnChannel(this, GetChannel(session), false, [&](dahua_sdk::Channel& ch) {
        ch.CancelArchivePlay(session);
        return true;
    });
}

template <class Impl>
int Service<Impl>::FindArchiveRecords(int channel, int64_t start, int64_t end,
                                      std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>>* list,
                                      int waitMs) {
    utils::SharedLock<utils::SharedMutex> lock(this->ConnectionLock());
    if (!this->IsConnected()) {
        SERVICE_LOG_NOT_OPEN("FindArchiveRecords");
        return 0;
    }
    auto ch = this->GetChannelUnsafe(channel);
    if (!ch) return 0;
    return ch->FindArchiveRecords(start, end, list, waitMs) ? 1 : 0;
}

template <class Impl>
int Service<Impl>::HasAnyRecordsInPeriod(int channel, int64_t start, int64_t end, int waitMs) {
    if (!this->IsConnected()) {
        SERVICE_LOG_NOT_OPEN("HasAnyRecordsInPeriod");
        return -1;
    }
    return OnChannel(this, channel, -1,
                     [&](dahua_sdk::Channel& ch) { return ch.HasAnyRecordsInPeriod(start, end, waitMs); });
}

template class Service<dahua_sdk::DvrImpl>;

// ---- the SDK instance ----

std::string MakeDvrKey(const std::string& host, unsigned short port) {
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

SdkSkeleton::SdkSkeleton() {
    if (CLIENT_Init(&dahua_sdk::OnDisconnect, reinterpret_cast<long>(this)) == 1) {
        CLIENT_SetConnectTime(5000, 1);
        DH_LOG(dahua_bridge, Info) << "Init" << ": " << "Initialized";
        state_ = 1;
    } else {
        DH_LOG(dahua_bridge, Error) << "Init" << ": " << "Dahua SDK init fail!";
    }
}

SdkSkeleton::~SdkSkeleton() {
    if (state_ == 1) {
        CLIENT_Cleanup();
        DH_LOG(dahua_bridge, Info) << "Cleanup" << ": " << "Deinitialized";
        state_ = 2;
    }
}

int SdkSkeleton::GetState() {
    utils::LockGuard<utils::ThreadMutex> lock(controlLock_);
    return state_;
}

DvrServicePtr SdkSkeleton::GetDvrService(const utils::Url& url) {
    utils::LockGuard<utils::ThreadMutex> lock(controlLock_);
    const std::string text = url.ToString();
    if (state_ != 1) {
        DH_LOG(dahua_bridge, Trace) << "GetDvrService: DVR not inited. Url: " << utils::PrepareUrlForLogging(text);
        return nullptr;
    }
    DH_LOG(dahua_bridge, Trace) << "GetDvrService: createing DVR";
    return GetDvrServiceUnsafe(url.Host(), static_cast<unsigned short>(url.Port(kDefaultPort)), url.UserInfo(), text);
}

DvrServicePtr SdkSkeleton::GetDvrService(const std::string& text) {
    utils::LockGuard<utils::ThreadMutex> lock(controlLock_);
    if (state_ != 1) {
        DH_LOG(dahua_bridge, Trace) << "GetDvrService: DVR not inited. Url: " << utils::PrepareUrlForLogging(text);
        return nullptr;
    }
    utils::Url url;
    if (!url.Parse(text, true)) {
        DH_LOG(dahua_bridge, Trace) << "GetDvrService: DVR not inited. Bad Url: " << utils::PrepareUrlForLogging(text);
        return nullptr;
    }
    const unsigned port = url.Port(kDefaultPort);
    if (port == 0 || port > 65535) {
        DH_LOG(dahua_bridge, Error) << "GetDvrService: bad port in " << utils::PrepareUrlForLogging(text);
        return nullptr;
    }
    return GetDvrServiceUnsafe(url.Host(), static_cast<unsigned short>(port), url.UserInfo(), text);
}

DvrServicePtr SdkSkeleton::GetDvrService(const std::string& host, unsigned short port) {
    utils::LockGuard<utils::ThreadMutex> lock(controlLock_);
    if (state_ != 1) {
        DH_LOG(dahua_bridge, Trace) << "GetDvrService: DVR not inited. Host: " << host << ":" << port;
        return nullptr;
    }
    return GetDvrServiceUnsafe(host, port, std::string(), std::string());
}

DvrServicePtr SdkSkeleton::GetDvrServiceUnsafe(const std::string& host, unsigned short port,
                                               const std::string& userInfo, const std::string& urlForLog) {
    if (host.empty()) {
        DH_LOG(dahua_bridge, Error) << "GetDvrService: failed to create service: host empty";
        return nullptr;
    }
    utils::LockGuard<utils::ThreadMutex> lock(registryLock_);
    const std::string key = MakeDvrKey(host, port);
    DvrServicePtr service;
    auto it = registry_.find(key);
    if (it != registry_.end()) service = it->second.lock();
    DH_LOG(dahua_bridge, Trace) << "GetDvrService: kDvrId: " << key;
    if (userInfo.empty()) return service;
    std::string login, password;
    utils::ParseUrlEscapedUserInfo(userInfo, &login, &password);
    if (service) {
        if (service->SameCredentials(login, password)) return service;
        // Other credentials never ride a login made with different ones.
        DH_LOG(dahua_bridge, Error) << "GetDvrService: " << utils::PrepareUrlForLogging(urlForLog)
                                    << ": the device is in use with other credentials";
        return nullptr;
    }
    service = boost::make_shared<DvrService>(host, port, login, password);
    registry_[key] = service;
    return service;
}

}  // namespace binary_sdk

namespace dahua_sdk {

binary_sdk::SdkSkeleton& GetDahuaSdkInstance() {
    // Made on first use and kept until exit; services still alive then are
    // not touched.
    static binary_sdk::SdkSkeleton* skeleton = [] {
        auto* s = new binary_sdk::SdkSkeleton;
        std::atexit([] { delete skeleton; });
        return s;
    }();
    return *skeleton;
}

}  // namespace dahua_sdk
