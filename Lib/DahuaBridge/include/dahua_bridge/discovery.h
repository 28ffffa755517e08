// The Dahua LAN discovery back-end ("DahuaDiscovery"): the SDK's device
// search, one record per address, corrected by a table of known devices.
#pragma once

#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <cc_cdi/discovery/discovery.h>

struct DEVICE_NET_INFO_EX;

namespace discovery {

// Lower is better: recorders 5, Nobelic codes 10, cameras 15, others 50.
int typePriority(const std::string& deviceType);
// Whether found should replace stored.
bool isBetterDevice(const BasicDevice& stored, const BasicDevice& found);

class DahuaDiscovery : public Discovery {
public:
    struct KnownDevice {
        KnownDevice(BasicDevice::Type type, const std::string& manufacturer, const std::string& match,
                    const std::string& model);
        KnownDevice(BasicDevice::Type type, const std::string& manufacturer, const std::string& match)
            : KnownDevice(type, manufacturer, match, match) {}
        BasicDevice::Type type;
        std::string manufacturer;
        std::string match;
        std::string model;
    };

    DahuaDiscovery();
    ~DahuaDiscovery() override;
    std::string Name() const override { return "DahuaDiscovery"; }
    bool InitLibrary() override;
    void FinishLibrary() override {}
    void Search(unsigned timeoutMs) override;
    void Cancel() override;
    void WaitForFinished() override;
    DeviceList getAllDevices() override;

    static std::vector<KnownDevice> GetKnownDevices();
    static BasicDevice filterDevice(const BasicDevice& device, const std::vector<KnownDevice>& known);
    // The record of one search answer; texts end at their field's end at
    // the latest.
    static BasicDevice FromSdkRecord(const DEVICE_NET_INFO_EX& info);

    struct ClientHolder {
        ClientHolder(unsigned timeoutMs, CallbackContext* context);
        ~ClientHolder();
        int64_t deadline;
        unsigned timeout;
        long handle = 0;
    };

private:
    boost::shared_ptr<ClientHolder> holder_;
};

}  // namespace discovery
