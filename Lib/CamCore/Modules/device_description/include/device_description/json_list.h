// The model-list source: "camera_list.json" names manufacturers, their camera
// and recorder models ("@dvrs") and the URL templates of each. One parsed
// Dictionary per file path is shared by every source built over it while any
// of them lives, and read again when the file has changed since.
//
// A Dictionary is immutable once built; the cache serialises its lookups
// with its own lock, so sources may be built on any thread. Updaters have no
// lock and are used by one thread at a time.
#pragma once

#include <memory>
#include <mutex>

#include "device_description/factory.h"

ORV_LOG_DECLARE_LOGGER(introspection_jsonlist);

namespace introspection {
namespace json_list {

struct CameraManufacturerDescription {
    std::string name;
    std::vector<CameraDescription> models;
};

struct DvrManufacturerDescription {
    std::string name;
    std::vector<DvrDescription> models;
};

// Reads a model list into the two vectors (replaced on success). Throws
// std::runtime_error naming the file when it cannot be read, is no JSON or
// holds a member of the wrong type.
void LoadCameraManufacturerDescriptionList(const std::string& path,
                                           std::vector<CameraManufacturerDescription>* cameras,
                                           std::vector<DvrManufacturerDescription>* dvrs);
// The same over the text of a list; name stands for the file in errors.
void ParseCameraManufacturerDescriptionList(const std::string& text, const std::string& name,
                                            std::vector<CameraManufacturerDescription>* cameras,
                                            std::vector<DvrManufacturerDescription>* dvrs);

// Keeps the checked list as parsed and reads a description from it on each
// lookup.
class Dictionary {
public:
    explicit Dictionary(const std::string& path);
    ~Dictionary();
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;

    std::vector<DeviceKey> GetCameraManufacturers() const;
    std::vector<DeviceKey> GetDvrManufacturers() const;
    std::vector<std::string> GetCameraModels(const std::string& manufacturer) const;
    std::vector<std::string> GetDvrModels(const std::string& manufacturer) const;
    // The model's entry, else the manufacturer's "" entry, else an empty one.
    CameraDescription GetCameraDescription(const std::string& manufacturer, const std::string& model) const;
    DvrDescription GetDvrDescription(const std::string& manufacturer, const std::string& model) const;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

class DictionaryCache {
public:
    // The live Dictionary of the path when the file is unchanged, else a new
    // one; passes on the Dictionary's exceptions.
    std::shared_ptr<Dictionary> GetDictionary(const std::string& path);

private:
    struct Entry;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Entry>> entries_;
};

class DeviceFactory : public introspection::DeviceFactory {
public:
    explicit DeviceFactory(const std::string& path);
    ~DeviceFactory() override;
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

    struct Private;

private:
    std::unique_ptr<Private> d_;
};

// Fills the camera templates with the parameters; never contacts a device.
class CameraUpdater : public introspection::CameraUpdater {
public:
    explicit CameraUpdater(const CameraDescription& templates);
    ~CameraUpdater() override;
    UpdateResult Update(const utils::StringPairList& parameters) override;
    UpdateResult FastUpdate(const utils::StringPairList& parameters) override;
    Described<CameraDescription> GetDeviceInfo() const override;
    std::set<std::string> AvailableParameters() const override;
    void Clean();

private:
    CameraDescription templates_;
    CameraDescription current_;
    bool updated_ = false;
};

// Keeps the parameters; channels and the archive are filled on demand.
class DvrUpdater : public introspection::DvrUpdater {
public:
    explicit DvrUpdater(const DvrDescription& templates);
    ~DvrUpdater() override;
    UpdateResult Update(const utils::StringPairList& parameters) override;
    UpdateResult FastUpdate(const utils::StringPairList& parameters) override;
    Described<DvrDescription> GetDeviceInfo() const override;
    std::set<std::string> AvailableParameters() const override;
    Described<CameraDescription> UpdateChannel(const std::string& channelId) const override;
    Described<std::string> UpdateArchive(const std::map<utils::EntityId, std::string>& streams) const override;
    std::vector<std::string> ChannelsId(std::uint32_t count) const override;
    void Clean();

private:
    DvrDescription templates_;
    utils::StringPairList parameters_;
    bool updated_ = false;
};

}  // namespace json_list
}  // namespace introspection
