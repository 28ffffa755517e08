// The device record's collector and weight, the text helpers, the merging of
// several back-ends' lists and the known-devices table.
#include <algorithm>
#include <cctype>

#include <utils/string_utils.h>

#include "cc_cdi/discovery/discovery.h"
#include "cc_cdi/discovery/upnp.h"
#include "discovery_private.h"

ORV_LOG_DEFINE_NAMED_LOGGER(discovery, "discovery")

namespace discovery {

int basicDeviceWeight(const BasicDevice& d) {
    int w = 0;
    if (!d.deviceType.empty()) w += 15;
    if (!d.ipAddr.empty()) w += 15;
    if (!d.model.empty()) w += 3;
    if (!d.presentation.empty()) w += 3;
    if (!d.deviceName.empty()) w += 1;
    if (!d.manuf.empty()) w += 1;
    if (!d.modelDesc.empty()) w += 1;
    if (!d.serialNo.empty()) w += 1;
    if (!d.mac.empty()) w += 1;
    return w;
}

bool basicBetterFunc(const BasicDevice& stored, const BasicDevice& candidate) {
    return basicDeviceWeight(candidate) > basicDeviceWeight(stored);
}

CallbackContext::CallbackContext() : betterFunc_(basicBetterFunc) {}
CallbackContext::~CallbackContext() = default;

void CallbackContext::init(const BetterFunc& betterFunc) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    betterFunc_ = betterFunc;
}

void CallbackContext::prepareForWaiting() {
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        ++search_;
        Expire();
    }
    canceled_ = false;
    finished_.Reset();
}

void CallbackContext::Expire() {
    for (auto it = lastSeen_.begin(); it != lastSeen_.end();) {
        if (search_ - it->second >= kSearchesKept) {
            devices_.erase(it->first);
            it = lastSeen_.erase(it);
        } else {
            ++it;
        }
    }
}

void CallbackContext::setCancelFlag() { canceled_ = true; }
bool CallbackContext::isCanceled() const { return canceled_; }
void CallbackContext::ready() { finished_.Set(); }
void CallbackContext::wait() { finished_.Wait(); }
bool CallbackContext::waitFor(unsigned ms) { return finished_.WaitFor(static_cast<int32_t>(ms)) == 0; }

void CallbackContext::addDevice(const BasicDevice& d) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = devices_.find(d.ipAddr);
    if (it == devices_.end()) {
        if (devices_.size() >= kMaxDevices) return;
        devices_.emplace(d.ipAddr, d);
        lastSeen_[d.ipAddr] = search_;
        return;
    }
    if (betterFunc_(it->second, d)) it->second = d;
    lastSeen_[d.ipAddr] = search_;
}

DeviceList CallbackContext::getAllDevices() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    DeviceList out;
    out.reserve(devices_.size());
    for (const auto& kv : devices_) out.push_back(kv.second);
    return out;
}

BasicDevice CallbackContext::getDevice(const std::string& ipAddr) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = devices_.find(ipAddr);
    return it == devices_.end() ? BasicDevice() : it->second;
}

void CallbackContext::clearCache() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    devices_.clear();
    lastSeen_.clear();
}

uint32_t CallbackContext::cacheSize() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return static_cast<uint32_t>(devices_.size());
}

Discovery::~Discovery() = default;

DeviceList correctDevices(const DeviceList& devices, const std::function<BasicDevice(const BasicDevice&)>& fn) {
    DeviceList out;
    out.reserve(devices.size());
    for (const BasicDevice& d : devices) out.push_back(fn(d));
    return out;
}

BasicDevice simpleCorrectDevices(const BasicDevice& device) { return device; }

std::string getMacAddrPretty(const std::string& text) {
    std::string digits;
    auto hexAt = [&](size_t i) { return std::isxdigit(static_cast<unsigned char>(text[i])) != 0; };
    auto validSep = [](char c) { return c == '-' || c == '.' || c == ':'; };
    if (text.size() == 17 || text.size() == 14) {
        const size_t group = text.size() == 17 ? 2 : 4;
        const char sep = text[group];
        if (!validSep(sep)) return std::string();
        for (size_t i = 0; i < text.size(); ++i) {
            if ((i + 1) % (group + 1) == 0) {
                if (text[i] != sep) return std::string();
            } else {
                if (!hexAt(i)) return std::string();
                digits += text[i];
            }
        }
    } else if (text.size() == 12) {
        for (size_t i = 0; i < text.size(); ++i)
            if (!hexAt(i)) return std::string();
        digits = text;
    } else {
        return std::string();
    }
    std::string out;
    for (size_t i = 0; i < 12; ++i) {
        if (i && i % 2 == 0) out += ':';
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(digits[i])));
    }
    return out;
}

bool hasSubstringIgnoreCase(const std::string& text, const std::string& part) {
    if (text.empty()) return false;
    auto it = std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    return it != text.end() || part.empty();
}

std::string printBasicDevice(const BasicDevice& d, const std::string& separator) {
    std::string out = "discovery: [ ";
    for (const std::string& s : d.discovery) out += s + " ";
    out += "]";
    const std::pair<const char*, const std::string*> fields[] = {
        {"deviceType: ", &d.deviceType}, {"ipAddr: ", &d.ipAddr},       {"deviceName: ", &d.deviceName},
        {"presentation: ", &d.presentation}, {"manuf: ", &d.manuf},       {"model: ", &d.model},
        {"modelDesc: ", &d.modelDesc},   {"manufUrl: ", &d.manufUrl},   {"serialNo: ", &d.serialNo},
        {"mac: ", &d.mac},               {"location: ", &d.location}};
    for (const auto& f : fields) out += separator + f.first + *f.second;
    return out;
}

// ---- merging ----

namespace {

bool CompareBasiceDevice(const BasicDevice& a, const BasicDevice& b) {
    if (a.type != b.type) return a.type > b.type;
    return a.ipAddr < b.ipAddr;
}

}  // namespace

BasicDevice Factory::Private::MergeDevices(const BasicDevice& a, const BasicDevice& b) {
    BasicDevice r = a;
    r.discovery.insert(r.discovery.end(), b.discovery.begin(), b.discovery.end());
    r.location.clear();
    std::string BasicDevice::*texts[] = {&BasicDevice::deviceType, &BasicDevice::ipAddr,    &BasicDevice::deviceName,
                                         &BasicDevice::presentation, &BasicDevice::manuf,   &BasicDevice::model,
                                         &BasicDevice::modelDesc,  &BasicDevice::manufUrl,  &BasicDevice::serialNo,
                                         &BasicDevice::mac};
    for (auto field : texts)
        if ((r.*field).empty()) r.*field = b.*field;
    if (r.type == BasicDevice::Unknown) r.type = b.type;
    return r;
}

BasicDevice Factory::Private::MergeDevices(const DeviceList& list) {
    if (list.empty()) return BasicDevice();
    BasicDevice r = list.front();
    for (size_t i = 1; i < list.size(); ++i) r = MergeDevices(r, list[i]);
    return r;
}

DeviceList Factory::Private::MergeDevices(const std::vector<DeviceList>& lists) {
    if (lists.empty()) return DeviceList();
    DeviceList out = lists.front();
    for (size_t l = 1; l < lists.size(); ++l) {
        for (const BasicDevice& d : lists[l]) {
            auto it = std::find_if(out.begin(), out.end(), [&](const BasicDevice& r) { return r.ipAddr == d.ipAddr; });
            if (it == out.end())
                out.push_back(d);
            else
                *it = MergeDevices(*it, d);
        }
    }
    return out;
}

std::vector<DeviceList> Factory::Private::MapDevices(const std::vector<DeviceList>& lists) {
    std::vector<DeviceList> out;
    if (lists.empty()) return out;
    const std::vector<UpnpDiscovery::KnownDevice> table = UpnpDiscovery::GetKnownDevices();
    auto correction = [&table](const BasicDevice& d) { return UpnpDiscovery::correctDevice(d, table); };
    for (const DeviceList& list : lists) {
        if (list.empty()) continue;
        const BasicDevice& first = list.front();
        if (!first.discovery.empty() && first.discovery.front() == "UpnpDiscovery")
            out.push_back(correctDevices(list, correction));
        else
            out.push_back(list);
    }
    return out;
}

DeviceList Factory::MergeAndMapDevices(const std::vector<DeviceList>& lists) {
    DeviceList out = Private::MergeDevices(Private::MapDevices(lists));
    std::sort(out.begin(), out.end(), CompareBasiceDevice);
    return out;
}

// ---- the known-devices table ----

UpnpDiscovery::KnownDevice::KnownDevice(BasicDevice::Type type_, const std::string& manufPattern_,
                                        const std::string& modelPattern_, const std::string& user_,
                                        const std::string& password_, const std::string& displayManuf_,
                                        const std::string& displayModel_, const std::string& transport_, bool ptz_)
    : type(type_), manufPattern(manufPattern_), modelPattern(modelPattern_), user(user_), password(password_),
      displayManuf(displayManuf_), displayModel(displayModel_), transport(transport_), ptz(ptz_) {}

UpnpDiscovery::KnownDevice::KnownDevice(BasicDevice::Type type_, const std::string& manufPattern_,
                                        const std::string& modelPattern_, const std::string& user_,
                                        const std::string& password_)
    : KnownDevice(type_, manufPattern_, modelPattern_, user_, password_, manufPattern_, modelPattern_, "auto",
                  false) {}

std::vector<UpnpDiscovery::KnownDevice> UpnpDiscovery::GetKnownDevices() {
    const BasicDevice::Type C = BasicDevice::Camera, D = BasicDevice::Dvr;
    return {
        {C, "Samsung", "SNH-1011", "", "", "Samsung", "SNH-1011", "tcp", false},
        {C, "HIKVISION", "DS-2CD", "admin", "90817", "Hikvision", "DS-2CD*", "tcp", false},
        {C, "HIKVISION", "DS-2DE", "admin", "90817", "Hikvision", "DS-2CD* with PTZ", "tcp", true},
        {C, "HIKVISION", "DS-2DF", "admin", "90817", "Hikvision", "DS-2CD* with PTZ", "tcp", true},
        {C, "UPNP", "DS-2CD", "admin", "90817", "Hikvision", "DS-2CD*", "tcp", false},
        {C, "UPNP", "DS-2DE", "admin", "90817", "Hikvision", "DS-2CD* with PTZ", "tcp", true},
        {C, "UPNP", "DS-2DF", "admin", "90817", "Hikvision", "DS-2CD* with PTZ", "tcp", true},
        {C, "D-Link", "DCS-930", "admin", "", "D-Link", "DCS-930 (MJPG)", "auto", false},
        {C, "D-Link", "DCS-942L", "admin", ""},
        {C, "D-Link", "DCS-2103", "admin", ""},
        {C, "AXIS", "M1054", "", "", "AXIS", "M10 Series h.264", "auto", false},
        {C, "AXIS", "M1031-W", "", "", "AXIS", "M10 Series h.264", "auto", false},
        {C, "General", "IPC-KW", "admin", "qovex", "Dahua", "DH-IPC-HFW", "tcp", false},
        {C, "Zephel", "ZQK", "admin", "qovex", "Zephel", "Zephel Pro Lite", "auto", false},
        {C, "Zephel", "ZQM", "admin", "", "Zephel", "Zephel Pro", "auto", false},
        {C, "UPNP", "ZQM", "admin", "", "Zephel", "Zephel Pro", "auto", false},
        {D, "HIKVISION", "DS-7204", "", "", "Hikvision", "4 channels", "auto", false},
        {D, "HIKVISION", "DS-7208", "", "", "Hikvision", "8 channels", "auto", false},
        {D, "HIKVISION", "DS-7216", "", "", "Hikvision", "16 channels", "auto", false},
        {D, "HIKVISION", "DS-7704", "", "", "Hikvision", "4 channels", "auto", false},
        {D, "HIKVISION", "DS-7708", "", "", "Hikvision", "8 channels", "auto", false},
        {D, "HIKVISION", "DS-7716", "", "", "Hikvision", "16 channels", "auto", false},
        {D, "HIKVISION", "DS-7732", "", "", "Hikvision", "32 channels", "auto", false},
    };
}

BasicDevice UpnpDiscovery::correctDevice(const BasicDevice& device, const std::vector<KnownDevice>& table) {
    BasicDevice d = device;
    for (const KnownDevice& row : table) {
        if (!hasSubstringIgnoreCase(d.model, row.modelPattern) || !hasSubstringIgnoreCase(d.manuf, row.manufPattern))
            continue;
        d.manuf = row.displayManuf;
        d.model = row.displayModel;
        d.type = row.type;
        d.user = row.user;
        d.password = row.password;
        d.rtspTransport = row.transport;
        d.ptz = row.ptz;
        d.corrected = true;
        break;
    }
    return d;
}

namespace {

const char* const kNonCameraTypes[] = {
    "contentsync", "datastore", "devicesecurity", "securityconsole", "energymanagement", "controlvalve", "fanspeed",
    "housestatus", "fanoperatingmode", "setpointschedule", "zonethermostat", "temperaturesensor",
    "temperaturesetpoint", "internetgatewaydevice", "binarylight", "dimmablelight", "dimming", "switchpower",
    "connectionmanager", "contentdirectory", "mediarenderer", "mediaserver", "renderingcontrol", "printbasic",
    "printer", "printenhanced", "qosdevice", "qosmanager", "inboundconnectionconfig", "remoteuiclient",
    "remoteuiserver", "feeder", "scanner", "scan", "sensordatamodel", "sensormanagementarchitecture",
    "sensormanagement", "sensortransportgeneric", "solarprotectionblind", "twowaymotionmotor", "callmanagement",
    "inputconfig", "messaging", "phonemanagement", "telephony", "radiusclient", "wlanaccesspointdevice",
    "wlanconfiguration", "syncserver"};

void printDeviceInfo(const char* message, const char* text, const BasicDevice& device) {
    ORV_LOG(discovery_upnp, ::orvlog::Debug) << message << text << ";\n    Device: " << device.deviceType
                                             << ";\n    Name: " << device.deviceName
                                             << ";\n    Location: " << device.location;
}

}  // namespace

bool UpnpDiscovery::isDeviceSuitable(const BasicDevice& device) {
    const std::string lowered = utils::ToLower(device.deviceType);
    for (const char* t : kNonCameraTypes) {
        if (lowered == t) {
            printDeviceInfo("Device is non suitable: ", lowered.c_str(), device);
            return false;
        }
    }
    printDeviceInfo("Device is suitable: ", lowered.c_str(), device);
    return true;
}

}  // namespace discovery
