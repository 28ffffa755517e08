#include "event_storage/event_storage.h"

#include <limits>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "event_storage/sqlite_event_storage.h"

ORV_LOG_DEFINE_LOGGER(ccdll_eventstorage)
ORV_LOG_DEFINE_LOGGER(ccdll_eventstorage_sqlite)

namespace cc_event_storage {

const char* const kZeroGeneration = "00000000-0000-0000-0000-000000000000";
const char* const kDefaultDbFile = "local_events.db";
const char* const kDefaultTimeLimit = "30d";

std::string GenerateUuid() {
    boost::uuids::random_generator gen;
    return boost::uuids::to_string(gen());
}

boost::shared_ptr<AbstractEventStorage> CreateStorageInstance(const LocalEventsSettings& settings) {
    if (settings.useLocalStorage) {
        if (boost::shared_ptr<SqliteEventStorage> s = SqliteEventStorage::Create(settings)) {
            ORV_LOG(ccdll_eventstorage, ::orvlog::Info) << "Created storage instance: sqlite";
            return s;
        }
    }
    ORV_LOG(ccdll_eventstorage, ::orvlog::Info)
        << "Local storage is disabled or cannot be created. Using the Fake storage instead";
    return boost::shared_ptr<AbstractEventStorage>(new FakeEventStorage());
}

FakeEventStorage::SeqGenerator::SeqGenerator() : generation_(GenerateUuid()) {}

void FakeEventStorage::SeqGenerator::SetCounter(int64_t counter) {
    utils::LockGuard<utils::ThreadMutex> lock(mutex_);
    counter_ = counter;
}

void FakeEventStorage::SeqGenerator::InjectSeqValuesTo(Json::Value& value) {
    if (value.isObject() && value.isMember("seqGen") && value.isMember("seqNum")) return;
    if (!value.isObject()) value = Json::Value(Json::objectValue);
    utils::LockGuard<utils::ThreadMutex> lock(mutex_);
    ++counter_;
    if (counter_ == std::numeric_limits<int64_t>::max()) {
        generation_ = GenerateUuid();
        counter_ = 0;
    }
    value["seqNum"] = Json::Int64(counter_);
    value["seqGen"] = generation_;
}

bool FakeEventStorage::Save(const boost::shared_ptr<utils::mbus::Msg>&, Json::Value* seq) {
    if (seq) generator_.InjectSeqValuesTo(*seq);
    return true;
}

bool FakeEventStorage::Save(const std::vector<boost::shared_ptr<utils::mbus::Msg>>& msgs,
                            std::vector<Json::Value>* seqs) {
    if (!seqs) return true;
    for (size_t i = 0; i < msgs.size(); ++i) {
        Json::Value v;
        generator_.InjectSeqValuesTo(v);
        seqs->push_back(v);
    }
    return true;
}

}  // namespace cc_event_storage
