// The ONVIF source of descriptions: a camera or recorder described by asking
// the device itself (clock, identity, service addresses, MAC address, media
// profiles, stream and snapshot addresses), every exchange with its own
// 5000 ms limit.
//
// Update runs on the caller's thread; Cancel may come from any thread and
// also breaks the exchange in flight. A cancelled updater stays cancelled.
#pragma once

#include <memory>

#include <onvif_utils/device.h>

#include "device_description/factory.h"

ORV_LOG_DECLARE_LOGGER(introspection_onvif);

namespace introspection {
namespace onvif {

class DeviceFactory : public introspection::DeviceFactory {
public:
    explicit DeviceFactory(bool fastUpdateHint) : fastUpdateHint_(fastUpdateHint) {}
    bool HasInstantUpdate() const override { return false; }
    boost::shared_ptr<introspection::CameraUpdater> CreateCameraUpdater(
        const std::string& manufacturer, const std::string& model,
        const boost::shared_ptr<introspection::CameraUpdater>& fast) const override;
    boost::shared_ptr<introspection::DvrUpdater> CreateDvrUpdater(
        const std::string& manufacturer, const std::string& model,
        const boost::shared_ptr<introspection::DvrUpdater>& fast) const override;
    std::vector<DeviceKey> GetCameraKeys() const override;
    std::vector<std::string> GetCameraSubKeys(const DeviceKey& key) const override;
    std::vector<DeviceKey> GetDvrKeys() const override;
    std::vector<std::string> GetDvrSubKeys(const DeviceKey& key) const override;

private:
    bool fastUpdateHint_;
};

class CameraUpdater : public introspection::CameraUpdater {
public:
    CameraUpdater(bool fastUpdateHint, const boost::shared_ptr<introspection::CameraUpdater>& fast);
    ~CameraUpdater() override;
    UpdateResult Update(const utils::StringPairList& parameters) override;
    UpdateResult FastUpdate(const utils::StringPairList& parameters) override;
    Described<CameraDescription> GetDeviceInfo() const override;
    std::set<std::string> AvailableParameters() const override;
    void Cancel() override;
    void SpecifyServiceUrl(const std::string& url);
    // What the device said about itself; valid after a successful Update.
    Described<onvif_utils::DeviceData> GetDeviceData() const;
    void Clean();

    struct Private;

private:
    friend class DvrUpdater;
    std::unique_ptr<Private> d_;
};

class DvrUpdater : public introspection::DvrUpdater {
public:
    DvrUpdater(bool fastUpdateHint, const boost::shared_ptr<introspection::DvrUpdater>& fast);
    ~DvrUpdater() override;
    UpdateResult Update(const utils::StringPairList& parameters) override;
    // Update with what a successful update of camera learnt of the same
    // device (its login, services and media sources), without asking it
    // again; a plain Update when camera has not been updated.
    UpdateResult UpdateFrom(const CameraUpdater& camera, const utils::StringPairList& parameters);
    UpdateResult FastUpdate(const utils::StringPairList& parameters) override;
    Described<DvrDescription> GetDeviceInfo() const override;
    std::set<std::string> AvailableParameters() const override;
    void Cancel() override;
    Described<CameraDescription> UpdateChannel(const std::string& channelId) const override;
    Described<std::string> UpdateArchive(const std::map<utils::EntityId, std::string>& streams) const override;
    std::vector<std::string> ChannelsId(std::uint32_t count) const override;
    void SpecifyServiceUrl(const std::string& url);
    // What the device said about itself; valid after a successful Update.
    Described<onvif_utils::DeviceData> GetDeviceData() const;
    void Clean();

    struct Private;

private:
    std::unique_ptr<Private> d_;
};

}  // namespace onvif
}  // namespace introspection
