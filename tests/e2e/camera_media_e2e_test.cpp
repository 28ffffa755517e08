// A camera's media as a running koravel-server delivers, records and serves
// it, seen from outside with ffprobe and ffmpeg: every frame in decoding
// order, at the camera's own pace from its first frame on; previews in the
// camera's shape and in full range.
#include <sched.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <csignal>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <thread>

#include <future>
#include <set>

#include <gtest/gtest.h>
#include <kvtest/ffmpeg_serve.h>
#include <kvtest/kvtest.h>
#include <kvtest/memory.h>
#include <kvtest/rtsp_server.h>
#include <kvtest/test_certs.h>

#include "server_run.h"

namespace {

using e2e::ServerRun;
using std::chrono::seconds;

// The presentation and decoding times (ms) of a video packet.
struct PacketTime {
    int64_t pts = 0, dts = 0;
};

// What ffprobe says of the first `count` video packets or pictures of url
// (for at most `secs`): a line of the `entries` (as -show_entries takes
// them) each, comma-separated.
std::string ProbeEntries(const std::string& url, int secs, int count, const std::string& entries) {
    std::string out;
    kvtest::Run({kvtest::FindProgram("timeout"), std::to_string(secs), kvtest::FindProgram("ffprobe"), "-v", "error",
                 "-select_streams", "v", "-read_intervals", "%+#" + std::to_string(count), "-show_entries", entries,
                 "-of", "csv=p=0", url},
                &out);
    return out;
}

// The times of the video packets ffprobe reads from url, in the order they
// come (at most maxPackets, for at most `secs`).
std::vector<PacketTime> PacketTimings(const std::string& url, int secs, int maxPackets = 1000) {
    const std::string out = ProbeEntries(url, secs, maxPackets, "packet=pts_time,dts_time");
    auto ms = [](const std::string& text) {
        return int64_t(std::stod(text) * 1000 + (text[0] == '-' ? -0.5 : 0.5));
    };
    std::vector<PacketTime> times;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t comma = line.find(',');
        try {
            PacketTime t;
            t.pts = ms(line.substr(0, comma));
            t.dts = comma == std::string::npos ? t.pts : ms(line.substr(comma + 1));
            times.push_back(t);
        } catch (const std::exception&) {
        }
    }
    return times;
}

// Their presentation times alone.
std::vector<int64_t> PacketTimes(const std::string& url, int secs, int maxPackets = 1000) {
    std::vector<int64_t> pts;
    for (const PacketTime& t : PacketTimings(url, secs, maxPackets)) pts.push_back(t.pts);
    return pts;
}

// The first record of a camera once it holds `atLeastMs`; null when none came.
Json::Value FirstRecordOf(const ServerRun& server, int camera, int64_t atLeastMs) {
    const Json::Value records = e2e::WaitForRecordsWhere(
        server, camera, [&](const Json::Value& r) { return r.size() > 0 && r[0]["duration"].asInt64() >= atLeastMs; },
        seconds(90));
    return records.size() > 0 ? records[0] : Json::Value();
}

std::string PlaybackOf(const ServerRun& server, int camera, const Json::Value& record) {
    const int64_t start = record["startTime"].asInt64();
    return server.Url("/flv/archive?camera=" + std::to_string(camera) + "&startTime=" + std::to_string(start) +
                      "&endTime=" + std::to_string(start + record["duration"].asInt64()));
}

// Where the last of a camera's records ends (ms); the list holds one at least.
int64_t EndOfLast(const Json::Value& records) {
    const Json::Value& r = records[records.size() - 1];
    return r["startTime"].asInt64() + r["duration"].asInt64();
}

// Puts a recorded camera of url, its RTSP over `transport` ("tcp" or "udp";
// the server's own choice when null). Its id, 0 when refused.
int PutCameraOver(const ServerRun& server, const std::string& name, const std::string& url, const char* transport) {
    Json::Value args = e2e::ChannelArgs(server, name, url);
    if (transport) args["channels"][0]["video"]["rtsp_transport"] = transport;
    return e2e::PutChannel(server, args);
}

// A clip for replay cameras (MakeReplayClip's arguments), with the camera
// simulator there to play it.
template <class... ClipArgs>
void ReplayCameraClip(const std::string& path, ClipArgs... clip) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    ASSERT_TRUE(kvtest::MakeReplayClip(path, clip...));
}

// Each of `counters` is 0 for every stream of /streams/info.
void ExpectNoneCounted(const ServerRun& server, std::initializer_list<const char*> counters) {
    for (const Json::Value& s : e2e::JsonGet(server.Url("/streams/info")))
        for (const char* what : counters) EXPECT_EQ(Json::Value(0), s[what]) << what << s.toStyledString();
}

// What a player read of a camera live, and of its first two closed records.
template <class Seen>
struct LiveAndRecords {
    Seen live;
    std::vector<std::pair<Json::Value, Seen>> records;
};

// Each camera of `ids` watched live for `packets` packets, then its first
// two closed records played whole, all cameras at once: what `probe` (url,
// seconds at most, packets at most) reads of each.
template <class Probe>
auto WatchLiveThenTwoRecords(const ServerRun& server, const std::vector<int>& ids, int packets, Probe probe) {
    using Seen = decltype(probe(std::string(), 0, 0));
    std::vector<std::future<LiveAndRecords<Seen>>> watching;
    for (int id : ids)
        watching.push_back(std::async(std::launch::async, [&server, id, packets, probe] {
            LiveAndRecords<Seen> seen;
            seen.live = probe(server.Url("/flv/live?camera=" + std::to_string(id)), 60, packets);
            const Json::Value records = e2e::WaitForRecordsWhere(
                server, id, [](const Json::Value& r) { return r.size() >= 2; }, seconds(90));
            for (Json::ArrayIndex i = 0; i < records.size() && i < 2; ++i)
                seen.records.push_back({records[i], probe(PlaybackOf(server, id, records[i]), 60, 100000)});
            return seen;
        }));
    return watching;
}

// Each step between consecutive times that is not `step` within 1 ms, as
// "index:step" texts.
std::vector<std::string> OffSteps(const std::vector<int64_t>& times, int64_t step) {
    std::vector<std::string> off;
    for (size_t i = 1; i < times.size(); ++i)
        if (std::llabs(times[i] - times[i - 1] - step) > 1)
            off.push_back(std::to_string(i) + ":" + std::to_string(times[i] - times[i - 1]));
    return off;
}

// How much later than it is decoded each packet is shown (pts - dts), in
// the packets' order.
std::vector<int64_t> Delays(const std::vector<PacketTime>& times) {
    std::vector<int64_t> d;
    for (const PacketTime& t : times) d.push_back(t.pts - t.dts);
    return d;
}

// What is wrong with packets served from a file whose packets' times are
// `own` (in the file's order), as texts: decoding times not `step` apart,
// pictures not shown `step` apart (the last few, whose neighbours in showing
// order were not read, aside), or delays that are not the file's own at
// some packet of it.
std::vector<std::string> OffTimes(const std::vector<PacketTime>& served, const std::vector<PacketTime>& own,
                                  int64_t step) {
    std::vector<std::string> off;
    std::vector<int64_t> dts, pts;
    for (const PacketTime& t : served) dts.push_back(t.dts), pts.push_back(t.pts);
    for (const std::string& o : OffSteps(dts, step)) off.push_back("dts " + o);
    std::sort(pts.begin(), pts.end());
    if (pts.size() > 4) pts.resize(pts.size() - 4);
    for (const std::string& o : OffSteps(pts, step)) off.push_back("pts " + o);
    const std::vector<int64_t> delays = Delays(served), file = Delays(own);
    if (std::all_of(delays.begin(), delays.end(), [](int64_t d) { return d == 0; })) off.push_back("pts = dts");
    bool found = false;
    for (size_t k = 0; !found && k + delays.size() <= file.size(); ++k)
        found = std::equal(delays.begin(), delays.end(), file.begin() + std::ptrdiff_t(k));
    if (!found) off.push_back("delays not the file's: " + ::testing::PrintToString(delays));
    return off;
}

TEST(CameraMediaE2E, GivenAFileCameraWithBFrames_ThenEveryFrameIsLiveRecordedAndServedAtTheFilesPace) {
    ServerRun server;
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    ::mkdir(server.WorkFile("media").c_str(), 0700);
    const std::string clip = server.WorkFile("media/bframes.mp4");
    ASSERT_TRUE(kvtest::RunFfmpegCached({"-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25",
                                         "-t", "20", "-c:v", "libx264", "-preset", "ultrafast", "-g", "50", "-bf",
                                         "3", "-pix_fmt", "yuv420p"},
                                        clip));
    // The file's own pace: its presentation times, sorted; they come out of
    // order in the file, as B-frames have them.
    const std::vector<PacketTime> file = PacketTimings(clip, 30);
    std::vector<int64_t> own;
    for (const PacketTime& t : file) own.push_back(t.pts);
    ASSERT_EQ(500u, own.size());
    ASSERT_FALSE(std::is_sorted(own.begin(), own.end()));
    std::sort(own.begin(), own.end());
    const int64_t step = own[1] - own[0];
    ASSERT_EQ(40, step);
    ASSERT_TRUE(OffSteps(own, step).empty());

    const int cam = e2e::PutChannel(server, e2e::ChannelArgs(server, "Hall", "file://" + clip));
    ASSERT_GT(cam, 0) << server.Log();

    // Live: every frame in decoding order at the file's pace, each shown as
    // much later as in the file.
    const std::vector<PacketTime> live =
        PacketTimings(server.Url("/flv/live?camera=" + std::to_string(cam)), 60, 100);
    ASSERT_EQ(100u, live.size()) << server.Log();
    EXPECT_EQ(std::vector<std::string>(), OffTimes(live, file, step));

    // Recorded and served back: a frame of the file every step of the
    // record, shown as in the file, the pictures the file's own, in its order.
    const Json::Value record = FirstRecordOf(server, cam, 9000);
    ASSERT_TRUE(record.isObject()) << server.Log();
    const std::vector<PacketTime> played = PacketTimings(PlaybackOf(server, cam, record), 60);
    EXPECT_EQ(size_t(record["duration"].asInt64() / step + 1), played.size()) << record.toStyledString();
    EXPECT_EQ(std::vector<std::string>(), OffTimes(played, file, step));
    const std::vector<std::string> pictures = e2e::PictureHashes(clip, 500);
    const std::vector<std::string> recorded = e2e::PictureHashes(PlaybackOf(server, cam, record), 100);
    ASSERT_EQ(100u, recorded.size());
    const auto first = std::find(pictures.begin(), pictures.end(), recorded[0]);
    ASSERT_NE(pictures.end(), first);
    ASSERT_GE(pictures.end() - first, 100);
    EXPECT_TRUE(std::equal(recorded.begin(), recorded.end(), first))
        << "the record begins at the file's picture " << first - pictures.begin();
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

TEST(CameraMediaE2E, GivenAnRtspCameraThatFirstSendsASecondOfOldFrames_ThenItsFirstRecordKeepsTheCamerasPace) {
    kvtest::TempDir media;
    ASSERT_NO_FATAL_FAILURE(ReplayCameraClip(media.file("clip.mp4"), 40));
    kvtest::RtspServerOptions options;
    options.replayClip = media.file("clip.mp4");
    options.replayClipStart = "20240501T100000Z";
    options.replayBurstSeconds = 1;
    kvtest::RtspServer camera(options);

    ServerRun server;
    int cam = 0;
    ASSERT_NO_FATAL_FAILURE(e2e::StartWithCamera(server, "Gate", camera.Url("/live"), &cam));

    // RTP times 40 ms apart, the first second of them sent at once: the
    // record keeps them 40 ms apart from its first frame.
    const Json::Value record = FirstRecordOf(server, cam, 9000);
    ASSERT_TRUE(record.isObject()) << server.Log();
    const std::vector<int64_t> played = PacketTimes(PlaybackOf(server, cam, record), 60);
    ASSERT_GE(played.size(), 200u) << record.toStyledString();
    EXPECT_TRUE(OffSteps(played, 40).empty()) << ::testing::PrintToString(OffSteps(played, 40));
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

// A picture as a player shows it: when, and its kind ('I', 'P', 'B').
struct Shown {
    double time = 0;
    char type = '?';
};

// The pictures ffprobe decodes from url, in the order they are shown (at
// most maxFrames, for at most `secs`).
std::vector<Shown> ShownPictures(const std::string& url, int secs, int maxFrames = 100000) {
    const std::string out = ProbeEntries(url, secs, maxFrames, "frame=pts_time,pict_type");
    std::vector<Shown> shown;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos || comma + 1 >= line.size()) continue;
        try {
            shown.push_back(Shown{std::stod(line.substr(0, comma)), line[comma + 1]});
        } catch (const std::exception&) {
        }
    }
    return shown;
}

// What is wrong with pictures a player showed of a camera that sends `clip`
// (the clip's kinds in showing order, a key frame every `gop` pictures, at
// `fps`), the first shown being a key frame: pictures not in showing order,
// of another kind than the clip's at their place, or more than 1 % of them
// missing. Empty when they are the clip's.
std::vector<std::string> NotTheClips(const std::vector<Shown>& shown, const std::string& clip, int gop, int fps) {
    std::vector<std::string> wrong;
    if (shown.empty()) return {"no picture"};
    if (shown[0].type != 'I') wrong.push_back("the first picture is " + std::string(1, shown[0].type));
    int64_t place = -1;
    for (size_t i = 0; i < shown.size(); ++i) {
        const int64_t at = std::llround((shown[i].time - shown[0].time) * fps);
        if (at <= place) wrong.push_back("picture " + std::to_string(i) + " shown at " + std::to_string(at) +
                                         ", after " + std::to_string(place));
        place = at;
        if (shown[i].type != clip[size_t(at % gop)])
            wrong.push_back("picture " + std::to_string(i) + " is " + shown[i].type + ", the clip's " +
                            clip[size_t(at % gop)]);
    }
    const double sent = double(place + 1);
    if (double(shown.size()) < 0.99 * sent)
        wrong.push_back(std::to_string(shown.size()) + " of " + std::to_string(place + 1) + " pictures");
    return wrong;
}

size_t CountOfKind(const std::vector<Shown>& shown, char type) {
    return size_t(std::count_if(shown.begin(), shown.end(), [&](const Shown& s) { return s.type == type; }));
}

TEST(CameraMediaE2E, GivenNetworkCamerasWithAndWithoutBFrames_ThenLiveAndTheirRecordsShowEveryPictureInTheClipsOrder) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    // H.264 Main profile at 15 fps, a key frame every 2 s, two B-frames
    // between references at fixed places (as many cameras send), and the same
    // without B-frames.
    const int fps = 15, gop = 30;
    kvtest::TempDir media;
    auto makeClip = [&](const std::string& name, const char* bframes) {
        const std::string path = media.file(name);
        EXPECT_TRUE(kvtest::RunFfmpegCached(
            {"-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=15", "-t", "60", "-c:v", "libx264",
             "-preset", "veryfast", "-profile:v", "main", "-bf", bframes, "-x264-params", "b-adapt=0:scenecut=0",
             "-g", "30", "-keyint_min", "30", "-pix_fmt", "yuv420p"},
            path));
        // Its kinds in showing order: the same in every group of pictures.
        std::string kinds;
        for (const Shown& s : ShownPictures(path, 60)) kinds += s.type;
        EXPECT_EQ(size_t(60 * fps), kinds.size()) << name;
        for (size_t i = gop; i + gop < kinds.size(); ++i) EXPECT_EQ(kinds[i % gop], kinds[i]) << name << " " << i;
        return std::make_pair(path, kinds.substr(0, gop));
    };
    const auto withB = makeClip("bframes.mp4", "2");
    const auto withoutB = makeClip("plain.mp4", "0");
    ASSERT_NE(std::string::npos, withB.second.find('B')) << withB.second;
    ASSERT_EQ(std::string::npos, withoutB.second.find('B')) << withoutB.second;

    kvtest::RtspServerOptions options;
    options.clip = withB.first;
    kvtest::RtspServer rtsp(options);
    kvtest::TestCa ca(media.path());
    kvtest::LeafOptions leaf;
    leaf.name = "camera";
    leaf.commonName = "127.0.0.1";
    leaf.ipNames = {"127.0.0.1"};
    const kvtest::CertFiles certificate = ca.Issue(leaf);
    options.tlsCert = certificate.cert;
    options.tlsKey = certificate.key;
    kvtest::RtspServer rtsps(options);
    auto flvCamera = [](const std::string& clip) {
        return std::make_unique<kvtest::FfmpegServe>(
            std::vector<std::string>{"-re", "-i", clip, "-c", "copy", "-f", "flv"}, "/live.flv");
    };
    const auto flvWithB = flvCamera(withB.first);
    const auto flvWithoutB = flvCamera(withoutB.first);

    ServerRun server;
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    struct Camera {
        const char* name;
        std::string url;
        const char* transport;  // RTSP: "tcp" or "udp"
        const std::string* kinds;
        int id = 0;
    };
    std::vector<Camera> cameras = {
        {"RTSP over TCP", rtsp.Url("/clip"), "tcp", &withB.second},
        {"RTSP over UDP", rtsp.Url("/clip"), "udp", &withB.second},
        {"RTSPS", rtsps.Url("/clip"), nullptr, &withB.second},
        {"HTTP-FLV", "http-flv://127.0.0.1:" + std::to_string(flvWithB->port()) + "/live.flv", nullptr, &withB.second},
        {"HTTP-FLV without B-frames", "http-flv://127.0.0.1:" + std::to_string(flvWithoutB->port()) + "/live.flv",
         nullptr, &withoutB.second},
    };
    for (Camera& c : cameras) {
        c.id = PutCameraOver(server, c.name, c.url, c.transport);
        ASSERT_GT(c.id, 0) << c.name << "\n" << server.Log();
    }
    for (const Json::Value& camera : server.Config()["cameras"])
        if (camera["name"] == "RTSP over UDP") {
            EXPECT_EQ("udp", camera["rtspTransport"].asString());
        }

    // Each camera watched live by a player of its own, all at once, for 150
    // pictures (10 s), then its first closed record played back.
    struct Seen {
        std::vector<Shown> live, recorded;
        Json::Value record;
    };
    std::vector<std::future<Seen>> watching;
    for (const Camera& c : cameras)
        watching.push_back(std::async(std::launch::async, [&server, id = c.id] {
            Seen seen;
            seen.live = ShownPictures(server.Url("/flv/live?camera=" + std::to_string(id)), 60, 150);
            seen.record = FirstRecordOf(server, id, 9000);
            if (seen.record.isObject()) seen.recorded = ShownPictures(PlaybackOf(server, id, seen.record), 60);
            return seen;
        }));
    for (size_t i = 0; i < cameras.size(); ++i) {
        const Camera& c = cameras[i];
        SCOPED_TRACE(c.name);
        const Seen seen = watching[i].get();
        EXPECT_EQ(150u, seen.live.size()) << server.Log();
        EXPECT_EQ(std::vector<std::string>(), NotTheClips(seen.live, *c.kinds, gop, fps));
        ASSERT_TRUE(seen.record.isObject()) << server.Log();
        // The record holds a picture every 1/15 s of it, as the clip has them.
        EXPECT_GE(double(seen.recorded.size()), 0.99 * (seen.record["duration"].asDouble() * fps / 1000 + 1))
            << seen.record.toStyledString();
        EXPECT_EQ(std::vector<std::string>(), NotTheClips(seen.recorded, *c.kinds, gop, fps));
        const bool bframes = c.kinds->find('B') != std::string::npos;
        EXPECT_EQ(bframes, CountOfKind(seen.live, 'B') > 0);
        EXPECT_EQ(bframes, CountOfKind(seen.recorded, 'B') > 0);
        // Its pictures decode for the preview.
        std::string why;
        EXPECT_TRUE(e2e::FetchJpeg(server.Url("/preview/live?camera=" + std::to_string(c.id)),
                                   media.file("preview" + std::to_string(c.id) + ".jpg"), &why))
            << why;
    }
    // Nothing was dropped, and /streams/info says so.
    for (const Json::Value& s : e2e::JsonGet(server.Url("/streams/info")))
        EXPECT_EQ(Json::Value(0), s["dropped_frames"]) << s.toStyledString();
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

// What a player reads of a stream: its video packets in the order they come
// and its pictures in the order the decoder gives them.
struct Played {
    std::vector<PacketTime> packets;
    std::vector<Shown> pictures;
};

Played Play(const std::string& url, int secs, int maxPackets) {
    const std::string out =
        ProbeEntries(url, secs, maxPackets, "packet=pts_time,dts_time:frame=pts_time,pict_type");
    auto ms = [](const std::string& text) { return int64_t(std::llround(std::stod(text) * 1000)); };
    Played played;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string v; std::getline(fields, v, ',');) f.push_back(v);
        try {
            // A frame's line has its kind, a letter; a packet's two times.
            if (f.size() == 2 && !f[1].empty() && std::isalpha((unsigned char)f[1][0]))
                played.pictures.push_back(Shown{std::stod(f[0]), f[1][0]});
            else if (f.size() == 2)
                played.packets.push_back(PacketTime{ms(f[0]), ms(f[1])});
        } catch (const std::exception&) {
        }
    }
    return played;
}

// What is wrong with the packets of a stream of a camera that sends a
// picture every `step` ms: decoding times that do not rise, pictures shown
// before they are decoded or more than eight intervals after, or two shown
// at one time (the first few of each).
std::vector<std::string> NotInOrder(const Played& p, int64_t step) {
    std::vector<std::string> wrong;
    if (p.packets.size() < 2) return {"no packets"};
    std::set<int64_t> shown;
    for (size_t i = 0; i < p.packets.size() && wrong.size() < 10; ++i) {
        const PacketTime& t = p.packets[i];
        if (i > 0 && t.dts <= p.packets[i - 1].dts)
            wrong.push_back("packet " + std::to_string(i) + " decoded at " + std::to_string(t.dts) + " after " +
                            std::to_string(p.packets[i - 1].dts));
        if (t.pts < t.dts || t.pts - t.dts > 8 * step)
            wrong.push_back("packet " + std::to_string(i) + " shown " + std::to_string(t.pts - t.dts) +
                            " ms after decoded");
        if (!shown.insert(t.pts).second) wrong.push_back("packet " + std::to_string(i) + " shown at another's time");
    }
    return wrong;
}

// What is wrong with the pictures a player shows of a camera with B-frames:
// a picture shown out of the decoder's order (but for one in `wrongEvery`,
// whose composition the camera sets wrong: nothing tells where it is
// shown), or no B-frame.
std::vector<std::string> NotInDecodersOrder(const Played& p, size_t wrongEvery = 0) {
    std::vector<std::string> wrong;
    size_t disorder = 0;
    for (size_t i = 1; i < p.pictures.size(); ++i) disorder += p.pictures[i].time <= p.pictures[i - 1].time;
    if (disorder > (wrongEvery ? p.pictures.size() / wrongEvery + 1 : 0))
        wrong.push_back(std::to_string(disorder) + " of " + std::to_string(p.pictures.size()) +
                        " pictures shown out of order");
    if (CountOfKind(p.pictures, 'B') == 0) wrong.push_back("no B-frame");
    return wrong;
}

// What is wrong with a stream of a camera that sends a picture every `step`
// ms: NotInOrder's, fewer than 99 % of the pictures its decoding times span,
// or NotInDecodersOrder's.
std::vector<std::string> NotKept(const Played& p, int64_t step, size_t wrongEvery = 0) {
    std::vector<std::string> wrong = NotInOrder(p, step);
    if (p.packets.size() < 2) return wrong;
    const double spanned = double(p.packets.back().dts - p.packets.front().dts) / double(step) + 1;
    if (double(p.packets.size()) < 0.99 * spanned)
        wrong.push_back(std::to_string(p.packets.size()) + " packets of " + std::to_string(spanned));
    for (const std::string& w : NotInDecodersOrder(p, wrongEvery)) wrong.push_back(w);
    return wrong;
}

// The wall clock less the monotonic clock now (ms): the replay's send log
// stamps with the monotonic clock, the server's records with the wall clock.
int64_t WallLessMonotonicMs() {
    timespec wall{}, mono{};
    ::clock_gettime(CLOCK_REALTIME, &wall);
    ::clock_gettime(CLOCK_MONOTONIC, &mono);
    return (int64_t(wall.tv_sec) - int64_t(mono.tv_sec)) * 1000 + (wall.tv_nsec - mono.tv_nsec) / 1000000;
}

// When (wall clock, ms) each picture of the clip was due to go out, by its
// number, from a replay send log of a play `step` ms a picture: the n-th
// line's picture at n steps after the first line, the schedule the replay
// keeps (it sends a picture it held back at once, later); `wallLessMono`
// maps the log's monotonic times.
std::vector<std::vector<int64_t>> DueTimes(const std::string& log, size_t pictures, int64_t step,
                                           int64_t wallLessMono) {
    std::vector<std::vector<int64_t>> due(pictures);
    std::istringstream lines(log);
    std::string path;
    size_t picture = 0;
    double at = 0;
    int64_t first = -1, n = 0;
    for (; lines >> path >> picture >> at; ++n) {
        if (first < 0) first = std::llround(at * 1000) + wallLessMono;
        if (picture < pictures) due[picture].push_back(first + n * step);
    }
    return due;
}

// What is wrong with a stream of pictures sent `step` ms apart whose
// camera's clock may run slow or fast: NotInOrder's, or a gap of a picture
// between more than 1 % of them.
std::vector<std::string> NotEveryFrame(const Played& p, int64_t step) {
    std::vector<std::string> wrong = NotInOrder(p, step);
    size_t gaps = 0;
    for (size_t i = 1; i < p.packets.size(); ++i) gaps += p.packets[i].dts - p.packets[i - 1].dts > step * 3 / 2;
    if (double(gaps) > 0.01 * double(p.packets.size()))
        wrong.push_back(std::to_string(gaps) + " gaps of a picture in " + std::to_string(p.packets.size()));
    return wrong;
}

TEST(CameraMediaE2E, GivenRtspCamerasWhoseClocksDriftOrGiveGarbageOrThatHoldPictures_ThenEveryFrameIsKeptOnTheServersClock) {
    // H.264 Main, 25 pictures a second, a key frame every second, three
    // B-frames between references, played as live cameras over TCP.
    const int64_t step = 40;
    kvtest::TempDir media;
    const std::string clip = media.file("bframes.mp4");
    ASSERT_NO_FATAL_FAILURE(ReplayCameraClip(clip, 10, false, 3));
    const std::vector<std::string> clipPictures = e2e::PictureHashes(clip, 250);
    ASSERT_EQ(250u, clipPictures.size());

    struct Camera {
        const char* name;
        kvtest::RtspServerOptions::ReplayClock clock;
        std::vector<std::pair<double, double>> stalls;  // {at s of play, for s}: held, then sent at once
        bool ordered;  // its pictures keep their clip's order
        std::unique_ptr<kvtest::RtspServer> rtsp;
        int id = 0;
    };
    std::vector<Camera> cameras;
    cameras.push_back({"clock 10 % slow", {0.9, false, 0}, {}, true, nullptr, 0});
    cameras.push_back({"clock 10 % fast", {1.1, false, 0}, {}, true, nullptr, 0});
    cameras.push_back({"random RTP times", {1, true, 0}, {}, false, nullptr, 0});
    cameras.push_back({"non-key pictures an hour behind", {1, false, -3600}, {}, true, nullptr, 0});
    cameras.push_back({"9 s held, then sent at once", {}, {{13, 9}}, true, nullptr, 0});
    ServerRun server;
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    for (size_t i = 0; i < cameras.size(); ++i) {
        Camera& c = cameras[i];
        kvtest::RtspServerOptions o = kvtest::LoopedReplay(clip);
        o.replayClock = c.clock;
        o.replayFaults.stalls = c.stalls;
        o.replaySendLog = media.file("camera" + std::to_string(i) + ".sent");
        c.rtsp = std::make_unique<kvtest::RtspServer>(o);
        c.id = PutCameraOver(server, c.name, c.rtsp->Url("/live"), "tcp");
        ASSERT_GT(c.id, 0) << c.name << "\n" << server.Log();
    }
    const int64_t wallLessMono = WallLessMonotonicMs();

    // Each watched live for 15 s; then its records once they reach past
    // 36 s of play, those begun after the first 12 s (the timeline has
    // settled on the server's clock) played back.
    struct Seen {
        Played live;
        std::vector<std::pair<Json::Value, Played>> records;
        std::vector<std::string> firstPictures;  // of each record
    };
    const int64_t started = int64_t(time(nullptr)) * 1000;
    std::vector<std::future<Seen>> watching;
    for (const Camera& c : cameras)
        watching.push_back(std::async(std::launch::async, [&server, started, id = c.id] {
            Seen seen;
            seen.live = Play(server.Url("/flv/live?camera=" + std::to_string(id)), 60, 375);
            const Json::Value records = e2e::WaitForRecordsWhere(
                server, id,
                [started](const Json::Value& r) { return r.size() > 0 && EndOfLast(r) > started + 36000; },
                seconds(90));
            for (const Json::Value& r : records) {
                if (r["startTime"].asInt64() < started + 12000) continue;
                seen.records.push_back({r, Play(PlaybackOf(server, id, r), 60, 100000)});
                const std::vector<std::string> first = e2e::PictureHashes(PlaybackOf(server, id, r), 1);
                seen.firstPictures.push_back(first.empty() ? std::string() : first[0]);
            }
            return seen;
        }));
    for (size_t i = 0; i < cameras.size(); ++i) {
        const Camera& c = cameras[i];
        SCOPED_TRACE(c.name);
        const Seen seen = watching[i].get();
        EXPECT_GE(seen.live.packets.size(), 370u) << server.Log();
        EXPECT_EQ(std::vector<std::string>(), NotEveryFrame(seen.live, step));
        if (c.ordered) {
            EXPECT_EQ(std::vector<std::string>(), NotInDecodersOrder(seen.live));
        }
        ASSERT_GE(seen.records.size(), 2u) << server.Log();
        const std::vector<std::vector<int64_t>> due = DueTimes(
            kvtest::ReadFile(media.file("camera" + std::to_string(i) + ".sent")), clipPictures.size(), step,
            wallLessMono);
        for (size_t r = 0; r < seen.records.size(); ++r) {
            const Json::Value& record = seen.records[r].first;
            const Played& played = seen.records[r].second;
            SCOPED_TRACE(record.toStyledString());
            // Every frame of its span, on the server's clock: its first
            // picture begins the record within a second of when it was due.
            EXPECT_GE(double(played.packets.size()), 0.99 * (record["duration"].asDouble() / step + 1));
            EXPECT_EQ(std::vector<std::string>(), NotEveryFrame(played, step));
            const auto picture = std::find(clipPictures.begin(), clipPictures.end(), seen.firstPictures[r]);
            ASSERT_NE(clipPictures.end(), picture) << "the record's first picture is none of the clip's";
            const int64_t begin = record["startTime"].asInt64();
            int64_t off = INT64_MAX;
            for (int64_t at : due[size_t(picture - clipPictures.begin())])
                if (std::llabs(begin - at) < std::llabs(off)) off = begin - at;
            EXPECT_LE(std::llabs(off), 1000) << "the record begins " << off << " ms after its first picture was due";
        }
        // One session all along.
        EXPECT_EQ(1u, e2e::CountOf(c.rtsp->RequestLog(), "\"PLAY\"")) << c.rtsp->RequestLog();
    }
    // Nothing dropped, each camera's corrections counted (none of the one
    // whose times are right), no record cut by a jump of its times, and no
    // clock said to have jumped that never did.
    for (const Json::Value& s : e2e::JsonGet(server.Url("/streams/info"))) {
        EXPECT_EQ(Json::Value(0), s["dropped_frames"]) << s.toStyledString();
        for (const Camera& c : cameras)
            if (s["id"].asInt() == c.id) {
                EXPECT_EQ(c.stalls.empty(), s["corrected_frames"].asUInt64() > 0) << c.name << s.toStyledString();
            }
    }
    const std::string log = server.Log();
    EXPECT_EQ(std::string::npos, log.find("Frametime changed")) << log;
    for (const Camera& c : cameras) {
        if (c.clock.random || c.clock.nonKeyOffsetSeconds != 0) continue;
        const std::string key = "s#" + std::to_string(c.id) + ".q#h";
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);)
            EXPECT_FALSE(line.find(key) != std::string::npos && line.find("clock jumped") != std::string::npos)
                << line;
    }
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

// Cameras that hand on 15 s of pictures at each session, at 400, four or two
// times their pace, and then say nothing until the server gives up
// on them (10 s) and connects again, and one whose clock runs 40 % slow for
// its first 45 s and then right, for ten of each bursting camera's
// sessions: nothing is dropped, the last record of each bursting camera
// ends within 2 s of the wall clock (the burst's frames packed a
// millisecond apart at that bound, some ms more), never further ahead, and
// none is said to have a clock off; the slow one is put on the server's
// clock at its real rate without a cut in its records, goes back to its
// own clock, and its records reach now.
TEST(CameraMediaE2E, GivenCamerasThatBurstAtEachSessionOrRunSlow_ThenTheirRecordsStayOnTheWallClock) {
    kvtest::TempDir media;
    const std::string clip = media.file("clip.mp4");
    ASSERT_NO_FATAL_FAILURE(ReplayCameraClip(clip, 15));
    const double paces[] = {400, 4, 2};
    std::vector<std::unique_ptr<kvtest::RtspServer>> bursting;
    std::vector<std::string> sendLogs;
    for (double pace : paces) {
        kvtest::RtspServerOptions o;
        o.replayClip = clip;
        o.replayClipStart = "20240501T100000Z";
        o.replayBurstSeconds = 15;
        o.replayBurstPace = pace;
        o.replayHold = true;
        sendLogs.push_back(media.file("bursting" + std::to_string(sendLogs.size()) + ".sent"));
        o.replaySendLog = sendLogs.back();
        bursting.push_back(std::make_unique<kvtest::RtspServer>(o));
    }
    kvtest::RtspServerOptions slow = kvtest::LoopedReplay(clip);
    slow.replayClock.rate = 0.6;
    slow.replayClock.rightAfterSeconds = 45;
    kvtest::RtspServer slowCamera(slow);
    ServerRun server;
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    std::vector<int> ids;
    for (size_t i = 0; i <= bursting.size(); ++i) {
        const bool isSlow = i == bursting.size();
        ids.push_back(PutCameraOver(server, isSlow ? "slow" : "bursting " + std::to_string(i),
                                    isSlow ? slowCamera.Url("/live") : bursting[i]->Url("/live"), "tcp"));
        ASSERT_GT(ids.back(), 0) << server.Log();
    }
    const int64_t started = e2e::WallMs();
    for (size_t i = 0; i < bursting.size(); ++i) {
        SCOPED_TRACE("burst at pace " + std::to_string(paces[i]));
        ASSERT_TRUE(kvtest::WaitUntil([&] { return e2e::CountOf(bursting[i]->RequestLog(), "\"played\"") >= 10; },
                                      seconds(300)))
            << bursting[i]->RequestLog();
        // When the tenth burst's last picture went out, on the wall clock.
        std::string sent = kvtest::ReadFile(sendLogs[i]);
        while (!sent.empty() && sent.back() == '\n') sent.pop_back();
        const double lastSentMono = std::atof(sent.substr(sent.rfind(' ') + 1).c_str());
        const int64_t lastSent = int64_t(lastSentMono * 1000) + WallLessMonotonicMs();
        // Recorded up to the burst's end, no further than the bound after it.
        const Json::Value records = e2e::WaitForRecordsWhere(
            server, ids[i], [&](const Json::Value& r) { return r.size() > 0 && EndOfLast(r) >= lastSent - 1000; },
            seconds(30));
        ASSERT_GT(records.size(), 0u);
        EXPECT_LE(EndOfLast(records), lastSent + 2500) << records.toStyledString();
        EXPECT_GE(EndOfLast(records), lastSent - 1000) << records.toStyledString();
    }
    // The slow camera's records reach within 2 s of now, and not past it,
    // without a cut where its frames went on the server's clock or back.
    const Json::Value slowRecords = e2e::WaitForRecordsWhere(
        server, ids.back(), [&](const Json::Value& r) { return r.size() > 0 && EndOfLast(r) >= e2e::WallMs() - 2000; },
        seconds(30));
    ASSERT_GT(slowRecords.size(), 0u);
    EXPECT_GE(EndOfLast(slowRecords), e2e::WallMs() - 2500) << slowRecords.toStyledString();
    EXPECT_LE(EndOfLast(slowRecords), e2e::WallMs() + 2000) << slowRecords.toStyledString();
    EXPECT_EQ(std::vector<std::string>(), e2e::CutsIn(slowRecords, started + 5000, EndOfLast(slowRecords), 1000, 0));
    // Nothing dropped, nothing passed over.
    ExpectNoneCounted(server, {"dropped_frames", "skipped_packets", "foreign_packets"});
    // Only the slow camera's clock is said to be off, at its rate, and then right.
    const std::string log = server.Log();
    std::vector<std::string> offClock;
    bool right = false;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        for (int id : ids) {
            if (line.find("s#" + std::to_string(id) + ".q#h") == std::string::npos) continue;
            if (line.find("clock runs at") != std::string::npos)
                offClock.push_back(std::to_string(id) + ": " + line.substr(line.find("clock runs at")));
            right |= id == ids.back() && line.find("runs right again") != std::string::npos;
        }
    }
    ASSERT_EQ(1u, offClock.size()) << log;
    const std::string said = offClock[0];
    EXPECT_EQ(std::to_string(ids.back()) + ":", said.substr(0, said.find(' '))) << said;
    const int rate = std::atoi(said.c_str() + said.find("clock runs at") + 14);
    EXPECT_NEAR(60, rate, 5) << said;
    EXPECT_TRUE(right) << log;
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

// UDP cameras that send from other ports than their SETUP answers name (as
// cheap ones, and those behind a NAT, do), one of them from new ports every
// 6 s, one whose encoder restarts with a new SSRC after 3 s of silence,
// and beside one of them an injector on the camera's own address: one of
// the camera's packets with another SSRC from the camera's own port, the
// same from another port, and a copy from another address. One session
// each all along, whole records, each port change in the log, and
// `foreign_packets` counting exactly what the injector sent.
TEST(CameraMediaE2E, GivenUdpCamerasSendingFromUndeclaredOrChangingPorts_ThenTheirRecordsAreWholeAndOnlyTheInjectorIsForeign) {
    const int64_t step = 40;
    kvtest::TempDir media;
    const std::string clip = media.file("clip.mp4");
    ASSERT_NO_FATAL_FAILURE(ReplayCameraClip(clip, 10));
    struct Camera {
        const char* name;
        kvtest::RtspServerOptions::ReplayUdp udp;
        std::vector<std::pair<double, double>> stalls;
        std::unique_ptr<kvtest::RtspServer> rtsp;
        int id = 0;
    };
    const int injections = 20;
    Camera cameras[] = {{"undeclared ports, an injector beside", {true, 0, 25, 0, injections}, {}, nullptr, 0},
                        {"a new port every 6 s", {true, 6, 0, 0, 0}, {}, nullptr, 0},
                        {"a new source after 3 s of silence", {false, 0, 0, 12, 0}, {{12, 3}}, nullptr, 0}};
    ServerRun server;
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    for (Camera& c : cameras) {
        kvtest::RtspServerOptions o = kvtest::LoopedReplay(clip);
        o.replayUdp = c.udp;
        o.replayFaults.stalls = c.stalls;
        c.rtsp = std::make_unique<kvtest::RtspServer>(o);
        c.id = PutCameraOver(server, c.name, c.rtsp->Url("/live"), "udp");
        ASSERT_GT(c.id, 0) << c.name << "\n" << server.Log();
    }
    const int64_t started = e2e::WallMs();
    for (const Camera& c : cameras) {
        SCOPED_TRACE(c.name);
        const Json::Value records = e2e::WaitForRecordsWhere(
            server, c.id,
            [started](const Json::Value& r) { return r.size() > 0 && EndOfLast(r) > started + 30000; },
            seconds(90));
        ASSERT_GT(records.size(), 0u) << server.Log();
        EXPECT_EQ(std::vector<std::string>(), e2e::CutsIn(records, started + 3000, started + 30000, 1000, 0));
        for (const Json::Value& r : records) {
            if (r["startTime"].asInt64() < started + 3000) continue;
            SCOPED_TRACE(r.toStyledString());
            const Played played = Play(PlaybackOf(server, c.id, r), 60, 100000);
            EXPECT_GE(double(played.packets.size()), 0.99 * (r["duration"].asDouble() / step + 1));
            EXPECT_EQ(std::vector<std::string>(), NotEveryFrame(played, step));
        }
        EXPECT_EQ(1u, e2e::CountOf(c.rtsp->RequestLog(), "\"PLAY\"")) << c.rtsp->RequestLog();
    }
    // What the injector sent, and nothing else, is foreign; each move of a
    // port is in the log.
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] { return e2e::CountOf(cameras[0].rtsp->RequestLog(), "\"udpInject\"") == size_t(injections); },
        seconds(10)))
        << cameras[0].rtsp->RequestLog();
    Json::Value foreign;
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] {
            foreign = Json::Value();
            for (const Json::Value& s : e2e::JsonGet(server.Url("/streams/info")))
                foreign[std::to_string(s["id"].asInt())] = s["foreign_packets"];
            return foreign[std::to_string(cameras[0].id)].asUInt64() == 3u * injections;
        },
        seconds(10)))
        << foreign.toStyledString();
    EXPECT_EQ(Json::Value(0), foreign[std::to_string(cameras[1].id)]) << foreign.toStyledString();
    EXPECT_EQ(Json::Value(0), foreign[std::to_string(cameras[2].id)]) << foreign.toStyledString();
    ExpectNoneCounted(server, {"dropped_frames", "skipped_packets"});
    const size_t moves = e2e::CountOf(cameras[1].rtsp->RequestLog(), "\"udpPortChange\"");
    EXPECT_GE(moves, 5u);
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] { return e2e::CountOf(server.Log(), "the camera's video RTP from 127.0.0.1:") >= moves; }, seconds(10)))
        << server.Log();
    EXPECT_EQ(1u, e2e::CountOf(server.Log(), ", of a new source: followed")) << server.Log();
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

TEST(CameraMediaE2E, GivenCamerasWhoseClocksStepOrWhoseTimesAreWrong_ThenLiveAndRecordsKeepEveryPictureInOrder) {
    // H.264 Main, 25 pictures a second, three B-frames between references.
    const int64_t step = 40;
    kvtest::TempDir media;
    const std::string clip = media.file("bframes.mp4");
    ASSERT_NO_FATAL_FAILURE(ReplayCameraClip(clip, 10, false, 3));

    // RTSP cameras (over TCP and over UDP) whose RTP clock steps 10 s back
    // and forth, and 6 h ahead and back, every 3 s, at each place of a
    // group of B-frames in turn (the key frame, the P frame, the B-frames
    // after it), with every 37th picture stamped 2 s late besides.
    kvtest::RtspServerOptions rtsp = kvtest::LoopedReplay(clip);
    for (int k = 1; k <= 60; ++k)
        rtsp.replayClockSteps.push_back(
            {3.0 * k + 0.04 * (k % 5), k % 4 == 2 ? 6 * 3600.0 : k % 4 == 3 ? -6 * 3600.0 : k % 2 ? -10.0 : 10.0});
    rtsp.replayShiftEvery = 37;
    rtsp.replayShiftSeconds = 2;
    kvtest::RtspServer tcpCamera(rtsp), udpCamera(rtsp);
    // HTTP-FLV cameras: one whose decoding times go 2 s back every 4 s (and
    // one picture in 37 700 ms early), one whose clock steps 10 s ahead every
    // 20 s, one whose compositions are out of range now and then.
    auto flvCamera = [&](kvtest::FlvRewrite rewrite) {
        return std::make_unique<kvtest::FfmpegServe>(
            std::vector<std::string>{"-re", "-stream_loop", "-1", "-i", clip, "-c", "copy", "-f", "flv"}, "/live.flv",
            std::vector<std::string>{}, std::move(rewrite));
    };
    const auto flvBack = flvCamera([](kvtest::FlvTag& t) {
        t.time -= 2000 * (t.time / 4000);
        if (t.picture && t.index % 37 == 36) t.time -= 700;
    });
    const auto flvAhead = flvCamera([](kvtest::FlvTag& t) { t.time += 10000 * (t.time / 20000); });
    const auto flvComposition = flvCamera([](kvtest::FlvTag& t) {
        const int32_t wrong[] = {-1000, -1200, -3600000, 8388607, -8388608};
        if (t.picture && t.index % 150 == 149) t.composition = wrong[(t.index / 150) % 5];
    });

    ServerRun server;
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    struct Camera {
        const char* name;
        std::string url;
        const char* transport;
        size_t wrongEvery;  // one picture in this many has a composition nothing can mend
        int id = 0;
    };
    std::vector<Camera> cameras = {
        {"RTSP over TCP, clock steps", tcpCamera.Url("/live"), "tcp", 0},
        {"RTSP over UDP, clock steps", udpCamera.Url("/live"), "udp", 0},
        {"HTTP-FLV, times back", "http-flv://127.0.0.1:" + std::to_string(flvBack->port()) + "/live.flv", nullptr, 0},
        {"HTTP-FLV, clock steps ahead", "http-flv://127.0.0.1:" + std::to_string(flvAhead->port()) + "/live.flv",
         nullptr, 0},
        {"HTTP-FLV, compositions", "http-flv://127.0.0.1:" + std::to_string(flvComposition->port()) + "/live.flv",
         nullptr, 150},
    };
    for (Camera& c : cameras) {
        c.id = PutCameraOver(server, c.name, c.url, c.transport);
        ASSERT_GT(c.id, 0) << c.name << "\n" << server.Log();
    }

    // Each watched live for 15 s, then its first two closed records played.
    std::vector<int> ids;
    for (const Camera& c : cameras) ids.push_back(c.id);
    auto watching = WatchLiveThenTwoRecords(server, ids, 375, Play);
    for (size_t i = 0; i < cameras.size(); ++i) {
        const Camera& c = cameras[i];
        SCOPED_TRACE(c.name);
        const auto seen = watching[i].get();
        EXPECT_GE(seen.live.packets.size(), 370u) << server.Log();
        EXPECT_EQ(std::vector<std::string>(), NotKept(seen.live, step, c.wrongEvery));
        ASSERT_EQ(2u, seen.records.size()) << server.Log();
        for (const auto& record : seen.records) {
            SCOPED_TRACE(record.first.toStyledString());
            EXPECT_GE(double(record.second.packets.size()), 0.99 * (record.first["duration"].asDouble() / step + 1));
            EXPECT_EQ(std::vector<std::string>(), NotKept(record.second, step, c.wrongEvery));
        }
    }
    // Ten viewers of the camera whose times go back write no more lines
    // than one: its warnings come a line a minute for each reason.
    const int back = cameras[2].id;
    const std::string key = "s#" + std::to_string(back) + ".q#h";
    auto warnings = [&] {
        size_t n = 0;
        std::istringstream lines(server.Log());
        for (std::string line; std::getline(lines, line);)
            n += line.rfind("W ", 0) == 0 && (line.find(key) != std::string::npos ||
                                              line.find(" ms in time") != std::string::npos);
        return n;
    };
    const size_t before = warnings();
    std::vector<std::future<Played>> viewers;
    for (int i = 0; i < 10; ++i)
        viewers.push_back(std::async(std::launch::async, [&server, back] {
            return Play(server.Url("/flv/live?camera=" + std::to_string(back)), 30, 150);
        }));
    for (auto& v : viewers) EXPECT_EQ(std::vector<std::string>(), NotKept(v.get(), step));
    EXPECT_LE(warnings() - before, 3u) << server.Log();
    // Nothing was dropped; what the server set itself is counted.
    for (const Json::Value& s : e2e::JsonGet(server.Url("/streams/info"))) {
        EXPECT_EQ(Json::Value(0), s["dropped_frames"]) << s.toStyledString();
        EXPECT_GT(s["corrected_frames"].asUInt64(), 0u) << s.toStyledString();
    }
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

// A video packet a player read: its decoding time (ms) and its size.
struct SizedPacket {
    int64_t dts = 0;
    size_t size = 0;
};

std::vector<SizedPacket> SizedPackets(const std::string& url, int secs, int maxPackets) {
    std::vector<SizedPacket> packets;
    std::istringstream lines(ProbeEntries(url, secs, maxPackets, "packet=dts_time,size"));
    for (std::string line; std::getline(lines, line);) {
        SizedPacket p;
        double dts = 0;
        if (std::sscanf(line.c_str(), "%lf,%zu", &dts, &p.size) != 2) continue;
        p.dts = std::llround(dts * 1000);
        packets.push_back(p);
    }
    return packets;
}

// What is wrong with the packets a player read of a camera that sends a
// picture every `step` ms, one in `dropEvery` of them (0: none) dropped on
// purpose and `leftOut` more that the server said it left out for this
// player: an empty packet, or fewer than 99 % of the other pictures of
// `span` ms (0: the span their decoding times cover).
std::vector<std::string> NotAllKept(const std::vector<SizedPacket>& packets, int64_t step, int dropEvery,
                                    int64_t span = 0, int64_t leftOut = 0) {
    if (packets.size() < 2) return {"no packets"};
    std::vector<std::string> wrong;
    for (size_t i = 0; i < packets.size(); ++i)
        if (packets[i].size == 0) wrong.push_back("packet " + std::to_string(i) + " is empty");
    if (span == 0) span = packets.back().dts - packets.front().dts;
    const double pictures = double(span) / double(step) + 1;
    const double due = pictures - (dropEvery ? std::floor(pictures / dropEvery) + 1 : 0) - double(leftOut);
    if (double(packets.size()) < 0.99 * due)
        wrong.push_back(std::to_string(packets.size()) + " packets of " + std::to_string(due));
    return wrong;
}

// The pictures the server left out for the live viewer of the camera
// named `name` as too slow for them, as that viewer's end says it (and
// printed when there are any); -1 when no viewer of it has ended within 30 s.
int64_t SlowViewerSkips(const ServerRun& server, const std::string& name) {
    const std::string ended = "the viewer of camera \"" + name + "\" ended, ";
    const std::string why = "the viewer was too slow for them, it skips to the next key frame: ";
    int64_t skipped = -1;
    kvtest::WaitUntil([&] {
        skipped = -1;
        std::istringstream in(server.Log());
        for (std::string line; std::getline(in, line);) {
            if (line.find(ended) == std::string::npos) continue;
            const size_t at = line.find(why);
            skipped = std::max<int64_t>(skipped, 0) +
                      (at == std::string::npos ? 0 : std::atoll(line.c_str() + at + why.size()));
        }
        return skipped >= 0;
    }, seconds(30));
    if (skipped > 0) std::cout << "[ skipped  ] " << name << ": " << skipped << " pictures for a slow viewer\n";
    return skipped;
}

// How often a replay camera's log says `what` after its position `from`.
size_t LoggedSince(const kvtest::RtspServer& camera, size_t from, const std::string& what) {
    const std::string log = camera.RequestLog();
    return from < log.size() ? e2e::CountOf(log.substr(from), what) : 0;
}

// How often the server's log says its buffer grew for the camera at path;
// *lines gets every line naming the camera, for a count that is off.
size_t BufferGrowths(const std::string& log, const std::string& path, std::string* lines) {
    std::istringstream in(log);
    size_t named = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.find(path) == std::string::npos) continue;
        *lines += line + "\n";
        named += line.find("the buffer grows to") != std::string::npos;
    }
    return named;
}

// RTSP cameras whose key frames are larger than the buffer to begin with
// (the buffer grows for them) or under a raised limit, whose pictures lack a
// fragment's start, that send filler units, or that send 10 s of pictures
// at once: none of their sessions ends, dropped_frames says exactly the
// pictures the server did not keep on purpose, and live and records keep
// all the others, none empty (live: but for those the server says it left
// out for a viewer too slow for them).
TEST(CameraMediaE2E, GivenRtspCamerasWithLargeBrokenOrHeldPictures_ThenSessionsGoOnDropsAreCountedAndTheRestKept) {
    kvtest::TempDir media;
    const std::string clip = media.file("clip.mp4");
    ASSERT_NO_FATAL_FAILURE(ReplayCameraClip(clip, 10));
    const int64_t step = 40;
    struct Camera {
        const char* name;
        const char* path;
        std::function<void(kvtest::RtspServerOptions&)> faults;
        uint32_t maxFrameSize;  // the camera's "videoMaxFrameSize", 0: left out
        const char* counted;    // the fault of the camera's log that is dropped and counted, null: none
        int dropEvery;          // one picture in this many is dropped on purpose
        bool grows = false;     // the `counted` fault is kept: the buffer grows for it
        std::unique_ptr<kvtest::RtspServer> rtsp;
        int id = 0;
        size_t mark = 0;  // where its log was when the server's session began
    };
    std::vector<Camera> cameras;
    cameras.push_back({"2 MB key frames", "/big2",
                       [](kvtest::RtspServerOptions& o) {
                           o.replayFaults.keyFrameBytes = 2 << 20;
                           o.replayFaults.keyFrameEvery = 5;
                       },
                       0, "bigKeyFrame", 0, true, {}});
    cameras.push_back({"4 MB key frames", "/big4",
                       [](kvtest::RtspServerOptions& o) {
                           o.replayFaults.keyFrameBytes = 4 << 20;
                           o.replayFaults.keyFrameEvery = 5;
                       },
                       0, "bigKeyFrame", 0, true, {}});
    cameras.push_back({"4 MB key frames under a limit of 8 MB", "/big4kept",
                       [](kvtest::RtspServerOptions& o) {
                           o.replayFaults.keyFrameBytes = 4 << 20;
                           o.replayFaults.keyFrameEvery = 5;
                       },
                       8 << 20, nullptr, 0, false, {}});
    cameras.push_back({"10 s at once first, 8 s after a stall", "/held",
                       [](kvtest::RtspServerOptions& o) {
                           o.replayBurstSeconds = 10;
                           o.replayFaults.stalls = {{15, 8}};
                       },
                       0, nullptr, 0, false, {}});
    cameras.push_back({"fragment starts lost", "/startless",
                       [](kvtest::RtspServerOptions& o) { o.replayFaults.startLostEvery = 50; }, 0, "startLost",
                       50, false, {}});
    // Filler after a picture's marker, with its RTP time, is no picture:
    // its packets are passed over, no frame is dropped.
    cameras.push_back({"filler units", "/filler",
                       [](kvtest::RtspServerOptions& o) { o.replayFaults.fillerEvery = 50; }, 0, nullptr, 0, false,
                       {}});
    for (Camera& c : cameras) {
        kvtest::RtspServerOptions o = kvtest::LoopedReplay(clip);
        c.faults(o);
        c.rtsp = std::make_unique<kvtest::RtspServer>(o);
    }

    // The cameras are added, then one's "videoMaxFrameSize" raised in the
    // configuration, as a user does, and the server started again.
    ServerRun server;
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    std::vector<std::pair<std::string, std::string>> added;
    for (const Camera& c : cameras) added.emplace_back(c.name, c.rtsp->Url(c.path));
    Json::Value args = e2e::CamerasArgs(server, added);
    for (Json::Value& ch : args["channels"]) ch["video"]["rtsp_transport"] = "tcp";
    const std::vector<int> ids = e2e::PutCameras(server, args);
    ASSERT_EQ(cameras.size(), ids.size()) << server.Log();
    ASSERT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
    for (size_t i = 0; i < cameras.size(); ++i) cameras[i].id = ids[i];
    server.EditConfig([&](Json::Value& config) {
        for (Json::Value& cam : config["cameras"])
            for (const Camera& c : cameras)
                if (cam["id"].asInt() == c.id && c.maxFrameSize)
                    cam["streamHigh"]["videoMaxFrameSize"] = Json::UInt(c.maxFrameSize);
    });
    std::vector<size_t> before;
    for (const Camera& c : cameras) before.push_back(c.rtsp->RequestLog().size());
    // The log goes on over the restart; the first run, which may have met a
    // key frame before its stop on a busy machine, is not counted.
    const size_t logMark = server.Log().size();
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    for (size_t i = 0; i < cameras.size(); ++i) {
        Camera& c = cameras[i];
        ASSERT_TRUE(kvtest::WaitUntil([&] { return LoggedSince(*c.rtsp, before[i], "\"method\": \"PLAY\"") > 0; },
                                      seconds(30)))
            << c.name << "\n" << server.Log();
        const std::string log = c.rtsp->RequestLog();
        c.mark = log.find("\"method\": \"PLAY\"", before[i]);
    }

    // dropped_frames says the camera's faults and nothing else: it is what
    // the camera's log says at a moment when neither moves. Left out are the
    // pictures a busy machine's start counts under a cause of their own:
    // those that came more than a second before it asked for the camera's
    // continuous record.
    auto dropped = [&](int id) {
        for (const Json::Value& s : e2e::JsonGet(server.Url("/streams/info")))
            if (s["id"].asInt() == id)
                return s["dropped_frames"].asInt64() -
                       s["ledger"]["lost"]["record"]["they came before the camera's continuous record was asked for"]
                           .asInt64();
        return int64_t(-1);
    };
    for (const Camera& c : cameras) {
        SCOPED_TRACE(c.name);
        const std::string fault = std::string("\"fault\": \"") + (c.counted ? c.counted : "") + "\"";
        int64_t made = 0, counted = 0;
        // A camera whose buffer grows keeps its large key frames: after
        // three, nothing is dropped.
        EXPECT_TRUE(kvtest::WaitUntil(
            [&] {
                made = c.counted ? int64_t(LoggedSince(*c.rtsp, c.mark, fault)) : 0;
                counted = dropped(c.id);
                if (c.grows) return made >= 3 && counted == 0;
                return (made > 0 || !c.counted) && counted == made &&
                       made == (c.counted ? int64_t(LoggedSince(*c.rtsp, c.mark, fault)) : 0);
            },
            seconds(c.grows ? 60 : 40), std::chrono::milliseconds(250)))
            << counted << " dropped, " << made << " made\n" << server.Log();
    }
    // The buffer's growth is said once, with the size the frame needed.
    const std::string log = server.Log().substr(logMark);
    for (const Camera& c : cameras) {
        if (!c.grows) continue;
        std::string lines;
        EXPECT_EQ(BufferGrowths(log, c.path, &lines), 1u) << c.name << "\n" << lines;
    }

    // Each watched live for 300 pictures, then its first two closed records
    // played.
    auto watching = WatchLiveThenTwoRecords(server, ids, 300, SizedPackets);
    for (size_t i = 0; i < cameras.size(); ++i) {
        const Camera& c = cameras[i];
        SCOPED_TRACE(c.name);
        const auto seen = watching[i].get();
        ASSERT_EQ(2u, seen.records.size()) << server.Log();
        // One session from the start: none ended.
        EXPECT_EQ(1u, LoggedSince(*c.rtsp, before[i], "\"method\": \"PLAY\"")) << server.Log();
        EXPECT_EQ(300u, seen.live.size()) << server.Log();
        const int64_t skipped = SlowViewerSkips(server, c.name);
        ASSERT_GE(skipped, 0) << "the live viewer's end is not logged\n" << server.Log();
        EXPECT_EQ(std::vector<std::string>(), NotAllKept(seen.live, step, c.dropEvery, 0, skipped));
        for (const auto& record : seen.records) {
            SCOPED_TRACE(record.first.toStyledString());
            EXPECT_EQ(std::vector<std::string>(),
                      NotAllKept(record.second, step, c.dropEvery, record.first["duration"].asInt64()));
        }
    }
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

// A live camera replaying `clip` again and again, every key frame padded to
// keyBytes (0: the clip's own), its description naming extraVideoTracks
// more video media than it plays.
std::unique_ptr<kvtest::RtspServer> LoopingCamera(const std::string& clip, size_t keyBytes,
                                                  int extraVideoTracks = 0) {
    kvtest::RtspServerOptions o = kvtest::LoopedReplay(clip);
    o.replayFaults.keyFrameBytes = keyBytes;
    o.replayExtraVideoTracks = extraVideoTracks;
    return std::make_unique<kvtest::RtspServer>(o);
}

// The camera's "dropped_frames" in /streams/info, -1 when it is not listed.
int64_t DroppedFrames(const ServerRun& server, int id) {
    for (const Json::Value& s : e2e::JsonGet(server.Url("/streams/info")))
        if (s["id"].asInt() == id) return s["dropped_frames"].asInt64();
    return -1;
}

// A camera of a picture every 40 ms and a key frame of keyBytes every
// second, watched live for 300 pictures and then its two first closed
// records: live holds every picture the server did not say it left out for
// a viewer too slow for them and 11 key frames at least, and each record
// 99 % of its pictures and every key frame (it begins at one).
void ExpectEveryPictureAndKeyFrame(const LiveAndRecords<std::vector<SizedPacket>>& seen, size_t keyBytes,
                                   const std::string& camera, const ServerRun& server) {
    auto keys = [&](const std::vector<SizedPacket>& packets) {
        return size_t(std::count_if(packets.begin(), packets.end(),
                                    [&](const SizedPacket& p) { return p.size >= keyBytes * 9 / 10; }));
    };
    EXPECT_EQ(300u, seen.live.size()) << server.Log();
    const int64_t skipped = SlowViewerSkips(server, camera);
    ASSERT_GE(skipped, 0) << "the live viewer's end is not logged\n" << server.Log();
    EXPECT_EQ(std::vector<std::string>(), NotAllKept(seen.live, 40, 0, 0, skipped));
    EXPECT_GE(keys(seen.live), 11u) << "key frames among 300 pictures";
    ASSERT_EQ(2u, seen.records.size()) << server.Log();
    for (const auto& record : seen.records) {
        SCOPED_TRACE(record.first.toStyledString());
        const int64_t duration = record.first["duration"].asInt64();
        EXPECT_EQ(std::vector<std::string>(), NotAllKept(record.second, 40, 0, duration));
        EXPECT_GE(keys(record.second), size_t(duration / 1000)) << "key frames of a record of " << duration << " ms";
    }
}

// 4K cameras (3840x2160, 25 fps, B-frames) whose key frames are 1.5, 3 and
// 6 MB, added as a new user adds them, with the default configuration: live
// shows every picture with its key frames, the closed records keep them and
// play to their end, nothing is dropped, and the first key frame larger
// than the buffer's first size is named once, with its size, as the buffer
// grows. A camera whose key frames are larger than its "videoMaxFrameSize"
// keeps no picture: its state and the archive's status say so within 10 s,
// with the key and the size.
TEST(CameraMediaE2E, GivenFourKCamerasWithLargeKeyFrames_ThenEveryPictureIsKeptAndACappedOneSaysWhyNot) {
    kvtest::TempDir media;
    const std::string clip = media.file("clip4k.mp4");
    ASSERT_NO_FATAL_FAILURE(ReplayCameraClip(clip, 10, false, 2, 3840, 2160));
    struct Camera {
        const char* name;
        const char* path;
        size_t keyBytes;
        uint32_t maxFrameSize;  // its "videoMaxFrameSize", 0: left out
        size_t grows;           // lines that say the buffer grew: 1 for key frames over 1.5 MiB
        std::unique_ptr<kvtest::RtspServer> rtsp;
        int id = 0;
    };
    std::vector<Camera> cameras;
    cameras.push_back({"1.5 MB key frames", "/k15", 1500000, 0, 0, {}});
    cameras.push_back({"3 MB key frames", "/k3", 3000000, 0, 1, {}});
    cameras.push_back({"6 MB key frames", "/k6", 6000000, 0, 1, {}});
    cameras.push_back({"3 MB key frames over a limit of 1 MB", "/capped", 3000000, 1000000, 0, {}});
    for (Camera& c : cameras) c.rtsp = LoopingCamera(clip, c.keyBytes);
    ServerRun server;
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    std::vector<std::pair<std::string, std::string>> added;
    for (const Camera& c : cameras) added.emplace_back(c.name, c.rtsp->Url(c.path));
    const std::vector<int> ids = e2e::PutCameras(server, e2e::CamerasArgs(server, added));
    ASSERT_EQ(cameras.size(), ids.size()) << server.Log();
    for (size_t i = 0; i < cameras.size(); ++i) cameras[i].id = ids[i];
    // The last one's limit is set by hand, and the server started again.
    ASSERT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
    server.EditConfig([&](Json::Value& config) {
        for (Json::Value& cam : config["cameras"])
            for (const Camera& c : cameras)
                if (cam["id"].asInt() == c.id && c.maxFrameSize)
                    cam["streamHigh"]["videoMaxFrameSize"] = Json::UInt(c.maxFrameSize);
    });
    const Camera& capped = cameras.back();
    const size_t before = capped.rtsp->RequestLog().size();
    const size_t logMark = server.Log().size();  // the run before the restart is not counted
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return LoggedSince(*capped.rtsp, before, "\"method\": \"PLAY\"") > 0; },
                                  seconds(30)))
        << server.Log();

    // The capped camera: not simply online, and not recording.
    // The size named is the frame's, its packets' headers aside.
    auto names = [&](const std::string& text) {
        const size_t at = text.find("video frames of ");
        const double named = at == std::string::npos ? 0 : std::atof(text.c_str() + at + 16);
        return text.find("\"videoMaxFrameSize\"") != std::string::npos &&
               std::fabs(named - double(capped.keyBytes)) < 0.02 * double(capped.keyBytes);
    };
    Json::Value state, stream;
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] {
            const Json::Value reply = e2e::JsonCmd(server, "device.channel.get");
            for (const Json::Value& g : reply["result"])
                for (const Json::Value& ch : g["channels"])
                    if (ch["cam_id"].asInt64() == int64_t(capped.id) * 65536) state = ch["state"];
            Json::Value archives;
            const Json::Value status =
                e2e::JsonGet(server.Url("/plugin/archive_status?camera=" + std::to_string(capped.id)));
            Json::Reader().parse(status["args"]["response"].asString(), archives);
            stream = archives["archives"][0]["streams"][std::to_string(capped.id)]["high"];
            return state["status"] == "faulty" && names(state["fault"].asString()) &&
                   stream["recording"] == false && names(stream["last_error_desc"].asString());
        },
        seconds(10), std::chrono::milliseconds(250)))
        << state.toStyledString() << stream.toStyledString() << server.Log();
    EXPECT_GT(e2e::CountOf(server.Log(), "NotifyFault"), 0u) << "the log says it too";

    // The others: every picture, live and recorded.
    std::vector<int> watched(ids.begin(), ids.end() - 1);
    auto watching = WatchLiveThenTwoRecords(server, watched, 300, SizedPackets);
    for (size_t i = 0; i < watched.size(); ++i) {
        const Camera& c = cameras[i];
        SCOPED_TRACE(c.name);
        ExpectEveryPictureAndKeyFrame(watching[i].get(), c.keyBytes, c.name, server);
        EXPECT_EQ(0, DroppedFrames(server, c.id)) << server.Log();
        std::string lines;
        EXPECT_EQ(c.grows, BufferGrowths(server.Log().substr(logMark), c.path, &lines)) << lines;
    }
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

// Cameras whose key frames (one a second) are 9, 12 and 16 MB less a
// little, beyond the stream buffer's first size of 10 MiB, with the default
// configuration: live and the closed records hold every key frame and at
// least 99 % of the pictures, and nothing is dropped. (At 9 MB each key
// frame took the room of the frames before it that the record had still to
// take; from 10 MiB on the buffer refused them.)
TEST(CameraMediaE2E, GivenCamerasWithKeyFramesAroundTheStreamBuffersSize_ThenLiveAndRecordsKeepEveryKeyFrame) {
    kvtest::TempDir media;
    const std::string clip = media.file("clip4k.mp4");
    ASSERT_NO_FATAL_FAILURE(ReplayCameraClip(clip, 10, false, 2, 3840, 2160));
    struct Camera {
        const char* name;
        const char* path;
        size_t keyBytes;
        std::unique_ptr<kvtest::RtspServer> rtsp;
    };
    std::vector<Camera> cameras;
    cameras.push_back({"9 MB key frames", "/k9", 9000000, {}});
    cameras.push_back({"12 MB key frames", "/k12", 12000000, {}});
    cameras.push_back({"16 MB key frames less a little", "/k16", (16u << 20) - (128u << 10), {}});
    for (Camera& c : cameras) c.rtsp = LoopingCamera(clip, c.keyBytes);
    ServerRun server;
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    std::vector<std::pair<std::string, std::string>> added;
    for (const Camera& c : cameras) added.emplace_back(c.name, c.rtsp->Url(c.path));
    const std::vector<int> ids = e2e::PutCameras(server, e2e::CamerasArgs(server, added));
    ASSERT_EQ(cameras.size(), ids.size()) << server.Log();

    auto watching = WatchLiveThenTwoRecords(server, ids, 300, SizedPackets);
    for (size_t i = 0; i < cameras.size(); ++i) {
        SCOPED_TRACE(cameras[i].name);
        ExpectEveryPictureAndKeyFrame(watching[i].get(), cameras[i].keyBytes, cameras[i].name, server);
        EXPECT_EQ(0, DroppedFrames(server, ids[i])) << server.Log();
    }
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

// A camera whose description names 500 video media costs what a camera of
// one does: only its first video is set up, the log says what was left
// out, and it plays. Both cameras run at once, each on a server of its own.
TEST(CameraMediaE2E, GivenACameraDescribingFiveHundredVideoTracks_ThenItCostsWhatACameraOfOneDoes) {
    kvtest::TempDir media;
    const std::string clip = media.file("clip.mp4");
    ASSERT_NO_FATAL_FAILURE(ReplayCameraClip(clip, 10));
    struct Site {
        const char* name;
        int extraTracks;
        std::unique_ptr<kvtest::RtspServer> rtsp;
        std::unique_ptr<ServerRun> server;
        int id = 0;
        double peakMb = 0;
    };
    std::vector<Site> sites;
    sites.push_back({"one video track", 0, {}, {}});
    sites.push_back({"500 video tracks", 499, {}, {}});
    for (Site& s : sites) {
        s.rtsp = LoopingCamera(clip, 0, s.extraTracks);
        s.server = std::make_unique<ServerRun>();
        ASSERT_TRUE(s.server->StartWithoutDemoCamera()) << s.server->Output();
    }
    for (Site& s : sites) {
        const std::vector<int> ids = e2e::PutCameras(*s.server, e2e::CamerasArgs(*s.server, {{s.name, s.rtsp->Url("/cam")}}));
        ASSERT_EQ(1u, ids.size()) << s.server->Log();
        s.id = ids[0];
    }
    // The most each holds from the camera's first session on, through 20 s of play.
    auto resident = [](int pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
        return 0.0;
    };
    const auto until = std::chrono::steady_clock::now() + seconds(20);
    kvtest::WaitUntil(
        [&] {
            for (Site& s : sites) s.peakMb = std::max(s.peakMb, resident(s.server->Pid()));
            return std::chrono::steady_clock::now() >= until;
        },
        seconds(25), std::chrono::milliseconds(100));
    for (Site& s : sites) {
        SCOPED_TRACE(s.name);
        e2e::ExpectPlays(s.server->Url("/flv/live?camera=" + std::to_string(s.id)));
    }
    if (kvtest::ResidentSizeTellsHoldings()) {
        EXPECT_LT(sites[1].peakMb, sites[0].peakMb + 20) << "a camera of one track: " << sites[0].peakMb << " MB";
    }
    EXPECT_NE(std::string::npos,
              sites[1].server->Log().find("left out: 31 video media and more than 32 media unread"))
        << sites[1].server->Log();
    for (Site& s : sites) EXPECT_EQ(0, s.server->Stop(SIGTERM, seconds(30))) << s.server->Log();
}

TEST(CameraMediaE2E, GivenCamerasRecordingTwoOfTheirStreams_ThenEachQualityListsAndPlaysItsOwnStreamOnly) {
    ServerRun server;
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    ::mkdir(server.WorkFile("media").c_str(), 0700);
    // The camera's streams told apart by their width.
    struct Stream {
        const char* quality;  // the "q" of the archive routes
        int width, height;
        std::string url;
    };
    std::vector<Stream> streams = {{"2", 640, 360, ""}, {"1", 320, 240, ""}, {"0", 160, 120, ""}};
    for (Stream& s : streams) {
        const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
        const std::string clip = server.WorkFile("media/" + size + ".mp4");
        ASSERT_TRUE(kvtest::RunFfmpegCached({"-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25",
                                             "-t", "30", "-c:v", "libx264", "-preset", "ultrafast", "-g", "25",
                                             "-pix_fmt", "yuv420p"},
                                            clip));
        s.url = "file://" + clip;
    }
    struct Camera {
        const char* recorded;
        std::vector<bool> records;  // by stream: high, medium, low
        int id = 0;
    };
    std::vector<Camera> cameras = {{"high+medium", {true, true, false}},
                                   {"high+low", {true, false, true}},
                                   {"medium+low", {false, true, true}}};
    for (Camera& c : cameras) {
        Json::Value args = e2e::ChannelArgs(server, c.recorded, streams[0].url);
        args["channels"][0]["video"]["secondary"] = streams[1].url;
        args["channels"][0]["video"]["third"] = streams[2].url;
        args["channels"][0]["local_storage"]["record_quality"] = c.recorded;
        c.id = e2e::PutChannel(server, args);
        ASSERT_GT(c.id, 0) << c.recorded << "\n" << server.Log();
    }
    for (const Camera& c : cameras) {
        for (size_t k = 0; k < streams.size(); ++k) {
            const Stream& s = streams[k];
            SCOPED_TRACE(std::string(c.recorded) + ", q=" + s.quality);
            const std::string range = "camera=" + std::to_string(c.id) + "&q=" + s.quality;
            const std::string list = server.Url("/archive/list?" + range + "&startTime=0&endTime=4102444800");
            if (!c.records[k]) {
                // Not recorded: no records, never another stream's.
                EXPECT_EQ(Json::Value(Json::arrayValue), e2e::JsonGet(list));
                std::string body;
                EXPECT_EQ(404, e2e::HttpStatus(server.Url("/flv/archive?" + range + "&startTime=" +
                                                          std::to_string(int64_t(time(nullptr)) * 1000)),
                                               &body));
                EXPECT_EQ("camera " + std::to_string(c.id) + " records no " +
                              (k == 0 ? "high" : k == 1 ? "medium" : "low") + " stream",
                          body);
                continue;
            }
            Json::Value records;
            ASSERT_TRUE(kvtest::WaitUntil(
                [&] {
                    records = e2e::JsonGet(list);
                    return records.isArray() && records.size() > 0;
                },
                seconds(90), std::chrono::milliseconds(500)))
                << server.Log();
            // Each record listed (the first few) plays the stream of that
            // quality: the list holds no other stream's.
            for (Json::ArrayIndex i = 0; i < records.size() && i < 3; ++i) {
                const std::string played = e2e::ProbeVideo(server.Url(
                    "/flv/archive?" + range + "&speed=8&startTime=" + std::to_string(records[i]["startTime"].asInt64())));
                EXPECT_EQ("h264," + std::to_string(s.width) + "," + std::to_string(s.height), played)
                    << records[i].toStyledString();
            }
        }
    }
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

// A picture ffmpeg decodes from a JPEG: its size and its luma samples.
struct Picture {
    int width = 0, height = 0;
    std::string luma;
    int At(int x, int y) const { return (unsigned char)luma[size_t(y) * width + x]; }
};

Picture FetchPicture(const std::string& url, const std::string& path) {
    Picture p;
    std::string why;
    if (!kvtest::WaitUntil([&] { return e2e::FetchJpeg(url, path, &why); }, seconds(30), std::chrono::milliseconds(500)))
        return p;
    const std::string size = e2e::ProbeVideo(path);  // "mjpeg,640,480"
    if (std::sscanf(size.c_str(), "%*[^,],%d,%d", &p.width, &p.height) != 2) return p;
    kvtest::Run({kvtest::FindProgram("ffmpeg"), "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "gray", "-"},
                &p.luma);
    return p;
}

TEST(CameraMediaE2E, GivenCamerasOfOtherShapes_ThenPreviewsKeepTheirShapeInFullRange) {
    ServerRun server;
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    ::mkdir(server.WorkFile("media").c_str(), 0700);
    struct Case {
        const char* size;
        int w, h;
        int top;  // the picture's first row in the 640 x 480 live preview
    };
    const Case cases[] = {{"640x360", 640, 360, 60}, {"320x240", 320, 240, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Black on the left half, white on the right.
        const std::string clip = server.WorkFile(std::string("media/") + c.size + ".mp4");
        ASSERT_TRUE(kvtest::RunFfmpegCached(
            {"-y", "-v", "error", "-f", "lavfi", "-i",
             std::string("color=white:s=") + c.size + ":r=25,drawbox=x=0:y=0:w=iw/2:h=ih:color=black:t=fill", "-t",
             "20", "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p"},
            clip));
        const int cam = e2e::PutChannel(server, e2e::ChannelArgs(server, c.size, "file://" + clip));
        ASSERT_GT(cam, 0) << server.Log();

        // Live: the 640 x 480 the route gives, the picture fitted into it,
        // black and white at the ends of the range.
        const Picture live =
            FetchPicture(server.Url("/preview/live?camera=" + std::to_string(cam)), server.WorkFile("live.jpg"));
        ASSERT_EQ(640, live.width) << server.Log();
        ASSERT_EQ(480, live.height);
        ASSERT_EQ(size_t(640 * 480), live.luma.size());
        const int mid = c.top + (480 - 2 * c.top) / 2;
        EXPECT_LE(live.At(100, mid), 3);
        EXPECT_GE(live.At(540, mid), 252);
        if (c.top > 0) {
            for (int y : {0, c.top - 2, 480 - c.top + 1, 479}) EXPECT_LE(live.At(540, y), 3) << "row " << y;
            EXPECT_GE(live.At(540, c.top + 2), 252);
            EXPECT_GE(live.At(540, 480 - c.top - 3), 252);
        }

        // A recorded picture keeps the camera's own size.
        const Json::Value record = FirstRecordOf(server, cam, 1000);
        ASSERT_TRUE(record.isObject()) << server.Log();
        const Picture stored = FetchPicture(
            server.Url("/preview/archive?camera=" + std::to_string(cam) +
                       "&time=" + std::to_string(record["startTime"].asInt64() + 500)),
            server.WorkFile("archive.jpg"));
        EXPECT_EQ(c.w, stored.width);
        EXPECT_EQ(c.h, stored.height);
        ASSERT_EQ(size_t(c.w * c.h), stored.luma.size());
        EXPECT_LE(stored.At(c.w / 8, c.h / 2), 3);
        EXPECT_GE(stored.At(c.w * 7 / 8, c.h / 2), 252);
    }
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

// The H.265 of an FLV stream whose video tags carry codec id 12 (as
// mpegts.js reads it), as an Annex B elementary stream: the parameter sets
// of its sequence header, then each picture's NAL units. Empty when the
// first video tag is of another codec or no sequence header comes first;
// *codecs gets the codec id of every video tag.
std::string HevcOfFlv(const std::string& flv, std::set<int>* codecs) {
    auto u = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = v << 8 | uint8_t(flv[at + size_t(i)]);
        return v;
    };
    const std::string start("\0\0\0\1", 4);
    std::string out;
    size_t lengthSize = 0;
    if (flv.size() < 13 || flv.compare(0, 3, "FLV") != 0) return out;
    for (size_t at = u(5, 4) + 4; at + 11 <= flv.size();) {
        const int type = flv[at] & 0x1f;
        const size_t size = u(at + 1, 3), body = at + 11;
        if (body + size > flv.size()) break;  // the last tag, cut short
        at = body + size + 4;
        if (type != 9 || size < 5) continue;
        const int codec = flv[body] & 0x0f;
        codecs->insert(codec);
        if (codec != 12) return std::string();
        const size_t data = body + 5, end = body + size;
        if (flv[body + 1] == 0) {
            // HEVCDecoderConfigurationRecord: 22 bytes, then arrays of NAL units.
            if (size < 5 + 23) return std::string();
            lengthSize = (u(data + 21, 1) & 3) + 1;
            size_t p = data + 23;
            for (uint32_t arrays = u(data + 22, 1); arrays > 0 && p + 3 <= end; --arrays) {
                uint32_t units = u(p + 1, 2);
                for (p += 3; units > 0 && p + 2 <= end; --units) {
                    const size_t n = u(p, 2);
                    out += start + flv.substr(p + 2, n);
                    p += 2 + n;
                }
            }
        } else if (lengthSize != 0) {
            for (size_t p = data; p + lengthSize <= end;) {
                const size_t n = u(p, int(lengthSize));
                out += start + flv.substr(p + lengthSize, n);
                p += lengthSize + n;
            }
        } else {
            return std::string();
        }
    }
    return out;
}

// An H.265 camera: its live view and records go out as H.265 under FLV's
// codec id 12, which FFmpeg's FLV reader does not know, and the H.265 in
// them decodes. Asked for H.264 (live's default, vcodec=h264 for records),
// both play in FFmpeg's players.
TEST(CameraMediaE2E, GivenAnH265Camera_ThenItsFlvCarriesCodecId12AndTheH264AskedForPlaysInFfmpeg) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::RtspServer camera;
    ServerRun server;
    int cam = 0;
    ASSERT_NO_FATAL_FAILURE(e2e::StartWithCamera(server, "Yard", camera.Url("/hevc"), &cam));
    const std::string id = std::to_string(cam);
    const Json::Value record = FirstRecordOf(server, cam, 5000);
    ASSERT_TRUE(record.isObject()) << server.Log();
    const std::string archive =
        "/flv/archive?camera=" + id + "&startTime=" + std::to_string(record["startTime"].asInt64());

    struct Route {
        std::string path;
        bool h265;  // H.265 as the camera sends it, else H.264 made of it
    } const routes[] = {
        {"/flv/live?camera=" + id + "&streams=video&duration=3&vcodec=h265", true},
        {archive, true},
        {"/flv/live?camera=" + id + "&streams=video&duration=3", false},
        {archive + "&vcodec=h264", false},
    };
    for (const Route& r : routes) {
        SCOPED_TRACE(r.path);
        std::string flv;
        ASSERT_EQ(200, e2e::HttpStatus(server.Url(r.path), &flv, {}, 60)) << server.Log();
        std::set<int> codecs;
        const std::string hevc = HevcOfFlv(flv, &codecs);
        EXPECT_EQ(std::set<int>{r.h265 ? 12 : 7}, codecs);
        if (r.h265) {
            const std::string file = server.WorkFile("yard.hevc");
            kvtest::WriteFile(file, hevc);
            EXPECT_EQ("hevc,320,240", e2e::ProbeVideo(file));
            EXPECT_EQ(25u, e2e::PictureHashes(file, 25).size()) << "a second of the camera's pictures decodes";
        }
        // FFmpeg's players (Debian 12's 5.1): a video stream they cannot
        // read, or the H.264.
        kvtest::WriteFile(server.WorkFile("yard.flv"), flv);
        EXPECT_EQ(r.h265 ? "unknown,0,0" : "h264,320,240", e2e::ProbeVideo(server.WorkFile("yard.flv")));
    }
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

}  // namespace

namespace {

// A decoder reading a playback to its end in the background: each picture's
// presentation time (ms, as the body gives it) and MD5, in order.
class PlaybackReader {
public:
    PlaybackReader(const std::string& url, const std::string& file)
        : file_(file),
          ffmpeg_({kvtest::FindProgram("ffmpeg"), "-v", "error", "-nostdin", "-y", "-i", url, "-map", "0:v",
                   "-fps_mode", "passthrough", "-enc_time_base", "-1", "-f", "framemd5", file},
                  file + ".log") {}
    // The exit status once the body has ended, -1 when it did not in time.
    int Wait(std::chrono::milliseconds timeout) { return ffmpeg_.Wait(timeout); }
    std::string Errors() const { return kvtest::ReadFile(file_ + ".log"); }
    struct Picture {
        int64_t pts = 0;
        std::string md5;
    };
    std::vector<Picture> Pictures() const {
        std::vector<Picture> out;
        std::istringstream lines(kvtest::ReadFile(file_));
        for (std::string line; std::getline(lines, line);) {
            if (line.empty() || line[0] == '#') continue;
            std::vector<std::string> fields;
            std::istringstream parts(line);
            for (std::string f; std::getline(parts, f, ',');) fields.push_back(f);
            if (fields.size() < 6) continue;
            out.push_back({std::atoll(fields[2].c_str()), fields.back().substr(fields.back().find_first_not_of(' '))});
        }
        return out;
    }

private:
    std::string file_;
    kvtest::Process ffmpeg_;
};

// A replay camera's send log: each picture's number in the clip and when it
// went out (wall clock, ms), in order.
struct SentPicture {
    size_t number = 0;
    int64_t wallMs = 0;
};
std::vector<SentPicture> SentLog(const std::string& log, int64_t wallLessMono) {
    std::vector<SentPicture> sent;
    std::istringstream lines(log);
    std::string path;
    SentPicture p;
    double at = 0;
    while (lines >> path >> p.number >> at) {
        p.wallMs = std::llround(at * 1000) + wallLessMono;
        sent.push_back(p);
    }
    return sent;
}

// A replay clip of 240 s (longer than a test: no picture of a camera of it
// comes twice), each picture's number by its MD5 in *numberOf.
void NumberedClip(const std::string& clip, std::map<std::string, size_t>* numberOf) {
    const int clipSeconds = 240;
    ASSERT_NO_FATAL_FAILURE(ReplayCameraClip(clip, clipSeconds));
    const std::vector<std::string> clipPictures = e2e::PictureHashes(clip, clipSeconds * 25);
    ASSERT_EQ(size_t(clipSeconds * 25), clipPictures.size());
    for (size_t i = 0; i < clipPictures.size(); ++i)
        (*numberOf)[clipPictures[i].substr(clipPictures[i].find_first_not_of(' '))] = i;
    ASSERT_EQ(clipPictures.size(), numberOf->size()) << "the clip's pictures are not all different";
}

// The clip numbers of the pictures played, in *played.
void NumbersOf(const std::vector<PlaybackReader::Picture>& pictures, const std::map<std::string, size_t>& numberOf,
               std::vector<size_t>* played) {
    for (const PlaybackReader::Picture& p : pictures) {
        const auto it = numberOf.find(p.md5);
        ASSERT_NE(numberOf.end(), it) << "picture " << played->size() << " is none of the camera's";
        played->push_back(it->second);
    }
}

// The server started without its demo camera, its records closed every
// `seconds`; `prefix` before its command line (taskset).
void StartWithRecordsOf(ServerRun& server, int seconds, const std::vector<std::string>& prefix = {}) {
    ASSERT_TRUE(server.StartWithoutDemoCamera(prefix)) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, std::chrono::seconds(30))) << server.Log();
    server.EditConfig([seconds](Json::Value& c) {
        (c.isMember("archive") ? c["archive"] : c["archives"][0])["maxFragmentDuration"] = seconds;
    });
    server.Start({}, prefix);
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
}

// Where in `sent` the played pictures (as clip numbers) run, each once and
// in order; npos when they are not a run of it.
size_t RunIn(const std::vector<SentPicture>& sent, const std::vector<size_t>& played);

// A replay camera of a numbered clip (NumberedClip) that logs what it sends,
// put on a server whose records close every `recordSeconds` (Start, in a
// test's body).
struct NumberedCamera {
    void Start(const std::string& name, int recordSeconds) {
        ASSERT_NO_FATAL_FAILURE(NumberedClip(media.file("clip.mp4"), &numberOf));
        options = kvtest::LoopedReplay(media.file("clip.mp4"));
        options.replaySendLog = media.file("sent.log");
        rtsp = std::make_unique<kvtest::RtspServer>(options);
        ASSERT_NO_FATAL_FAILURE(StartWithRecordsOf(server, recordSeconds));
        cam = PutCameraOver(server, name, rtsp->Url("/live"), "tcp");
        ASSERT_GT(cam, 0) << server.Log();
    }
    std::vector<SentPicture> Sent() const {
        return SentLog(kvtest::ReadFile(options.replaySendLog), WallLessMonotonicMs());
    }

    kvtest::TempDir media;
    std::map<std::string, size_t> numberOf;
    kvtest::RtspServerOptions options;
    std::unique_ptr<kvtest::RtspServer> rtsp;
    ServerRun server;  // stops before its camera goes
    int cam = 0;
};

size_t RunIn(const std::vector<SentPicture>& sent, const std::vector<size_t>& played) {
    if (played.empty()) return std::string::npos;
    for (size_t j = 0; j + played.size() <= sent.size(); ++j) {
        size_t i = 0;
        while (i < played.size() && sent[j + i].number == played[i]) ++i;
        if (i == played.size()) return j;
    }
    return std::string::npos;
}

}  // namespace

// Playbacks asked while the camera records, with an end time ahead, go on
// through the records that close after they were asked: one to two minutes
// ahead read twice the camera's pace (it catches up with the camera and waits
// at each record for the next to close) until the camera is removed, one to
// 16 s ahead at the camera's pace until that time. Each plays every picture
// the camera sent in its span once, in order, on a timeline without a jump
// at the records' seams, and its body ends by itself. The one that reads
// ahead plays the record the delete closed too, to its last picture, and
// every picture the server had recorded before the delete: measured by the
// archive and the server's ledger, not by the clock (under load the camera's
// pictures reach the record later). The delete comes while it plays the
// last record listed: a playback that came to its records' end after the
// delete, or looked for the next before the delete's record was committed,
// ended without that record.
TEST(CameraMediaE2E, GivenPlaybacksAskedUpToAFutureTime_ThenTheyPlayTheRecordsThatCloseAfterThemEveryPictureOnce) {
    NumberedCamera camera;
    ASSERT_NO_FATAL_FAILURE(camera.Start("Porch", 4));
    ServerRun& server = camera.server;
    const int cam = camera.cam;
    const kvtest::TempDir& media = camera.media;
    const std::map<std::string, size_t>& numberOf = camera.numberOf;
    const Json::Value first = FirstRecordOf(server, cam, 3000);
    ASSERT_TRUE(first.isObject()) << server.Log();

    const int64_t asked = e2e::WallMs();
    const int64_t nearEnd = asked + 16000;
    const std::string range = "/flv/archive?camera=" + std::to_string(cam) +
                              "&startTime=" + std::to_string(first["startTime"].asInt64()) + "&endTime=";
    PlaybackReader ahead(server.Url(range + std::to_string(asked + 120000) + "&uploadRate=50"),
                         media.file("ahead.md5"));
    PlaybackReader near(server.Url(range + std::to_string(nearEnd)), media.file("near.md5"));
    EXPECT_EQ(0, near.Wait(seconds(90))) << near.Errors() << server.Log();
    // Five more records closed after the request, then the camera goes.
    const Json::Value records = e2e::WaitForRecordsWhere(
        server, cam,
        [&](const Json::Value& r) {
            size_t after = 0;
            for (const Json::Value& x : r) after += x["startTime"].asInt64() > asked;
            return after >= 5;
        },
        seconds(90));
    const int64_t listedEnd = EndOfLast(records);
    ASSERT_GT(listedEnd, asked + 16000) << records.toStyledString();
    // The playback looks for the next record every second and plays one of
    // 4 s in 2: a little over a second after the list, it plays the last.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    // What the server had recorded of the camera before the delete: its
    // ledger, published once a second at most, so a bound from below.
    int64_t recordedBefore = -1;
    for (const Json::Value& s : e2e::JsonGet(server.Url("/streams/info")))
        if (s["id"].asInt() == cam) recordedBefore = s["recorded_frames"].asInt64();
    ASSERT_GT(recordedBefore, 0) << server.Log();
    Json::Value remove(Json::objectValue);
    remove["config_state_id"] = e2e::JsonCmd(server, "device.channel.get")["config_state_id"];
    remove["channels"][0]["cam_id"] = cam << 16;
    const int64_t removing = e2e::WallMs();
    ASSERT_EQ(200, e2e::JsonCmd(server, "device.channel.delete", remove)["status"].asInt()) << server.Log();
    const int64_t removed = e2e::WallMs();
    EXPECT_EQ(0, ahead.Wait(seconds(60))) << "the playback of the removed camera still waits\n"
                                          << ahead.Errors() << server.Log();
    // The camera's records as the archive keeps them after the delete, the
    // one the delete closed last, and that record's last picture.
    const Json::Value kept = e2e::ArchiveRecords(server, cam);
    ASSERT_GE(kept.size(), records.size()) << kept.toStyledString();
    PlaybackReader lastRecord(e2e::RecordUrl(server, cam, kept[kept.size() - 1]), media.file("last.md5"));
    EXPECT_EQ(0, lastRecord.Wait(seconds(60))) << lastRecord.Errors();
    std::vector<size_t> lastRecordPlayed;
    ASSERT_NO_FATAL_FAILURE(NumbersOf(lastRecord.Pictures(), numberOf, &lastRecordPlayed));
    ASSERT_FALSE(lastRecordPlayed.empty()) << lastRecord.Errors();

    const std::vector<SentPicture> sent = camera.Sent();
    struct Case {
        const char* name;
        const PlaybackReader& reader;
        // The last picture played went out this late at least (none for the
        // playback ahead: the archive and the ledger bound it) ...
        int64_t lastBy;
        int64_t lastAt;  // ... and at most
    } cases[] = {{"two minutes ahead", ahead, std::numeric_limits<int64_t>::min(), removed},
                 {"16 s ahead", near, nearEnd - 1000, nearEnd + 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<PlaybackReader::Picture> pictures = c.reader.Pictures();
        ASSERT_FALSE(pictures.empty()) << c.reader.Errors();
        std::vector<size_t> played;
        ASSERT_NO_FATAL_FAILURE(NumbersOf(pictures, numberOf, &played));
        // Every picture sent from the first record's first on, once each.
        const size_t at = RunIn(sent, played);
        ASSERT_NE(std::string::npos, at) << "the " << played.size() << " pictures played from the camera's picture "
                                         << played[0] << " are not the run it sent";
        const int64_t lastSent = sent[at + played.size() - 1].wallMs;
        EXPECT_GE(lastSent, c.lastBy) << records.toStyledString();
        EXPECT_LE(lastSent, c.lastAt);
        if (&c.reader == &ahead) {
            EXPECT_EQ(lastRecordPlayed.back(), played.back())
                << "the playback ended short of the last picture of the archive's last record, which the delete "
                   "closed (the delete came "
                << removing - listedEnd << " ms after the end of the last record listed before it)\n"
                << kept.toStyledString();
            EXPECT_GE(int64_t(played.size()), recordedBefore) << "pictures the server had recorded before the delete";
        }
        // One timeline: each picture after the one before, none the seconds
        // of a wait for the next record away (the camera's 40 ms steps, 20 ms
        // at a seam, a few more where its pictures came late).
        for (size_t i = 1; i < pictures.size(); ++i) {
            const int64_t step = pictures[i].pts - pictures[i - 1].pts;
            ASSERT_TRUE(step > 0 && step <= 250) << "picture " << i << " comes " << step << " ms after the one before";
        }
    }
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

namespace {

// A playback asked after its span ended, whose span ends in a record still
// open, at the recorded pace: the closed records before it take longer to
// play than the span's end plus the longest record and the margin for its
// close, so the open one has closed long before the playback comes to it.
// It plays too: every picture of the span once, in order.
TEST(CameraMediaE2E, GivenAPlaybackWhoseSpanEndsInAnOpenRecord_ThenAtTheRecordedPaceItPlaysThatRecordToo) {
    NumberedCamera camera;
    ASSERT_NO_FATAL_FAILURE(camera.Start("Lane", 20));
    ServerRun& server = camera.server;
    const int cam = camera.cam;
    const kvtest::TempDir& media = camera.media;
    const std::map<std::string, size_t>& numberOf = camera.numberOf;
    const Json::Value closed =
        e2e::WaitForRecordsWhere(server, cam, [](const Json::Value& r) { return r.size() >= 2; }, seconds(90));
    ASSERT_EQ(2u, closed.size()) << closed.toStyledString() << server.Log();
    for (const Json::Value& r : closed) ASSERT_GE(r["duration"].asInt64(), 19000) << closed.toStyledString();
    // 15 s into the third record, up to its first second.
    const int64_t opened = EndOfLast(closed);
    const int64_t endTime = opened + 1000;
    ASSERT_TRUE(kvtest::WaitUntil([&] { return e2e::WallMs() >= opened + 15000; }, seconds(30)));
    PlaybackReader reader(server.Url("/flv/archive?camera=" + std::to_string(cam) +
                                     "&startTime=" + std::to_string(closed[0]["startTime"].asInt64()) +
                                     "&endTime=" + std::to_string(endTime)),
                          media.file("played.md5"));
    ASSERT_EQ(2u, e2e::ArchiveRecords(server, cam).size()) << "the span's last record is still open";
    EXPECT_EQ(0, reader.Wait(seconds(120))) << reader.Errors() << server.Log();

    const std::vector<SentPicture> sent = camera.Sent();
    std::vector<size_t> played;
    ASSERT_NO_FATAL_FAILURE(NumbersOf(reader.Pictures(), numberOf, &played));
    ASSERT_FALSE(played.empty()) << reader.Errors();
    const size_t at = RunIn(sent, played);
    ASSERT_NE(std::string::npos, at) << "the " << played.size() << " pictures played are not a run the camera sent";
    EXPECT_NEAR(double(closed[0]["startTime"].asInt64()), double(sent[at].wallMs), 100.0) << "the first picture";
    const int64_t lastSent = sent[at + played.size() - 1].wallMs;
    EXPECT_GE(lastSent, endTime - 200) << "the open record's pictures up to the span's end";
    EXPECT_LE(lastSent, endTime + 200);
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

}  // namespace

namespace {

// A continuous camera configured before the server starts, whose start is
// held between the cameras' streams and their recording (an active
// configuration's after_start hook that takes 2 s, as a busy machine's
// start does, and one that takes none): the first record of the run begins
// with the first picture the camera sent it, and nothing is dropped.
TEST(CameraMediaE2E, GivenAContinuousCameraWhenTheStartIsHeldBeforeItsRecording_ThenItsFirstRecordBeginsAtItsFirstPicture) {
    NumberedCamera camera;
    ASSERT_NO_FATAL_FAILURE(camera.Start("Gate", 4));
    ServerRun& server = camera.server;
    const int cam = camera.cam;
    const kvtest::TempDir& media = camera.media;
    const std::map<std::string, size_t>& numberOf = camera.numberOf;
    ASSERT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
    for (const int holdSeconds : {2, 0}) {
        SCOPED_TRACE("start held " + std::to_string(holdSeconds) + " s");
        const std::string hook = media.file("hold" + std::to_string(holdSeconds) + ".lua");
        kvtest::WriteFile(hook, "function after_start()\n  os.execute('sleep " + std::to_string(holdSeconds) +
                                    "')\n  ko.log('start held')\nend\n");
        const size_t sentBefore = camera.Sent().size();
        const size_t logMark = server.Log().size();
        const int64_t started = e2e::WallMs();
        server.Start({"-c", server.WorkFile("camcored.config"), "--active-config", hook});
        ASSERT_TRUE(server.WaitRunning()) << server.Output();
        const Json::Value records = e2e::WaitForRecordsWhere(
            server, cam,
            [&](const Json::Value& r) { return r.size() > 0 && r[r.size() - 1]["startTime"].asInt64() > started; },
            seconds(60));
        ASSERT_GT(records.size(), 0u) << server.Log();
        EXPECT_NE(std::string::npos, server.Log().find("start held", logMark)) << "the hook ran";
        Json::Value first;
        for (const Json::Value& r : records)
            if (first.isNull() && r["startTime"].asInt64() > started) first = r;
        PlaybackReader reader(PlaybackOf(server, cam, first), media.file("first" + std::to_string(holdSeconds)));
        EXPECT_EQ(0, reader.Wait(seconds(60))) << reader.Errors();
        std::vector<size_t> played;
        ASSERT_NO_FATAL_FAILURE(NumbersOf(reader.Pictures(), numberOf, &played));
        const std::vector<SentPicture> sent = camera.Sent();
        ASSERT_GT(sent.size(), sentBefore);
        ASSERT_FALSE(played.empty()) << reader.Errors();
        EXPECT_EQ(sent[sentBefore].number, played[0]) << "the run's first record begins at the camera's first picture";
        EXPECT_EQ(0, DroppedFrames(server, cam)) << server.Log().substr(logMark);
        ASSERT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
    }
}

}  // namespace

// ------------------------------------------------------------------------
// A camera of gst-rtsp-server as real cameras send: x264 with zero latency
// (a picture in as many slices as the encoder has threads, a key frame every
// second), its packets paced as the encoder makes them, over UDP and over
// TCP, the server held to 2 or 4 cores or on all of them, so that the
// reader catches a picture's packets while they still come. Every picture
// of every closed record is one the camera sent (its slice units as the
// encoder made them, matched by their digest to the camera's own log), none
// twice, and the ledger counts no more pictures than the camera sent.

namespace {

// The first n cores this process may run on, as a taskset list; empty for
// 0 or as many as there are (all of them).
std::string FirstCores(int n) {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (::sched_getaffinity(0, sizeof(set), &set) == 0)
        for (int i = 0; i < CPU_SETSIZE; ++i)
            if (CPU_ISSET(i, &set)) cpus.push_back(i);
    if (n <= 0 || size_t(n) >= cpus.size()) return std::string();
    std::string list;
    for (int i = 0; i < n; ++i) list += (i ? "," : "") + std::to_string(cpus[size_t(i)]);
    return list;
}

// The pictures of an FLV stream, in order: each video tag's SHA-1 of its
// slice units (as the camera's log has them) and whether it is a key frame.
std::vector<std::pair<std::string, bool>> FlvPictureDigests(const std::string& file) {
    static const char* const kScript = R"(
import hashlib, sys
data = open(sys.argv[1], 'rb').read()
pos, size_len = 13, 4
while pos + 11 <= len(data):
    kind, size = data[pos] & 0x1f, int.from_bytes(data[pos + 1:pos + 4], 'big')
    body = data[pos + 11:pos + 11 + size]
    pos += 15 + size
    if kind != 9 or len(body) < 5 or body[0] & 0x0f != 7:
        continue
    if body[1] == 0:
        if len(body) >= 10:
            size_len = (body[9] & 3) + 1
        continue
    digest, p = hashlib.sha1(), 5
    while p + size_len <= len(body):
        n = int.from_bytes(body[p:p + size_len], 'big')
        unit = body[p + size_len:p + size_len + n]
        p += size_len + n
        if unit and 1 <= unit[0] & 0x1f <= 5:
            digest.update(unit.rstrip(b'\0'))
    print(digest.hexdigest(), 1 if body[0] >> 4 == 1 else 0)
)";
    std::string out;
    std::vector<std::pair<std::string, bool>> pictures;
    if (kvtest::Run({"python3", "-c", kScript, file}, &out) != 0) return pictures;
    std::istringstream lines(out);
    std::string digest;
    int key = 0;
    while (lines >> digest >> key) pictures.emplace_back(digest, key == 1);
    return pictures;
}

class RealCameraOnCores : public testing::TestWithParam<std::tuple<const char*, int>> {};

}  // namespace

TEST_P(RealCameraOnCores, GivenAZeroLatencyCamera_ThenEveryRecordHoldsItsPicturesOnceAndNoneIsCountedTwice) {
    const char* transport = std::get<0>(GetParam());
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::TempDir media;
    kvtest::RtspServerOptions o;
    o.width = 640;
    o.height = 360;
    o.keyInterval = 25;
    o.bitrateKbps = 800;
    o.liveSendLog = media.file("sent.log");
    kvtest::RtspServer camera(o);
    const std::string cores = FirstCores(std::get<1>(GetParam()));
    const std::vector<std::string> prefix =
        cores.empty() ? std::vector<std::string>() : std::vector<std::string>{kvtest::FindProgram("taskset"), "-c", cores};
    ServerRun server;
    ASSERT_NO_FATAL_FAILURE(StartWithRecordsOf(server, 4, prefix));
    const int id = PutCameraOver(server, "Zero latency", camera.Url("/video"), transport);
    ASSERT_GT(id, 0) << server.Log();

    // What the camera sent: each picture's digest, in order. The media hands
    // its first picture to the payloader twice, with one RTP time: that is
    // one picture sent.
    auto sent = [&] {
        std::vector<std::string> digests;
        std::istringstream lines(kvtest::ReadFile(o.liveSendLog));
        std::string path, digest;
        int key = 0;
        while (lines >> path >> digest >> key)
            if (digests.empty() || digests.back() != digest) digests.push_back(digest);
        return digests;
    };
    const Json::Value records = e2e::WaitForRecords(server, 3, std::chrono::seconds(60), id);
    ASSERT_GE(records.size(), 3u) << server.State();
    auto received = [&] {
        for (const Json::Value& s : e2e::JsonGet(server.Url("/streams/info")))
            if (s["id"].asInt() == id) return s["received_frames"].asInt64();
        return int64_t(-1);
    };
    // While the camera sends, the ledger never counts more than it sent.
    const int64_t counted = received();
    EXPECT_LE(counted, int64_t(sent().size())) << "the ledger counted pictures the camera never sent";

    std::map<std::string, size_t> numberOf;
    const std::vector<std::string> all = sent();
    for (size_t i = 0; i < all.size(); ++i) numberOf.emplace(all[i], i);
    std::set<std::string> seen;
    size_t pictures = 0;
    for (Json::ArrayIndex r = 0; r < records.size(); ++r) {
        SCOPED_TRACE("record " + std::to_string(r) + ": " + records[r].toStyledString());
        const std::string file = media.file("record" + std::to_string(r) + ".flv");
        const std::string url = server.Url("/flv/archive?camera=" + std::to_string(id) + "&startTime=" +
                                           std::to_string(records[r]["startTime"].asInt64()) + "&uploadRate=1000");
        ASSERT_EQ(0, kvtest::Run({"curl", "-sS", "--max-time", "60", "-o", file, url}));
        const auto digests = FlvPictureDigests(file);
        ASSERT_FALSE(digests.empty());
        EXPECT_TRUE(digests.front().second) << "a record begins at a key frame";
        size_t last = 0;
        for (size_t k = 0; k < digests.size(); ++k) {
            const auto it = numberOf.find(digests[k].first);
            ASSERT_NE(numberOf.end(), it) << "picture " << k << " is none the camera sent (cut or made up)";
            EXPECT_TRUE(seen.insert(digests[k].first).second) << "picture " << k << " (#" << it->second
                                                                 << " of the camera's) is recorded twice";
            if (k > 0) {
                EXPECT_EQ(last + 1, it->second) << "picture " << k << " follows #" << last;
            }
            last = it->second;
        }
        pictures += digests.size();
    }
    EXPECT_GE(pictures, size_t(3 * 3 * 25)) << "three records of about 4 s";
    // Nothing lost while the camera sent.
    for (const Json::Value& s : e2e::JsonGet(server.Url("/streams/info")))
        if (s["id"].asInt() == id) {
            EXPECT_EQ(Json::Value(0), s["dropped_frames"]) << s.toStyledString();
        }
    // The camera gone, once the ledger has published its last count: every
    // picture sent was received once, but the last two the encoder handed
    // its payloader, which the kill may have caught before they went out.
    camera.Kill();
    int64_t last = -2, now = received();
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            last = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            now = received();
            return now == last;
        },
        std::chrono::seconds(30)))
        << server.State();
    const int64_t total = int64_t(sent().size());
    EXPECT_LE(now, total) << "the ledger counted pictures the camera never sent";
    EXPECT_GE(now, total - 2) << "the ledger missed pictures the camera sent";
    EXPECT_EQ(0, server.Stop(SIGTERM, std::chrono::seconds(30))) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(Cores, RealCameraOnCores,
                         testing::Combine(testing::Values("udp", "tcp"), testing::Values(2, 4, 0)),
                         [](const testing::TestParamInfo<RealCameraOnCores::ParamType>& p) {
                             const int n = std::get<1>(p.param);
                             return std::string(std::get<0>(p.param)) + "_on_" +
                                    (n > 0 ? std::to_string(n) + "_cores" : std::string("all_cores"));
                         });
