// The event storage and the event message accounter in their places. The
// storage is made at Create from the "localEvents" settings (the SQLite one
// or the fake) and released at Destroy; the accounter saves events through
// it and hands them to its senders.
#include <event_storage/event_storage.h>
#include <event_storage/msg_accounter.h>
#include <utils/mbus/msgbus.h>

#include "CamCore/main_app.h"
#include "CamCore/module_places.h"
#include "CamCore/settings.h"

namespace CamCore {
namespace {

class EventStoragePlace : public CoreModule, public EventStorageService {
public:
    bool Create(const CoreContext& ctx) override {
        cc_event_storage::LocalEventsSettings s;
        if (ctx.settings) {
            s.useLocalStorage = ctx.settings->useLocalEventStorage;
            s.dbPath = ctx.settings->localEventsDbPath;
            s.timeLimit = ctx.settings->localEventsTimeLimit;
            s.workDirectory = ctx.settings->localEventsWorkDirectory;
        }
        storage_ = cc_event_storage::CreateStorageInstance(s);
        return true;
    }
    void Destroy(const CoreContext&) override { storage_.reset(); }
    boost::shared_ptr<cc_event_storage::AbstractEventStorage> GetEventStorage() const override { return storage_; }

private:
    boost::shared_ptr<cc_event_storage::AbstractEventStorage> storage_;
};

class AccounterPlace : public CoreModule, public AccounterService {
public:
    bool Create(const CoreContext& ctx) override {
        boost::shared_ptr<cc_event_storage::AbstractEventStorage> storage =
            ctx.app ? ctx.app->GetEventStorage() : nullptr;
        bus_ = ctx.bus;
        accounter_ = cc_msg::MsgAccounter::Create(ctx.bus, storage, ctx.sharedStorage);
        return static_cast<bool>(accounter_);
    }
    // The subscriptions hold the accounter and through it the storage: they
    // go with the core, so a new core neither counts twice nor keeps the
    // old storage open.
    void Destroy(const CoreContext&) override {
        if (bus_) bus_->Unsubscribe(ids_);
        ids_.clear();
        accounter_.reset();
    }
    void AddSender(const Sender& sender) override {
        if (accounter_) accounter_->AddSender(sender);
    }
    size_t SenderCount() const override { return accounter_ ? accounter_->SenderCount() : 0; }
    bool Subscribe(const std::string& pattern, unsigned flags) override {
        if (!accounter_) return false;
        utils::mbus::SbsId id = accounter_->Subscribe(pattern, flags);
        if (!id.IsValid()) return false;
        ids_.push_back(std::move(id));
        return true;
    }

private:
    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    boost::shared_ptr<cc_msg::MsgAccounter> accounter_;
    std::vector<utils::mbus::SbsId> ids_;
};

const BuiltInModule kEventStorage(Place::kEventStorage,
                                  [](const CoreContext&) { return std::make_shared<EventStoragePlace>(); });
const BuiltInModule kMsgAccounter(Place::kMsgAccounter,
                                  [](const CoreContext&) { return std::make_shared<AccounterPlace>(); });

}  // namespace
}  // namespace CamCore
