// The example page docs/examples/live.html plays a running koravel-server's
// live FLV in headless Chromium with the mpegts.js player from npm, as a
// user serves it: from another origin (nginx), which the server's
// configuration allows, with the server, camera and token in its address.
// The browser decodes frames. Skipped, with the reason, when Chromium or the
// npm package cannot be had (an offline machine).
#ifdef KV_HAVE_HTTP_SERVER
#include <sys/stat.h>

#include <csignal>
#include <regex>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <kvtest/nginx.h>

namespace {

// mpegts.js from npm, installed once into the build folder.
std::string PlayerScript(std::string* why) {
    const std::string web = KV_WEB_DIR;
    const std::string script = web + "/node_modules/mpegts.js/dist/mpegts.js";
    if (!kvtest::ReadFile(script).empty()) return script;
    const std::string npm = kvtest::FindProgram("npm");
    if (npm.empty()) {
        *why = "npm is not installed";
        return "";
    }
    ::mkdir(web.c_str(), 0755);
    std::string out;
    const int rc = kvtest::Run({kvtest::FindProgram("timeout"), "180", npm, "install", "--no-audit", "--no-fund",
                                "--prefix", web, "mpegts.js"},
                               &out);
    if (rc != 0 || kvtest::ReadFile(script).empty()) {
        *why = "mpegts.js could not be installed from npm: " + out.substr(0, 400);
        return "";
    }
    return script;
}

TEST(LivePlayerBrowser, GivenTheExamplePageInChromiumWithMpegtsJs_ThenItPlaysTheCameraWithTheToken) {
    const std::string chromium = kvtest::FindProgram("chromium");
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";
    std::string why;
    const std::string script = PlayerScript(&why);
    if (script.empty()) GTEST_SKIP() << why;

    kvtest::NginxServer pages;
    pages.AddFile("mpegts.js", kvtest::ReadFile(script));
    const std::string page = kvtest::ReadFile(std::string(KVTEST_SOURCE_DIR) + "/docs/examples/live.html");
    ASSERT_FALSE(page.empty());
    pages.AddFile("live.html", page);
    const std::string origin = pages.Url("");

    kvtest::TempDir dir;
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
    ASSERT_TRUE(kvtest::WaitForServerPort(server, port, std::chrono::seconds(20)))
        << kvtest::ReadFile(dir.file("server.log"));

    const std::string address = "http://127.0.0.1:" + std::to_string(port);
    const std::string log = dir.file("chromium.log");
    kvtest::Process browser({chromium, "--headless=new", "--no-sandbox", "--disable-gpu", "--mute-audio",
                             "--no-first-run", "--autoplay-policy=no-user-gesture-required", "--enable-logging=stderr",
                             "--v=0", "--user-data-dir=" + dir.file("profile"),
                             pages.Url("/live.html?server=" + address + "&camera=1&token=t0ken")},
                            log);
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
    EXPECT_TRUE(played) << kvtest::ReadFile(log);
    EXPECT_EQ("640x480", size);
    browser.Stop(SIGKILL);
    EXPECT_EQ(0, server.Stop(SIGTERM, std::chrono::seconds(20)));
}

}  // namespace
#endif
