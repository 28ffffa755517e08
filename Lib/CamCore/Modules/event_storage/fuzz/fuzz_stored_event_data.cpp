// A stored row whose "data" text is anything (a damaged or foreign file):
// loading it as messages and paging it through the plugin must not crash.
// Where paging copies the details from the text as they are, they must be
// the very bytes that parsing and writing them again gives.
#include <sqlite3.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <event_storage/event_storage_plugin.h>
#include <event_storage/sqlite_event_storage.h>
#include <utils/json_text.h>
#include <utils/mbus/msg.h>
#include <utils/mbus/params.h>

namespace {

struct Db {
    Db() {
        char tmpl[] = "/tmp/fuzz_stored_event_data.XXXXXX";
        dir = mkdtemp(tmpl);
        cc_event_storage::LocalEventsSettings settings;
        settings.useLocalStorage = true;
        settings.dbPath = dir + "/events.db";
        settings.timeLimit = "0s";
        storage = cc_event_storage::SqliteEventStorage::Create(settings);
        sqlite3_open(settings.dbPath.c_str(), &raw);
        // The rows are scratch: no waiting for the disk.
        sqlite3_exec(raw, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(raw, "INSERT INTO events (type, camera, time, data) VALUES ('orv.vca.x', 65536, 1, ?)", -1,
                           &insert, nullptr);
        std::atexit([] { std::system(("rm -rf " + Get().dir).c_str()); });
    }
    // Never destroyed: the folder goes at exit, after the last run.
    static Db& Get() {
        static Db* db = new Db;
        return *db;
    }
    std::string dir;
    boost::shared_ptr<cc_event_storage::SqliteEventStorage> storage;
    sqlite3* raw = nullptr;
    sqlite3_stmt* insert = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Db& db = Db::Get();
    const std::string text(reinterpret_cast<const char*>(data), size);
    cc_event_storage::ParseStoredEventData(text);
    size_t begin = 0, end = 0;
    if (cc_event_storage::LocateCompactEventDetails(text.data(), text.size(), &begin, &end)) {
        const Json::Value details = cc_event_storage::StoredEventDetails(text.data(), text.size());
        const std::string parsed = details.isObject() ? utils::CompactJson(details) : std::string();
        if (parsed != text.substr(begin, end - begin)) {
            std::fprintf(stderr, "copied details differ: [%s] parsed [%s]\n", text.substr(begin, end - begin).c_str(),
                         parsed.c_str());
            std::abort();
        }
    }
    sqlite3_exec(db.raw, "DELETE FROM events", nullptr, nullptr, nullptr);
    sqlite3_reset(db.insert);
    sqlite3_bind_text(db.insert, 1, text.data(), int(text.size()), SQLITE_TRANSIENT);
    sqlite3_step(db.insert);
    std::vector<boost::shared_ptr<utils::mbus::Msg>> out;
    db.storage->Load(Json::Value(), &out);
    std::string reply;
    db.storage->CreatePlugin()->run("GET", Json::Value(Json::objectValue), &reply);
    return 0;
}
