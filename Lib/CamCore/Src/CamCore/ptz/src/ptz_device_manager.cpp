#include "ptz/ptz_device_manager.h"

#include <mutex>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <utils/property_map.h>
#include <utils/string_pair_list.h>
#include <utils/url.h>

#include "ptz/ptz_kdsp.h"
#include "ptz/ptz_onvif.h"
#include "ptz/ptz_vendors.h"
#include "ptz_log.h"

namespace {

std::mutex& InstanceMutex() {
    static std::mutex m;
    return m;
}

std::mutex clockMutex;
std::function<int64_t()> onvifClock;

// "https": 1 or 0; the ONVIF driver also takes true and false. Anything
// else keeps plain HTTP, with a warning.
bool ReadHttps(const utils::StringPairList& query, bool wordsToo, const utils::StreamId& stream) {
    std::string text;
    if (!query.Value("https", &text, false, nullptr)) return false;
    if (text == "1" || (wordsToo && text == "true")) return true;
    if (text == "0" || (wordsToo && text == "false")) return false;
    PTZ_LOG(Warning) << "PTZ device for " << stream << ": https=" << text << " is not 0 or 1, plain HTTP is used";
    return false;
}

}  // namespace

// ---------------------------------------------------------------- command thread

CPTZCommandThread::CPTZCommandThread(Lookup lookup) : lookup_(std::move(lookup)) {}

CPTZCommandThread::~CPTZCommandThread() { Stop(); }

bool CPTZCommandThread::Init() {
    initialized_ = 1;
    queue_.Open(this, kPtzIdleTimeoutMs, kPtzMaxQueuedCommands);
    return true;
}

bool CPTZCommandThread::AddCommand(const REQUEST_PTZ_CONTROL& command) { return queue_.AddToQueue(command); }

void CPTZCommandThread::BeginStop(const boost::shared_ptr<PtzDevice>& driver) {
    if (!initialized_ || stopping_) return;
    PTZ_LOG(Info) << "PTZ Thread: Stop begin";
    stopping_ = true;
    queue_.StopQueue(true);
    if (driver) driver->Interrupt();
}

void CPTZCommandThread::Stop() {
    if (!initialized_) return;
    BeginStop(nullptr);
    initialized_ = 0;
    queue_.WaitWorker();
    PTZ_LOG(Info) << "PTZ Thread: Stop end";
}

bool CPTZCommandThread::ProcessQueueThread(REQUEST_PTZ_CONTROL command) {
    boost::shared_ptr<PtzDevice> driver = lookup_ ? lookup_(command.stream) : nullptr;
    if (!driver) {
        PTZ_LOG(Error) << "PTZ Thread: Invalid ptz device requested: " << command.stream;
        return false;
    }
    PTZ_LOG(Info) << "PTZ Thread: Performing command: move = " << command.move << ", zoom = " << command.zoom;
    driver->Move(static_cast<PtzMoveDirection>(command.move));
    driver->Zoom(command.zoom);
    return true;
}

// ---------------------------------------------------------------- manager

CPtzDeviceManager* CPtzDeviceManager::inst = nullptr;

CPtzDeviceManager* CPtzDeviceManager::Instance() {
    std::lock_guard<std::mutex> lock(InstanceMutex());
    if (!inst) inst = new CPtzDeviceManager();
    return inst;
}

CPtzDeviceManager* ptzManager() { return CPtzDeviceManager::Instance(); }

void CPtzDeviceManager::Destroy() {
    CPtzDeviceManager* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(InstanceMutex());
        old = inst;
        inst = nullptr;
    }
    delete old;
}

void CPtzDeviceManager::SetOnvifClockForTests(std::function<int64_t()> clock) {
    std::lock_guard<std::mutex> lock(clockMutex);
    onvifClock = std::move(clock);
}

CPtzDeviceManager::CPtzDeviceManager() {}

CPtzDeviceManager::~CPtzDeviceManager() {
    StopAll();
    {
        utils::LockGuard<utils::SharedMutex> lock(lock_);
        devices_.clear();
    }
    PTZ_LOG(Debug) << "All PTZ Devices destroyed";
    {
        utils::LockGuard<utils::SharedMutex> lock(lock_);
        commandThreads_.clear();
    }
    PTZ_LOG(Debug) << "All PTZ thread destroyed";
}

void CPtzDeviceManager::StopAll() {
    std::vector<std::pair<std::shared_ptr<CPTZCommandThread>, boost::shared_ptr<PtzDevice>>> all;
    {
        utils::SharedLock<utils::SharedMutex> lock(lock_);
        for (const auto& t : commandThreads_) {
            auto d = devices_.find(t.first);
            all.emplace_back(t.second, d == devices_.end() ? nullptr : d->second);
        }
    }
    // Every camera is told first, then each is waited for: a slow camera
    // does not hold the others' stop back.
    for (auto& a : all) a.first->BeginStop(a.second);
    for (auto& a : all) a.first->Stop();
}

boost::shared_ptr<PtzDevice> CPtzDeviceManager::GetPtzDevice(const utils::StreamId& stream) const {
    utils::SharedLock<utils::SharedMutex> lock(lock_);
    auto it = devices_.find(stream);
    return it == devices_.end() ? nullptr : it->second;
}

std::shared_ptr<CPTZCommandThread> CPtzDeviceManager::GetCommandThread(const utils::StreamId& stream) const {
    utils::SharedLock<utils::SharedMutex> lock(lock_);
    auto it = commandThreads_.find(stream);
    return it == commandThreads_.end() ? nullptr : it->second;
}

bool CPtzDeviceManager::AddCommand(const REQUEST_PTZ_CONTROL& command) {
    std::shared_ptr<CPTZCommandThread> thread = GetCommandThread(command.stream);
    return thread && thread->AddCommand(command);
}

boost::shared_ptr<PtzDevice> CPtzDeviceManager::CreatePtzDevice(const utils::StreamId& stream, const utils::Url& url,
                                                                const utils::PropertyMap& properties) {
    bool invert = false;
    properties.GetValue<bool>("invertPt", &invert);
    utils::StringPairList query;
    url.DissectQuery(&query);
    std::string channel;
    utils::ValueOf<std::string>(query, "channel", &channel, nullptr, false);
    const std::string scheme = url.Scheme();
    const bool onvif = scheme == "onvif-ptz";
    const bool https = ReadHttps(query, onvif, stream);
    const std::string baseUrl =
        utils::BuildUrl(https ? "https" : "http", url.UserInfo(), url.Host(), url.Port(), "", "", "");

    utils::LockGuard<utils::SharedMutex> lock(lock_);
    auto existing = devices_.find(stream);
    if (existing != devices_.end()) return existing->second;

    boost::shared_ptr<PtzDevice> device;
    try {
        if (scheme == "md-ptz") {
            device.reset(new PtzDeviceMD(baseUrl, invert, channel));
        } else if (scheme == "easyn-pt") {
            device.reset(new PtzDeviceEasyN(baseUrl, invert));
        } else if (scheme == "tenvis-pt") {
            device.reset(new PtzDeviceTenvis(baseUrl, invert));
        } else if (scheme == "bosch-ptz") {
            device.reset(new PtzDeviceBosch(baseUrl, invert));
        } else if (scheme == "hik-vf" || scheme == "hik-ptz" || scheme == "hik-ptz-proxy") {
            device.reset(new PtzDeviceHikvision(baseUrl, invert, channel, scheme != "hik-vf", scheme == "hik-ptz-proxy"));
        } else if (scheme == "foscam-pt" || scheme == "foscam-ptz") {
            device.reset(new PtzDeviceFoscamFi(baseUrl, invert, scheme == "foscam-ptz"));
        } else if (scheme == "dahua-ptz" || scheme == "dahua-pt") {
            device.reset(new PtzDeviceDahua(baseUrl, invert, channel, scheme == "dahua-ptz"));
        } else if (onvif) {
            std::function<int64_t()> clock;
            {
                std::lock_guard<std::mutex> c(clockMutex);
                clock = onvifClock;
            }
            device.reset(new PtzDeviceOnvif(url, invert, https, clock));
        } else if (scheme == "dahua-vf") {
            device.reset(new PtzDeviceDahuaVf(baseUrl));
        } else if (scheme == "kdsp" || scheme == "kdsp-local") {
            device.reset(new PtzDeviceKdsp(stream, url, properties));
        } else {
            PTZ_LOG(Warning) << "Scheme " << scheme << " is not supported PTZ scheme, PTZ device for " << stream
                             << " cannot be created";
            return nullptr;
        }
    } catch (const std::exception& e) {
        PTZ_LOG(Warning) << "PTZ device for " << stream << ", url" << ptz::LogUrl(baseUrl)
                         << " cannot be created: exception caught: " << e.what();
        return nullptr;
    }
    devices_[stream] = device;
    PTZ_LOG(Info) << "Created PTZ Device: " << stream << ", url =" << ptz::LogUrl(baseUrl);
    auto thread = std::make_shared<CPTZCommandThread>([this](const utils::StreamId& s) { return GetPtzDevice(s); });
    thread->Init();
    commandThreads_[stream] = thread;
    return device;
}
