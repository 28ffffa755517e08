// The SDK calls over the device's HTTP interface. Every login, play, alarm
// listener and search is a record in one table, looked up by handle; each
// running part (a keep-alive, an alarm attach stream, a live stream, a
// playback, a search) is a thread that owns its record through a shared
// pointer, so a stop from any thread, even the part's own, is safe.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <orvlog/logger.h>
#include <utils/http_client.h>
#include <utils/stream_socket_client.h>
#include <utils/string_utils.h>
#include <utils/sync_http_request.h>
#include <utils/thread_join.h>
#include <utils/url.h>

#include <edge_archive/dahua_cacher.h>

#include "dhsdk/dhnetsdk.h"
#include "dhsdk/dhsdk_internal.h"

ORV_LOG_DEFINE_LOGGER(dhsdk)

#define DHSDK_LOG(severity, where) ORV_LOG(dhsdk, ::orvlog::severity) << (where) << ": "

namespace dhsdk {
namespace {

thread_local int tLastError = 0;
int Fail(uint32_t code) {
    tLastError = static_cast<int>(code);
    return 0;
}
void Ok() { tLastError = 0; }

std::atomic<bool> gRefuseStops{false};
std::atomic<int> gKeepAliveMs{2000};
std::mutex gTargetsMutex;
std::string gTargets;

using Clock = std::chrono::steady_clock;

// One thread of a record, whose body holds the record: joined by a stop from
// any other thread, and when the stop or the record's end comes on the thread
// itself, joined once it has ended.
class Worker {
public:
    template <class F>
    void Start(F f) {
        thread_ = std::thread(std::move(f));
    }
    void Join() { utils::JoinThread(thread_); }
    ~Worker() { Join(); }

private:
    std::thread thread_;
};

// A stop flag with a wake-up and the HTTP client of the request in flight.
struct Stopper {
    std::mutex mutex;
    std::condition_variable cv;
    bool stopped = false;
    std::shared_ptr<utils::ClientCancelWrapper<utils::StreamSocketClient>> client;
    std::shared_ptr<utils::SyncHttpRequest> request;

    void Stop() {
        std::shared_ptr<utils::ClientCancelWrapper<utils::StreamSocketClient>> c;
        std::shared_ptr<utils::SyncHttpRequest> r;
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopped = true;
            c = client;
            r = request;
        }
        cv.notify_all();
        if (c) c->Cancel();
        if (r) r->Cancel();
    }
    bool IsStopped() {
        std::lock_guard<std::mutex> lock(mutex);
        return stopped;
    }
    // False when stopped during the wait.
    bool Sleep(int ms) {
        std::unique_lock<std::mutex> lock(mutex);
        return !cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopped; });
    }
};

// The outcome of one streamed request: OnData gets the body as it comes.
class StreamCallback : public utils::AbstractSingleShotHttpRequestCallback {
public:
    explicit StreamCallback(std::function<bool(const void*, size_t)> onData)
        : AbstractSingleShotHttpRequestCallback(true), onData_(std::move(onData)) {}
    bool OnHeader(int status, const utils::HttpResponse& response) override {
        AbstractSingleShotHttpRequestCallback::OnHeader(status, response);
        return status == 200;
    }
    bool OnData(const void* data, size_t size) override { return onData_(data, size); }

private:
    std::function<bool(const void*, size_t)> onData_;
};

struct Login {
    long handle = 0;
    std::string host;
    uint16_t port = 0;
    std::string base;  // http://user:pass@host:port
    int channels = 0;
    int waitMs = 5000;
    std::atomic<bool> lost{false};
    Stopper keepAliveStop;
    Worker keepAlive;
    // Alarm listening.
    std::mutex listenMutex;
    std::shared_ptr<Stopper> listenStop;
    std::shared_ptr<Worker> listener;
};

struct Play {
    long handle = 0;
    std::shared_ptr<Login> login;
    bool live = true;
    int channel = 0;
    std::string url;
    Stopper stop;
    Worker worker;
    std::atomic<int> speed{1};
    fRealDataCallBackEx realCb = nullptr;
    long realUser = 0;
    fDownLoadPosCallBack posCb = nullptr;
    long posUser = 0;
    fDataCallBack dataCb = nullptr;
    long dataUser = 0;
    std::atomic<bool> started{false};
};

struct Find {
    std::vector<NET_RECORDFILE_INFO> files;
    size_t next = 0;
};

struct Search {
    int fd = -1;
    fSearchDevicesCB cb = nullptr;
    void* user = nullptr;
    Stopper stop;
    Worker worker;
    ~Search() {
        if (fd >= 0) ::close(fd);
    }
};

struct Sdk {
    std::mutex mutex;
    bool inited = false;
    fDisConnect disconnectCb = nullptr;
    long disconnectUser = 0;
    fMessCallBack messCb = nullptr;
    long messUser = 0;
    int waitMs = 5000;
    long nextHandle = 1;
    std::map<long, std::shared_ptr<Login>> logins;
    std::map<long, std::shared_ptr<Play>> plays;
    std::map<long, std::shared_ptr<Find>> finds;
    std::map<long, std::shared_ptr<Search>> searches;
};

Sdk& TheSdk() {
    static Sdk* sdk = new Sdk;  // callbacks may run during exit
    return *sdk;
}

std::shared_ptr<Login> FindLogin(long handle) {
    Sdk& sdk = TheSdk();
    std::lock_guard<std::mutex> lock(sdk.mutex);
    auto it = sdk.logins.find(handle);
    return it == sdk.logins.end() ? nullptr : it->second;
}

std::shared_ptr<Play> FindPlay(long handle) {
    Sdk& sdk = TheSdk();
    std::lock_guard<std::mutex> lock(sdk.mutex);
    auto it = sdk.plays.find(handle);
    return it == sdk.plays.end() ? nullptr : it->second;
}

// Short requests: the body, or the status (negative for no answer).
int Get(const std::string& url, int timeoutMs, std::string* body, Stopper* stopper = nullptr) {
    utils::HttpRequestParams params;
    params.timeoutMs = timeoutMs;
    params.hideTargetInLog = true;
    params.sameOriginRedirectsOnly = true;
    auto request = std::make_shared<utils::SyncHttpRequest>(params, 4u << 20);
    if (stopper) {
        std::lock_guard<std::mutex> lock(stopper->mutex);
        if (stopper->stopped) return -1;
        stopper->request = request;
    }
    utils::HttpResponse response;
    const auto result = request->HttpGet(url, body, &response);
    if (stopper) {
        std::lock_guard<std::mutex> lock(stopper->mutex);
        stopper->request.reset();
    }
    if (result.first != utils::AbstractHttpRequestCallback::HttpNoError) return -1;
    return result.second;
}

// A streamed request; onData false ends it. The status, or -1.
int Stream(const std::string& url, int connectMs, int recvMs, Stopper* stopper,
           const std::function<bool(const void*, size_t)>& onData) {
    auto client = std::make_shared<utils::ClientCancelWrapper<utils::StreamSocketClient>>();
    {
        std::lock_guard<std::mutex> lock(stopper->mutex);
        if (stopper->stopped) return -1;
        stopper->client = client;
    }
    utils::HttpRequestParams params;
    params.requestTimeoutMs = connectMs;
    params.recvTimeoutMs = recvMs;
    params.hideTargetInLog = true;
    params.sameOriginRedirectsOnly = true;
    params.bodyBufferSize = 65536;
    StreamCallback cb(onData);
    utils::impl::PerformHttpRequestWithCallbackImpl(client.get(), "GET", url, params, &cb);
    {
        std::lock_guard<std::mutex> lock(stopper->mutex);
        stopper->client.reset();
    }
    return cb.statusCode;
}

std::string IniValue(const std::string& text, const char* key) {
    // The device may put a blank on either side of the value.
    return utils::TrimString(utils::GetIniField(text, key, 0));
}

std::string TimeText(const NET_TIME& t) {
    char text[64];
    std::snprintf(text, sizeof(text), "%04u-%02u-%02u%%20%02u:%02u:%02u", t.dwYear, t.dwMonth, t.dwDay, t.dwHour,
                  t.dwMinute, t.dwSecond);
    return text;
}

bool ValidTime(const NET_TIME* t) {
    return t && t->dwYear >= 1970 && t->dwYear <= 2100 && t->dwMonth >= 1 && t->dwMonth <= 12 && t->dwDay >= 1 &&
           t->dwDay <= 31 && t->dwHour < 24 && t->dwMinute < 60 && t->dwSecond < 61;
}

// Camera seconds (the device's wall-clock digits read as UTC) to a date-time.
NET_TIME ToNetTime(int64_t cameraSeconds) {
    NET_TIME t{};
    const time_t s = static_cast<time_t>(cameraSeconds);
    tm parts{};
    if (!gmtime_r(&s, &parts)) return t;
    t.dwYear = static_cast<uint32_t>(parts.tm_year + 1900);
    t.dwMonth = static_cast<uint32_t>(parts.tm_mon + 1);
    t.dwDay = static_cast<uint32_t>(parts.tm_mday);
    t.dwHour = static_cast<uint32_t>(parts.tm_hour);
    t.dwMinute = static_cast<uint32_t>(parts.tm_min);
    t.dwSecond = static_cast<uint32_t>(parts.tm_sec);
    return t;
}

// The login is gone: the disconnect callback, once per login.
void ReportLost(const std::shared_ptr<Login>& login, const char* why) {
    if (login->lost.exchange(true)) return;
    DHSDK_LOG(Warning, "ReportLost") << utils::PrepareUrlForLogging(login->base) << ": connection lost: " << why;
    fDisConnect cb;
    long user;
    {
        Sdk& sdk = TheSdk();
        std::lock_guard<std::mutex> lock(sdk.mutex);
        cb = sdk.disconnectCb;
        user = sdk.disconnectUser;
    }
    if (!cb) return;
    std::vector<char> ip(login->host.begin(), login->host.end());
    ip.push_back('\0');
    cb(login->handle, ip.data(), login->port, user);
}

void KeepAliveLoop(std::shared_ptr<Login> login) {
    while (login->keepAliveStop.Sleep(gKeepAliveMs.load())) {
        std::string body;
        const int status = Get(login->base + "/cgi-bin/global.cgi?action=getCurrentTime", login->waitMs, &body,
                               &login->keepAliveStop);
        if (login->keepAliveStop.IsStopped()) return;
        if (status != 200 || body.find("result=") == std::string::npos) {
            ReportLost(login, "the clock query failed");
            return;
        }
    }
}

// One alarm attach stream: the states per command, reported on change.
void ListenLoop(std::shared_ptr<Login> login, std::shared_ptr<Stopper> stop) {
    std::map<int, std::vector<char>> states;
    auto report = [&](const AttachReader::Item& item) {
        const int command = AlarmCommandOfCode(item.code);
        if (!command) return;
        if (command != DH_ALARM_ALARM_EX && item.index >= login->channels) {
            DHSDK_LOG(Warning, "ListenLoop") << utils::PrepareUrlForLogging(login->base) << ": alarm " << item.code
                                             << " for channel " << item.index << " of " << login->channels;
            return;
        }
        std::vector<char>& state = states[command];
        const size_t size = command == DH_ALARM_ALARM_EX ? std::max<size_t>(state.size(), size_t(item.index) + 1)
                                                         : size_t(login->channels);
        state.resize(size, 0);
        fMessCallBack cb;
        long user;
        {
            Sdk& sdk = TheSdk();
            std::lock_guard<std::mutex> lock(sdk.mutex);
            cb = sdk.messCb;
            user = sdk.messUser;
        }
        auto send = [&] {
            if (!cb || stop->IsStopped()) return;
            std::vector<char> ip(login->host.begin(), login->host.end());
            ip.push_back('\0');
            cb(command, login->handle, state.data(), static_cast<unsigned>(state.size()), ip.data(), login->port,
               user);
        };
        if (item.action == 2) {
            state[size_t(item.index)] = 1;
            send();
            state[size_t(item.index)] = 0;
            send();
            return;
        }
        if (state[size_t(item.index)] == char(item.action)) return;
        state[size_t(item.index)] = char(item.action);
        send();
    };
    AttachReader reader(report);
    const std::string url = login->base +
                            "/cgi-bin/eventManager.cgi?action=attach&codes=%5BVideoMotion,VideoLoss,VideoBlind,"
                            "AlarmLocal,AudioMutation%5D&heartbeat=5";
    const int status = Stream(url, login->waitMs, 15000, stop.get(), [&](const void* data, size_t size) {
        if (stop->IsStopped()) return false;
        reader.Feed(static_cast<const char*>(data), size);
        return true;
    });
    if (reader.Garbled())
        DHSDK_LOG(Warning, "ListenLoop") << utils::PrepareUrlForLogging(login->base) << ": " << reader.Garbled()
                                         << " unreadable alarm lines";
    if (stop->IsStopped()) return;
    ReportLost(login, status == 200 ? "the alarm stream ended" : "the alarm stream failed");
}

void StartListening(const std::shared_ptr<Login>& login) {
    auto stop = std::make_shared<Stopper>();
    auto worker = std::make_shared<Worker>();
    worker->Start([login, stop] { ListenLoop(login, stop); });
    login->listenStop = stop;
    login->listener = worker;
}

void StopListening(Login& login) {
    std::shared_ptr<Stopper> stop;
    std::shared_ptr<Worker> worker;
    {
        std::lock_guard<std::mutex> lock(login.listenMutex);
        stop.swap(login.listenStop);
        worker.swap(login.listener);
    }
    if (stop) stop->Stop();
    if (worker) worker->Join();
}

void LiveLoop(std::shared_ptr<Play> play) {
    const int status = Stream(play->url, play->login->waitMs, 10000, &play->stop, [&](const void* data, size_t size) {
        if (play->stop.IsStopped()) return false;
        if (play->realCb)
            play->realCb(play->handle, 0, static_cast<unsigned char*>(const_cast<void*>(data)),
                         static_cast<unsigned>(size), 0, play->realUser);
        return true;
    });
    if (!play->stop.IsStopped())
        DHSDK_LOG(Info, "LiveLoop") << utils::PrepareUrlForLogging(play->url) << ": the live stream ended, status "
                                    << status;
}

// Delivers the recording packet by packet, each no earlier than its frame
// time divided by the speed.
void PlaybackLoop(std::shared_ptr<Play> play) {
    DhavScanner scanner;
    std::vector<uint8_t> packet;
    uint64_t total = 0, downloaded = 0;
    bool haveStamp = false;
    uint16_t lastStamp = 0;
    double mediaMs = 0;
    int lastSpeed = 0;
    Clock::time_point anchor = Clock::now();
    double anchorMedia = 0;
    bool cancelled = false;
    auto deliver = [&]() -> bool {
        uint8_t type = 0;
        uint16_t stamp = 0;
        while (scanner.Next(&packet, &type, &stamp)) {
            if (type == 0xFD || type == 0xFC) {
                if (haveStamp) {
                    const uint16_t d = static_cast<uint16_t>(stamp - lastStamp);
                    mediaMs += d < 500 ? d : 40;
                }
                haveStamp = true;
                lastStamp = stamp;
                const int speed = std::max(1, play->speed.load());
                if (speed != lastSpeed) {
                    anchor = Clock::now();
                    anchorMedia = mediaMs;
                    lastSpeed = speed;
                }
                const auto due =
                    anchor + std::chrono::microseconds(static_cast<int64_t>((mediaMs - anchorMedia) * 1000.0 / speed));
                const auto now = Clock::now();
                if (due > now) {
                    const int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count());
                    if (ms > 0 && !play->stop.Sleep(ms)) return false;
                }
            }
            if (play->stop.IsStopped()) return false;
            if (play->dataCb &&
                play->dataCb(play->handle, 0, packet.data(), static_cast<unsigned>(packet.size()), play->dataUser) == 0) {
                cancelled = true;
                return false;
            }
        }
        return true;
    };
    std::string lengthText;
    const int status = Stream(play->url, play->login->waitMs, 15000, &play->stop, [&](const void* data, size_t size) {
        if (play->stop.IsStopped()) return false;
        downloaded += size;
        scanner.Feed(static_cast<const uint8_t*>(data), size);
        if (!deliver()) return false;
        if (play->posCb)
            play->posCb(play->handle, static_cast<unsigned>(total / 1024), static_cast<unsigned>(downloaded / 1024),
                        play->posUser);
        return true;
    });
    if (play->stop.IsStopped() || cancelled) return;
    if (status != 200)
        DHSDK_LOG(Warning, "PlaybackLoop") << utils::PrepareUrlForLogging(play->url) << ": status " << status;
    if (play->posCb) play->posCb(play->handle, static_cast<unsigned>(downloaded / 1024), 0xFFFFFFFFu, play->posUser);
}

long AddPlay(const std::shared_ptr<Play>& play) {
    Sdk& sdk = TheSdk();
    std::lock_guard<std::mutex> lock(sdk.mutex);
    play->handle = sdk.nextHandle++;
    sdk.plays[play->handle] = play;
    return play->handle;
}

int StopPlay(long handle, bool live) {
    if (gRefuseStops.load()) return Fail(NET_STOP_REFUSED);
    std::shared_ptr<Play> play;
    {
        Sdk& sdk = TheSdk();
        std::lock_guard<std::mutex> lock(sdk.mutex);
        auto it = sdk.plays.find(handle);
        if (it == sdk.plays.end() || it->second->live != live) return Fail(NET_INVALID_HANDLE);
        play = it->second;
        sdk.plays.erase(it);
    }
    play->stop.Stop();
    play->worker.Join();
    Ok();
    return 1;
}

std::string SearchTargets() {
    std::lock_guard<std::mutex> lock(gTargetsMutex);
    return gTargets;
}

void SearchLoop(std::shared_ptr<Search> search) {
    std::vector<sockaddr_in> targets;
    std::vector<std::string> extra;
    utils::SplitString(SearchTargets(), ",", false, &extra);
    for (const std::string& t : extra) {
        const size_t colon = t.rfind(':');
        if (colon == std::string::npos) continue;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(std::atoi(t.c_str() + colon + 1)));
        if (::inet_pton(AF_INET, t.substr(0, colon).c_str(), &a.sin_addr) == 1) targets.push_back(a);
    }
    if (extra.empty()) {
        sockaddr_in broadcast{};
        broadcast.sin_family = AF_INET;
        broadcast.sin_port = htons(37810);
        broadcast.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        targets.push_back(broadcast);
        // Each interface's own broadcast address too: a host without a
        // default route cannot reach the limited broadcast address.
        ifaddrs* interfaces = nullptr;
        if (::getifaddrs(&interfaces) == 0) {
            for (ifaddrs* i = interfaces; i; i = i->ifa_next) {
                if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_netmask ||
                    (i->ifa_flags & IFF_LOOPBACK) || !(i->ifa_flags & IFF_UP))
                    continue;
                const uint32_t addr = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
                const uint32_t mask = reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr;
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_port = htons(37810);
                a.sin_addr.s_addr = (addr & mask) | ~mask;
                targets.push_back(a);
            }
            ::freeifaddrs(interfaces);
        }
    }
    Clock::time_point nextProbe = Clock::now();
    char buffer[4096];
    while (!search->stop.IsStopped()) {
        if (Clock::now() >= nextProbe) {
            for (const sockaddr_in& a : targets)
                ::sendto(search->fd, kSearchProbe, std::strlen(kSearchProbe), 0, reinterpret_cast<const sockaddr*>(&a),
                         sizeof(a));
            nextProbe = Clock::now() + std::chrono::seconds(1);
        }
        pollfd p{search->fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        sockaddr_in from{};
        socklen_t fromLen = sizeof(from);
        const ssize_t n =
            ::recvfrom(search->fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n <= 0) continue;
        DEVICE_NET_INFO_EX info;
        if (!ReadSearchAnswer(buffer, static_cast<size_t>(n), &info)) {
            char addr[INET_ADDRSTRLEN] = {0};
            ::inet_ntop(AF_INET, &from.sin_addr, addr, sizeof(addr));
            DHSDK_LOG(Debug, "SearchLoop") << "unreadable answer of " << n << " bytes from " << addr;
            continue;
        }
        if (search->cb && !search->stop.IsStopped()) search->cb(&info, search->user);
    }
}

}  // namespace

void SetRefuseStops(bool refuse) { gRefuseStops = refuse; }
void SetSearchTargets(const std::string& targets) {
    std::lock_guard<std::mutex> lock(gTargetsMutex);
    gTargets = targets;
}
void SetKeepAlivePeriod(int ms) { gKeepAliveMs = std::max(100, ms); }
int OpenPlayCount() {
    Sdk& sdk = TheSdk();
    std::lock_guard<std::mutex> lock(sdk.mutex);
    return static_cast<int>(sdk.plays.size());
}
std::vector<int> PlaybackSpeeds() {
    Sdk& sdk = TheSdk();
    std::lock_guard<std::mutex> lock(sdk.mutex);
    std::vector<int> speeds;
    for (const auto& p : sdk.plays)
        if (!p.second->live) speeds.push_back(p.second->speed.load());
    return speeds;
}
int OpenLoginCount() {
    Sdk& sdk = TheSdk();
    std::lock_guard<std::mutex> lock(sdk.mutex);
    return static_cast<int>(sdk.logins.size());
}

}  // namespace dhsdk

using namespace dhsdk;

extern "C" {

int CLIENT_Init(fDisConnect cbDisConnect, long dwUser) {
    Sdk& sdk = TheSdk();
    std::lock_guard<std::mutex> lock(sdk.mutex);
    sdk.inited = true;
    sdk.disconnectCb = cbDisConnect;
    sdk.disconnectUser = dwUser;
    Ok();
    return 1;
}

void CLIENT_Cleanup() {
    std::map<long, std::shared_ptr<Login>> logins;
    std::map<long, std::shared_ptr<Play>> plays;
    std::map<long, std::shared_ptr<Search>> searches;
    {
        Sdk& sdk = TheSdk();
        std::lock_guard<std::mutex> lock(sdk.mutex);
        sdk.inited = false;
        sdk.disconnectCb = nullptr;
        sdk.messCb = nullptr;
        logins.swap(sdk.logins);
        plays.swap(sdk.plays);
        searches.swap(sdk.searches);
        sdk.finds.clear();
    }
    for (auto& p : plays) p.second->stop.Stop();
    for (auto& p : plays) p.second->worker.Join();
    for (auto& s : searches) s.second->stop.Stop();
    for (auto& s : searches) s.second->worker.Join();
    for (auto& l : logins) {
        l.second->keepAliveStop.Stop();
        StopListening(*l.second);
        l.second->keepAlive.Join();
    }
}

void CLIENT_SetConnectTime(int nWaitTime, int /*nTryTimes*/) {
    Sdk& sdk = TheSdk();
    std::lock_guard<std::mutex> lock(sdk.mutex);
    sdk.waitMs = std::max(100, nWaitTime);
}

int CLIENT_GetLastError() { return tLastError; }

long CLIENT_LoginEx2(const char* pchDVRIP, uint16_t wDVRPort, const char* pchUserName, const char* pchPassword,
                     int /*emCapability*/, void* /*pCapParam*/, NET_DEVICEINFO_Ex* lpDeviceInfo, int* error) {
    if (error) *error = DH_LOGIN_OK;
    if (!pchDVRIP || !*pchDVRIP || !pchUserName || !pchPassword || !lpDeviceInfo) return Fail(NET_ILLEGAL_PARAM);
    int waitMs;
    {
        Sdk& sdk = TheSdk();
        std::lock_guard<std::mutex> lock(sdk.mutex);
        if (!sdk.inited) return Fail(NET_NO_INIT);
        waitMs = sdk.waitMs;
    }
    auto login = std::make_shared<Login>();
    login->host = pchDVRIP;
    login->port = wDVRPort;
    login->waitMs = waitMs;
    login->base = utils::BuildUrl("http", utils::MakeUrlEscapedUserInfo(pchUserName, pchPassword), login->host,
                                  std::to_string(wDVRPort), "", "", "");
    login->base.pop_back();  // the trailing "/"
    std::string body;
    const int status = Get(login->base + "/cgi-bin/magicBox.cgi?action=getProductDefinition&name=VideoInputChannels",
                           waitMs, &body);
    if (status == 401 || status == 403) {
        if (error) *error = DH_LOGIN_BAD_CREDENTIALS;
        return Fail(NET_LOGIN_ERROR_PASSWORD);
    }
    if (status < 0) {
        if (error) *error = DH_LOGIN_NETWORK;
        return Fail(NET_NETWORK_ERROR);
    }
    const std::string value = IniValue(body, "table.VideoInputChannels=");
    int channels = -1;
    if (status != 200 || !utils::StringToInt(value.c_str(), nullptr, &channels, true) || channels < 0 ||
        channels > 1024) {
        DHSDK_LOG(Warning, "CLIENT_LoginEx2") << utils::PrepareUrlForLogging(login->base)
                                              << ": no channel count in the answer, status " << status;
        if (error) *error = DH_LOGIN_BAD_ANSWER;
        return Fail(NET_LOGIN_ERROR_ANSWER);
    }
    login->channels = channels;
    std::memset(lpDeviceInfo, 0, sizeof(*lpDeviceInfo));
    lpDeviceInfo->nChanNum = channels;
    {
        Sdk& sdk = TheSdk();
        std::lock_guard<std::mutex> lock(sdk.mutex);
        login->handle = sdk.nextHandle++;
        sdk.logins[login->handle] = login;
    }
    login->keepAlive.Start([login] { KeepAliveLoop(login); });
    Ok();
    return login->handle;
}

int CLIENT_Logout(long lLoginID) {
    std::shared_ptr<Login> login;
    std::vector<std::shared_ptr<Play>> plays;
    {
        Sdk& sdk = TheSdk();
        std::lock_guard<std::mutex> lock(sdk.mutex);
        auto it = sdk.logins.find(lLoginID);
        if (it == sdk.logins.end()) return Fail(NET_INVALID_HANDLE);
        login = it->second;
        sdk.logins.erase(it);
        for (auto p = sdk.plays.begin(); p != sdk.plays.end();) {
            if (p->second->login == login) {
                plays.push_back(p->second);
                p = sdk.plays.erase(p);
            } else {
                ++p;
            }
        }
    }
    for (auto& p : plays) p->stop.Stop();
    for (auto& p : plays) p->worker.Join();
    login->keepAliveStop.Stop();
    StopListening(*login);
    login->keepAlive.Join();
    Ok();
    return 1;
}

void CLIENT_SetDVRMessCallBack(fMessCallBack cbMessage, long dwUser) {
    Sdk& sdk = TheSdk();
    std::lock_guard<std::mutex> lock(sdk.mutex);
    sdk.messCb = cbMessage;
    sdk.messUser = dwUser;
}

int CLIENT_StartListenEx(long lLoginID) {
    std::shared_ptr<Login> login = FindLogin(lLoginID);
    if (!login) return Fail(NET_INVALID_HANDLE);
    std::lock_guard<std::mutex> lock(login->listenMutex);
    if (!login->listener) StartListening(login);
    Ok();
    return 1;
}

int CLIENT_StopListen(long lLoginID) {
    std::shared_ptr<Login> login = FindLogin(lLoginID);
    if (!login) return Fail(NET_INVALID_HANDLE);
    StopListening(*login);
    Ok();
    return 1;
}

long CLIENT_RealPlay(long lLoginID, int nChannelID, void* /*hWnd*/) {
    std::shared_ptr<Login> login = FindLogin(lLoginID);
    if (!login) return Fail(NET_INVALID_HANDLE);
    if (nChannelID < 0 || nChannelID >= login->channels) return Fail(NET_ILLEGAL_PARAM);
    auto play = std::make_shared<Play>();
    play->login = login;
    play->live = true;
    play->channel = nChannelID;
    play->url = login->base + "/cgi-bin/realmonitor.cgi?action=getStream&channel=" + std::to_string(nChannelID + 1) +
                "&subtype=0";
    const long handle = AddPlay(play);
    Ok();
    return handle;
}

int CLIENT_SetRealDataCallBackEx(long lRealHandle, fRealDataCallBackEx cbRealData, long dwUser, unsigned /*dwFlag*/) {
    std::shared_ptr<Play> play = FindPlay(lRealHandle);
    if (!play || !play->live) return Fail(NET_INVALID_HANDLE);
    if (play->started.exchange(true)) return Fail(NET_ILLEGAL_PARAM);
    play->realCb = cbRealData;
    play->realUser = dwUser;
    play->worker.Start([play] { LiveLoop(play); });
    Ok();
    return 1;
}

int CLIENT_StopRealPlay(long lRealHandle) { return StopPlay(lRealHandle, true); }

long CLIENT_PlayBackByTimeEx(long lLoginID, int nChannelID, NET_TIME* lpStartTime, NET_TIME* lpStopTime, void*,
                             fDownLoadPosCallBack cbDownLoadPos, long dwPosUser, fDataCallBack fDownLoadDataCallBack,
                             long dwDataUser) {
    std::shared_ptr<Login> login = FindLogin(lLoginID);
    if (!login) return Fail(NET_INVALID_HANDLE);
    if (nChannelID < 0 || nChannelID >= login->channels || !ValidTime(lpStartTime) || !ValidTime(lpStopTime))
        return Fail(NET_ILLEGAL_PARAM);
    auto play = std::make_shared<Play>();
    play->login = login;
    play->live = false;
    play->channel = nChannelID;
    play->url = login->base + "/cgi-bin/loadfile.cgi?action=startLoad&channel=" + std::to_string(nChannelID + 1) +
                "&startTime=" + TimeText(*lpStartTime) + "&endTime=" + TimeText(*lpStopTime) + "&subtype=0";
    play->posCb = cbDownLoadPos;
    play->posUser = dwPosUser;
    play->dataCb = fDownLoadDataCallBack;
    play->dataUser = dwDataUser;
    const long handle = AddPlay(play);
    play->started = true;
    play->worker.Start([play] { PlaybackLoop(play); });
    Ok();
    return handle;
}

int CLIENT_FastPlayBack(long lPlayHandle) {
    std::shared_ptr<Play> play = FindPlay(lPlayHandle);
    if (!play || play->live) return Fail(NET_INVALID_HANDLE);
    if (play->speed.load() >= 64) return Fail(NET_ILLEGAL_PARAM);
    ++play->speed;
    Ok();
    return 1;
}

int CLIENT_StopPlayBack(long lPlayHandle) { return StopPlay(lPlayHandle, false); }

long CLIENT_FindFile(long lLoginID, int nChannelId, int /*nRecordFileType*/, char* /*cardid*/, NET_TIME* time_start,
                     NET_TIME* time_end, int /*bTime*/, int waittime) {
    std::shared_ptr<Login> login = FindLogin(lLoginID);
    if (!login) return Fail(NET_INVALID_HANDLE);
    if (nChannelId < 0 || nChannelId >= login->channels || !ValidTime(time_start) || !ValidTime(time_end))
        return Fail(NET_ILLEGAL_PARAM);
    const int wait = waittime > 0 ? std::min(waittime, 60000) : login->waitMs;
    const std::string base = login->base + "/cgi-bin/mediaFileFind.cgi?action=";
    std::string body;
    if (Get(base + "factory.create", wait, &body) != 200) return Fail(NET_NETWORK_ERROR);
    const std::string object = IniValue(body, "result=");
    int objectId = 0;
    if (!utils::StringToInt(object.c_str(), nullptr, &objectId, true)) return Fail(NET_RETURN_DATA_ERROR);
    const std::string obj = "&object=" + std::to_string(objectId);
    auto find = std::make_shared<Find>();
    bool ok = Get(base + "findFile" + obj + "&condition.Channel=" + std::to_string(nChannelId + 1) +
                      "&condition.StartTime=" + TimeText(*time_start) + "&condition.EndTime=" + TimeText(*time_end),
                  wait, &body) == 200;
    for (int page = 0; ok && page < 2000; ++page) {
        body.clear();
        if (Get(base + "findNextFile" + obj + "&count=100", wait, &body) != 200) {
            ok = false;
            break;
        }
        size_t added = 0;
        const int found = dahua::details::ReadFindPage(body, [&](int64_t b, int64_t e) {
            if (b < 0 || e < b) return true;
            NET_RECORDFILE_INFO f{};
            f.ch = static_cast<uint32_t>(nChannelId);
            f.starttime = ToNetTime(b);
            f.endtime = ToNetTime(e);
            find->files.push_back(f);
            ++added;
            return find->files.size() < 100000;
        });
        if (found <= 0 || added == 0) break;
    }
    Get(base + "close" + obj, wait, &body);
    Get(base + "destroy" + obj, wait, &body);
    if (!ok) return Fail(NET_NETWORK_ERROR);
    Sdk& sdk = TheSdk();
    std::lock_guard<std::mutex> lock(sdk.mutex);
    const long handle = sdk.nextHandle++;
    sdk.finds[handle] = find;
    Ok();
    return handle;
}

int CLIENT_FindNextFile(long lFindHandle, NET_RECORDFILE_INFO* lpFindData) {
    Sdk& sdk = TheSdk();
    std::lock_guard<std::mutex> lock(sdk.mutex);
    auto it = sdk.finds.find(lFindHandle);
    if (it == sdk.finds.end() || !lpFindData) return Fail(NET_INVALID_HANDLE);
    if (it->second->next >= it->second->files.size()) {
        Ok();
        return 0;
    }
    *lpFindData = it->second->files[it->second->next++];
    Ok();
    return 1;
}

int CLIENT_FindClose(long lFindHandle) {
    Sdk& sdk = TheSdk();
    std::lock_guard<std::mutex> lock(sdk.mutex);
    if (!sdk.finds.erase(lFindHandle)) return Fail(NET_INVALID_HANDLE);
    Ok();
    return 1;
}

int CLIENT_QueryRecordTime(long lLoginID, int nChannelId, int nRecordFileType, NET_TIME* tmStart, NET_TIME* tmEnd,
                           char* pchCardid, int* bResult, int waittime) {
    if (!bResult) return Fail(NET_ILLEGAL_PARAM);
    const long find =
        CLIENT_FindFile(lLoginID, nChannelId, nRecordFileType, pchCardid, tmStart, tmEnd, 0, waittime);
    if (!find) return 0;
    NET_RECORDFILE_INFO first;
    *bResult = CLIENT_FindNextFile(find, &first) == 1 ? 1 : 0;
    CLIENT_FindClose(find);
    Ok();
    return 1;
}

long CLIENT_StartSearchDevices(fSearchDevicesCB cbSearchDevices, void* pUserData, char* /*szLocalIp*/) {
    auto search = std::make_shared<Search>();
    search->fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (search->fd < 0) return Fail(NET_SYSTEM_ERROR);
    const int on = 1;
    ::setsockopt(search->fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
    search->cb = cbSearchDevices;
    search->user = pUserData;
    long handle;
    {
        Sdk& sdk = TheSdk();
        std::lock_guard<std::mutex> lock(sdk.mutex);
        if (!sdk.inited) return Fail(NET_NO_INIT);
        handle = sdk.nextHandle++;
        sdk.searches[handle] = search;
    }
    search->worker.Start([search] { SearchLoop(search); });
    Ok();
    return handle;
}

int CLIENT_StopSearchDevices(long lSearchHandle) {
    std::shared_ptr<Search> search;
    {
        Sdk& sdk = TheSdk();
        std::lock_guard<std::mutex> lock(sdk.mutex);
        auto it = sdk.searches.find(lSearchHandle);
        if (it == sdk.searches.end()) return Fail(NET_INVALID_HANDLE);
        search = it->second;
        sdk.searches.erase(it);
    }
    search->stop.Stop();
    search->worker.Join();
    Ok();
    return 1;
}

}  // extern "C"
