#include "device_description/factory.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "device_description/json_list.h"
#include "device_description/onvif.h"
#include "utils/file_ops.h"
#include "utils/system.h"

ORV_LOG_DEFINE_LOGGER(introspection)

namespace introspection {

std::string ParseMetaManufacturerName(const std::string& name) {
    if (name.size() >= 2 && name.front() == '<' && name.back() == '>') return name.substr(1, name.size() - 2);
    return name;
}

namespace {

// True the first time a path is named in this process.
bool WarnOfMissingList(const std::string& path) {
    static std::mutex mutex;
    static std::set<std::string> warned;
    std::lock_guard<std::mutex> lock(mutex);
    return warned.insert(path).second;
}

std::string DefaultModelListPath() { return utils::JoinPath(utils::GetProgramResourceDir(), "camera_list.json"); }

// Meta manufacturers ("<ONVIF>") first, then byte order.
struct DeviceKeyComparator {
    bool operator()(const DeviceKey& a, const DeviceKey& b) const {
        const std::string& x = a.display_name;
        const std::string& y = b.display_name;
        if (!x.empty() && !y.empty()) {
            const bool mx = x.front() == '<';
            const bool my = y.front() == '<';
            if (mx != my) return mx;
        }
        return x < y;
    }
};

// The source that serves a manufacturer and the key it knows it by; the
// models are asked of the source when wanted (a large model list would
// otherwise be copied name by name into every factory).
struct Entry {
    boost::shared_ptr<DeviceFactory> source;
    boost::optional<DeviceKey> key;
};

typedef std::map<DeviceKey, Entry, DeviceKeyComparator> Catalogue;

const Entry* Find(const Catalogue& catalogue, const std::string& manufacturer, const DeviceKey** key = nullptr) {
    for (const auto& entry : catalogue)
        if (entry.first.display_name == manufacturer || entry.first.name == manufacturer) {
            if (key) *key = &entry.first;
            return &entry.second;
        }
    return nullptr;
}

std::vector<std::string> Names(const Catalogue& catalogue) {
    std::vector<std::string> names;
    for (const auto& entry : catalogue) names.push_back(entry.first.display_name);
    return names;
}

}  // namespace

struct Factory::Private {
    Catalogue cameras;
    Catalogue dvrs;
    std::vector<boost::shared_ptr<DeviceFactory>> sources;
};

Factory::Builder& Factory::Builder::Add(Type type) {
    sources_[type] = utils::StringPairList();
    return *this;
}

Factory::Builder& Factory::Builder::AddOnvifWithFastUpdate() {
    sources_[Onvif].AddValue("fastUpdateHint", "true");
    return *this;
}

Factory::Factory(const Sources& sources) : d_(new Private) {
    auto list = sources.find(JsonList);
    if (list != sources.end()) {
        std::string path;
        list->second.Value("source", &path);
        if (path.empty()) path = DefaultModelListPath();
        ORV_LOG_INFO(introspection) << "Factory try to add JsonList for file: " << path;
        utils::Status status{};
        if (!utils::GetStatus(path, &status)) {
            // A list the user removed: said once per path, not at every dialog.
            if (WarnOfMissingList(path))
                ORV_LOG_WARNING(introspection) << "Factory: no model list at " << path
                                               << ": device descriptions cover ONVIF devices only";
        } else {
            try {
                d_->sources.push_back(boost::shared_ptr<DeviceFactory>(new json_list::DeviceFactory(path)));
            } catch (const std::exception& e) {
                ORV_LOG_ERROR(introspection) << "Factory failed to add JsonList with exception: " << e.what();
            }
        }
    }
    auto onvif = sources.find(Onvif);
    if (onvif != sources.end()) {
        std::string hint;
        onvif->second.Value("fastUpdateHint", &hint);
        ORV_LOG_INFO(introspection) << "Factory: add Onvif with hint: " << hint;
        d_->sources.push_back(boost::shared_ptr<DeviceFactory>(new onvif::DeviceFactory(hint == "true")));
    }
    for (const auto& source : d_->sources) {
        for (const DeviceKey& key : source->GetCameraKeys()) d_->cameras[key] = Entry{source, key};
        for (const DeviceKey& key : source->GetDvrKeys()) d_->dvrs[key] = Entry{source, key};
    }
}

Factory::~Factory() = default;

std::vector<std::string> Factory::CameraManufacturers() const { return Names(d_->cameras); }
std::vector<std::string> Factory::DvrManufacturers() const { return Names(d_->dvrs); }

std::vector<std::string> Factory::CameraModels(const std::string& manufacturer) const {
    const Entry* e = Find(d_->cameras, manufacturer);
    return e ? e->source->GetCameraSubKeys(*e->key) : std::vector<std::string>();
}

std::vector<std::string> Factory::DvrModels(const std::string& manufacturer) const {
    const Entry* e = Find(d_->dvrs, manufacturer);
    return e ? e->source->GetDvrSubKeys(*e->key) : std::vector<std::string>();
}

boost::shared_ptr<introspection::CameraUpdater> Factory::CameraUpdater(
    const std::string& manufacturer, const std::string& model,
    const boost::shared_ptr<introspection::CameraUpdater>& fast) const {
    const Entry* e = Find(d_->cameras, manufacturer);
    if (!e) return {};
    return e->source->CreateCameraUpdater(ParseMetaManufacturerName(manufacturer), model, fast);
}

boost::shared_ptr<introspection::DvrUpdater> Factory::DvrUpdater(
    const std::string& manufacturer, const std::string& model,
    const boost::shared_ptr<introspection::DvrUpdater>& fast) const {
    const Entry* e = Find(d_->dvrs, manufacturer);
    if (!e) return {};
    return e->source->CreateDvrUpdater(ParseMetaManufacturerName(manufacturer), model, fast);
}

bool Factory::HasNoInstantUpdateCamera(const std::string& manufacturer) const {
    const Entry* e = Find(d_->cameras, manufacturer);
    return e && !e->source->HasInstantUpdate();
}

bool Factory::HasNoInstantUpdateDvr(const std::string& manufacturer) const {
    const Entry* e = Find(d_->dvrs, manufacturer);
    return e && !e->source->HasInstantUpdate();
}

std::string Factory::PresentName(const std::string& manufacturer) const {
    const DeviceKey* key = nullptr;
    if (Find(d_->cameras, manufacturer, &key) || Find(d_->dvrs, manufacturer, &key)) return key->name;
    return std::string();
}

}  // namespace introspection
