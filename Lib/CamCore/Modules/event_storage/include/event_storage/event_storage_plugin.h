// The "local_event_storage" plugin of the SQLite event storage. Method
// "GET"; the arguments are the storage query (see sqlite_event_storage.h),
// "limit" being the page size. The reply:
//   {"seq_generation": ..., "events": [...], "next_seq_number": n}
// where "next_seq_number" is where the next page starts (absent when the
// page saw no row). An event too large for any page comes alone, without
// its pictures and with "truncated": true.
//
// Threading: run may be called from any thread; it holds the storage's lock
// while the page is written.
#pragma once

#include <boost/weak_ptr.hpp>
#include <plugins2/plugin.h>

#include "event_storage/sqlite_event_storage.h"

namespace cc_event_storage {

// The details ("event_data") an event of a page shows for its stored "data"
// text: an object, or null when it shows none.
Json::Value StoredEventDetails(const char* text, size_t size);
// Where they lie in the text, when it is in the compact form the storage
// writes: true with [*begin, *end) their compact text, an empty span when
// there are none. False when only parsing the text tells.
bool LocateCompactEventDetails(const char* text, size_t size, size_t* begin, size_t* end);
// Their compact text appended to out; false (nothing appended) when none.
bool AppendStoredEventDetails(const char* text, size_t size, std::string* out);

class SqliteEventStoragePlugin : public Koravel::Plugin::AbstractPlugin {
public:
    // The reply cap: text size + one per double quote + 50.
    static const size_t kMaxReplySize;
    // Strings longer than this are dropped from an event that is too large.
    static const size_t kMaxKeptStringSize;

    explicit SqliteEventStoragePlugin(const boost::weak_ptr<SqliteEventStorage>& storage);
    bool run(const std::string& method, const Json::Value& args, std::string* reply) override;
    void SerializeEvents(sqlite3xx::Statement& stmt, int pageSize, std::string* reply);

private:
    boost::weak_ptr<SqliteEventStorage> storage_;
};

}  // namespace cc_event_storage
