// An archive whose database, or whole folder, is moved away while the
// server records under a small sizeLimit: the folder's use, read from the
// disk, stays within the limit, the records in the folder stay listed, and
// the folder's lock is held where the server records.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "server_run.h"

namespace {

using e2e::ServerRun;
using std::chrono::milliseconds;
using std::chrono::seconds;

const seconds kStopBudget(30);
const int64_t kMiB = 1048576;
const int kSizeLimitMiB = 6;
const int kFragmentMiB = 1;

// Bytes of the regular files under folder, as the disk has them.
int64_t FolderBytes(const std::string& folder, bool fragmentsOnly = false) {
    int64_t bytes = 0;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sizeError;
        const std::string name = it->path().filename().string();
        if (fragmentsOnly && (name.rfind("archive.", 0) == 0 || name.back() == '~')) continue;
        if (it->is_regular_file(sizeError)) {
            const uintmax_t size = it->file_size(sizeError);
            if (!sizeError) bytes += static_cast<int64_t>(size);
        }
    }
    return bytes;
}

// Whether another opener could take the folder's archive lock now.
bool LockIsFree(const std::string& folder) {
    const int fd = ::open((folder + "/archive.lock").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// SUM(fragmentSize) of the rows of folder's archive.db, -1 when unreadable.
int64_t DatabaseBytes(const std::string& folder) {
    std::string out;
    if (kvtest::Run({kvtest::FindProgram("sqlite3"), "-readonly", folder + "/archive.db",
                     "SELECT COALESCE(SUM(fragmentSize), 0) FROM archive"},
                    &out) != 0)
        return -1;
    return std::atoll(out.c_str());
}

// Whether a record of `before` is listed in `records` as it was.
bool AnyListed(const Json::Value& records, const Json::Value& before) {
    for (const Json::Value& r : records)
        for (const Json::Value& b : before)
            if (r["startTime"] == b["startTime"] && r["duration"] == b["duration"]) return true;
    return false;
}

struct Move {
    const char* what;
    bool folder;  // the whole folder, or archive.db alone
};

void PrintTo(const Move& move, std::ostream* out) { *out << move.what; }

class ArchiveReopenE2E : public ::testing::TestWithParam<Move> {};

}  // namespace

// A camera of 2 Mbit/s records into fragments of at most 1 MiB under a 6 MiB
// limit; once the clean-up has begun, archive.db or the folder moves away.
// The server makes them again: from then on the folder never holds more
// than the limit and one fragment; the records of before that are still in
// the folder are listed again, and its lock is the server's.
TEST_P(ArchiveReopenE2E, GivenTheDatabaseOrFolderMovedAway_WhenRecording_ThenTheLimitHoldsAndTheRecordsStayListed) {
    const Move move = GetParam();
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    ServerRun server;
    // Noise keeps the encoder at its rate: the limit's worth in about 25 s.
    const std::string clip = server.Dir().file("noise.mp4");
    std::string made;
    ASSERT_TRUE(kvtest::RunFfmpegCached({"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                         "testsrc=size=640x480:rate=25:duration=10", "-vf", "noise=alls=40:allf=t+u",
                                         "-c:v", "libx264", "-preset", "ultrafast", "-b:v", "2M", "-g", "25",
                                         "-keyint_min", "25", "-sc_threshold", "0", "-pix_fmt", "yuv420p", "-an"},
                                        clip, &made))
        << made;
    kvtest::RtspServer rtsp(kvtest::LoopedReplay(clip));
    const std::string folder = server.Dir().file("archive");
    const std::string moved = server.Dir().file("moved");
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget));
    server.EditConfig([&](Json::Value& c) {
        c["cameras"][0]["urlHigh"] = rtsp.Url("/video");
        c["archive"]["path"] = folder;
        c["archive"]["sizeLimit"] = kSizeLimitMiB;
        c["archive"]["sizeToCleanup"] = 1;
        c["archive"]["maxFragmentDuration"] = 2;
        c["archive"]["maxFragmentSize"] = kFragmentMiB;
    });
    server.UseFreePort();
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();

    // The clean-up has removed the first record: the folder is at its limit.
    const Json::Value first = e2e::WaitForRecords(server, 1, kvtest::Scaled(seconds(60)));
    ASSERT_GE(first.size(), 1u) << server.Log();
    const Json::Value before = e2e::WaitForRecordsWhere(
        server, 1, [&](const Json::Value& r) { return r.size() > 1 && r[0]["startTime"] != first[0]["startTime"]; },
        kvtest::Scaled(seconds(180)));
    ASSERT_NE(before[0]["startTime"], first[0]["startTime"]) << server.Log();
    ASSERT_EQ(0, std::rename((move.folder ? folder : folder + "/archive.db").c_str(), moved.c_str()));
    const int64_t lastBefore = before[before.size() - 1]["startTime"].asInt64();

    // Long enough for the limit's worth recorded again twice: fragments left
    // out of the count would hold the folder near twice the limit.
    int64_t most = 0;
    const auto end = std::chrono::steady_clock::now() + kvtest::Scaled(seconds(50));
    bool reopened = false, listedAgain = false, newListed = false;
    Json::Value records;
    while (std::chrono::steady_clock::now() < end) {
        most = std::max(most, FolderBytes(folder));
        // Until the server opens the database again it lists from the file moved away.
        reopened = reopened || server.Log().find("was moved, removed or replaced") != std::string::npos;
        records = e2e::ArchiveRecords(server, 1);
        // Records of before, still in the folder for a while: listed again.
        listedAgain = listedAgain || (reopened && AnyListed(records, before));
        for (const Json::Value& r : records) newListed = newListed || r["startTime"].asInt64() > lastBefore + 4000;
        std::this_thread::sleep_for(milliseconds(250));
    }
    ASSERT_TRUE(reopened) << server.Log();
    EXPECT_LE(most, (kSizeLimitMiB + kFragmentMiB) * kMiB + 256 * 1024) << "the folder passed the limit\n"
                                                                        << server.Log();
    EXPECT_TRUE(newListed) << records.toStyledString() << server.Log();
    // What went away with the folder is listed no more; what stays is listed again.
    if (!move.folder) {
        EXPECT_TRUE(listedAgain) << before.toStyledString() << records.toStyledString() << server.Log();
    }
    EXPECT_NE(std::string::npos, server.Log().find("made anew")) << server.Log();

    // Another server could not open the folder; the moved one is free.
    EXPECT_FALSE(LockIsFree(folder));
    if (move.folder) {
        EXPECT_TRUE(LockIsFree(moved));
    }
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    // Every fragment on disk has its row, and no row counts one that is not.
    EXPECT_EQ(FolderBytes(folder, true), DatabaseBytes(folder)) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(Moves, ArchiveReopenE2E,
                         ::testing::Values(Move{"Database", false}, Move{"Folder", true}),
                         [](const ::testing::TestParamInfo<Move>& info) { return std::string(info.param.what); });
