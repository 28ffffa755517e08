// The "local_event_storage" plugin: pages of stored events for clients that
// walk the store by sequence position.
#include "event_storage/event_storage_plugin.h"

#include <sqlite3.h>

#include <cstring>
#include <string_view>

#include <boost/bind/bind.hpp>

#include <cc_jsoncmd/json_cmd.h>
#include <utils/json_text.h>

#define PLUGIN_LOG(sev) ORV_LOG(ccdll_eventstorage_sqlite, ::orvlog::sev) << "<plugin> "

namespace cc_event_storage {

const size_t SqliteEventStoragePlugin::kMaxReplySize = 130048;
const size_t SqliteEventStoragePlugin::kMaxKeptStringSize = 1024;

namespace {

size_t CountQuotes(const std::string& s, size_t from) {
    size_t n = 0;
    const char* p = s.data() + from;
    const char* const end = s.data() + s.size();
    while ((p = static_cast<const char*>(std::memchr(p, '"', static_cast<size_t>(end - p))))) {
        ++n;
        ++p;
    }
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

// The columns of a row, as SQLite holds them until the next step.
struct Row {
    long long id = 0;
    std::string_view type, subtype, data, chainId;
    long long camera = -1;
    long long ts = 0;
};

std::string_view TextColumn(sqlite3_stmt* stmt, int index) {
    const unsigned char* text = sqlite3_column_text(stmt, index);
    if (!text) return std::string_view();
    return std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(stmt, index)));
}

void AppendString(std::string& out, std::string_view s) { utils::AppendJsonString(s.data(), s.size(), &out); }

// One event object, appended to out. Its details come from the stored text,
// or from the given value when there is one.
void WriteRow(std::string& out, const Row& r, const Json::Value* details, bool truncated) {
    out += "{\"seq_number\":";
    out += std::to_string(r.id);
    out += ",\"type\":";
    AppendString(out, r.type);
    if (!r.subtype.empty()) {
        out += ",\"subtype\":";
        AppendString(out, r.subtype);
    }
    if (r.camera >= 0) {
        out += ",\"camera\":";
        out += std::to_string(r.camera);
    }
    out += ",\"ts\":";
    out += std::to_string(r.ts);
    const size_t mark = out.size();
    out += ",\"event_data\":";
    bool shown = false;
    if (details) {
        shown = details->isObject();
        if (shown) utils::AppendCompactJson(*details, &out);
    } else {
        shown = AppendStoredEventDetails(r.data.data(), r.data.size(), &out);
    }
    if (!shown) out.resize(mark);
    if (!r.chainId.empty()) {
        out += ",\"chain_id\":";
        AppendString(out, r.chainId);
    }
    if (truncated) out += ",\"truncated\":true";
    out += '}';
}

}  // namespace

bool LocateCompactEventDetails(const char* text, size_t size, size_t* begin, size_t* end) {
    using Reader = CompactJsonReader;
    static const char kHead[] = "{\"origType\":";
    static const char kData[] = ",\"data\":";
    const char* const stop = text + size;
    if (size < sizeof(kHead) || std::memcmp(text, kHead, sizeof(kHead) - 1) != 0 || stop[-1] != '}') return false;
    const char* const origType = text + sizeof(kHead) - 1;
    const char* p = Reader::SkipString(origType, stop);
    // An empty "origType" makes the whole text the payload.
    if (!p || p - origType <= 2) return false;
    if (stop - p < static_cast<long>(sizeof(kData) - 1) || std::memcmp(p, kData, sizeof(kData) - 1) != 0) return false;
    const char* const payload = p + sizeof(kData) - 1;
    const char* const payloadEnd = stop - 1;
    *begin = *end = 0;
    if (payload == payloadEnd) return false;
    if (*payload != '{') return Reader::SkipValue(payload, payloadEnd) == payloadEnd;  // no details
    struct Span {
        const char* p = nullptr;
        const char* end = nullptr;
        bool Is(char first) const { return p && *p == first; }
    } cloudFmt, type, eventData, subtype, camera, chainId;
    const char* const objectEnd =
        Reader::ForEachMember(payload, payloadEnd, [&](const char* name, const char* nameEnd, const char* v,
                                                       const char* vEnd) {
            const std::string_view n(name, static_cast<size_t>(nameEnd - name));
            Span* s = n == "cloud_fmt" ? &cloudFmt
                      : n == "type"    ? &type
                      : n == "event_data" ? &eventData
                      : n == "subtype" ? &subtype
                      : n == "camera"  ? &camera
                      : n == "chain_id" ? &chainId
                                        : nullptr;
            if (s) {
                s->p = v;
                s->end = vEnd;
            }
        });
    if (objectEnd != payloadEnd) return false;
    // Whether the payload is a cloud-format event, as cc_msg::IsCloudFmtMsg reads it.
    bool cloud = false;
    if (cloudFmt.Is('t')) {
        cloud = true;
    } else if (!type.Is('"')) {
        cloud = false;
    } else if (eventData.Is('{') || subtype.Is('"')) {
        cloud = true;
    } else if (camera.p && (camera.Is('-') || (*camera.p >= '0' && *camera.p <= '9'))) {
        // A whole number written as a real one counts as an integer too.
        if (std::string_view(camera.p, static_cast<size_t>(camera.end - camera.p)).find_first_of(".eE") !=
            std::string_view::npos)
            return false;
        cloud = Reader::IsInt(camera.p, camera.end) || chainId.Is('"');
    } else {
        cloud = chainId.Is('"');
    }
    if (!cloud) {
        *begin = static_cast<size_t>(payload - text);
        *end = static_cast<size_t>(payloadEnd - text);
        return true;
    }
    if (!eventData.Is('{')) return false;  // the members besides the envelope: picked from the parsed value
    *begin = static_cast<size_t>(eventData.p - text);
    *end = static_cast<size_t>(eventData.end - text);
    return true;
}

Json::Value StoredEventDetails(const char* text, size_t size) {
    Json::Value details = EventDataOf(ParseStoredEventData(text, size).payload);
    return details.isObject() ? details : Json::Value();
}

bool AppendStoredEventDetails(const char* text, size_t size, std::string* out) {
    size_t begin = 0, end = 0;
    if (LocateCompactEventDetails(text, size, &begin, &end)) {
        // Already the compact text that writing the parsed value would give.
        out->append(text + begin, end - begin);
        return begin != end;
    }
    const Json::Value details = StoredEventDetails(text, size);
    if (!details.isObject()) return false;
    utils::AppendCompactJson(details, out);
    return true;
}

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
    const std::string generation = storage->GetStorageInfo().generation;
    utils::AppendJsonString(generation.data(), generation.size(), &text);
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
        sqlite3_stmt* const st = stmt.GetNativeHandle();
        Row r;
        r.id = sqlite3_column_int64(st, 0);
        if (r.id < 0) continue;
        r.type = TextColumn(st, 1);
        // A row without a type is not shown, but the position moves past it.
        haveLast = true;
        lastId = r.id;
        if (r.type.empty()) continue;
        r.subtype = TextColumn(st, 2);
        r.camera = sqlite3_column_int64(st, 3);
        r.ts = sqlite3_column_int64(st, 4);
        r.data = TextColumn(st, 5);
        r.chainId = TextColumn(st, 6);

        const size_t before = text.size();
        if (n > 0) text += ',';
        WriteRow(text, r, nullptr, false);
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
        Json::Value details = StoredEventDetails(r.data.data(), r.data.size());
        StripLongStrings(details, kMaxKeptStringSize);
        WriteRow(text, r, &details, true);
        if (text.size() + quotes + CountQuotes(text, before) + 50 > kMaxReplySize) {
            text.resize(before);
            WriteRow(text, r, &Json::Value::nullSingleton(), true);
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
