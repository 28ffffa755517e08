// The "local_event_storage" plugin: pages of stored events for clients that
// walk the store by sequence position.
#include "event_storage/event_storage_plugin.h"

#include <boost/bind/bind.hpp>

#include <cc_jsoncmd/json_cmd.h>

#define PLUGIN_LOG(sev) ORV_LOG(ccdll_eventstorage_sqlite, ::orvlog::sev) << "<plugin> "

namespace cc_event_storage {

const size_t SqliteEventStoragePlugin::kMaxReplySize = 130048;
const size_t SqliteEventStoragePlugin::kMaxKeptStringSize = 1024;

namespace {

size_t CountQuotes(const std::string& s, size_t from) {
    size_t n = 0;
    for (size_t i = from; i < s.size(); ++i)
        if (s[i] == '"') ++n;
    return n;
}

// Drops the long strings (pictures travel as Base64 text) of a value.
bool StripLongStrings(Json::Value& v, size_t limit) {
    bool stripped = false;
    if (v.isObject()) {
        for (const std::string& name : v.getMemberNames()) {
            Json::Value& m = v[name];
            if (m.isString() && m.asString().size() > limit) {
                v.removeMember(name);
                stripped = true;
            } else {
                stripped = StripLongStrings(m, limit) || stripped;
            }
        }
    } else if (v.isArray()) {
        for (Json::Value::ArrayIndex i = 0; i < v.size(); ++i) {
            if (v[i].isString() && v[i].asString().size() > limit) {
                v[i] = Json::Value();
                stripped = true;
            } else {
                stripped = StripLongStrings(v[i], limit) || stripped;
            }
        }
    }
    return stripped;
}

// The details of a stored payload: "event_data" of a cloud-format event; a
// cloud-format event without it (a camera's own data, posted as it came)
// gives its members besides the envelope; any other object is the details.
Json::Value EventDataOf(Json::Value&& payload) {
    Json::Value details;
    if (!payload.isObject()) return details;
    if (!cc_msg::IsCloudFmtMsg(payload)) {
        details.swap(payload);
        return details;
    }
    Json::Value* inner = payload.isMember("event_data") ? &payload["event_data"] : nullptr;
    if (inner && inner->isObject()) {
        details.swap(*inner);
        return details;
    }
    details.swap(payload);
    for (const char* envelope : {"cloud_fmt", "type", "subtype", "ts", "camera", "chain_id", "event_data", "seqNum",
                                 "seqGen", "seq_number", "seq_generation"})
        details.removeMember(envelope);
    return details.empty() ? Json::Value() : details;
}

struct Row {
    long long id = 0;
    std::string type, subtype, chainId;
    long long camera = -1;
    long long ts = 0;
    Json::Value eventData;  // null when none
};

// One event object, appended to out.
void WriteRow(std::string& out, const Row& r, bool truncated) {
    out += "{\"seq_number\":";
    out += std::to_string(r.id);
    out += ",\"type\":";
    out += CompactJson(Json::Value(r.type));
    if (!r.subtype.empty()) {
        out += ",\"subtype\":";
        out += CompactJson(Json::Value(r.subtype));
    }
    if (r.camera >= 0) {
        out += ",\"camera\":";
        out += std::to_string(r.camera);
    }
    out += ",\"ts\":";
    out += std::to_string(r.ts);
    if (r.eventData.isObject()) {
        out += ",\"event_data\":";
        out += CompactJson(r.eventData);
    }
    if (!r.chainId.empty()) {
        out += ",\"chain_id\":";
        out += CompactJson(Json::Value(r.chainId));
    }
    if (truncated) out += ",\"truncated\":true";
    out += '}';
}

}  // namespace

SqliteEventStoragePlugin::SqliteEventStoragePlugin(const boost::weak_ptr<SqliteEventStorage>& storage)
    : storage_(storage) {}

bool SqliteEventStoragePlugin::run(const std::string& method, const Json::Value& args, std::string* reply) {
    boost::shared_ptr<SqliteEventStorage> storage = storage_.lock();
    if (!storage || method != "GET" || !reply) {
        PLUGIN_LOG(Error) << "Incorrect conditions for invoking of plugin";
        return false;
    }
    Json::Value query;
    int pageSize = 0;
    try {
        if (!args.isNull() && !args.isObject()) throw std::runtime_error("the arguments are not a JSON object");
        pageSize = args.isObject() ? Extract<int>(args["limit"]) : 0;
        query = args.isObject() ? args : Json::Value(Json::objectValue);
        // One row more than a page shows whether more events follow.
        if (pageSize > 0) query["limit"] = pageSize < INT32_MAX ? pageSize + 1 : pageSize;
    } catch (const std::exception& e) {
        PLUGIN_LOG(Error) << "Get args failed: " << e.what();
        return false;
    }
    std::string text;
    if (!storage->LoadExt(query, boost::bind(&SqliteEventStoragePlugin::SerializeEvents, this,
                                             boost::placeholders::_1, pageSize, &text))) {
        PLUGIN_LOG(Error) << "Load events failed";
        return false;
    }
    reply->swap(text);
    return true;
}

void SqliteEventStoragePlugin::SerializeEvents(sqlite3xx::Statement& stmt, int pageSize, std::string* reply) {
    boost::shared_ptr<SqliteEventStorage> storage = storage_.lock();
    if (!storage) return;
    std::string text;
    text.reserve(kMaxReplySize);
    text += "{\"seq_generation\":";
    text += CompactJson(Json::Value(storage->GetStorageInfo().generation));
    text += ",\"events\":[";
    size_t quotes = CountQuotes(text, 0);
    int n = 0;
    bool haveLast = false;
    long long lastId = 0;
    bool remainder = false;
    long long remainderId = 0;
    for (;;) {
        if (pageSize > 0 && n >= pageSize) {
            remainder = stmt.Step();
            if (remainder) stmt.Column(0, &remainderId);
            break;
        }
        if (!stmt.Step()) break;
        Row r;
        stmt.Column(0, &r.id);
        if (r.id < 0) continue;
        stmt.Column(1, &r.type);
        // A row without a type is not shown, but the position moves past it.
        haveLast = true;
        lastId = r.id;
        if (r.type.empty()) continue;
        stmt.Column(2, &r.subtype);
        stmt.Column(3, &r.camera);
        stmt.Column(4, &r.ts);
        std::string data;
        stmt.Column(5, &data);
        r.eventData = EventDataOf(ParseStoredEventData(data).payload);
        stmt.Column(6, &r.chainId);

        const size_t before = text.size();
        if (n > 0) text += ',';
        WriteRow(text, r, false);
        // The closing "]}" and the next position fit in the 50 spare bytes.
        const size_t q = CountQuotes(text, before);
        if (text.size() + quotes + q + 50 <= kMaxReplySize) {
            quotes += q;
            ++n;
            continue;
        }
        text.resize(before);
        if (n > 0) {
            // The next page begins with this event.
            remainder = true;
            remainderId = r.id;
            break;
        }
        // Too large for any page: it goes alone, without its pictures.
        StripLongStrings(r.eventData, kMaxKeptStringSize);
        WriteRow(text, r, true);
        if (text.size() + quotes + CountQuotes(text, before) + 50 > kMaxReplySize) {
            text.resize(before);
            r.eventData = Json::Value();
            WriteRow(text, r, true);
        }
        ++n;
        break;  // the position moves past it
    }
    text += ']';
    if (remainder) {
        text += ",\"next_seq_number\":" + std::to_string(remainderId);
    } else if (haveLast) {
        text += ",\"next_seq_number\":" + std::to_string(lastId + 1);
    }
    text += '}';
    reply->swap(text);
}

std::shared_ptr<Koravel::Plugin::AbstractPlugin> SqliteEventStorage::CreatePlugin() {
    return std::make_shared<SqliteEventStoragePlugin>(self_);
}

}  // namespace cc_event_storage
