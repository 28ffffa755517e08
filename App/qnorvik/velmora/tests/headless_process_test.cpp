// The koravel-server program run as a real process: run modes, exit
// statuses, signals, the lock, log files and refused input.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <kvtest/kvtest.h>
#include <kvtest/pkst_peer.h>
#include <kvtest/rtsp_server.h>
#include <kvtest/test_certs.h>

namespace {

class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::mkdir(dir.file("data").c_str(), 0700);
        ::mkdir(dir.file("run").c_str(), 0700);
    }
    std::vector<std::string> Command(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"/usr/bin/env", "XDG_DATA_HOME=" + dir.file("data"),
                                         "XDG_RUNTIME_DIR=" + dir.file("run"), KORAVEL_SERVER_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    int Run(const std::vector<std::string>& args, std::string* output = nullptr) {
        return kvtest::Run(Command(args), output);
    }
    std::string Work(const std::string& name) { return dir.file("data") + "/KoravelServer/" + name; }
    // Mode bits refuse root nothing: a command line's start that runs the
    // server without the capabilities that pass over them (nothing for
    // another user).
    static std::vector<std::string> ModeBitsHold() {
        if (::geteuid() != 0) return {};
        const std::string caps = "-dac_override,-dac_read_search,-fowner";
        return {kvtest::FindProgram("setpriv"), "--inh-caps=" + caps, "--bounding-set=" + caps};
    }
    std::string Config(const std::string& json, mode_t mode = 0600) {
        const std::string path = dir.file("camcored.config");
        kvtest::WriteFile(path, json);
        ::chmod(path.c_str(), mode);
        return path;
    }
    kvtest::TempDir dir;
};

TEST_F(HeadlessTest, GivenInformationalModesAndBadCommandLines_ThenStatusesAndTexts) {
    // The modes that only print, and a command line that does not parse,
    // end before the work directory is made.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"-v"}, {"--ext-version"}, {"--bogus"}, {"--help", "--config-filename"}}) {
        Run(args);
        EXPECT_NE(0, ::access(Work("").c_str(), F_OK)) << args[0] << ": the work directory was made";
    }
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0, "--config-filename=FILE"},
        {{"--version", "--help"}, 0, "Usage: "},
        {{"-v"}, 0, "3.10.0.7663"},
        {{"--ext-version"}, 0, "Build type: "},
        {{"--post-install", "--record", "x.pkst"}, 0, ""},
        {{"--hwaccel-test"}, 0, ""},
        {{"--bogus"}, 2, "unknown option --bogus"},
        {{"--config-filename"}, 2, "option --config-filename needs a value"},
        {{"--retry-timeout=-1"}, 2, "invalid value `-1' for option --retry-timeout"},
        {{"--rec"}, 2, "ambiguous option --rec (--record, --rec-url, --rec-cam-id, --rec-cam-stream, --recovery-archive-db)"},
        // A beginning of one option alone is that option.
        {{"--conf=x.config", "--vers"}, 2, "ambiguous option --conf (--config-filename, --config-sections)"},
        {{"--config-f=x.config", "--vers"}, 0, "3.10.0.7663"},
        {{"--record", "out.PKST", "--rec-url", "rtsp://x/"}, 2, "Invalid extension for output filename"},
        {{"--record", "x.pkst", "--rec-cam-id", "3"}, 2, "Usage: "},
        {{"--email", "e@x"}, 2, "Usage: "},
        {{"--attach"}, 2, "Usage: "},
        {{"--attach", "--email", "e@x", "--server-name", "s", "--koravel-api-url", "https://127.0.0.1:1"}, 3, ""},
        {{"--recovery-archive-db", "--archive-directory", "/nonexistent"}, 2, "RunRecoveryArchiveDb: "},
        {{"--restore-config-interactive", "-c", "-", "--email", "e@x", "--koravel-api-url", "https://127.0.0.1:1"},
         1, "Koravel account password is not specified"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(c.status, Run(c.args, &out)) << c.args[0] << ": " << out;
        EXPECT_NE(std::string::npos, out.find(c.text)) << c.args[0] << ": " << out;
    }
    std::string help;
    Run({"--help"}, &help);
    for (const char* option : {"--config-filename", "--active-config", "--record", "--rec-cam-stream",
                               "--recovery-archive-db", "--password-file", "--token-file", "--http-proxy"})
        EXPECT_NE(std::string::npos, help.find(option)) << option;
    // The modes that do nothing say so (they were described as running an
    // installation step and a benchmark).
    for (const char* option : {"--post-install  ", "--hwaccel-test  "}) {
        const size_t at = help.find(option);
        ASSERT_NE(std::string::npos, at) << option;
        EXPECT_EQ(help.find("does nothing and exits", at), help.find_first_not_of(' ', at + std::strlen(option)))
            << help.substr(at, help.find('\n', at) - at);
    }
}

TEST_F(HeadlessTest, GivenFirstStart_ThenDefaultConfigurationLockStateAndCleanStopOnEachSignal_AndEveryStartPrintsItsAddresses) {
    const kvtest::FirstStartElsewhere firstStart;  // restarts keep the port the first start picked
    auto started = [&] {
        const std::string log = kvtest::ReadFile(Work("camcore.log"));
        size_t n = 0;
        for (size_t pos = log.find("Video server is started."); pos != std::string::npos;
             pos = log.find("Video server is started.", pos + 1))
            ++n;
        return n;
    };
    for (int sig : {SIGTERM, SIGINT, SIGQUIT}) {
        const size_t before = started();
        kvtest::Process server(Command({}), dir.file("server.log"));
        ASSERT_TRUE(kvtest::WaitUntil([&] { return started() > before; })) << kvtest::ReadFile(dir.file("server.log"));
        struct stat st;
        ASSERT_EQ(0, ::stat(Work("camcored.config").c_str(), &st));
        EXPECT_EQ(0600u, st.st_mode & 0777);
        EXPECT_EQ(std::to_string(server.pid()), kvtest::ReadFile(Work("KoravelServer.lock")));
        const std::string state = dir.file("run") + "/KoravelServer/KoravelServer-9F53A7AA-0969-11E2-932B-0BE36188709B.state";
        EXPECT_TRUE(kvtest::WaitUntil([&] { return ::stat(state.c_str(), &st) == 0; }));
        EXPECT_EQ(0600u, st.st_mode & 0777);
        std::string out;
        EXPECT_EQ(1, Run({}, &out));
        EXPECT_NE(std::string::npos, out.find("another instance is already running"));
        EXPECT_EQ(0, server.Stop(sig, std::chrono::seconds(20)));
        EXPECT_NE(std::string::npos, kvtest::ReadFile(Work("camcore.log")).find("Video server is stopped."));
    }
    const std::string out = kvtest::ReadFile(dir.file("server.log"));
    EXPECT_NE(std::string::npos, out.find("A default configuration was written"));
    // Every start says how far the default archive may fill the disk.
    const std::string archiveLine = "Archive \"Local archive\" (" + Work("archive") +
                                    ") records until 256 MiB of the disk are left; set archive.sizeLimit (MiB) to cap it";
    EXPECT_NE(std::string::npos, out.find(archiveLine)) << out;
#ifdef KV_HAVE_HTTP_SERVER
    // The default serves loopback only, with the token the first start printed.
    const std::string label = "Liveness check (answers null while the server runs): ";
    const size_t at = out.find(label + "http://127.0.0.1:");
    ASSERT_NE(std::string::npos, at) << out;
    const std::string url = out.substr(at + label.size(), out.find('\n', at) - at - label.size());
    kvtest::Process server(Command({}), dir.file("server2.log"));
    std::string body;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        return kvtest::Run({kvtest::FindProgram("curl"), "-s", "-f", "-m", "2", url}, &body) == 0;
    })) << url;
    EXPECT_EQ("null\n", body);
    EXPECT_NE(0, kvtest::Run({kvtest::FindProgram("curl"), "-s", "-f", "-m", "2", url.substr(0, url.find('?'))}));
    EXPECT_EQ(0, server.Stop(SIGTERM, std::chrono::seconds(20)));
    // A later start prints the same addresses, and where the token is kept
    // rather than the token itself.
    const std::string later = kvtest::ReadFile(dir.file("server2.log"));
    const std::string token = url.substr(url.find("authToken=") + 10);
    EXPECT_NE(std::string::npos, later.find(label + url.substr(0, url.find("authToken=") + 10) + "<token>\n")) << later;
    EXPECT_NE(std::string::npos, later.find("Live video of \"Demo camera\" (FLV): ")) << later;
    EXPECT_NE(std::string::npos, later.find("The token (<token> below) is localView.passwordHash in " +
                                            Work("camcored.config")))
        << later;
    EXPECT_EQ(std::string::npos, later.find(token)) << later;
    EXPECT_NE(std::string::npos, later.find(archiveLine)) << later;
#endif
}

TEST_F(HeadlessTest, GivenHangup_ThenLoggingIsReloadedAndTheServerKeepsRunning) {
    const std::string log = dir.file("mine.log");
    const std::string config = Config(R"({"logs": {"profile": {"rules": [{"level": "info", "out": [{"file": ")" + log + R"("}]}]}}})");
    kvtest::Process server(Command({"-c", config}), dir.file("server.log"));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return kvtest::ReadFile(log).find("Video server is started.") != std::string::npos; }));
    ASSERT_EQ(0, ::kill(server.pid(), SIGHUP));
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] { return kvtest::ReadFile(log).find("Logging settings have successfully been updated!") != std::string::npos; }));
    EXPECT_TRUE(server.Running());
    EXPECT_EQ(0, server.Stop(SIGTERM, std::chrono::seconds(20)));
}

// A file written by hand without any logging section logs as the reference
// gives the default: info and above into camcore.log in the work directory.
// It logged nothing at all.
TEST_F(HeadlessTest, GivenNoLoggingSection_ThenInfoAndAboveGoIntoCamcoreLog) {
    const std::string config = Config(R"({"cameras": [], "localView": {"useLocalView": false}})");
    kvtest::Process server(Command({"-c", config}), dir.file("server.log"));
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] { return kvtest::ReadFile(Work("camcore.log")).find("Video server is started.") != std::string::npos; }))
        << kvtest::ReadFile(dir.file("server.log"));
    EXPECT_EQ(0, server.Stop(SIGTERM, std::chrono::seconds(20)));
    std::istringstream lines(kvtest::ReadFile(Work("camcore.log")));
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(line.rfind("D [", 0) != 0 && line.rfind("T [", 0) != 0) << line;
}

#ifdef KV_HAVE_HTTP_SERVER
// A port another program holds, and an address beyond loopback without a
// token, end the start as a configuration to mend (78, which the unit does
// not restart) with the line the guide gives, whatever the section spells
// out: without useLocalView (true by default) they ended with 1 and another
// message.
TEST_F(HeadlessTest, GivenATakenPortOrAnOpenAddressWithoutAToken_ThenTheConfigurationStatusAndItsLine) {
    const int port = kvtest::FreeTcpPort();
    const kvtest::PortHold taken(port, true);
    ASSERT_TRUE(taken.held());
    const std::string p = std::to_string(port);
    const std::string inUse = "cannot listen on 127.0.0.1:" + p + " (localView in `" + dir.file("camcored.config") +
                              "'): Address already in use; stop what holds the port or set localView.streamerPort";
    const std::string open = "refusing to listen on 0.0.0.0 without an access token";
    struct Case {
        std::string localView, text;
    };
    const std::vector<Case> cases = {
        {R"({"address": "127.0.0.1", "streamerPort": )" + p + R"(, "passwordHash": "abc"})", inUse},
        {R"({"useLocalView": true, "address": "127.0.0.1", "streamerPort": )" + p + "}", inUse},
        {R"({"streamerPort": )" + p + "}", inUse},
        {R"({"address": "0.0.0.0", "streamerPort": )" + p + "}", open},
        {R"({"useLocalView": true, "address": "0.0.0.0"})", open},
    };
    for (const Case& c : cases) {
        const std::string path = Config(R"({"cameras": [], "localView": )" + c.localView + "}");
        std::string out;
        EXPECT_EQ(78, Run({"-c", path}, &out)) << c.localView << "\n" << out;
        EXPECT_NE(std::string::npos, out.find(c.text)) << c.localView << "\n" << out;
    }
}
#endif

TEST_F(HeadlessTest, GivenLockHeldByAnotherProcess_ThenTheServerRefusesToStart) {
    ::mkdir((dir.file("data") + "/KoravelServer").c_str(), 0700);
    kvtest::Process holder({kvtest::FindProgram("flock"), Work("KoravelServer.lock"), "sleep", "30"});
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        return kvtest::Run({kvtest::FindProgram("flock"), "-n", Work("KoravelServer.lock"), "true"}) != 0;
    }));
    std::string out;
    EXPECT_EQ(1, Run({}, &out));
    EXPECT_NE(std::string::npos, out.find("another instance is already running"));
}

TEST_F(HeadlessTest, GivenBadConfigurationFiles_ThenOneClearLineTheConfigurationStatusAndTheFileUntouched) {
    struct Case {
        std::string json;
        mode_t mode;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"{\"account\": ", 0600, "configuration file syntax error"},
        {"{}", 0644, "has mode 0644; it holds passwords and must be 0600"},
        {R"({"localView": {"useLocalView": "yes"}})", 0600,
         "section \"localView\", key \"useLocalView\": expected a boolean"},
        {R"({"cameras": [{"id": 1, "url": "rtsp://h/1", "archiveId": 9}], "archive": {"id": 0, "path": "/tmp"}})",
         0600, "archiveId 9 names no archive"},
    };
    for (const Case& c : cases) {
        const std::string path = Config(c.json, c.mode);
        std::string out;
        EXPECT_EQ(78, Run({"--config-filename", path}, &out)) << c.json;
        EXPECT_NE(std::string::npos, out.find(c.text)) << out;
        EXPECT_EQ(c.json, kvtest::ReadFile(path));
    }
    std::string out;
    EXPECT_EQ(78, Run({"-c", dir.file("missing.config")}, &out));
    EXPECT_NE(std::string::npos, out.find("cannot open configuration file"));
}

#ifdef KV_HAVE_HTTP_SERVER
// Under the service unit: a CA file and an archive folder the server may not
// read or write stop neither the start nor the local view, and the output,
// which is the journal there, names the archive, never the token, and not
// the CA, which nothing uses without a cloud link.
TEST_F(HeadlessTest, GivenTheServiceUnit_WhenTheCaAndTheArchiveAreUnusable_ThenItServesNamingTheArchiveButNotTheUnusedCaNorTheToken) {
    const kvtest::FirstStartElsewhere firstStart;
    std::vector<std::string> argv = ModeBitsHold();
    const std::string ca = dir.file("ca.pem");
    kvtest::WriteFile(ca, "-----BEGIN CERTIFICATE-----\n");
    ASSERT_EQ(0, ::chmod(ca.c_str(), 0));
    ::mkdir((dir.file("data") + "/KoravelServer").c_str(), 0700);
    ASSERT_EQ(0, ::mkdir(Work("archive").c_str(), 0500));
    for (const std::string& a : {std::string("/usr/bin/env"), std::string("INVOCATION_ID=0123456789abcdef"),
                                 "KORAVEL_OPENSSL_CA_FILE=" + ca})
        argv.push_back(a);
    for (const std::string& a : Command({})) argv.push_back(a);
    kvtest::Process server(argv, dir.file("server.log"));
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        return kvtest::ReadFile(Work("camcore.log")).find("Video server is started.") != std::string::npos;
    })) << kvtest::ReadFile(dir.file("server.log"));
    const std::string archiveLine = "archive \"Local archive\": cannot write in the archive folder `" + Work("archive") +
                                    "': Permission denied; its mode is 0500 (chmod u+rwx '" + Work("archive") +
                                    "'); its cameras record nothing until it can be written";
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        return kvtest::ReadFile(dir.file("server.log")).find(archiveLine) != std::string::npos;
    })) << kvtest::ReadFile(dir.file("server.log"));
    const std::string out = kvtest::ReadFile(dir.file("server.log"));
    // A line of the unit would not help a folder whose mode refuses the server.
    EXPECT_EQ(std::string::npos, out.find("ReadWritePaths")) << out;
    // No cloud link is configured: the CA is never loaded, nor named (a kept
    // drop-in naming a CA that a purge removed logged two errors at every start).
    EXPECT_EQ(std::string::npos, out.find("CA bundle")) << out;
    EXPECT_EQ(std::string::npos, out.find("CA certificates")) << out;
    EXPECT_NE(std::string::npos, out.find("The token (<token> below) is localView.passwordHash in " +
                                          Work("camcored.config")))
        << out;
    const std::string config = kvtest::ReadFile(Work("camcored.config"));
    const std::string key = "\"passwordHash\" : \"";
    const size_t at = config.find(key);
    ASSERT_NE(std::string::npos, at) << config;
    const std::string token = config.substr(at + key.size(), config.find('"', at + key.size()) - at - key.size());
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(std::string::npos, out.find(token)) << out;
    // The local view serves, and the archive's state names the cause.
    const std::string base = out.substr(out.find("http://127.0.0.1:"), out.find("/status?") - out.find("http://127.0.0.1:"));
    std::string body;
    EXPECT_EQ(0, kvtest::Run({kvtest::FindProgram("curl"), "-s", "-f", "-m", "5", base + "/status?authToken=" + token},
                             &body));
    EXPECT_EQ("null\n", body);
    EXPECT_EQ(0, kvtest::Run({kvtest::FindProgram("curl"), "-s", "-f", "-m", "5",
                              base + "/plugin/archive_status?authToken=" + token},
                             &body));
    EXPECT_NE(std::string::npos, body.find("failed to create: cannot write in " + Work("archive") +
                                           ": Permission denied"))
        << body;
    EXPECT_EQ(0, server.Stop(SIGTERM, std::chrono::seconds(20)));
    ::chmod(Work("archive").c_str(), 0700);
}
#endif

// An archive folder the server may not write, mended while it runs: within
// a minute the archive opens, its camera records and its records are listed,
// with no restart and no request for them. Before, it stayed "error" until a
// request for the camera's records opened it, and even then its camera
// recorded nothing until a restart.
TEST_F(HeadlessTest, GivenAnArchiveFolderMadeWritableWhileItRuns_ThenItsCameraRecordsWithoutARestart) {
    const kvtest::FirstStartElsewhere firstStart;
    std::vector<std::string> argv = ModeBitsHold();
    ::mkdir((dir.file("data") + "/KoravelServer").c_str(), 0700);
    const std::string archive = Work("archive");
    ASSERT_EQ(0, ::mkdir(archive.c_str(), 0500));
    for (const std::string& a : Command({})) argv.push_back(a);
    kvtest::Process server(argv, dir.file("server.log"));
    // A first start on a terminal prints the addresses with the token.
    std::string status;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        const std::string out = kvtest::ReadFile(dir.file("server.log"));
        const size_t at = out.find("Liveness check (answers null while the server runs): ");
        const size_t end = at == std::string::npos ? at : out.find('\n', at);
        if (end == std::string::npos) return false;
        const std::string url = out.substr(at, end - at);
        status = url.substr(url.find("http://"));
        status.replace(status.find("/status?"), 8, "/plugin/archive_status?");
        return true;
    })) << kvtest::ReadFile(dir.file("server.log"));
    auto archives = [&] {
        std::string body;
        Json::Value reply, state;
        kvtest::Run({kvtest::FindProgram("curl"), "-s", "-f", "-m", "5", status}, &body);
        std::istringstream in(body);
        std::string errors;
        Json::CharReaderBuilder reader;
        if (!Json::parseFromStream(reader, in, &reply, &errors) || !reply["args"]["response"].isString()) return state;
        std::istringstream response(reply["args"]["response"].asString());
        Json::parseFromStream(reader, response, &state, &errors);
        return state.isObject() && state["archives"].isArray() && state["archives"].size() > 0 ? state["archives"][0]
                                                                                                : Json::Value();
    };
    Json::Value state;
    ASSERT_TRUE(kvtest::WaitUntil([&] { return (state = archives())["status"].asString() == "error"; }))
        << state.toStyledString();
    // The cause and what mends it.
    EXPECT_EQ("failed to create: cannot write in " + archive + ": Permission denied; its mode is 0500 (chmod u+rwx '" +
                  archive + "'); its cameras record nothing until it opens, tried again every 30 s",
              state["description"].asString());

    ASSERT_EQ(0, ::chmod(archive.c_str(), 0700));
    // Asked of archive_status only, which opens nothing.
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] {
            state = archives();
            return state["status"].asString() == "ok" && state["streams"]["1"]["high"]["recording"].asBool() &&
                   state["streams"]["1"]["high"]["last_write_ts"].asInt64() > 0;
        },
        kvtest::Scaled(std::chrono::seconds(60))))
        << state.toStyledString();
    // A record is listed once its fragment (10 s) closes.
    const std::string list = status.substr(0, status.find("/plugin/")) +
                             "/archive/list?camera=1&startTime=0&endTime=4102444800&" +
                             status.substr(status.find("authToken="));
    std::string records;
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] {
            kvtest::Run({kvtest::FindProgram("curl"), "-s", "-f", "-m", "5", list}, &records);
            return records.find("\"startTime\"") != std::string::npos;
        },
        kvtest::Scaled(std::chrono::seconds(40))))
        << records;
    EXPECT_TRUE(server.Running());
    EXPECT_EQ(0, server.Stop(SIGTERM, std::chrono::seconds(20)));
}

// Under the service unit the output is the journal: a camera whose stream
// fails is named there with its address (the log's error line said only
// "error: 1, msg: connection refused" of a stream), and a start with many
// cameras prints the addresses of a few (three lines a camera before).
TEST_F(HeadlessTest, GivenManyCamerasUnderTheServiceUnit_ThenTheJournalNamesAFailingCameraAndFewAddresses) {
    const int refusing = kvtest::FreeTcpPort();
    const int port = kvtest::FreeTcpPort();
    Json::Value config(Json::objectValue);
    config["localView"]["streamerPort"] = port;
    config["localView"]["passwordHash"] = "0123456789abcdef0123456789abcdef";
    config["localView"]["address"] = "127.0.0.1";
    for (int i = 1; i <= 7; ++i) {
        Json::Value c(Json::objectValue);
        c["id"] = i;
        c["name"] = "Cam " + std::to_string(i);
        c["urlHigh"] = "rtsp://viewer:secret@127.0.0.1:" + std::to_string(refusing) + "/cam" + std::to_string(i);
        config["cameras"].append(c);
    }
    const std::string path = Config(config.toStyledString());
    std::vector<std::string> argv = {"/usr/bin/env", "INVOCATION_ID=0123456789abcdef"};
    for (const std::string& a : Command({"-c", path})) argv.push_back(a);
    kvtest::Process server(argv, dir.file("server.log"));
    const std::string failing = "camera \"Cam 3\" (rtsp://viewer:*password*@127.0.0.1:" + std::to_string(refusing) +
                                "/cam3): error: 1, msg: connection refused";
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        const std::string out = kvtest::ReadFile(dir.file("server.log"));
        return out.find("Koravel server is running") != std::string::npos && out.find(failing) != std::string::npos;
    })) << kvtest::ReadFile(dir.file("server.log"));
    EXPECT_EQ(0, server.Stop(SIGTERM, std::chrono::seconds(20)));
    const std::string out = kvtest::ReadFile(dir.file("server.log"));
    size_t addresses = 0;
    for (size_t at = out.find("/flv/live?"); at != std::string::npos; at = out.find("/flv/live?", at + 1)) ++addresses;
    EXPECT_EQ(4u, addresses) << out;
    EXPECT_NE(std::string::npos,
              out.find("And 3 more cameras: the same addresses with their camera=<id>; http://127.0.0.1:" +
                       std::to_string(port) + "/streams/info?authToken=<token> lists them"))
        << out;
    EXPECT_EQ(std::string::npos, out.find(":secret@")) << out;
    // The start's lines come as one block at the start of a line, the log's
    // error lines of the same moment before or after it.
    const size_t begin = out.find("Koravel server is running");
    const size_t end = out.find(" lists them\n", begin);
    ASSERT_NE(std::string::npos, end) << out;
    EXPECT_TRUE(begin == 0 || out[begin - 1] == '\n') << out;
    EXPECT_EQ(std::string::npos, out.substr(begin, end - begin).find("\nE [")) << out;
}

// Under the service unit an archive folder the sandbox leaves read-only (no
// ReadWritePaths= line) is named with the line it needs.
TEST_F(HeadlessTest, GivenTheServiceUnit_WhenTheArchiveIsReadOnly_ThenItsLineNamesTheReadWritePathsLineItNeeds) {
    const kvtest::FirstStartElsewhere firstStart;
    ::mkdir((dir.file("data") + "/KoravelServer").c_str(), 0700);
    const std::string archive = Work("archive");
    ASSERT_EQ(0, ::mkdir(archive.c_str(), 0700));
    // The folder read-only in a mount namespace of the server's own, as the
    // unit's ProtectSystem=strict makes what it does not list.
    std::vector<std::string> argv = {kvtest::FindProgram("unshare")};
    if (::geteuid() != 0) argv.insert(argv.end(), {"--user", "--map-root-user"});
    for (const std::string& a : {std::string("--mount"), std::string("--propagation"), std::string("private"),
                                 kvtest::FindProgram("sh"), std::string("-c"),
                                 std::string("mount --bind -o ro \"$0\" \"$0\" && exec \"$@\""), archive,
                                 std::string("/usr/bin/env"), std::string("INVOCATION_ID=0123456789abcdef")})
        argv.push_back(a);
    for (const std::string& a : Command({})) argv.push_back(a);
    kvtest::Process server(argv, dir.file("server.log"));
    const std::string line = "archive \"Local archive\": cannot write in the archive folder `" + archive +
                             "': Read-only file system; its file system is read-only here: remount it read-write "
                             "(under a service unit, add a ReadWritePaths=-" + archive +
                             " line to the unit and restart it); its cameras record nothing until it can be "
                             "written, tried again every 30 s";
    EXPECT_TRUE(kvtest::WaitUntil([&] { return kvtest::ReadFile(dir.file("server.log")).find(line) != std::string::npos; }))
        << kvtest::ReadFile(dir.file("server.log"));
    EXPECT_EQ(0, server.Stop(SIGTERM, std::chrono::seconds(20)));
}

// Where no memory may be locked (a memory lock limit of 0, as a service
// manager may set), a start says nothing of it: gcrypt, which a library of
// FFmpeg brings along, wrote "Warning: using insecure memory!" at each one.
TEST_F(HeadlessTest, GivenNoMemoryMayBeLocked_WhenStarted_ThenNoWarningOfGcryptsMemory) {
    const kvtest::FirstStartElsewhere firstStart;
    std::vector<std::string> argv = {kvtest::FindProgram("prlimit"), "--memlock=0:0"};
    // Root locks memory by its capability, whatever the limit.
    if (::geteuid() == 0)
        argv.insert(argv.end(), {kvtest::FindProgram("setpriv"), "--inh-caps=-ipc_lock", "--bounding-set=-ipc_lock"});
    for (const std::string& a : Command({})) argv.push_back(a);
    kvtest::Process server(argv, dir.file("server.log"));
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        return kvtest::ReadFile(dir.file("server.log")).find("Koravel server is running") != std::string::npos;
    })) << kvtest::ReadFile(dir.file("server.log"));
    EXPECT_EQ(0, server.Stop(SIGTERM, std::chrono::seconds(20)));
    const std::string out = kvtest::ReadFile(dir.file("server.log"));
    EXPECT_EQ(std::string::npos, out.find("insecure memory")) << out;
    EXPECT_NE(std::string::npos, out.find("Koravel server is running")) << out;
}

#ifdef KV_HAVE_ARCHIVE_RECOVERY
TEST_F(HeadlessTest, GivenArchiveFolder_WhenRecovered_ThenItsIndexIsRebuilt) {
    ::mkdir(dir.file("archive").c_str(), 0700);
    std::string out;
    EXPECT_EQ(0, Run({"--recovery-archive-db", "--archive-directory", dir.file("archive")}, &out)) << out;
    EXPECT_EQ(0, ::access(dir.file("archive/archive.db").c_str(), F_OK)) << out;
    // Without a directory the configuration's archive path is used.
    const std::string config = Config(R"({"archive": {"path": ")" + dir.file("archive") + R"("}})");
    EXPECT_EQ(0, Run({"--recovery-archive-db", "-c", config}, &out)) << out;
    // A relative folder is taken from where the command runs (it was
    // refused as not absolute).
    ::mkdir(dir.file("second").c_str(), 0700);
    std::vector<std::string> here = {"/usr/bin/env", "-C", dir.path()};
    for (const std::string& a : Command({"--recovery-archive-db", "--archive-directory", "second"})) here.push_back(a);
    EXPECT_EQ(0, kvtest::Run(here, &out)) << out;
    EXPECT_EQ(0, ::access(dir.file("second/archive.db").c_str(), F_OK)) << out;
}
#endif

// The build's version, which the programs print and the packages carry:
// another source, another version, rising from one commit to the next as
// dpkg orders them, above the bare version of the packages before; a tree
// without git (a source tarball) builds with the bare version. Before, every
// build was 3.10.0.7663.
TEST_F(HeadlessTest, GivenSourcesOfDifferentCommits_ThenTheirBuildVersionsDifferAndRiseAsDpkgOrdersThem) {
    const std::string cmake = kvtest::FindProgram("cmake"), git = kvtest::FindProgram("git"),
                      dpkg = kvtest::FindProgram("dpkg");
    const std::string script = std::string(KVTEST_SOURCE_DIR) + "/cmake/kv_build_version.cmake";
    const std::string tree = dir.file("tree");
    ASSERT_EQ(0, ::mkdir(tree.c_str(), 0700));
    auto version = [&] {
        std::string out;
        EXPECT_EQ(0, kvtest::Run({cmake, "-DSOURCE=" + tree, "-DBASE=3.10.0.7663", "-P", script}, &out)) << out;
        return out.substr(0, out.find('\n'));
    };
    auto inTree = [&](std::vector<std::string> args) {
        std::vector<std::string> argv = {git, "-C", tree, "-c", "user.name=kv", "-c", "user.email=kv@localhost"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string out;
        ASSERT_EQ(0, kvtest::Run(argv, &out)) << out;
    };
    auto later = [&](const std::string& a, const std::string& b) {
        return kvtest::Run({dpkg, "--compare-versions", b, "gt", a}) == 0;
    };
    kvtest::WriteFile(tree + "/a", "one\n");
    EXPECT_EQ("3.10.0.7663", version());
    inTree({"init", "-q"});
    inTree({"add", "a"});
    inTree({"commit", "-q", "-m", "one"});
    const std::string first = version();
    EXPECT_TRUE(first.rfind("3.10.0.7663+1.g", 0) == 0 && first.size() == std::string("3.10.0.7663+1.g").size() + 8)
        << first;
    kvtest::WriteFile(tree + "/a", "changed\n");
    const std::string changed = version();
    kvtest::WriteFile(tree + "/a", "changed otherwise\n");
    const std::string otherwise = version();
    EXPECT_EQ(first + ".m", changed.substr(0, first.size() + 2));
    EXPECT_NE(changed, otherwise);
    inTree({"commit", "-q", "-am", "two"});
    const std::string second = version();
    EXPECT_EQ(std::string::npos, second.find(".m")) << second;
    // A branch of the same length from the first commit.
    inTree({"checkout", "-q", "-b", "other", "HEAD~1"});
    kvtest::WriteFile(tree + "/a", "branch\n");
    inTree({"commit", "-q", "-am", "branch"});
    const std::string branch = version();
    EXPECT_NE(second, branch);
    EXPECT_EQ(branch.substr(0, 14), second.substr(0, 14));
    for (const auto& pair : std::vector<std::pair<std::string, std::string>>{
             {"3.10.0.7663", first}, {first, changed}, {changed, second}, {first, branch}})
        EXPECT_TRUE(later(pair.first, pair.second)) << pair.second << " is not above " << pair.first;

    // The program says which build runs: this build's version.
    std::string out;
    ASSERT_EQ(0, Run({"--version"}, &out)) << out;
    EXPECT_EQ(kvtest::ReadFile(KVTEST_BUILT("kv_build_version.txt")), out);
}

TEST_F(HeadlessTest, GivenWorkDirectoryThatCannotBeMade_ThenTheConfigurationStatus) {
    kvtest::WriteFile(dir.file("plainfile"), "x");
    std::string out;
    EXPECT_EQ(78, kvtest::Run({"/usr/bin/env", "XDG_DATA_HOME=" + dir.file("plainfile"), KORAVEL_SERVER_BIN,
                              "--post-install"},
                             &out));
    EXPECT_NE(std::string::npos, out.find("cannot make the work directory"));
    // The version needs none.
    EXPECT_EQ(0, kvtest::Run({"/usr/bin/env", "XDG_DATA_HOME=" + dir.file("plainfile"), KORAVEL_SERVER_BIN, "-v"}, &out));
    EXPECT_NE(std::string::npos, out.find("3.10.0.7663")) << out;
}

TEST_F(HeadlessTest, GivenRecordingOfAUrl_ThenItFailsCleanlyWithoutAStreamSource) {
    std::string out;
    // No driver serves the scheme, so no stream source can be made for it.
    const int status = Run({"--record", dir.file("out.pkst"), "--rec-url", "nosuch://127.0.0.1:1/x"}, &out);
    EXPECT_EQ(1, status) << out;
    EXPECT_NE(std::string::npos,
              out.find("the camera cannot be opened, nothing was recorded: nosuch://127.0.0.1:1/x: no stream source"))
        << out;
    EXPECT_NE(0, ::access(dir.file("out.pkst").c_str(), F_OK));
}

// A camera that cannot be opened ends a recording by itself, and a stop
// before the camera sent anything is no recording either: each ends with 1,
// says why, and leaves no file. Before, a refusing camera was recorded until
// a stop, which then reported 0 and left an empty file.
TEST_F(HeadlessTest, GivenARecordingThatGetsNothing_ThenStatusOneAndNoFile) {
    const int refusing = kvtest::FreeTcpPort();
    const int silent = kvtest::FreeTcpPort();
    const kvtest::PortHold answersNothing(silent, true);  // takes the connection, says nothing
    ASSERT_TRUE(answersNothing.held());
    struct Case {
        std::string url;
        bool stop;  // a SIGTERM once the recording runs
        std::string text;
    };
    const std::vector<Case> cases = {
        {"rtsp://127.0.0.1:" + std::to_string(refusing) + "/video", false,
         "the camera cannot be opened, nothing was recorded: rtsp://127.0.0.1:" + std::to_string(refusing) +
             "/video: "},
        // A password with a raw "@" is read as the configuration reads it
        // (it was refused at once, "AddCamera failed"), and not shown.
        {"rtsp://admin:p:a@s%2Fs@127.0.0.1:" + std::to_string(refusing) + "/video", false,
         "the camera cannot be opened, nothing was recorded: rtsp://admin:*password*@127.0.0.1:" +
             std::to_string(refusing) + "/video: "},
        {"rtsp://127.0.0.1:" + std::to_string(silent) + "/video", true,
         "nothing was recorded: the camera sent no frame before the stop (rtsp://127.0.0.1:" +
             std::to_string(silent) + "/video)"},
    };
    for (const Case& c : cases) {
        const std::string out = dir.file("out.pkst");
        kvtest::Process recorder(Command({"--record", out, "--rec-url", c.url}), dir.file("rec.log"));
        int status = -1;
        if (c.stop) {
            ASSERT_TRUE(kvtest::WaitUntil([&] { return ::access(out.c_str(), F_OK) == 0; })) << c.url;
            status = recorder.Stop(SIGTERM, std::chrono::seconds(20));
        } else {
            status = recorder.Wait(kvtest::Scaled(std::chrono::seconds(30)));
        }
        const std::string log = kvtest::ReadFile(dir.file("rec.log"));
        EXPECT_EQ(1, status) << c.url << "\n" << log;
        EXPECT_NE(std::string::npos, log.find(c.text)) << log;
        EXPECT_NE(0, ::access(out.c_str(), F_OK)) << c.url << ": the file was left";
    }
}

// The recorder writes the camera's packets into the file named, a relative
// name taken from where the command runs, until it is stopped; nothing goes
// into the work directory. Before, the camera's stream never reached the
// file, and the file was made empty in the work directory's "dumps".
TEST_F(HeadlessTest, GivenRecordOfAnRtspCamera_ThenTheNamedFileHoldsItsFramesWhenStopped) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::RtspServer camera;
    const std::string here = dir.file("here");
    ASSERT_EQ(0, ::mkdir(here.c_str(), 0700));
    kvtest::Process recorder(Command({"--record", "out.pkst", "--rec-url", camera.Url("/video")}), dir.file("rec.log"),
                             here);
    const std::string out = here + "/out.pkst";
    // Two key frames: a second of video at the camera's key-frame interval.
    EXPECT_TRUE(kvtest::WaitUntil([&] { return kvtest::PkstPeer::ReadDump(out).keyFrames >= 2; }, std::chrono::seconds(60)))
        << kvtest::ReadFile(dir.file("rec.log"));
    EXPECT_EQ(0, recorder.Stop(SIGTERM, std::chrono::seconds(20)));
    const kvtest::PkstPeer::DumpContent content = kvtest::PkstPeer::ReadDump(out);
    EXPECT_NE(std::string::npos, content.description.find("\"h264\"")) << content.description;
    EXPECT_GE(content.frames, 25u);
    EXPECT_TRUE(kvtest::FilesIn(Work("dumps"), "").empty());
}

TEST_F(HeadlessTest, GivenPasswordOnTheCommandLine_ThenWarnedAndHiddenFromTheProcessTitle) {
    const std::string config = Config("{}");
    kvtest::WriteFile(dir.file("pw"), "s3cret\n");
    std::string out;
    // No cloud listens there: a network error, exit status 2.
    EXPECT_EQ(2, Run({"--restore-config", "--email", "e@x", "--password", "topsecret", "--server-name", "s",
                      "--config-sections=*", "-c", config, "--koravel-api-url", "https://127.0.0.1:1"},
                     &out));
    EXPECT_NE(std::string::npos, out.find("warning: a password on the command line is visible"));
    EXPECT_EQ(2, Run({"--restore-config", "--email", "e@x", "--password-file", dir.file("pw"), "--server-name", "s",
                      "--config-sections=*", "-c", config, "--koravel-api-url", "https://127.0.0.1:1"},
                     &out));
    EXPECT_EQ(std::string::npos, out.find("warning"));
}

}  // namespace

#ifdef KV_HAVE_HTTP_SERVER
// A new user's first start: the demo camera of the default configuration
// plays live H.264 over FLV and answers a JPEG preview at the printed URLs.
// The printed addresses are the ones a user opens: an HTTPS server's are
// https, an IPv6 address is bracketed. They read "http://" and "::1:<port>",
// which no client opens.
TEST_F(HeadlessTest, GivenHttpsOrAnIpv6Address_ThenThePrintedLivenessAddressAnswers) {
    const kvtest::TestCa ca(dir.path());
    const kvtest::CertFiles cert = ca.Issue({"server", "localhost", {"localhost"}, {"127.0.0.1", "::1"}});
    const std::string tls = R"(, "sslCertFile": ")" + cert.cert + R"(", "sslKeyFile": ")" + cert.key + R"(")";
    struct Case {
        std::string address, extra, scheme;
    };
    const std::vector<Case> cases = {{"127.0.0.1", tls, "https://127.0.0.1:"}, {"::1", "", "http://[::1]:"},
                                     {"::1", tls, "https://[::1]:"}};
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string port = std::to_string(kvtest::FreeTcpPort());
        const std::string config = Config(R"({"cameras": [], "localView": {"address": ")" + c.address +
                                          R"(", "streamerPort": )" + port + R"(, "passwordHash": "t0ken")" +
                                          c.extra + "}}");
        const std::string log = dir.file("server" + std::to_string(i) + ".log");
        kvtest::Process server(Command({"-c", config}), log);
        const std::string label = "Liveness check (answers null while the server runs): ";
        std::string url;
        ASSERT_TRUE(kvtest::WaitUntil([&] {
            const std::string out = kvtest::ReadFile(log);
            const size_t at = out.find(label), end = out.find('\n', at);
            if (at == std::string::npos || end == std::string::npos) return false;
            url = out.substr(at + label.size(), end - at - label.size());
            return true;
        })) << kvtest::ReadFile(log);
        EXPECT_EQ(c.scheme + port + "/status?authToken=<token>", url);
        url.replace(url.find("<token>"), 7, "t0ken");
        std::string body;
        EXPECT_TRUE(kvtest::WaitUntil([&] {
            return kvtest::Run({kvtest::FindProgram("curl"), "-s", "-f", "-m", "2", "--cacert", ca.CaCertPath(), url},
                               &body) == 0;
        })) << url << "\n" << kvtest::ReadFile(log);
        EXPECT_EQ("null\n", body) << url;
        EXPECT_EQ(0, server.Stop(SIGTERM, std::chrono::seconds(20)));
    }
}

TEST_F(HeadlessTest, GivenFirstStart_ThenThePrintedLiveAndPreviewUrlsShowTheDemoCamera) {
    const kvtest::FirstStartElsewhere firstStart;
    kvtest::Process server(Command({}), dir.file("server.log"));
    auto printed = [&](const std::string& label) {
        const std::string out = kvtest::ReadFile(dir.file("server.log"));
        const size_t at = out.find(label);
        if (at == std::string::npos) return std::string();
        const size_t end = out.find('\n', at);
        return end == std::string::npos ? std::string() : out.substr(at + label.size(), end - at - label.size());
    };
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !printed("(JPEG): ").empty(); }))
        << kvtest::ReadFile(dir.file("server.log"));
    const std::string live = printed("(FLV): ");
    const std::string preview = printed("(JPEG): ");
    EXPECT_NE(std::string::npos, live.find("/flv/live?camera=1&authToken=")) << live;

    // Just after the start the view waits for the camera's first pictures,
    // which a loaded machine takes a while to make: the bound is generous.
    const std::string limit = std::to_string(kvtest::Scaled(std::chrono::seconds(60)).count() / 1000);
    std::string probe;
    std::vector<std::string> argv = kvtest::FfprobeQuickLook(std::stoi(limit));
    argv.insert(argv.end(), {"-select_streams", "v", "-show_entries", "stream=codec_name,width,height", "-of",
                             "csv=p=0", live});
    EXPECT_EQ(0, kvtest::Run(argv, &probe));
    EXPECT_EQ("h264,640,480\n", probe);

    const std::string jpeg = dir.file("preview.jpg");
    std::string type;
    ASSERT_EQ(0, kvtest::Run({kvtest::FindProgram("curl"), "-s", "-f", "-m", limit, "-o", jpeg, "-w",
                              "%{content_type}", preview},
                             &type));
    EXPECT_EQ("image/jpeg", type);
    std::string decoded;
    EXPECT_EQ(0, kvtest::Run({kvtest::FindProgram("ffmpeg"), "-v", "error", "-i", jpeg, "-f", "null", "-"}, &decoded))
        << decoded;
    EXPECT_EQ(0u, kvtest::ReadFile(jpeg).rfind("\xFF\xD8\xFF", 0));
    EXPECT_EQ(0, server.Stop(SIGTERM, std::chrono::seconds(20)));
    // No sound system was started: nothing of it reaches the terminal.
    const std::string terminal = kvtest::ReadFile(dir.file("server.log"));
    for (const char* noise : {"ALSA lib", "Jack", "PortAudio"})
        EXPECT_EQ(std::string::npos, terminal.find(noise)) << terminal;
}
#endif
