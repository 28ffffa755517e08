#include <sys/stat.h>

#include <cstring>
#include <stdexcept>

#include <json/reader.h>
#include <json/value.h>

#include "device_description/json_list.h"
#include "url_template.h"
#include "utils/file.h"

ORV_LOG_DEFINE_LOGGER(introspection_jsonlist)

namespace introspection {
namespace json_list {

namespace {

const char* const kDvrs = "@dvrs";

// A string member: null reads as "", numbers and booleans as their text; an
// array or object makes jsoncpp throw, which rejects the list.
void ReadString(const Json::Value& entry, const char* key, std::string* out) {
    const Json::Value* found = entry.isObject() ? entry.find(key, key + std::strlen(key)) : nullptr;
    if (!found) return;
    const Json::Value& v = *found;
    if (v.isArray() || v.isObject()) throw std::runtime_error(std::string("\"") + key + "\" is no string");
    *out = v.asString();
}

RtspTransport ReadTransport(const Json::Value& entry) {
    std::string text;
    if (!entry.isMember("transport") || entry["transport"].isNull()) return Unset;
    ReadString(entry, "transport", &text);
    if (text == "tcp") return Tcp;
    if (text == "udp") return Udp;
    if (text == "auto") return Auto;
    return Unset;
}

void ReadUrls(const Json::Value& entry, VideoStreamUrls* urls) {
    ReadString(entry, "video", &urls->video);
    ReadString(entry, "video_medium", &urls->video_medium);
    ReadString(entry, "video_low", &urls->video_low);
    ReadString(entry, "video_preview", &urls->video_preview);
    urls->transport = ReadTransport(entry);
}

std::vector<std::string> ReadAliases(const Json::Value& entry) {
    std::vector<std::string> aliases;
    const Json::Value& models = entry["models"];
    if (!models.isArray()) return aliases;
    for (const Json::Value& alias : models) {
        if (alias.isArray() || alias.isObject()) throw std::runtime_error("\"models\" holds no string");
        aliases.push_back(alias.asString());
    }
    return aliases;
}

template <class T>
void AppendWithAliases(T&& description, const std::vector<std::string>& aliases, std::vector<typename std::decay<T>::type>* models) {
    for (const std::string& alias : aliases) {
        models->push_back(description);
        models->back().name = alias;
    }
    // The entry itself comes before its aliases.
    models->insert(models->end() - static_cast<long>(aliases.size()), std::move(description));
}

void ReadCamera(const std::string& name, const Json::Value& entry, std::vector<CameraDescription>* models) {
    CameraDescription d;
    d.name = name;
    if (entry.isString()) {
        d.urls.video = entry.asString();
        d.urls.transport = Auto;
        models->push_back(std::move(d));
        return;
    }
    if (!entry.isObject() && !entry.isNull()) throw std::runtime_error("camera \"" + name + "\" is no object");
    ReadUrls(entry, &d.urls);
    ReadString(entry, "ptz", &d.ptz);
    ReadString(entry, "audio", &d.audio);
    ReadString(entry, "md", &d.md);
    ReadString(entry, "archive", &d.archive);
    ReadString(entry, "custom_device_info", &d.custom_device_info);
    AppendWithAliases(std::move(d), ReadAliases(entry), models);
}

void ReadDvr(const std::string& name, const Json::Value& entry, std::vector<DvrDescription>* models) {
    DvrDescription d;
    d.name = name;
    if (!entry.isObject()) {
        d.urls.transport = Auto;
        models->push_back(d);
        return;
    }
    ReadUrls(entry, &d.urls);
    ReadString(entry, "archive", &d.archive);
    ReadString(entry, "md", &d.md);
    ReadString(entry, "custom_device_info", &d.custom_device_info);
    const Json::Value& first = entry["first_channel"];
    if (!first.isNull()) {
        if (!first.isNumeric() && !first.isBool()) throw std::runtime_error("\"first_channel\" is no integer");
        d.first_channel = first.asInt();
    }
    const Json::Value& channels = entry["channels"];
    if (!channels.isNull()) {
        if (!channels.isArray()) throw std::runtime_error("\"channels\" is no array");
        for (const Json::Value& c : channels) {
            if (!c.isNumeric()) throw std::runtime_error("\"channels\" holds no number");
            d.channels.push_back(c.asUInt());
        }
    }
    AppendWithAliases(std::move(d), ReadAliases(entry), models);
}

std::string OpenError(const std::string& path) { return "cannot open configuration file: `" + path + "`"; }

template <class Manufacturers>
auto FindManufacturer(const Manufacturers& list, const std::string& name) -> decltype(&list.front()) {
    for (const auto& m : list)
        if (m.name == name) return &m;
    return nullptr;
}

template <class Manufacturers>
std::vector<DeviceKey> Keys(const Manufacturers& list) {
    std::vector<DeviceKey> keys;
    for (const auto& m : list) keys.emplace_back(m.name, false);
    return keys;
}

template <class Manufacturers>
std::vector<std::string> Models(const Manufacturers& list, const std::string& manufacturer) {
    std::vector<std::string> names;
    if (const auto* m = FindManufacturer(list, manufacturer))
        for (const auto& d : m->models) names.push_back(d.name);
    return names;
}

template <class T, class Manufacturers>
T Describe(const Manufacturers& list, const std::string& manufacturer, const std::string& model) {
    const auto* m = FindManufacturer(list, manufacturer);
    if (!m) return T();
    for (const T& d : m->models)
        if (d.name == model) return d;
    for (const T& d : m->models)
        if (d.name.empty()) return d;
    return T();
}

}  // namespace

void ParseCameraManufacturerDescriptionList(const std::string& text, const std::string& name,
                                            std::vector<CameraManufacturerDescription>* cameras,
                                            std::vector<DvrManufacturerDescription>* dvrs) {
    Json::Value root;
    try {
        Json::Reader reader;
        if (!reader.parse(text, root, false)) throw std::runtime_error(OpenError(name));
    } catch (const std::runtime_error&) {
        throw;
    } catch (const std::exception& e) {
        throw std::runtime_error(OpenError(name) + ": " + e.what());
    }
    std::vector<CameraManufacturerDescription> newCameras;
    std::vector<DvrManufacturerDescription> newDvrs;
    try {
        if (!root.isObject()) throw std::runtime_error("the list is no object");
        // Members come in byte order of their names, as jsoncpp keeps them.
        for (auto m = root.begin(); m != root.end(); ++m) {
            const std::string manufacturer = m.name();
            const Json::Value& models = *m;
            if (!models.isObject()) throw std::runtime_error("manufacturer \"" + manufacturer + "\" is no object");
            CameraManufacturerDescription c{manufacturer, {}};
            DvrManufacturerDescription d{manufacturer, {}};
            for (auto model = models.begin(); model != models.end(); ++model) {
                const std::string name = model.name();
                if (name == kDvrs) {
                    const Json::Value& list = *model;
                    if (!list.isObject()) throw std::runtime_error("\"@dvrs\" of \"" + manufacturer + "\" is no object");
                    for (auto dvr = list.begin(); dvr != list.end(); ++dvr) ReadDvr(dvr.name(), *dvr, &d.models);
                } else {
                    ReadCamera(name, *model, &c.models);
                }
            }
            if (!c.models.empty()) newCameras.push_back(std::move(c));
            if (!d.models.empty()) {
                if (manufacturer == "Hikvision") {
                    std::vector<DvrDescription> kept;
                    for (DvrDescription& m : d.models)
                        if (m.name != "<Network-SDK>") kept.push_back(std::move(m));
                    d.models.swap(kept);
                }
                newDvrs.push_back(std::move(d));
            }
        }
    } catch (const std::exception& e) {
        throw std::runtime_error(OpenError(name) + ": " + e.what());
    }
    cameras->swap(newCameras);
    dvrs->swap(newDvrs);
}

void LoadCameraManufacturerDescriptionList(const std::string& path,
                                           std::vector<CameraManufacturerDescription>* cameras,
                                           std::vector<DvrManufacturerDescription>* dvrs) {
    std::string text;
    if (!utils::ReadFile(path, &text)) throw std::runtime_error(OpenError(path));
    ParseCameraManufacturerDescriptionList(text, path, cameras, dvrs);
}

// ---- dictionary ------------------------------------------------------------

struct Dictionary::Private {
    std::vector<CameraManufacturerDescription> cameras;
    std::vector<DvrManufacturerDescription> dvrs;
};

Dictionary::Dictionary(const std::string& path) : d_(new Private) {
    LoadCameraManufacturerDescriptionList(path, &d_->cameras, &d_->dvrs);
}

Dictionary::~Dictionary() = default;

std::vector<DeviceKey> Dictionary::GetCameraManufacturers() const { return Keys(d_->cameras); }
std::vector<DeviceKey> Dictionary::GetDvrManufacturers() const { return Keys(d_->dvrs); }
std::vector<std::string> Dictionary::GetCameraModels(const std::string& m) const { return Models(d_->cameras, m); }
std::vector<std::string> Dictionary::GetDvrModels(const std::string& m) const { return Models(d_->dvrs, m); }

CameraDescription Dictionary::GetCameraDescription(const std::string& manufacturer, const std::string& model) const {
    return Describe<CameraDescription>(d_->cameras, manufacturer, model);
}

DvrDescription Dictionary::GetDvrDescription(const std::string& manufacturer, const std::string& model) const {
    return Describe<DvrDescription>(d_->dvrs, manufacturer, model);
}

// ---- cache -----------------------------------------------------------------

namespace {

// What tells that a file changed: its size and modification time.
struct FileStamp {
    bool present = false;
    off_t size = 0;
    struct timespec mtime {};
    bool operator==(const FileStamp& o) const {
        return present == o.present && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

FileStamp StampOf(const std::string& path) {
    FileStamp s;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return s;
    s.present = true;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
    return s;
}

}  // namespace

struct DictionaryCache::Entry {
    std::weak_ptr<Dictionary> dictionary;
    FileStamp stamp;
};

std::shared_ptr<Dictionary> DictionaryCache::GetDictionary(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    const FileStamp stamp = StampOf(path);
    auto found = entries_.find(path);
    if (found != entries_.end() && found->second->stamp == stamp)
        if (std::shared_ptr<Dictionary> live = found->second->dictionary.lock()) return live;
    auto dictionary = std::make_shared<Dictionary>(path);
    auto entry = std::make_shared<Entry>();
    entry->dictionary = dictionary;
    entry->stamp = stamp;
    entries_[path] = entry;
    for (auto it = entries_.begin(); it != entries_.end();)
        it = it->second->dictionary.expired() ? entries_.erase(it) : std::next(it);
    return dictionary;
}

// ---- source ----------------------------------------------------------------

struct DeviceFactory::Private {
    static DictionaryCache cache_;
    std::string path;
    std::shared_ptr<Dictionary> dictionary;
};

DictionaryCache DeviceFactory::Private::cache_;

DeviceFactory::DeviceFactory(const std::string& path) : d_(new Private) {
    d_->path = path;
    d_->dictionary = Private::cache_.GetDictionary(path);
}

DeviceFactory::~DeviceFactory() = default;

boost::shared_ptr<introspection::CameraUpdater> DeviceFactory::CreateCameraUpdater(
    const std::string& manufacturer, const std::string& model,
    const boost::shared_ptr<introspection::CameraUpdater>&) const {
    return boost::shared_ptr<introspection::CameraUpdater>(
        new CameraUpdater(d_->dictionary->GetCameraDescription(manufacturer, model)));
}

boost::shared_ptr<introspection::DvrUpdater> DeviceFactory::CreateDvrUpdater(
    const std::string& manufacturer, const std::string& model,
    const boost::shared_ptr<introspection::DvrUpdater>&) const {
    return boost::shared_ptr<introspection::DvrUpdater>(
        new DvrUpdater(d_->dictionary->GetDvrDescription(manufacturer, model)));
}

std::vector<DeviceKey> DeviceFactory::GetCameraKeys() const { return d_->dictionary->GetCameraManufacturers(); }
std::vector<DeviceKey> DeviceFactory::GetDvrKeys() const { return d_->dictionary->GetDvrManufacturers(); }
std::vector<std::string> DeviceFactory::GetCameraSubKeys(const DeviceKey& key) const {
    return d_->dictionary->GetCameraModels(key.name);
}
std::vector<std::string> DeviceFactory::GetDvrSubKeys(const DeviceKey& key) const {
    return d_->dictionary->GetDvrModels(key.name);
}

// ---- updaters --------------------------------------------------------------

namespace {

void CollectNames(const std::string& video, const std::string& md, const std::string& info,
                  std::set<std::string>* names) {
    detail::CollectTemplateNames(video, names);
    detail::CollectTemplateNames(md, names);
    detail::CollectTemplateNames(info, names);
}

}  // namespace

CameraUpdater::CameraUpdater(const CameraDescription& templates) : templates_(templates) {}
CameraUpdater::~CameraUpdater() = default;

void CameraUpdater::Clean() {
    current_ = CameraDescription();
    updated_ = false;
}

UpdateResult CameraUpdater::Update(const utils::StringPairList& p) {
    Clean();
    const CameraDescription& t = templates_;
    CameraDescription c;
    c.name = t.name;
    c.urls = detail::FillStreamTemplates(t.urls, p);
    c.audio = detail::FillTemplate(t.audio, p);
    c.ptz = detail::FillTemplate(t.ptz, p);
    c.archive = detail::FillTemplate(t.archive, p);
    c.md = detail::FillTemplate(t.md, p);
    c.custom_device_info = detail::FillTemplate(t.custom_device_info, p);
    current_ = c;
    updated_ = true;
    return Ok;
}

UpdateResult CameraUpdater::FastUpdate(const utils::StringPairList& p) { return Update(p); }

Described<CameraDescription> CameraUpdater::GetDeviceInfo() const {
    return updated_ ? Described<CameraDescription>(current_, true)
                    : Described<CameraDescription>(CameraDescription(), false);
}

std::set<std::string> CameraUpdater::AvailableParameters() const {
    std::set<std::string> names;
    CollectNames(templates_.urls.video, templates_.md, templates_.custom_device_info, &names);
    return names;
}

DvrUpdater::DvrUpdater(const DvrDescription& templates) : templates_(templates) {}
DvrUpdater::~DvrUpdater() = default;

void DvrUpdater::Clean() { updated_ = false; }

UpdateResult DvrUpdater::Update(const utils::StringPairList& p) {
    Clean();
    parameters_ = p;
    updated_ = true;
    return Ok;
}

UpdateResult DvrUpdater::FastUpdate(const utils::StringPairList& p) { return Update(p); }

Described<DvrDescription> DvrUpdater::GetDeviceInfo() const {
    return updated_ ? Described<DvrDescription>(templates_, true) : Described<DvrDescription>(DvrDescription(), false);
}

std::set<std::string> DvrUpdater::AvailableParameters() const {
    std::set<std::string> names;
    CollectNames(templates_.urls.video, templates_.md, templates_.custom_device_info, &names);
    return names;
}

Described<CameraDescription> DvrUpdater::UpdateChannel(const std::string& channelId) const {
    if (!updated_) return Described<CameraDescription>(CameraDescription(), false);
    utils::StringPairList p = parameters_;
    p.AddValue("channel", channelId);
    const DvrDescription& t = templates_;
    CameraDescription c;
    c.name = t.name;
    c.urls = detail::FillStreamTemplates(t.urls, p);
    c.md = detail::FillTemplate(t.md, p);
    c.custom_device_info = detail::FillTemplate(t.custom_device_info, p);
    return Described<CameraDescription>(c, true);
}

Described<std::string> DvrUpdater::UpdateArchive(const std::map<utils::EntityId, std::string>& streams) const {
    if (!updated_) return Described<std::string>(std::string(), false);
    return Described<std::string>(detail::AppendStreamMap(detail::FillTemplate(templates_.archive, parameters_), streams),
                                  true);
}

std::vector<std::string> DvrUpdater::ChannelsId(std::uint32_t count) const {
    if (!updated_) return {};
    return detail::ChannelIds(templates_, count);
}

}  // namespace json_list
}  // namespace introspection
