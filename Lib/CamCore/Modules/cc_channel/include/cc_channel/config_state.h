// The frame of the channel configuration: the settings storage, whether
// changes are accepted, the host's renew handler that makes a change take
// effect, and the configuration identity ("config_state_id").
// ConfigState has no lock of its own beyond an atomic state: its users are
// the command handlers on the channel context and the renew thread they start;
// the settings document is guarded by the storage's own lock.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <json/value.h>

#include "utils/entity_id.h"
#include "utils/json_persistent_storage.h"

namespace cc_channel {

class ConfigState {
public:
    enum : int { kApplied = 0, kReady = 1, kRenewing = 2 };

    // Throws std::runtime_error "storage is nullptr".
    ConfigState(const std::shared_ptr<utils::JsonPersistentStorage>& storage,
                const std::function<bool()>& renewHandler);

    const std::shared_ptr<utils::JsonPersistentStorage>& GetStorage() const { return storage_; }
    std::string LockAndGetConfigHash() const;
    // Removes the channel, archive and account sections and writes the file.
    bool ResetAndSyncConfig();
    int GetState() const { return state_.load(); }
    // A change was written and its renew is on its way: further changes wait
    // until it is applied (commands see a state other than ready). Returns
    // whether the host will restart its core for it (see SetChangeCheck),
    // and the reason in *reason; the notice hears of a coming restart only.
    bool MarkRenewing(std::string* reason = nullptr);
    // Told when a core restart is on its way (true, from MarkRenewing: before
    // the reply to the change goes out) and when the host declined it
    // (false). Set before the state is used.
    void SetRenewNotice(std::function<void(bool coming)> notice) { notice_ = std::move(notice); }
    // The host's judgement of a written settings root: the reason why only a
    // core restart applies it, or empty when the host applies it in place
    // (the renew handler returns once it has). Without a check every change
    // counts as a restart, after which the state stays applied. Set before
    // the state is used; called on the command handlers' thread.
    void SetChangeCheck(std::function<std::string(const Json::Value& root)> check) { check_ = std::move(check); }
    bool HasChangeCheck() const { return static_cast<bool>(check_); }
    // The host's reading of a settings root as its start reads it: one line
    // for each member it would name ("cameras[1].rtspTransport: \"sctp\" is
    // not one of ..."). A command refuses to write a root with a line its
    // current one has not, with those lines (see RefusedValues). Set before
    // the state is used; called on the command handlers' thread.
    void SetValueCheck(std::function<std::vector<std::string>(const Json::Value& root)> check) {
        valueCheck_ = std::move(check);
    }
    // The lines of the value check for `after` that `before` has not, joined
    // by "; "; empty when there are none or no check is set. An element of a
    // list is taken for the one of the same "id" in `before` wherever it
    // stands, so a key the file held already (a misspelt one the start
    // named) stops no change of another element.
    std::string RefusedValues(const Json::Value& before, const Json::Value& after) const;
    // Whether the renew on its way (or the last one) restarts the core.
    bool RestartComing() const { return restartComing_.load(); }
    // For the reply to a change when the host checks changes: "core_restart"
    // (bool) and, when true, "restart_reason" in args.
    void NoteRenewInReply(Json::Value& args, bool restart, const std::string& reason) const;
    // Runs the renew handler; true when it accepted. The state is then ready
    // again after a change applied in place, and applied (refusing changes
    // until the next core) when a restart comes.
    bool HandleRenew();

private:
    std::shared_ptr<utils::JsonPersistentStorage> storage_;
    std::atomic<int> state_{kReady};
    std::function<bool()> renewHandler_;
    std::function<void(bool)> notice_;
    std::function<std::string(const Json::Value&)> check_;
    std::function<std::vector<std::string>(const Json::Value&)> valueCheck_;
    std::atomic<bool> restartComing_{true};
};

// Base64 of the SHA-1 of the compact text of {"archive", "archives",
// "cameras", "drvs"} taken from the root's "archive", "archives", "cameras"
// and "dvrs".
std::string CalculateConfigHash(const Json::Value& root);

// The highest camera, DVR and archive ids handed out, kept in "gui"."desktop".
struct LastIdList {
    utils::EntityId last_camera_id;
    utils::EntityId last_dvr_id;
    utils::EntityId last_archive_id;
    void LoadFromJson(const Json::Value& root);
    void SaveToJson(Json::Value& root) const;
};

// True when the text parses as a URI reference (the empty text included).
bool IsValidUrl(const std::string& text);

}  // namespace cc_channel
