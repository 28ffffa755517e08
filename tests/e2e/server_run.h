// The koravel-server program run as its user runs it, for the end-to-end
// tests: its own work directory in a temporary folder (through
// XDG_DATA_HOME and XDG_RUNTIME_DIR), its terminal output in a file per
// start, and the real clients (curl, ffprobe, ffmpeg) that look at it from
// outside.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <json/value.h>
#include <kvtest/http_devices.h>
#include <kvtest/kvtest.h>
#include <kvtest/rtsp_server.h>

namespace e2e {

class ServerRun {
public:
    ServerRun();
    ~ServerRun();
    ServerRun(const ServerRun&) = delete;
    ServerRun& operator=(const ServerRun&) = delete;

    const kvtest::TempDir& Dir() const { return dir_; }
    // The work directory the program keeps its configuration, log, lock and
    // archive in.
    std::string WorkDir() const;
    std::string WorkFile(const std::string& name) const { return WorkDir() + "/" + name; }

    // The program to start: the built koravel-server unless set (an
    // installed copy).
    void SetProgram(const std::string& path) { program_ = path; }
    // The program's command line with the work directory's environment;
    // `prefix` goes before it (e.g. a command that drops privileges).
    std::vector<std::string> Command(const std::vector<std::string>& args = {},
                                     const std::vector<std::string>& prefix = {}) const;
    // Starts the program in the background; the output of this start goes to
    // a file of its own. A first start (no configuration yet) holds the
    // first-start lock until it runs or ends (WaitRunning) or the test moves
    // it to a free port.
    // `prefix` goes before the command line (e.g. `ip netns exec NAME`).
    void Start(const std::vector<std::string>& args = {}, const std::vector<std::string>& prefix = {});
    // True once this start says it runs; false when it ends first or the
    // time runs out.
    bool WaitRunning(std::chrono::milliseconds timeout = std::chrono::seconds(40));
    bool Running();
    int Pid() const;
    // Sends sig and waits for the end; the exit status, -1 when it did not end.
    // The configured port stays this server's while it is down (the next
    // start listens on it again, as a user's server does): it is held, so
    // that neither another test's first start nor the free-port picker
    // hands it to another server meanwhile.
    int Stop(int sig, std::chrono::milliseconds timeout);
    // How long the latest Stop waited for the program to end (without its
    // wait for a first start elsewhere to pick its port).
    std::chrono::milliseconds StopTook() const { return stopTook_; }
    // For a test whose cameras are all its own: a first start (which writes
    // the default configuration), then the server again on a free port with
    // the demo camera left out, as a user who deletes it. True once that
    // start runs. (The demo camera's encoding costs a tenth of a processor
    // for as long as the server runs.)
    bool StartWithoutDemoCamera(const std::vector<std::string>& prefix = {});
    // The terminal output of the latest start.
    std::string Output() const;
    // What a wait that gives up prints of this server (kvtest::GiveUpReport):
    // its log's last lines, and while it answers, its /status and the
    // cameras' state (/streams/info).
    std::string State() const;
    // The program's own log file.
    std::string Log() const;
    // Runs the program to its end (a refusal, an informational mode).
    int RunToEnd(const std::vector<std::string>& args, std::string* output,
                 const std::vector<std::string>& prefix = {}) const;

    // The configuration file as it is now, and an edit of it that keeps its
    // mode (0600), as a user editing it would.
    Json::Value Config() const;
    void EditConfig(const std::function<void(Json::Value&)>& edit) const;

    // Moves the server to a port nothing listens on now. The default
    // configuration keeps the port that was free at the first start (8080
    // mostly), which another program on a shared machine may take between
    // two starts.
    void UseFreePort();

    // "http://<address>:<port><path>" with the configured token added to the
    // query (or without it).
    std::string Url(const std::string& pathAndQuery) const;
    std::string UrlWithoutToken(const std::string& pathAndQuery) const;

private:
    kvtest::TempDir dir_;
    std::string program_;
    std::unique_ptr<kvtest::Process> process_;
    std::unique_ptr<kvtest::FirstStartElsewhere> firstStart_;
    std::unique_ptr<kvtest::PortHold> portHold_;
    int heldPort_ = 0;
    std::chrono::milliseconds stopTook_{0};
    std::string output_;
    int starts_ = 0;
    // Last: it goes first, before what it describes.
    std::unique_ptr<kvtest::GiveUpReport> report_;
};

// Milliseconds since the epoch on the wall clock, the clock of record and
// event times.
int64_t WallMs();
// The records of a camera in the whole archive ("/archive/list"), an empty
// array when there are none or no answer came.
Json::Value ArchiveRecords(const ServerRun& server, int camera);
// The pictures a replay camera's send log (replaySendLog) says went out to
// its URL path.
int64_t SentPictures(const std::string& sendLog, const std::string& path);
// The /flv/archive address that plays the camera's record (an item of
// /archive/list) from its start to its end.
std::string RecordUrl(const ServerRun& server, int camera, const Json::Value& record);
// The pictures /flv/archive plays of each of camera's records, summed.
int64_t PlayedPictures(const ServerRun& server, int camera, const Json::Value& records);
// The page of stored events the local event storage answers for the query
// ("/plugin/local_event_storage"); null when it refuses.
Json::Value StoredEvents(const ServerRun& server, const std::string& query);
// The first stored event of that type, waiting up to a minute for it (null
// when none came).
Json::Value WaitStoredEvent(const ServerRun& server, const std::string& type);

// An animation source of 320 x 240 (a scene file written into the server's
// temporary folder), a quarter of the demo scene's pixels to encode, for a
// camera that only has to play and record. (The animation source reads the
// scene file the URL's path names, and no query.)
std::string SmallSceneUrl(const ServerRun& server);

// Lets the commands of a configuration aim at the test's peers on loopback
// (device probes, plate lists, pictures, uploads), which the server's own
// neighbourhood is out of otherwise.
inline void AllowLoopbackPeers(Json::Value& config) {
    config["cloudCommands"]["httpProxyAllowedNetworks"].append("127.0.0.1");
}

// A first start (which writes the default configuration), then the server
// again on a free port with AllowLoopbackPeers. True once that start runs.
bool StartWithLoopbackPeers(ServerRun& server);

// A camera of its own made from the first start's demo camera: the demo's
// other streams and its instance id left out, so that the URL set next is
// its only stream.
Json::Value NewCameraFrom(const Json::Value& demo);

// The lines of a log (the log file, or the journal's part of the output)
// above debug level that name the server's own parts, each after what it
// names: its stream ids (s#7.q#h), C++ names, objects' addresses, the tags of
// its parts (<manager>, [NetworkKernel]), function names
// (CreateContextUnsafe:) and a camera named by its number where its name
// stands (the cameras of these runs all have one).
std::vector<std::string> InternalNamesIn(const std::string& log);

// How often `what` occurs in text (a log, an output).
size_t CountOf(const std::string& text, const std::string& what);

// The JSON value of a text (null when it is not JSON).
Json::Value ParseJsonText(const std::string& text);
// The HTTP status of a request (0 when none came), its body in *body.
int HttpStatus(const std::string& url, std::string* body = nullptr, const std::string& postJson = {},
               int timeoutSeconds = 15);
// The JSON body of a GET answered 200 (null otherwise).
Json::Value JsonGet(const std::string& url);
// A JSON command posted to /jsoncmd; the reply's "args" (null when none).
Json::Value JsonCmd(const ServerRun& server, const std::string& cmd, const Json::Value& args = Json::Value(),
                    int timeoutSeconds = 15);
// What ffprobe sees of the first video stream: "codec,width,height", empty
// when it sees none. It ends as soon as it has the stream's parameters,
// which for the demo camera's view took over 20 s on a loaded machine.
std::string ProbeVideo(const std::string& url, int timeoutSeconds = 60);
// The codec name of the first audio stream ffprobe sees, empty when none.
std::string ProbeAudio(const std::string& url, int timeoutSeconds = 60);
// The video frames ffprobe reads in `seconds` of url (at most maxFrames):
// presentation time, whether it is a key frame, and its kind.
struct ProbedFrame {
    double time = 0;
    bool key = false;
    char type = '?';  // 'I', 'P', 'B'
};
std::vector<ProbedFrame> ProbeFrames(const std::string& url, int seconds, int maxFrames = 50);
// Presentation times of the video frames ffprobe reads in `seconds` of url.
std::vector<double> ProbeFrameTimes(const std::string& url, int seconds, int maxFrames = 50);
// True when the JPEG at url downloads with the type image/jpeg and decodes.
bool FetchJpeg(const std::string& url, const std::string& savePath, std::string* why, int timeoutSeconds = 20);
// The MD5 of each of the first `count` decoded pictures of a file or URL, in
// order.
std::vector<std::string> PictureHashes(const std::string& source, int count);

// True while /koravel_connect_info says the cloud link is up.
bool CloudConnected(const ServerRun& server);

// The records of camera in the whole archive once `done` says they are what
// is waited for, or the last list that came when the time runs out (empty
// when none came; a record is listed once its fragment closes).
Json::Value WaitForRecordsWhere(const ServerRun& server, int camera, const std::function<bool(const Json::Value&)>& done,
                                std::chrono::milliseconds timeout);
// ... once there are at least `count` of them; what is listed when the time
// runs out.
Json::Value WaitForRecords(const ServerRun& server, size_t count, std::chrono::milliseconds timeout, int camera = 1);
// The records of camera from 5 days back to an hour ahead once there are at
// least `count` of them (a list wider than a week is thinned to one record
// an hour); the wait is scaled.
Json::Value WaitForRecentRecords(const ServerRun& server, size_t count, std::chrono::milliseconds timeout,
                                 int camera = 1);
// Each hole between consecutive records that touch [from, to] longer than
// limitMs, and each record cut short: one that ended inside the window
// shorter than `shortestMs` (its fragment was closed early), the camera's
// first and last records aside. As "start+duration -> next start" texts.
std::vector<std::string> CutsIn(const Json::Value& records, int64_t from, int64_t to, int64_t limitMs,
                                int64_t shortestMs);
// The arguments of a put of one camera recorded into the work directory's
// archive, as a client sends it: against the configuration it read. A camera
// id of 0 adds a camera, another one replaces that camera.
Json::Value ChannelArgs(const ServerRun& server, const std::string& name, const std::string& url,
                        const std::string& recordType = "continuous", int camera = 0);
// Adds a camera by JSON command ("device.channel.put" with args, or a
// recording one of ChannelArgs). Its camera id, 0 when refused.
int PutChannel(const ServerRun& server, const Json::Value& args);
int PutChannel(const ServerRun& server, const std::string& name, const std::string& url);
// The server started without its demo camera, then a recorded camera of url
// put; its id in *camera.
void StartWithCamera(ServerRun& server, const std::string& name, const std::string& url, int* camera);
// The arguments of a put of several cameras (name, URL), each recorded into
// the server's archive.
Json::Value CamerasArgs(const ServerRun& server, const std::vector<std::pair<std::string, std::string>>& cameras);
// Adds several cameras by one put; their camera ids in the order of the
// channels.
std::vector<int> PutCameras(const ServerRun& server, const Json::Value& args);
// Puts each of cameras (anything with a name, a url and an id) on the server
// by one put, recorded into its archive, and sets each one's id; false when
// the server did not take them all.
template <class Camera>
bool PutCamerasOf(const ServerRun& server, std::vector<Camera>& cameras) {
    std::vector<std::pair<std::string, std::string>> list;
    for (const Camera& c : cameras) list.push_back({c.name, c.url});
    const std::vector<int> ids = PutCameras(server, CamerasArgs(server, list));
    if (ids.size() != cameras.size()) return false;
    for (size_t i = 0; i < cameras.size(); ++i) cameras[i].id = ids[i];
    return true;
}
// Playback from url: ffprobe reads frames whose times rise.
void ExpectPlays(const std::string& url);

// A 12 s clip on a flat grey 720 x 576 picture: still, then a white box
// crossing the left third (3 s to 5 s), still, then crossing the right
// third (7 s to 9 s), still. No B-frames: the FLV the server serves has no
// composition times, so their pictures would decode with times out of order.
void MakeMotionClip(const std::string& path);

// "YYYYMMDDTHHMMSSZ" of a UTC time.
std::string CompactUtc(int64_t secs);

// A viewer too slow for what it asked for: a GET of url (plain HTTP on
// loopback) read 2 kB every 100 ms through a receive buffer of 4 kB, until
// it goes. The server's queue for it fills.
class SlowReader {
public:
    explicit SlowReader(const std::string& url);
    ~SlowReader();
    SlowReader(const SlowReader&) = delete;
    SlowReader& operator=(const SlowReader&) = delete;
    bool Connected() const { return connected_; }
    // The bytes read so far (the answer's head among them).
    size_t Received() const { return received_.load(); }

private:
    int fd_ = -1;
    bool connected_ = false;
    std::atomic<bool> done_{false};
    std::atomic<size_t> received_{0};
    std::thread reader_;
};

// A recorder that keeps a camera's recordings: an HTTP device simulator of
// the vendor that lists `records` recordings of 240 s every 300 s from
// about 55 hours back, then one of 30 s that a replay RTSP server plays
// (a 320 x 240 clip) from 300 s back. Its clock runs 3 h ahead of this
// host's (a Uniview device's does not). With bFrames the clip has that many
// B-frames between references (Main profile).
struct Recorder {
    explicit Recorder(int records, kvtest::HttpDevice::Vendor vendor = kvtest::HttpDevice::kHikvision,
                      int bFrames = 0);
    void Start();
    // The archive path that names the recorder's channel 1.
    std::string ArchiveUrl(int port) const;
    int64_t HostSecs(int64_t camSecs) const { return camSecs - ahead; }

    kvtest::HttpDevice::Vendor vendor;
    int64_t ahead;  // how far the recorder's clock runs ahead of this host's
    kvtest::TempDir clipDir;
    std::unique_ptr<kvtest::RtspServer> rtsp;
    std::unique_ptr<kvtest::HttpDevice> device;
    Json::Value description;
    int64_t camNow = 0, clipStart = 0, first = 0;
};

}  // namespace e2e
