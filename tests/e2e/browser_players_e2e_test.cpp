// What the players people use get of a running server's live and recorded
// FLV: headless Chromium with mpegts.js and flv.js from npm (the versions of
// tests/browser/package-lock.json, driven by playwright-core), a web page on
// another origin that the configuration allows, and GStreamer's flvdemux.
// The cameras are those of tests/support: H.264 with AAC (HTTP-FLV), with
// B-frames and no sound, MJPEG without sound, H.264 with G.711, and H.265
// (the last two with what browsers cannot decode converted). Skipped, with
// the reason, when Chromium or npm is not installed (both are optional in
// scripts/install-deps).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <kvtest/ffmpeg_serve.h>
#include <kvtest/kvtest.h>
#include <kvtest/nginx.h>
#include <kvtest/rtsp_server.h>

#include "server_run.h"

namespace browser_players {
namespace {

using e2e::ServerRun;
using std::chrono::seconds;

const std::string kBrowserDir = std::string(KVTEST_SOURCE_DIR) + "/tests/browser";

// Chromium, its path in *chromium, and the npm packages of the browser test,
// installed beside its page (as scripts/install-deps does) when they are not
// there yet: mpegts.js's path; empty, with the reason in *why, when either
// cannot be had.
std::string BrowserPeers(std::string* chromium, std::string* why) {
    *chromium = kvtest::FindProgram("chromium");
    if (chromium->empty()) {
        *why = "chromium is not installed";
        return "";
    }
    if (kvtest::FindProgram("npm").empty()) {
        *why = "npm is not installed";
        return "";
    }
    std::string out;
    const int rc = kvtest::Run({kvtest::FindProgram("timeout"), "300", "bash",
                                std::string(KVTEST_SOURCE_DIR) + "/scripts/install-node-peers", kBrowserDir, kBrowserDir},
                               &out);
    const std::string script = kBrowserDir + "/node_modules/mpegts.js/dist/mpegts.js";
    if (rc != 0 || kvtest::ReadFile(script).empty() ||
        kvtest::ReadFile(kBrowserDir + "/node_modules/flv.js/dist/flv.js").empty()) {
        *why = "the browser test's npm packages could not be installed: " + out.substr(0, 400);
        return "";
    }
    return script;
}

// The example page docs/examples/live.html plays a running server's live
// FLV with mpegts.js as a user serves it: from another origin (nginx), which
// the server's configuration allows, with the server, camera and token in
// its address.
TEST(LivePlayerBrowser, GivenTheExamplePageInChromiumWithMpegtsJs_ThenItPlaysTheCameraWithTheToken) {
    std::string chromium, why;
    const std::string script = BrowserPeers(&chromium, &why);
    if (script.empty()) GTEST_SKIP() << why;

    // Its requests are logged: a page that never played says whether
    // Chromium asked for it at all.
    kvtest::TempDir dir;
    kvtest::NginxOptions served;
    served.serverExtra = "access_log " + dir.file("pages.log") + ";";
    kvtest::NginxServer pages(served);
    pages.AddFile("mpegts.js", kvtest::ReadFile(script));
    const std::string page = kvtest::ReadFile(std::string(KVTEST_SOURCE_DIR) + "/docs/examples/live.html");
    ASSERT_FALSE(page.empty());
    pages.AddFile("live.html", page);
    const std::string origin = pages.Url("");

    ::mkdir(dir.file("data").c_str(), 0700);
    ::mkdir(dir.file("run").c_str(), 0700);
    const int port = kvtest::FreeTcpPort();
    const std::string config = dir.file("camcored.config");
    kvtest::WriteFile(config, "{\"localView\": {\"useLocalView\": true, \"address\": \"127.0.0.1\", \"streamerPort\": " +
                                  std::to_string(port) + ", \"passwordHash\": \"t0ken\", \"allowedOrigins\": [\"" + origin +
                                  "\"]}, \"cameras\": [{\"id\": 1, \"name\": \"Demo\", \"url\": \"animation://\", "
                                  "\"useSound\": false, \"usePtz\": false}]}");
    ::chmod(config.c_str(), 0600);
    kvtest::Process server({"/usr/bin/env", "XDG_DATA_HOME=" + dir.file("data"), "XDG_RUNTIME_DIR=" + dir.file("run"),
                            KORAVEL_SERVER_BIN, "-c", config},
                           dir.file("server.log"));
    // The server's own log says how far a start that did not listen got.
    const std::string serverLog = dir.file("data") + "/KoravelServer/camcore.log";
    ASSERT_TRUE(kvtest::WaitForServerPort(server, port))
        << kvtest::ReadFile(dir.file("server.log")) << kvtest::ReadFile(serverLog);

    const std::string address = "http://127.0.0.1:" + std::to_string(port);
    const std::string log = dir.file("chromium.log");
    // A home of its own: Chromium keeps its crash reports' database and
    // settings under it whatever the profile, shared with any other
    // Chromium of the user started at the same time.
    ::mkdir(dir.file("home").c_str(), 0700);
    std::vector<std::string> argv = {"/usr/bin/env", "HOME=" + dir.file("home"), chromium, "--headless",
                                     "--disable-gpu", "--disable-quic", "--no-first-run",
                                     "--disable-background-networking", "--disable-component-update",
                                     "--disable-sync", "--mute-audio", "--autoplay-policy=no-user-gesture-required",
                                     "--enable-logging=stderr", "--v=0", "--user-data-dir=" + dir.file("profile")};
    // Chromium's sandbox refuses to run as root.
    if (::geteuid() == 0) argv.push_back("--no-sandbox");
    argv.push_back(pages.Url("/live.html?server=" + address + "&camera=1&token=t0ken"));
    kvtest::Process browser(argv, log);
    const std::regex decoded("live\\.html: playing, ([0-9]+) frames decoded, ([0-9]+)x([0-9]+)");
    long frames = 0;
    std::string size;
    const bool played = kvtest::WaitUntil(
        [&] {
            const std::string text = kvtest::ReadFile(log);
            for (std::sregex_iterator it(text.begin(), text.end(), decoded), end; it != end; ++it) {
                frames = std::stol((*it)[1]);
                size = (*it)[2].str() + "x" + (*it)[3].str();
            }
            return frames > 0;
        },
        std::chrono::seconds(40), std::chrono::milliseconds(100));
    EXPECT_TRUE(played) << kvtest::ReadFile(log) << "\npages asked for:\n" << kvtest::ReadFile(dir.file("pages.log"))
                        << "\nthe server's log:\n" << kvtest::ReadFile(serverLog);
    EXPECT_EQ("640x480", size);
    browser.Stop(SIGKILL);
    EXPECT_EQ(0, server.Stop(SIGTERM, std::chrono::seconds(20)));
}

// A camera of the test, and what a player gets of it on each route.
struct Camera {
    std::string name;
    std::string url;
    int fps = 25;
    // The sound a player reads: FLV's codec name as GStreamer's caps give it
    // ("" none), rate and channels, live and recorded.
    struct Sound {
        std::string caps;  // "audio/mpeg, mpegversion=(int)1" (MP3) or "audio/mpeg, mpegversion=(int)4" (AAC)
        int rate = 0;
        int channels = 0;
    } live, recorded;
    int id = 0;
};

// What play.js reported of one page.
struct Played {
    Json::Value report;
    std::string shot;
};

// Plays each (name, live or archive, address) in Chromium for `secs` from
// its first picture, all at once; what each page decoded, by name.
std::map<std::string, Played> PlayInChromium(const std::string& chromium, const std::string& origin,
                                             const std::vector<std::vector<std::string>>& streams, int secs,
                                             const std::string& shots, std::string* output) {
    std::vector<std::string> argv = {kvtest::FindProgram("timeout"), std::to_string(secs + 120),
                                     kvtest::FindProgram("node"), kBrowserDir + "/play.js", chromium, origin,
                                     std::to_string(secs), shots};
    for (const std::vector<std::string>& s : streams) argv.push_back(s[0] + "=" + s[1] + "=" + s[2]);
    kvtest::Run(argv, output);
    std::map<std::string, Played> played;
    std::istringstream lines(*output);
    for (std::string line; std::getline(lines, line);) {
        const Json::Value v = e2e::ParseJsonText(line);
        if (v.isObject() && v["name"].isString())
            played[v["name"].asString()] = Played{v, shots + "/" + v["name"].asString() + ".png"};
    }
    return played;
}

// How the GStreamer scripts below end: the pipeline runs until its end, an
// error or argv[2] seconds, then what it saw is printed as a JSON line.
const std::string kGstRunAndPrint = R"(
loop = GLib.MainLoop()
bus = pipeline.get_bus()
bus.add_signal_watch()
bus.connect('message::eos', lambda *a: loop.quit())
bus.connect('message::error', lambda b, m: (seen.setdefault('error', str(m.parse_error()[0])), loop.quit()))
GLib.timeout_add_seconds(int(sys.argv[2]), loop.quit)
pipeline.set_state(Gst.State.PLAYING)
loop.run()
pipeline.set_state(Gst.State.NULL)
print(json.dumps(seen))
)";

// GStreamer's flvdemux on the FLV at argv[1] for at most argv[2] seconds, or
// until the body ends: each pad's buffers and caps, the longest step between
// two buffers' times (s) and how many times went back, as a JSON line.
const std::string kFlvDemux = R"(
import json, sys, time, gi
gi.require_version('Gst', '1.0')
from gi.repository import Gst, GLib
Gst.init(None)
pipeline = Gst.parse_launch('souphttpsrc name=src ! flvdemux name=d')
pipeline.get_by_name('src').set_property('location', sys.argv[1])
seen = {}
def on_buffer(pad, info, kind):
    s = seen.setdefault(kind, {'buffers': 0, 'caps': '', 'hole': 0.0, 'back': 0})
    s['buffers'] += 1
    pts = info.get_buffer().pts
    if pts != Gst.CLOCK_TIME_NONE:
        if 'last' in s:
            if pts <= s['last']:
                s['back'] += 1
            if (pts - s['last']) / 1e9 > s['hole']:
                # where the longest step ends: its time and when it was read
                # (the monotonic clock, ms)
                s['hole'] = (pts - s['last']) / 1e9
                s['holeEnd'] = pts / 1e9
                s['holeRead'] = int(time.monotonic() * 1000)
        s['last'] = pts
    caps = pad.get_current_caps()
    if caps:
        s['caps'] = caps.to_string()
    return Gst.PadProbeReturn.OK
def on_pad(demux, pad):
    sink = Gst.ElementFactory.make('fakesink')
    sink.set_property('sync', False)
    sink.set_property('async', False)
    pipeline.add(sink)
    sink.sync_state_with_parent()
    pad.link(sink.get_static_pad('sink'))
    pad.add_probe(Gst.PadProbeType.BUFFER, on_buffer, pad.get_name())
pipeline.get_by_name('d').connect('pad-added', on_pad)
)" + kGstRunAndPrint;

// What GStreamer's flvdemux reads of url until the body ends (at most secs):
// the buffers of each pad and its caps.
struct Demuxed {
    int video = 0, audio = 0;
    double audioHole = 0;       // the longest step between two sound frames' times (s)
    double audioHoleEnd = 0;    // the time it ends at (s)
    int64_t audioHoleRead = 0;  // when the frame after it was read (steady clock, ms)
    int audioBack = 0;          // sound frames not after the one before
    std::string videoCaps, audioCaps;
    std::string output;
};

Demuxed DemuxWithGStreamer(const std::string& script, const std::string& url, int secs) {
    Demuxed d;
    kvtest::Run({kvtest::DebianPython(), script, url, std::to_string(secs)}, &d.output);
    const std::string last = d.output.substr(d.output.rfind('\n', d.output.size() - 2) + 1);
    const Json::Value v = e2e::ParseJsonText(last);
    d.video = v["video"]["buffers"].asInt();
    d.audio = v["audio"]["buffers"].asInt();
    d.audioHole = v["audio"]["hole"].asDouble();
    d.audioHoleEnd = v["audio"]["holeEnd"].asDouble();
    d.audioHoleRead = v["audio"]["holeRead"].asInt64();
    d.audioBack = v["audio"]["back"].asInt();
    d.videoCaps = v["video"]["caps"].asString();
    d.audioCaps = v["audio"]["caps"].asString();
    return d;
}

// The frame rate of video caps ("framerate=(fraction)25/1"); 0 without one.
double CapsFrameRate(const std::string& caps) {
    std::smatch m;
    if (!std::regex_search(caps, m, std::regex("framerate=\\(fraction\\)([0-9]+)/([0-9]+)")) || std::stod(m[2]) == 0)
        return 0;
    return std::stod(m[1]) / std::stod(m[2]);
}

// What flvdemux read of a camera's route: at least `pictures` buffers of
// video, the rate the server measures of the camera (over 3 s), and the
// sound, or none, the route gives it, in step: no hole in it (a sound frame
// lasts 20 to 130 ms) and no time that goes back.
void ExpectDemuxed(const Demuxed& d, const Camera& c, const Camera::Sound& sound, double pictures,
                   const std::string& whyHole = "") {
    EXPECT_GE(d.video, int(pictures)) << d.output;
    EXPECT_NEAR(c.fps, CapsFrameRate(d.videoCaps), 1.01) << d.videoCaps;
    if (sound.caps.empty()) {
        EXPECT_EQ("", d.audioCaps);
        return;
    }
    EXPECT_GT(d.audio, 0);
    EXPECT_LT(d.audioHole, 0.3) << d.output << whyHole;
    EXPECT_EQ(0, d.audioBack) << d.output;
    EXPECT_EQ(0u, d.audioCaps.find(sound.caps)) << d.output;
    EXPECT_NE(std::string::npos, d.audioCaps.find("channels=(int)" + std::to_string(sound.channels))) << d.audioCaps;
    if (sound.rate) {
        EXPECT_NE(std::string::npos, d.audioCaps.find("rate=(int)" + std::to_string(sound.rate))) << d.audioCaps;
    }
}

// The pictures the server says its live conversion left out of the live
// views of a camera (by its name) that ended after the log held `from`
// bytes, because the machine was too busy for it to keep up (a live view
// goes on with fewer pictures rather than fall behind); waits until `views`
// of them ended.
int64_t LeftOutOfLiveViews(const ServerRun& server, size_t from, const std::string& camera, int views) {
    // The log names the camera by its name, taken here as it is written.
    const std::string name = std::regex_replace(camera, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    const std::regex ended("the live view of camera \"" + name + "\" ends, ([^\n]*)");
    const std::regex busy("too busy\\): ([0-9]+)");
    int64_t left = 0;
    kvtest::WaitUntil(
        [&] {
            const std::string log = server.Log();
            const std::string text = log.size() > from ? log.substr(from) : std::string();
            int seen = 0;
            left = 0;
            for (std::sregex_iterator it(text.begin(), text.end(), ended), end; it != end; ++it, ++seen) {
                const std::string said = (*it)[1].str();
                std::smatch m;
                if (std::regex_search(said, m, busy)) left += std::stoll(m[1]);
            }
            return seen >= views;
        },
        seconds(20));
    return left;
}

// The first start of a record begun at or after `from` with `span` ms of
// records after it, gapless; -1 when none came within the wait.
int64_t RecordedSpanStart(const ServerRun& server, int camera, int64_t from, int64_t span) {
    int64_t start = -1;
    e2e::WaitForRecordsWhere(
        server, camera,
        [&](const Json::Value& records) {
            for (Json::ArrayIndex i = 0; i < records.size(); ++i) {
                const int64_t begin = records[i]["startTime"].asInt64();
                if (begin < from) continue;
                int64_t end = begin + records[i]["duration"].asInt64();
                for (Json::ArrayIndex j = i + 1; j < records.size() && end < begin + span; ++j) {
                    if (records[j]["startTime"].asInt64() > end + 1000) break;
                    end = records[j]["startTime"].asInt64() + records[j]["duration"].asInt64();
                }
                if (end >= begin + span) {
                    start = begin;
                    return true;
                }
            }
            return false;
        },
        seconds(150));
    return start;
}

// The server the pages play from, without the demo camera: its records
// last at most fragmentSeconds, pages may come from origin, and the
// cameras are put (their ids filled in).
void StartForPages(ServerRun& server, const std::string& origin, int fragmentSeconds, std::vector<Camera>& cameras) {
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
    server.EditConfig([&](Json::Value& c) {
        (c.isMember("archive") ? c["archive"] : c["archives"][0])["maxFragmentDuration"] = fragmentSeconds;
        c["localView"]["allowedOrigins"].append(origin);
    });
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_TRUE(e2e::PutCamerasOf(server, cameras)) << server.Log();
}

// Each camera plays in Chromium live and from its records: at least 95 % of
// the pictures of 30 s decoded (live, counting those the server says its
// conversion left out on a machine too busy for it), the sound decoded
// where the camera has it, no player error; and GStreamer's flvdemux reads
// each route with caps giving the camera's rate and the sound's rate and
// channels, and the sound without a hole.
TEST(BrowserPlayers, GivenTheTestCameras_ThenChromiumAndGStreamerPlayEachLiveAndRecorded) {
    std::string chromium, why;
    if (BrowserPeers(&chromium, &why).empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;

    kvtest::TempDir media;
    const std::string demux = media.file("flv_demux.py");
    kvtest::WriteFile(demux, kFlvDemux);
    ASSERT_TRUE(kvtest::MakeReplayClip(media.file("bframes.mp4"), 300, false, 2));
    kvtest::RtspServerOptions options;
    options.clip = media.file("bframes.mp4");
    kvtest::RtspServer rtsp(options);
    // The HTTP-FLV camera's stream too: encoded as it went, two busy cores
    // held its encoder back for seconds, and its pictures and sound came
    // late and then in a burst.
    const std::string flv = media.file("aac.flv");
    ASSERT_EQ(0, kvtest::Run({"ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                              "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-i",
                              "sine=frequency=440:sample_rate=44100", "-t", "20", "-c:v", "libx264", "-bf", "0", "-g",
                              "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2", "-f", "flv", flv}));
    kvtest::FfmpegServe aac({"-re", "-stream_loop", "-1", "-i", flv, "-c", "copy", "-f", "flv"}, "/live/cam.flv");
    // The MJPEG camera's pictures are encoded once beforehand and sent at
    // their pace: encoded as they go, two busy cores sent fewer than 10 a
    // second, and the record held fewer than the camera's rate says.
    const std::string pictures = media.file("pictures.mjpeg");
    ASSERT_EQ(0, kvtest::Run({"ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                              "testsrc2=size=320x240:rate=10", "-frames:v", "100", "-c:v", "mjpeg", "-f", "mjpeg",
                              pictures}));
    kvtest::FfmpegServe mjpeg({"-re", "-stream_loop", "-1", "-framerate", "10", "-f", "mjpeg", "-i", pictures, "-c:v",
                               "copy", "-f", "mpjpeg"},
                              "/video.mjpg");
    // Live sound is made MP3 with the camera's channels unless asked
    // otherwise; records keep AAC and make G.711 MP3.
    const Camera::Sound mp3{"audio/mpeg, mpegversion=(int)1", 0, 1};
    std::vector<Camera> cameras = {
        {"aac", "http-flv://127.0.0.1:" + std::to_string(aac.port()) + "/live/cam.flv", 25, {mp3.caps, 0, 2},
         {"audio/mpeg, mpegversion=(int)4", 44100, 2}},
        {"bframes", rtsp.Url("/clip"), 25, {}, {}},
        {"mjpeg", "mjpeg://127.0.0.1:" + std::to_string(mjpeg.port()) + "/video.mjpg", 10, {}, {}},
        {"g711", rtsp.Url("/live"), 25, mp3, mp3},
        {"hevc", rtsp.Url("/hevc"), 25, {}, {}},
    };

    // The pages' origin, where play.js serves them: on loopback, as a page
    // served on the server's machine.
    const std::string origin = "http://127.0.0.1:" + std::to_string(kvtest::FreeTcpPort());
    ServerRun server;
    ASSERT_NO_FATAL_FAILURE(StartForPages(server, origin, 20, cameras));
    auto route = [&](const Camera& c, const std::string& what) {
        return server.Url(what + (what.find('?') == std::string::npos ? "?" : "&") + "camera=" + std::to_string(c.id));
    };
    // Every camera plays, with its sound when it has some, before it is
    // watched: a first picture waits for the camera's peer and its decoder.
    for (const Camera& c : cameras)
        EXPECT_TRUE(kvtest::WaitUntil(
            [&] {
                return !e2e::ProbeVideo(route(c, "/flv/live"), 20).empty() &&
                       (c.live.caps.empty() || !e2e::ProbeAudio(route(c, "/flv/live"), 20).empty());
            },
            seconds(90), seconds(1)))
            << c.name << server.Log();
    const int64_t ready = e2e::WallMs();

    const std::string shots = kvtest::Built("Testing/browser-shots");
    const int secs = 30;
    auto check = [&](const char* kind, const std::map<std::string, Played>& played, const std::string& output,
                     const std::map<std::string, int64_t>& leftOut) {
        for (const Camera& c : cameras) {
            const Camera::Sound& sound = std::string(kind) == "live" ? c.live : c.recorded;
            const auto left = leftOut.find(c.name);
            const int64_t allowed = left == leftOut.end() ? 0 : left->second;
            SCOPED_TRACE(std::string(kind) + " " + c.name);
            auto it = played.find(c.name);
            ASSERT_NE(played.end(), it) << output;
            const Json::Value& r = it->second.report;
            const bool ok = r["started"].asBool() && r["played"].asDouble() >= secs &&
                            r["frames"].asDouble() + allowed >= 0.95 * c.fps * secs &&
                            r["errors"].empty() && (sound.caps.empty() ? r["hasAudio"] == false
                                                                       : r["audioBytes"].asInt64() > 0);
            EXPECT_TRUE(ok) << r.toStyledString() << "left out by the server: " << allowed
                            << "\nscreenshot: " << it->second.shot;
            EXPECT_EQ(320, r["width"].asInt());
            if (ok) std::remove(it->second.shot.c_str());
        }
    };

    // GStreamer reads 10 s of each view (the server ends it) while Chromium
    // plays them, and each record of the span Chromium plays, with it.
    const size_t logBefore = server.Log().size();
    std::vector<std::future<Demuxed>> demuxed;
    for (const Camera& c : cameras)
        demuxed.push_back(std::async(std::launch::async, DemuxWithGStreamer, demux, route(c, "/flv/live?duration=10"), 60));
    std::vector<std::vector<std::string>> streams;
    for (const Camera& c : cameras) streams.push_back({c.name, "live", route(c, "/flv/live")});
    std::string output;
    const std::map<std::string, Played> live = PlayInChromium(chromium, origin, streams, secs, shots + "/live", &output);
    // What a view is short of is what the server said it left out of it
    // (the views of a camera share its conversion: both views' counts).
    std::vector<Demuxed> liveDemuxed;
    for (auto& d : demuxed) liveDemuxed.push_back(d.get());
    std::map<std::string, int64_t> leftOut;
    for (const Camera& c : cameras) leftOut[c.name] = LeftOutOfLiveViews(server, logBefore, c.name, 2);
    check("live", live, output, leftOut);
    for (size_t i = 0; i < cameras.size(); ++i) {
        const Camera& c = cameras[i];
        SCOPED_TRACE("live " + c.name);
        ExpectDemuxed(liveDemuxed[i], c, c.live, 0.9 * c.fps * 10 - leftOut[c.name]);
    }

    // From the records: a span begun after every camera played, so that its
    // sound is in it too. It is longer than what is played by more than the
    // pictures mpegts.js leaves out of its last read when a body ends (seconds
    // of them when a busy page reads late), which GStreamer reads.
    const int span = 45;
    streams.clear();
    std::vector<std::string> ranges;
    for (const Camera& c : cameras) {
        const int64_t start = RecordedSpanStart(server, c.id, ready, span * 1000);
        ASSERT_GE(start, 0) << c.name << ": no " << span << " s recorded\n"
                            << e2e::ArchiveRecords(server, c.id).toStyledString();
        ranges.push_back("startTime=" + std::to_string(start) + "&endTime=" + std::to_string(start + span * 1000));
        // As the guide says, a page asks for H.264 of H.265 records.
        if (c.name == "hevc") ranges.back() += "&vcodec=h264";
        streams.push_back({c.name, "archive", route(c, "/flv/archive?" + ranges.back())});
    }
    demuxed.clear();
    for (size_t i = 0; i < cameras.size(); ++i)
        demuxed.push_back(
            std::async(std::launch::async, DemuxWithGStreamer, demux, route(cameras[i], "/flv/archive?" + ranges[i]), 90));
    check("archive", PlayInChromium(chromium, origin, streams, secs, shots + "/archive", &output), output, {});
    for (size_t i = 0; i < cameras.size(); ++i) {
        const Camera& c = cameras[i];
        SCOPED_TRACE("archive " + c.name);
        ExpectDemuxed(demuxed[i].get(), c, c.recorded, 0.95 * c.fps * span);
    }

    // The playback's metadata gives the length of the span asked for, not
    // that of the record it begins in.
    std::string duration;
    kvtest::Run({kvtest::FindProgram("timeout"), "60", kvtest::FindProgram("ffprobe"), "-v", "error", "-show_entries",
                 "format=duration", "-of", "csv=p=0", route(cameras[0], "/flv/archive?" + ranges[0])},
                &duration);
    EXPECT_NEAR(span, std::atof(duration.c_str()), 0.5) << duration;
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The sound tags an HTTP-FLV camera sent: when each went out (steady clock,
// ms) and its time stamp.
struct SentSound {
    std::mutex mutex;
    std::vector<std::pair<int64_t, int64_t>> tags;
    kvtest::FlvRewrite Recorder() {
        return [this](kvtest::FlvTag& t) {
            if (t.type != 8) return;
            std::lock_guard<std::mutex> l(mutex);
            tags.emplace_back(SteadyMs(), t.time);
        };
    }
};

// Where a hole a view's sound read in came from: what the camera sent from
// 3 s before `from` (steady clock, ms) until the frame after the hole was read, its
// longest pause and longest step of time stamps, and the server's lines on
// sound and lost places written after `logFrom` bytes.
std::string SoundHoleTimeline(const Demuxed& d, SentSound& sent, int64_t from, const ServerRun& server,
                              size_t logFrom) {
    std::ostringstream out;
    out << "\nthe hole of " << d.audioHole << " s ends at " << d.audioHoleEnd << " s of the view, read at "
        << d.audioHoleRead - from << " ms after the view was asked for\nthe camera sent, from then on:";
    {
        std::lock_guard<std::mutex> l(sent.mutex);
        std::pair<int64_t, int64_t> pause{0, 0}, step{0, 0}, last{-1, 0};
        size_t n = 0;
        for (const auto& t : sent.tags) {
            if (t.first < from - 3000 || t.first > d.audioHoleRead) continue;
            if (last.first >= 0) {
                if (t.first - last.first > pause.second) pause = {t.first - from, t.first - last.first};
                if (t.second - last.second > step.second) step = {t.first - from, t.second - last.second};
                if (t.first - last.first > 150 || t.second - last.second > 100 || t.second < last.second)
                    out << "\n  at " << t.first - from << " ms: " << t.first - last.first << " ms after the last, time "
                        << last.second << " -> " << t.second;
            }
            last = t;
            ++n;
        }
        out << "\n  " << n << " sound tags; the longest pause " << pause.second << " ms (ending at " << pause.first
            << " ms), the longest step of time stamps " << step.second << " ms (at " << step.first << " ms)";
    }
    out << "\nthe server said (wall clock " << e2e::WallMs() << " = steady " << SteadyMs() << "):";
    const std::string log = server.Log();
    std::istringstream lines(log.size() > logFrom ? log.substr(logFrom) : std::string());
    const std::regex sound("[Aa]udio|[Ss]ound|position|busy|behind|drop");
    int shown = 0;
    for (std::string line; std::getline(lines, line) && shown < 80;)
        if (std::regex_search(line, sound)) {
            out << "\n  " << line;
            ++shown;
        }
    return out.str();
}

// GStreamer decodes the MP3 of the FLV at argv[1] (flvdemux, mpegaudioparse,
// mpg123audiodec) for at most argv[2] seconds: the decoded sound's caps and
// buffers, as a JSON line.
const std::string kDecodeSound = R"(
import json, sys, gi
gi.require_version('Gst', '1.0')
from gi.repository import Gst, GLib
Gst.init(None)
pipeline = Gst.parse_launch('souphttpsrc name=src ! flvdemux name=d d.audio ! queue ! mpegaudioparse ! '
                            'mpg123audiodec name=dec ! fakesink sync=false')
pipeline.get_by_name('src').set_property('location', sys.argv[1])
seen = {'buffers': 0, 'caps': ''}
def on_buffer(pad, info):
    seen['buffers'] += 1
    caps = pad.get_current_caps()
    if caps:
        seen['caps'] = caps.to_string()
    return Gst.PadProbeReturn.OK
pipeline.get_by_name('dec').get_static_pad('src').add_probe(Gst.PadProbeType.BUFFER, on_buffer)
)" + kGstRunAndPrint;

// A camera with only sound (AAC at 48 kHz in stereo) and an H.265 camera at
// 15 pictures a second. A minute of the first's record plays in mpegts.js
// and flv.js at its pace, its sound from its first second: sent unpaced, with
// an empty onMetaData after each sound frame, the players first played sound
// after 40 s and more and never kept up. Its live sound decodes in GStreamer
// as two channels (it was made mono). The H.264 made of the second's live
// view says 15 pictures a second to both players (its parameter sets said
// 25).
TEST(BrowserPlayers, GivenASoundOnlyStereoCameraAndAnH265CameraAt15_ThenBothPlayersPlayTheRecordAtItsPaceAndSayTheRate) {
    std::string chromium, why;
    if (BrowserPeers(&chromium, &why).empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;

    kvtest::TempDir media;
    const std::string demux = media.file("flv_demux.py"), decode = media.file("decode_sound.py");
    kvtest::WriteFile(demux, kFlvDemux);
    kvtest::WriteFile(decode, kDecodeSound);
    kvtest::RtspServerOptions fifteen;
    fifteen.fps = 15;
    fifteen.keyInterval = 15;
    kvtest::RtspServer rtsp(fifteen);
    const std::string sound = media.file("sound.flv");
    ASSERT_EQ(0, kvtest::Run({"ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                              "sine=frequency=440:sample_rate=48000", "-t", "20", "-ac", "2", "-c:a", "aac", "-f", "flv",
                              sound}));
    // What it sent says whether a hole in its live sound was the camera's.
    SentSound sent;
    kvtest::FfmpegServe intercom({"-re", "-stream_loop", "-1", "-i", sound, "-c", "copy", "-f", "flv"}, "/live/cam.flv",
                                 {}, sent.Recorder());
    std::vector<Camera> cameras = {
        {"intercom", "http-flv://127.0.0.1:" + std::to_string(intercom.port()) + "/live/cam.flv", 0,
         {"audio/mpeg, mpegversion=(int)1", 44100, 2}, {"audio/mpeg, mpegversion=(int)4", 48000, 2}},
        {"hevc", rtsp.Url("/hevc"), 15, {}, {}},
    };
    const std::string origin = "http://127.0.0.1:" + std::to_string(kvtest::FreeTcpPort());
    ServerRun server;
    // Records of a minute and a little more.
    ASSERT_NO_FATAL_FAILURE(StartForPages(server, origin, 65, cameras));
    const Camera& sounds = cameras[0];
    const Camera& hevc = cameras[1];
    auto route = [&](const Camera& c, const std::string& what) {
        return server.Url(what + (what.find('?') == std::string::npos ? "?" : "&") + "camera=" + std::to_string(c.id));
    };
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !e2e::ProbeAudio(route(sounds, "/flv/live"), 20).empty(); },
                                  seconds(90), seconds(1)))
        << server.Log();
    // A view converts at the camera's rate once the server has measured it
    // (at the preset's 25 before, saying so): its metadata says 15.
    std::string rate;
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            rate.clear();
            kvtest::Run({kvtest::FindProgram("timeout"), "30", kvtest::FindProgram("ffprobe"), "-v", "error",
                         "-select_streams", "v", "-show_entries", "stream=avg_frame_rate", "-of", "csv=p=0",
                         route(hevc, "/flv/live?streams=video&duration=2")},
                        &rate);
            return rate == "15/1\n";
        },
        seconds(90), seconds(1)))
        << rate << server.Log();
    const std::string shots = kvtest::Built("Testing/browser-shots/paced");

    // Live: the converted pictures' rate in both players, while GStreamer
    // reads and decodes the live sound.
    const size_t logBefore = server.Log().size();
    const int64_t asked = SteadyMs();
    auto demuxed = std::async(std::launch::async, DemuxWithGStreamer, demux, route(sounds, "/flv/live?duration=10"), 60);
    std::string decoded;
    auto decoding = std::async(std::launch::async, [&] {
        kvtest::Run({kvtest::DebianPython(), decode, route(sounds, "/flv/live?duration=10"), "60"}, &decoded);
    });
    std::string output;
    const std::map<std::string, Played> live =
        PlayInChromium(chromium, origin,
                       {{"hevc-mpegts", "live", route(hevc, "/flv/live")},
                        {"hevc-flvjs", "live+flvjs", route(hevc, "/flv/live")}},
                       10, shots + "/live", &output);
    for (const char* name : {"hevc-mpegts", "hevc-flvjs"}) {
        SCOPED_TRACE(name);
        auto it = live.find(name);
        ASSERT_NE(live.end(), it) << output;
        const Json::Value& r = it->second.report;
        EXPECT_TRUE(r["started"].asBool() && r["errors"].empty()) << r.toStyledString();
        EXPECT_EQ(15, r["fps"].asDouble()) << r.toStyledString();
    }
    const Demuxed liveSound = demuxed.get();
    ExpectDemuxed(liveSound, sounds, sounds.live, 0,
                  liveSound.audioHole < 0.3 ? "" : SoundHoleTimeline(liveSound, sent, asked, server, logBefore));
    decoding.get();
    const Json::Value heard = e2e::ParseJsonText(decoded.substr(decoded.rfind('\n', decoded.size() - 2) + 1));
    EXPECT_GT(heard["buffers"].asInt(), 100) << decoded;
    EXPECT_NE(std::string::npos, heard["caps"].asString().find("channels=(int)2")) << decoded;
    EXPECT_NE(std::string::npos, heard["caps"].asString().find("rate=(int)44100")) << decoded;

    // A minute of the sound's first record, as a page asks for it.
    const int span = 60;
    const int64_t start = RecordedSpanStart(server, sounds.id, 0, span * 1000);
    ASSERT_GE(start, 0) << e2e::ArchiveRecords(server, sounds.id).toStyledString();
    const std::string record = route(sounds, "/flv/archive?startTime=" + std::to_string(start) +
                                                 "&endTime=" + std::to_string(start + span * 1000));
    const int secs = 55;
    const std::map<std::string, Played> played =
        PlayInChromium(chromium, origin,
                       {{"record-mpegts", "archive+sound", record}, {"record-flvjs", "archive+flvjs+sound", record}},
                       secs, shots + "/archive", &output);
    for (const char* name : {"record-mpegts", "record-flvjs"}) {
        SCOPED_TRACE(name);
        auto it = played.find(name);
        ASSERT_NE(played.end(), it) << output;
        const Json::Value& r = it->second.report;
        // Played through, from its start, with sound within seconds of the
        // page's load, and held ahead of the play by no more than came while
        // the page started (a body sent at once is held whole).
        const double started = r["firstSound"].asDouble() / 1000;
        const bool ok = r["started"].asBool() && r["errors"].empty() && r["played"].asDouble() >= secs &&
                        r["start"].asDouble() < 1.0 && started < 10 && r["ahead"].asDouble() < started + 4 &&
                        r["hasAudio"].asBool() && r["frames"].asInt() == 0;
        EXPECT_TRUE(ok) << r.toStyledString() << "\nscreenshot: " << it->second.shot;
        EXPECT_EQ(2, r["audioChannels"].asInt()) << r.toStyledString();
        if (ok) std::remove(it->second.shot.c_str());
    }
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}


// The cameras people found playing badly in a page, from gst-rtsp-server: a
// key frame at every picture at 25 a second, one picture every 2 s and one
// every 10 s (each a key frame), 12 a second with B-frames, and sound alone.
// In mpegts.js and in flv.js, one page at a time, each live view and record
// shows its first picture (its first sound) within 2 s of the moment the
// player could (the camera's next key frame; a record's fourth picture) from
// its request, and decodes at least 90 % of the pictures sent over 30 s, and no
// player warns of another onMetaData. One came after every key frame, and
// the players hand on nothing of a read that ends with one: a camera of key
// frames alone showed nothing; and a record came 25 pictures at once.
TEST(BrowserPlayers, GivenKeyFrameOnlySlowBFrameAndSoundOnlyCameras_ThenBothPlayersShowEachAtOnceAndWhole) {
    std::string chromium, why;
    if (BrowserPeers(&chromium, &why).empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::TempDir media;
    kvtest::RtspServerOptions everyKey, twoSeconds, tenSeconds, bframes;
    everyKey.keyInterval = 1;
    twoSeconds.secondsPerPicture = 2;
    twoSeconds.keyInterval = 1;
    tenSeconds.secondsPerPicture = 10;
    tenSeconds.keyInterval = 1;
    bframes.clip = media.file("bframes12.mp4");
    ASSERT_EQ(0, kvtest::Run({"ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                              "testsrc2=size=320x240:rate=12", "-t", "300", "-c:v", "libx264", "-preset", "veryfast",
                              "-profile:v", "main", "-bf", "2", "-x264-params", "b-adapt=0", "-g", "24", "-keyint_min",
                              "24", "-sc_threshold", "0", "-pix_fmt", "yuv420p", "-an", bframes.clip}));
    kvtest::RtspServer everyKeyCamera(everyKey), twoSecondsCamera(twoSeconds), tenSecondsCamera(tenSeconds),
        bframesCamera(bframes);
    struct Kind {
        double pictures;  // sent in 30 s; 0: sound alone
        int64_t keyMs;    // between key frames
    };
    const std::vector<Kind> kinds = {{750, 40}, {15, 2000}, {3, 10000}, {360, 2000}, {0, 0}};
    std::vector<Camera> cameras = {{"everykey", everyKeyCamera.Url("/video"), 25, {}, {}},
                                   {"every2s", twoSecondsCamera.Url("/video"), 1, {}, {}},
                                   {"every10s", tenSecondsCamera.Url("/video"), 1, {}, {}},
                                   {"bframes12", bframesCamera.Url("/clip"), 12, {}, {}},
                                   {"sound", everyKeyCamera.Url("/audio"), 0, {}, {}}};
    const std::string origin = "http://127.0.0.1:" + std::to_string(kvtest::FreeTcpPort());
    ServerRun server;
    ASSERT_NO_FATAL_FAILURE(StartForPages(server, origin, 20, cameras));
    auto route = [&](const Camera& c, const std::string& what) {
        return server.Url(what + (what.find('?') == std::string::npos ? "?" : "&") + "camera=" + std::to_string(c.id));
    };
    for (size_t i = 0; i < cameras.size(); ++i)
        EXPECT_TRUE(kvtest::WaitUntil(
            [&] {
                const std::string view = route(cameras[i], "/flv/live");
                return kinds[i].pictures > 0 ? !e2e::ProbeVideo(view, 30).empty() : !e2e::ProbeAudio(view, 30).empty();
            },
            seconds(90), seconds(1)))
            << cameras[i].name << server.Log();
    const int64_t ready = e2e::WallMs();

    const std::string shots = kvtest::Built("Testing/browser-shots");
    const int secs = 30;
    auto play = [&](const std::string& kind, const std::string& player, const std::vector<std::string>& urls) {
        SCOPED_TRACE(kind + " in " + player);
        std::vector<std::vector<std::string>> streams;
        for (size_t i = 0; i < cameras.size(); ++i)
            streams.push_back({cameras[i].name,
                               kind + (player == "flvjs" ? "+flvjs" : "") + (kinds[i].pictures > 0 ? "" : "+sound"),
                               urls[i]});
        std::string output;
        const std::map<std::string, Played> played =
            PlayInChromium(chromium, origin, streams, secs, shots + "/" + kind + "-" + player, &output);
        for (size_t i = 0; i < cameras.size(); ++i) {
            const Camera& c = cameras[i];
            SCOPED_TRACE(c.name);
            auto it = played.find(c.name);
            ASSERT_NE(played.end(), it) << output;
            const Json::Value& r = it->second.report;
            const bool sound = kinds[i].pictures == 0;
            // Counted from the player's request for the stream (the page's
            // own start apart). The players show a picture once the next one
            // has come. A record's first is shown once its buffer holds three
            // pictures, which it takes when the fourth comes (each picture
            // sent half a second before its time; measured beside two busy
            // cores: a camera of a picture every 2 s had its buffer reach
            // 6 s at 5.6 s and its first shown at 6.0 s), or two of a camera
            // of a picture every 10 s (shown at 20 s). A live view starts at
            // the camera's latest key frame when it came in the last 10 s,
            // else at its next one: a camera of a key frame every 10 s may
            // have its view start at the next one and show it with the one
            // after.
            const int64_t pictureMs = sound ? 0 : int64_t(secs * 1000 / kinds[i].pictures);
            const int64_t keyWait = kinds[i].keyMs >= 10000 ? 2 * kinds[i].keyMs
                                    : kind == "archive"     ? std::max(kinds[i].keyMs, 3 * pictureMs)
                                                            : kinds[i].keyMs;
            const bool ok = r["started"].asBool() && r["firstMs"].asInt64() >= 0 &&
                            r["firstMs"].asInt64() <= keyWait + 2000 && r["played"].asDouble() >= secs &&
                            (sound ? r["audioBytes"].asInt64() > 0 : r["frames"].asDouble() >= 0.9 * kinds[i].pictures) &&
                            r["metadataWarnings"].asInt() == 0 && r["errors"].empty();
            EXPECT_TRUE(ok) << r.toStyledString() << "\nscreenshot: " << it->second.shot;
            if (ok) std::remove(it->second.shot.c_str());
            // The figures, for whoever reads the run.
            Json::StreamWriterBuilder oneLine;
            oneLine["indentation"] = "";
            std::cout << "[ shown    ] " << kind << " in " << player << ", " << c.name << ": first after "
                      << r["firstMs"].asInt64() << " ms of " << keyWait + 2000 << " (the page asked "
                      << r["askedMs"].asInt64() << " ms after it was opened); its buffer grew "
                      << Json::writeString(oneLine, r["appended"]) << std::endl;
        }
    };
    std::vector<std::string> live;
    for (const Camera& c : cameras) live.push_back(route(c, "/flv/live"));
    for (const char* player : {"mpegts", "flvjs"}) play("live", player, live);

    const int span = 45;
    std::vector<std::string> records;
    for (size_t i = 0; i < cameras.size(); ++i) {
        const Camera& c = cameras[i];
        // The records from `ready` on, which follow each other a picture
        // apart, until they hold `span` seconds.
        int64_t start = -1;
        e2e::WaitForRecordsWhere(
            server, c.id,
            [&](const Json::Value& r) {
                int64_t end = -1;
                for (const Json::Value& x : r) {
                    const int64_t begin = x["startTime"].asInt64();
                    if (begin < ready) continue;
                    if (start < 0 || begin > end + kinds[i].keyMs + 1000) start = begin;
                    end = begin + x["duration"].asInt64();
                    if (end - start >= span * 1000) return true;
                }
                start = -1;
                return false;
            },
            seconds(150));
        ASSERT_GE(start, 0) << c.name << ": no " << span << " s recorded\n"
                            << e2e::ArchiveRecords(server, c.id).toStyledString();
        records.push_back(route(c, "/flv/archive?startTime=" + std::to_string(start) +
                                       "&endTime=" + std::to_string(start + span * 1000)));
    }
    for (const char* player : {"mpegts", "flvjs"}) play("archive", player, records);
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

}  // namespace
}  // namespace browser_players
