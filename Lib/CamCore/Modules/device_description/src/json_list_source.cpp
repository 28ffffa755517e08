#include <sys/stat.h>

#include <stdexcept>
#include <string_view>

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

std::string_view MemberName(const Json::Value::const_iterator& member) {
    const char* end = nullptr;
    const char* name = member.memberName(&end);
    return std::string_view(name, static_cast<size_t>(end - name));
}

// A scalar's text into the field's own buffer: checking a whole list
// through one scratch description then allocates next to nothing.
void AssignText(const Json::Value& v, std::string* out) {
    const char* begin = nullptr;
    const char* end = nullptr;
    if (v.getString(&begin, &end))
        out->assign(begin, end);
    else
        *out = v.asString();
}

// A string member: null reads as "", numbers and booleans as their text; an
// array or object rejects the list.
void ReadString(const Json::Value& v, std::string_view key, std::string* out) {
    if (v.isArray() || v.isObject()) throw std::runtime_error("\"" + std::string(key) + "\" is no string");
    AssignText(v, out);
}

RtspTransport ReadTransport(const Json::Value& v, std::string_view key) {
    if (v.isNull()) return Unset;
    std::string text;
    ReadString(v, key, &text);
    if (text == "tcp") return Tcp;
    if (text == "udp") return Udp;
    if (text == "auto") return Auto;
    return Unset;
}

// The text members both kinds of entry have.
template <class T>
std::string* CommonField(T* d, std::string_view key) {
    if (key == "video") return &d->urls.video;
    if (key == "video_medium") return &d->urls.video_medium;
    if (key == "video_low") return &d->urls.video_low;
    if (key == "video_preview") return &d->urls.video_preview;
    if (key == "md") return &d->md;
    if (key == "archive") return &d->archive;
    if (key == "custom_device_info") return &d->custom_device_info;
    return nullptr;
}

// The fields of a camera entry (its name aside); name is for the error.
// Members are read in one pass over the object, which holds one member per
// name; an absent member leaves its field as it was.
void ReadCamera(const std::string& name, const Json::Value& entry, CameraDescription* d) {
    if (entry.isString()) {
        AssignText(entry, &d->urls.video);
        d->urls.transport = Auto;
        return;
    }
    if (!entry.isObject() && !entry.isNull()) throw std::runtime_error("camera \"" + name + "\" is no object");
    d->urls.transport = Unset;
    for (auto it = entry.begin(); it != entry.end(); ++it) {
        const std::string_view key = MemberName(it);
        std::string* field = CommonField(d, key);
        if (!field && key == "ptz") field = &d->ptz;
        if (!field && key == "audio") field = &d->audio;
        if (field)
            ReadString(*it, key, field);
        else if (key == "transport")
            d->urls.transport = ReadTransport(*it, key);
    }
}

// The fields of a recorder entry (its name aside).
void ReadDvr(const Json::Value& entry, DvrDescription* d) {
    if (!entry.isObject()) {
        d->urls.transport = Auto;
        return;
    }
    d->urls.transport = Unset;
    d->first_channel = 0;
    d->channels.clear();
    for (auto it = entry.begin(); it != entry.end(); ++it) {
        const std::string_view key = MemberName(it);
        const Json::Value& v = *it;
        if (std::string* field = CommonField(d, key)) {
            ReadString(v, key, field);
        } else if (key == "transport") {
            d->urls.transport = ReadTransport(v, key);
        } else if (key == "first_channel" && !v.isNull()) {
            if (!v.isNumeric() && !v.isBool()) throw std::runtime_error("\"first_channel\" is no integer");
            d->first_channel = v.asInt();
        } else if (key == "channels" && !v.isNull()) {
            if (!v.isArray()) throw std::runtime_error("\"channels\" is no array");
            for (const Json::Value& c : v) {
                if (!c.isNumeric()) throw std::runtime_error("\"channels\" holds no number");
                d->channels.push_back(c.asUInt());
            }
        }
    }
}

void ReadEntry(const std::string& name, const Json::Value& entry, CameraDescription* d) { ReadCamera(name, entry, d); }
void ReadEntry(const std::string&, const Json::Value& entry, DvrDescription* d) { ReadDvr(entry, d); }

// visit(alias) for the aliases of an object entry ("models"), in array order,
// until it returns true; whether it did.
template <class Visit>
bool ForEachAlias(const Json::Value& entry, Visit&& visit) {
    if (!entry.isObject()) return false;
    const Json::Value& models = entry["models"];
    if (!models.isArray()) return false;
    for (const Json::Value& alias : models) {
        if (alias.isArray() || alias.isObject()) throw std::runtime_error("\"models\" holds no string");
        if (visit(alias)) return true;
    }
    return false;
}

bool IsDvrs(const Json::Value::const_iterator& member) { return MemberName(member) == kDvrs; }

// A manufacturer with at least one model of the kind: its name and the
// object of its entries (the manufacturer's own for cameras, its "@dvrs"
// for recorders), which point into the parsed list.
struct Maker {
    std::string name;
    const Json::Value* entries;
    bool cameras;
    // "Hikvision" recorders named "<Network-SDK>" are left out of the list.
    bool dropsNetworkSdk;
};

// visit(name, entry) for the descriptions a maker's entries make, in list
// order: each entry under its own name, then under each alias; until visit
// returns true.
template <class Visit>
void ForEachModel(const Maker& maker, Visit&& visit) {
    const auto kept = [&](const std::string& name) { return !maker.dropsNetworkSdk || name != "<Network-SDK>"; };
    const Json::Value& entries = *maker.entries;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (maker.cameras && IsDvrs(it)) continue;
        const Json::Value& entry = *it;
        std::string name = it.name();
        if (kept(name) && visit(name, entry)) return;
        // Aliases of a camera written as a plain string are not looked for.
        if (ForEachAlias(entry, [&](const Json::Value& alias) {
                name = alias.asString();
                return kept(name) && visit(name, entry);
            }))
            return;
    }
}

std::string OpenError(const std::string& path) { return "cannot open configuration file: `" + path + "`"; }

// The parsed list, checked member by member as the descriptions would be
// read, and the manufacturers that have cameras and recorders.
struct ParsedList {
    Json::Value root;
    std::vector<Maker> cameras;
    std::vector<Maker> dvrs;
};

void CheckMaker(const std::string& manufacturer, const Json::Value& models, ParsedList* list) {
    if (!models.isObject()) throw std::runtime_error("manufacturer \"" + manufacturer + "\" is no object");
    // Every entry is read into one scratch description, whose leftovers from
    // the entry before do not matter: only the checks are wanted here.
    CameraDescription camera;
    DvrDescription dvr;
    const auto anyAlias = [](const Json::Value&) { return false; };
    bool cameras = false;
    const Json::Value* dvrs = nullptr;
    for (auto model = models.begin(); model != models.end(); ++model) {
        const Json::Value& entry = *model;
        if (IsDvrs(model)) {
            if (!entry.isObject()) throw std::runtime_error("\"@dvrs\" of \"" + manufacturer + "\" is no object");
            for (const Json::Value& d : entry) {
                ReadDvr(d, &dvr);
                ForEachAlias(d, anyAlias);
            }
            if (!entry.empty()) dvrs = &entry;
        } else {
            ReadCamera(model.name(), entry, &camera);
            ForEachAlias(entry, anyAlias);
            cameras = true;
        }
    }
    if (cameras) list->cameras.push_back(Maker{manufacturer, &models, true, false});
    if (dvrs) list->dvrs.push_back(Maker{manufacturer, dvrs, false, manufacturer == "Hikvision"});
}

// Throws std::runtime_error naming the list when it is no JSON or holds a
// member of the wrong type.
void ParseList(const std::string& text, const std::string& name, ParsedList* list) {
    try {
        Json::Reader reader;
        if (!reader.parse(text, list->root, false)) throw std::runtime_error(OpenError(name));
    } catch (const std::runtime_error&) {
        throw;
    } catch (const std::exception& e) {
        throw std::runtime_error(OpenError(name) + ": " + e.what());
    }
    try {
        if (!list->root.isObject()) throw std::runtime_error("the list is no object");
        // Members come in byte order of their names, as jsoncpp keeps them.
        for (auto m = list->root.begin(); m != list->root.end(); ++m) CheckMaker(m.name(), *m, list);
    } catch (const std::exception& e) {
        throw std::runtime_error(OpenError(name) + ": " + e.what());
    }
}

template <class T>
std::vector<T> AllDescriptions(const Maker& maker) {
    std::vector<T> models;
    ForEachModel(maker, [&](const std::string& name, const Json::Value& entry) {
        models.emplace_back();
        models.back().name = name;
        ReadEntry(name, entry, &models.back());
        return false;
    });
    return models;
}

const Maker* FindMaker(const std::vector<Maker>& makers, const std::string& name) {
    for (const Maker& m : makers)
        if (m.name == name) return &m;
    return nullptr;
}

std::vector<DeviceKey> Keys(const std::vector<Maker>& makers) {
    std::vector<DeviceKey> keys;
    keys.reserve(makers.size());
    for (const Maker& m : makers) keys.emplace_back(m.name, false);
    return keys;
}

std::vector<std::string> Models(const std::vector<Maker>& makers, const std::string& manufacturer) {
    std::vector<std::string> names;
    if (const Maker* m = FindMaker(makers, manufacturer))
        ForEachModel(*m, [&](const std::string& name, const Json::Value&) {
            names.push_back(name);
            return false;
        });
    return names;
}

// The first description named model, else the first named "" (the
// manufacturer's default), else an empty one.
template <class T>
T Describe(const std::vector<Maker>& makers, const std::string& manufacturer, const std::string& model) {
    T d;
    const Maker* m = FindMaker(makers, manufacturer);
    if (!m) return d;
    const Json::Value* found = nullptr;
    const Json::Value* fallback = nullptr;
    ForEachModel(*m, [&](const std::string& name, const Json::Value& entry) {
        if (name == model) found = &entry;
        if (name.empty() && !fallback) fallback = &entry;
        return found != nullptr;
    });
    if (found) {
        d.name = model;
        ReadEntry(model, *found, &d);
    } else if (fallback) {
        ReadEntry(std::string(), *fallback, &d);
    }
    return d;
}

}  // namespace

void ParseCameraManufacturerDescriptionList(const std::string& text, const std::string& name,
                                            std::vector<CameraManufacturerDescription>* cameras,
                                            std::vector<DvrManufacturerDescription>* dvrs) {
    ParsedList list;
    ParseList(text, name, &list);
    std::vector<CameraManufacturerDescription> newCameras;
    std::vector<DvrManufacturerDescription> newDvrs;
    for (const Maker& m : list.cameras) newCameras.push_back({m.name, AllDescriptions<CameraDescription>(m)});
    for (const Maker& m : list.dvrs) newDvrs.push_back({m.name, AllDescriptions<DvrDescription>(m)});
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

// The checked list itself: descriptions are read from it when asked for,
// which spares a copy of every template of a large list up front.
struct Dictionary::Private {
    ParsedList list;
};

Dictionary::Dictionary(const std::string& path) : d_(new Private) {
    std::string text;
    if (!utils::ReadFile(path, &text)) throw std::runtime_error(OpenError(path));
    ParseList(text, path, &d_->list);
}

Dictionary::~Dictionary() = default;

std::vector<DeviceKey> Dictionary::GetCameraManufacturers() const { return Keys(d_->list.cameras); }
std::vector<DeviceKey> Dictionary::GetDvrManufacturers() const { return Keys(d_->list.dvrs); }
std::vector<std::string> Dictionary::GetCameraModels(const std::string& m) const { return Models(d_->list.cameras, m); }
std::vector<std::string> Dictionary::GetDvrModels(const std::string& m) const { return Models(d_->list.dvrs, m); }

CameraDescription Dictionary::GetCameraDescription(const std::string& manufacturer, const std::string& model) const {
    return Describe<CameraDescription>(d_->list.cameras, manufacturer, model);
}

DvrDescription Dictionary::GetDvrDescription(const std::string& manufacturer, const std::string& model) const {
    return Describe<DvrDescription>(d_->list.dvrs, manufacturer, model);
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
