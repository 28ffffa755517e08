#include "server_run.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

namespace e2e {

namespace {

// The port a first start takes when it is free.
constexpr int kFirstStartPort = 8080;

// Whether something listens on TCP `port` (an integer), as the kernel's
// socket tables say: looking there touches no server.
bool Listening(const Json::Value& port) {
    if (!port.isInt() || port.asInt() <= 0 || port.asInt() > 65535) return false;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::istringstream lines(kvtest::ReadFile(table));
        std::string line;
        std::getline(lines, line);  // the heading
        while (std::getline(lines, line)) {
            // "  sl  local_address rem_address   st ...": address:PORT in hex, state 0A is LISTEN.
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            if (!(fields >> slot >> local >> remote >> state)) continue;
            const size_t colon = local.rfind(':');
            if (colon == std::string::npos || state != "0A") continue;
            if (std::strtol(local.c_str() + colon + 1, nullptr, 16) == port.asInt()) return true;
        }
    }
    return false;
}

std::string Program(const std::string& name) {
    const std::string path = kvtest::FindProgram(name);
    if (path.empty()) throw std::runtime_error(name + " is not installed (scripts/install-deps)");
    return path;
}

}  // namespace

std::vector<std::string> InternalNamesIn(const std::string& log) {
    static const struct {
        const char* what;
        std::regex pattern;
    } internals[] = {
        {"a stream id", std::regex("#[0-9]+\\.q#|\\bs#[0-9]")},
        {"a C++ name", std::regex("[A-Za-z_][A-Za-z0-9_]*::~?[A-Za-z_]")},
        {"an object's address", std::regex("0x[0-9a-fA-F]{6,}")},
        {"a part's tag", std::regex("<[A-Za-z_][^<> ]*>|^\\[[A-Za-z]+\\]")},
        {"a function's name", std::regex("^~?[A-Z][a-z0-9]+[A-Z][A-Za-z0-9]*(\\(\\))?: ")},
        // Every camera of these runs has a name.
        {"a camera by its number", std::regex("\\bcamera [0-9]+\\b")},
    };
    // "I [2027-01-03 19:01:24.038][t:25266](velmi):text"
    static const std::regex above("^[IWEF] \\[[^\\]]*\\]\\[t:[0-9]+\\]\\([^)]*\\):(.*)$");
    std::vector<std::string> found;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, above)) continue;
        const std::string text = m[1];
        for (const auto& i : internals)
            if (std::regex_search(text, i.pattern)) {
                found.push_back(std::string(i.what) + ": " + line);
                break;
            }
    }
    return found;
}

size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

Json::Value ParseJsonText(const std::string& text) {
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return Json::Value();
    return root;
}

ServerRun::ServerRun() : program_(KORAVEL_SERVER_BIN) {
    ::mkdir(dir_.file("data").c_str(), 0700);
    ::mkdir(dir_.file("run").c_str(), 0700);
    report_.reset(new kvtest::GiveUpReport([this] { return State(); }));
}

std::string ServerRun::State() const {
    const size_t kLines = 40, kBody = 4000;
    std::ostringstream out;
    out << "-- the server in " << dir_.path() << "\n";
    const std::string log = Log();
    size_t from = log.size();
    for (size_t i = 0; i <= kLines && from != std::string::npos && from > 0; ++i) from = log.rfind('\n', from - 1);
    out << "its log's last lines:\n" << (from == std::string::npos ? log : log.substr(from + 1));
    if (::access(WorkFile("camcored.config").c_str(), R_OK) != 0) return out.str();
    for (const char* path : {"/status", "/streams/info"}) {
        std::string body;
        const int status = HttpStatus(Url(path), &body, {}, 3);
        if (status == 0) {
            out << path << ": no answer\n";
            break;  // nor to the next
        }
        if (body.size() > kBody) body = body.substr(0, kBody) + " ...";
        out << path << " (" << status << "): " << body << "\n";
    }
    return out.str();
}

ServerRun::~ServerRun() = default;

std::string ServerRun::WorkDir() const { return dir_.file("data") + "/KoravelServer"; }

std::vector<std::string> ServerRun::Command(const std::vector<std::string>& args,
                                            const std::vector<std::string>& prefix) const {
    std::vector<std::string> argv = prefix;
    argv.insert(argv.end(), {"/usr/bin/env", "XDG_DATA_HOME=" + dir_.file("data"),
                             "XDG_RUNTIME_DIR=" + dir_.file("run"), program_});
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

void ServerRun::Start(const std::vector<std::string>& args, const std::vector<std::string>& prefix) {
    process_.reset();
    // A first start takes 8080 when it is free, as does any other program's
    // (another user's tests, a web server): held meanwhile, the port the
    // first start picks is one that nothing else picks.
    if (!firstStart_ && ::access(WorkFile("camcored.config").c_str(), F_OK) != 0)
        firstStart_ = std::make_unique<kvtest::FirstStartElsewhere>();
    output_ = dir_.file("terminal-" + std::to_string(++starts_) + ".log");
    process_.reset(new kvtest::Process(Command(args, prefix), output_));
}

bool ServerRun::WaitRunning(std::chrono::milliseconds timeout) {
    const bool running = kvtest::WaitUntil(
                             [&] {
                                 // A first start's turn ends once the port it
                                 // picked is taken, rather than once all of it
                                 // is up: other tests' first starts and stops
                                 // wait for the turn.
                                 if (firstStart_ && Listening(Config()["localView"]["streamerPort"]))
                                     firstStart_.reset();
                                 return Output().find("Koravel server is running") != std::string::npos ||
                                        !Running();
                             },
                             timeout, std::chrono::milliseconds(50)) &&
                         Running() && Output().find("Koravel server is running") != std::string::npos;
    // Running means listening: the port it picked is taken now.
    firstStart_.reset();
    return running;
}

bool ServerRun::StartWithoutDemoCamera(const std::vector<std::string>& prefix) {
    Start({}, prefix);
    if (!WaitRunning() || Stop(SIGTERM, std::chrono::seconds(30)) != 0) return false;
    EditConfig([](Json::Value& c) {
        Json::Value kept(Json::arrayValue);
        Json::Value& last = c["gui"]["desktop"]["lastId"];
        int highest = last.isInt() ? last.asInt() : -1;
        for (const Json::Value& camera : c["cameras"]) {
            if (camera["urlHigh"].asString() != "animation://") kept.append(camera);
            highest = std::max(highest, camera["id"].asInt());
        }
        c["cameras"] = kept;
        // As the channel commands keep it: a new camera does not take the
        // deleted one's id (and its records).
        last = highest;
    });
    UseFreePort();
    Start({}, prefix);
    return WaitRunning();
}

bool ServerRun::Running() { return process_ && process_->Running(); }

int ServerRun::Pid() const { return process_ ? process_->pid() : -1; }

int ServerRun::Stop(int sig, std::chrono::milliseconds timeout) {
    // The server closes its port a while before it ends, and the port is
    // held only once it has ended: a first start meanwhile, which takes 8080
    // when it is free, would take it and keep this server from its restart
    // (or fail itself when the restart listens first). Only 8080 needs the
    // turn: a first start that finds it taken picks at random from ports no
    // test picks, and waiting for every other test's first start
    // made each stop of a server on another port wait for them too (on two
    // busy cores a case that restarts its server many times took 550 s).
    const Json::Value port = Config()["localView"]["streamerPort"];
    std::unique_ptr<kvtest::FirstStartLock> noFirstStartMeanwhile;
    if (!port.isInt() || port.asInt() == kFirstStartPort)
        noFirstStartMeanwhile = std::make_unique<kvtest::FirstStartLock>();
    const auto begin = std::chrono::steady_clock::now();
    const int status = process_ ? process_->Stop(sig, timeout) : -1;
    stopTook_ = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
    if (port.isInt() && port.asInt() > 0 && port.asInt() != heldPort_) {
        // Holds nothing while a server still listens on it.
        portHold_.reset(new kvtest::PortHold(port.asInt()));
        heldPort_ = portHold_->held() ? port.asInt() : 0;
    }
    return status;
}

std::string ServerRun::Output() const { return output_.empty() ? std::string() : kvtest::ReadFile(output_); }

std::string ServerRun::Log() const { return kvtest::ReadFile(WorkFile("camcore.log")); }

int ServerRun::RunToEnd(const std::vector<std::string>& args, std::string* output,
                        const std::vector<std::string>& prefix) const {
    return kvtest::Run(Command(args, prefix), output);
}

Json::Value ServerRun::Config() const { return ParseJsonText(kvtest::ReadFile(WorkFile("camcored.config"))); }

void ServerRun::EditConfig(const std::function<void(Json::Value&)>& edit) const {
    Json::Value config = Config();
    edit(config);
    const std::string path = WorkFile("camcored.config");
    kvtest::WriteFile(path, Json::StyledWriter().write(config));
    ::chmod(path.c_str(), 0600);
}

void ServerRun::UseFreePort() {
    EditConfig([](Json::Value& c) { c["localView"]["streamerPort"] = kvtest::FreeTcpPort(); });
    firstStart_.reset();
    portHold_.reset();
    heldPort_ = 0;
}

std::string ServerRun::UrlWithoutToken(const std::string& pathAndQuery) const {
    const Json::Value lv = Config()["localView"];
    const std::string address = lv["address"].asString().empty() ? "127.0.0.1" : lv["address"].asString();
    return "http://" + address + ":" + std::to_string(lv["streamerPort"].asInt()) + pathAndQuery;
}

std::string ServerRun::Url(const std::string& pathAndQuery) const {
    const std::string sep = pathAndQuery.find('?') == std::string::npos ? "?" : "&";
    return UrlWithoutToken(pathAndQuery) + sep + "authToken=" + Config()["localView"]["passwordHash"].asString();
}

int HttpStatus(const std::string& url, std::string* body, const std::string& postJson, int timeoutSeconds) {
    kvtest::TempDir dir;
    // Stretched with the tests' other waits (a sanitizer build runs the
    // server several times slower).
    const long long seconds =
        (kvtest::Scaled(std::chrono::milliseconds(std::chrono::seconds(timeoutSeconds))).count() + 999) / 1000;
    std::vector<std::string> argv = {Program("curl"), "-s", "-m", std::to_string(seconds), "-o", dir.file("body"), "-w",
                                     "%{http_code}"};
    if (!postJson.empty())
        argv.insert(argv.end(), {"-X", "POST", "-H", "Content-Type: application/json", "--data-binary", postJson});
    argv.push_back(url);
    std::string code;
    kvtest::Run(argv, &code);
    if (body) *body = kvtest::ReadFile(dir.file("body"));
    try {
        return std::stoi(code);
    } catch (const std::exception&) {
        return 0;
    }
}

Json::Value JsonGet(const std::string& url) {
    std::string body;
    if (HttpStatus(url, &body) != 200) return Json::Value();
    Json::Value v;
    std::istringstream in(body);
    Json::CharReaderBuilder builder;
    std::string errors;
    Json::parseFromStream(builder, in, &v, &errors);
    return v;
}

Json::Value JsonCmd(const ServerRun& server, const std::string& cmd, const Json::Value& args, int timeoutSeconds) {
    static std::atomic<int> uid{0};  // tests call it from several threads
    Json::Value request(Json::objectValue);
    request["cmd"] = cmd;
    request["uid"] = "e2e-" + std::to_string(++uid);
    if (!args.isNull()) request["args"] = args;
    std::string body;
    if (HttpStatus(server.Url("/jsoncmd"), &body, Json::FastWriter().write(request), timeoutSeconds) != 200)
        return Json::Value();
    return ParseJsonText(body)["args"];
}

int64_t WallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string SmallSceneUrl(const ServerRun& server) {
    const std::string path = server.Dir().file("small-scene.json");
    kvtest::WriteFile(path, R"({"size": [320, 240], "objects": [{"position": [40, 200], "size": [60, 30],
        "actions": [{"action": "motion", "durationSec": 4, "position": [280, 200]},
                    {"action": "motion", "durationSec": 4, "position": [40, 200]}]}]})");
    return "animation://" + path;
}

bool StartWithLoopbackPeers(ServerRun& server) {
    server.Start();
    if (!server.WaitRunning() || server.Stop(SIGTERM, std::chrono::seconds(30)) != 0) return false;
    server.UseFreePort();
    server.EditConfig(AllowLoopbackPeers);
    server.Start();
    return server.WaitRunning();
}

Json::Value NewCameraFrom(const Json::Value& demo) {
    Json::Value camera = demo;
    for (const char* key : {"urlMedium", "urlLow", "urlPreview", "streamMedium", "streamLow", "streamPreview",
                            "instanceId"})
        camera.removeMember(key);
    return camera;
}

Json::Value ArchiveRecords(const ServerRun& server, int camera) {
    const Json::Value r = JsonGet(
        server.Url("/archive/list?camera=" + std::to_string(camera) + "&startTime=0&endTime=4102444800"));
    return r.isArray() ? r : Json::Value(Json::arrayValue);
}

int64_t SentPictures(const std::string& sendLog, const std::string& path) {
    std::ifstream in(sendLog);
    int64_t sent = 0;
    for (std::string line; std::getline(in, line);) sent += line.compare(0, path.size() + 1, path + " ") == 0;
    return sent;
}

std::string RecordUrl(const ServerRun& server, int camera, const Json::Value& record) {
    const int64_t start = record["startTime"].asInt64();
    return server.Url("/flv/archive?camera=" + std::to_string(camera) + "&startTime=" + std::to_string(start) +
                      "&endTime=" + std::to_string(start + record["duration"].asInt64()));
}

int64_t PlayedPictures(const ServerRun& server, int camera, const Json::Value& records) {
    int64_t played = 0;
    for (const Json::Value& r : records) {
        const std::string url = RecordUrl(server, camera, r);
        std::string out;
        kvtest::Run({kvtest::FindProgram("timeout"), "60", kvtest::FindProgram("ffprobe"), "-v", "error",
                     "-select_streams", "v", "-read_intervals", "%+#100000", "-show_entries", "packet=pts_time",
                     "-of", "csv=p=0", url},
                    &out);
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) played += !line.empty();
    }
    return played;
}

Json::Value StoredEvents(const ServerRun& server, const std::string& query) {
    const Json::Value reply = JsonGet(server.Url("/plugin/local_event_storage?" + query));
    if (!reply["args"]["success"].asBool()) return Json::Value();
    return ParseJsonText(reply["args"]["response"].asString());
}

Json::Value WaitStoredEvent(const ServerRun& server, const std::string& type) {
    Json::Value found;
    kvtest::WaitUntil(
        [&] {
            const Json::Value page = StoredEvents(server, "limit=50");
            for (const Json::Value& e : page["events"])
                if (e["type"].asString() == type) {
                    found = e;
                    return true;
                }
            return false;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(500));
    return found;
}

namespace {
// quick: from the first frames (the video); otherwise ffprobe's whole
// analysis, which a stream whose sound starts after its pictures needs.
std::string ProbeStream(const std::string& url, int timeoutSeconds, const char* stream, const char* entries,
                        bool quick) {
    std::vector<std::string> argv = quick ? kvtest::FfprobeQuickLook(timeoutSeconds)
                                          : std::vector<std::string>{Program("timeout"), std::to_string(timeoutSeconds),
                                                                     Program("ffprobe"), "-v", "error"};
    argv.insert(argv.end(), {"-select_streams", stream, "-show_entries", entries, "-of", "csv=p=0", url});
    std::string out;
    kvtest::Run(argv, &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}
}  // namespace

std::string ProbeVideo(const std::string& url, int timeoutSeconds) {
    return ProbeStream(url, timeoutSeconds, "v", "stream=codec_name,width,height", true);
}

std::string ProbeAudio(const std::string& url, int timeoutSeconds) {
    return ProbeStream(url, timeoutSeconds, "a", "stream=codec_name", false);
}

std::vector<ProbedFrame> ProbeFrames(const std::string& url, int seconds, int maxFrames) {
    std::string out;
    kvtest::Run({Program("timeout"), std::to_string(seconds), Program("ffprobe"), "-v", "error", "-select_streams",
                 "v", "-read_intervals", "%+#" + std::to_string(maxFrames), "-show_entries", "frame=key_frame,pts_time,pict_type",
                 "-of", "compact=p=0", url},
                &out);
    // One "key_frame=1|pts_time=0.040000" line per frame; a line that is
    // not one (an error of ffprobe's, a frame without a time) is passed over.
    std::vector<ProbedFrame> frames;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        ProbedFrame frame;
        bool timed = false;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '|')) {
            if (field.rfind("key_frame=", 0) == 0) frame.key = field == "key_frame=1";
            if (field.rfind("pict_type=", 0) == 0 && field.size() > 10) frame.type = field[10];
            if (field.rfind("pts_time=", 0) != 0) continue;
            try {
                size_t used = 0;
                frame.time = std::stod(field.substr(9), &used);
                timed = used > 0;
            } catch (const std::exception&) {
            }
        }
        if (timed) frames.push_back(frame);
    }
    return frames;
}

std::vector<double> ProbeFrameTimes(const std::string& url, int seconds, int maxFrames) {
    std::vector<double> times;
    for (const ProbedFrame& f : ProbeFrames(url, seconds, maxFrames)) times.push_back(f.time);
    return times;
}

bool FetchJpeg(const std::string& url, const std::string& savePath, std::string* why, int timeoutSeconds) {
    std::string type;
    if (kvtest::Run({Program("curl"), "-s", "-f", "-m", std::to_string(timeoutSeconds), "-o", savePath, "-w",
                     "%{content_type}", url},
                    &type) !=
        0) {
        *why = "the request failed: " + type;
        return false;
    }
    if (type != "image/jpeg") {
        *why = "content type " + type;
        return false;
    }
    if (kvtest::ReadFile(savePath).rfind("\xFF\xD8\xFF", 0) != 0) {
        *why = "no JPEG start";
        return false;
    }
    std::string decoded;
    if (kvtest::Run({Program("ffmpeg"), "-v", "error", "-i", savePath, "-f", "null", "-"}, &decoded) != 0 ||
        !decoded.empty()) {
        *why = "does not decode: " + decoded;
        return false;
    }
    return true;
}

std::vector<std::string> PictureHashes(const std::string& source, int count) {
    std::string out;
    // The limit grows with the pictures asked: a clip of minutes decodes for
    // well over half a minute on two busy cores.
    kvtest::Run({Program("timeout"), std::to_string(30 + count / 10), Program("ffmpeg"), "-v", "error",
                 "-analyzeduration", "1000000", "-i", source, "-map", "0:v", "-frames:v", std::to_string(count), "-f",
                 "framemd5", "-"},
                &out);
    std::vector<std::string> hashes;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        hashes.push_back(line.substr(line.rfind(',') + 1));
    }
    return hashes;
}

bool CloudConnected(const ServerRun& server) {
    const Json::Value v = JsonGet(server.Url("/koravel_connect_info"));
    return v.isObject() && v["connection"].asBool();
}

Json::Value WaitForRecentRecords(const ServerRun& server, size_t count, std::chrono::milliseconds timeout,
                                 int camera) {
    const int64_t now = time(nullptr);
    const std::string url = server.Url("/archive/list?camera=" + std::to_string(camera) +
                                       "&startTime=" + std::to_string(now - 5 * 86400) +
                                       "&endTime=" + std::to_string(now + 3600));
    Json::Value records;
    kvtest::WaitUntil(
        [&] {
            records = JsonGet(url);
            return records.isArray() && records.size() >= count;
        },
        timeout, std::chrono::milliseconds(500));
    return records;
}

Json::Value ChannelArgs(const ServerRun& server, const std::string& name, const std::string& url,
                        const std::string& recordType, int camera) {
    Json::Value args(Json::objectValue);
    args["config_state_id"] = JsonCmd(server, "device.channel.get")["config_state_id"];
    args["port"] = 554;
    if (camera) args["channels"][0]["cam_id"] = camera << 16;
    args["channels"][0]["name"] = name;
    args["channels"][0]["video"]["primary"] = url;
    Json::Value& storage = args["channels"][0]["local_storage"];
    storage["archive_id"] = server.Config()["archive"]["instanceId"];
    storage["record_type"] = recordType;
    storage["record_quality"] = "high";
    return args;
}

int PutChannel(const ServerRun& server, const Json::Value& args) {
    const Json::Value reply = JsonCmd(server, "device.channel.put", args);
    EXPECT_EQ(200, reply["status"].asInt()) << reply.toStyledString();
    return reply["result"][0]["cam_id"].asInt() >> 16;
}

int PutChannel(const ServerRun& server, const std::string& name, const std::string& url) {
    return PutChannel(server, ChannelArgs(server, name, url));
}

void StartWithCamera(ServerRun& server, const std::string& name, const std::string& url, int* camera) {
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    *camera = PutChannel(server, name, url);
    ASSERT_GT(*camera, 0) << server.Log();
}

Json::Value CamerasArgs(const ServerRun& server, const std::vector<std::pair<std::string, std::string>>& cameras) {
    Json::Value args = ChannelArgs(server, cameras[0].first, cameras[0].second);
    for (size_t i = 1; i < cameras.size(); ++i) {
        Json::Value ch = args["channels"][0];
        ch["name"] = cameras[i].first;
        ch["video"]["primary"] = cameras[i].second;
        args["channels"].append(ch);
    }
    return args;
}

std::vector<int> PutCameras(const ServerRun& server, const Json::Value& args) {
    const Json::Value reply = JsonCmd(server, "device.channel.put", args);
    EXPECT_EQ(200, reply["status"].asInt()) << reply.toStyledString();
    std::vector<int> ids;
    for (const Json::Value& r : reply["result"]) ids.push_back(r["cam_id"].asInt() >> 16);
    return ids;
}

void ExpectPlays(const std::string& url) {
    const std::vector<double> times = ProbeFrameTimes(url, 30, 25);
    ASSERT_GE(times.size(), 20u) << url;
    for (size_t i = 1; i < times.size(); ++i) EXPECT_LT(times[i - 1], times[i]) << url;
}

void MakeMotionClip(const std::string& path) {
    const std::string x = "if(between(t,3,5),20+(t-3)*80,if(between(t,7,9),500+(t-7)*80,-200))";
    std::string out;
    ASSERT_EQ(0, kvtest::Run({Program("ffmpeg"), "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                              "color=c=gray:s=720x576:r=25:d=12", "-f", "lavfi", "-i",
                              "color=c=white:s=64x64:r=25:d=12", "-filter_complex",
                              "[0][1]overlay=x='" + x + "':y=250", "-c:v", "libx264", "-g", "25", "-bf", "0",
                              "-pix_fmt", "yuv420p", path},
                             &out))
        << out;
}

std::string CompactUtc(int64_t secs) {
    char text[32];
    const time_t t = static_cast<time_t>(secs);
    struct tm tm;
    gmtime_r(&t, &tm);
    strftime(text, sizeof(text), "%Y%m%dT%H%M%SZ", &tm);
    return text;
}

Recorder::Recorder(int records, kvtest::HttpDevice::Vendor vendor, int bFrames)
    : vendor(vendor), ahead(vendor == kvtest::HttpDevice::kUniview ? 0 : 3 * 3600) {
    EXPECT_TRUE(kvtest::MakeReplayClip(clipDir.file("clip.mp4"), 40, false, bFrames));
    camNow = time(nullptr) + ahead;
    clipStart = camNow - 300;
    kvtest::RtspServerOptions o;
    o.replayClip = clipDir.file("clip.mp4");
    o.replayClipStart = CompactUtc(clipStart);
    rtsp.reset(new kvtest::RtspServer(o));
    first = camNow - 200000;
    description["users"]["admin"] = "nvr-pw";
    description["cameraOffset"] = Json::Int64(3 * 3600);
    description["timeZone"] = "";
    description["rtspPort"] = rtsp->port();
    // A Uniview device lists one channel, in UTC.
    Json::Value& recs = vendor == kvtest::HttpDevice::kUniview
                            ? description["recordings"]
                            : description["recordings"][vendor == kvtest::HttpDevice::kHikvision ? "101" : "1"];
    for (int i = 0; i < records; ++i) {
        Json::Value r(Json::arrayValue);
        r.append(Json::Int64(first + i * 300));
        r.append(Json::Int64(first + i * 300 + 240));
        recs.append(r);
    }
    Json::Value clip(Json::arrayValue);
    clip.append(Json::Int64(clipStart));
    clip.append(Json::Int64(clipStart + 30));
    recs.append(clip);
    Start();
}

void Recorder::Start() { device.reset(new kvtest::HttpDevice(vendor, Json::FastWriter().write(description))); }

std::string Recorder::ArchiveUrl(int port) const {
    if (vendor == kvtest::HttpDevice::kUniview) return "lapi://admin:nvr-pw@127.0.0.1:" + std::to_string(port) + "/";
    if (vendor == kvtest::HttpDevice::kDahua)
        return "dahua://admin:nvr-pw@127.0.0.1:" + std::to_string(port) +
               "/?rtspPort=" + std::to_string(rtsp->port()) + "&stream_map=1=1";
    return "isapi://admin:nvr-pw@127.0.0.1:" + std::to_string(port) + "/?fix_timezone=true&stream_map=1=1";
}

std::vector<std::string> CutsIn(const Json::Value& records, int64_t from, int64_t to, int64_t limitMs,
                                int64_t shortestMs) {
    std::vector<std::string> cuts;
    for (Json::ArrayIndex i = 1; i < records.size(); ++i) {
        const int64_t start = records[i - 1]["startTime"].asInt64();
        const int64_t end = start + records[i - 1]["duration"].asInt64();
        const int64_t next = records[i]["startTime"].asInt64();
        if (next < from || end > to) continue;
        const std::string text =
            std::to_string(start) + "+" + std::to_string(end - start) + " -> " + std::to_string(next);
        if (next - end > limitMs) cuts.push_back("hole " + text);
        else if (i > 1 && end - start < shortestMs) cuts.push_back("cut " + text);
    }
    return cuts;
}

Json::Value WaitForRecordsWhere(const ServerRun& server, int camera, const std::function<bool(const Json::Value&)>& done,
                                std::chrono::milliseconds timeout) {
    const std::string url =
        server.Url("/archive/list?camera=" + std::to_string(camera) + "&startTime=0&endTime=4102444800");
    // A list that did not come (a busy server's answer late) leaves the
    // last one that did.
    Json::Value records(Json::arrayValue);
    kvtest::WaitUntil(
        [&] {
            const Json::Value listed = JsonGet(url);
            if (!listed.isArray()) return false;
            records = listed;
            return done(records);
        },
        timeout, std::chrono::milliseconds(500));
    return records;
}

Json::Value WaitForRecords(const ServerRun& server, size_t count, std::chrono::milliseconds timeout, int camera) {
    return WaitForRecordsWhere(
        server, camera, [count](const Json::Value& records) { return records.size() >= count; }, timeout);
}

SlowReader::SlowReader(const std::string& url) {
    const size_t host = url.find("://") + 3;
    const size_t path = url.find('/', host);
    const int port = std::stoi(url.substr(url.rfind(':', path) + 1, path));
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    const std::string request = "GET " + url.substr(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    connected_ = connected_ && ::send(fd_, request.data(), request.size(), 0) == ssize_t(request.size());
    // 2 kB every 100 ms: the pace is the fault itself.
    reader_ = std::thread([this] {
        char chunk[2048];
        for (ssize_t n; !done_ && (n = ::recv(fd_, chunk, sizeof chunk, 0)) > 0;) {
            received_ += size_t(n);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
}

SlowReader::~SlowReader() {
    done_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    reader_.join();
    ::close(fd_);
}

}  // namespace e2e
