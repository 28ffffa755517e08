// The microphone source: packet assembly on a stream without a device, and
// PortAudio over an ALSA capture device that this test configures.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <device_db/audio_input/audio_input.h>
#include <device_db/default_protocols.h>
#include <utils/time.h>

#include "recording_handler.h"

using namespace device_db;
using devdb_test::RecordingHandler;

namespace {

// Before anything of the binary starts PortAudio: ALSA's own configuration
// plus the test device "kvtest_mic". ALSA splits its path at white space
// too: the device's file is read from a copy in /tmp, whose name has none,
// wherever the tree was cloned.
const bool alsaConfigured = [] {
    char copy[] = "/tmp/kvtest_asound_XXXXXX";
    const int fd = ::mkstemp(copy);
    std::ifstream in(KV_ASOUND_TEST_CONF, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (fd < 0 || ::write(fd, text.data(), text.size()) != ssize_t(text.size())) {
        std::fprintf(stderr, "microphone_test: cannot copy %s to %s\n", KV_ASOUND_TEST_CONF, copy);
        std::abort();
    }
    ::close(fd);
    static const std::string path = copy;
    std::atexit([] { ::unlink(path.c_str()); });
    ::setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + path).c_str(), 1);
    return true;
}();

media::SourceSettings Mic(const std::string& name) {
    media::SourceSettings s;
    s.url = "audio-input://?name=" + name;
    return s;
}

std::vector<size_t> Sizes(RecordingHandler& h) {
    return h.With([&] {
        std::vector<size_t> out;
        for (const auto& f : h.frames) out.push_back(f.data.size());
        return out;
    });
}

}  // namespace

TEST(MicrophoneStreamTest, GivenUnevenCallbacks_ThenPacketsHaveTheLargestSizeAndTimesCountSamples) {
    audio_input::Stream stream("detached", nullptr);
    auto h = boost::make_shared<RecordingHandler>();
    const int64_t before = utils::GetLocalTimeInMs();
    stream.Start(h);
    ASSERT_EQ(h->params.size(), 1u);
    ASSERT_TRUE(h->params[0].audio);
    EXPECT_EQ(h->params[0].audio->codec, 32000);
    EXPECT_EQ(h->params[0].audio->sampleRate, 44100u);
    EXPECT_EQ(h->params[0].audio->channels, 1u);
    EXPECT_EQ(h->params[0].audio->sampleFormat, 8u);

    std::vector<uint8_t> samples(4 * 4096, 1);
    for (size_t frames : {512, 512, 256}) stream.HandleData(samples.data(), frames);
    EXPECT_EQ(Sizes(*h), (std::vector<size_t>{2048, 2048}));  // the 256 frames wait
    stream.HandleData(samples.data(), 256);
    EXPECT_EQ(Sizes(*h), (std::vector<size_t>{2048, 2048, 2048}));
    const int64_t start = h->frames[0].time_ms;
    EXPECT_GE(start, before);
    EXPECT_EQ(h->frames[1].time_ms, start + 512 * 1000 / 44100);
    // 44100 samples in: the next packet is one second on.
    audio_input::Stream even("even", nullptr);
    auto he = boost::make_shared<RecordingHandler>();
    he->keepData = false;
    even.Start(he);
    for (int i = 0; i < 101; ++i) even.HandleData(samples.data(), 441);
    ASSERT_EQ(he->frames.size(), 101u);
    EXPECT_EQ(he->frames[100].time_ms, he->frames[0].time_ms + 1000);

    // Times start again from the wall clock at the next start.
    stream.Stop(h);
    auto again = boost::make_shared<RecordingHandler>();
    const int64_t restarted = utils::GetLocalTimeInMs();
    stream.Start(again);
    stream.HandleData(samples.data(), 512);
    ASSERT_EQ(again->frames.size(), 1u);
    EXPECT_GE(again->frames[0].time_ms, restarted);
    EXPECT_LT(again->frames[0].time_ms, restarted + 1000);
    EXPECT_THROW(stream.Start({}), std::runtime_error);
}

TEST(MicrophoneSourceTest, GivenTwoSourcesOnOneDevice_ThenTheyShareTheStreamUntilBothStop) {
    ProtocolManager manager;
    AddDefaultProtocols(manager);
    auto names = audio_input::GetDeviceInfoList();
    ASSERT_TRUE(std::any_of(names.begin(), names.end(), [](const auto& d) { return d.name == "kvtest_mic"; }))
        << "ALSA test device missing";
    auto a = manager.GetMediaSource(Mic("kvtest_mic"));
    auto b = manager.GetMediaSource(Mic("kvtest_mic"));
    ASSERT_TRUE(a && b);
    auto ha = boost::make_shared<RecordingHandler>();
    auto hb = boost::make_shared<RecordingHandler>();
    ha->keepData = hb->keepData = false;
    a->Start(ha);
    b->Start(hb);
    try {
        a->Start(ha);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "<portaudio> already in use");
    }
    ASSERT_TRUE(ha->WaitFor([&] { return ha->audio >= 5; }));
    ASSERT_TRUE(hb->WaitFor([&] { return hb->audio >= 5; }));
    a->Stop();
    const int seenA = ha->With([&] { return ha->audio; });
    const int seenB = hb->With([&] { return hb->audio; });
    ASSERT_TRUE(hb->WaitFor([&] { return hb->audio >= seenB + 5; }));  // b goes on
    EXPECT_EQ(ha->With([&] { return ha->audio; }), seenA);              // a hears nothing more
    b->Stop();
    const int lastB = hb->With([&] { return hb->audio; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(hb->With([&] { return hb->audio; }), lastB);
    EXPECT_EQ(ha->order[0], 'P');
    a->Stop();  // stopped: nothing
}

TEST(MicrophoneSourceTest, GivenStopsRacingStarts_ThenEachSourceEndsRunningWithItsHandlerOrStopped) {
    ProtocolManager manager;
    AddDefaultProtocols(manager);
    auto a = manager.GetMediaSource(Mic("kvtest_mic"));
    auto b = manager.GetMediaSource(Mic("kvtest_mic"));
    auto ha = boost::make_shared<RecordingHandler>();
    auto hb = boost::make_shared<RecordingHandler>();
    ha->keepData = hb->keepData = false;
    // A start that fails is reported here rather than ending the process.
    auto race = [](media::Source& source, const boost::shared_ptr<RecordingHandler>& h) {
        try {
            for (int i = 0; i < 40; ++i) {
                source.Start(h);
                source.Stop();
            }
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    std::string failedA;
    std::thread ta([&] { failedA = race(*a, ha); });
    const std::string failedB = race(*b, hb);
    ta.join();
    EXPECT_EQ("", failedA);
    EXPECT_EQ("", failedB);
    // Both stopped: the shared stream must be stopped too, then run again for one of them.
    b->Start(hb);
    const int before = hb->With([&] { return hb->audio; });
    ASSERT_TRUE(hb->WaitFor([&] { return hb->audio >= before + 5; }));
    b->Stop();
}

TEST(MicrophoneSourceTest, GivenBadNamesOrUrls_ThenClearErrors) {
    ProtocolManager manager;
    AddDefaultProtocols(manager);
    try {
        manager.GetMediaSource(Mic("nope"));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "<portaudio> device not found, name = nope");
    }
    media::SourceSettings bad;
    bad.url = "audio-input://?name=%zz";
    EXPECT_THROW(manager.GetMediaSource(bad), std::runtime_error);
}
