// The settings pages' own costs, each against a peer in the same run:
//   the archive path check (validatePath) of a folder whose "archive.db"
//   holds 1,000,000 rows written by the archive engine, read afresh, against
//   the sqlite3 program running the same SUM over the same file (process
//   start included, as a user's shell would run it): goal <= 1.1;
//   the check of the same folder again, its sum cached: goal <= 1 ms.
// Prints the medians of rounds interleaved between the two sides (wall
// time).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <QString>

#include "bench_util.h"
#include "kvtest/kvtest.h"
#include "local_arc/database_manager.h"
#include "main_settings/ArchiveValidator.h"

namespace {

using bench::Clock;

const int kRows = 1000000;

void WriteArchiveDb(const std::string& path) {
    local_arc::DatabaseManager db(path);
    db.RunInTransaction([&] {
        local_arc::DatabaseManager::Record r;
        r.streamId = 65536;
        r.streamType = 2;
        r.frameCount = 250;
        for (int i = 1; i <= kRows; ++i) {
            r.id = i;
            r.beginTime = 10000LL * i;
            r.endTime = r.beginTime + 10000;
            r.fragmentSize = 2 * 1024 * 1024 + i % 4096;
            db.BeginRecord(r);
            db.CommitRecord(r);
        }
    });
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    kvtest::TempDir dir;
    const Clock::time_point made = Clock::now();
    WriteArchiveDb(dir.file("archive.db"));
    std::printf("archive path check, \"archive.db\" of %d rows (written in %.1f s):\n", kRows,
                bench::SecondsSince(made));
    // Two spellings of the folder: each check reads the sum afresh.
    const QString spellings[] = {QString::fromStdString(dir.path()), QString::fromStdString(dir.path() + "/.")};
    std::vector<double> ours, peer;
    int code = -1;
    for (int round = 0; round < 9; ++round) {
        const Clock::time_point a = Clock::now();
        code = ArchiveValidator::validatePath(spellings[round % 2], 1);
        ours.push_back(bench::SecondsSince(a));
        const Clock::time_point b = Clock::now();
        std::string out;
        kvtest::Run({"sqlite3", dir.file("archive.db"), "SELECT SUM(fragmentSize) FROM archive"}, &out);
        peer.push_back(bench::SecondsSince(b));
    }
    const Clock::time_point c = Clock::now();
    const int kCached = 1000;
    for (int i = 0; i < kCached; ++i) ArchiveValidator::validatePath(spellings[0], 1);
    const double cached = bench::SecondsSince(c) / kCached;
    const double o = Median(ours), p = Median(peer);
    std::printf("  validatePath, sum read  %8.2f ms | sqlite3 SUM %8.2f ms | ratio %.2f (goal <= 1.1); code %d\n",
                o * 1e3, p * 1e3, o / p, code);
    std::printf("  validatePath, sum cached %7.3f ms (goal <= 1 ms)\n", cached * 1e3);
    return 0;
}
