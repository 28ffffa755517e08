// Stored "data" texts and page replies stay byte for byte what they have
// always been, for ordinary and odd events alike: the texts below were taken
// from the storage as it wrote and paged them before saving and paging were
// made faster. One page differs on purpose: a row nested deeper than the JSON
// reader takes used to fail every page that held it; it now shows no details.
#include <sqlite3.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <kvtest/kvtest.h>

#include <event_storage/event_storage_plugin.h>
#include <event_storage/sqlite_event_storage.h>
#include <utils/json_text.h>
#include <utils/mbus/msg.h>
#include <utils/mbus/params.h>

namespace {

Json::Value StoredTextPayload(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &v, nullptr)) << text;
    return v;
}

// An event saved from a bus message: the payload's JSON text (or a value
// made in code), the "data" text stored for it and the event of its page.
struct SavedRow {
    const char* busType;
    Json::Value payload;
    std::string stored;
    std::string event;
    // Whether paging copies its details from the stored text as they are.
    bool direct = true;
};

// A row put in by another program: the "data" text as it is in the file and
// the event of its page.
struct ForeignRow {
    std::string data;
    std::string event;
};

class StoredTextFixture : public ::testing::Test {
protected:
    void SetUp() override {
        cc_event_storage::LocalEventsSettings s;
        s.useLocalStorage = true;
        s.dbPath = dir_.file("events.db");
        s.timeLimit = "0s";
        s.workDirectory = dir_.path();
        storage_ = cc_event_storage::SqliteEventStorage::Create(s);
        ASSERT_TRUE(storage_);
        ASSERT_EQ(SQLITE_OK, sqlite3_open(s.dbPath.c_str(), &raw_));
    }
    void TearDown() override { sqlite3_close(raw_); }

    std::string StoredData(long long id) {
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(raw_, "SELECT data FROM events WHERE id = ?", -1, &st, nullptr));
        sqlite3_bind_int64(st, 1, id);
        std::string out;
        if (sqlite3_step(st) == SQLITE_ROW)
            out.assign(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), size_t(sqlite3_column_bytes(st, 0)));
        sqlite3_finalize(st);
        return out;
    }
    long long InsertForeign(const std::string& data) {
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(raw_,
                                                "INSERT INTO events (type, subtype, camera, time, data, chain_id) "
                                                "VALUES ('orv.vca.x', 'sub \"q\" é', 65536, 17, ?, 'c\\1')",
                                                -1, &st, nullptr));
        sqlite3_bind_text(st, 1, data.data(), int(data.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(SQLITE_DONE, sqlite3_step(st));
        sqlite3_finalize(st);
        return sqlite3_last_insert_rowid(raw_);
    }
    // The page of one row, with the generation written as GEN.
    std::string PageOf(long long id) {
        Json::Value args;
        args["limit"] = 1;
        args["seq_generation_hint"] = storage_->GetStorageInfo().generation;
        args["seq_number_hint"] = Json::Int64(id);
        std::string reply;
        EXPECT_TRUE(storage_->CreatePlugin()->run("GET", args, &reply));
        const std::string gen = storage_->GetStorageInfo().generation;
        const size_t at = reply.find(gen);
        if (at != std::string::npos) reply.replace(at, gen.size(), "GEN");
        return reply;
    }
    static std::string Reply(const std::string& event, long long next) {
        return "{\"seq_generation\":\"GEN\",\"events\":[" + event + "],\"next_seq_number\":" + std::to_string(next) +
               "}";
    }

    kvtest::TempDir dir_;
    boost::shared_ptr<cc_event_storage::SqliteEventStorage> storage_;
    sqlite3* raw_ = nullptr;
};

std::string NestedObjects(int depth, const std::string& inner) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "{\"d\":";
    text += inner;
    text += std::string(static_cast<size_t>(depth), '}');
    return text;
}

TEST_F(StoredTextFixture, SavedEventsAreStoredAndPagedAsBefore) {
    Json::Value odd(Json::objectValue);
    odd["type"] = "orv.vca.odd";
    odd["cloud_fmt"] = true;
    odd["event_data"]["nul"] = std::string("a\0b", 3);
    odd["event_data"]["bad utf-8"] = std::string("\xff\xfe x \xc3");
    odd["event_data"]["raw"] = "é 日本 😀";
    odd["event_data"]["ctl"] = std::string("\x01\x1f\x7f\b\f\n\r\t/\"\\");
    const std::string oddData =
        R"({"bad utf-8":"\ufffd\ufffd x \ufffd","ctl":"\u0001\u001f)" "\x7f" R"(\b\f\n\r\t/\"\\","nul":"a\u0000b",)"
        R"("raw":"\u00e9 \u65e5\u672c \ud83d\ude00"})";
    Json::Value oddName(Json::objectValue);
    oddName["\xe2\x82\xac key\n"] = 1;
    oddName["plain"] = 2;
    std::vector<SavedRow> rows = {
        {"orv.vca.tevian.face.s#65536",
         StoredTextPayload(R"({"type":"orv.vca.tevian.face","cloud_fmt":true,"camera":65536,"ts":1700000000001,
                               "event_data":{"name":"visitor 1","best_shot":{"data":"QUFB"}}})"),
         R"({"origType":"orv.vca.tevian.face.s#65536","data":{"camera":65536,"cloud_fmt":true,)"
         R"("event_data":{"best_shot":{"data":"QUFB"},"name":"visitor 1"},"ts":1700000000001,)"
         R"("type":"orv.vca.tevian.face"}})",
         R"({"seq_number":1,"type":"orv.vca.tevian.face","camera":65536,"ts":1700000000001,)"
         R"("event_data":{"best_shot":{"data":"QUFB"},"name":"visitor 1"}})"},
        {"orv.vca.numbers.s#3",
         StoredTextPayload(R"({"ts":5,"min":-9223372036854775808,"max":9223372036854775807,
                               "umax":18446744073709551615,"big":18446744073709551616,"tiny":1e-300,
                               "f":0.1,"g":0.87,"h":-0.0,"i":3.0,"j":1e20,"k":-1.5e-7,"l":123456789.125})"),
         R"({"origType":"orv.vca.numbers.s#3","data":{"big":1.8446744073709552e+19,"f":0.10000000000000001,)"
         R"("g":0.87,"h":-0.0,"i":3.0,"j":1e+20,"k":-1.4999999999999999e-07,"l":123456789.125,)"
         R"("max":9223372036854775807,"min":-9223372036854775808,"tiny":1e-300,"ts":5,"umax":18446744073709551615}})",
         R"({"seq_number":2,"type":"orv.vca.numbers","camera":3,"ts":5,"event_data":{"big":1.8446744073709552e+19,)"
         R"("f":0.10000000000000001,"g":0.87,"h":-0.0,"i":3.0,"j":1e+20,"k":-1.4999999999999999e-07,)"
         R"("l":123456789.125,"max":9223372036854775807,"min":-9223372036854775808,"tiny":1e-300,"ts":5,)"
         R"("umax":18446744073709551615}})"},
        {"orv.vca.shapes.s#3",
         StoredTextPayload(R"({"b":[],"a":{},"ab":[1,[2,{"z":null,"y":true,"x":false}],"s"],"B":"upper","_":0,
                               "a b":"blank", "":"empty name"})"),
         R"({"origType":"orv.vca.shapes.s#3","data":{"":"empty name","B":"upper","_":0,"a":{},"a b":"blank",)"
         R"("ab":[1,[2,{"x":false,"y":true,"z":null}],"s"],"b":[]}})",
         R"({"seq_number":3,"type":"orv.vca.shapes","camera":3,"ts":0,"event_data":{"":"empty name","B":"upper",)"
         R"("_":0,"a":{},"a b":"blank","ab":[1,[2,{"x":false,"y":true,"z":null}],"s"],"b":[]}})"},
        {"orv.acs.event.s#7", odd,
         R"({"origType":"orv.acs.event.s#7","data":{"cloud_fmt":true,"event_data":)" + oddData +
             R"(,"type":"orv.vca.odd"}})",
         R"({"seq_number":4,"type":"orv.vca.odd","camera":7,"ts":0,"event_data":)" + oddData + "}"},
        {"orv.acs.names.s#7", oddName, R"({"origType":"orv.acs.names.s#7","data":{"plain":2,"\u20ac key\n":1}})",
         R"({"seq_number":5,"type":"orv.acs.names","camera":7,"ts":0,"event_data":{"plain":2,"\u20ac key\n":1}})",
         false},
        // A camera's own data as a cloud-format event: the members besides the envelope.
        {"orv.acs.own.s#3",
         StoredTextPayload(R"({"cloud_fmt":true,"type":"orv.acs.own","camera":3,"ts":9,"card":"42",
                               "seqNum":5,"event_data":"not an object"})"),
         R"({"origType":"orv.acs.own.s#3","data":{"camera":3,"card":"42","cloud_fmt":true,)"
         R"("event_data":"not an object","seqNum":5,"ts":9,"type":"orv.acs.own"}})",
         R"({"seq_number":6,"type":"orv.acs.own","camera":3,"ts":9,"event_data":{"card":"42"}})", false},
        // A whole number written with a fraction is an integer camera; 3.5 is none.
        {"orv.acs.cam.s#3", StoredTextPayload(R"({"type":"orv.acs.cam","camera":3.0,"door":"front"})"),
         R"({"origType":"orv.acs.cam.s#3","data":{"camera":3.0,"door":"front","type":"orv.acs.cam"}})",
         R"({"seq_number":7,"type":"orv.acs.cam","camera":3,"ts":0,"event_data":{"door":"front"}})", false},
        {"orv.acs.nocloud.s#3", StoredTextPayload(R"({"type":"orv.acs.nocloud","camera":3.5,"door":"front"})"),
         R"({"origType":"orv.acs.nocloud.s#3","data":{"camera":3.5,"door":"front","type":"orv.acs.nocloud"}})",
         R"({"seq_number":8,"type":"orv.acs.nocloud","camera":3,"ts":0,)"
         R"("event_data":{"camera":3.5,"door":"front","type":"orv.acs.nocloud"}})", false},
        {"orv.vca.chain.s#3",
         StoredTextPayload(R"({"type":"orv.vca.chain","chain_id":"c\"1","subtype":"s\u00e9","event_data":{"k":1}})"),
         R"({"origType":"orv.vca.chain.s#3","data":{"chain_id":"c\"1","event_data":{"k":1},"subtype":"s\u00e9",)"
         R"("type":"orv.vca.chain"}})",
         R"({"seq_number":9,"type":"orv.vca.chain","subtype":"s\u00e9","camera":3,"ts":0,"event_data":{"k":1},)"
         R"("chain_id":"c\"1"})"},
        {"orv.text.s#3", Json::Value("just text"), R"({"origType":"orv.text.s#3","data":"just text"})",
         R"({"seq_number":10,"type":"orv.text","camera":3,"ts":0})"},
        {"orv.list.s#3", StoredTextPayload("[1,2,{\"a\":1}]"), R"({"origType":"orv.list.s#3","data":[1,2,{"a":1}]})",
         R"({"seq_number":11,"type":"orv.list","camera":3,"ts":0})"},
        {"orv.null", Json::Value(), R"({"origType":"orv.null","data":null})",
         R"({"seq_number":12,"type":"orv.null","ts":0})"},
        // Nested deeper than a compact text is followed, and than the reader takes.
        {"orv.deep.s#3", StoredTextPayload(NestedObjects(300, "1")),
         R"({"origType":"orv.deep.s#3","data":)" + NestedObjects(300, "1") + "}",
         R"({"seq_number":13,"type":"orv.deep","camera":3,"ts":0,"event_data":)" + NestedObjects(300, "1") + "}", false},
        {"orv.deeper.s#3", Json::Value(), R"({"origType":"orv.deeper.s#3","data":)" + NestedObjects(1200, "1") + "}",
         R"({"seq_number":14,"type":"orv.deeper","camera":3,"ts":0})", false},
    };
    // The reader stops at its depth limit: that payload is made by hand.
    Json::Value* deepest = &rows.back().payload;
    for (int i = 0; i < 1200; ++i) deepest = &(*deepest)["d"];
    *deepest = 1;
    for (const SavedRow& r : rows)
        ASSERT_TRUE(storage_->Save(utils::mbus::MakeMsg(r.busType, Json::Value(r.payload), utils::mbus::MsgParams()),
                                   nullptr));
    for (size_t i = 0; i < rows.size(); ++i) {
        const long long id = static_cast<long long>(i + 1);
        EXPECT_EQ(rows[i].stored, StoredData(id)) << rows[i].busType;
        EXPECT_EQ(Reply(rows[i].event, id + 1), PageOf(id)) << rows[i].busType;
        const std::string text = StoredData(id);
        size_t begin = 0, end = 0;
        EXPECT_EQ(rows[i].direct, cc_event_storage::LocateCompactEventDetails(text.data(), text.size(), &begin, &end))
            << rows[i].busType;
        if (rows[i].direct) {
            const Json::Value details = cc_event_storage::StoredEventDetails(text.data(), text.size());
            EXPECT_EQ(details.isObject() ? utils::CompactJson(details) : "", text.substr(begin, end - begin));
        }
    }
}

TEST_F(StoredTextFixture, ForeignRowsArePagedAsBefore) {
    // Each "data" text and the "event_data" its event shows (empty: none).
    const std::vector<ForeignRow> rows = {
        // Blanks, members out of order, a member twice.
        {R"({ "origType" : "orv.vca.x.s#65536", "data" : {"type":"orv.vca.x","cloud_fmt":true,"event_data":{"b":1,"a":2}} })",
         R"({"a":2,"b":1})"},
        {R"({"origType":"orv.vca.x.s#65536","data":{"cloud_fmt":true,"type":"orv.vca.x","event_data":{"b":1,"a":2}}})",
         R"({"a":2,"b":1})"},
        {R"({"origType":"orv.vca.x.s#65536","data":{"type":"orv.vca.x","cloud_fmt":true,"event_data":{"a":1,"a":2}}})",
         R"({"a":2})"},
        {R"({"data":{"a":1},"origType":"orv.vca.x.s#65536"})", R"({"a":1})"},
        // Escapes and numbers spelt otherwise than in the compact form.
        {R"({"origType":"orv.vca.x.s#65536","data":{"a":"\u00E9\/\u0041"}})", R"({"a":"\u00e9/A"})"},
        {R"({"origType":"orv.vca.x.s#65536","data":{"a":"é"}})", R"({"a":"\u00e9"})"},
        {R"({"origType":"orv.vca.x.s#65536","data":{"a":"\ud83d\ude00","b":"\udc00","c":"\ud83d"}})", ""},
        {R"({"origType":"orv.vca.x.s#65536","data":{"a":"\ud83d\ude00","b":"\udc00"}})",
         R"({"a":"\ud83d\ude00","b":"\ufffd"})"},
        {R"({"origType":"orv.vca.x.s#65536","data":{"a":-0,"b":01,"c":1E2,"d":1.50,"f":-1,"g":1e-7}})",
         R"({"a":0,"b":1,"c":100.0,"d":1.5,"f":-1,"g":9.9999999999999995e-08})"},
        {R"({"origType":"orv.vca.x.s#65536","data":{"a":1e400}})", ""},
        // Not the form at all.
        {R"({"origType":"orv.vca.x.s#65536","data":{"a":1}} trailing)", R"({"a":1})"},
        {R"({"origType":"orv.vca.x.s#65536","data":{"a":1})", ""},
        {R"({"origType":"","data":{"a":1}})", R"({"data":{"a":1},"origType":""})"},
        {R"({"origType":5,"data":{"a":1}})", R"({"data":{"a":1},"origType":5})"},
        {R"({"a":1})", R"({"a":1})"},
        {R"({"origType":"orv.vca.x.s#65536","data":{"a":tru}})", ""},
        {"not json", ""},
        {"", ""},
        {"\xef\xbb\xbf{\"origType\":\"orv.vca.x.s#65536\",\"data\":{\"a\":1}}", R"({"a":1})"},
        {R"({"origType":"orv.vca.x.s#65536","data":{"a":1,}})", R"({"a":1})"},
    };
    for (const ForeignRow& r : rows) {
        const long long id = InsertForeign(r.data);
        const std::string event = "{\"seq_number\":" + std::to_string(id) +
                                  R"(,"type":"orv.vca.x","subtype":"sub \"q\" \u00e9","camera":65536,"ts":17)" +
                                  (r.event.empty() ? "" : ",\"event_data\":" + r.event) + R"(,"chain_id":"c\\1"})";
        EXPECT_EQ(Reply(event, id + 1), PageOf(id)) << r.data;
    }
}

}  // namespace
