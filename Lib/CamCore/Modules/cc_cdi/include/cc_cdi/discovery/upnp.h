// The SSDP/UPnP back-end: multicasts M-SEARCH for root devices, fetches the
// description named by each reply's LOCATION (several at a time, as the
// replies come) and reports cameras and recorders. A description is fetched only from the
// host that sent the reply, over plain HTTP; the device's address is always
// that sender's.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cc_cdi/discovery/discovery.h"

ORV_LOG_DECLARE_LOGGER(discovery_upnp);

namespace discovery {

class UpnpDiscovery : public Discovery {
public:
    struct KnownDevice {
        KnownDevice(BasicDevice::Type type, const std::string& manufPattern, const std::string& modelPattern,
                    const std::string& user, const std::string& password, const std::string& displayManuf,
                    const std::string& displayModel, const std::string& transport, bool ptz);
        KnownDevice(BasicDevice::Type type, const std::string& manufPattern, const std::string& modelPattern,
                    const std::string& user, const std::string& password);
        BasicDevice::Type type;
        std::string manufPattern;
        std::string modelPattern;
        std::string user;
        std::string password;
        std::string displayManuf;
        std::string displayModel;
        std::string transport;
        bool ptz;
    };

    // Where the replies go and how long a description fetch may take (a
    // fetch started inside the search time may also run to its end); the
    // defaults are the SSDP group and port.
    struct Options {
        std::string group = "239.255.255.250";
        unsigned short port = 1900;
        int fetchTimeoutMs = 1500;
    };

    UpnpDiscovery();
    explicit UpnpDiscovery(const Options& options);
    ~UpnpDiscovery() override;

    std::string Name() const override;
    bool InitLibrary() override;
    void FinishLibrary() override;
    void Search(unsigned timeoutMs) override;
    void Cancel() override;
    void WaitForFinished() override;
    DeviceList getAllDevices() override;

    static std::vector<KnownDevice> GetKnownDevices();
    static BasicDevice correctDevice(const BasicDevice& device, const std::vector<KnownDevice>& table);
    static bool isDeviceSuitable(const BasicDevice& device);

    // The M-SEARCH datagram; no MX line when mx is 0.
    static std::string CreateRequest(unsigned mx);
    // The LOCATION and USN (empty when none) of a search reply; false, with
    // the reason, for a datagram that is no 200 answer with a LOCATION.
    static bool ParseReply(const std::string& datagram, std::string* location, std::string* usn, std::string* error);
    // Splits a USN into its uuid and urn parts; false when neither is there.
    static bool SplitUsn(const std::string& usn, std::string* uuid, std::string* urn);
    // The record a description yields; false (with the reason) when it does
    // not describe a device. sender is the dotted address the reply came from.
    static bool ParseDescription(const std::string& body, const std::string& location, const std::string& urn,
                                 const std::string& sender, BasicDevice* device, std::string* error);
    // The LOCATION of a reply is fetched only when this holds: http, a host
    // that is the sender's address, neither loopback nor multicast.
    static bool IsFetchableLocation(const std::string& location, const std::string& sender);

    class Worker;

private:
    std::unique_ptr<Worker> worker_;
};

}  // namespace discovery
