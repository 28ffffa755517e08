// The Dahua LAN discovery back-end over the SDK's device search.
#include "dahua_bridge/discovery.h"

#include <cstring>

#include <dhsdk/dhnetsdk.h>
#include <utils/string_utils.h>
#include <utils/time.h>
#include <utils/url.h>

#include "dahua_bridge/dvr_service.h"
#include "dahua_bridge/loggers.h"

#define DD_LOG(severity) DH_LOG(discovery_dahua, severity)

namespace discovery {

namespace {

template <size_t N>
std::string Text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

void dahuaEventCallback(DEVICE_NET_INFO_EX* info, void* user) {
    try {
        if (!info || !user || info->iIPVersion != 4) return;
        BasicDevice d = DahuaDiscovery::FromSdkRecord(*info);
        DD_LOG(Trace) << "Device found: " << "\nType: " << int(d.type) << "\nName: " << d.deviceName
                      << "\nManuf: " << d.manuf << "\nModel: " << d.model << "\nIP: " << d.ipAddr
                      << "\nHttpPort: " << d.httpPort << "\nApiPort: " << d.apiPort << "\nSerial: " << d.serialNo
                      << "\nMac: " << d.mac;
        static_cast<CallbackContext*>(user)->addDevice(d);
    } catch (const std::exception& e) {
        DD_LOG(Error) << "dahuaEventCallback: " << e.what();
    } catch (...) {
        DD_LOG(Error) << "dahuaEventCallback: unknown exception";
    }
}

}  // namespace

int typePriority(const std::string& deviceType) {
    const std::string t = utils::ToLower(deviceType);
    auto has = [&](const char* part) { return t.find(part) != std::string::npos; };
    if (t.size() < 3) return 50;
    if (has("dvr")) return 5;
    if (t.size() >= 4 && has("hcvr")) return 5;
    if (has("xvr")) return 5;
    if (has("nvr")) return 5;
    if (has("nbq")) return 10;
    if (t.size() >= 4 && has("nblc")) return 10;
    if (has("ipc")) return 15;
    if (t.size() >= 9 && has("ip camera")) return 15;
    return 50;
}

bool isBetterDevice(const BasicDevice& stored, const BasicDevice& found) {
    auto score = [](const BasicDevice& d) { return basicDeviceWeight(d) + (d.channels > 1 ? 12 : 0); };
    if (stored.deviceType == found.deviceType) return score(found) > score(stored);
    const int a = typePriority(stored.deviceType), b = typePriority(found.deviceType);
    if (a == b) return score(found) > score(stored);
    return b < a;
}

DahuaDiscovery::KnownDevice::KnownDevice(BasicDevice::Type type, const std::string& manufacturer,
                                         const std::string& match, const std::string& model)
    : type(type), manufacturer(manufacturer), match(match), model(model) {}

std::vector<DahuaDiscovery::KnownDevice> DahuaDiscovery::GetKnownDevices() {
    const BasicDevice::Type cam = BasicDevice::Camera, dvr = BasicDevice::Dvr;
    return {
        KnownDevice(cam, "Dahua", "IP Camera", "IPC"),
        KnownDevice(cam, "Dahua", "IPC", "IPC"),
        KnownDevice(cam, "Nobelic", "NBQ-"),
        KnownDevice(cam, "Nobelic", "NBLC-"),
        KnownDevice(cam, "Dahua", "MCLH-10"),
        KnownDevice(cam, "Dahua", "K15"),
        KnownDevice(cam, "CP Plus", "CP-UNC-"),
        KnownDevice(dvr, "Dahua", "HCVR"),
        KnownDevice(dvr, "Dahua", "XVR"),
        KnownDevice(dvr, "Dahua", "DVR"),
        KnownDevice(dvr, "Dahua", "NVR"),
        KnownDevice(dvr, "CP Plus", "CP-UVR-"),
    };
}

BasicDevice DahuaDiscovery::FromSdkRecord(const DEVICE_NET_INFO_EX& info) {
    BasicDevice d;
    d.discovery = {"DahuaDiscovery"};
    d.ipAddr = Text(info.szIP);
    d.apiPort = info.nPort > 0 ? info.nPort : 0;
    d.mac = Text(info.szMac);
    d.deviceType = Text(info.szDeviceType);
    d.serialNo = Text(info.szSerialNo);
    d.deviceName = Text(info.szDevName);
    d.httpPort = info.nHttpPort;
    d.channels = int(info.wVideoInputCh) + int(info.wRemoteVideoInputCh);
    d.presentation = utils::BuildUrl("http", "", d.ipAddr, std::to_string(d.httpPort), "", "", "");
    d.rtspTransport = "auto";
    d.type = BasicDevice::Camera;
    return d;
}

BasicDevice DahuaDiscovery::filterDevice(const BasicDevice& device, const std::vector<KnownDevice>& known) {
    BasicDevice d = device;
    const KnownDevice* match = nullptr;
    for (const KnownDevice& k : known)
        if (hasSubstringIgnoreCase(d.deviceType, k.match)) {
            match = &k;
            break;
        }
    if (match) {
        d.manuf = match->manufacturer;
        d.model = match->model;
        d.type = match->type;
        d.deviceName = d.deviceType;
        if (d.type == BasicDevice::Dvr && d.modelDesc.empty()) d.modelDesc = "Digital Video Recorder";
    } else {
        d.manuf = "Dahua";
        d.model = d.deviceType;
        d.type = BasicDevice::Camera;
        d.deviceName = d.deviceType;
    }
    if (d.type == BasicDevice::Camera && d.modelDesc.empty()) d.modelDesc = "IP Camera";
    return d;
}

DahuaDiscovery::ClientHolder::ClientHolder(unsigned timeoutMs, CallbackContext* context)
    : deadline(utils::GetMonotonicTimeInMs() + timeoutMs), timeout(timeoutMs) {
    handle = CLIENT_StartSearchDevices(&dahuaEventCallback, context, nullptr);
    if (handle == 0) throw std::runtime_error("Failed run CLIENT_StartSearchDevices");
}

DahuaDiscovery::ClientHolder::~ClientHolder() { CLIENT_StopSearchDevices(handle); }

DahuaDiscovery::DahuaDiscovery() { context.init(&isBetterDevice); }

DahuaDiscovery::~DahuaDiscovery() { holder_.reset(); }

bool DahuaDiscovery::InitLibrary() { return dahua_sdk::GetDahuaSdkInstance().GetState() == 1; }

void DahuaDiscovery::Search(unsigned timeoutMs) {
    DD_LOG(Info) << "Searching for all devices...";
    try {
        if (holder_) throw std::runtime_error("second call to search");
        context.prepareForWaiting();
        holder_ = boost::make_shared<ClientHolder>(timeoutMs, &context);
    } catch (const std::exception& e) {
        DD_LOG(Error) << "Search failed: " << e.what();
    }
}

void DahuaDiscovery::WaitForFinished() {
    try {
        if (!holder_) {
            DD_LOG(Error) << "handle is null";
            return;
        }
        const int64_t remaining = holder_->deadline - utils::GetMonotonicTimeInMs();
        const unsigned wait = remaining > 0 ? static_cast<unsigned>(std::min<int64_t>(remaining, holder_->timeout)) : 0;
        DD_LOG(Info) << "Waiting for " << wait << " ms...";
        if (wait != 0) context.waitFor(wait);
        DD_LOG(Info) << "Waiting is finished";
        holder_.reset();
        DD_LOG(Info) << context.cacheSize() << " device(s) found";
    } catch (const std::exception& e) {
        DD_LOG(Error) << "WaitForFinished failed: " << e.what();
    }
}

void DahuaDiscovery::Cancel() { context.ready(); }

DeviceList DahuaDiscovery::getAllDevices() {
    const DeviceList devices = context.getAllDevices();
    const std::vector<KnownDevice> known = GetKnownDevices();
    return filterAndCorrectDevices(
        devices, [](const BasicDevice&) { return true; },
        [&known](const BasicDevice& d) { return filterDevice(d, known); });
}

}  // namespace discovery
