// An archive whose disk is late, small, fills or refuses writes for a
// while: the server runs in a mount namespace of the test's own, so that
// its tmpfs and read-only remounts never reach the machine.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "private_disk.h"
#include "server_run.h"

namespace {

using e2e::PrivateDisk;
using e2e::ServerRun;
using std::chrono::milliseconds;
using std::chrono::seconds;

const seconds kStopBudget(30);

// The archive's entry of /plugin/archive_status (null when none came).
Json::Value ArchiveStatus(const ServerRun& server) {
    const Json::Value reply = e2e::JsonGet(server.Url("/plugin/archive_status"));
    return e2e::ParseJsonText(reply["args"]["response"].asString())["archives"][0];
}

int64_t Dropped(const ServerRun& server, int camera) {
    for (const Json::Value& s : e2e::JsonGet(server.Url("/streams/info")))
        if (s["id"].asInt() == camera) return s["dropped_frames"].asInt64();
    return -1;
}

// A second camera recording beside the demo one: the small animation scene.
void AddSecondCamera(const ServerRun& server, Json::Value& config) {
    Json::Value camera = e2e::NewCameraFrom(config["cameras"][0]);
    camera["id"] = 2;
    camera["name"] = "Second camera";
    camera["urlHigh"] = e2e::SmallSceneUrl(server);
    config["cameras"].append(camera);
}

// A camera's counts as /streams/info publishes them (-1: none listed).
struct Counts {
    int64_t received = -1, recorded = -1, dropped = -1;
};

Counts CountsOf(const ServerRun& server, int camera) {
    Counts n;
    for (const Json::Value& s : e2e::JsonGet(server.Url("/streams/info")))
        if (s["id"].asInt() == camera) {
            n.received = s.get("received_frames", -1).asInt64();
            n.recorded = s.get("recorded_frames", -1).asInt64();
            n.dropped = s.get("dropped_frames", -1).asInt64();
        }
    return n;
}

// A first start writes the configuration (its demo camera records into the
// archive); the archive is then put on the disk, and the server started
// again in the disk's namespace on a port of its own.
// `prefix`: the disk's own, or one that goes on from it.
void StartOnDisk(ServerRun& server, const PrivateDisk& disk, const std::function<void(Json::Value&)>& edit,
                 const std::vector<std::string>& prefix = {}) {
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget));
    server.EditConfig([&](Json::Value& c) {
        c["archive"]["path"] = disk.Path() + "/archive";
        c["archive"]["maxFragmentDuration"] = 4;
        edit(c);
    });
    server.UseFreePort();
    server.Start({}, prefix.empty() ? disk.Prefix() : prefix);
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
}

// The disk's namespace with the server's root rights to files taken away,
// so that a folder's write bits hold for it (nothing when setpriv is
// missing).
std::vector<std::string> WithoutFileRights(const PrivateDisk& disk) {
    const std::string setpriv = kvtest::FindProgram("setpriv");
    if (setpriv.empty()) return {};
    const std::string caps = "-dac_override,-dac_read_search,-fowner";
    std::vector<std::string> prefix = disk.Prefix();
    prefix.insert(prefix.end(), {setpriv, "--inh-caps=" + caps, "--bounding-set=" + caps});
    return prefix;
}

// What an archive folder holds against its database, read in the disk's
// namespace: the sum of its rows' fragmentSize, the bytes of the files in
// its fragment folders, the rows still open (or marked for removal) and the
// files no row holds (an open row's "N~" aside).
struct FolderAccount {
    int64_t rowBytes = -1, diskBytes = -1;
    std::vector<std::string> openRows, withoutRow;
};

FolderAccount AccountOf(const PrivateDisk& disk, const std::string& folder) {
    static const char* const kScript = R"(
import json, os, sqlite3, sys
root = sys.argv[1]
db = sqlite3.connect('file:%s/archive.db?mode=ro' % root, uri=True)
rows = {r[0]: r for r in db.execute('select id, endTime, streamId from archive')}
total = db.execute('select sum(fragmentSize) from archive').fetchone()[0] or 0
disk, without = 0, []
for d in os.listdir(root):
    path = os.path.join(root, d)
    if not d.isdigit() or not os.path.isdir(path):
        continue
    for n in os.listdir(path):
        disk += os.path.getsize(os.path.join(path, n))
        i = n.rstrip('~').split('_')[0]
        row = rows.get(int(i)) if i.isdigit() else None
        if row is None or (n.endswith('~') and row[1]):
            without.append('%s/%s' % (d, n))
print(json.dumps({'rows': total, 'disk': disk, 'without': sorted(without),
                  'open': ['%d (end %d, stream %d)' % r for r in rows.values() if not r[1] or r[2] == -1]}))
)";
    std::string out;
    FolderAccount a;
    if (disk.Run({"python3", "-c", kScript, folder}, &out) != 0) return a;
    const Json::Value v = e2e::ParseJsonText(out);
    a.rowBytes = v["rows"].asInt64();
    a.diskBytes = v["disk"].asInt64();
    for (const Json::Value& r : v["open"]) a.openRows.push_back(r.asString());
    for (const Json::Value& f : v["without"]) a.withoutRow.push_back(f.asString());
    return a;
}

// Another program that takes every block the disk frees, five times a
// second, until it is stopped.
std::unique_ptr<kvtest::Process> FillDisk(const PrivateDisk& disk, const std::string& log) {
    std::vector<std::string> filler = disk.Prefix();
    filler.insert(filler.end(), {"sh", "-c",
                                 "i=0; while :; do i=$((i+1)); avail=$(df -k --output=avail \"$0\" | tail -1); "
                                 "[ \"$avail\" -gt 0 ] && fallocate -l $((avail * 1024)) \"$0/filler$i\" || "
                                 "head -c $((avail * 1024 + 65536)) /dev/zero >\"$0/filler$i\" 2>/dev/null; "
                                 "sleep 0.2; done",
                                 disk.Path()});
    return std::make_unique<kvtest::Process>(filler, log);
}

// The pictures of a camera its archive could not write (-1: not listed).
int64_t NotWritten(const ServerRun& server, int camera) {
    for (const Json::Value& s : e2e::JsonGet(server.Url("/streams/info")))
        if (s["id"].asInt() == camera) return s["ledger"]["lost"]["record"]["the archive could not write it"].asInt64();
    return -1;
}

// A publication of a camera's counts of pictures received and lost (since
// `countedSince`), and when it came: after `after` (a poll asked then still
// showed the counts before it) and by `by` (the reply that showed it had
// come), all on the wall clock the demo camera stamps its pictures with.
// received -1: none came.
struct Publication {
    int64_t received = -1, dropped = -1, countedSince = -1, after = 0, by = 0;
};

Publication NextPublication(const ServerRun& server, int camera) {
    auto read = [&](Publication* p) {
        for (const Json::Value& s : e2e::JsonGet(server.Url("/streams/info")))
            if (s["id"].asInt() == camera) {
                p->received = s.get("received_frames", -1).asInt64();
                p->dropped = s.get("dropped_frames", -1).asInt64();
                p->countedSince = s.get("counted_since", -1).asInt64();
            }
    };
    Publication before, now;
    before.after = e2e::WallMs();
    read(&before);
    kvtest::WaitUntil(
        [&] {
            const int64_t asked = e2e::WallMs();
            read(&now);
            now.by = e2e::WallMs();
            if (now.received != before.received) return true;
            before.after = asked;
            return false;
        },
        kvtest::Scaled(seconds(10)), milliseconds(20));
    now.after = before.after;
    if (now.received == before.received) now.received = -1;
    return now;
}

// The camera's records once one that began after `time` has closed (another
// follows it).
Json::Value RecordsClosedAfter(const ServerRun& server, int camera, int64_t time) {
    return e2e::WaitForRecordsWhere(
        server, camera,
        [&](const Json::Value& r) { return r.size() > 1 && r[r.size() - 2]["startTime"].asInt64() > time; },
        kvtest::Scaled(seconds(60)));
}

}  // namespace

// The archive's disk is mounted read-only at start (as a disk mounted late,
// or one the unit's sandbox keeps read-only): the status names that cause
// and its mend; remounted writable, the archive's folder is made, it opens
// within 35 s, records, and the log says it opened and after how long.
TEST(ArchiveSpaceE2E, GivenAnArchiveUnderAReadOnlyMount_WhenRemountedWritable_ThenItRecordsWithinTheRetry) {
    ServerRun server;
    PrivateDisk disk(server.Dir().file("disk"), "64m", server.Dir().file("holder.log"));
    ASSERT_TRUE(disk.Ready()) << disk.Why();
    ASSERT_EQ(0, disk.Run({"mount", "-o", "remount,ro", disk.Path()}));
    StartOnDisk(server, disk, [](Json::Value&) {});
    const std::string archive = disk.Path() + "/archive";
    Json::Value status;
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            status = ArchiveStatus(server);
            return status["status"].asString() == "error";
        },
        seconds(30)))
        << status.toStyledString() << server.Log();
    EXPECT_NE(std::string::npos,
              status["description"].asString().find(
                  "cannot make " + archive +
                  ": Read-only file system; its file system is read-only here: remount it read-write (under a "
                  "service unit, add a ReadWritePaths=-" +
                  archive + " line to the unit and restart it)"))
        << status.toStyledString();
    // Standard error says the same cause, not that the folder is missing.
    EXPECT_NE(std::string::npos, server.Output().find("cannot write in the archive folder `" + archive +
                                                      "': Read-only file system"))
        << server.Output();

    ASSERT_EQ(0, disk.Run({"mount", "-o", "remount,rw", disk.Path()}));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return ArchiveStatus(server)["status"].asString() == "ok"; }, seconds(35),
                                  milliseconds(250)))
        << ArchiveStatus(server).toStyledString() << server.Log();
    EXPECT_GE(e2e::WaitForRecords(server, 1, kvtest::Scaled(seconds(60))).size(), 1u) << server.Log();
    EXPECT_NE(std::string::npos, server.Log().find("s in which its cameras recorded nothing")) << server.Log();
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

// A disk smaller than the floor the settings keep free (256 MiB by
// default): the start line says the floor it keeps instead, and a start on
// that disk, fuller now, keeps the records it holds and records on.
TEST(ArchiveSpaceE2E, GivenADiskSmallerThanTheFloor_WhenTheServerStartsAgain_ThenItKeepsItsRecordsAndRecordsOn) {
    ServerRun server;
    PrivateDisk disk(server.Dir().file("disk"), "64m", server.Dir().file("holder.log"));
    ASSERT_TRUE(disk.Ready()) << disk.Why();
    StartOnDisk(server, disk, [](Json::Value& c) { c["archive"]["criticalAvailDiskSpace"] = 256; });
    EXPECT_NE(std::string::npos,
              server.Output().find("records until 3 MiB of the disk are left (criticalAvailDiskSpace 256 MiB is more "
                                   "than its 64 MiB disk)"))
        << server.Output();
    const Json::Value before = e2e::WaitForRecords(server, 2, kvtest::Scaled(seconds(60)));
    ASSERT_GE(before.size(), 2u) << server.Log();
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    ASSERT_EQ(0, disk.FillLeaving(8));
    server.Start({}, disk.Prefix());
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    const Json::Value after = e2e::WaitForRecordsWhere(
        server, 1, [&](const Json::Value& r) { return r.size() > before.size(); }, kvtest::Scaled(seconds(60)));
    ASSERT_GT(after.size(), before.size()) << server.Log();
    // The first records are still there.
    EXPECT_EQ(before[0]["startTime"], after[0]["startTime"]) << after.toStyledString();
    EXPECT_EQ(std::string::npos, server.Log().find("freeing")) << server.Log();
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

// A floor the disk can hold stays as set, however much of the disk it is;
// one larger than what the disk has free or in the archive's records is set
// aside, and the start line and the log say so.
TEST(ArchiveSpaceE2E, GivenAFloorTheDiskCanOrCannotHold_ThenOnlyTheOneItCannotHoldIsScaledAndSaid) {
    const struct {
        const char* what;
        int othersLeave;  // MiB the other files leave free; 0: no other files
        int floorMiB;
        const char* startLine;
        const char* logLine;  // "" none
    } cases[] = {
        {"more than a quarter of the disk", 0, 24,
         "records until 24 MiB of the disk are left; set archive.sizeLimit", ""},
        {"more than free and in the records", 20, 40,
         "records until 3 MiB of the disk are left (criticalAvailDiskSpace 40 MiB is more than the ",
         "criticalAvailDiskSpace 40 MiB is more than the disk of archive "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ServerRun server;
        PrivateDisk disk(server.Dir().file("disk"), "64m", server.Dir().file("holder.log"));
        ASSERT_TRUE(disk.Ready()) << disk.Why();
        if (c.othersLeave) {
            ASSERT_EQ(0, disk.FillLeaving(c.othersLeave));
        }
        StartOnDisk(server, disk, [&](Json::Value& config) { config["archive"]["criticalAvailDiskSpace"] = c.floorMiB; });
        EXPECT_NE(std::string::npos, server.Output().find(c.startLine)) << server.Output();
        if (*c.logLine) {
            EXPECT_TRUE(kvtest::WaitUntil([&] { return server.Log().find(c.logLine) != std::string::npos; },
                                          seconds(20)))
                << server.Log();
        } else {
            EXPECT_EQ(std::string::npos, server.Output().find("is more than")) << server.Output();
        }
        EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    }
}

// Two cameras fill a small disk: old records go as the free space nears the
// floor, so no frame is refused and nothing is missing between the records
// that are left; a frame lost would be counted in dropped_frames.
TEST(ArchiveSpaceE2E, GivenASmallDiskFillingUnderTwoCameras_ThenOnlyTheOldestRecordsGoAndNothingIsLostUncounted) {
    ServerRun server;
    PrivateDisk disk(server.Dir().file("disk"), "32m", server.Dir().file("holder.log"));
    ASSERT_TRUE(disk.Ready()) << disk.Why();
    ASSERT_EQ(0, disk.FillLeaving(2));  // it fills in seconds
    StartOnDisk(server, disk, [&](Json::Value& c) {
        c["archive"]["criticalAvailDiskSpace"] = 1;
        AddSecondCamera(server, c);
    });
    const Json::Value first = e2e::WaitForRecords(server, 1, kvtest::Scaled(seconds(60)), 1);
    ASSERT_GE(first.size(), 1u) << server.Log();
    // Both cameras' oldest records have gone, and more after them.
    for (int camera : {1, 2}) {
        const Json::Value start = e2e::WaitForRecords(server, 1, kvtest::Scaled(seconds(60)), camera);
        ASSERT_GE(start.size(), 1u) << server.Log();
        const Json::Value later = e2e::WaitForRecordsWhere(
            server, camera,
            [&](const Json::Value& r) {
                return r.size() > 0 && r[0]["startTime"].asInt64() > start[0]["startTime"].asInt64() + 8000;
            },
            kvtest::Scaled(seconds(120)));
        ASSERT_GT(later.size(), 0u) << server.Log();
        ASSERT_GT(later[0]["startTime"].asInt64(), start[0]["startTime"].asInt64() + 8000)
            << "camera " << camera << ": the oldest records did not go\n" << server.Log();
    }
    for (int camera : {1, 2}) {
        SCOPED_TRACE("camera " + std::to_string(camera));
        const Json::Value records = e2e::ArchiveRecords(server, camera);
        EXPECT_EQ(std::vector<std::string>{}, e2e::CutsIn(records, 0, INT64_MAX, 1000, 0)) << records.toStyledString();
        EXPECT_EQ(0, Dropped(server, camera));
    }
    EXPECT_EQ(std::string::npos, server.Log().find("write frame error")) << server.Log();
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

// The archive's folders take no new file for 5 s of every 10 (their write
// bits removed, which the server, run as root without the capabilities that
// pass them, must follow): each camera loses the pictures from the fragment
// that could not begin up to the first key frame after the window, and
// dropped_frames counts exactly those. The cameras log every picture they
// send, so the count is checked from outside: what each sent is what its
// closed records play and what was counted dropped.
TEST(ArchiveSpaceE2E, GivenAnArchiveFolderUnwritableFiveSecondsInTen_ThenEachCamerasLossIsItsCount) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    const std::string setpriv = kvtest::FindProgram("setpriv");
    const std::string caps = "-dac_override,-dac_read_search,-fowner";
    ASSERT_FALSE(setpriv.empty()) << "setpriv (util-linux) is needed";
    ServerRun server;
    PrivateDisk disk(server.Dir().file("disk"), "256m", server.Dir().file("holder.log"));
    ASSERT_TRUE(disk.Ready()) << disk.Why();
    std::vector<std::string> prefix = disk.Prefix();
    prefix.insert(prefix.end(), {setpriv, "--inh-caps=" + caps, "--bounding-set=" + caps});
    const std::string clip = server.Dir().file("clip.mp4");
    ASSERT_TRUE(kvtest::MakeReplayClip(clip, 10));

    // The cameras are added before they answer, so that every picture they
    // send reaches the server that counts them.
    struct Camera {
        std::string path, sendLog;
        int port = 0, id = 0;
        std::unique_ptr<kvtest::RtspServer> rtsp;
    };
    std::vector<Camera> cams(2);
    std::vector<std::pair<std::string, std::string>> added;
    for (size_t i = 0; i < cams.size(); ++i) {
        cams[i].path = "/cam" + std::to_string(i + 1);
        cams[i].port = kvtest::FreeTcpPort();
        cams[i].sendLog = server.Dir().file("sent" + std::to_string(i + 1) + ".log");
        added.emplace_back("Camera " + std::to_string(i + 1),
                           "rtsp://127.0.0.1:" + std::to_string(cams[i].port) + cams[i].path);
    }
    ASSERT_TRUE(server.StartWithoutDemoCamera(prefix)) << server.Output();
    Json::Value args = e2e::CamerasArgs(server, added);
    for (Json::Value& channel : args["channels"]) channel["video"]["rtsp_transport"] = "tcp";
    const std::vector<int> ids = e2e::PutCameras(server, args);
    ASSERT_EQ(cams.size(), ids.size()) << server.Log();
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    server.EditConfig([&](Json::Value& c) {
        c["archive"]["path"] = disk.Path() + "/archive";
        c["archive"]["maxFragmentDuration"] = 2;
    });
    server.Start({}, prefix);
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    // Live cameras of the clip until the end file is made: then each
    // finishes its picture and goes quiet.
    const std::string endFile = server.Dir().file("cameras-off");
    for (size_t i = 0; i < cams.size(); ++i) {
        cams[i].id = ids[i];
        kvtest::RtspServerOptions o = kvtest::LoopedReplay(clip);
        o.port = cams[i].port;
        o.replaySendLog = cams[i].sendLog;
        o.replayEndFile = endFile;
        o.replayHold = true;
        cams[i].rtsp = std::make_unique<kvtest::RtspServer>(o);
    }
    for (const Camera& c : cams)
        ASSERT_GE(e2e::WaitForRecords(server, 2, kvtest::Scaled(seconds(60)), c.id).size(), 2u) << server.Log();

    const std::string folders = disk.Path() + "/archive";
    auto chmodFolders = [&](const char* mode) {
        return disk.Run({"find", folders, "-type", "d", "-exec", "chmod", mode, "{}", "+"});
    };
    // The windows are the fault itself: their length is the scenario's.
    for (int window = 0; window < 4; ++window) {
        ASSERT_EQ(0, chmodFolders("0555"));
        std::this_thread::sleep_for(seconds(5));
        ASSERT_EQ(0, chmodFolders("0755"));
        std::this_thread::sleep_for(seconds(5));
    }
    // Once a record that began after the last window has closed, each
    // camera records again.
    const int64_t mended = e2e::WallMs();
    for (const Camera& c : cams) {
        const Json::Value records = e2e::WaitForRecordsWhere(
            server, c.id,
            [&](const Json::Value& r) { return r.size() > 0 && r[r.size() - 1]["startTime"].asInt64() > mended; },
            kvtest::Scaled(seconds(60)));
        ASSERT_GT(records.size(), 0u) << server.Log();
        ASSERT_GT(records[records.size() - 1]["startTime"].asInt64(), mended) << server.Log();
    }
    kvtest::WriteFile(endFile, "");
    // Each camera goes once it is quiet; its counts then add up with what
    // it sent, at a moment when none moves.
    for (Camera& c : cams) {
        ASSERT_TRUE(kvtest::WaitUntil([&] { return c.rtsp->RequestLog().find("\"played\"") != std::string::npos; },
                                      kvtest::Scaled(seconds(30))))
            << c.rtsp->RequestLog();
        c.rtsp->Kill();
    }
    std::vector<Counts> counts(cams.size());
    std::vector<int64_t> sent(cams.size());
    for (size_t i = 0; i < cams.size(); ++i) {
        SCOPED_TRACE(cams[i].path);
        EXPECT_TRUE(kvtest::WaitUntil(
            [&] {
                sent[i] = e2e::SentPictures(cams[i].sendLog, cams[i].path);
                counts[i] = CountsOf(server, cams[i].id);
                return counts[i].received == sent[i] && counts[i].received == counts[i].recorded + counts[i].dropped;
            },
            kvtest::Scaled(seconds(60)), milliseconds(250)))
            << sent[i] << " sent; received " << counts[i].received << " = recorded " << counts[i].recorded
            << " + dropped " << counts[i].dropped << "\n" << server.Log();
        EXPECT_GT(counts[i].dropped, 0) << "the windows cost no picture: the test shows nothing";
    }
    // Started again, the server has closed their records: they play what
    // was sent and not counted dropped.
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    server.Start({}, prefix);
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    for (size_t i = 0; i < cams.size(); ++i) {
        SCOPED_TRACE(cams[i].path);
        const Json::Value records = e2e::ArchiveRecords(server, cams[i].id);
        const int64_t played = e2e::PlayedPictures(server, cams[i].id, records);
        EXPECT_EQ(sent[i], played + counts[i].dropped)
            << sent[i] << " sent, " << played << " played, " << counts[i].dropped << " dropped\n"
            << records.toStyledString() << server.Log();
    }
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

// Another program takes every block the disk frees for a while (the server
// freeing its old records included), so the archive's writes meet ENOSPC
// while the camera records: each picture it could not write is counted
// with that cause, every record the list shows plays from its start to its
// listed end, none of it listed without the data behind it, and no picture
// the server received is missing from the records uncounted.
TEST(ArchiveSpaceE2E, GivenADiskFullWhileACameraRecords_ThenEveryListedRecordPlaysAndTheLossIsCounted) {
    ServerRun server;
    PrivateDisk disk(server.Dir().file("disk"), "64m", server.Dir().file("holder.log"));
    ASSERT_TRUE(disk.Ready()) << disk.Why();
    StartOnDisk(server, disk, [](Json::Value& c) { c["archive"]["criticalAvailDiskSpace"] = 1; });
    ASSERT_GE(e2e::WaitForRecords(server, 2, kvtest::Scaled(seconds(60))).size(), 2u) << server.Log();

    auto notWritten = [&] { return NotWritten(server, 1); };
    // The filler's pace is the fault's: it takes what is free five times a second.
    auto filling = FillDisk(disk, server.Dir().file("filler.log"));
    // Two seconds of pictures lost to the full disk.
    EXPECT_TRUE(kvtest::WaitUntil([&] { return notWritten() >= 50; }, kvtest::Scaled(seconds(60)), milliseconds(250)))
        << notWritten() << "\n" << server.Log();
    filling->Stop();
    filling.reset();
    ASSERT_EQ(0, disk.Run({"sh", "-c", "rm -f \"$0\"/filler*", disk.Path()}));

    // The server's counts of the camera's pictures, published once the disk
    // had room again, and again once a record begun after that has closed.
    const Publication from = NextPublication(server, 1);
    ASSERT_GT(from.received, 0) << server.Log();
    ASSERT_GT(RecordsClosedAfter(server, 1, from.by).size(), 1u) << server.Log();
    const Publication to = NextPublication(server, 1);
    ASSERT_GT(to.received, from.received) << server.Log();
    // Recording goes on: a record begun after the second has closed too, so
    // every picture counted by then is in a closed record or lost.
    const Json::Value records = RecordsClosedAfter(server, 1, to.by);
    ASSERT_GT(records.size(), 1u) << server.Log();
    ASSERT_GT(records[records.size() - 2]["startTime"].asInt64(), to.by) << records.toStyledString() << server.Log();
    EXPECT_GT(notWritten(), 0) << server.Log();

    // Every closed record plays its pictures in order from its start to its
    // listed end, the one the full disk cut short too. How many it holds is
    // the camera's: the demo camera makes one every 40 ms but leaves out
    // those its thread was too late for on a busy machine (its stamps are
    // when it made them, at least 20 ms apart), so a record's duration does
    // not say its count. The server's counts do: every picture it was handed
    // between the two publications is played or counted lost (those were
    // stamped after the first came less a second, a count being published
    // within a second of its rise, and by the second's reply); and the lost
    // ones fit between the records (or before the first listed, which the
    // disk's clean-up may have left), where the camera had time for one
    // every 20 ms at most, not inside one.
    const int64_t since = from.after - 1000;
    int64_t played = 0, roomBetween = 0;
    for (Json::Value::ArrayIndex i = 0; i + 1 < records.size(); ++i) {
        const Json::Value& r = records[i];
        SCOPED_TRACE(r.toStyledString());
        const int64_t start = r["startTime"].asInt64();
        const int64_t before = i == 0 ? from.countedSince
                                      : records[i - 1]["startTime"].asInt64() + records[i - 1]["duration"].asInt64();
        if (start > before) roomBetween += (start - before) / 20;
        const std::vector<double> frames = e2e::ProbeFrameTimes(e2e::RecordUrl(server, 1, r), 60, 100000);
        ASSERT_FALSE(frames.empty()) << server.Log();
        EXPECT_EQ(0, std::lround(frames.front() * 1000));
        EXPECT_NEAR(r["duration"].asDouble(), frames.back() * 1000, 1.0) << "the record's data ends elsewhere";
        for (size_t k = 0; k < frames.size(); ++k) {
            EXPECT_TRUE(k == 0 || frames[k] > frames[k - 1]) << "picture " << k << " at " << frames[k];
            const int64_t stamp = start + std::lround(frames[k] * 1000);
            played += stamp > since && stamp <= to.by;
        }
    }
    // Lost since the first: counted after it, pictures handed over before it
    // included (which only leaves the bound looser).
    const int64_t allLost = CountsOf(server, 1).dropped;
    const int64_t lost = allLost - from.dropped;
    const std::string counts =
        std::to_string(to.received - from.received) + " pictures handed over between " + std::to_string(from.after) +
        ".." + std::to_string(from.by) + " and " + std::to_string(to.after) + ".." + std::to_string(to.by) + ", " +
        std::to_string(lost) + " lost (" + std::to_string(allLost) + " in all), " + std::to_string(played) +
        " stamped from " + std::to_string(since) + " played, room for " + std::to_string(roomBetween) +
        " between the records\n";
    EXPECT_LE(to.received - from.received - lost, played) << counts << records.toStyledString() << server.Log();
    EXPECT_LE(allLost, roomBetween) << counts << records.toStyledString() << server.Log();
    EXPECT_EQ(std::string::npos, server.Log().find("Record not found")) << server.Log();
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

// Two cameras record onto a small disk; their folders are unwritable for
// 6 s (the records that close meanwhile cannot remove their "N~" files),
// then the disk fills and the server is killed. Started again on the full
// disk, then the disk freed: every row is closed (its pictures counted and
// listed) or gone with its files, every listed record plays whole, no file
// is left without a row, and the rows' fragmentSize adds up to the bytes on
// disk. The removals the unwritable spell refused are made once the folders
// are writable again, while the server runs.
TEST(ArchiveSpaceE2E, GivenAKillOnAFullDiskAfterAnUnwritableSpell_WhenStartedAgain_ThenEveryRowIsClosedOrGoneAndTheFolderAddsUp) {
    ServerRun server;
    PrivateDisk disk(server.Dir().file("disk"), "96m", server.Dir().file("holder.log"));
    ASSERT_TRUE(disk.Ready()) << disk.Why();
    const std::vector<std::string> prefix = WithoutFileRights(disk);
    ASSERT_FALSE(prefix.empty()) << "setpriv (util-linux) is needed";
    ASSERT_NO_FATAL_FAILURE(StartOnDisk(
        server, disk,
        [&](Json::Value& c) {
            c["archive"]["criticalAvailDiskSpace"] = 0;
            AddSecondCamera(server, c);
        },
        prefix));
    const std::string folder = disk.Path() + "/archive";
    for (int cam : {1, 2})
        ASSERT_GE(e2e::WaitForRecords(server, 2, kvtest::Scaled(seconds(60)), cam).size(), 2u) << server.Log();

    auto chmodFolders = [&](const char* mode) {
        return disk.Run({"find", folder, "-mindepth", "1", "-type", "d", "-exec", "chmod", mode, "{}", "+"});
    };
    const size_t logMark = server.Log().size();
    ASSERT_EQ(0, chmodFolders("0555"));
    std::this_thread::sleep_for(seconds(6));  // the spell is the fault itself
    ASSERT_EQ(0, chmodFolders("0755"));
    ASSERT_NE(std::string::npos, server.Log().find("Permission denied", logMark))
        << "no removal was refused: the test shows nothing\n" << server.Log().substr(logMark);
    FolderAccount running;
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] {
            running = AccountOf(disk, folder);
            return running.rowBytes >= 0 && running.withoutRow.empty();
        },
        kvtest::Scaled(seconds(30)), milliseconds(500)))
        << "the refused removals are not made again: " << ::testing::PrintToString(running.withoutRow);

    // Full: two seconds of each camera's pictures lost since.
    const int64_t lostBefore[] = {CountsOf(server, 1).dropped, CountsOf(server, 2).dropped};
    // Another program's file takes every block there is (its write ends on ENOSPC).
    ASSERT_EQ(0, disk.Run({"sh", "-c", "head -c 1G /dev/zero >\"$0/filler\" 2>/dev/null; exit 0", disk.Path()}));
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            return CountsOf(server, 1).dropped >= lostBefore[0] + 50 && CountsOf(server, 2).dropped >= lostBefore[1] + 50;
        },
        kvtest::Scaled(seconds(90)), milliseconds(250)))
        << server.Log();
    ASSERT_EQ(128 + SIGKILL, server.Stop(SIGKILL, seconds(10)));

    server.Start({}, prefix);
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, disk.Run({"rm", "-f", disk.Path() + "/filler"}));
    const int64_t freed = e2e::WallMs();
    for (int cam : {1, 2}) {
        SCOPED_TRACE("camera " + std::to_string(cam));
        const Json::Value records = e2e::WaitForRecordsWhere(
            server, cam,
            [&](const Json::Value& r) { return r.size() > 0 && r[r.size() - 1]["startTime"].asInt64() > freed; },
            kvtest::Scaled(seconds(60)));
        ASSERT_GT(records.size(), 0u) << server.Log();
        // A picture at each record's start and one every 40 ms of its
        // duration (1 % of the steps allowed for the server's clock).
        for (const Json::Value& r : records) {
            SCOPED_TRACE(r.toStyledString());
            const std::vector<double> frames = e2e::ProbeFrameTimes(e2e::RecordUrl(server, cam, r), 60, 100000);
            EXPECT_GE(double(frames.size()), std::floor(0.99 * r["duration"].asDouble() / 40) + 1);
        }
    }
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    const FolderAccount stopped = AccountOf(disk, folder);
    EXPECT_EQ(std::vector<std::string>(), stopped.openRows) << server.Log();
    EXPECT_EQ(std::vector<std::string>(), stopped.withoutRow);
    EXPECT_EQ(stopped.diskBytes, stopped.rowBytes) << "the rows' fragmentSize against the bytes on disk";
}

// A day of faults as the unit runs the server (its errors, and the lines
// that say a camera or recording is back, on standard error: the journal):
// a camera that cannot be reached, the archive's database deleted, the disk
// full and then freed, the archive's folder gone. Every line names what it
// is about (the camera by its name, the archive's folder), none an internal
// name, and every error says what mends it; recording says it is back. A
// viewer watches live and plays a record meanwhile, and no line of the log
// file above debug level names an internal part either.
TEST(ArchiveSpaceE2E, GivenADayOfFaultsUnderTheUnit_ThenEveryJournalLineNamesItsCameraOrFolderAndEveryErrorItsMend) {
    ServerRun server;
    PrivateDisk disk(server.Dir().file("disk"), "64m", server.Dir().file("holder.log"));
    ASSERT_TRUE(disk.Ready()) << disk.Why();
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget));
    const std::string archive = disk.Path() + "/archive";
    server.EditConfig([&](Json::Value& c) {
        c["archive"]["path"] = archive;
        c["archive"]["maxFragmentDuration"] = 4;
        c["archive"]["criticalAvailDiskSpace"] = 1;
        c["cameras"][0]["name"] = "Porch";
        Json::Value gate = e2e::NewCameraFrom(c["cameras"][0]);
        gate["id"] = 2;
        gate["name"] = "Gate";
        gate["urlHigh"] = "rtsp://127.0.0.1:1/gate";
        c["cameras"].append(gate);
    });
    server.UseFreePort();
    std::vector<std::string> prefix = disk.Prefix();
    prefix.insert(prefix.end(), {"env", "INVOCATION_ID=archive-space-e2e"});
    server.Start({}, prefix);
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    const Json::Value first = e2e::WaitForRecords(server, 2, kvtest::Scaled(seconds(60)));
    ASSERT_GE(first.size(), 2u) << server.Log();
    // A viewer watches live and plays a record.
    EXPECT_EQ("h264,640,480", e2e::ProbeVideo(server.Url("/flv/live?camera=1"))) << server.Log();
    EXPECT_FALSE(e2e::ProbeFrameTimes(e2e::RecordUrl(server, 1, first[0]), 20, 10).empty()) << server.Log();

    // The database deleted: the index opens it again and takes the records in.
    ASSERT_EQ(0, disk.Run({"rm", "-f", archive + "/archive.db"}));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return server.Log().find("made anew") != std::string::npos; },
                                  kvtest::Scaled(seconds(60))))
        << server.Log();

    // The disk full for a while, then freed.
    auto filling = FillDisk(disk, server.Dir().file("filler.log"));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return NotWritten(server, 1) >= 50; }, kvtest::Scaled(seconds(60)),
                                  milliseconds(250)))
        << server.Log();
    filling->Stop();
    filling.reset();
    ASSERT_EQ(0, disk.Run({"sh", "-c", "rm -f \"$0\"/filler*", disk.Path()}));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return server.Output().find("recording works again") != std::string::npos; },
                                  kvtest::Scaled(seconds(60))))
        << server.Output();

    // The folder gone.
    ASSERT_EQ(0, disk.Run({"mv", archive, archive + ".away"}));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return server.Log().find("made again") != std::string::npos; },
                                  kvtest::Scaled(seconds(60))))
        << server.Log();
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();

    const std::string journal = server.Output();
    std::vector<std::string> lines;
    for (size_t at = 0, nl; at < journal.size(); at = nl + 1) {
        nl = journal.find('\n', at);
        if (nl == std::string::npos) nl = journal.size();
        lines.push_back(journal.substr(at, nl - at));
    }
    // What an error names (a camera by its name, or the archive's folder) and
    // the words of a mend.
    const std::vector<std::string> subjects = {"camera \"Porch\"", "camera \"Gate\"", archive};
    const std::vector<std::string> mends = {"check ", "free space", "free the disk", "remount", "mkdir", "lower "};
    auto any = [](const std::string& line, const std::vector<std::string>& words) {
        for (const std::string& w : words)
            if (line.find(w) != std::string::npos) return true;
        return false;
    };
    // An ordinary user's namespaces show root's files as nobody's: the server
    // rightly refuses the modules folder of a build of root's.
    const std::string refusedModules = std::string(kvtest::Built("bin/modules")) + ": the folder is owned by neither";
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        EXPECT_EQ(std::string::npos, line.find("readonly database"));
        EXPECT_EQ(std::string::npos, line.find("parse failed"));
        if (line.compare(0, 3, "E [") != 0) continue;
        if (::geteuid() != 0 && line.find(refusedModules) != std::string::npos) continue;
        EXPECT_TRUE(any(line, subjects));
        EXPECT_TRUE(any(line, mends));
    }
    struct Said {
        const char* what;
        std::string text;
    };
    const std::vector<Said> said = {
        {"the failing camera", "camera \"Gate\" (rtsp://127.0.0.1:1/gate): error: 1, msg: connection refused; check"},
        {"the recording the full disk stopped",
         "camera \"Porch\": its pictures are not recorded: the disk of archive " + archive + " has "},
        {"the recording back", "(ccdll.recovered):camera \"Porch\": recording works again after "},
    };
    for (const Said& s : said) EXPECT_NE(std::string::npos, journal.find(s.text)) << s.what << "\n" << journal;
    // The log file names the camera of a record and of a view by its name.
    const std::vector<Said> logged = {
        {"the record's start", "recording of camera \"Porch\": starts"},
        {"the live view's end", "the live view of camera \"Porch\" ends, "},
        {"the playback's end", "the playback of camera \"Porch\" ends, "},
    };
    const std::string log = server.Log();
    for (const Said& s : logged) EXPECT_NE(std::string::npos, log.find(s.text)) << s.what;

    // Above debug level the journal and the log file speak of cameras,
    // folders and viewers, not of the server's own parts.
    for (const std::string& text : {journal, server.Log()})
        for (const std::string& line : e2e::InternalNamesIn(text)) ADD_FAILURE() << line;
}
