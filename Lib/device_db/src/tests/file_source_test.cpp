// The media-file source against files that ffmpeg makes for the test.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <thread>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <device_db/default_protocols.h>
#include <device_db/vid_file_demux/file_source.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <utils/time.h>

#include "recording_handler.h"

using devdb_test::RecordingHandler;
using namespace device_db;

namespace {

// Test media under <tmp>/root, which is the media root while the test runs.
class FileSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = dir.file("root");
        ::mkdir(root.c_str(), 0755);
        vid_file_demux::SetMediaRoot(root);
        AddDefaultProtocols(manager);
    }
    void TearDown() override { vid_file_demux::SetMediaRoot(""); }

    // Ten frames a second, a key frame every fifth; audio as asked.
    std::string Make(const std::string& name, const std::string& size, double seconds,
                     const std::vector<std::string>& codecs, bool audio = true) {
        const std::string path = root + "/" + name;
        std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                         "testsrc=size=" + size + ":rate=10"};
        if (audio) argv.insert(argv.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=16000"});
        argv.insert(argv.end(), {"-t", std::to_string(seconds), "-g", "5"});
        argv.insert(argv.end(), codecs.begin(), codecs.end());
        argv.push_back(path);
        std::string output;
        EXPECT_EQ(kvtest::Run(argv, &output), 0) << output;
        return path;
    }

    boost::shared_ptr<media::Source> Source(const std::string& path, bool audio = true) {
        media::SourceSettings s;
        s.url = "file://" + path;
        s.log_tag = "[file]";
        s.audio_enabled = audio;
        auto source = manager.GetMediaSource(s);
        EXPECT_TRUE(boost::dynamic_pointer_cast<vid_file_demux::MediaSource>(source));
        return source;
    }

    kvtest::TempDir dir;
    std::string root;
    ProtocolManager manager;
};

// The picture widths announced so far, in order; inside WaitFor predicates,
// which already hold the handler's lock.
std::vector<int> WidthsLocked(RecordingHandler& h) {
    std::vector<int> w;
    for (const auto& p : h.params)
        if (p.video) w.push_back(p.video->width);
    return w;
}

std::vector<int> Widths(RecordingHandler& h) {
    return h.With([&] { return WidthsLocked(h); });
}

// The presentation times (ms) of a file's packets of one kind ("v" or "a"),
// in the file's order, as ffprobe reads them.
std::vector<int64_t> FilePts(const std::string& path, const std::string& kind) {
    std::string out;
    EXPECT_EQ(0, kvtest::Run({"ffprobe", "-v", "error", "-select_streams", kind, "-show_entries", "packet=pts_time",
                              "-of", "csv=p=0", path},
                             &out))
        << out;
    std::vector<int64_t> pts;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty()) pts.push_back(std::llround(std::stod(line) * 1000));
    return pts;
}

}  // namespace

TEST_F(FileSourceTest, GivenContainersAndCodecs_ThenFramesArriveInRealTimeWithKeyFlagsAndParamsFirst) {
    struct Case {
        std::string name;
        std::vector<std::string> codecs;
        int video, audio;  // system codec ids; audio -1: none expected
    };
    const std::vector<Case> cases = {
        {"h264_aac.mp4", {"-c:v", "libx264", "-bf", "0", "-c:a", "aac"}, 8, 3},
        // B-frames: in decoding order, whose times rise where the
        // presentation times go back and forth.
        {"h264_bframes.mp4", {"-c:v", "libx264", "-bf", "3", "-c:a", "aac"}, 8, 3},
        {"h264_aac.ts", {"-c:v", "libx264", "-bf", "0", "-c:a", "aac"}, 8, 3},
        {"h264_mp3.mkv", {"-c:v", "libx264", "-bf", "0", "-c:a", "libmp3lame"}, 8, 4},
        {"h265.mp4", {"-c:v", "libx265", "-x265-params", "log-level=error:bframes=0", "-an"}, 9, -1},
        {"part2.mkv", {"-c:v", "mpeg4", "-an"}, 4, -1},
        {"mjpeg_pcm.avi", {"-c:v", "mjpeg", "-c:a", "pcm_s16le"}, 7, 103},
    };
    std::vector<boost::shared_ptr<media::Source>> sources;
    std::vector<boost::shared_ptr<RecordingHandler>> handlers;
    std::vector<std::vector<int64_t>> sounds;  // each sound's time less the first picture's, in the file
    for (const Case& c : cases) {
        const std::string path = Make(c.name, "160x120", 1.0, c.codecs, c.audio != -1);
        sounds.emplace_back();
        if (c.audio != -1) {
            const int64_t picture = FilePts(path, "v").at(0);
            for (int64_t pts : FilePts(path, "a")) sounds.back().push_back(pts - picture);
        }
        sources.push_back(Source(path));
        handlers.push_back(boost::make_shared<RecordingHandler>());
        handlers.back()->keepData = false;
    }
    const int64_t started = utils::GetMonotonicTimeInMs();
    for (size_t i = 0; i < cases.size(); ++i) sources[i]->Start(handlers[i]);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        RecordingHandler& h = *handlers[i];
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(h.WaitFor([&] { return h.video >= 10 && (c.audio == -1 || h.audio >= 3); })) << h.order;
        h.With([&] {
            EXPECT_EQ(h.order[0], 'P');
            ASSERT_TRUE(h.params[0].video);
            EXPECT_EQ(h.params[0].video->codec, c.video);
            EXPECT_EQ(h.params[0].video->width, 160);
            EXPECT_EQ(h.params[0].video->height, 120);
            if (c.audio != -1) {
                ASSERT_GE(h.params.size(), 2u);
                ASSERT_TRUE(h.params[1].audio);
                EXPECT_EQ(h.params[1].audio->codec, c.audio);
                EXPECT_LT(h.order.find('P', 1), h.order.find('A'));
            }
            std::vector<const devdb_test::Frame*> video;
            for (const auto& f : h.frames)
                if (f.type == 0) video.push_back(&f);
            // Key frames every fifth frame, from the first (every MJPEG frame is one).
            for (size_t k = 0; k < 10; ++k) EXPECT_EQ(video[k]->key, c.video == 7 || k % 5 == 0) << k;
            // 100 ms apart in media time, and so in wall-clock time.
            for (size_t k = 1; k < 10; ++k) EXPECT_NEAR(video[k]->time_ms - video[k - 1]->time_ms, 100, 2) << k;
            EXPECT_NEAR(video[0]->time_ms, utils::GetLocalTimeInMs() - 900, 600);
            // A sound is heard with the picture of its time: as far from the
            // first picture's showing as in the file.
            const int64_t shown = video[0]->time_ms + video[0]->composition_ms;
            std::vector<int64_t> off;
            for (const auto& f : h.frames) {
                if (&f == video[9]) break;
                const int64_t at = f.time_ms - shown;
                if (f.type == 1 && std::none_of(sounds[i].begin(), sounds[i].end(),
                                                [&](int64_t s) { return std::llabs(s - at) <= 1; }))
                    off.push_back(at);
            }
            EXPECT_EQ(std::vector<int64_t>(), off);
        });
    }
    // Real time: ten frames take about 0.9 s, not less.
    EXPECT_GE(utils::GetMonotonicTimeInMs() - started, 850);
    for (auto& s : sources) s->Stop();
    for (auto& h : handlers) EXPECT_TRUE(h->errors.empty());
}

TEST_F(FileSourceTest, GivenAFolder_ThenFilesPlayInNameOrderUnplayableOnesAreReportedOnceAndStopResumes) {
    const std::string folder = root + "/list";
    ::mkdir(folder.c_str(), 0755);
    ::mkdir((folder + "/sub").c_str(), 0755);
    const std::vector<std::string> h264 = {"-c:v", "libx264", "-bf", "0"};
    Make("list/b.mp4", "176x144", 0.5, h264, false);
    Make("list/a.mp4", "160x120", 0.5, h264, false);
    Make("list/c.mkv", "320x240", 0.5, h264, false);
    Make("list/.hidden.mp4", "128x96", 0.3, h264, false);
    kvtest::WriteFile(folder + "/broken.mp4", std::string(2048, '\x42'));
    std::string output;
    ASSERT_EQ(kvtest::Run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine", "-t", "0.3",
                           folder + "/tone.wav"}, &output), 0) << output;

    kvtest::LogCapture log({"devdb.file"});
    auto source = Source(folder);
    auto h = boost::make_shared<RecordingHandler>();
    h->keepData = false;
    source->Start(h);
    // a, b, c, then a again on the next pass.
    ASSERT_TRUE(h->WaitFor([&] { return WidthsLocked(*h).size() >= 4; }, std::chrono::seconds(20)));
    const std::vector<int> widths = Widths(*h);
    EXPECT_EQ(std::vector<int>(widths.begin(), widths.begin() + 4), (std::vector<int>{160, 176, 320, 160}));
    // One picture's time apart throughout, from one file to the next and
    // into the next pass, as a camera's pictures are: no pause between.
    h->With([&] {
        int64_t last = -1;
        for (const auto& f : h->frames) {
            if (f.type != 0) continue;
            if (last >= 0) {
                EXPECT_NEAR(f.time_ms - last, 100, 2);
            }
            last = f.time_ms;
        }
        return 0;
    });
    // Hidden file, sub-folder, broken file and the audio-only file: each reported once.
    std::vector<std::string> messages;
    h->With([&] {
        for (const auto& e : h->errors) messages.push_back(e.message);
        return 0;
    });
    EXPECT_EQ(messages.size(), 4u) << ::testing::PrintToString(messages);
    for (const char* name : {".hidden.mp4", "sub", "broken.mp4", "tone.wav"})
        EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                                [&](const std::string& m) { return m.find(name) != std::string::npos; }), 1)
            << name;

    // Stop while b plays: the next start begins with b.
    ASSERT_TRUE(h->WaitFor([&] { return WidthsLocked(*h).size() >= 5; }, std::chrono::seconds(20)));  // b again
    source->Stop();
    // The files without sound are said so once each, not at every pass.
    auto count = [](const std::vector<std::string>& lines, const std::string& what) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(what) != l.npos; });
    };
    EXPECT_EQ(3, count(log.Lines(orvlog::Warning), "failed to get ainfo"));
    EXPECT_GE(count(log.Lines(), "failed to get ainfo"), 5);
    EXPECT_EQ(Widths(*h).back(), 176);
    auto again = boost::make_shared<RecordingHandler>();
    source->Start(again);
    ASSERT_TRUE(again->WaitFor([&] { return WidthsLocked(*again).size() >= 2; }, std::chrono::seconds(20)));
    source->Stop();
    EXPECT_EQ(Widths(*again), (std::vector<int>{176, 320}));
}

TEST_F(FileSourceTest, GivenPathsThatAreNotPlayableMedia_ThenAnErrorAndNoFrames) {
    const std::string outside = dir.file("outside.mp4");
    {
        std::string output;
        ASSERT_EQ(kvtest::Run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10",
                               "-t", "0.3", "-c:v", "libx264", outside}, &output), 0) << output;
    }
    ASSERT_EQ(::symlink(outside.c_str(), (root + "/link.mp4").c_str()), 0);
    kvtest::WriteFile(root + "/notes.txt", "not media\n");
    struct Case {
        std::string path;
        std::string error;
    };
    const std::vector<Case> cases = {
        {outside, "outside the media root"},
        {root + "/../outside.mp4", "outside the media root"},
        {root + "/link.mp4", "outside the media root"},
        {root + "/notes.txt", "not a playable media file"},
        {root + "/missing.mp4", "no such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto source = Source(c.path);
        auto h = boost::make_shared<RecordingHandler>();
        source->Start(h);
        ASSERT_TRUE(h->WaitFor([&] { return !h->errors.empty(); }));
        EXPECT_EQ(h->errors[0].message.find(c.error), 0u) << h->errors[0].message;
        EXPECT_THROW(source->Start(h), std::runtime_error);  // ended by itself, still started
        source->Stop();
        EXPECT_EQ(h->video, 0);
    }
    // Without a media root nothing is played.
    vid_file_demux::SetMediaRoot("");
    auto source = Source(root + "/link.mp4");
    auto h = boost::make_shared<RecordingHandler>();
    source->Start(h);
    ASSERT_TRUE(h->WaitFor([&] { return !h->errors.empty(); }));
    source->Stop();
}

// The stream watch starts a failing camera again every few seconds, each
// time with a new source: the log says it once a minute, not once a start.
TEST_F(FileSourceTest, GivenAFileOutsideTheRootStartedAgainAndAgain_ThenTheLogSaysItOnceAMinute) {
    const std::string outside = dir.file("elsewhere.mp4");
    kvtest::WriteFile(outside, "not under the root\n");
    kvtest::LogCapture log({"devdb.file"});
    for (int start = 0; start < 3; ++start) {
        auto source = Source(outside);
        auto h = boost::make_shared<RecordingHandler>();
        source->Start(h);
        ASSERT_TRUE(h->WaitFor([&] { return !h->errors.empty(); }));
        source->Stop();
        // Each start still tells its stream why.
        EXPECT_EQ(0u, h->errors[0].message.find("outside the media root")) << h->errors[0].message;
    }
    const auto count = [&](const std::vector<std::string>& lines) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.find("outside the media root: " + outside) != l.npos; });
    };
    EXPECT_EQ(1, count(log.Lines(orvlog::Error)));
    EXPECT_EQ(3, count(log.Lines()));
}

TEST_F(FileSourceTest, GivenStartAndStopMisuse_ThenClearErrors) {
    auto source = Source(root);
    source->Stop();
    EXPECT_THROW(source->Start({}), std::runtime_error);
    auto h = boost::make_shared<RecordingHandler>();
    source->Start(h);
    try {
        source->Start(h);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "file_demux: already running");
    }
    ASSERT_TRUE(h->WaitFor([&] { return !h->errors.empty(); }));  // the empty root folder
    source->Stop();
}
