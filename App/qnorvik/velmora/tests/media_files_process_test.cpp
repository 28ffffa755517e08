// Media-file cameras of a running koravel-server: a file under the media
// root plays live, a file outside it is refused and the log says which and
// why. The root is "media" in the work directory unless "system.mediaRoot"
// names another folder.
#ifdef KV_HAVE_HTTP_SERVER
#include <sys/stat.h>

#include <chrono>
#include <csignal>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>

namespace {

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

TEST(MediaFilesProcessTest, GivenFilesInsideAndOutsideTheMediaRoot_ThenOnlyTheInsideOnePlays) {
    struct Case {
        const char* setting;  // "system" section; empty: none
        const char* root;     // the media root, under the test's folder
    };
    const Case cases[] = {{"", "data/KoravelServer/media"}, {"\"system\": {\"mediaRoot\": \"@/clips\"}, ", "clips"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        kvtest::TempDir dir;
        for (const char* d : {"data", "data/KoravelServer", "run", "outside"}) ::mkdir(dir.file(d).c_str(), 0700);
        const std::string root = dir.file(c.root);
        ::mkdir(root.c_str(), 0700);
        const std::string inside = root + "/clip.mp4", outside = dir.file("outside/clip.mp4");
        ASSERT_EQ(0, kvtest::Run({kvtest::FindProgram("ffmpeg"), "-v", "error", "-y", "-f", "lavfi", "-i",
                                  "testsrc2=size=320x240:rate=25", "-t", "4", "-c:v", "libx264", "-preset",
                                  "ultrafast", "-g", "25", "-bf", "0", inside}));
        ASSERT_EQ(0, kvtest::Run({"/bin/cp", inside, outside}));
        std::string setting = c.setting;
        if (setting.find('@') != std::string::npos) setting.replace(setting.find('@'), 1, dir.path());
        const int port = kvtest::FreeTcpPort();
        auto camera = [](int id, const std::string& path) {
            return "{\"id\": " + std::to_string(id) + ", \"name\": \"f" + std::to_string(id) + "\", \"url\": \"file://" +
                   path + "\", \"useSound\": false, \"usePtz\": false}";
        };
        kvtest::WriteFile(dir.file("camcored.config"),
                          "{\"logs\": {\"profile\": {\"rules\": [{\"level\": \"info\", \"out\": [{\"file\": \"" +
                              dir.file("camcore.log") + "\"}]}]}}, " + setting +
                              "\"localView\": {\"useLocalView\": true, \"address\": \"127.0.0.1\", \"streamerPort\": " +
                              std::to_string(port) + ", \"passwordHash\": \"t0ken\"}, \"cameras\": [" +
                              camera(1, inside) + ", " + camera(2, outside) + "]}");
        ::chmod(dir.file("camcored.config").c_str(), 0600);
        kvtest::Process server({"/usr/bin/env", "XDG_DATA_HOME=" + dir.file("data"), "XDG_RUNTIME_DIR=" + dir.file("run"),
                                KORAVEL_SERVER_BIN, "-c", dir.file("camcored.config")},
                               dir.file("server.log"));
        ASSERT_TRUE(kvtest::WaitForServerPort(server, port, std::chrono::seconds(20)))
            << kvtest::ReadFile(dir.file("server.log"));

        // Live once the file gave its first frames.
        std::string probe;
        kvtest::WaitUntil(
            [&] {
                probe.clear();
                std::vector<std::string> argv = kvtest::FfprobeQuickLook(20);
                argv.insert(argv.end(), {"-select_streams", "v", "-show_entries", "stream=codec_name,width,height",
                                         "-of", "csv=p=0",
                                         "http://127.0.0.1:" + std::to_string(port) + "/flv/live?camera=1&authToken=t0ken"});
                kvtest::Run(argv, &probe);
                return probe == "h264,320,240\n";
            },
            std::chrono::seconds(30), std::chrono::milliseconds(250));
        EXPECT_EQ("h264,320,240\n", probe) << kvtest::ReadFile(dir.file("camcore.log")).substr(0, 20000);

        // The outside file is named in one clear line, and never played.
        const std::string refused = "outside the media root: " + outside;
        EXPECT_TRUE(kvtest::WaitUntil([&] { return Count(kvtest::ReadFile(dir.file("camcore.log")), refused) > 0; },
                                      std::chrono::seconds(20), std::chrono::milliseconds(100)))
            << kvtest::ReadFile(dir.file("camcore.log")).substr(0, 20000);
        const std::string log = kvtest::ReadFile(dir.file("camcore.log"));
        EXPECT_EQ(1u, Count(log, "Media files are played from under `" + root + "' only")) << log.substr(0, 20000);
        EXPECT_EQ(0u, Count(log, "outside the media root: " + inside));
        EXPECT_EQ(0, server.Stop(SIGTERM, std::chrono::seconds(20)));
    }
}

}  // namespace
#endif
