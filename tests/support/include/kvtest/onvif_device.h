// An ONVIF camera (tests/support/peers/onvif_device.py: python3 http.server
// and lxml) on a free 127.0.0.1 port. The JSON description names its users,
// clock offset, profiles, stream and replay URIs, recordings, events and how
// it answers (see the script's head). Started by the constructor, which waits
// until it accepts connections; stopped by the destructor.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kvtest/kvtest.h"

namespace kvtest {

class NetNamespace;

class OnvifDevice {
public:
    explicit OnvifDevice(const std::string& descriptionJson);
    // The camera on another host: it runs in netns and serves on `host`
    // there (the description gets "bindHost"); the test's own requests to
    // it (SetMode, PtzPosition ...) go through that namespace too.
    OnvifDevice(const std::string& descriptionJson, const NetNamespace& netns, const std::string& host);
    ~OnvifDevice();
    OnvifDevice(const OnvifDevice&) = delete;
    OnvifDevice& operator=(const OnvifDevice&) = delete;

    int port() const { return port_; }
    // "http://<host>:<port><path>" (https when the description asks for TLS).
    std::string Url(const std::string& path = "/onvif/device_service") const;
    // Replaces how it answers from now on (the description's "mode" object).
    void SetMode(const std::string& modeJson) const;
    // Replaces the search service's recordings, tracks and job rules (the
    // description's "search" object): the test moves the timeline with it.
    void SetSearch(const std::string& searchJson) const;
    // Adds notifications (a JSON list, see the script) to every live pull point.
    void Notify(const std::string& notificationsJson) const;
    // Forgets every subscription, as a restarted camera does.
    void Restart() const;
    // Ends the simulator at once (SIGKILL), as a camera that lost power;
    // StartAgain starts it again on the same address, port and description
    // (no subscriptions), and throws when it does not come up.
    void Kill();
    void StartAgain();
    // Moves the camera's clock: seconds ahead of the host's.
    void SetClockOffset(int seconds) const;
    // The PTZ head as JSON: {"x", "y", "zoom", "moving"}.
    std::string PtzPosition() const;
    // How many requests of the operation it accepted so far.
    int CountOps(const std::string& operation) const;
    // One JSON line per request it accepted or refused.
    std::vector<std::string> LogLines() const;
    std::string Output() const;
    // Runs curl with args where the camera is (in its namespace).
    int Curl(const std::vector<std::string>& args, std::string* output) const;

private:
    void Launch(const std::string& descriptionJson);
    void Spawn();

    TempDir dir_;
    std::string host_ = "127.0.0.1";
    std::vector<std::string> prefix_;  // the namespace's command prefix
    int port_ = 0;
    bool tls_ = false;
    std::unique_ptr<Process> process_;
};

}  // namespace kvtest
