// The guide as a user follows it: each page of docs/guide whose command
// examples are marked as tested (fenced blocks of class "sh tested") runs
// them in order in one bash, after the quick start's first (which sets the
// variables the other pages use), against a
// koravel-server on its first start and the peers the examples name by their
// variables (CAMERA_URL an RTSP camera, H265_URL one that sends H.265,
// ONVIF_* an ONVIF camera, RELAY_* a
// koravel-relay with an account for the server, PROXY_URL an HTTP proxy that
// asks for credentials). A block whose fence reads "sh tested restart" runs
// after the server was stopped and started again, as the page asks the user
// to do. A block that fails fails the page, naming the block's line. The
// relative links of the README and of every page must lead to a file and
// heading that exist.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <kvtest/onvif_device.h>
#include <kvtest/rtsp_server.h>
#include <kvtest/test_certs.h>
#include <kvtest/tinyproxy.h>

#include "server_run.h"
#ifdef KORAVEL_RELAY_BIN
#include "relay_run.h"
#endif

namespace {

std::string Docs(const std::string& path) { return std::string(KVTEST_SOURCE_DIR) + "/" + path; }

const char kQuickStart[] = "docs/guide/quick-start.md";

// The tested blocks of a page (at most `limit`) as one script, each behind a
// line that names where it is.
std::string TestedScript(const std::string& page, size_t limit = SIZE_MAX) {
    std::istringstream in(kvtest::ReadFile(Docs(page)));
    std::string out, line;
    bool inside = false;
    size_t blocks = 0;
    for (int n = 1; std::getline(in, line); ++n) {
        if (!inside && line.rfind("```sh tested", 0) == 0) {
            if (++blocks > limit) break;
            inside = true;
            out += "echo '>>> " + page + ":" + std::to_string(n) + "'\n";
            if (line.find(" restart", 12) != std::string::npos) out += "kv_restart_server\n";
        } else if (inside && line.rfind("```", 0) == 0) {
            inside = false;
        } else if (inside) {
            out += line + "\n";
        }
    }
    return out;
}

// The logging page is followed a second time on a configuration written
// without a `logs` section (as one written by hand is), which logs by the
// default rule.
const char kBare[] = "bare:";
const char kLogsPage[] = "docs/guide/logs.md";

std::vector<std::string> PagesWithExamples() {
    std::vector<std::string> pages;
    for (const std::string& name : kvtest::FilesIn(Docs("docs/guide"), ".md"))
        if (!TestedScript("docs/guide/" + name).empty()) pages.push_back("docs/guide/" + name);
    pages.push_back(std::string(kBare) + kLogsPage);
    return pages;
}

class GuidePage : public ::testing::TestWithParam<std::string> {};

// The script asks for a restart by making this file and waits until it is
// gone; a restart that failed leaves "<file>.failed".
const char kRestartRequest[] = "restart-request";
const char kRestartFunction[] =
    "kv_restart_server() {\n"
    "  : > \"$KV_RESTART\"\n"
    "  while [ -e \"$KV_RESTART\" ]; do sleep 0.2; done\n"
    "  [ ! -e \"$KV_RESTART.failed\" ] || { echo 'the server did not start again' >&2; return 1; }\n"
    "}\n";

TEST_P(GuidePage, GivenAServerOnItsFirstStart_ThenTheTestedExamplesRunAsWritten) {
    const bool bare = GetParam().rfind(kBare, 0) == 0;
    const std::string page = bare ? GetParam().substr(sizeof(kBare) - 1) : GetParam();
    // The other pages build on the quick start's first block: KV, TOKEN, kv.
    const std::string script =
        (page == kQuickStart ? std::string() : TestedScript(kQuickStart, 1)) +
        (bare ? "jq 'del(.logs)' \"$CONF\" > \"$CONF.new\" && chmod 600 \"$CONF.new\" && mv \"$CONF.new\" \"$CONF\"\n"
                "kv_restart_server\n"
              : "") +
        TestedScript(page);
    const auto uses = [&](const char* variable) { return script.find(variable) != std::string::npos; };

    e2e::ServerRun server;
    std::vector<std::string> env = {"/usr/bin/env", "XDG_DATA_HOME=" + server.Dir().file("data"),
                                    "XDG_RUNTIME_DIR=" + server.Dir().file("run"), "HOME=" + server.Dir().path(),
                                    "KV_RESTART=" + server.Dir().file(kRestartRequest)};
    // What goes before the server's command line at each start.
    std::vector<std::string> serverPrefix;
    // The pages run koravel-server by its name, as an installed one runs.
    for (const std::string& word : server.Command()) {
        const size_t slash = word.rfind("/koravel-server");
        if (slash != std::string::npos && slash + 15 == word.size()) {
            const char* path = std::getenv("PATH");
            env.push_back("PATH=" + word.substr(0, slash) + ":" + (path ? path : "/usr/bin:/bin"));
            break;
        }
    }

    // The relay of an account (made as cloud.md's steps make it), and an
    // HTTP proxy; the server trusts the CA of the relay's certificate from
    // its first start on.
    kvtest::TempDir relayDir;
    std::unique_ptr<kvtest::TestCa> ca;
    std::unique_ptr<kvtest::TinyproxyServer> proxy;
    int relayPort = 0;
#ifdef KORAVEL_RELAY_BIN
    std::unique_ptr<e2e::RelayRun> relay;
    if (uses("$RELAY_")) {
        ca = std::make_unique<kvtest::TestCa>(relayDir.path());
        const kvtest::CertFiles cert = e2e::RelaySetup(relayDir, *ca, 77);
        relayPort = kvtest::FreeTcpPort();
        relay = std::make_unique<e2e::RelayRun>(relayDir, cert, relayPort);
        ASSERT_TRUE(relay->ok()) << relay->Log();
        serverPrefix = {"/usr/bin/env", "KORAVEL_OPENSSL_CA_FILE=" + ca->CaCertPath()};
        env.insert(env.end(), {"RELAY_HOST=localhost", "RELAY_PORT=" + std::to_string(relayPort), "RELAY_UIN=77",
                               "RELAY_PASSWORD=acc0unt-pw"});
    }
#else
    ASSERT_FALSE(uses("$RELAY_")) << page << " uses a relay, and koravel-relay is not built";
#endif
    if (uses("$PROXY_URL")) {
        proxy = std::make_unique<kvtest::TinyproxyServer>("kv", "pr0xy-pw");
        env.push_back("PROXY_URL=http://kv:pr0xy-pw@127.0.0.1:" + std::to_string(proxy->port()));
    }

    server.Start({}, serverPrefix);
    ASSERT_TRUE(server.WaitRunning()) << server.Output();

    std::unique_ptr<kvtest::RtspServer> rtsp;
    std::unique_ptr<kvtest::OnvifDevice> onvif;
    if (uses("$CAMERA_URL") || uses("$ONVIF_") || uses("$H265_URL")) {
        kvtest::RtspServerOptions o;
        o.user = "admin";
        o.password = "secret";
        rtsp = std::make_unique<kvtest::RtspServer>(o);
        env.push_back("CAMERA_URL=" + rtsp->Url("/live", "admin", "secret"));
        env.push_back("H265_URL=" + rtsp->Url("/hevc", "admin", "secret"));
    }
    // The ONVIF camera serves PTZ on a port of its own, as many do (ptz.md).
    const int onvifPtzPort = uses("$ONVIF_") ? kvtest::FreeTcpPort() : 0;
    if (uses("$ONVIF_")) {
        onvif = std::make_unique<kvtest::OnvifDevice>(
            R"({"users": {"admin": "secret"}, "information": {"manufacturer": "Acme", "model": "Dome-7", "serial": "GUIDE-1"},
                "streamUri": ")" + rtsp->Url("/live", "admin", "secret") + R"(",
                "ptzPort": )" + std::to_string(onvifPtzPort) + R"(,
                "ptz": {"nodes": [{"token": "N1", "home": true}]}, "profiles": [{"token": "P1", "ptzNode": "N1"}]})");
        env.insert(env.end(), {"ONVIF_HOST=127.0.0.1", "ONVIF_PORT=" + std::to_string(onvif->port()),
                               "ONVIF_USER=admin", "ONVIF_PASSWORD=secret",
                               "ONVIF_STREAM=" + rtsp->Url("/live", "admin", "secret")});
    }

    // DOOR_* a second ONVIF camera, whose password a URL takes only
    // percent-encoded: the page types it as it is.
    std::unique_ptr<kvtest::RtspServer> doorRtsp;
    std::unique_ptr<kvtest::OnvifDevice> doorOnvif;
    if (uses("$DOOR_")) {
        const std::string password = "s\xE2\x82\xAC" "cret!";  // "s€cret!"
        kvtest::RtspServerOptions o;
        o.user = "admin";
        o.password = password;
        doorRtsp = std::make_unique<kvtest::RtspServer>(o);
        doorOnvif = std::make_unique<kvtest::OnvifDevice>(
            R"({"users": {"admin": ")" + password + R"("}, "information": {"manufacturer": "Acme", "model": "Door-2",
                "serial": "GUIDE-2", "firmware": "1.4", "hardware": "HW2"},
                "streamUri": ")" + doorRtsp->Url("/live", "admin", "s%E2%82%ACcret!") + R"("})");
        env.insert(env.end(), {"DOOR_HOST=127.0.0.1", "DOOR_PORT=" + std::to_string(doorOnvif->port()),
                               "DOOR_USER=admin", "DOOR_PASSWORD=" + password,
                               "DOOR_STREAM=" + doorRtsp->Url("/live", "admin", password)});
    }

    const std::string file = server.Dir().file("examples.sh");
    kvtest::WriteFile(file, std::string("set -euo pipefail\ncd \"$(dirname \"$0\")\"\n") + kRestartFunction + script);
    env.insert(env.end(), {kvtest::FindProgram("timeout"), "240", kvtest::FindProgram("bash"), file});
    std::string out;
    std::atomic<bool> done{false};
    int status = -1;
    std::thread walk([&] {
        status = kvtest::Run(env, &out);
        done = true;
    });
    // The restarts the script asks for, while it runs.
    const std::string request = server.Dir().file(kRestartRequest);
    while (!done) {
        if (::access(request.c_str(), F_OK) == 0) {
            bool restarted = server.Stop(SIGTERM, std::chrono::seconds(30)) == 0;
            if (restarted) {
                server.Start({}, serverPrefix);
                restarted = server.WaitRunning();
            }
            if (!restarted) kvtest::WriteFile(request + ".failed", server.Output());
            ::unlink(request.c_str());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    walk.join();
    EXPECT_EQ(0, status) << "the last block that began is the one that failed:\n"
                         << out << "\n--- server log (tail):\n"
                         << server.Log().substr(server.Log().size() > 4000 ? server.Log().size() - 4000 : 0);
    // The page's link went through the proxy, not round it.
    if (proxy && relayPort) {
        EXPECT_NE(std::string::npos, proxy->Log().find("CONNECT localhost:" + std::to_string(relayPort))) << proxy->Log();
    }
    EXPECT_EQ(0, server.Stop(SIGTERM, std::chrono::seconds(30)));
}

INSTANTIATE_TEST_SUITE_P(Guide, GuidePage, ::testing::ValuesIn(PagesWithExamples()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param.substr(info.param.rfind('/') + 1);
                             name = name.substr(0, name.size() - 3);
                             if (info.param.rfind(kBare, 0) == 0) name += "_WithoutALogsSection";
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// A heading's anchor as the pages' links spell it: lower case, blanks to
// "-", every other character but letters, digits, "-" and "_" left out.
std::string Anchor(const std::string& heading) {
    std::string out;
    for (unsigned char c : heading.substr(heading.find_first_not_of(' '))) {
        if (std::isalnum(c) || c == '-' || c == '_') {
            out += static_cast<char>(std::tolower(c));
        } else if (c == ' ') {
            out += '-';
        }
    }
    return out;
}

std::set<std::string> Anchors(const std::string& path) {
    std::set<std::string> out;
    std::istringstream in(kvtest::ReadFile(path));
    bool fenced = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("```", 0) == 0) fenced = !fenced;
        if (fenced || line.empty() || line[0] != '#') continue;
        out.insert(Anchor(line.substr(line.find_first_not_of('#') + 1)));
    }
    return out;
}

TEST(GuideLinks, GivenTheReadmeAndEveryPage_ThenEachRelativeLinkLeadsToAFileAndHeadingThatExist) {
    std::vector<std::string> pages = {"README.md"};
    for (const char* folder : {"docs", "docs/guide", "docs/reference"})
        for (const std::string& name : kvtest::FilesIn(Docs(folder), ".md")) pages.push_back(std::string(folder) + "/" + name);
    ASSERT_GT(pages.size(), 10u);
    const std::regex link(R"(\]\(([^)#:\s]*)(#[^)\s]*)?\))");
    const std::regex code("`[^`]*`");
    for (const std::string& page : pages) {
        // The prose: code blocks and spans are left out.
        std::string text;
        std::istringstream in(kvtest::ReadFile(Docs(page)));
        bool fenced = false;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("```", 0) == 0) fenced = !fenced;
            if (!fenced) text += std::regex_replace(line, code, "") + "\n";
        }
        const std::string dir = page.find('/') == std::string::npos ? "" : page.substr(0, page.rfind('/') + 1);
        for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
            const std::string target = (*it)[1], anchor = (*it)[2];
            if (target.empty() && anchor.empty()) continue;
            const std::string path = target.empty() ? Docs(page) : Docs(dir + target);
            EXPECT_TRUE(std::ifstream(path).good()) << page << " links to " << target << ", which is not there";
            if (!anchor.empty() && path.size() > 3 && path.compare(path.size() - 3, 3, ".md") == 0) {
                EXPECT_EQ(1u, Anchors(path).count(anchor.substr(1))) << page << " links to " << target << anchor
                                                                     << ", a heading that is not there";
            }
        }
    }
}

}  // namespace
