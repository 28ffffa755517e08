// Found devices as a LAN search may report them, whatever they hold, matched
// with configured devices and turned into device records; entries written
// back and converted again. Input: records separated by empty lines, each
// of lines: back-end, address, name, maker, model, type, channels, ports;
// a record whose back-end is "cam" or "dvr" is a configured device instead
// (its address is the camera's stream URL or the DVR's address).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "wizard/DiscoveryDeviceWrapper.h"

namespace {

int Number(const std::string& text) {
    int v = 0;
    for (char c : text.substr(0, 6)) v = v * 10 + (c >= '0' && c <= '9' ? c - '0' : 0);
    return text.size() > 0 && text[0] == '-' ? -v : v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::vector<discovery::BasicDevice> found;
    std::vector<ApplicationSettings::IpCamera> cameras;
    std::vector<ApplicationSettings::Dvr> dvrs;
    std::vector<std::string> fields;
    std::string line;
    auto flush = [&] {
        if (fields.empty()) return;
        fields.resize(8);
        if (fields[0] == "cam") {
            ApplicationSettings::IpCamera c;
            c.streamHigh.url = QString::fromStdString(fields[1]);
            c.name = QString::fromStdString(fields[2]);
            cameras.push_back(c);
        } else if (fields[0] == "dvr") {
            ApplicationSettings::Dvr d;
            d.ip = QString::fromStdString(fields[1]);
            d.name = QString::fromStdString(fields[2]);
            dvrs.push_back(d);
        } else {
            discovery::BasicDevice d;
            d.discovery = {fields[0]};
            d.ipAddr = fields[1];
            d.deviceName = fields[2];
            d.manuf = fields[3];
            d.model = fields[4];
            d.type = static_cast<discovery::BasicDevice::Type>(Number(fields[5]));
            d.channels = Number(fields[6]);
            d.apiPort = d.httpPort = Number(fields[7]);
            found.push_back(d);
        }
        fields.clear();
    };
    while (std::getline(in, line) && found.size() + cameras.size() + dvrs.size() < 64) {
        if (line.empty())
            flush();
        else
            fields.push_back(line);
    }
    flush();

    DiscoveryDeviceWrapper wrapper(cameras, dvrs, found);
    if (wrapper.Container().size() > found.size()) __builtin_trap();
    const std::vector<DiscoveryDeviceWrapper::DiscoveredDevice> sorted = wrapper.Filter();
    if (sorted.size() != wrapper.Container().size()) __builtin_trap();
    if (!std::is_sorted(sorted.begin(), sorted.end(), DiscoveryDeviceWrapper::SortOrder())) __builtin_trap();
    // A record keeps the address as text: an address that is UTF-8 (as every
    // sender address is) finds its own entry again. One that is not reads as
    // some other text, which may be no entry's address or another's.
    auto text = [](const std::string& s) { return QString::fromStdString(s).toStdString() == s; };
    for (const auto& e : wrapper.Container()) {
        const int kind = e.second.settings.device.type;
        if (kind != -1 && kind != 0 && kind != 2) __builtin_trap();
        if (text(e.first) && e.second.settings.device.ip.toStdString() != e.first) __builtin_trap();
    }
    const auto entries = wrapper.Container();
    for (const auto& e : entries) {
        if (!wrapper.UpdateDevices(e.second.settings, e.second.device.type) && text(e.first)) __builtin_trap();
        const ApplicationSettings::Dvr dvr = ConvertDeviceToDvr(e.second.device);
        if (dvr.channels < 0 || (e.second.device.channels > 0 && dvr.channels != e.second.device.channels))
            __builtin_trap();
        ConvertDeviceToIpCamera(e.second.device);
    }
    wrapper.UpdateDiscoveredDevices(found);
    return 0;
}
