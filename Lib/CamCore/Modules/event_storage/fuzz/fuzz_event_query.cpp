// Plugin arguments as a client sends them (any JSON): the select must bind
// one value per placeholder, and the plugin must answer without crashing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <json/reader.h>

#include <event_storage/event_storage_plugin.h>
#include <event_storage/sqlite_event_storage.h>
#include <utils/mbus/msg.h>
#include <utils/mbus/params.h>

namespace {

boost::shared_ptr<cc_event_storage::SqliteEventStorage> Storage() {
    static boost::shared_ptr<cc_event_storage::SqliteEventStorage> s = [] {
        cc_event_storage::LocalEventsSettings settings;
        settings.useLocalStorage = true;
        settings.dbPath = ":memory:";
        settings.timeLimit = "0s";
        auto storage = cc_event_storage::SqliteEventStorage::Create(settings);
        for (int i = 0; i < 5; ++i) {
            Json::Value p;
            p["ts"] = i;
            storage->Save(utils::mbus::MakeMsg("orv.vca.x.s#65536", std::move(p), utils::mbus::MsgParams()), nullptr);
        }
        return storage;
    }();
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    Json::Value args;
    std::string errors;
    const char* text = reinterpret_cast<const char*>(data);
    if (!reader->parse(text, text + size, &args, &errors)) return 0;
    try {
        const cc_event_storage::EventSelect select = cc_event_storage::BuildEventSelect(args, "gen");
        size_t marks = 0;
        for (char c : select.sql) marks += c == '?';
        if (marks != select.params.size()) std::abort();
        if (select.sql.find_first_of("';\"") != std::string::npos) std::abort();
    } catch (const std::exception&) {
    }
    std::string reply;
    Storage()->CreatePlugin()->run("GET", args, &reply);
    return 0;
}
