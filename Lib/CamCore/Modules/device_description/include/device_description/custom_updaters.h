// Updaters made from concrete URLs (typed by a user, or found by asking the
// device): the user information, host and port of each URL become
// parameters, so a new host, port or password gives new URLs without asking
// the device again. Symbols of the template syntax that a URL holds itself
// ("{", "}", "|", "\") are escaped, so filling gives the same URL back.
//
// No lock: one thread at a time uses an updater; Cancel does nothing.
#pragma once

#include <memory>

#include "device_description/factory.h"

namespace introspection {

// The user-and-host pattern, the port pattern, then "/" with path, query
// and fragment; keepPort writes the URL's own port instead of the pattern.
// Empty when the URL is empty or does not parse. keepHost writes the URL's
// own host instead of the host pattern (a stream served from another host
// than the device's address).
std::string CreateCustomUrlTemplate(const std::string& url, bool keepPort, bool keepHost = false);
// A template when the stream lies at the main URL's user info and host;
// otherwise the URL itself (escaped), which filling gives back unchanged.
std::string MakeVideoUrlTemplate(const std::string& url, const std::string& userInfo, const std::string& host,
                                 bool keepHost = false);

class CustomCameraUpdater : public CameraUpdater {
public:
    // keepHost: the streams keep their host through updates (see
    // CreateCustomUrlTemplate); the user info and port still follow.
    CustomCameraUpdater(const CameraDescription& description, const std::set<std::string>& parameters,
                        bool keepHost = false);
    ~CustomCameraUpdater() override;
    UpdateResult Update(const utils::StringPairList& parameters) override;
    UpdateResult FastUpdate(const utils::StringPairList& parameters) override;
    Described<CameraDescription> GetDeviceInfo() const override;
    std::set<std::string> AvailableParameters() const override;
    void Clean();

private:
    struct Private;
    std::shared_ptr<Private> d_;
};

class CustomDvrUpdater : public DvrUpdater {
public:
    CustomDvrUpdater(const DvrDescription& description, const std::set<std::string>& parameters);
    ~CustomDvrUpdater() override;
    UpdateResult Update(const utils::StringPairList& parameters) override;
    UpdateResult FastUpdate(const utils::StringPairList& parameters) override;
    Described<DvrDescription> GetDeviceInfo() const override;
    std::set<std::string> AvailableParameters() const override;
    Described<CameraDescription> UpdateChannel(const std::string& channelId) const override;
    Described<std::string> UpdateArchive(const std::map<utils::EntityId, std::string>& streams) const override;
    std::vector<std::string> ChannelsId(std::uint32_t count) const override;
    void Clean();

private:
    struct Private;
    std::shared_ptr<Private> d_;
};

}  // namespace introspection
