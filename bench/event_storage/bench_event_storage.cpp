// The event storage against SQLite itself, in one run and on one disk:
// (1) Save of 10k messages in batches of kBatch (one transaction each), with
//     a 100 KB picture in the payload and without, against the sqlite3 C API
//     inserting the very same column values with one prepared statement
//     reused per transaction;
// (2) 100k rows paged through the "local_event_storage" plugin at limit 100,
//     against the same ranged SELECTs ("id >= ? ORDER BY id LIMIT 101") run
//     by one sqlite3 program session.
// Both sides are timed by the CPU time they use, so the load of other
// processes on the machine stretches neither: ours and the C API peer by the
// CPU time of this thread (saving goes batch by batch, the sides in turn,
// each batch's input made just before it and untimed), the sqlite3 program
// by that of the reaped child processes. Every round is printed; a saving
// row runs seven rounds and keeps the one of the median ratio, a paging
// row three and keeps the best of each side. Prints rows per CPU second of
// both sides and the ratio ours/peer (targets: >= 0.9 for saving, >= 1.0 for
// paging). An argument "save", "save-plain", "save-picture" or "paging"
// runs those rows only (for profiling).
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <json/reader.h>
#include <json/value.h>

#include <event_storage/event_storage_plugin.h>
#include <event_storage/sqlite_event_storage.h>
#include <utils/json_stream_writer.h>
#include <utils/mbus/msg.h>
#include <utils/mbus/params.h>

#include "../common/bench_util.h"

namespace {

const int kMessages = 10000;
const int kBatch = 100;
const int kRows = 100000;
const int kPage = 100;
const int kSaveRounds = 7;

std::string Dir() {
    char tmpl[] = "/tmp/bench_event_storage.XXXXXX";
    const char* d = mkdtemp(tmpl);
    if (!d) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return d;
}

Json::Value Payload(int i, bool picture) {
    Json::Value p;
    p["type"] = "orv.vca.tevian.face";
    p["cloud_fmt"] = true;
    p["camera"] = 65536;
    p["ts"] = Json::Int64(1700000000000LL + i);
    p["event_data"]["name"] = "visitor " + std::to_string(i);
    if (picture) p["event_data"]["best_shot"]["data"] = std::string(100 * 1024, 'Q');
    return p;
}

void Check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

struct Rates {
    double ours = 0, peer = 0;
};

// One round of saving 10k messages on both sides, batch by batch in turn
// (each side's batches timed by this thread's CPU time and summed), so that
// whatever the machine does meanwhile falls on both sides alike.
Rates SaveRound(const std::string& dir, bool picture) {
    cc_event_storage::LocalEventsSettings s;
    s.useLocalStorage = true;
    s.timeLimit = "0s";
    s.workDirectory = dir;
    s.dbPath = dir + (picture ? "/peer_pic.db" : "/peer.db");
    cc_event_storage::SqliteEventStorage::Create(s);  // the same layout
    s.dbPath = dir + (picture ? "/ours_pic.db" : "/ours.db");
    auto storage = cc_event_storage::SqliteEventStorage::Create(s);
    // A batch's input is made just before the batch is saved, untimed: as in
    // the server, where a message is stored as soon as it is published, and
    // the peer's column values ready made.
    std::vector<boost::shared_ptr<utils::mbus::Msg>> batch;
    std::vector<std::string> data(kBatch);
    const auto makeBatch = [&](int i) {
        batch.clear();
        for (int k = 0; k < kBatch; ++k) {
            const Json::Value payload = Payload(i + k, picture);
            utils::JsonStreamWriter w;
            w.BeginObject();
            w.Add("origType", Json::Value("orv.vca.tevian.face.s#65536"));
            w.Add("data", payload);
            w.EndAll();
            w.GetResultAndReset(&data[size_t(k)]);
            batch.push_back(utils::mbus::MakeMsg("orv.vca.tevian.face.s#65536", payload, utils::mbus::MsgParams()));
        }
    };
    sqlite3* db = nullptr;
    Check(sqlite3_open((dir + (picture ? "/peer_pic.db" : "/peer.db")).c_str(), &db), db, "open");
    const auto peerBatch = [&](int i) {
        Check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db, "begin");
        sqlite3_stmt* st = nullptr;
        Check(sqlite3_prepare_v2(db,
                                 "INSERT INTO events (type, subtype, camera, time, data, chain_id) "
                                 "VALUES (?, ?, ?, ?, ?, ?)",
                                 -1, &st, nullptr),
              db, "prepare");
        for (int k = i; k < i + kBatch; ++k) {
            sqlite3_reset(st);
            sqlite3_bind_text(st, 1, "orv.vca.tevian.face", -1, SQLITE_STATIC);
            sqlite3_bind_text(st, 2, "", 0, SQLITE_STATIC);
            sqlite3_bind_int64(st, 3, 65536);
            sqlite3_bind_int64(st, 4, 1700000000000LL + k);
            const std::string& text = data[size_t(k - i)];
            sqlite3_bind_text(st, 5, text.data(), int(text.size()), SQLITE_STATIC);
            sqlite3_bind_null(st, 6);
            Check(sqlite3_step(st), db, "step");
            (void)sqlite3_last_insert_rowid(db);
        }
        sqlite3_finalize(st);
        Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    };
    std::vector<Json::Value> seqs;
    const auto oursBatch = [&] {
        seqs.clear();
        if (!storage->Save(batch, &seqs)) {
            std::fprintf(stderr, "Save failed\n");
            std::exit(1);
        }
    };
    double peerCpu = 0, oursCpu = 0;
    for (int i = 0; i < kMessages; i += kBatch) {
        // Which side goes first changes from batch to batch.
        for (int side = 0; side < 2; ++side) {
            const bool peer = (side == 0) == ((i / kBatch) % 2 == 0);
            makeBatch(i);
            const double t0 = bench::ThreadCpuSeconds();
            if (peer)
                peerBatch(i);
            else
                oursBatch();
            (peer ? peerCpu : oursCpu) += bench::ThreadCpuSeconds() - t0;
        }
    }
    sqlite3_close(db);
    Rates r;
    r.ours = kMessages / oursCpu;
    r.peer = kMessages / peerCpu;
    return r;
}

// 100k rows of line-crossing events. In the storage's own form, "data" is
// the text Save writes: compact, members in the order of their names. The
// other form is what another program may have written: the same members in
// another order, which the pages must parse and write again.
std::string Seed(const std::string& dir, bool ownForm) {
    const std::string path = dir + (ownForm ? "/paging.db" : "/paging_foreign.db");
    cc_event_storage::LocalEventsSettings s;
    s.useLocalStorage = true;
    s.dbPath = path;
    s.timeLimit = "0s";
    cc_event_storage::SqliteEventStorage::Create(s);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    const std::string data = ownForm ? "'{\"origType\":\"orv.vca.line_detection.event.s#65536\",\"data\":"
                                       "{\"n\":' || i || ',\"rule\":\"gate\"}}'"
                                     : "'{\"origType\":\"orv.vca.line_detection.event.s#65536\",\"data\":"
                                       "{\"rule\":\"gate\",\"n\":' || i || '}}'";
    Check(sqlite3_exec(db,
                       ("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                        "INSERT INTO events (type, camera, time, data) SELECT 'orv.vca.line_detection.event', 65536, "
                        "1700000000000 + i, " +
                        data + " FROM n;")
                           .c_str(),
                       nullptr, nullptr, nullptr),
          db, "seed");
    sqlite3_close(db);
    return path;
}

double OursPaging(const std::string& path) {
    cc_event_storage::LocalEventsSettings s;
    s.useLocalStorage = true;
    s.dbPath = path;
    s.timeLimit = "0s";
    auto storage = cc_event_storage::SqliteEventStorage::Create(s);
    auto plugin = storage->CreatePlugin();
    Json::Value args;
    args["limit"] = kPage;
    args["seq_generation_hint"] = storage->GetStorageInfo().generation;
    args["seq_number_hint"] = 1;
    long long rows = 0;
    const double t0 = bench::ThreadCpuSeconds();
    for (;;) {
        std::string reply;
        if (!plugin->run("GET", args, &reply)) std::exit(1);
        // The next position, as a client reads it.
        const size_t at = reply.rfind("\"next_seq_number\"");
        if (at == std::string::npos) break;
        const long long next = std::atoll(reply.c_str() + reply.find(':', at) + 1);
        rows += next - args["seq_number_hint"].asInt64();
        args["seq_number_hint"] = Json::Int64(next);
        if (next > kRows) break;
    }
    const double rate = rows / (bench::ThreadCpuSeconds() - t0);
    if (rows != kRows) std::fprintf(stderr, "ours paged %lld rows\n", rows);
    return rate;
}

// CPU seconds of the reaped child processes (the shell and the sqlite3 program).
double ChildrenCpuSeconds() {
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return bench::Cpu(r);
}

double PeerPaging(const std::string& dir, const std::string& path) {
    const std::string script = dir + "/pages.sql";
    {
        std::ofstream out(script);
        for (int from = 1; from <= kRows; from += kPage)
            out << "SELECT * FROM events WHERE id >= " << from << " ORDER BY id ASC LIMIT " << kPage + 1 << ";\n";
    }
    const std::string cmd = "sqlite3 -json " + path + " < " + script + " > /dev/null";
    const double t0 = ChildrenCpuSeconds();
    if (std::system(cmd.c_str()) != 0) std::exit(1);
    return kRows / (ChildrenCpuSeconds() - t0);
}

void Print(const char* what, double ours, double peer, double target) {
    std::printf("%-34s ours %10.0f rows/s  peer %10.0f rows/s  ratio %.2f (target >= %.1f)\n", what, ours, peer,
                ours / peer, target);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string only = argc < 2 ? "" : argv[1];
    const bool paging = only.empty() || only == "paging";
    const std::string dir = Dir();
    for (bool picture : {false, true}) {
        if (!only.empty() && only != "save" && only != (picture ? "save-picture" : "save-plain")) continue;
        const char* what = picture ? "Save 10k, 100 KB picture" : "Save 10k, no picture";
        // The time of a commit's fsync swings from round to round on both
        // sides alike, while within a round the two go batch by batch in
        // turn: the round of the median ratio is kept.
        std::vector<Rates> rounds;
        for (int round = 0; round < kSaveRounds; ++round) {
            std::system(("rm -f " + dir + "/*.db").c_str());
            const Rates r = SaveRound(dir, picture);
            Print((std::string(what) + ", round " + std::to_string(round + 1)).c_str(), r.ours, r.peer, 0.9);
            rounds.push_back(r);
        }
        std::sort(rounds.begin(), rounds.end(),
                  [](const Rates& a, const Rates& b) { return a.ours / a.peer < b.ours / b.peer; });
        const Rates& median = rounds[rounds.size() / 2];
        Print((std::string(what) + ", median").c_str(), median.ours, median.peer, 0.9);
    }
    for (bool ownForm : {true, false}) {
        if (!paging) break;
        const std::string path = Seed(dir, ownForm);
        const char* what = ownForm ? "Paging 100k rows at limit 100" : "Paging 100k foreign-form rows";
        double ours = 0, peer = 0;
        for (int round = 0; round < 3; ++round) {
            const double p = PeerPaging(dir, path);
            const double o = OursPaging(path);
            Print((std::string(what) + ", round " + std::to_string(round + 1)).c_str(), o, p, 1.0);
            peer = std::max(peer, p);
            ours = std::max(ours, o);
        }
        Print(what, ours, peer, 1.0);
    }
    std::system(("rm -rf " + dir).c_str());
    return 0;
}
