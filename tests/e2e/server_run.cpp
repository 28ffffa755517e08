#include "server_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

namespace e2e {

namespace {

std::string Program(const std::string& name) {
    const std::string path = kvtest::FindProgram(name);
    if (path.empty()) throw std::runtime_error(name + " is not installed (scripts/install-deps)");
    return path;
}

}  // namespace

Json::Value ParseJsonText(const std::string& text) {
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return Json::Value();
    return root;
}

ServerRun::ServerRun() {
    ::mkdir(dir_.file("data").c_str(), 0700);
    ::mkdir(dir_.file("run").c_str(), 0700);
}

ServerRun::~ServerRun() = default;

std::string ServerRun::WorkDir() const { return dir_.file("data") + "/KoravelServer"; }

std::vector<std::string> ServerRun::Command(const std::vector<std::string>& args,
                                            const std::vector<std::string>& prefix) const {
    std::vector<std::string> argv = prefix;
    argv.insert(argv.end(), {"/usr/bin/env", "XDG_DATA_HOME=" + dir_.file("data"),
                             "XDG_RUNTIME_DIR=" + dir_.file("run"), KORAVEL_SERVER_BIN});
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

void ServerRun::Start(const std::vector<std::string>& args, const std::vector<std::string>& prefix) {
    process_.reset();
    if (!firstStart_ && ::access(WorkFile("camcored.config").c_str(), F_OK) != 0)
        firstStart_ = std::make_unique<kvtest::FirstStartLock>();
    output_ = dir_.file("terminal-" + std::to_string(++starts_) + ".log");
    process_.reset(new kvtest::Process(Command(args, prefix), output_));
}

bool ServerRun::WaitRunning(std::chrono::milliseconds timeout) {
    const bool running = kvtest::WaitUntil(
                             [&] {
                                 return Output().find("Koravel server is running") != std::string::npos ||
                                        !Running();
                             },
                             timeout, std::chrono::milliseconds(50)) &&
                         Running() && Output().find("Koravel server is running") != std::string::npos;
    // Running means listening: the port it picked is taken now.
    firstStart_.reset();
    return running;
}

bool ServerRun::Running() { return process_ && process_->Running(); }

int ServerRun::Pid() const { return process_ ? process_->pid() : -1; }

int ServerRun::Stop(int sig, std::chrono::milliseconds timeout) {
    return process_ ? process_->Stop(sig, timeout) : -1;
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
    std::vector<std::string> argv = {Program("curl"), "-s", "-m", std::to_string(timeoutSeconds), "-o",
                                     dir.file("body"), "-w", "%{http_code}"};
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

Json::Value JsonCmd(const ServerRun& server, const std::string& cmd, const Json::Value& args) {
    static int uid = 0;
    Json::Value request(Json::objectValue);
    request["cmd"] = cmd;
    request["uid"] = "e2e-" + std::to_string(++uid);
    if (!args.isNull()) request["args"] = args;
    std::string body;
    if (HttpStatus(server.Url("/jsoncmd"), &body, Json::FastWriter().write(request)) != 200) return Json::Value();
    return ParseJsonText(body)["args"];
}

namespace {
std::string ProbeStream(const std::string& url, int timeoutSeconds, const char* stream, const char* entries) {
    std::string out;
    kvtest::Run({Program("timeout"), std::to_string(timeoutSeconds), Program("ffprobe"), "-v", "error",
                 "-select_streams", stream, "-show_entries", entries, "-of", "csv=p=0", url},
                &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}
}  // namespace

std::string ProbeVideo(const std::string& url, int timeoutSeconds) {
    return ProbeStream(url, timeoutSeconds, "v", "stream=codec_name,width,height");
}

std::string ProbeAudio(const std::string& url, int timeoutSeconds) {
    return ProbeStream(url, timeoutSeconds, "a", "stream=codec_name");
}

std::vector<double> ProbeFrameTimes(const std::string& url, int seconds, int maxFrames) {
    std::string out;
    kvtest::Run({Program("timeout"), std::to_string(seconds), Program("ffprobe"), "-v", "error", "-select_streams",
                 "v", "-read_intervals", "%+#" + std::to_string(maxFrames), "-show_entries", "frame=pts_time", "-of",
                 "csv=p=0", url},
                &out);
    std::vector<double> times;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        try {
            size_t used = 0;
            const double t = std::stod(line, &used);
            if (used > 0) times.push_back(t);
        } catch (const std::exception&) {
        }
    }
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
    kvtest::Run({Program("timeout"), "30", Program("ffmpeg"), "-v", "error", "-analyzeduration", "1000000", "-i",
                 source, "-map", "0:v", "-frames:v", std::to_string(count), "-f", "framemd5", "-"},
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

int PutChannel(const ServerRun& server, const std::string& name, const std::string& url) {
    const Json::Value reply = JsonCmd(server, "device.channel.put", ChannelArgs(server, name, url));
    EXPECT_EQ(200, reply["status"].asInt()) << reply.toStyledString();
    return reply["result"][0]["cam_id"].asInt() >> 16;
}

Json::Value WaitForRecordsWhere(const ServerRun& server, int camera, const std::function<bool(const Json::Value&)>& done,
                                std::chrono::milliseconds timeout) {
    const std::string url =
        server.Url("/archive/list?camera=" + std::to_string(camera) + "&startTime=0&endTime=4102444800");
    Json::Value records;
    kvtest::WaitUntil(
        [&] {
            records = JsonGet(url);
            return records.isArray() && done(records);
        },
        timeout, std::chrono::milliseconds(500));
    return records.isArray() ? records : Json::Value(Json::arrayValue);
}

Json::Value WaitForRecords(const ServerRun& server, size_t count, std::chrono::milliseconds timeout, int camera) {
    return WaitForRecordsWhere(
        server, camera, [count](const Json::Value& records) { return records.size() >= count; }, timeout);
}

}  // namespace e2e
