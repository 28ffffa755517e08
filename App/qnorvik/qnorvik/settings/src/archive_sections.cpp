#include <QDir>

#include "qnorvik/settings_io.h"
#include "section_reader.h"

namespace orv_settings {

using detail::In;
using detail::SetOrRemove;
using detail::Utf8;

namespace {

typedef ApplicationSettings::Archive Archive;

// The id an "archives" element is filed under: 0 without "id".
utils::EntityId ArchiveIdOf(const Json::Value& element) {
    if (!element.isObject()) return utils::EntityId();
    return element.isMember("id") ? utils::EntityId(element["id"]) : utils::EntityId(0);
}

// The megabytes a size is saved as: what the file held while the model
// still has the gigabytes read from it, the model's gigabytes otherwise.
Json::UInt SavedMiB(unsigned gigabytes, unsigned readMiB) {
    return readMiB / 1024u == gigabytes ? readMiB : gigabytes * 1024u;
}

}  // namespace

void LoadArchiveSettings(const Json::Value& archive, Archive* out) {
    const In a(archive, "archive");
    if (a.IsNull()) return;
    Archive r = *out;
    r.id = utils::EntityId(0);
    a.Read("id", &r.id);
    a.Read("useArchive", &r.useArchive);
    a.Read("path", &r.path);
    const QString native = QDir::toNativeSeparators(r.path);
    a.Read("name", &r.name);
    r.isLocal = Archive::IsLocalArchive(native);
    if (r.isLocal) r.path = native;
    if (!detail::IsEmptyJson(a.Get("sizeLimit"))) {
        unsigned mb = 0;
        a.Read("sizeLimit", &mb);
        r.sizeLimit = mb / 1024;
        r.sizeLimitReadMiB = mb;
    }
    if (!detail::IsEmptyJson(a.Get("sizeToCleanup"))) {
        unsigned mb = 0;
        a.Read("sizeToCleanup", &mb);
        r.sizeToCleanup = mb / 1024;
        r.sizeToCleanupReadMiB = mb;
    }
    if (r.sizeLimit > 100) {
        const unsigned least = static_cast<unsigned>(r.sizeLimit * 0.02);
        if (r.sizeToCleanup < least) r.sizeToCleanup = least;
    }
    a.Read("maxFragmentDuration", &r.maxFragmentDuration);
    a.Read("maxFragmentSize", &r.maxFragmentSize);
    a.Read("consistencyCheckShift", &r.consistencyCheckShift);
    a.Read("useEventLog", &r.useEventLog);
    a.Read("maxEventLogSize", &r.maxEventLogSize);
    a.Read("webcamBitRate", &r.webcamBitRate);
    a.Read("webcamFrameRate", &r.webcamFrameRate);
    a.Read("webcamVideoFormat", &r.webcamVideoFormat);
    unsigned resolution = r.webcamResolution;
    if (a.Read("webcamResolution", &resolution)) r.webcamResolution = static_cast<Archive::VideoResolution>(resolution);
    a.Read("recordEventDuration", &r.recordEventDuration);
    a.Read("preRecordTime", &r.preRecordTime);
    a.Read("postRecordTime", &r.postRecordTime);
    a.Read("dbPath", &r.dbPath);
    *out = r;
}

void LoadArchivesSettings(const Json::Value& archives, ApplicationSettings* settings) {
    if (archives.isNull()) return;
    if (!archives.isArray()) throw SettingsError("camcored.config: \"archives\": expected an array");
    for (Json::ArrayIndex i = 0; i < archives.size(); ++i) {
        Archive a;
        // A further archive that names no id is read as the default one (0).
        LoadArchiveSettings(archives[i], &a);
        settings->archives[a.id] = a;
        settings->general.archiveIds.AddId(a.id);
    }
}

// The keys both writers share, on a copy of the old object.
static Json::Value CommonArchiveObject(const Archive& a, const Json::Value& base) {
    Json::Value v = base.isObject() ? base : Json::Value(Json::objectValue);
    v["id"] = a.id.AsInt();
    v["useArchive"] = a.useArchive;
    v["path"] = Utf8(a.path);
    return v;
}

static Json::Value DefaultArchiveObject(const Archive& a, const Json::Value& base) {
    Json::Value v = CommonArchiveObject(a, base);
    v["name"] = Utf8(a.name);
    v["sizeLimit"] = SavedMiB(a.sizeLimit, a.sizeLimitReadMiB);
    v["sizeToCleanup"] = SavedMiB(a.sizeToCleanup, a.sizeToCleanupReadMiB);
    v["useEventLog"] = a.useEventLog;
    v["maxEventLogSize"] = Json::UInt(a.maxEventLogSize);
    SetOrRemove(&v, "maxFragmentDuration", a.maxFragmentDuration != 0, Json::UInt(a.maxFragmentDuration));
    SetOrRemove(&v, "maxFragmentSize", a.maxFragmentSize != 0, Json::UInt(a.maxFragmentSize));
    SetOrRemove(&v, "consistencyCheckShift", a.consistencyCheckShift != 0, Json::UInt(a.consistencyCheckShift));
    v["webcamBitRate"] = Json::UInt(a.webcamBitRate);
    v["webcamFrameRate"] = Json::UInt(a.webcamFrameRate);
    v["webcamVideoFormat"] = static_cast<int>(a.webcamVideoFormat);
    v["webcamResolution"] = static_cast<int>(a.webcamResolution);
    SetOrRemove(&v, "recordEventDuration", a.recordEventDuration >= 0, Json::Int64(a.recordEventDuration));
    SetOrRemove(&v, "preRecordTime", a.preRecordTime >= 0, a.preRecordTime);
    SetOrRemove(&v, "postRecordTime", a.postRecordTime >= 0, a.postRecordTime);
    SetOrRemove(&v, "dbPath", !a.dbPath.empty(), a.dbPath);
    return v;
}

// Keys a further archive does not write ("recordEventDuration", the pre- and
// post-times, "dbPath") stay as the old object had them.
static Json::Value FurtherArchiveObject(const Archive& a, const Json::Value& base) {
    const Archive fresh;
    Json::Value v = CommonArchiveObject(a, base);
    SetOrRemove(&v, "name", !a.name.isEmpty(), Utf8(a.name));
    const Json::UInt limit = SavedMiB(a.sizeLimit, a.sizeLimitReadMiB);
    const Json::UInt cleanup = SavedMiB(a.sizeToCleanup, a.sizeToCleanupReadMiB);
    SetOrRemove(&v, "sizeLimit", limit != SavedMiB(fresh.sizeLimit, 0), limit);
    SetOrRemove(&v, "sizeToCleanup", cleanup != SavedMiB(fresh.sizeToCleanup, 0), cleanup);
    SetOrRemove(&v, "useEventLog", a.useEventLog != fresh.useEventLog, a.useEventLog);
    SetOrRemove(&v, "maxFragmentDuration", a.maxFragmentDuration != 0, Json::UInt(a.maxFragmentDuration));
    SetOrRemove(&v, "maxFragmentSize", a.maxFragmentSize != 0, Json::UInt(a.maxFragmentSize));
    SetOrRemove(&v, "consistencyCheckShift", a.consistencyCheckShift != 0, Json::UInt(a.consistencyCheckShift));
    SetOrRemove(&v, "maxEventLogSize", a.maxEventLogSize != 0, Json::UInt(a.maxEventLogSize));
    SetOrRemove(&v, "webcamVideoFormat", a.webcamVideoFormat != fresh.webcamVideoFormat,
                static_cast<int>(a.webcamVideoFormat));
    SetOrRemove(&v, "webcamBitRate", a.webcamBitRate != fresh.webcamBitRate, Json::UInt(a.webcamBitRate));
    SetOrRemove(&v, "webcamFrameRate", a.webcamFrameRate != fresh.webcamFrameRate, Json::UInt(a.webcamFrameRate));
    SetOrRemove(&v, "webcamResolution", a.webcamResolution != fresh.webcamResolution,
                static_cast<int>(a.webcamResolution));
    return v;
}

Json::Value SaveDefaultArchiveSettings(const Archive& archive) { return DefaultArchiveObject(archive, Json::Value()); }
Json::Value SaveArchiveSettings(const Archive& archive) { return FurtherArchiveObject(archive, Json::Value()); }

void SaveArchiveSettings(const std::map<utils::EntityId, Archive>& archives, Json::Value* root) {
    if (!root->isObject()) *root = Json::Value(Json::objectValue);
    // Each archive is written over its old object, so that what only the
    // runner reads there survives a desktop save.
    std::map<utils::EntityId, Json::Value> old;
    const Json::Value& oldList = (*root)["archives"];
    if (oldList.isArray())
        for (const Json::Value& e : oldList)
            if (e.isObject()) old[ArchiveIdOf(e)] = e;
    Json::Value list(Json::arrayValue);
    for (const auto& entry : archives) {
        const Archive& a = entry.second;
        if (a.path.isEmpty()) continue;
        if (a.isDefault) {
            (*root)["archive"] = DefaultArchiveObject(a, (*root)["archive"]);
        } else {
            auto it = old.find(a.id);
            list.append(FurtherArchiveObject(a, it == old.end() ? Json::Value() : it->second));
        }
    }
    if (list.empty())
        root->removeMember("archives");
    else
        (*root)["archives"] = list;
}

QSize GetTargetResolution(Archive::VideoResolution resolution) {
    switch (resolution) {
        case Archive::Resolution640x480:
            return QSize(640, 480);
        case Archive::Resolution320x240:
            return QSize(320, 240);
        default:
            return QSize(1280, 720);
    }
}

}  // namespace orv_settings
