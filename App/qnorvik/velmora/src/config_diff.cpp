#include "velmora/config_diff.h"

#include <algorithm>
#include <map>
#include <set>

#include "utils/url.h"

namespace velmora {

const StreamSlot kStreamSlots[4] = {{1, false}, {2, false}, {4, false}, {1, true}};

namespace {

const char* const kReloadedSections[] = {"logs", "orvlog", "logging"};

// Sections of the document that cameras added, changed or removed in place
// take with them: the cameras themselves, their DVR groups and the desktop's
// last handed-out ids.
const std::set<std::string> kInPlaceSections = {"cameras", "dvrs", "gui"};

const Settings::Camera::SubStreamSettings& SlotOf(const Settings::Camera& c, int slot) {
    switch (slot) {
    case 0: return c.high;
    case 1: return c.medium;
    case 2: return c.low;
    default: return c.preview;
    }
}

// What the stream's source is opened with (a change replaces the source).
bool SameSource(const Settings::Camera& a, const Settings::Camera& b, int slot) {
    const auto& x = SlotOf(a, slot);
    const auto& y = SlotOf(b, slot);
    const bool preview = kStreamSlots[slot].preview;
    return x.url == y.url && x.videoMaxFrameSize == y.videoMaxFrameSize &&
           x.audioMaxFrameSize == y.audioMaxFrameSize && a.rtspTransport == b.rtspTransport &&
           a.connectionPing == b.connectionPing && a.user == b.user && a.password == b.password &&
           a.enableTimestampCtl == b.enableTimestampCtl &&
           (preview || (a.audioUrl == b.audioUrl && a.useSound == b.useSound));
}

// What the stream object itself is made with (a change makes it anew).
bool SameStream(const Settings::Camera& a, const Settings::Camera& b, int slot) {
    const auto& x = SlotOf(a, slot);
    const auto& y = SlotOf(b, slot);
    auto sniffer = [](const Settings::Camera& c, int quality) {
        auto it = c.sniffers.find(quality);
        return it == c.sniffers.end() ? Json::Value() : it->second;
    };
    return x.bufferLimitKiB == y.bufferLimitKiB && x.bufferLimitSec == y.bufferLimitSec &&
           a.disableTimeShift == b.disableTimeShift && a.forceStreamAsActive == b.forceStreamAsActive &&
           a.osd == b.osd && a.hwdec == b.hwdec && a.hwenc == b.hwenc &&
           (kStreamSlots[slot].preview ||
            sniffer(a, kStreamSlots[slot].quality) == sniffer(b, kStreamSlots[slot].quality));
}

bool SameIntervals(const std::set<utils::DayInterval>& a, const std::set<utils::DayInterval>& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](const utils::DayInterval& x, const utils::DayInterval& y) {
                          return x.day == y.day && x.begin == y.begin && x.end == y.end && x.tag == y.tag;
                      });
}

bool SameRecording(const Settings& ra, const Settings::Camera& a, const Settings& rb, const Settings::Camera& b) {
    auto schedule = [](const Settings& s, const utils::EntityId& id) {
        auto it = s.schedules.find(id);
        return it == s.schedules.end() ? std::set<utils::DayInterval>() : it->second;
    };
    return a.recordType == b.recordType && a.recordState == b.recordState && a.mdType == b.mdType &&
           a.mdSensitivity == b.mdSensitivity && a.mdExcludedZoneList == b.mdExcludedZoneList &&
           a.useMotionDetector == b.useMotionDetector && a.useSoundDetector == b.useSoundDetector &&
           a.soundDetectorThreshold == b.soundDetectorThreshold && a.useSound == b.useSound &&
           SameIntervals(schedule(ra, a.id), schedule(rb, b.id));
}

// A section as the modules read it: an empty list or object is no section
// (the channel commands write an empty "archives" list where none was).
Json::Value SectionOf(const Json::Value& doc, const std::string& name) {
    const Json::Value v = doc.isObject() ? doc.get(name, Json::Value()) : Json::Value();
    return (v.isArray() || v.isObject()) && v.empty() ? Json::Value() : v;
}

}  // namespace

std::string CoreRestartReason(const Json::Value& running, const Json::Value& next) {
    std::set<std::string> names;
    for (const Json::Value* doc : {&running, &next})
        if (doc->isObject())
            for (const std::string& n : doc->getMemberNames()) names.insert(n);
    std::string changed;
    for (const std::string& n : names) {
        if (kInPlaceSections.count(n)) continue;
        if (SectionOf(running, n) == SectionOf(next, n)) continue;
        changed += (changed.empty() ? "" : ", ") + ("\"" + n + "\"");
    }
    return changed.empty() ? std::string() : "the " + changed + " settings changed";
}

void TakeReloadedSections(const Json::Value& file, Json::Value* doc) {
    if (!file.isObject() || !doc->isObject()) return;
    for (const char* key : kReloadedSections) {
        if (file.isMember(key))
            (*doc)[key] = file[key];
        else
            doc->removeMember(key);
    }
}

Json::Value WithoutReloadedSections(Json::Value doc) {
    if (doc.isObject())
        for (const char* key : kReloadedSections) doc.removeMember(key);
    return doc;
}

bool HasStream(const Settings::Camera& camera, int slot) {
    utils::Url url;
    return url.Parse(SlotOf(camera, slot).url, true) && !url.Scheme().empty();
}

bool IsRunningCamera(const Settings::Camera& c) { return c.useCamera && !c.high.url.empty(); }

ConfigDiff DiffSettings(const Settings& running, const Settings& next) {
    ConfigDiff diff;
    diff.restartReason = CoreRestartReason(running.config, next.config);
    std::map<utils::EntityId, const Settings::Camera*> before, after;
    for (const Settings::Camera& c : running.cameras)
        if (IsRunningCamera(c)) before[c.id] = &c;
    for (const Settings::Camera& c : next.cameras)
        if (IsRunningCamera(c)) after[c.id] = &c;
    for (const auto& b : before)
        if (!after.count(b.first)) diff.removed.push_back(*b.second);
    for (const Settings::Camera& c : next.cameras) {
        if (!IsRunningCamera(c)) continue;
        auto b = before.find(c.id);
        if (b == before.end()) {
            diff.added.push_back(c);
            continue;
        }
        const Settings::Camera& old = *b->second;
        CameraChange change;
        bool any = false;
        for (int slot = 0; slot < 4; ++slot) {
            const bool had = HasStream(old, slot), has = HasStream(c, slot);
            StreamChange& s = change.streams[slot];
            if (had && !has) s = StreamChange::kRemove;
            else if (!had && has) s = StreamChange::kAdd;
            else if (!had) s = StreamChange::kNone;
            else if (!SameStream(old, c, slot)) s = StreamChange::kRecreate;
            else if (!SameSource(old, c, slot)) s = StreamChange::kSource;
            any = any || s != StreamChange::kNone;
        }
        change.archive = old.archiveId != c.archiveId || old.recordQuality != c.recordQuality;
        change.recording = change.archive || !SameRecording(running, old, next, c);
        change.device = old.instanceId != c.instanceId || old.cdiUrl != c.cdiUrl ||
                        old.firmwareUrl != c.firmwareUrl || old.customDevInfoType != c.customDevInfoType ||
                        old.manufacturer != c.manufacturer || old.model != c.model;
        change.renamed = old.name != c.name;
        change.cameraEvents = old.useCameraMotionDetector != c.useCameraMotionDetector;
        if (!any && !change.recording && !change.device && !change.renamed && !change.cameraEvents) continue;
        change.before = old;
        change.after = c;
        diff.changed.push_back(change);
    }
    return diff;
}

}  // namespace velmora
