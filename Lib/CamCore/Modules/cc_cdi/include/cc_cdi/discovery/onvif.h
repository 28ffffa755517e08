// The WS-Discovery back-end: multicasts a Probe (five copies per interface),
// collects one ProbeMatches per sender, keeps the replies to its own Probe
// and reports each device after one of its service addresses answered an
// unauthenticated GetSystemDateAndTime with 200 or 401. Only service
// addresses on the sender's own host count.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include <utils/network_interfaces.h>

#include "cc_cdi/discovery/discovery.h"

ORV_LOG_DECLARE_LOGGER(discovery_onvif);

namespace onvif_utils {
namespace discovery {
struct DiscoveryData;
}
}  // namespace onvif_utils

namespace discovery {

class OnvifDiscovery : public Discovery {
public:
    struct Options {
        std::string group = "239.255.255.250";
        unsigned short port = 3702;
        // Each service-address check gets this long, or up to the end of
        // the receive phase when that is later, and the checks that still
        // decide a device when the receive phase ends get this much in all
        // (the others are cancelled then).
        int checkDeadlineMs = 1000;
    };
    static const size_t kMaxSenders = 256;
    static const size_t kMaxXAddrsPerSender = 4;

    OnvifDiscovery();
    explicit OnvifDiscovery(const Options& options);
    ~OnvifDiscovery() override;

    std::string Name() const override;
    bool InitLibrary() override;
    void FinishLibrary() override;
    void Search(unsigned timeoutMs) override;
    void Cancel() override;
    void WaitForFinished() override;

    // "name - hardware" from the onvif:// scopes of a reply.
    static std::string TitleFromScopes(const std::vector<std::string>& scopes);
    // The record of a device whose service address xaddr answered; false
    // when the address does not parse, is IPv6 or is not on sender's host.
    static bool MakeDevice(const std::string& xaddr, const std::string& sender, const std::string& title,
                           BasicDevice* device, std::string* error);

    class Worker;

private:
    Options options_;
    bool serverReady_ = false;
    utils::MulticastUdpServer endpoint_;
    std::mutex workerLock_;
    std::unique_ptr<Worker> worker_;
};

}  // namespace discovery
