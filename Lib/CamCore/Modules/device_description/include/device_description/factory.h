// The updaters that describe a device and the factory that hands them out
// by manufacturer and model.
//
// A Factory is built on one thread and only read afterwards. An updater is
// used by one thread at a time (Update, then the queries); only Cancel may
// come from another thread while Update runs, and it ends the update at its
// next step or exchange.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <orvlog/logger.h>

#include "device_description/types.h"
#include "utils/entity_id.h"
#include "utils/string_pair_list.h"

ORV_LOG_DECLARE_LOGGER(introspection);

namespace introspection {

enum UpdateResult : int {
    Ok = 0,
    AuthError = 1,
    ServiceUnavailable = 2,
    MediaError = 3,
    NotFinished = 4,
    Cancelled = 5,
};

struct DeviceKey {
    DeviceKey(const std::string& name, bool meta) : name(name), display_name(meta ? "<" + name + ">" : name) {}
    std::string name;
    std::string display_name;
};

// "<ONVIF>" -> "ONVIF"; any other text unchanged.
std::string ParseMetaManufacturerName(const std::string& name);

// The description and whether an update produced it.
template <class T>
using Described = std::pair<T, bool>;

template <class T>
class DeviceUpdater {
public:
    DeviceUpdater() = default;
    DeviceUpdater(const DeviceUpdater&) = delete;
    DeviceUpdater& operator=(const DeviceUpdater&) = delete;
    virtual ~DeviceUpdater() = default;
    virtual UpdateResult Update(const utils::StringPairList& parameters) = 0;
    virtual UpdateResult FastUpdate(const utils::StringPairList& parameters) = 0;
    virtual Described<T> GetDeviceInfo() const = 0;
    virtual std::set<std::string> AvailableParameters() const = 0;
    virtual void Cancel() {}
};

class CameraUpdater : public DeviceUpdater<CameraDescription> {};

class DvrUpdater : public DeviceUpdater<DvrDescription> {
public:
    virtual Described<CameraDescription> UpdateChannel(const std::string& channelId) const = 0;
    virtual Described<std::string> UpdateArchive(const std::map<utils::EntityId, std::string>& streams) const = 0;
    virtual std::vector<std::string> ChannelsId(std::uint32_t count) const = 0;
};

// One source of descriptions.
class DeviceFactory {
public:
    virtual ~DeviceFactory() = default;
    virtual bool HasInstantUpdate() const { return true; }
    virtual boost::shared_ptr<introspection::CameraUpdater> CreateCameraUpdater(
        const std::string& manufacturer, const std::string& model,
        const boost::shared_ptr<introspection::CameraUpdater>& fast) const = 0;
    virtual boost::shared_ptr<introspection::DvrUpdater> CreateDvrUpdater(
        const std::string& manufacturer, const std::string& model,
        const boost::shared_ptr<introspection::DvrUpdater>& fast) const = 0;
    virtual std::vector<DeviceKey> GetCameraKeys() const = 0;
    virtual std::vector<std::string> GetCameraSubKeys(const DeviceKey& key) const = 0;
    virtual std::vector<DeviceKey> GetDvrKeys() const = 0;
    virtual std::vector<std::string> GetDvrSubKeys(const DeviceKey& key) const = 0;
};

// Updaters that follow concrete URLs through later changes of host, port
// and credentials (custom_updaters.h).
// keepStreamHost: the streams keep their host instead of following "host".
boost::shared_ptr<CameraUpdater> MakeCustomIntrospector(const CameraDescription& description,
                                                        const std::set<std::string>& parameters,
                                                        bool keepStreamHost = false);
boost::shared_ptr<DvrUpdater> MakeCustomDvrIntrospector(const DvrDescription& description,
                                                        const std::set<std::string>& parameters);

class Factory {
public:
    enum Type : int { JsonList = 1, Onvif = 2 };
    typedef std::map<Type, utils::StringPairList> Sources;

    class Builder {
    public:
        // Type with an empty parameter list (an earlier list is dropped).
        Builder& Add(Type type);
        Builder& AddOnvifWithFastUpdate();
        const Sources& Get() const { return sources_; }
        operator const Sources&() const { return sources_; }  // NOLINT: a builder is its map

    private:
        Sources sources_;
    };

    explicit Factory(const Sources& sources);
    ~Factory();
    Factory(const Factory&) = delete;
    Factory& operator=(const Factory&) = delete;

    std::vector<std::string> CameraManufacturers() const;
    std::vector<std::string> DvrManufacturers() const;
    std::vector<std::string> CameraModels(const std::string& manufacturer) const;
    std::vector<std::string> DvrModels(const std::string& manufacturer) const;
    // Empty when no source serves the manufacturer.
    boost::shared_ptr<introspection::CameraUpdater> CameraUpdater(
        const std::string& manufacturer, const std::string& model,
        const boost::shared_ptr<introspection::CameraUpdater>& fast) const;
    boost::shared_ptr<introspection::DvrUpdater> DvrUpdater(
        const std::string& manufacturer, const std::string& model,
        const boost::shared_ptr<introspection::DvrUpdater>& fast) const;
    bool HasNoInstantUpdateCamera(const std::string& manufacturer) const;
    bool HasNoInstantUpdateDvr(const std::string& manufacturer) const;
    std::string PresentName(const std::string& manufacturer) const;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

}  // namespace introspection
