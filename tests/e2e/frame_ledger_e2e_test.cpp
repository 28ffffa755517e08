// Each camera's ledger of frames under the faults a site meets: cameras that
// send too large, broken or cut pictures, a viewer too slow for its camera,
// an archive that cannot write. Each fault's camera plays a clip once and
// then stays quiet; the ledger must then add up exactly against the frames
// the camera says it sent and against what the closed records play.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kvtest/ffmpeg_serve.h"
#include "kvtest/raw_http_server.h"
#include "kvtest/rtsp_server.h"
#include "private_disk.h"
#include "server_run.h"

namespace {

using e2e::PrivateDisk;
using e2e::ServerRun;
using std::chrono::seconds;

const seconds kStopBudget(30);
const int kClipSeconds = 12;

// A camera's ledger as /streams/info publishes it: each stage's count, and
// the same by cause in its "ledger" object.
struct Ledger {
    int64_t received = -1, source = -1, stream = -1, record = -1, recorded = -1, dropped = -1;
    bool causesAgree = false;  // the object's counts are the stages' own
    Json::Value lost;          // each stage's counts by cause
    // What every stage lost for that cause.
    int64_t ForCause(const std::string& cause) const {
        int64_t sum = 0;
        for (const Json::Value& stage : lost) sum += stage.get(cause, 0).asInt64();
        return sum;
    }
    bool AddsUp() const {
        return received >= 0 && causesAgree && dropped == source + stream + record &&
               received == recorded + dropped;
    }
    std::string Text() const {
        std::ostringstream out;
        out << "received " << received << " = recorded " << recorded << " + source " << source << " + stream "
            << stream << " + record " << record << " (dropped " << dropped << ")";
        return out.str();
    }
};

Ledger LedgerOf(const ServerRun& server, int camera) {
    Ledger l;
    for (const Json::Value& s : e2e::JsonGet(server.Url("/streams/info"))) {
        if (s["id"].asInt() != camera) continue;
        auto count = [&](const char* name) { return s.isMember(name) ? s[name].asInt64() : int64_t(-1); };
        l.received = count("received_frames");
        l.source = count("source_dropped_frames");
        l.stream = count("stream_dropped_frames");
        l.record = count("record_dropped_frames");
        l.recorded = count("recorded_frames");
        l.dropped = count("dropped_frames");
        const Json::Value& ledger = s["ledger"];
        auto lost = [&](const char* stage) {
            int64_t sum = 0;
            for (const Json::Value& n : ledger["lost"][stage]) sum += n.asInt64();
            return sum;
        };
        l.lost = ledger["lost"];
        l.causesAgree = ledger["received"].asInt64() == l.received && ledger["recorded"].asInt64() == l.recorded &&
                        lost("source") == l.source && lost("stream") == l.stream && lost("record") == l.record;
    }
    return l;
}

// What a decoder says of the pictures /flv/archive plays of each record,
// empty when it decodes them without an error.
std::string DecodeErrors(const ServerRun& server, int camera, const Json::Value& records) {
    std::string errors;
    for (const Json::Value& r : records) {
        const int64_t start = r["startTime"].asInt64();
        const std::string url = e2e::RecordUrl(server, camera, r);
        std::string out;
        const int status = kvtest::Run({kvtest::FindProgram("timeout"), "60", kvtest::FindProgram("ffmpeg"), "-v",
                                        "error", "-i", url, "-map", "0:v", "-f", "null", "-"},
                                       &out);
        if (status != 0 || !out.empty())
            errors += "record at " + std::to_string(start) + " (exit " + std::to_string(status) + "): " + out + "\n";
    }
    return errors;
}

// A sender of the test's own on the camera's address (127.0.0.1, ports of
// its own), which sends RTP to the video's port the session asked for from
// its SETUP on: `count` datagrams, one every `everyMs`, of source `ssrc`,
// numbers from `seq0` on and times running on at 25 pictures a second, or
// both at random; `swap`: from two ports in turn, one sequence across both.
struct Beside {
    int count = 0;
    int everyMs = 20;
    uint32_t ssrc = 0x0badf00d;
    uint16_t seq0 = 7;
    bool random = false;
    bool swap = false;
};

// The port after "client_port=" in the camera's first SETUP, 0 before one.
int ClientPort(const kvtest::RtspServer& camera) {
    const std::string requests = camera.RequestLog();
    const size_t at = requests.find("client_port=");
    return at == std::string::npos ? 0 : std::atoi(requests.c_str() + at + 12);
}

// Sends what `b` says once the camera was set up; the datagrams sent.
int64_t SendBeside(const Beside& b, const kvtest::RtspServer& camera) {
    int port = 0;
    if (!kvtest::WaitUntil([&] { return (port = ClientPort(camera)) > 0; }, seconds(60),
                           std::chrono::milliseconds(5)))
        return 0;
    int fds[2] = {::socket(AF_INET, SOCK_DGRAM, 0), ::socket(AF_INET, SOCK_DGRAM, 0)};
    const std::shared_ptr<void> closing(nullptr, [&fds](void*) {
        for (int fd : fds) ::close(fd);
    });
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int fd : fds) {
        sockaddr_in local = to;
        local.sin_port = 0;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return 0;
    }
    std::mt19937 random(23);
    int64_t sent = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < b.count; ++i) {
        // The pace is the sender's own: each datagram at its time from the start.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(int64_t(i) * b.everyMs));
        const uint16_t seq = b.random ? uint16_t(random()) : uint16_t(b.seq0 + i);
        const uint32_t time = b.random ? uint32_t(random()) : uint32_t(0x10000000u + uint32_t(i) * 1800u);
        // A single H.264 unit of a P slice, as a camera's small picture.
        uint8_t packet[200] = {0x80, 96, uint8_t(seq >> 8), uint8_t(seq), uint8_t(time >> 24), uint8_t(time >> 16),
                               uint8_t(time >> 8), uint8_t(time), uint8_t(b.ssrc >> 24), uint8_t(b.ssrc >> 16),
                               uint8_t(b.ssrc >> 8), uint8_t(b.ssrc), 0x41, 0x9a};
        if (i % 2 == 1) packet[1] |= 0x80;  // a marker every other
        for (size_t k = 14; k < sizeof packet; ++k) packet[k] = uint8_t(random());
        const int fd = fds[b.swap ? i % 2 : 0];
        if (::sendto(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == ssize_t(sizeof packet))
            ++sent;
    }
    return sent;
}

// What the kernel dropped at the UDP port `port()` names once it names one
// (0 before), its sockets' receive buffers full: a socket's count, in
// /proc/net/udp and udp6, goes with it, so each is read every few
// hundredths of a second until Stop, and each socket's highest count is summed.
class KernelDrops {
public:
    explicit KernelDrops(std::function<int()> port)
        : watching_([this, port = std::move(port)] {
              int at = 0;
              while (!stop_) {
                  if (at == 0) at = port();
                  if (at > 0) Read(at);
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
              if (at > 0) Read(at);
          }) {}
    ~KernelDrops() { Stop(); }
    KernelDrops(const KernelDrops&) = delete;
    KernelDrops& operator=(const KernelDrops&) = delete;

    uint64_t Stop() {
        stop_ = true;
        if (watching_.joinable()) watching_.join();
        uint64_t sum = 0;
        for (const auto& socket : most_) sum += socket.second;
        return sum;
    }

private:
    // Each line: "sl local_address(hex ip:hex port) ... inode ref pointer drops".
    void Read(int port) {
        for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
            std::istringstream lines(kvtest::ReadFile(table));
            std::string line;
            std::getline(lines, line);
            while (std::getline(lines, line)) {
                std::istringstream fields(line);
                std::vector<std::string> f;
                for (std::string x; fields >> x;) f.push_back(x);
                const size_t colon = f.size() > 12 ? f[1].rfind(':') : std::string::npos;
                if (colon == std::string::npos || std::stoi(f[1].substr(colon + 1), nullptr, 16) != port) continue;
                uint64_t& most = most_[f[9]];
                most = std::max<uint64_t>(most, std::stoull(f.back()));
            }
        }
    }

    std::atomic<bool> stop_{false};
    std::map<std::string, uint64_t> most_;  // by the socket's inode
    std::thread watching_;
};

// A count of a camera's in /streams/info, 0 without it.
uint64_t CountOf(const ServerRun& server, int camera, const char* name) {
    for (const Json::Value& s : e2e::JsonGet(server.Url("/streams/info")))
        if (s["id"].asInt() == camera) return s[name].asUInt64();
    return 0;
}

uint64_t ForeignOf(const ServerRun& server, int camera) { return CountOf(server, camera, "foreign_packets"); }

// The pictures of a camera's records at /flv/archive that decode, and
// ffmpeg's errors while they did (ffprobe gives a line for each picture
// decoded, its errors among them).
struct Decoded {
    int64_t pictures = 0;
    std::string errors;
};
Decoded DecodeRecords(const ServerRun& server, int camera, const Json::Value& records) {
    Decoded d;
    for (const Json::Value& r : records) {
        const int64_t start = r["startTime"].asInt64();
        const std::string url = e2e::RecordUrl(server, camera, r);
        std::string out;
        kvtest::Run({kvtest::FindProgram("timeout"), "60", kvtest::FindProgram("ffprobe"), "-v", "error",
                     "-select_streams", "v", "-read_intervals", "%+#100000", "-show_entries", "frame=pict_type",
                     "-of", "csv=p=0", url},
                    &out);
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            if (line == "I" || line == "P" || line == "B") ++d.pictures;
            else if (!line.empty()) d.errors += std::to_string(start) + ": " + line + "\n";
        }
    }
    return d;
}

// The pictures of a camera's records whose decoding time is not after the
// one before them in their record, as ffprobe reads the records' packets
// at /flv/archive: "record at <start>: <n> of <pictures>" for each record
// that has any (or no picture read), empty when none has.
std::string RepeatedTimes(const ServerRun& server, int camera, const Json::Value& records) {
    std::string repeated;
    for (const Json::Value& r : records) {
        std::string out;
        kvtest::Run({kvtest::FindProgram("timeout"), "60", kvtest::FindProgram("ffprobe"), "-v", "error",
                     "-select_streams", "v", "-show_entries", "packet=dts", "-of", "csv=p=0",
                     e2e::RecordUrl(server, camera, r)},
                    &out);
        std::istringstream lines(out);
        int64_t before = 0, pictures = 0, again = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.empty() || line == "N/A") continue;
            const int64_t dts = std::atoll(line.c_str());
            if (pictures++ > 0 && dts <= before) ++again;
            before = dts;
        }
        if (again > 0 || pictures == 0)
            repeated += "record at " + std::to_string(r["startTime"].asInt64()) + ": " + std::to_string(again) +
                        " of " + std::to_string(pictures) + "\n";
    }
    return repeated;
}

// Something done from outside while a row's camera plays, on a thread of
// its own: given the server, the camera and its send log.
using Act = std::function<void(const ServerRun&, const kvtest::RtspServer&, const std::string&)>;

// One row of the table: a camera and its fault.
struct Row {
    const char* name;
    const char* path;
    std::function<void(kvtest::RtspServerOptions&)> faults;
    uint32_t maxFrameSize;  // its "videoMaxFrameSize", 0: left out
    int64_t Ledger::*lost;  // the stage that must have lost frames, null: none may
    bool slowViewer;
    const char* cause = nullptr;      // when set, all the stage lost is counted under it
    const char* transport = "tcp";    // the camera's "rtsp_transport"
    const char* cameraSays = nullptr;  // what the camera's request log holds once its fault happened
    // The stream stage's losses all under this cause, and the closed
    // records decode without an error (null: neither is asked).
    const char* streamCause = nullptr;
    Beside beside = {};                // a sender beside the camera (none without a count)
    const char* serverSaysOnce = nullptr;  // what the server's log holds exactly once
    int64_t lostExactly = -1;              // what the `lost` stage lost, exactly (-1: not asked)
    int plays = 1;                         // the camera's plays to their end before it goes
    const char* serverNeverSays = nullptr;  // what the server's log never holds
    bool distinctTimes = false;             // each picture of a record after the one before it
    int keyInterval = 25;                   // pictures from one key frame of its clip to the next
    Act act = nullptr;                      // done while the camera plays
};

// A row's camera as the table runs.
struct Camera {
    std::unique_ptr<kvtest::RtspServer> rtsp;
    std::string sendLog;
    int port = 0;
    int id = 0;
    Ledger ledger;
};

// What happens to the archive's disk while the cameras play (the server
// runs on that disk); null: nothing.
using DiskFault = std::function<void(const PrivateDisk&, const ServerRun&)>;
// What is done to the disk before the server starts on it; null: nothing.
using DiskSetup = std::function<void(const PrivateDisk&)>;

// The rows' cameras added to a server whose archive is on a disk of its
// own (fragments of fragmentSeconds, made ready by `setup`), each camera
// started once the server has its settings; `fault` is done to the disk once
// every camera records.
// Every row's ledger must then add up with
// what its camera sent, its fault counted by its own stage; once the
// cameras are gone and the server started again, the closed records play
// exactly the frames recorded.
void RunTable(const std::vector<Row>& rows, const DiskFault& fault = nullptr, int fragmentSeconds = 4,
              const DiskSetup& setup = nullptr) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    ServerRun server;
    PrivateDisk disk(server.Dir().file("disk"), "256m", server.Dir().file("holder.log"));
    ASSERT_TRUE(disk.Ready()) << disk.Why();
    if (setup) setup(disk);
    if (::testing::Test::HasFatalFailure()) return;
    // Taking the folders' write bits away holds back a server that runs as
    // root only without the capabilities that pass them.
    const std::string caps = "-dac_override,-dac_read_search,-fowner";
    std::vector<std::string> prefix = disk.Prefix();
    prefix.insert(prefix.end(), {kvtest::FindProgram("setpriv"), "--inh-caps=" + caps, "--bounding-set=" + caps});
    const std::string clip = server.Dir().file("clip.mp4");
    ASSERT_TRUE(kvtest::MakeReplayClip(clip, kClipSeconds));
    // The clip of a row whose key frames come at another interval.
    auto clipOf = [&](const Row& row) {
        if (row.keyInterval == 25) return clip;
        const std::string own = server.Dir().file("clip-" + std::to_string(row.keyInterval) + ".mp4");
        if (::access(own.c_str(), F_OK) != 0) {
            EXPECT_TRUE(kvtest::MakeReplayClip(own, kClipSeconds, false, 0, 320, 240, row.keyInterval));
        }
        return own;
    };

    // The cameras are added before they answer, so that every frame they
    // send reaches the server that keeps the ledger.
    ASSERT_TRUE(server.StartWithoutDemoCamera(prefix)) << server.Output();
    std::vector<Camera> cams(rows.size());
    std::vector<std::pair<std::string, std::string>> added;
    for (size_t i = 0; i < rows.size(); ++i) {
        cams[i].port = kvtest::FreeTcpPort();
        added.emplace_back(rows[i].name, "rtsp://127.0.0.1:" + std::to_string(cams[i].port) + rows[i].path);
    }
    Json::Value args = e2e::CamerasArgs(server, added);
    for (Json::ArrayIndex i = 0; i < args["channels"].size(); ++i)
        args["channels"][i]["video"]["rtsp_transport"] = rows[i].transport;
    const std::vector<int> ids = e2e::PutCameras(server, args);
    ASSERT_EQ(rows.size(), ids.size()) << server.Log();
    for (size_t i = 0; i < rows.size(); ++i) cams[i].id = ids[i];
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    server.EditConfig([&](Json::Value& c) {
        c["archive"]["path"] = disk.Path() + "/archive";
        c["archive"]["maxFragmentDuration"] = fragmentSeconds;
        for (Json::Value& cam : c["cameras"])
            for (size_t i = 0; i < rows.size(); ++i)
                if (cam["id"].asInt() == cams[i].id && rows[i].maxFrameSize)
                    cam["streamHigh"]["videoMaxFrameSize"] = Json::UInt(rows[i].maxFrameSize);
    });
    server.Start({}, prefix);
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    // Each row's camera starts on a thread of its own, its sender beside
    // it and its act as soon as it answers: the server connects to the
    // cameras as each comes up, so one that waited for the others' start
    // (seconds each on a busy machine) would send its sender's datagrams
    // after its own camera had played its clip and gone.
    std::vector<int64_t> besideSent(rows.size(), 0);
    std::unique_ptr<std::atomic<bool>[]> up(new std::atomic<bool>[rows.size()]);
    std::unique_ptr<std::atomic<bool>[]> besideDone(new std::atomic<bool>[rows.size()]);
    for (size_t i = 0; i < rows.size(); ++i) up[i] = besideDone[i] = false;
    std::vector<std::string> startErrors(rows.size());
    std::vector<std::thread> senders;
    const std::shared_ptr<void> joining(nullptr, [&senders](void*) {
        for (std::thread& t : senders)
            if (t.joinable()) t.join();
    });
    for (size_t i = 0; i < rows.size(); ++i) {
        Camera& r = cams[i];
        kvtest::RtspServerOptions o;
        o.port = r.port;
        o.replayClip = clipOf(rows[i]);
        o.replayClipStart = "20240501T100000Z";
        o.replayHold = true;  // quiet at the end of its clip, until it goes
        r.sendLog = server.Dir().file(std::string("sent") + std::to_string(r.port) + ".log");
        o.replaySendLog = r.sendLog;
        if (rows[i].faults) rows[i].faults(o);
        senders.emplace_back([&, i, o] {
            try {
                cams[i].rtsp = std::make_unique<kvtest::RtspServer>(o);
            } catch (const std::exception& e) {
                startErrors[i] = e.what();
                besideDone[i] = true;
                return;
            }
            up[i] = true;
            if (rows[i].beside.count > 0) besideSent[i] = SendBeside(rows[i].beside, *cams[i].rtsp);
            besideDone[i] = true;
        });
        if (rows[i].act)
            senders.emplace_back([&, i] {
                if (kvtest::WaitUntil([&] { return up[i].load(); }, seconds(120)))
                    rows[i].act(server, *cams[i].rtsp, cams[i].sendLog);
            });
    }
    // What the kernel dropped at the port those datagrams go to.
    std::vector<std::unique_ptr<KernelDrops>> drops(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        if (std::string(rows[i].transport) == "udp")
            drops[i] = std::make_unique<KernelDrops>([&cams, &up, i] { return up[i] ? ClientPort(*cams[i].rtsp) : 0; });
    std::vector<std::unique_ptr<e2e::SlowReader>> viewers;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].slowViewer) {
            const int id = cams[i].id;
            ASSERT_TRUE(kvtest::WaitUntil([&] { return LedgerOf(server, id).received > 0; }, seconds(60)))
                << server.Log();
            // It reads a third of what its camera sends: the server's queue
            // for it fills and it skips up to key frames.
            viewers.push_back(std::make_unique<e2e::SlowReader>(server.Url("/flv/live?camera=" + std::to_string(id))));
            ASSERT_TRUE(viewers.back()->Connected());
        }
    if (fault) {
        for (const Camera& r : cams)
            ASSERT_TRUE(kvtest::WaitUntil([&] { return LedgerOf(server, r.id).recorded > 25; }, seconds(60)))
                << server.Log();
        fault(disk, server);
    }

    // Each camera goes once it has played its clip to its end (a quiet
    // camera would be asked again): its ledger then adds up with what it
    // sent, at a moment when neither moves.
    std::vector<bool> gone(rows.size(), false);
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            // A camera goes once its sender beside it has sent everything too.
            for (size_t i = 0; i < rows.size(); ++i)
                if (!gone[i] && besideDone[i] &&
                    (!up[i] || e2e::CountOf(cams[i].rtsp->RequestLog(), "\"played\"") >= size_t(rows[i].plays))) {
                    if (up[i]) cams[i].rtsp->Kill();
                    gone[i] = true;
                }
            return std::find(gone.begin(), gone.end(), false) == gone.end();
        },
        seconds(90), std::chrono::milliseconds(100)))
        << server.Log();
    for (std::thread& t : senders) t.join();
    for (size_t i = 0; i < rows.size(); ++i) ASSERT_TRUE(cams[i].rtsp) << rows[i].name << ": " << startErrors[i];
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        Camera& r = cams[i];
        const std::string& path = rows[i].path;
        int64_t sent = 0;
        EXPECT_TRUE(kvtest::WaitUntil(
            [&] {
                sent = e2e::SentPictures(r.sendLog, path);
                r.ledger = LedgerOf(server, r.id);
                return r.ledger.AddsUp() && r.ledger.received == sent && sent == e2e::SentPictures(r.sendLog, path);
            },
            seconds(90), std::chrono::milliseconds(250)))
            << sent << " sent; " << r.ledger.Text() << "\n" << r.rtsp->RequestLog() << server.Log();
        if (rows[i].lost)
            EXPECT_GT(r.ledger.*rows[i].lost, 0) << "the fault cost nothing: the row shows nothing; " << r.ledger.Text();
        else
            EXPECT_EQ(0, r.ledger.dropped) << r.ledger.Text() << "\n" << r.ledger.lost.toStyledString();
        if (rows[i].cause) {
            EXPECT_EQ(r.ledger.*rows[i].lost, r.ledger.ForCause(rows[i].cause))
                << rows[i].cause << "\n" << r.ledger.lost.toStyledString();
        }
        if (rows[i].lostExactly >= 0) {
            EXPECT_EQ(rows[i].lostExactly, r.ledger.*rows[i].lost) << r.ledger.Text();
        }
        if (rows[i].cameraSays) {
            EXPECT_NE(std::string::npos, r.rtsp->RequestLog().find(rows[i].cameraSays)) << r.rtsp->RequestLog();
        }
        if (rows[i].streamCause) {
            EXPECT_GT(r.ledger.stream, 0) << r.ledger.Text();
            EXPECT_EQ(r.ledger.stream, r.ledger.lost["stream"].get(rows[i].streamCause, 0).asInt64())
                << rows[i].streamCause << "\n" << r.ledger.lost.toStyledString();
        }
        // Datagrams that the camera's own fixture sent as another sender.
        const uint64_t ahead = e2e::CountOf(r.rtsp->RequestLog(), "\"udpAhead\"");
        if (rows[i].beside.count > 0 || ahead > 0) {
            // All the senders sent, and nothing else, is foreign; one session all along.
            EXPECT_EQ(rows[i].beside.count, besideSent[i]);
            // A datagram the kernel dropped at the server's socket never
            // reached it; every one that did is counted.
            const uint64_t expected = uint64_t(besideSent[i]) + ahead;
            const uint64_t dropped = drops[i] ? drops[i]->Stop() : 0;
            const uint64_t reached = expected - std::min(expected, dropped);
            uint64_t foreign = 0;
            EXPECT_TRUE(kvtest::WaitUntil(
                [&] {
                    foreign = ForeignOf(server, r.id);
                    return dropped == 0 ? foreign == expected : foreign >= reached;
                },
                seconds(30)))
                << foreign << " foreign of " << expected << " sent, " << dropped << " dropped by the kernel\n"
                << server.Log();
            EXPECT_LE(foreign, expected) << dropped << " dropped by the kernel";
            EXPECT_EQ(1u, e2e::CountOf(r.rtsp->RequestLog(), "\"PLAY\"")) << r.rtsp->RequestLog();
            // The row's figures, for whoever reads the run.
            std::cout << "[ counted  ] " << rows[i].name << ": " << sent << " pictures sent, " << r.ledger.Text()
                      << "; " << expected << " datagrams of others sent, " << foreign << " foreign, " << dropped
                      << " of all dropped by the kernel; "
                      << CountOf(server, r.id, "corrected_frames") << " pictures retimed\n";
        }
        if (rows[i].serverSaysOnce) {
            EXPECT_EQ(1u, e2e::CountOf(server.Log(), rows[i].serverSaysOnce)) << server.Log();
        }
        if (rows[i].serverNeverSays) {
            EXPECT_EQ(0u, e2e::CountOf(server.Log(), rows[i].serverNeverSays)) << server.Log();
        }
    }
    viewers.clear();
    // Started again, the server has closed their records.
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    server.Start({}, prefix);
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const Camera& r = cams[i];
        const Json::Value records = e2e::ArchiveRecords(server, r.id);
        if (rows[i].distinctTimes) {
            EXPECT_FALSE(records.empty());
            EXPECT_EQ("", RepeatedTimes(server, r.id, records)) << records.toStyledString();
            EXPECT_EQ(0u, CountOf(server, r.id, "corrected_frames")) << "pictures retimed";
        }
        if (rows[i].beside.count == 0 && e2e::CountOf(r.rtsp->RequestLog(), "\"udpAhead\"") == 0) {
            EXPECT_EQ(r.ledger.recorded, e2e::PlayedPictures(server, r.id, records)) << records.toStyledString();
            if (rows[i].streamCause) {
                EXPECT_FALSE(records.empty());
                EXPECT_EQ("", DecodeErrors(server, r.id, records)) << records.toStyledString();
            }
            continue;
        }
        // A camera with a sender beside it: every picture recorded decodes,
        // none of the sender's datagrams among them.
        const Decoded decoded = DecodeRecords(server, r.id, records);
        EXPECT_EQ(r.ledger.recorded, decoded.pictures) << records.toStyledString();
        EXPECT_EQ("", decoded.errors) << records.toStyledString();
    }
    // The slow viewer's skips are its own, said as it ended.
    for (const Row& r : rows) {
        if (!r.slowViewer) continue;
        EXPECT_NE(std::string::npos, server.Log().find("the viewer was too slow for them")) << server.Log();
    }
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

// Faults of the cameras themselves and of a viewer, side by side on one
// server.
TEST(FrameLedgerE2E, GivenCamerasThatSendTooLargeBrokenOrCutPicturesAndASlowViewer_ThenEachLedgerAddsUp) {
    const std::vector<Row> rows = {
        {"key frames over the cap", "/big",
         [](kvtest::RtspServerOptions& o) {
             o.replayFaults.keyFrameBytes = 3 << 20;
             o.replayFaults.keyFrameEvery = 3;
         },
         2 << 20, &Ledger::source, false},
        {"a BYE within a picture", "/bye", [](kvtest::RtspServerOptions& o) {
             o.replayFaults.byeWithin = 50;  // a key frame, sent in several packets
             o.replayFaults.byeCutsShort = true;
         },
         0,
         &Ledger::source, false},
        {"a lost FU-A fragment", "/fua", [](kvtest::RtspServerOptions& o) { o.replayFaults.startLostEvery = 40; },
         0, &Ledger::source, false},
        // Key frames of 1 MB each second: more than the socket's buffers
        // take from a viewer at 20 kB/s.
        {"a slow viewer", "/viewed", [](kvtest::RtspServerOptions& o) { o.replayFaults.keyFrameBytes = 1 << 20; },
         0, nullptr, true},
        // Over UDP, from new ports every 3 s (as behind a NAT): followed, so
        // nothing is lost.
        {"a source port that changes", "/moving", [](kvtest::RtspServerOptions& o) { o.replayUdp.portEverySeconds = 3; },
         0, nullptr, false, nullptr, "udp", "\"udpPortChange\""},
    };
    RunTable(rows);
}

// Key frames one byte over the largest frame a camera's source takes (its
// default cap, and a "videoMaxFrameSize" set, on a camera whose description
// names a second video, which the demuxer reads), every fourth key frame,
// so one every 4 s, or every one once they grew: the source drops each, the
// pictures after it up to the next key frame are built on it and are
// dropped too, each counted under that cause, and every closed record
// decodes without an error.
TEST(FrameLedgerE2E, GivenKeyFramesOneByteOverTheCap_ThenThePicturesBuiltOnThemAreCountedAndRecordsDecode) {
    const uint32_t defaultCap = (16u << 20) - (64u << 10);  // without a "videoMaxFrameSize"
    const uint32_t setCap = 2 << 20;
    const std::vector<Row> rows = {
        {"key frames of the default cap + 1", "/capped",
         [defaultCap](kvtest::RtspServerOptions& o) {
             o.replayFaults.keyFrameBytes = defaultCap + 1;
             o.replayFaults.keyFrameEvery = 4;
         },
         0, &Ledger::source, false, "larger than the video buffer", "tcp", "\"bigKeyFrame\"",
         "the key frame it is built on was dropped (larger than the video buffer)"},
        {"key frames of a set cap + 1, read by the demuxer", "/setcap",
         [setCap](kvtest::RtspServerOptions& o) {
             o.replayFaults.keyFrameBytes = setCap + 1;
             o.replayFaults.keyFrameEvery = 4;
             o.replayExtraVideoTracks = 1;
         },
         setCap, &Ledger::source, false, "larger than the video buffer", "tcp", "\"bigKeyFrame\"",
         "the key frame it is built on was dropped (larger than the video buffer)"},
        // From its fifth key frame on every one is over the cap: nothing
        // after them is kept, and the records hold the first 4 s whole.
        {"key frames that grow over a set cap", "/grown",
         [setCap](kvtest::RtspServerOptions& o) {
             o.replayFaults.keyFrameBytes = setCap + 1;
             o.replayFaults.keyFrameFrom = 4;
         },
         setCap, &Ledger::source, false, "larger than the video buffer", "tcp", "\"bigKeyFrame\"",
         "the key frame it is built on was dropped (larger than the video buffer)"},
    };
    RunTable(rows);
}

// A network that loses whole pictures (their packets never come, their
// sequence numbers skipped), over TCP and over UDP: two P-frames, a key
// frame and a P-frame just before one. Each gap is counted by the source;
// the pictures after it up to the next key frame may be built on what it
// lost and are dropped by the stream, each counted under that cause; every
// closed record decodes without an error.
TEST(FrameLedgerE2E, GivenPicturesLostWholeOnTheWay_ThenThePicturesAfterThemWaitForAKeyFrameAndRecordsDecode) {
    const std::vector<int> lost = {40, 100, 163, 249};  // a key frame every 25 pictures
    auto row = [&](const char* name, const char* path, const char* transport) {
        Row r{name, path, [&](kvtest::RtspServerOptions& o) { o.replayLostPictures = lost; }, 0, &Ledger::source,
              false, "packets of the camera's video are missing", transport, nullptr,
              "the key frame it is built on was dropped (packets of the camera's video are missing)"};
        r.lostExactly = int64_t(lost.size());
        return r;
    };
    RunTable({row("pictures lost whole, over TCP", "/losttcp", "tcp"),
              row("pictures lost whole, over UDP", "/lostudp", "udp")});
}

// A camera whose session ends (its BYE at the clip's end) and whose next
// session joins its pictures between key frames, 12 before the next one,
// over TCP and over UDP: those 12 are built on a key frame of the session
// before, so the stream drops them, each counted under that cause, and the
// record the first session left open decodes without an error.
TEST(FrameLedgerE2E, GivenASecondSessionThatBeginsBetweenKeyFrames_ThenThePicturesBeforeItsKeyFrameAreCountedAndRecordsDecode) {
    auto row = [](const char* name, const char* path, const char* transport) {
        Row r{name, path, [](kvtest::RtspServerOptions& o) {
                  o.replayHold = false;
                  o.replayLaterPlaysFrom = 13;  // a key frame every 25 pictures
              },
              0, &Ledger::stream, false, "no key frame came before it", transport, nullptr,
              "no key frame came before it"};
        r.lostExactly = 12;
        r.plays = 2;
        return r;
    };
    RunTable({row("a second session over TCP", "/againtcp", "tcp"), row("a second session over UDP", "/againudp", "udp")});
}

// UDP cameras with a sender of the test's own on their address, another
// port: each camera's datagrams are taken, whole and in order, and exactly
// the sender's are counted foreign, whatever it sends and whenever.
TEST(FrameLedgerE2E, GivenUdpCamerasWithASenderBesideThem_ThenOnlyTheCamerasDatagramsAreTakenAndTheSendersCounted) {
    using O = kvtest::RtspServerOptions;
    auto row = [](const char* name, const char* path, std::function<void(O&)> camera, Beside beside,
                  const char* says = nullptr) {
        Row r{name, path, std::move(camera), 0, nullptr, false, nullptr, "udp"};
        r.beside = beside;
        r.serverSaysOnce = says;
        return r;
    };
    const uint32_t kCameraSsrc = 0x1234abcd;
    const std::vector<Row> rows = {
        // 100 datagrams in sequence over 2 s from the SETUP on, the
        // camera's first picture 1 s after PLAY.
        row("a sender before the camera's first datagram", "/first",
            [](O& o) { o.replayUdp.firstAfterSeconds = 1; }, Beside{100, 20}),
        row("a sender with the camera's SSRC, numbers and times at random", "/guess", nullptr,
            Beside{1500, 2, kCameraSsrc, 0, true}),
        row("two senders swapping ports, the camera's SSRC", "/swap", nullptr,
            Beside{300, 10, kCameraSsrc, 30000, false, true}),
        row("a SETUP answer with an ssrc the camera does not send, a sender of it", "/wrong",
            [](O& o) { o.replayUdp.answerSsrc = "deadbeef"; }, Beside{150, 20, 0xdeadbeef},
            "where its SETUP answer names deadbeef"),
        row("no server_port in the SETUP answer", "/noport", [](O& o) { o.replayUdp.noServerPort = true; },
            Beside{600, 5, 0x0badf00d, 0, true}),
        row("a NAT-like port change mid-stream", "/nat", [](O& o) { o.replayUdp.portEverySeconds = 3; },
            Beside{800, 5, kCameraSsrc, 0, true}),
        row("an encoder restart with a new SSRC every 2 s", "/restart",
            [](O& o) { o.replayUdp.ssrcEverySeconds = 2; }, Beside{150, 20}),
    };
    RunTable(rows);
}

// Whose datagrams a UDP camera's are, told from what its answers name
// against senders of the test's own and cameras that say odd things: each
// camera's pictures are received and recorded once, at their own times,
// and every datagram of the others is counted foreign.
TEST(FrameLedgerE2E, GivenUdpCamerasAndSendersThatGuessWhatTheyName_ThenTheCamerasPicturesAreTakenAtTheirOwnTimes) {
    using O = kvtest::RtspServerOptions;
    const uint32_t kCameraSsrc = 0x1234abcd;
    auto row = [](const char* name, const char* path, std::function<void(O&)> camera, Beside beside = {}) {
        Row r{name, path, std::move(camera), 0, nullptr, false, nullptr, "udp"};
        r.beside = beside;
        return r;
    };
    // No server_port and an RTP-Info its packets do not continue: the
    // camera proves itself by its run, its datagrams held meanwhile, a
    // sender of numbers at random beside it.
    Row probation = row("no server_port, RTP-Info seq=0: held datagrams", "/probation", [](O& o) {
        o.replayUdp.noServerPort = true;
        o.replayUdp.rtpInfoSeq = 0;
    }, Beside{600, 5, 0x0badf00d, 0, true});
    probation.distinctTimes = true;
    // The camera's last five pictures wait in its UDP socket, the server
    // stopped, when it closes its connection.
    Row hangUp = row("the connection closed with pictures in the UDP socket", "/hangup",
                     [](O& o) { o.replayHangUp = true; });
    hangUp.act = [](const ServerRun& server, const kvtest::RtspServer& camera, const std::string& sendLog) {
        const int64_t last = int64_t(kClipSeconds) * 25;
        if (!kvtest::WaitUntil([&] { return e2e::SentPictures(sendLog, "/hangup") >= last - 5; }, seconds(90),
                               std::chrono::milliseconds(2)))
            return;
        ASSERT_EQ(0, ::kill(server.Pid(), SIGSTOP));
        const std::shared_ptr<void> going(nullptr, [&](void*) { ::kill(server.Pid(), SIGCONT); });
        EXPECT_TRUE(kvtest::WaitUntil([&] { return camera.RequestLog().find("\"played\"") != std::string::npos; },
                                      seconds(30), std::chrono::milliseconds(5)))
            << camera.RequestLog();
    };
    // A sender of the camera's SSRC, in sequence from SETUP on, the
    // camera's first picture 0.5 s after PLAY.
    Row guessed = row("no server_port, a sender first with a guessed SSRC", "/guessed", [](O& o) {
        o.replayUdp.noServerPort = true;
        o.replayUdp.firstAfterSeconds = 0.5;
    }, Beside{600, 10, kCameraSsrc, 7});
    guessed.serverSaysOnce = "continues its PLAY answer's RTP-Info";
    // After each picture, from another port, the camera's SSRC numbered
    // two ahead of it.
    Row ahead = row("server_port named, the camera's SSRC a few ahead from another port", "/ahead",
                    [](O& o) { o.replayUdp.aheadEvery = 1; });
    ahead.serverNeverSays = ", was port";
    // A picture every 10 s, four or five of them (it ends after the fourth
    // once the picture going out is sent), and a sender in sequence up to
    // the fourth.
    kvtest::TempDir ends;
    const std::string slowEnd = ends.file("slow.end");
    Row slow = row("a picture every 10 s named by its SETUP answer, a sender in its pauses", "/slow", [&](O& o) {
        o.replaySecondsPerPicture = 10;
        o.replayEndFile = slowEnd;
    }, Beside{1800, 20});
    slow.keyInterval = 1;  // each picture a key frame, as such cameras send them
    slow.act = [slowEnd](const ServerRun&, const kvtest::RtspServer&, const std::string& sendLog) {
        if (kvtest::WaitUntil([&] { return e2e::SentPictures(sendLog, "/slow") >= 4; }, seconds(90)))
            kvtest::WriteFile(slowEnd, "");
    };
    Row seqOne = row("no server_port, RTP-Info seq=1, a sender beside with numbers at random", "/seqone", [](O& o) {
        o.replayUdp.noServerPort = true;
        o.replayUdp.rtpInfoSeq = 1;
    }, Beside{1500, 2, 0x0badf00d, 0, true});
    seqOne.distinctTimes = true;
    const std::vector<Row> rows = {probation, hangUp, guessed, ahead, slow, seqOne};
    // Fragments long enough for the slow camera's pictures to make one record.
    RunTable(rows, nullptr, 60);
}

// An archive whose folders take no new file for 4 s, one whose disk is full
// for 4 s, and one whose every write waits 4 s (its file system frozen, so
// the stream's buffer overruns the writer held back): the record loses
// frames, and counts each one.
TEST(FrameLedgerE2E, GivenAnArchiveThatCannotWriteForAWhile_ThenTheRecordsLossIsCountedExactly) {
    const struct {
        const char* name;
        DiskFault fault;
        int fragmentSeconds;  // an unwritable folder stops a fragment that begins
        const char* cause;    // null: any of the record's
        DiskSetup setup;
        std::function<void(kvtest::RtspServerOptions&)> camera;  // null: the clip as it is
    } cases[] = {
        {"an unwritable folder",
         [](const PrivateDisk& disk, const ServerRun&) {
             const std::string folders = disk.Path() + "/archive";
             // The window is the fault itself: its length is the scenario's.
             ASSERT_EQ(0, disk.Run({"find", folders, "-type", "d", "-exec", "chmod", "0555", "{}", "+"}));
             std::this_thread::sleep_for(seconds(4));
             ASSERT_EQ(0, disk.Run({"find", folders, "-type", "d", "-exec", "chmod", "0755", "{}", "+"}));
         },
         1, nullptr, nullptr, nullptr},
        {"a full disk",
         [](const PrivateDisk& disk, const ServerRun&) {
             // Another program's file takes every byte left.
             disk.Run({"sh", "-c", "cat /dev/zero > \"$0/filler\"", disk.Path()});
             std::this_thread::sleep_for(seconds(4));
             ASSERT_EQ(0, disk.Run({"rm", "-f", disk.Path() + "/filler"}));
         },
         60, nullptr, nullptr, nullptr},
        {"a writer held back",
         [](const PrivateDisk& disk, const ServerRun&) {
             const std::string archive = disk.Path() + "/archive";
             // Thawed whatever happens: a frozen file system holds the server's writes for good.
             struct Thaw {
                 const PrivateDisk& disk;
                 std::string at;
                 ~Thaw() { disk.Run({"fsfreeze", "-u", at}); }
             };
             ASSERT_EQ(0, disk.Run({"fsfreeze", "-f", archive}));
             Thaw thaw{disk, archive};
             std::this_thread::sleep_for(seconds(4));
         },
         4, "they left the stream's buffer before the record took them",
         // The archive on a file system of its own that can be frozen (a
         // tmpfs cannot).
         [](const PrivateDisk& disk) {
             ASSERT_EQ(0, disk.Run({"sh", "-c",
                                    "truncate -s 200m \"$0/ext4.img\" && mkfs.ext4 -q -F \"$0/ext4.img\" && "
                                    "mkdir \"$0/archive\" && mount -o loop \"$0/ext4.img\" \"$0/archive\"",
                                    disk.Path()}));
         },
         // Key frames of 4 MB each second: 4 s of them are far more than the
         // stream's buffer holds (10 MB).
         [](kvtest::RtspServerOptions& o) { o.replayFaults.keyFrameBytes = 4 << 20; }},
    };
    std::string needsRoot;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only root may mount an ext4 image on a loop device, and freeze it.
        if (c.setup && ::geteuid() != 0) {
            needsRoot = c.name;
            continue;
        }
        RunTable({{c.name, "/cam", c.camera, 0, &Ledger::record, false, c.cause}}, c.fault, c.fragmentSeconds,
                 c.setup);
    }
    if (!needsRoot.empty())
        GTEST_SKIP() << "needs root: \"" << needsRoot
                     << "\" freezes an ext4 image on a loop device (the other cases ran)";
}

// An MJPEG camera whose sound comes from a microphone of its own (a WAV
// stream on another URL): whichever of the two answers first, every picture
// it sent is recorded or counted lost, exactly, and its records play them.
// A sound that begins after the first picture closes the record of that one
// picture, which the archive does not keep: the picture goes on in the next.
TEST(FrameLedgerE2E, GivenAnMjpegCameraWithItsOwnSoundUrl_ThenItsLedgerAddsUp) {
    const struct {
        const char* name;
        bool soundAfterFirstPicture;  // the microphone answers once the first picture is out
        int pictures;
        int everyMs;  // apart: the sound begins before the second picture
    } cases[] = {
        {"either answers first", false, 60, 100},
        {"the sound after the first picture", true, 8, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerRun server;
        const std::string jpeg = server.Dir().file("picture.jpg");
        ASSERT_EQ(0, kvtest::Run({kvtest::FindProgram("ffmpeg"), "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                  "testsrc2=size=320x240", "-frames:v", "1", "-q:v", "6", jpeg}));
        const std::string picture = kvtest::ReadFile(jpeg);
        ASSERT_FALSE(picture.empty());
        // Refused until the camera is added: then its pictures, each counted
        // once written, and quiet with the connection open.
        kvtest::RawHttpServer camera;
        kvtest::FfmpegServe mic({"-re", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=16000", "-c:a",
                                 "pcm_s16le", "-f", "wav"},
                                "/audio.wav");
        if (c.soundAfterFirstPicture) mic.Pause();
        ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
        Json::Value args =
            e2e::ChannelArgs(server, "Shed", "mjpeg://127.0.0.1:" + std::to_string(camera.port()) + "/video.mjpg");
        args["channels"][0]["audio"] = mic.Url();
        const int id = e2e::PutChannel(server, args);
        ASSERT_NE(0, id) << server.Log();
        kvtest::RawReply reply;
        reply.bytes = "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=kvframe\r\n\r\n";
        reply.repeat = "--kvframe\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(picture.size()) +
                       "\r\n\r\n" + picture + "\r\n";
        reply.repeatMs = c.everyMs;
        reply.repeatTimes = c.pictures;
        reply.stall = true;
        camera.SetReplies({reply});
        if (c.soundAfterFirstPicture) {
            ASSERT_TRUE(kvtest::WaitUntil([&] { return camera.RepeatsWritten() >= 1; }, seconds(60)))
                << camera.Log() << server.Log();
            mic.Resume();
        }

        ASSERT_TRUE(kvtest::WaitUntil([&] { return camera.RepeatsWritten() >= size_t(c.pictures); }, seconds(60)))
            << camera.RepeatsWritten() << camera.Log() << server.Log();
        Ledger ledger;
        EXPECT_TRUE(kvtest::WaitUntil(
            [&] {
                ledger = LedgerOf(server, id);
                return ledger.AddsUp() && ledger.received == int64_t(camera.RepeatsWritten());
            },
            seconds(30), std::chrono::milliseconds(250)))
            << camera.RepeatsWritten() << " sent; " << ledger.Text() << "\n" << server.Log();
        EXPECT_EQ(0, ledger.dropped) << ledger.Text() << ", lost by cause: " << ledger.lost.toStyledString()
                                     << server.Log();
        // Started again, the server has closed its records.
        ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
        server.Start();
        ASSERT_TRUE(server.WaitRunning()) << server.Output();
        const Json::Value records = e2e::ArchiveRecords(server, id);
        EXPECT_EQ(ledger.recorded, e2e::PlayedPictures(server, id, records)) << records.toStyledString();
        EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    }
}

// A clip for a motion camera: a still grey picture that a white box crosses
// three times, 12 s apart (at 3 s, 15 s and 27 s, for 2 s each), then still
// for 12 s: every record it makes ends while the camera still sends.
void MakeThreeMovementsClip(const std::string& path) {
    const std::string x =
        "if(between(t,3,5),20+(t-3)*100,if(between(t,15,17),20+(t-15)*100,if(between(t,27,29),20+(t-27)*100,-100)))";
    std::string out;
    ASSERT_EQ(0, kvtest::Run({kvtest::FindProgram("ffmpeg"), "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                              "color=c=gray:s=320x240:r=25:d=41", "-f", "lavfi", "-i",
                              "color=c=white:s=48x48:r=25:d=41", "-filter_complex", "[0][1]overlay=x='" + x + "':y=96",
                              "-c:v", "libx264", "-g", "25", "-bf", "0", "-pix_fmt", "yuv420p", path},
                             &out))
        << out;
}

// Records that end by an event's end (motion, with its post-recording) or by
// a schedule's, while their camera goes on sending: the camera's
// recorded_frames are the pictures its closed records play, none of those
// the records took past their end and cut back out.
TEST(FrameLedgerE2E, GivenMotionAndScheduleEndsWhileCamerasSend_ThenRecordedFramesAreWhatTheRecordsPlay) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    // Today's local time of day, as the server sees it.
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    const int t = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    if (t < 60 || t > 86400 - 300) GTEST_SKIP() << "too close to midnight for a schedule of today";
    // The motion camera plays its clip once and then stays quiet; the
    // scheduled one plays its clip again and again.
    kvtest::TempDir media;
    const std::string moving = media.file("moving.mp4"), plain = media.file("plain.mp4");
    MakeThreeMovementsClip(moving);
    ASSERT_TRUE(kvtest::MakeReplayClip(plain, kClipSeconds));
    kvtest::RtspServerOptions motionOptions = kvtest::Replay(moving);
    motionOptions.replayHold = true;
    motionOptions.replaySendLog = media.file("sent-motion.log");
    auto motionCamera = std::make_unique<kvtest::RtspServer>(motionOptions);
    kvtest::RtspServer scheduledCamera(kvtest::LoopedReplay(plain));
    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    const int motionCam = 31, scheduledCam = 32;
    // The schedule's entry ends during the test, 45 s from now.
    const int scheduleEnd = t + 45;
    const int64_t scheduleEndMs = (int64_t(now) + 45) * 1000;
    server.EditConfig([&](Json::Value& c) {
        const Json::Value demo = e2e::NewCameraFrom(c["cameras"][0]);
        auto camera = [&](int id, const std::string& url) {
            Json::Value cam = demo;
            cam["id"] = id;
            cam["name"] = "cam" + std::to_string(id);
            cam["urlHigh"] = url;
            cam["rtspTransport"] = "tcp";
            cam["useCamera"] = true;
            return cam;
        };
        Json::Value hall = camera(motionCam, motionCamera->Url("/hall"));
        hall["useMotionDetector"] = true;
        hall["mdType"] = "default";
        hall["recordType"] = "motion";
        hall["recordState"] = "on";
        Json::Value yard = camera(scheduledCam, scheduledCamera.Url("/yard"));
        static const char* const kDays[] = {"su", "mo", "tu", "we", "th", "fr", "sa"};
        yard["recordType"] = "schedule";
        yard["recordState"] = "off";
        yard["schedule"][0]["dayOfWeek"] = kDays[local.tm_wday];
        yard["schedule"][0]["begin"] = t - 60;
        yard["schedule"][0]["end"] = scheduleEnd;
        yard["schedule"][0]["action"] = "rec_c";
        c["cameras"] = Json::Value(Json::arrayValue);
        c["cameras"].append(hall);
        c["cameras"].append(yard);
        c["archive"]["preRecordTime"] = 1000;
        c["archive"]["postRecordTime"] = 1000;
    });
    server.UseFreePort();
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();

    // Once its records are closed and none is open, a camera's count stays
    // the pictures they play; until then its open record holds more.
    // `ready` says when to look, and what the ledger must show by then.
    auto recordedIsPlayed = [&](int camera, const std::function<bool(const Ledger&)>& ready, size_t leastRecords,
                                Json::Value* records, Ledger* ledger) {
        int64_t played = -1;
        Json::Value lastList;
        const bool same = kvtest::WaitUntil(
            [&] {
                *ledger = LedgerOf(server, camera);
                if (!ready(*ledger)) return false;
                *records = e2e::ArchiveRecords(server, camera);
                if (records->size() < leastRecords) return false;
                if (*records != lastList) played = e2e::PlayedPictures(server, camera, *records);
                lastList = *records;
                return ledger->recorded == played && LedgerOf(server, camera).recorded == played;
            },
            seconds(90), std::chrono::milliseconds(500));
        EXPECT_TRUE(same) << "camera " << camera << ": " << played << " played; " << ledger->Text() << "\n"
                          << records->toStyledString() << server.Log();
    };

    // The motion camera: a record for each movement, each closed while the
    // camera still sent, so all of them once its clip has played to its end
    // (it goes then: a quiet camera would be asked again).
    Json::Value motionRecords;
    Ledger motion;
    bool gone = false;
    recordedIsPlayed(
        motionCam,
        [&](const Ledger& l) {
            if (!gone && motionCamera->RequestLog().find("\"played\"") != std::string::npos) {
                motionCamera->Kill();
                gone = true;
            }
            return gone && l.received == e2e::SentPictures(motionOptions.replaySendLog, "/hall");
        },
        3, &motionRecords, &motion);
    EXPECT_EQ(e2e::SentPictures(motionOptions.replaySendLog, "/hall"), motion.received) << motion.Text();
    // Each record spans one movement with its pre- and post-recording, far
    // less than the 12 s between movements.
    EXPECT_GE(motionRecords.size(), 3u) << motionRecords.toStyledString();
    for (const Json::Value& r : motionRecords) EXPECT_LT(r["duration"].asInt64(), 8000) << motionRecords.toStyledString();
    EXPECT_LT(motion.recorded, motion.received) << motion.Text();

    // The scheduled camera: recorded from the start up to its entry's end,
    // then no more while it goes on sending.
    Json::Value scheduledRecords;
    Ledger scheduled;
    recordedIsPlayed(
        scheduledCam, [&](const Ledger&) { return e2e::WallMs() > scheduleEndMs; }, 1, &scheduledRecords,
        &scheduled);
    ASSERT_FALSE(scheduledRecords.empty());
    const Json::Value& last = scheduledRecords[scheduledRecords.size() - 1];
    // Its end: the entry's, its post-recording and the schedule's look at the clock.
    EXPECT_LE(last["startTime"].asInt64() + last["duration"].asInt64(), scheduleEndMs + 10000)
        << scheduledRecords.toStyledString();
    EXPECT_GT(scheduled.received, scheduled.recorded + 25) << scheduled.Text();
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

}  // namespace
