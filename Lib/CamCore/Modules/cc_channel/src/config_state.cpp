#include "cc_channel/config_state.h"

#include <openssl/sha.h>

#include <algorithm>
#include <stdexcept>

#include <json/writer.h>

#include "cc_channel/channel_params.h"
#include "utils/base64.h"
#include "utils/url.h"

namespace cc_channel {

ConfigState::ConfigState(const std::shared_ptr<utils::JsonPersistentStorage>& storage,
                         const std::function<bool()>& renewHandler)
    : storage_(storage), renewHandler_(renewHandler) {
    if (!storage_) throw std::runtime_error("storage is nullptr");
}

std::string ConfigState::LockAndGetConfigHash() const {
    utils::JsonPersistentStorage::Lock lock(storage_.get());
    return CalculateConfigHash(lock.GetRoot());
}

bool ConfigState::ResetAndSyncConfig() {
    utils::JsonPersistentStorage::Lock lock(storage_.get());
    Json::Value copy = lock.GetRoot();
    if (copy.isObject())
        for (const char* key : {"cameras", "dvrs", "archives", "archive", "account"}) copy.removeMember(key);
    lock.GetRoot().swap(copy);
    return lock.Sync();
}

bool ConfigState::MarkRenewing(std::string* reason) {
    std::string why;
    bool restart = true;
    if (check_) {
        utils::JsonPersistentStorage::Lock lock(storage_.get());
        why = check_(lock.GetRoot());
        restart = !why.empty();
    }
    restartComing_.store(restart);
    state_.store(kRenewing);
    if (restart && notice_) notice_(true);
    if (reason) *reason = why;
    return restart;
}

namespace {

// What identifies an element of a list across changes: its "id".
const Json::Value& IdOf(const Json::Value& element) {
    if (!element.isObject()) return Json::Value::nullSingleton();
    const Json::Value& id = element["id"];
    return id.isObject() || id.isArray() ? Json::Value::nullSingleton() : id;
}

// `before` laid out as `after` is: an element of a list that has an "id"
// stands where the element of that id stands in `after`, so that a line
// about an element names the same place in both (removing a camera before
// it moves it up by one); an element without one keeps its place. What
// `after` adds stands for nothing (null).
Json::Value AlignedTo(const Json::Value& before, const Json::Value& after) {
    if (before.isObject() && after.isObject()) {
        Json::Value out = before;
        for (const std::string& name : before.getMemberNames())
            if (after.isMember(name)) out[name] = AlignedTo(before[name], after[name]);
        return out;
    }
    if (!before.isArray() || !after.isArray()) return before;
    Json::Value out(Json::arrayValue);
    for (Json::ArrayIndex i = 0; i < after.size(); ++i) {
        const Json::Value& id = IdOf(after[i]);
        const Json::Value* match = nullptr;
        if (id.isNull()) {
            if (i < before.size() && IdOf(before[i]).isNull()) match = &before[i];
        } else {
            for (const Json::Value& b : before)
                if (IdOf(b) == id) {
                    match = &b;
                    break;
                }
        }
        out.append(match ? AlignedTo(*match, after[i]) : Json::Value());
    }
    return out;
}

}  // namespace

std::string ConfigState::RefusedValues(const Json::Value& before, const Json::Value& after) const {
    if (!valueCheck_) return std::string();
    // What the file held already is tolerated wherever the change moves it.
    const std::vector<std::string> had = valueCheck_(AlignedTo(before, after));
    std::string out;
    for (const std::string& line : valueCheck_(after))
        if (std::find(had.begin(), had.end(), line) == had.end()) out += (out.empty() ? "" : "; ") + line;
    return out;
}

void ConfigState::NoteRenewInReply(Json::Value& args, bool restart, const std::string& reason) const {
    if (!check_) return;
    if (!args.isObject()) args = Json::Value(Json::objectValue);
    args["core_restart"] = restart;
    if (restart) args["restart_reason"] = reason;
}

bool ConfigState::HandleRenew() {
    const bool restart = restartComing_.load();
    if (!renewHandler_) {
        ORV_LOG_WARNING(ccdll_channel) << "HandleRenew: renewHandler for settings isn't set";
        if (state_.load() == kRenewing) state_.store(kReady);
        if (restart && notice_) notice_(false);
        return false;
    }
    if (renewHandler_()) {
        state_.store(restart ? kApplied : kReady);
        return true;
    }
    // Declined: the settings stay open for changes.
    if (state_.load() == kRenewing) state_.store(kReady);
    if (restart && notice_) notice_(false);
    return false;
}

std::string CalculateConfigHash(const Json::Value& root) {
    Json::Value hashed(Json::objectValue);
    const Json::Value& r = root;
    auto section = [&r](const char* key) { return r.isObject() && r.isMember(key) ? r[key] : Json::Value(); };
    hashed["cameras"] = section("cameras");
    hashed["drvs"] = section("dvrs");
    hashed["archives"] = section("archives");
    hashed["archive"] = section("archive");
    std::string text = Json::FastWriter().write(hashed);
    if (text.empty()) return std::string();
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    std::string out;
    utils::Base64Encode(digest, sizeof(digest), &out);
    return out;
}

void LastIdList::LoadFromJson(const Json::Value& root) {
    if (!root.isObject() || !root["gui"].isObject() || !root["gui"]["desktop"].isObject()) return;
    const Json::Value& d = root["gui"]["desktop"];
    last_camera_id = utils::EntityId(d["lastId"]);
    last_dvr_id = utils::EntityId(d["lastDvrId"]);
    last_archive_id = utils::EntityId(d["lastArchiveId"]);
}

void LastIdList::SaveToJson(Json::Value& root) const {
    if (!root.isObject()) root = Json::Value(Json::objectValue);
    if (!root["gui"].isObject()) root["gui"] = Json::Value(Json::objectValue);
    Json::Value& d = root["gui"]["desktop"];
    if (!d.isObject()) d = Json::Value(Json::objectValue);
    d["lastId"] = last_camera_id.AsInt();
    d["lastDvrId"] = last_dvr_id.AsInt();
    d["lastArchiveId"] = last_archive_id.AsInt();
}

bool IsValidUrl(const std::string& text) {
    utils::Url url;
    return url.Parse(text, true);
}

}  // namespace cc_channel
