// A web page plays a running koravel-server's live FLV in headless Chromium
// with the mpegts.js player from npm: the browser decodes frames. The page
// comes from another origin (nginx), which the server's configuration
// allows. Skipped, with the reason, when Chromium or the npm package cannot
// be had (an offline machine).
#ifdef KV_HAVE_HTTP_SERVER
#include <sys/stat.h>

#include <csignal>
#include <regex>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <kvtest/nginx.h>

namespace {

const char kPage[] = R"(<!doctype html>
<html><body>
<video id="v" muted autoplay playsinline></video>
<script src="mpegts.js"></script>
<script>
function say(text) { console.log("KVTEST " + text); }
const video = document.getElementById("v");
say("supported=" + mpegts.isSupported());
const player = mpegts.createPlayer({type: "flv", isLive: true, url: new URLSearchParams(location.search).get("src")},
                                   {enableWorker: false});
player.on(mpegts.Events.ERROR, (type, detail, info) => say("error=" + type + " " + detail + " " + JSON.stringify(info)));
player.attachMediaElement(video);
player.load();
video.play().catch(e => say("play failed: " + e));
setInterval(() => {
  const q = video.getVideoPlaybackQuality();
  say("decoded=" + q.totalVideoFrames + " size=" + video.videoWidth + "x" + video.videoHeight);
}, 250);
</script>
</body></html>
)";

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

TEST(LivePlayerBrowser, GivenTheDemoCameraInChromiumWithMpegtsJs_ThenFramesAreDecoded) {
    const std::string chromium = kvtest::FindProgram("chromium");
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";
    std::string why;
    const std::string script = PlayerScript(&why);
    if (script.empty()) GTEST_SKIP() << why;

    kvtest::NginxServer pages;
    pages.AddFile("mpegts.js", kvtest::ReadFile(script));
    pages.AddFile("player.html", kPage);
    const std::string origin = pages.Url("");

    kvtest::TempDir dir;
    ::mkdir(dir.file("data").c_str(), 0700);
    ::mkdir(dir.file("run").c_str(), 0700);
    const int port = kvtest::FreeTcpPort();
    const std::string config = dir.file("camcored.config");
    kvtest::WriteFile(config, "{\"localView\": {\"useLocalView\": true, \"address\": \"127.0.0.1\", \"streamerPort\": " +
                                  std::to_string(port) + ", \"allowedOrigins\": [\"" + origin +
                                  "\"]}, \"cameras\": [{\"id\": 1, \"name\": \"Demo\", \"url\": \"animation://\", "
                                  "\"useSound\": false, \"usePtz\": false}]}");
    ::chmod(config.c_str(), 0600);
    kvtest::Process server({"/usr/bin/env", "XDG_DATA_HOME=" + dir.file("data"), "XDG_RUNTIME_DIR=" + dir.file("run"),
                            KORAVEL_SERVER_BIN, "-c", config},
                           dir.file("server.log"));
    ASSERT_TRUE(kvtest::WaitForServerPort(server, port, std::chrono::seconds(20)))
        << kvtest::ReadFile(dir.file("server.log"));

    const std::string live = "http://127.0.0.1:" + std::to_string(port) + "/flv/live?camera=1";
    const std::string log = dir.file("chromium.log");
    kvtest::Process browser({chromium, "--headless=new", "--no-sandbox", "--disable-gpu", "--mute-audio",
                             "--no-first-run", "--autoplay-policy=no-user-gesture-required", "--enable-logging=stderr",
                             "--v=0", "--user-data-dir=" + dir.file("profile"),
                             pages.Url("/player.html?src=" + live)},
                            log);
    const std::regex decoded("KVTEST decoded=([0-9]+) size=([0-9]+)x([0-9]+)");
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
