// Devices a LAN search found, matched with the IP cameras and DVR/NVRs the
// settings already hold and turned into device records the device settings
// dialog edits: one entry per IP address (the first report of an address
// wins), ordered DVR/NVRs, IP cameras, then devices of unknown kind, each
// group by address text. The free functions turn one found device into a
// model record for the setup wizard's camera list.
//
// The wrapper keeps references to the caller's camera and DVR lists (they
// must outlive it), so devices added meanwhile are matched on the next
// update. GUI thread only; everything is synchronous (the model-list lookup
// is local).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cc_cdi/discovery/discovery.h"
#include "qnorvik/ApplicationSettings.h"
#include "qnorvik/SettingsConverter.h"

Q_DECLARE_METATYPE(Settings)
Q_DECLARE_METATYPE(discovery::BasicDevice)

class DiscoveryDeviceWrapper {
public:
    struct DiscoveredDevice {
        Settings settings;
        discovery::BasicDevice device;
    };
    typedef std::map<std::string, DiscoveredDevice> DeviceMap;

    // Webcams, DVR/NVRs, IP cameras, unknown devices; by address text within
    // a kind.
    struct SortOrder {
        bool operator()(const DiscoveredDevice& a, const DiscoveredDevice& b) const;
    };

    DiscoveryDeviceWrapper(const std::vector<ApplicationSettings::IpCamera>& cameras,
                           const std::vector<ApplicationSettings::Dvr>& dvrs,
                           const std::vector<discovery::BasicDevice>& found);
    ~DiscoveryDeviceWrapper();
    DiscoveryDeviceWrapper(const DiscoveryDeviceWrapper&) = delete;
    DiscoveryDeviceWrapper& operator=(const DiscoveryDeviceWrapper&) = delete;

    // Replaces every entry by those of the new search result.
    void UpdateDiscoveredDevices(const std::vector<discovery::BasicDevice>& found);
    // Writes an edited record back into the entry of its address; false when
    // no entry has that address. The configured mark stays as it was.
    bool UpdateDevices(const Settings& settings, discovery::BasicDevice::Type type);
    const DeviceMap& Container() const;
    std::vector<DiscoveredDevice> Filter() const;

    class Private;

private:
    std::unique_ptr<Private> d_;
};

// The model list the desktop's model lookups read (the device settings
// dialog's and the wrapper's); empty: the program's default file.
std::string& DesktopModelListPath();

// What the user edits of a device, from its record: address, login, maker,
// model, name, RTSP transport, PTZ flag and channel count.
void ApplyEditedSettings(const Settings& settings, discovery::BasicDevice* device);

bool IsDvr(const discovery::BasicDevice& device);
bool IsIPCamera(const discovery::BasicDevice& device);
ApplicationSettings::IpCamera ConvertDeviceToIpCamera(const discovery::BasicDevice& device);
ApplicationSettings::Dvr ConvertDeviceToDvr(const discovery::BasicDevice& device);
