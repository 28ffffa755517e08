// The koravel-server program run as its user runs it, for the end-to-end
// tests: its own work directory in a temporary folder (through
// XDG_DATA_HOME and XDG_RUNTIME_DIR), its terminal output in a file per
// start, and the real clients (curl, ffprobe, ffmpeg) that look at it from
// outside.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>
#include <kvtest/kvtest.h>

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
    int Stop(int sig, std::chrono::milliseconds timeout);
    // The terminal output of the latest start.
    std::string Output() const;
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
    std::unique_ptr<kvtest::Process> process_;
    std::unique_ptr<kvtest::FirstStartLock> firstStart_;
    std::string output_;
    int starts_ = 0;
};

// The JSON value of a text (null when it is not JSON).
Json::Value ParseJsonText(const std::string& text);
// The HTTP status of a request (0 when none came), its body in *body.
int HttpStatus(const std::string& url, std::string* body = nullptr, const std::string& postJson = {},
               int timeoutSeconds = 15);
// The JSON body of a GET answered 200 (null otherwise).
Json::Value JsonGet(const std::string& url);
// A JSON command posted to /jsoncmd; the reply's "args" (null when none).
Json::Value JsonCmd(const ServerRun& server, const std::string& cmd, const Json::Value& args = Json::Value());
// What ffprobe sees of the first video stream: "codec,width,height", empty
// when it sees none.
std::string ProbeVideo(const std::string& url, int timeoutSeconds = 20);
// The codec name of the first audio stream ffprobe sees, empty when none.
std::string ProbeAudio(const std::string& url, int timeoutSeconds = 20);
// Presentation times of the video frames ffprobe reads in `seconds` of url.
std::vector<double> ProbeFrameTimes(const std::string& url, int seconds, int maxFrames = 50);
// True when the JPEG at url downloads with the type image/jpeg and decodes.
bool FetchJpeg(const std::string& url, const std::string& savePath, std::string* why, int timeoutSeconds = 20);
// The MD5 of each of the first `count` decoded pictures of a file or URL, in
// order.
std::vector<std::string> PictureHashes(const std::string& source, int count);

// True while /koravel_connect_info says the cloud link is up.
bool CloudConnected(const ServerRun& server);

// The arguments of a put of one camera recorded into the work directory's
// archive, as a client sends it: against the configuration it read. A camera
// id of 0 adds a camera, another one replaces that camera.
Json::Value ChannelArgs(const ServerRun& server, const std::string& name, const std::string& url,
                        const std::string& recordType = "continuous", int camera = 0);
// Adds a recording camera by JSON command. Its camera id, 0 when refused.
int PutChannel(const ServerRun& server, const std::string& name, const std::string& url);
// The records of camera in the whole archive (an array, empty when the
// list does not come) once `done` says they are what is waited for, or when
// the time runs out (a record is listed once its fragment closes).
Json::Value WaitForRecordsWhere(const ServerRun& server, int camera, const std::function<bool(const Json::Value&)>& done,
                                std::chrono::milliseconds timeout);
// ... once there are at least `count` of them.
Json::Value WaitForRecords(const ServerRun& server, size_t count, std::chrono::milliseconds timeout, int camera = 1);

}  // namespace e2e
