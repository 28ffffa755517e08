// The core's event storage: bus event messages kept so that clients can read
// them back in order, each with a sequence position (generation, number).
// Within one generation numbers only grow. The SQLite storage keeps events in
// a database file; the fake one keeps nothing but still numbers events.
//
// Threading: every operation may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <json/value.h>

#include <orvlog/logger.h>
#include <utils/file.h>
#include <utils/mutex.h>

namespace utils {
namespace mbus {
class Msg;
}
}  // namespace utils
namespace Koravel {
namespace Plugin {
class AbstractPlugin;
}
}  // namespace Koravel

ORV_LOG_DECLARE_LOGGER(ccdll_eventstorage);
ORV_LOG_DECLARE_LOGGER(ccdll_eventstorage_sqlite);

namespace cc_event_storage {

// The generation of an event without a stored position.
extern const char* const kZeroGeneration;  // "00000000-0000-0000-0000-000000000000"

struct StorageInfo {
    StorageInfo() = default;
    StorageInfo(int32_t v, const std::string& g) : version(v), generation(g) {}
    bool IsValid() const { return version > 0 && !generation.empty(); }

    int32_t version = 0;
    std::string generation;
};

// The "localEvents" settings of the core.
struct LocalEventsSettings {
    bool useLocalStorage = false;
    std::string dbPath;     // empty: kDefaultDbFile in workDirectory
    std::string timeLimit;  // "<n><s|m|h|d>"; empty: kDefaultTimeLimit
    // Where the server keeps its files; recorded files outside it are never
    // removed by the cleanup.
    std::string workDirectory;
};

extern const char* const kDefaultDbFile;     // "local_events.db"
extern const char* const kDefaultTimeLimit;  // "30d"

// A fresh random version-4 UUID in lower-case text.
std::string GenerateUuid();

class AbstractEventStorage {
public:
    virtual ~AbstractEventStorage() = default;
    // Stores one message. A non-null seq receives "seqNum" and "seqGen".
    virtual bool Save(const boost::shared_ptr<utils::mbus::Msg>& msg, Json::Value* seq) = 0;
    // Stores a batch; a given result vector gets one position per message.
    virtual bool Save(const std::vector<boost::shared_ptr<utils::mbus::Msg>>& msgs,
                      std::vector<Json::Value>* seqs) = 0;
    // Appends the stored events matching the query, as bus messages.
    virtual bool Load(const Json::Value& query, std::vector<boost::shared_ptr<utils::mbus::Msg>>* out) = 0;
    virtual bool IsFake() const { return false; }
    // Records a file that ages with the events and opens it (create and
    // write, plus mode); empty after an error.
    virtual std::unique_ptr<utils::File> CreateFileRecord(long long /*time*/, const std::string& /*path*/,
                                                          unsigned /*mode*/) {
        return nullptr;
    }
    virtual bool UpdateFileRecord(long long /*time*/, const std::string& /*path*/) { return false; }
    virtual StorageInfo GetStorageInfo() const = 0;
    // The plugin that answers client queries; empty when there is none.
    virtual std::shared_ptr<Koravel::Plugin::AbstractPlugin> CreatePlugin() { return nullptr; }
};

// Never empty: the SQLite storage when asked for and it opens, else the fake.
boost::shared_ptr<AbstractEventStorage> CreateStorageInstance(const LocalEventsSettings& settings);

class FakeEventStorage : public AbstractEventStorage {
public:
    class SeqGenerator {
    public:
        SeqGenerator();
        // Gives the value a new position unless it holds both members.
        void InjectSeqValuesTo(Json::Value& value);
        // For tests of the generation change.
        void SetCounter(int64_t counter);

    private:
        utils::ThreadMutex mutex_;
        std::string generation_;
        int64_t counter_ = -1;
    };

    bool Save(const boost::shared_ptr<utils::mbus::Msg>& msg, Json::Value* seq) override;
    bool Save(const std::vector<boost::shared_ptr<utils::mbus::Msg>>& msgs, std::vector<Json::Value>* seqs) override;
    bool Load(const Json::Value&, std::vector<boost::shared_ptr<utils::mbus::Msg>>*) override { return true; }
    bool IsFake() const override { return true; }
    StorageInfo GetStorageInfo() const override { return StorageInfo(); }

    SeqGenerator& Generator() { return generator_; }

private:
    SeqGenerator generator_;
};

}  // namespace cc_event_storage
