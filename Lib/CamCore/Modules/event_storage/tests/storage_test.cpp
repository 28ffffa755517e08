// The event storage against real SQLite files, seeded and inspected with the
// sqlite3 program, and locked by another process (python3's sqlite3).
#include <unistd.h>

#include <limits>
#include <set>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <kvtest/kvtest.h>

#include <event_storage/event_storage.h>
#include <event_storage/event_storage_plugin.h>
#include <event_storage/sqlite_event_storage.h>
#include <utils/file_ops.h>
#include <utils/mbus/msg.h>
#include <utils/mbus/params.h>
#include <utils/time.h>

using cc_event_storage::LocalEventsSettings;
using cc_event_storage::SqliteEventStorage;

namespace {

std::string Sql(const std::string& db, const std::string& sql) {
    std::string out;
    EXPECT_EQ(0, kvtest::Run({kvtest::FindProgram("sqlite3"), "-cmd", ".timeout 10000", db, sql}, &out)) << sql << "\n" << out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

Json::Value JsonOf(const std::string& text) {
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
}

boost::shared_ptr<utils::mbus::Msg> Msg(const std::string& type, const Json::Value& payload) {
    return utils::mbus::MakeMsg(type, Json::Value(payload), utils::mbus::MsgParams());
}

struct StorageFixture : ::testing::Test {
    // Without a cleanup unless asked: the rows of the tests are from 1970.
    LocalEventsSettings Settings(const std::string& timeLimit = "0s") const {
        LocalEventsSettings s;
        s.useLocalStorage = true;
        s.dbPath = db;
        s.timeLimit = timeLimit;
        s.workDirectory = dir.path();
        return s;
    }
    boost::shared_ptr<SqliteEventStorage> Open(const std::string& timeLimit = "0s") const {
        return SqliteEventStorage::Create(Settings(timeLimit));
    }
    std::string Page(SqliteEventStorage& s, const Json::Value& args) {
        std::string reply;
        EXPECT_TRUE(s.CreatePlugin()->run("GET", args, &reply)) << args.toStyledString();
        return reply;
    }

    kvtest::TempDir dir;
    std::string db = dir.file("events.db");
};

TEST_F(StorageFixture, NewFileLayoutPositionsAndGenerationSurviveAReopen) {
    std::string generation;
    {
        auto s = Open();
        ASSERT_TRUE(s);
        ASSERT_TRUE(s->GetStorageInfo().IsValid());
        generation = s->GetStorageInfo().generation;
        Json::Value seq;
        ASSERT_TRUE(s->Save(Msg("orv.vca.line_detection.event.s#3", Json::Value()), &seq));
        EXPECT_EQ(1, seq["seqNum"].asInt64());
        EXPECT_EQ(generation, seq["seqGen"].asString());
        ASSERT_TRUE(s->Save(Msg("orv.acs.event", Json::Value()), &seq));
        EXPECT_EQ(2, seq["seqNum"].asInt64());
    }
    EXPECT_EQ("events|events_index|files|files_index|sqlite_autoindex_files_1|sqlite_sequence|version",
              Sql(db, "SELECT group_concat(name, '|') FROM (SELECT name FROM sqlite_master ORDER BY name);"));
    EXPECT_EQ("1|" + generation, Sql(db, "SELECT * FROM version;"));
    // Rows deleted by hand: numbers still grow, the generation stays.
    Sql(db, "DELETE FROM events;");
    auto s = Open();
    ASSERT_TRUE(s);
    EXPECT_EQ(generation, s->GetStorageInfo().generation);
    Json::Value seq;
    ASSERT_TRUE(s->Save(Msg("orv.acs.event", Json::Value()), &seq));
    EXPECT_EQ(3, seq["seqNum"].asInt64());
    std::vector<Json::Value> batch;
    ASSERT_TRUE(s->Save({Msg("a", Json::Value()), Msg("b", Json::Value())}, &batch));
    // The positions outlive the storage.
    s.reset();
    ASSERT_EQ(2u, batch.size());
    EXPECT_EQ(4, batch[0]["seqNum"].asInt64());
    EXPECT_EQ(5, batch[1]["seqNum"].asInt64());
    EXPECT_EQ(generation, batch[1]["seqGen"].asString());
}

TEST_F(StorageFixture, AnotherLayoutVersionIsRelabelledAndAnEmptyGenerationReplaced) {
    Sql(db, "CREATE TABLE version (version INTEGER, generation TEXT); INSERT INTO version VALUES (5, 'gen-x');");
    {
        auto s = Open();
        ASSERT_TRUE(s);
        EXPECT_EQ(1, s->GetStorageInfo().version);
        EXPECT_EQ("gen-x", s->GetStorageInfo().generation);
    }
    EXPECT_EQ("1|gen-x", Sql(db, "SELECT * FROM version;"));
    Sql(db, "UPDATE version SET generation = '';");
    auto s = Open();
    ASSERT_TRUE(s);
    EXPECT_EQ(36u, s->GetStorageInfo().generation.size());
    EXPECT_EQ("1|" + s->GetStorageInfo().generation, Sql(db, "SELECT * FROM version;"));
    // A generation with a NUL in it comes whole in the positions.
    s.reset();
    Sql(db, "UPDATE version SET generation = 'g' || char(0) || 'x';");
    s = Open();
    ASSERT_TRUE(s);
    Json::Value seq;
    ASSERT_TRUE(s->Save(Msg("orv.acs.event", Json::Value()), &seq));
    EXPECT_EQ(std::string("g\0x", 3), seq["seqGen"].asString());
}

TEST_F(StorageFixture, RowsTakeTheirColumnsFromTheMessage) {
    auto s = Open();
    ASSERT_TRUE(s);
    Json::Value ts;
    ts["ts"] = 1000;
    ASSERT_TRUE(s->Save(Msg("orv.vca.line_detection.event.s#3", ts), nullptr));
    Json::Value cloud;
    cloud["type"] = "orv.acs.event";
    cloud["subtype"] = "door";
    cloud["camera"] = 7;
    cloud["chain_id"] = "c-1";
    cloud["event_data"]["card"] = "42";
    cloud["ts"] = "1000";  // not an integer: no time
    ASSERT_TRUE(s->Save(Msg("orv.acs.event.s#3", cloud), nullptr));
    Json::Value fraction;
    fraction["ts"] = 1000.5;
    ASSERT_TRUE(s->Save(Msg("orv.pir", fraction), nullptr));
    const std::string rows = Sql(db,
        "SELECT type, ifnull(subtype, 'NULL'), camera, ifnull(time, 'NULL'), ifnull(chain_id, 'NULL') "
        "FROM events ORDER BY id;");
    EXPECT_EQ("orv.vca.line_detection.event|NULL|3|1000|NULL\norv.acs.event|door|7|NULL|c-1\norv.pir|NULL|-1|NULL|NULL",
              rows);
    const Json::Value data = JsonOf(Sql(db, "SELECT data FROM events WHERE id = 1;"));
    EXPECT_EQ("orv.vca.line_detection.event.s#3", data["origType"].asString());
    EXPECT_EQ(1000, data["data"]["ts"].asInt());

    // Loading rebuilds the messages, with their positions in the payload.
    std::vector<boost::shared_ptr<utils::mbus::Msg>> out;
    ASSERT_TRUE(s->Load(Json::Value(), &out));
    ASSERT_EQ(3u, out.size());
    EXPECT_EQ("orv.vca.line_detection.event.s#3", std::string(out[0]->GetType()));
    EXPECT_EQ(1, out[0]->GetJsonData()["seqNum"].asInt());
    EXPECT_EQ(s->GetStorageInfo().generation, out[1]->GetJsonData()["seqGen"].asString());
    EXPECT_EQ("42", out[1]->GetJsonData()["event_data"]["card"].asString());
}

TEST_F(StorageFixture, QueriesBindTheirMembersAndRefuseEverythingElse) {
    auto s = Open();
    ASSERT_TRUE(s);
    for (int i = 1; i <= 10; ++i) {
        Json::Value p;
        p["ts"] = i * 100;
        ASSERT_TRUE(s->Save(Msg("orv.vca.x", p), nullptr));
    }
    const std::string gen = s->GetStorageInfo().generation;
    auto ids = [&](const Json::Value& q) {
        std::vector<boost::shared_ptr<utils::mbus::Msg>> out;
        if (!s->Load(q, &out)) return std::string("failed");
        std::string r;
        for (auto& m : out) r += (r.empty() ? "" : ",") + std::to_string(m->GetJsonData()["seqNum"].asInt());
        return r;
    };
    const struct {
        const char* query;
        std::string expect;
    } cases[] = {
        {"{}", "1,2,3,4,5,6,7,8,9,10"},
        {"{\"begin\": 0, \"end\": 0}", "1,2,3,4,5,6,7,8,9,10"},
        {"{\"begin\": 300, \"end\": \"600\"}", "3,4,5"},
        {"{\"limit\": \"5\"}", "1,2,3,4,5"},
        {"{\"limit\": -3}", "1,2,3,4,5,6,7,8,9,10"},
        {"{\"limit\": \"5x\"}", "failed"},
        {"{\"limit\": 1e12}", "failed"},
        {"{\"limit\": true}", "failed"},
        {"{\"seq_number_hint\": \"99999999999999999999\"}", "failed"},
        {"{\"seq_generation_hint\": \"other\", \"seq_number_hint\": 8}", "1,2,3,4,5,6,7,8,9,10"},
        {"{\"seq_generation_hint\": 5, \"seq_number_hint\": 8}", "failed"},
        {"[1, 2]", "failed"},
        {"\"ORDER BY id ASC\"", "failed"},
        {"{\"begin\": \"1; DROP TABLE events\"}", "failed"},
        {"{\"end\": \"0 OR 1=1\"}", "failed"},
        {"{\"limit\": \"1 UNION SELECT * FROM version\"}", "failed"},
        {"{\"seq_number_hint\": \"0) OR (1=1\"}", "failed"},
        {"{\"seq_generation_hint\": \"' OR '1'='1\", \"seq_number_hint\": 9}", "1,2,3,4,5,6,7,8,9,10"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expect, ids(JsonOf(c.query))) << c.query;
    Json::Value hint;
    hint["seq_generation_hint"] = gen;
    hint["seq_number_hint"] = 8;
    EXPECT_EQ("8,9,10", ids(hint));
    hint["seq_number_hint"] = -4;
    EXPECT_EQ("1,2,3,4,5,6,7,8,9,10", ids(hint));
    // The tables are intact after every attempt.
    EXPECT_EQ("10|1", Sql(db, "SELECT (SELECT count(*) FROM events), (SELECT count(*) FROM version);"));
}

TEST_F(StorageFixture, ALockedDatabaseFailsTheSaveCleanlyAndWorksAfterRelease) {
    auto s = Open();
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->Save(Msg("orv.acs.event", Json::Value()), nullptr));
    const std::string ready = dir.file("locked"), release = dir.file("release");
    kvtest::Process holder({kvtest::DebianPython(), "-c",
                            "import sqlite3, sys, os, time\n"
                            "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                            "c.execute('BEGIN IMMEDIATE')\n"
                            "c.execute(\"INSERT INTO events (type) VALUES ('other')\")\n"
                            "open(sys.argv[2], 'w').close()\n"
                            "while not os.path.exists(sys.argv[3]): time.sleep(0.02)\n"
                            "c.execute('COMMIT')\n",
                            db, ready, release});
    ASSERT_TRUE(kvtest::WaitUntil([&] { return access(ready.c_str(), F_OK) == 0 || !holder.Running(); },
                                  std::chrono::seconds(20)));
    ASSERT_EQ(0, access(ready.c_str(), F_OK));
    Json::Value seq;
    EXPECT_FALSE(s->Save(Msg("orv.acs.event", Json::Value()), &seq));
    EXPECT_TRUE(seq.isNull());
    std::vector<Json::Value> batch;
    EXPECT_FALSE(s->Save({Msg("a", Json::Value())}, &batch));
    EXPECT_TRUE(batch.empty());
    // A load waits for no writer.
    std::vector<boost::shared_ptr<utils::mbus::Msg>> out;
    EXPECT_TRUE(s->Load(Json::Value(), &out));
    EXPECT_EQ(1u, out.size());
    kvtest::WriteFile(release, "");
    EXPECT_EQ(0, holder.Wait(std::chrono::seconds(20)));
    ASSERT_TRUE(s->Save(Msg("orv.acs.event", Json::Value()), &seq));
    EXPECT_EQ(3, seq["seqNum"].asInt());  // after the other process's row
}

TEST_F(StorageFixture, ABatchThatFailsHalfwayStoresNothingAndTheNextOneWorks) {
    auto s = Open();
    ASSERT_TRUE(s);
    std::vector<Json::Value> seqs;
    ASSERT_TRUE(s->Save({Msg("orv.acs.event", Json::Value())}, &seqs));
    ASSERT_EQ(1u, seqs.size());
    // The second message is missing: the first one's row goes back with the
    // batch, and the positions already held stay as they were.
    EXPECT_FALSE(s->Save({Msg("orv.acs.event", Json::Value()), nullptr}, &seqs));
    ASSERT_EQ(1u, seqs.size());
    EXPECT_EQ(1, seqs[0]["seqNum"].asInt());
    EXPECT_EQ("1", Sql(db, "SELECT count(*) FROM events;"));
    ASSERT_TRUE(s->Save({Msg("orv.acs.event", Json::Value()), Msg("orv.pir", Json::Value())}, &seqs));
    ASSERT_EQ(3u, seqs.size());
    EXPECT_EQ(seqs[0]["seqNum"].asInt64() + 2, seqs[2]["seqNum"].asInt64());
    EXPECT_EQ("orv.acs.event\norv.acs.event\norv.pir", Sql(db, "SELECT type FROM events ORDER BY id;"));
}

// A batch is stored in runs of rows whose texts are made before they are
// inserted: every row of a batch whose texts cross several runs is what
// saving its message alone stores.
TEST_F(StorageFixture, ABatchOfLongAndShortEventsStoresWhatSingleSavesStore) {
    std::vector<boost::shared_ptr<utils::mbus::Msg>> batch;
    for (int i = 0; i < 12; ++i) {
        Json::Value p;
        p["ts"] = 1000 + i;
        p["blob"] = std::string(size_t(i % 4 == 1 ? 40000 : i % 4 == 3 ? 70000 : 10), char('a' + i));
        if (i % 3 == 0) {
            p["cloud_fmt"] = true;
            p["type"] = "orv.acs.event";
            p["subtype"] = "door " + std::to_string(i);
            p["chain_id"] = "c-" + std::to_string(i);
            p["camera"] = i;
        }
        batch.push_back(Msg("orv.vca.batch.s#" + std::to_string(i + 1), p));
    }
    auto s = Open();
    ASSERT_TRUE(s);
    std::vector<Json::Value> seqs;
    ASSERT_TRUE(s->Save(batch, &seqs));
    ASSERT_EQ(batch.size(), seqs.size());
    for (size_t i = 0; i < seqs.size(); ++i) EXPECT_EQ(Json::Int64(i + 1), seqs[i]["seqNum"].asInt64());
    LocalEventsSettings single = Settings();
    single.dbPath = dir.file("single.db");
    auto one = SqliteEventStorage::Create(single);
    ASSERT_TRUE(one);
    for (const auto& msg : batch) ASSERT_TRUE(one->Save(msg, nullptr));
    const std::string rows =
        "SELECT id, type, ifnull(subtype, 'NULL'), camera, ifnull(time, 'NULL'), ifnull(chain_id, 'NULL'), "
        "length(data), hex(data) FROM events ORDER BY id;";
    EXPECT_EQ(Sql(single.dbPath, rows), Sql(db, rows));
    EXPECT_EQ("12", Sql(db, "SELECT count(*) FROM events;"));
}

TEST_F(StorageFixture, AFileThatIsNotADatabaseGivesTheFakeAndStaysAsItWas) {
    kvtest::WriteFile(db, std::string(4096, 'x'));
    EXPECT_FALSE(Open());
    auto storage = cc_event_storage::CreateStorageInstance(Settings());
    ASSERT_TRUE(storage);
    EXPECT_TRUE(storage->IsFake());
    EXPECT_FALSE(storage->CreatePlugin());
    EXPECT_EQ(std::string(4096, 'x'), kvtest::ReadFile(db));
    // A folder that does not exist: the fake too.
    LocalEventsSettings s = Settings();
    s.dbPath = dir.file("missing/events.db");
    EXPECT_TRUE(cc_event_storage::CreateStorageInstance(s)->IsFake());
    s.useLocalStorage = false;
    s.dbPath = db;
    EXPECT_TRUE(cc_event_storage::CreateStorageInstance(s)->IsFake());
}

TEST_F(StorageFixture, AnEmptyPathMeansAFileInTheWorkDirectory) {
    LocalEventsSettings s = Settings();
    s.dbPath.clear();
    std::string generation;
    {
        auto storage = cc_event_storage::CreateStorageInstance(s);
        ASSERT_FALSE(storage->IsFake());
        generation = storage->GetStorageInfo().generation;
        ASSERT_TRUE(storage->Save(Msg("orv.acs.event", Json::Value()), nullptr));
    }
    EXPECT_EQ("1|" + generation, Sql(dir.file(cc_event_storage::kDefaultDbFile), "SELECT * FROM version;"));
    EXPECT_EQ(generation, cc_event_storage::CreateStorageInstance(s)->GetStorageInfo().generation);
}

// ---------------------------------------------------------------- plugin

TEST_F(StorageFixture, PagesWalkTheStoreInOrder) {
    auto s = Open();
    ASSERT_TRUE(s);
    Json::Value page = JsonOf(Page(*s, Json::Value(Json::objectValue)));
    EXPECT_EQ(s->GetStorageInfo().generation, page["seq_generation"].asString());
    EXPECT_EQ(0u, page["events"].size());
    EXPECT_FALSE(page.isMember("next_seq_number"));
    for (int i = 1; i <= 10; ++i) {
        Json::Value p(Json::objectValue);
        p["ts"] = i;
        p["n"] = i;
        ASSERT_TRUE(s->Save(Msg("orv.vca.x.s#2", p), nullptr));
    }
    Json::Value args;
    args["limit"] = "4";
    std::vector<std::string> walked;
    for (const char* expect : {"1,2,3,4|5", "5,6,7,8|9", "9,10|11"}) {
        page = JsonOf(Page(*s, args));
        std::string got;
        for (const Json::Value& e : page["events"]) got += (got.empty() ? "" : ",") + e["seq_number"].asString();
        EXPECT_EQ(expect, got + "|" + page["next_seq_number"].asString());
        args["seq_generation_hint"] = page["seq_generation"];
        args["seq_number_hint"] = page["next_seq_number"];
    }
    const Json::Value& e = page["events"][0];
    EXPECT_EQ("orv.vca.x", e["type"].asString());
    EXPECT_EQ(2, e["camera"].asInt());
    EXPECT_EQ(9, e["ts"].asInt());
    EXPECT_EQ(9, e["event_data"]["n"].asInt());
    // Another generation starts from the oldest event.
    args["seq_generation_hint"] = "other";
    EXPECT_EQ(1, JsonOf(Page(*s, args))["events"][0]["seq_number"].asInt());

    std::string reply = "kept";
    auto plugin = s->CreatePlugin();
    EXPECT_FALSE(plugin->run("POST", Json::Value(), &reply));
    EXPECT_FALSE(plugin->run("get", Json::Value(), &reply));
    EXPECT_FALSE(plugin->run("GET", Json::Value("limit=4"), &reply));
    args["limit"] = "many";
    EXPECT_FALSE(plugin->run("GET", args, &reply));
    args["limit"] = -7;  // no count limit
    EXPECT_TRUE(plugin->run("GET", args, &reply));
    EXPECT_EQ(10u, JsonOf(reply)["events"].size());
    args["limit"] = 2147483647;
    EXPECT_TRUE(plugin->run("GET", args, &reply));
    EXPECT_EQ(10u, JsonOf(reply)["events"].size());
    s.reset();
    EXPECT_FALSE(plugin->run("GET", Json::Value(), &reply));
}

TEST_F(StorageFixture, RowsWithoutATypeAreSkippedButThePositionMovesPastThem) {
    auto s = Open();
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->Save(Msg("orv.vca.x", Json::Value()), nullptr));
    Sql(db, "INSERT INTO events (type, data) VALUES ('', 'not json'), (NULL, NULL);");
    Json::Value args;
    args["limit"] = 5;
    Json::Value page = JsonOf(Page(*s, args));
    ASSERT_EQ(1u, page["events"].size());
    EXPECT_EQ(4, page["next_seq_number"].asInt());
    // A camera's own data posted as a cloud-format event: its details are
    // the members besides the envelope.
    Json::Value own;
    own["cloud_fmt"] = true;
    own["type"] = "orv.acs.event";
    own["camera"] = 3;
    own["ts"] = 5;
    own["card"] = "42";
    ASSERT_TRUE(s->Save(Msg("orv.acs.event.s#3", own), nullptr));
    args["seq_generation_hint"] = s->GetStorageInfo().generation;
    args["seq_number_hint"] = 4;
    page = JsonOf(Page(*s, args));
    ASSERT_EQ(1u, page["events"].size());
    const Json::Value details = page["events"][0]["event_data"];
    EXPECT_EQ(std::vector<std::string>{"card"}, details.getMemberNames());
    EXPECT_EQ("42", details["card"].asString());
}

TEST_F(StorageFixture, AnEventLargerThanAPageComesAloneWithoutItsPictures) {
    auto s = Open();
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->Save(Msg("orv.vca.small", Json::Value()), nullptr));
    Json::Value big;
    big["type"] = "orv.vca.tevian.face";
    big["cloud_fmt"] = true;
    big["event_data"]["name"] = "visitor";
    big["event_data"]["best_shot"]["data"] = std::string(300000, 'A');
    ASSERT_TRUE(s->Save(Msg("orv.vca.tevian.face.s#1", big), nullptr));
    ASSERT_TRUE(s->Save(Msg("orv.vca.after", Json::Value()), nullptr));
    Json::Value args;
    args["limit"] = 10;
    Json::Value page = JsonOf(Page(*s, args));
    ASSERT_EQ(1u, page["events"].size());  // the large one waits for a page of its own
    EXPECT_EQ(2, page["next_seq_number"].asInt());
    args["seq_generation_hint"] = page["seq_generation"];
    args["seq_number_hint"] = 2;
    const std::string text = Page(*s, args);
    EXPECT_LT(text.size(), cc_event_storage::SqliteEventStoragePlugin::kMaxReplySize);
    page = JsonOf(text);
    ASSERT_EQ(1u, page["events"].size()) << text.substr(0, 300);
    EXPECT_TRUE(page["events"][0]["truncated"].asBool());
    EXPECT_EQ("visitor", page["events"][0]["event_data"]["name"].asString());
    EXPECT_FALSE(page["events"][0]["event_data"]["best_shot"].isMember("data"));
    EXPECT_EQ(3, page["next_seq_number"].asInt());
    args["seq_number_hint"] = 3;
    EXPECT_EQ("orv.vca.after", JsonOf(Page(*s, args))["events"][0]["type"].asString());
}

TEST_F(StorageFixture, PagingWalks100kRowsWithoutGapOrRepeat) {
    Open().reset();  // the layout
    Sql(db,
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
        "INSERT INTO events (type, camera, time, data) SELECT 'orv.vca.seed', i % 7, "
        "CASE WHEN i % 10 = 0 THEN NULL ELSE i END, '{\"origType\":\"orv.vca.seed\",\"data\":{\"i\":' || i || '}}' "
        "FROM n;");
    auto s = Open();
    ASSERT_TRUE(s);
    Json::Value args;
    args["limit"] = 1000;
    long long expect = 1;
    for (int pages = 0; pages < 200; ++pages) {
        const Json::Value page = JsonOf(Page(*s, args));
        for (const Json::Value& e : page["events"]) {
            ASSERT_EQ(expect, e["seq_number"].asInt64());
            ASSERT_EQ(expect, e["event_data"]["i"].asInt64());
            ++expect;
        }
        if (!page.isMember("next_seq_number") || page["events"].empty()) break;
        args["seq_generation_hint"] = page["seq_generation"];
        args["seq_number_hint"] = page["next_seq_number"];
    }
    EXPECT_EQ(100001, expect);
}

// ---------------------------------------------------------------- cleanup

TEST_F(StorageFixture, TimeLimitsSetTheCleanup) {
    const struct {
        const char* text;
        long long limit;
        unsigned period;
    } cases[] = {
        {"3d", 259200000, 3600000}, {"10m", 600000, 600000}, {" 2 H ", 7200000, 3600000},
        {"", 2592000000LL, 3600000},  // the default
        {"0s", 0, 0}, {"-5m", 0, 0}, {"30", 0, 0}, {"1w", 0, 0}, {"1.5h", 0, 0},
    };
    for (const auto& c : cases) {
        auto s = Open(c.text);
        ASSERT_TRUE(s) << c.text;
        EXPECT_EQ(c.limit, s->GetTimeLimit()) << c.text;
        EXPECT_EQ(c.period, s->GetCleanupPeriod()) << c.text;
        EXPECT_EQ(c.limit > 0, s->IsCleanupEnabled()) << c.text;
    }
}

TEST_F(StorageFixture, CleanupRemovesOldEventsAndOnlyTheServersOwnOldFiles) {
    const long long now = utils::GetLocalTimeInMs();
    const long long old = now - 2 * 3600000;
    {
        auto s = Open("0s");  // no cleanup while seeding
        ASSERT_TRUE(s);
        for (long long t : {old, now}) {
            Json::Value p;
            p["ts"] = Json::Int64(t);
            ASSERT_TRUE(s->Save(Msg("orv.vca.x", p), nullptr));
        }
        ASSERT_TRUE(s->Save(Msg("orv.vca.untimed", Json::Value()), nullptr));
        auto f = s->CreateFileRecord(old, dir.file("old.jpg"), 0);
        ASSERT_TRUE(f);
        f.reset();
        ASSERT_TRUE(s->CreateFileRecord(now, dir.file("new.jpg"), 0));
        // The same path again: one record, the new time.
        ASSERT_TRUE(s->CreateFileRecord(now - 1, dir.file("new.jpg"), 0));
        EXPECT_TRUE(s->UpdateFileRecord(now, dir.file("new.jpg")));
        EXPECT_FALSE(s->UpdateFileRecord(now, dir.file("never.jpg")));
    }
    // Records that name files outside the work directory, directly and
    // through a link inside it.
    kvtest::TempDir outside;
    kvtest::WriteFile(outside.file("precious"), "keep");
    kvtest::WriteFile(outside.file("linked"), "keep too");
    ASSERT_EQ(0, symlink(outside.path().c_str(), dir.file("link").c_str()));
    Sql(db, "INSERT INTO files (time, path) VALUES (" + std::to_string(old) + ", '" + outside.file("precious") +
                "'), (" + std::to_string(old) + ", '" + dir.file("link/linked") + "');");
    auto s = Open("1h");
    ASSERT_TRUE(s);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return Sql(db, "SELECT count(*) FROM files;") == "1"; },
                                  std::chrono::seconds(20)));
    EXPECT_EQ("new.jpg", Sql(db, "SELECT substr(path, length(path) - 6) FROM files;"));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return Sql(db, "SELECT count(*) FROM events;") == "2"; }));
    EXPECT_EQ(std::to_string(now) + "\nNULL", Sql(db, "SELECT ifnull(time, 'NULL') FROM events ORDER BY id;"));
    utils::Status st;
    EXPECT_FALSE(utils::GetStatus(dir.file("old.jpg"), &st));
    EXPECT_TRUE(utils::GetStatus(dir.file("new.jpg"), &st));
    EXPECT_EQ("keep", kvtest::ReadFile(outside.file("precious")));
    EXPECT_EQ("keep too", kvtest::ReadFile(outside.file("linked")));
}

// ---------------------------------------------------------------- fake

TEST(FakeEventStorage, NumbersEventsWithoutKeepingThem) {
    cc_event_storage::FakeEventStorage fake;
    EXPECT_TRUE(fake.IsFake());
    EXPECT_FALSE(fake.GetStorageInfo().IsValid());
    Json::Value a, b, c;
    ASSERT_TRUE(fake.Save(Msg("x", Json::Value()), &a));
    ASSERT_TRUE(fake.Save(Msg("x", Json::Value()), &b));
    EXPECT_EQ(0, a["seqNum"].asInt());
    EXPECT_EQ(1, b["seqNum"].asInt());
    EXPECT_EQ(a["seqGen"], b["seqGen"]);
    Json::Value held = b;
    ASSERT_TRUE(fake.Save(Msg("x", Json::Value()), &held));
    EXPECT_EQ(b, held);  // untouched
    c["seqNum"] = 99;
    ASSERT_TRUE(fake.Save(Msg("x", Json::Value()), &c));
    EXPECT_EQ(2, c["seqNum"].asInt());
    EXPECT_TRUE(fake.Save(Msg("x", Json::Value()), nullptr));
    std::vector<Json::Value> batch;
    ASSERT_TRUE(fake.Save({Msg("x", Json::Value()), Msg("y", Json::Value())}, &batch));
    ASSERT_EQ(2u, batch.size());
    EXPECT_EQ(3, batch[0]["seqNum"].asInt());
    EXPECT_EQ(4, batch[1]["seqNum"].asInt());
    fake.Generator().SetCounter(std::numeric_limits<int64_t>::max() - 1);
    Json::Value wrapped;
    ASSERT_TRUE(fake.Save(Msg("x", Json::Value()), &wrapped));
    EXPECT_EQ(0, wrapped["seqNum"].asInt());
    EXPECT_NE(a["seqGen"], wrapped["seqGen"]);
}

TEST(FakeEventStorage, UuidsAreRandomVersion4InLowerCase) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string u = cc_event_storage::GenerateUuid();
        ASSERT_EQ(36u, u.size());
        for (size_t k : {8u, 13u, 18u, 23u}) EXPECT_EQ('-', u[k]);
        EXPECT_EQ('4', u[14]);
        EXPECT_NE(std::string::npos, std::string("89ab").find(u[19]));
        EXPECT_EQ(std::string::npos, u.find_first_not_of("0123456789abcdef-"));
        seen.insert(u);
    }
    EXPECT_EQ(50u, seen.size());
}

}  // namespace
