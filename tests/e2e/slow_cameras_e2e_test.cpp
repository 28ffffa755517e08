// Cameras of a picture every 10 s (over TCP, with RTCP and without any),
// every 3 s and one a second (a key frame each, as time-lapse and
// snapshot cameras send them), recorded side by side for kRecordFor: each
// stays online from its first picture on, its records are listed as they
// close, and they hold every picture it sent at its own time.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>
#include <kvtest/kvtest.h>
#include <kvtest/rtsp_server.h>

#include "server_run.h"

namespace {

using e2e::ServerRun;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

const seconds kRecordFor(120);
const seconds kStopBudget(30);
// Records close at the first picture after this many seconds: each camera
// has closed records within the run.
const int kFragmentSeconds = 25;
// How long the server waits for the rest of a picture it has begun (its
// cameras' session time-out).
const seconds kPictureWait(10);
// gst-rtsp-server sends the first picture of a session in two parts: its
// first packet or two at PLAY, the rest with the RTP time of the first one
// picture interval later. Of a camera whose interval is the server's wait
// the rest comes just before or just after the wait ends (9979 to 10024 ms
// after its first packet, seen on a busy machine), and the server may give
// that picture up as one whose end never came.
const char kEndNeverCame[] = "its end never came";
// A camera killed while it sends a picture (a busy machine sends one of
// these cameras' pictures slowly) leaves that picture cut, and the server
// counts it lost for that.
const char kCutByTheKill[] = "the camera's connection ended within it";

struct Camera {
    Camera(const char* n, int s, const char* t = "tcp", bool r = false)
        : name(n), seconds(s), transport(t), replay(r) {}
    const char* name;
    int seconds;  // between its pictures
    const char* transport;  // its "rtsp_transport"
    // Our own camera simulator, which sends no RTCP at all, rather than
    // gst-rtsp-server, which sends its reports every few seconds.
    bool replay;
    std::unique_ptr<kvtest::RtspServer> rtsp;
    int id = 0;
    std::string url;
    Clock::time_point first{};  // when its first picture had come
    std::vector<std::string> offline;  // the samples since then that said it was not online
    std::vector<std::string> quiet;    // those whose archive_status said its record wrote nothing
    int64_t received = -1, recorded = -1, dropped = -1, corrected = -1;
    // The camera's first picture, given up when gst-rtsp-server sent its
    // rest as late as the server's wait (0 or 1).
    int64_t splitFirst = 0;
    // The picture its kill cut (0 or 1).
    int64_t cutByKill = 0;
    // Whether its first picture may come that way.
    bool MaySplitFirst() const { return !replay && seconds >= kPictureWait.count(); }
};

// The camera's entry of /streams/info.
Json::Value InfoOf(const Json::Value& all, int id) {
    for (const Json::Value& s : all)
        if (s["id"].asInt() == id) return s;
    return Json::Value();
}

// The camera's main stream in archive_status.
Json::Value RecordStatusOf(const ServerRun& server, int camera) {
    const Json::Value status = e2e::ParseJsonText(
        e2e::JsonGet(server.Url("/plugin/archive_status?camera=" + std::to_string(camera)))["args"]["response"]
            .asString());
    return status["archives"][0]["streams"][std::to_string(camera)]["high"];
}

// The lines of a log that `wanted` takes (the last 6000 characters of them).
template <class Wanted>
std::string LinesOf(const std::string& log, Wanted wanted) {
    std::istringstream lines(log);
    std::string found;
    for (std::string line; std::getline(lines, line);)
        if (wanted(line)) found += line + "\n";
    return found.substr(found.size() > 6000 ? found.size() - 6000 : 0);
}

// The lines of a log that say an error (the cameras' own errors, "camera
// \"...\" (rtsp://...): error: ...", left out).
std::string Errors(const std::string& log) {
    return LinesOf(log, [](const std::string& line) {
        return (line.compare(0, 3, "E [") == 0 || line.compare(0, 3, "W [") == 0) &&
               line.find("): error: ") == std::string::npos;
    });
}

// The lines of a log that say a picture was retimed, and why (the cameras'
// errors after they go would push them out of the last lines).
std::string Retimed(const std::string& log) {
    return LinesOf(log, [](const std::string& line) {
        return line.find(" of the camera retimed: ") != std::string::npos ||
               line.find("CountCorrectedFrames") != std::string::npos;
    });
}

// The presentation times (ms) of the pictures ffprobe decodes of a record.
std::vector<int64_t> RecordedPictures(const ServerRun& server, int camera, const Json::Value& record) {
    // A record of one picture (the last, cut by the stop just after its
    // fragment began) lasts no time: it plays all the same.
    // Read as fast as it comes (a thousand pictures a second): at the
    // recorded pace a record takes its own length.
    const int64_t start = record["startTime"].asInt64();
    const std::string url = server.Url("/flv/archive?camera=" + std::to_string(camera) + "&uploadRate=1000&startTime=" +
                                       std::to_string(start) + "&endTime=" +
                                       std::to_string(start + record["duration"].asInt64()));
    std::string out;
    kvtest::Run({kvtest::FindProgram("timeout"), "60", kvtest::FindProgram("ffprobe"), "-v", "error",
                 "-select_streams", "v", "-show_entries", "frame=pts_time", "-of", "csv=p=0", url},
                &out);
    std::vector<int64_t> times;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        char* end = nullptr;
        const double seconds = std::strtod(line.c_str(), &end);
        // The first frame's line may end in a comma (its side data).
        EXPECT_TRUE(end != line.c_str() && (*end == '\0' || *end == ','))
            << "ffprobe said: " << out << "\nthe server's errors: " << Errors(server.Log());
        times.push_back(std::llround(seconds * 1000));
    }
    return times;
}

}  // namespace

TEST(SlowCamerasE2E, GivenCamerasOfAPictureEveryTenThreeAndOneSeconds_ThenEachStaysOnlineAndItsRecordsHoldEveryPicture) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    std::vector<Camera> cameras;
    cameras.emplace_back("every 10 s", 10);
    cameras.emplace_back("every 10 s over TCP without RTCP", 10, "tcp", true);
    cameras.emplace_back("every 3 s", 3);
    cameras.emplace_back("one a second", 1);
    ServerRun server;
    // A key frame at every picture; 25 of them last the simulator 250 s.
    const std::string clip = server.Dir().file("clip.mp4");
    ASSERT_TRUE(kvtest::MakeReplayClip(clip, 1, false, 0, 320, 240, 1));
    for (Camera& c : cameras) {
        kvtest::RtspServerOptions o;
        if (c.replay) {
            o = kvtest::Replay(clip);
            o.replaySecondsPerPicture = c.seconds;
            o.replayHold = true;
        } else if (c.seconds > 1) {
            o.secondsPerPicture = c.seconds;
        } else {
            o.fps = 1;
        }
        o.keyInterval = 1;  // a key frame at every picture
        o.bitrateKbps = 100;
        c.rtsp = std::make_unique<kvtest::RtspServer>(o);
        c.url = c.rtsp->Url("/video");
    }
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    server.EditConfig([](Json::Value& config) {
        (config.isMember("archive") ? config["archive"] : config["archives"][0])["maxFragmentDuration"] =
            kFragmentSeconds;
    });
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    {
        std::vector<std::pair<std::string, std::string>> list;
        for (const Camera& c : cameras) list.push_back({c.name, c.url});
        Json::Value args = e2e::CamerasArgs(server, list);
        for (Json::ArrayIndex i = 0; i < args["channels"].size(); ++i)
            args["channels"][i]["video"]["rtsp_transport"] = cameras[i].transport;
        const std::vector<int> ids = e2e::PutCameras(server, args);
        ASSERT_EQ(cameras.size(), ids.size()) << server.Log();
        for (size_t i = 0; i < cameras.size(); ++i) cameras[i].id = ids[i];
    }

    // Sampled twice a second from each camera's first picture on, for
    // kRecordFor after the last of them has its first. Its record says it
    // records (every fourth sample) once the camera's second picture came:
    // before it the record waits for the camera's pace.
    Clock::time_point until{};
    int sample = 0;
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            const Clock::time_point now = Clock::now();
            const bool recordToo = sample++ % 4 == 0;
            const Json::Value all = e2e::JsonGet(server.Url("/streams/info"));
            bool all_begun = true;
            for (Camera& c : cameras) {
                const Json::Value info = InfoOf(all, c.id);
                // The pictures kept: the first counts from the first one kept.
                const int64_t sourceLost = info["source_dropped_frames"].asInt64();
                const int64_t received = info["received_frames"].asInt64() - sourceLost;
                if (c.first == Clock::time_point{} && received >= 1) {
                    c.first = now;
                    if (c.MaySplitFirst() && sourceLost == 1 &&
                        info["ledger"]["lost"]["source"][kEndNeverCame].asInt64() == 1)
                        c.splitFirst = 1;
                }
                if (c.first == Clock::time_point{}) {
                    all_begun = false;
                    continue;
                }
                const std::string in =
                    std::to_string(std::chrono::duration_cast<milliseconds>(now - c.first).count()) + " ms in: ";
                if (!info["online"].asBool() && c.offline.size() < 10) c.offline.push_back(in + info.toStyledString());
                if (recordToo && received >= 2 && c.quiet.size() < 10) {
                    const Json::Value record = RecordStatusOf(server, c.id);
                    if (record["recording"] != true) c.quiet.push_back(in + record.toStyledString());
                }
            }
            if (all_begun && until == Clock::time_point{}) until = now + kRecordFor;
            return until != Clock::time_point{} && now >= until;
        },
        kRecordFor + seconds(90), milliseconds(500)))
        << server.State();
    for (const Camera& c : cameras) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.offline.empty()) << ::testing::PrintToString(c.offline);
        EXPECT_TRUE(c.quiet.empty()) << ::testing::PrintToString(c.quiet);
        // Its records are listed as they close, while it goes on.
        EXPECT_GT(e2e::ArchiveRecords(server, c.id).size(), 0u) << server.Log();
        // One session all along: its silences are no time-out.
        if (c.replay) {
            EXPECT_EQ(1u, e2e::CountOf(c.rtsp->RequestLog(), "\"PLAY\"")) << c.rtsp->RequestLog() << Errors(server.Log());
        }
    }

    // The cameras go; once their counts stand still, every picture each
    // sent was received and recorded, but for one the kill may cut.
    for (Camera& c : cameras) c.rtsp->Kill();
    for (Camera& c : cameras) {
        SCOPED_TRACE(c.name);
        int64_t before = -2;
        EXPECT_TRUE(kvtest::WaitUntil(
            [&] {
                const Json::Value info = InfoOf(e2e::JsonGet(server.Url("/streams/info")), c.id);
                c.received = info["received_frames"].asInt64();
                c.recorded = info["recorded_frames"].asInt64();
                c.dropped = info["dropped_frames"].asInt64();
                c.corrected = info["corrected_frames"].asInt64();
                c.cutByKill = info["ledger"]["lost"]["source"][kCutByTheKill].asInt64();
                const bool still = c.recorded == before && c.recorded + c.splitFirst + c.cutByKill == c.received;
                before = c.recorded;
                return still;
            },
            seconds(30), milliseconds(2000)))
            << c.received << " received, " << c.recorded << " recorded";
        EXPECT_LE(c.cutByKill, 1) << Errors(server.Log());
        EXPECT_EQ(c.splitFirst + c.cutByKill, c.dropped) << Errors(server.Log());
        EXPECT_EQ(0, c.corrected) << "pictures retimed\n" << Retimed(server.Log());
        EXPECT_GE(c.received, int64_t(kRecordFor.count() / c.seconds));
    }

    // Started again, the server has closed the last records: together they
    // hold every picture recorded, each its camera's interval after the one
    // before, within a record and from one record to the next.
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    for (const Camera& c : cameras) {
        SCOPED_TRACE(c.name);
        const int64_t interval = c.seconds * 1000;
        const Json::Value records = e2e::ArchiveRecords(server, c.id);
        ASSERT_GT(records.size(), 1u) << records.toStyledString();
        int64_t pictures = 0, lastEnd = 0;
        for (const Json::Value& r : records) {
            const std::vector<int64_t> times = RecordedPictures(server, c.id, r);
            ASSERT_FALSE(times.empty()) << r.toStyledString();
            pictures += int64_t(times.size());
            for (size_t i = 1; i < times.size(); ++i) {
                EXPECT_NEAR(double(interval), double(times[i] - times[i - 1]), 50.0)
                    << "picture " << i << " of the record at " << r["startTime"].asInt64();
            }
            EXPECT_NEAR(double(interval) * double(times.size() - 1), r["duration"].asDouble(), 50.0)
                << r.toStyledString();
            if (lastEnd != 0) {
                EXPECT_NEAR(double(interval), double(r["startTime"].asInt64() - lastEnd), 50.0)
                    << records.toStyledString();
            }
            lastEnd = r["startTime"].asInt64() + r["duration"].asInt64();
        }
        EXPECT_EQ(c.recorded, pictures) << records.toStyledString();
    }
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}
