// The device side of the plug-in: the process-wide SDK instance with its
// registry of device logins, the shared login of one device address
// (DvrService) with its channels, play sessions and alarm sessions.
//
// Threads: the core's threads call the operations; the SDK's threads call the
// disconnect, alarm and play callbacks, which reach plug-in objects only
// through tables of weak references (never through an address the SDK keeps).
// Lock order: the skeleton's control lock, its registry lock; a DVR's
// connection lock (shared or exclusive), the alarm session map's lock; the
// DVR's state lock and bus lock are leaves.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <utils/mbus/msgbus.h>
#include <utils/mutex.h>
#include <utils/url.h>
#include <video_archive/video_arch2.h>

#include "dahua_bridge/dhav_parser.h"
#include "dahua_bridge/media_data.h"

struct NET_DEVICEINFO_Ex;

namespace dahua_sdk {

// The text of the SDK's last error: "no error", "unknown error" or
// "error " and the code without bit 31.
std::string GetLastError();
std::string ErrorText(int code);

class PlaySessionImpl;

// One alarm report of the SDK: a byte per channel (per input for 0x2101),
// exactly 1 meaning active, delivered to the login's event sessions.
void AlarmCallbackDispatcher(long loginHandle, int command, const char* buffer, unsigned length);

// One channel of a logged-in device.
class Channel {
public:
    Channel(long loginHandle, int channel, const std::string& dvrTag);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    binary_sdk::PlaySessionPtr StartLivePlay(const OnMediaDataCb& callback, int flags);
    void StopLivePlay(const binary_sdk::PlaySessionPtr& session);
    binary_sdk::PlaySessionPtr StartArchivePlay(const OnMediaDataCb& callback, int64_t begin, int64_t end,
                                                unsigned speed, int flags);
    void CancelArchivePlay(const binary_sdk::PlaySessionPtr& session);
    void StopArchivePlay(const binary_sdk::PlaySessionPtr& session);
    bool FindArchiveRecords(int64_t begin, int64_t end,
                            std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>>* list, int waitMs);
    // 1 when the device has records in the period, 0 when not, -1 when the
    // query failed.
    int HasAnyRecordsInPeriod(int64_t begin, int64_t end, int waitMs);
    const std::string& GetTag() const { return tag_; }

private:
    typedef std::unordered_map<const binary_sdk::PlaySession*, boost::shared_ptr<PlaySessionImpl>> Sessions;
    boost::shared_ptr<PlaySessionImpl> AddSession(const boost::shared_ptr<PlaySessionImpl>& s, Sessions& map);
    boost::shared_ptr<PlaySessionImpl> TakeSession(const binary_sdk::PlaySessionPtr& s, Sessions& map);
    boost::shared_ptr<PlaySessionImpl> FindSession(const binary_sdk::PlaySessionPtr& s, Sessions& map);

    long login_;
    int channel_;
    std::string tag_;
    utils::ThreadMutex lock_;
    Sessions live_;
    Sessions archive_;
};

// Sessions whose stop the SDK refused: kept (the SDK may still call them)
// and stopped again later. Retry is called at every start and stop.
namespace failed_stops {
void Keep(long playHandle, bool live, const boost::shared_ptr<PlaySessionImpl>& session);
void Retry();
size_t Count();
}  // namespace failed_stops

}  // namespace dahua_sdk

namespace binary_sdk {

// Login handle, lost flag and login back-off of one device.
struct SdkConnection {
    long handle = 0;
    int32_t retryPeriod = 5000;  // the current wait between attempts
    bool disconnected = false;
    int64_t deadline = -1;
    int32_t remaining = 0;
    // An authentication failure stops further attempts of these credentials.
    bool credentialsRefused = false;
    utils::ThreadMutex lock;

    static const int32_t kFirstRetryMs = 5000;
    static constexpr int32_t kMaxRetryMs = 80000;

    // Whether an attempt may start now; *connected tells whether the login is up.
    bool GetPermission(bool& connected);
    bool IsUp();
};

}  // namespace binary_sdk

namespace dahua_sdk {

class DvrImpl {
public:
    DvrImpl(const std::string& host, unsigned short port, const std::string& login, const std::string& password);
    ~DvrImpl();
    DvrImpl(const DvrImpl&) = delete;
    DvrImpl& operator=(const DvrImpl&) = delete;

    bool Connect();
    void SetMsgBus(const boost::shared_ptr<utils::mbus::MsgBus>& bus);
    boost::shared_ptr<utils::mbus::MsgBus> GetMsgBus();
    void SendDisconnected();
    void SetDisconnected();
    bool CheckAndCorrectPlaySpeed(unsigned& speed);
    unsigned GetMaxPlaySpeed() const { return 16; }
    int GetChannelsCount() const;
    int GetSdkChannel(int channel) const { return channel; }
    long GetHandle();
    bool IsConnected() { return connection_.IsUp(); }
    const std::string& GetTag() const { return tag_; }
    const std::string& GetHost() const { return host_; }
    unsigned short GetPort() const { return port_; }
    // Whether these credentials are the ones of this login.
    bool SameCredentials(const std::string& login, const std::string& password) const {
        return login == login_ && password == password_;
    }

    boost::shared_ptr<binary_sdk::EventsSession> StartEventsListen(int channel,
                                                                   const binary_sdk::EventCallback& callback);
    void StopEventsListen(const boost::shared_ptr<binary_sdk::EventsSession>& session);

    // The caller holds the connection lock.
    boost::shared_ptr<Channel> GetChannelUnsafe(int channel);
    void DoDisconnectUnsafe();
    utils::SharedMutex& ConnectionLock() { return connectionLock_; }

protected:
    void ClearDevInfo();

    utils::ThreadMutex busLock_;
    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    binary_sdk::SdkConnection connection_;
    std::unique_ptr<NET_DEVICEINFO_Ex> devInfo_;
    std::unordered_map<int, boost::shared_ptr<Channel>> channels_;
    std::string host_;
    unsigned short port_;
    std::string login_;
    std::string password_;
    std::string tag_;
    utils::SharedMutex connectionLock_;
};

}  // namespace dahua_sdk

namespace binary_sdk {

// The login of one device address with the operations that go to a channel.
template <class Impl>
class Service : public Impl {
public:
    using Impl::Impl;

    PlaySessionPtr StartLivePlay(int channel, const dahua_sdk::OnMediaDataCb& callback);
    void StopLivePlay(const PlaySessionPtr& session);
    PlaySessionPtr StartArchivePlay(int channel, const dahua_sdk::OnMediaDataCb& callback, int64_t start,
                                    int64_t end, unsigned speed);
    void StopArchivePlay(const PlaySessionPtr& session);
    void CancelArchivePlay(const PlaySessionPtr& session);
    int FindArchiveRecords(int channel, int64_t start, int64_t end,
                           std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>>* list, int waitMs);
    // As Channel::HasAnyRecordsInPeriod; -1 also without a login or channel.
    int HasAnyRecordsInPeriod(int channel, int64_t start, int64_t end, int waitMs);
};

}  // namespace binary_sdk

typedef binary_sdk::Service<dahua_sdk::DvrImpl> DvrService;
typedef boost::shared_ptr<DvrService> DvrServicePtr;

namespace binary_sdk {

// The process-wide SDK state: initialised once, with one registry of device
// logins by address.
class SdkSkeleton {
public:
    SdkSkeleton();
    ~SdkSkeleton();
    SdkSkeleton(const SdkSkeleton&) = delete;
    SdkSkeleton& operator=(const SdkSkeleton&) = delete;

    // 1 when the SDK is initialised.
    int GetState();
    DvrServicePtr GetDvrService(const utils::Url& url);
    DvrServicePtr GetDvrService(const std::string& url);
    // Looks up only.
    DvrServicePtr GetDvrService(const std::string& host, unsigned short port);

    static const unsigned kDefaultPort = 37777;

private:
    DvrServicePtr GetDvrServiceUnsafe(const std::string& host, unsigned short port, const std::string& userInfo,
                                      const std::string& urlForLog);

    int state_ = 0;
    utils::ThreadMutex registryLock_;
    std::unordered_map<std::string, boost::weak_ptr<DvrService>> registry_;
    utils::ThreadMutex controlLock_;
};

// The registry key of an address: host ":" port, an IPv6 host in brackets.
std::string MakeDvrKey(const std::string& host, unsigned short port);

}  // namespace binary_sdk

namespace dahua_sdk {
// The skeleton, made (and the SDK initialised) on first use.
binary_sdk::SdkSkeleton& GetDahuaSdkInstance();
}  // namespace dahua_sdk
