#include "wizard/DiscoveryDeviceWrapper.h"

#include <algorithm>

#include <QUrl>

#include "device_description/factory.h"

namespace {

const char* const kOnvifBackend = "OnvifDiscovery";
const char* const kOnvifDescription = "ONVIF device";

QString Q(const std::string& text) { return QString::fromStdString(text); }

QString UrlHost(const QString& url) { return QUrl(url, QUrl::TolerantMode).host(QUrl::FullyDecoded); }

bool FoundByOnvif(const discovery::BasicDevice& device) {
    return std::find(device.discovery.begin(), device.discovery.end(), kOnvifBackend) != device.discovery.end();
}

// The device is driven over ONVIF: its service address becomes the control
// port.
void UseOnvifService(const discovery::BasicDevice& device, Settings* settings) {
    settings->device.specificControlPort = device.httpPort > 0 ? static_cast<unsigned>(device.httpPort) : 80;
    settings->device.specificControlHttps = device.useHttps;
}

}  // namespace

std::string& DesktopModelListPath() {
    static std::string path;
    return path;
}

class DiscoveryDeviceWrapper::Private {
public:
    Private(const std::vector<ApplicationSettings::IpCamera>& cameras,
            const std::vector<ApplicationSettings::Dvr>& dvrs)
        : cameras(cameras), dvrs(dvrs), factory(Sources()) {}

    static introspection::Factory::Sources Sources() {
        introspection::Factory::Sources sources =
            introspection::Factory::Builder().Add(introspection::Factory::JsonList).Get();
        if (!DesktopModelListPath().empty())
            sources[introspection::Factory::JsonList].AddValue("source", DesktopModelListPath());
        return sources;
    }

    discovery::BasicDevice SetupFromApplicationSettings(const discovery::BasicDevice& found) const;
    Settings ConvertDiscoveredDeviceToSettings(discovery::BasicDevice& device);

    const std::vector<ApplicationSettings::IpCamera>& cameras;
    const std::vector<ApplicationSettings::Dvr>& dvrs;
    DeviceMap container;
    introspection::Factory factory;
};

discovery::BasicDevice DiscoveryDeviceWrapper::Private::SetupFromApplicationSettings(
    const discovery::BasicDevice& found) const {
    discovery::BasicDevice device = found;
    const QString address = Q(found.ipAddr);
    auto mark = [&device](discovery::BasicDevice::Type type, const QString& ip, const QString& user,
                          const QString& password, const QString& name, const QString& manufacturer,
                          const QString& model) {
        device.type = type;
        device.ipAddr = ip.toStdString();
        device.user = user.toStdString();
        device.password = password.toStdString();
        device.deviceName = name.toStdString();
        device.manuf = manufacturer.toStdString();
        device.model = model.toStdString();
        device.configured = true;
        return device;
    };
    for (const ApplicationSettings::Dvr& d : dvrs)
        if (d.ip == address)
            return mark(discovery::BasicDevice::Dvr, d.ip, d.user, d.password, d.name, d.manufacturer, d.model);
    for (const ApplicationSettings::IpCamera& c : cameras) {
        const QString host = UrlHost(c.streamHigh.url);
        // A URL without a host names no device.
        if (!host.isEmpty() && host == address)
            return mark(discovery::BasicDevice::Camera, host, c.user, c.password, c.name, c.manufacturer, c.model);
    }
    return device;
}

Settings DiscoveryDeviceWrapper::Private::ConvertDiscoveredDeviceToSettings(discovery::BasicDevice& device) {
    Settings s;
    s.device.type = -1;
    std::vector<std::string> manufacturers;
    if (device.type == discovery::BasicDevice::Dvr) {
        s.device.type = 2;
        manufacturers = factory.DvrManufacturers();
    } else if (device.type == discovery::BasicDevice::Camera) {
        s.device.type = 0;
        manufacturers = factory.CameraManufacturers();
    }
    s.device.name = Q(device.deviceName);
    s.device.manufacturer = Q(device.manuf);
    s.device.model = Q(device.model);
    s.device.ip = Q(device.ipAddr);
    s.device.user = Q(device.user);
    s.device.password = Q(device.password);
    s.device.channels = device.channels;
    s.advanced.rtspTransport = Q(device.rtspTransport);
    s.ptz.usePtz = device.ptz;
    s.video.urlHigh = QStringLiteral("rtsp://") + Q(device.ipAddr);
    s.advanced.port = device.apiPort > 0 ? static_cast<unsigned>(device.apiPort) : 0;
    s.advanced.usePort = s.advanced.port != 0;

    if (!FoundByOnvif(device)) return s;
    if (std::find(manufacturers.begin(), manufacturers.end(), device.manuf) == manufacturers.end()) {
        UseOnvifService(device, &s);
        s.device.manufacturer = QStringLiteral("<ONVIF>");
        s.device.model.clear();
        device.modelDesc = kOnvifDescription;
        return s;
    }
    // A listed maker whose list gives no updater tells nothing of the
    // device either: it is driven over ONVIF like one without entries.
    bool described = false;
    if (device.type == discovery::BasicDevice::Dvr) {
        const boost::shared_ptr<introspection::DvrUpdater> updater =
            factory.DvrUpdater(device.manuf, device.model, boost::shared_ptr<introspection::DvrUpdater>());
        if (updater) {
            updater->FastUpdate(utils::StringPairList());
            const introspection::DvrDescription d = updater->GetDeviceInfo().first;
            described = !d.archive.empty() || !d.md.empty() || !d.custom_device_info.empty();
        }
    } else {
        const boost::shared_ptr<introspection::CameraUpdater> updater =
            factory.CameraUpdater(device.manuf, device.model, boost::shared_ptr<introspection::CameraUpdater>());
        if (updater) {
            updater->FastUpdate(utils::StringPairList());
            const introspection::CameraDescription d = updater->GetDeviceInfo().first;
            described = !d.ptz.empty() || !d.md.empty() || !d.custom_device_info.empty();
        }
    }
    if (!described) {
        UseOnvifService(device, &s);
        s.advanced.backendProtocol = QStringLiteral("ONVIF");
        device.modelDesc = kOnvifDescription;
    }
    return s;
}

DiscoveryDeviceWrapper::DiscoveryDeviceWrapper(const std::vector<ApplicationSettings::IpCamera>& cameras,
                                               const std::vector<ApplicationSettings::Dvr>& dvrs,
                                               const std::vector<discovery::BasicDevice>& found)
    : d_(new Private(cameras, dvrs)) {
    UpdateDiscoveredDevices(found);
}

DiscoveryDeviceWrapper::~DiscoveryDeviceWrapper() = default;

void DiscoveryDeviceWrapper::UpdateDiscoveredDevices(const std::vector<discovery::BasicDevice>& found) {
    DeviceMap container;
    for (const discovery::BasicDevice& f : found) {
        if (container.count(f.ipAddr)) continue;
        DiscoveredDevice entry;
        entry.device = d_->SetupFromApplicationSettings(f);
        entry.settings = d_->ConvertDiscoveredDeviceToSettings(entry.device);
        container.emplace(f.ipAddr, std::move(entry));
    }
    d_->container.swap(container);
}

bool DiscoveryDeviceWrapper::UpdateDevices(const Settings& settings, discovery::BasicDevice::Type type) {
    const auto it = d_->container.find(settings.device.ip.toStdString());
    if (it == d_->container.end()) return false;
    it->second.settings = settings;
    it->second.device.type = type;
    ApplyEditedSettings(settings, &it->second.device);
    return true;
}

const DiscoveryDeviceWrapper::DeviceMap& DiscoveryDeviceWrapper::Container() const { return d_->container; }

std::vector<DiscoveryDeviceWrapper::DiscoveredDevice> DiscoveryDeviceWrapper::Filter() const {
    std::vector<DiscoveredDevice> out;
    out.reserve(d_->container.size());
    for (const auto& entry : d_->container) out.push_back(entry.second);
    std::stable_sort(out.begin(), out.end(), SortOrder());
    return out;
}

namespace {

// Webcams first, then DVR/NVRs, IP cameras, and devices of unknown kind.
int KindRank(int kind) {
    switch (kind) {
        case 1: return 0;
        case 2: return 1;
        case 0: return 2;
        default: return 3;
    }
}

}  // namespace

bool DiscoveryDeviceWrapper::SortOrder::operator()(const DiscoveredDevice& a, const DiscoveredDevice& b) const {
    const int ra = KindRank(a.settings.device.type), rb = KindRank(b.settings.device.type);
    if (ra != rb) return ra < rb;
    return a.device.ipAddr < b.device.ipAddr;
}

void ApplyEditedSettings(const Settings& settings, discovery::BasicDevice* device) {
    device->ipAddr = settings.device.ip.toStdString();
    device->user = settings.device.user.toStdString();
    device->password = settings.device.password.toStdString();
    device->manuf = settings.device.manufacturer.toStdString();
    device->model = settings.device.model.toStdString();
    device->deviceName = settings.device.name.toStdString();
    device->rtspTransport = settings.advanced.rtspTransport.toStdString();
    device->ptz = settings.ptz.usePtz;
    device->channels = settings.device.channels;
}

bool IsDvr(const discovery::BasicDevice& device) { return device.type == discovery::BasicDevice::Dvr; }

bool IsIPCamera(const discovery::BasicDevice& device) { return device.type == discovery::BasicDevice::Camera; }

ApplicationSettings::IpCamera ConvertDeviceToIpCamera(const discovery::BasicDevice& device) {
    ApplicationSettings::IpCamera camera;
    camera.name = Q(device.deviceName);
    camera.streamHigh.url = QStringLiteral("rtsp://") + Q(device.ipAddr);
    camera.manufacturer = Q(device.manuf);
    camera.model = Q(device.model);
    camera.user = Q(device.user);
    camera.password = Q(device.password);
    camera.rtspTransport = Q(device.rtspTransport);
    camera.usePtz = device.ptz;
    return camera;
}

ApplicationSettings::Dvr ConvertDeviceToDvr(const discovery::BasicDevice& device) {
    ApplicationSettings::Dvr dvr;
    dvr.useDvr = true;
    dvr.name = Q(device.deviceName);
    dvr.ip = Q(device.ipAddr);
    dvr.manufacturer = Q(device.manuf);
    dvr.model = Q(device.model);
    dvr.user = Q(device.user);
    dvr.password = Q(device.password);
    dvr.rtspTransport = Q(device.rtspTransport);
    // The count the search learnt, odd or even; the user sets it in the
    // device settings dialog when the search learnt none.
    dvr.channels = device.channels > 0 ? device.channels : 0;
    return dvr;
}
