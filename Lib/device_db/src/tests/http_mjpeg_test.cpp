// The MJPEG driver and its WAV audio: the demuxers against framings made by
// hand, and whole sources against ffmpeg serving a camera stream and a
// python server answering exactly the bytes a case gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include <device_db/http_wav.h>
#include <device_db/mjpeg.h>
#include <device_db/stream_drivers.h>
#include <kvtest/ffmpeg_serve.h>
#include <kvtest/kvtest.h>
#include <kvtest/raw_http_server.h>
#include <utils/md5.h>
#include <utils/time.h>

#include "recording_handler.h"

namespace {

using devdb_test::RecordingHandler;
using std::chrono::seconds;

std::string Md5Hex(const std::vector<uint8_t>& data) {
    md5_state_t state;
    md5_init(&state);
    md5_append(&state, data.data(), static_cast<int>(data.size()));
    md5_byte_t digest[16];
    md5_finish(&state, digest);
    char text[33];
    for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return text;
}

// A small JPEG picture (made once by ffmpeg).
const std::string& Jpeg() {
    static const std::string picture = [] {
        kvtest::TempDir dir;
        const std::string path = dir.file("p.jpg");
        kvtest::Run({kvtest::FindProgram("ffmpeg"), "-loglevel", "error", "-f", "lavfi", "-i",
                     "testsrc2=size=64x48", "-frames:v", "1", "-c:v", "mjpeg", "-f", "image2", path});
        return kvtest::ReadFile(path);
    }();
    return picture;
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::string Part(const std::string& picture, const std::string& length) {
    return "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + length + "\r\n\r\n" + picture + "\r\n";
}

// Feeds body in pieces of `step` bytes (0: at once), as reads from the
// network come; the error text, empty when none.
std::string FeedDemuxer(utils::AbstractStreamMessageDemuxer& demuxer, const std::string& body, size_t step) {
    try {
        const auto* p = reinterpret_cast<const unsigned char*>(body.data());
        if (step == 0) step = body.size();
        for (size_t at = 0; at < body.size(); at += step) demuxer.WriteData(p + at, std::min(step, body.size() - at));
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// A demuxer fed by hand, as the request's worker feeds it.
struct FedMjpeg {
    explicit FedMjpeg(unsigned long maxFrame = mjpeg::kDefaultMaxFrameSize) : demuxer(maxFrame) {
        demuxer.SetHandler(&handler);
        demuxer.videoState = 1;
        demuxer.videoParams = cc_stream::VideoParams(7, 0, 0);
        demuxer.Reinitialize();
    }
    std::string Feed(const std::string& body, size_t step = 0) { return FeedDemuxer(demuxer, body, step); }
    RecordingHandler handler;
    mjpeg::MediaStreamDemuxer demuxer;
};

TEST(MjpegDemuxer, GivenEitherFraming_WhenFedWholeOrByteByByte_ThenEachPictureIsOneKeyFrameWithoutPartHeaders) {
    const std::string pic = Jpeg();
    const std::string multipart = Part(pic, std::to_string(pic.size())) + Part(pic, std::to_string(pic.size())) +
                                  Part(pic, std::to_string(pic.size()));
    // Markers only: part headers without a length, and bare pictures back to back.
    const std::string markers = "--frame\r\nContent-Type: image/jpeg\r\n\r\n" + pic + "\r\n--frame\r\n\r\n" + pic +
                                "\r\n--frame\r\n\r\n" + pic;
    for (const std::string* body : {&multipart, &markers})
        for (size_t step : {size_t(0), size_t(1), size_t(1000)}) {
            FedMjpeg fed;
            ASSERT_EQ("", fed.Feed(*body, step));
            ASSERT_EQ(3u, fed.handler.frames.size()) << step;
            EXPECT_EQ("PVVV", fed.handler.order);
            for (const auto& f : fed.handler.frames) {
                EXPECT_EQ(Bytes(pic), f.data);
                EXPECT_TRUE(f.key);
                EXPECT_NEAR(double(f.time_ms), double(utils::GetLocalTimeInMs()), 60000.0);
            }
            EXPECT_EQ(7, fed.handler.params[0].video->codec);
        }
}

TEST(MjpegDemuxer, GivenEndMarkerSplitAcrossWrites_ThenItIsFoundOnce) {
    const std::string pic = Jpeg();
    FedMjpeg fed;
    // FF at the end of one write, D9 at the start of the next.
    ASSERT_EQ("", fed.Feed(pic.substr(0, pic.size() - 1)));
    EXPECT_EQ(0u, fed.handler.frames.size());
    ASSERT_EQ("", fed.Feed(pic.substr(pic.size() - 1) + pic.substr(0, 10)));
    ASSERT_EQ(1u, fed.handler.frames.size());
    EXPECT_EQ(Bytes(pic), fed.handler.frames[0].data);
}

// The MD5 of the first frames ffmpeg makes of the test picture.
std::vector<std::string> ExpectedMd5(const std::string& filter, int frames) {
    std::string out;
    kvtest::Run({"/bin/sh", "-c",
                 "\"$0\" -loglevel error -f lavfi -i \"$1\" -frames:v \"$2\" -c:v mjpeg -fflags +bitexact "
                 "-flags:v +bitexact -f framemd5 - 2>/dev/null",
                 kvtest::FindProgram("ffmpeg"), filter, std::to_string(frames)},
                &out);
    std::vector<std::string> md5;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        // stream, dts, pts, duration, size, hash[, side data]
        std::istringstream fields(line);
        std::string field;
        for (int i = 0; i < 6 && std::getline(fields, field, ','); ++i) {
        }
        field.erase(0, field.find_first_not_of(' '));
        md5.push_back(field);
    }
    return md5;
}

TEST(MjpegDemuxer, GivenFfmpegOutputOfEitherFramingInReadsOfAnySize_ThenThePicturesAreThoseFfmpegMade) {
    const std::string filter = "testsrc2=size=320x240:rate=25";
    const std::vector<std::string> expected = ExpectedMd5(filter, 8);
    ASSERT_EQ(8u, expected.size());
    kvtest::TempDir dir;
    for (const char* format : {"mpjpeg", "mjpeg"}) {
        const std::string path = dir.file(format);
        ASSERT_EQ(0, kvtest::Run({kvtest::FindProgram("ffmpeg"), "-loglevel", "error", "-f", "lavfi", "-i", filter,
                                  "-frames:v", "8", "-c:v", "mjpeg", "-fflags", "+bitexact", "-flags:v", "+bitexact",
                                  "-f", format, path}));
        const std::string body = kvtest::ReadFile(path);
        for (size_t step : {size_t(1), size_t(7), size_t(4096), size_t(65536)}) {
            FedMjpeg fed;
            ASSERT_EQ("", fed.Feed(body, step)) << format << step;
            ASSERT_EQ(8u, fed.handler.frames.size()) << format << step;
            for (size_t i = 0; i < 8; ++i)
                EXPECT_EQ(expected[i], Md5Hex(fed.handler.frames[i].data)) << format << step << " " << i;
        }
    }
}

TEST(MjpegDemuxer, GivenPartWithoutEndMarker_ThenTheMarkerIsAddedOnce) {
    const std::string pic = Jpeg();
    const std::string cut = pic.substr(0, pic.size() - 2);      // no FF D9
    const std::string endsInFf = pic.substr(0, pic.size() - 1);  // FF, no D9
    FedMjpeg fed;
    ASSERT_EQ("", fed.Feed(Part(cut, std::to_string(cut.size())) + Part(endsInFf, std::to_string(endsInFf.size()))));
    ASSERT_EQ(2u, fed.handler.frames.size());
    EXPECT_EQ(Bytes(pic), fed.handler.frames[0].data);
    EXPECT_EQ(Bytes(pic), fed.handler.frames[1].data);
}

TEST(MjpegDemuxer, GivenImpossibleLengthsOrOversizePictures_ThenTheAttemptEndsWithTheReason) {
    const std::string pic = Jpeg();
    struct Case {
        std::string body;
        unsigned long maxFrame;
        const char* error;
    } cases[] = {
        {Part(pic, "0"), mjpeg::kDefaultMaxFrameSize, "Content-Length is too small!"},
        {Part(pic, "3"), mjpeg::kDefaultMaxFrameSize, "Content-Length is too small!"},
        {Part(pic, "4294967296"), mjpeg::kDefaultMaxFrameSize, "Content-Length is too large!"},
        {Part(pic, std::to_string(pic.size())), 1000, "picture larger than the maximum frame size"},
        {pic, 1000, "picture larger than the maximum frame size"},
        {std::string(mjpeg::kPartHeaderRoom + 5000, 'x'), 1000, "header buffer overflow"},  // never a picture
    };
    for (const Case& c : cases) {
        FedMjpeg fed(c.maxFrame);
        EXPECT_NE(std::string::npos, fed.Feed(c.body).find(c.error)) << c.error;
        EXPECT_EQ(0u, fed.handler.frames.size()) << c.error;
    }
}

// ---- WAV

std::string Le16(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
std::string Le32(uint32_t v) { return Le16(uint16_t(v & 0xFFFF)) + Le16(uint16_t(v >> 16)); }

std::string WavHead(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, int align = -1,
                    const std::string& before = {}) {
    const uint16_t a = align < 0 ? uint16_t(bits / 8 * channels) : uint16_t(align);
    return "RIFF" + Le32(0xFFFFFFFF) + "WAVE" + before + "fmt " + Le32(16) + Le16(format) + Le16(channels) +
           Le32(rate) + Le32(rate * a) + Le16(a) + Le16(bits) + "data" + Le32(0xFFFFFFFF);
}

TEST(WavHeader, GivenHeaders_ThenTheSampleOffsetOrWhyNot) {
    http_wav::WavHeader h{};
    const std::string canonical = WavHead(1, 1, 8000, 16);
    EXPECT_EQ(44, http_wav::ParseWavHeader(canonical.data(), canonical.size(), &h));
    EXPECT_EQ(8000, h.sampleRate);
    const std::string list = WavHead(1, 2, 44100, 16, -1, "LIST" + Le32(26) + std::string(26, 'i'));
    EXPECT_EQ(44 + 34, http_wav::ParseWavHeader(list.data(), list.size(), &h));
    EXPECT_EQ(2, h.channels);
    // Every prefix waits for more.
    for (size_t n = 0; n < canonical.size(); ++n) EXPECT_EQ(0, http_wav::ParseWavHeader(canonical.data(), n, &h)) << n;
    const std::string notRiff = "RIFX" + canonical.substr(4);
    EXPECT_EQ(-1, http_wav::ParseWavHeader(notRiff.data(), notRiff.size(), &h));
    // A chunk whose size runs past every buffer waits (the buffer's limit ends it); a negative one is refused.
    const std::string huge = "RIFF" + Le32(0) + "WAVE" + "LIST" + Le32(0x7FFFFFF0) + std::string(20, 0);
    EXPECT_EQ(0, http_wav::ParseWavHeader(huge.data(), huge.size(), &h));
    const std::string negative = "RIFF" + Le32(0) + "WAVE" + "LIST" + Le32(0x80000000) + std::string(20, 0);
    EXPECT_EQ(-1, http_wav::ParseWavHeader(negative.data(), negative.size(), &h));
    const std::string shortFmt = "RIFF" + Le32(0) + "WAVE" + "fmt " + Le32(8) + std::string(8, 0) + "data" + Le32(0);
    EXPECT_EQ(-1, http_wav::ParseWavHeader(shortFmt.data(), shortFmt.size(), &h));
}

struct FedWav {
    FedWav() : demuxer(http_wav::CreateaWavStreamDemuxer()) {
        demuxer->SetHandler(&handler);
        demuxer->audioState = 1;
        demuxer->Reinitialize();
    }
    std::string Feed(const std::string& body, size_t step = 0) { return FeedDemuxer(*demuxer, body, step); }
    RecordingHandler handler;
    boost::shared_ptr<http_base::AbstractMediaStreamDemuxer> demuxer;
};

TEST(WavDemuxer, GivenHeadersOfEveryKind_ThenOnly16BitPcmPlaysAndTheReasonIsNamed) {
    struct Case {
        std::string head;
        const char* error;
    } cases[] = {
        {WavHead(1, 1, 8000, 16), ""},
        {WavHead(1, 1, 8000, 8), "unsupported sample format: 8 bps"},
        {WavHead(1, 1, 8000, 24), "unsupported sample format: 24 bps"},
        {WavHead(3, 1, 8000, 32), "WAV header validation failed"},
        {WavHead(1, 2, 8000, 16, 2), "WAV header validation failed"},
        {WavHead(1, 1, 8000, 16, 0), "WAV header validation failed"},
        {"RIFF" + Le32(0) + "JUNK" + std::string(40, 0), "failed to parse WAV header"},
    };
    for (const Case& c : cases) {
        FedWav fed;
        EXPECT_EQ(c.error, fed.Feed(c.head + std::string(3000, '\1'), 1)) << c.error;
        EXPECT_EQ(*c.error ? 0 : 1, int(fed.handler.params.size())) << c.error;
    }
}

TEST(WavDemuxer, GivenSamplesInOddPieces_ThenFramesHoldWholeSampleFramesAndAnotherFormatLaterEndsTheAttempt) {
    FedWav fed;
    ASSERT_EQ("", fed.Feed(WavHead(1, 1, 8000, 16) + std::string(1001, '\2')));
    ASSERT_EQ(1u, fed.handler.frames.size());
    EXPECT_EQ(1000u, fed.handler.frames[0].data.size());
    ASSERT_EQ("", fed.Feed(std::string(1, '\2')));
    ASSERT_EQ(2u, fed.handler.frames.size());
    EXPECT_EQ(2u, fed.handler.frames[1].data.size());
    const auto& audio = *fed.handler.params.at(0).audio;
    EXPECT_EQ(500, audio.codec);
    EXPECT_EQ(8000u, audio.sampleRate);
    EXPECT_EQ(1u, audio.channels);
    EXPECT_EQ(2u, audio.sampleFormat);

    // A reconnection: the same format plays on, another one is refused.
    fed.demuxer->Reinitialize();
    ASSERT_EQ("", fed.Feed(WavHead(1, 1, 8000, 16) + std::string(10, '\2')));
    EXPECT_EQ(3u, fed.handler.frames.size());
    fed.demuxer->Reinitialize();
    EXPECT_NE(std::string::npos, fed.Feed(WavHead(1, 2, 16000, 16) + std::string(10, '\2')).find("WAV format changed"));
    EXPECT_EQ(1u, fed.handler.params.size());
}

// ---- whole sources

device_db::media::SourceSettings SettingsFor(const std::string& url, const std::string& audioUrl = {}) {
    device_db::media::SourceSettings s;
    s.url = url;
    s.audio_url = audioUrl;
    s.log_tag = "cam";
    return s;
}

boost::shared_ptr<device_db::media::Source> MjpegSource(const device_db::media::SourceSettings& s) {
    mjpeg::Protocol protocol;
    auto source = protocol.GetMediaSource(s);
    EXPECT_TRUE(source);
    return source;
}

TEST(MjpegSource, GivenFfmpegServingEitherFraming_ThenTheFramesAreThoseFfmpegSent) {
    const std::string filter = "testsrc2=size=320x240:rate=25";
    const std::vector<std::string> expected = ExpectedMd5(filter, 8);
    ASSERT_EQ(8u, expected.size());
    const std::vector<std::string> input = {"-re", "-f", "lavfi", "-i", filter, "-c:v", "mjpeg",
                                            "-fflags", "+bitexact", "-flags:v", "+bitexact", "-f"};
    struct Case {
        const char* format;
        std::vector<std::string> extra;
    } cases[] = {{"mpjpeg", {}}, {"mpjpeg", {"-chunked_post", "0"}}, {"mjpeg", {}}};
    for (const Case& c : cases) {
        std::vector<std::string> args = input;
        args.push_back(c.format);
        kvtest::FfmpegServe camera(args, "/video.mjpg", c.extra);
        auto handler = boost::make_shared<RecordingHandler>();
        auto source = MjpegSource(SettingsFor(camera.Url()));
        source->Start(handler);
        EXPECT_TRUE(handler->WaitFor([&] { return handler->video >= 8; }, kvtest::Scaled(seconds(60))))
            << c.format << camera.Log();
        // A stream ended as asked is no failure (a stop cuts chunked reads
        // short in the middle of a chunk's size line).
        const size_t failures = handler->With([&] { return handler->errors.size(); });
        source->Stop();
        handler->With([&] {
            ASSERT_GE(handler->frames.size(), 8u);
            for (size_t i = 0; i < 8; ++i) EXPECT_EQ(expected[i], Md5Hex(handler->frames[i].data)) << c.format << i;
            for (size_t i = failures; i < handler->errors.size(); ++i)
                ADD_FAILURE() << c.format << ": " << handler->errors[i].message;
        });
    }
}

TEST(MjpegSource, GivenSnapshotUrl_ThenItIsAskedAgainAndEveryAnswerIsAFrame) {
    kvtest::RawHttpServer camera({{"HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                                   std::to_string(Jpeg().size()) + "\r\nConnection: close\r\n\r\n" + Jpeg()}});
    auto handler = boost::make_shared<RecordingHandler>();
    auto source = MjpegSource(SettingsFor("mjpeg://user:secret@127.0.0.1:" + std::to_string(camera.port()) + "/snap.jpg"));
    source->Start(handler);
    EXPECT_TRUE(handler->WaitFor([&] { return handler->video >= 3; }, kvtest::Scaled(seconds(30))));
    source->Stop();
    const int frames = handler->With([&] { return handler->video; });
    EXPECT_EQ(0u, handler->With([&] { return handler->errors.size(); }));
    EXPECT_NE(std::string::npos, camera.Requests().at(0).find("GET /snap.jpg HTTP/1.1"));
    // Stop has returned: nothing more arrives.
    EXPECT_EQ(frames, handler->With([&] { return handler->video; }));
}

TEST(MjpegSource, GivenRefusalsAndBrokenAnswers_ThenEachIsReportedOnceAndTheStreamResumes) {
    const std::string pic = Jpeg();
    const std::string good = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n\r\n" +
                             Part(pic, std::to_string(pic.size()));
    kvtest::RawHttpServer camera({
        {"HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n"},
        {"HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n"},
        {"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n"},
        {"HTTP/1.1 200 OK\r\n\r\n" + Part(pic, "0")},
        {good, true},
    });
    auto handler = boost::make_shared<RecordingHandler>();
    auto source = MjpegSource(SettingsFor("http://user:secret@127.0.0.1:" + std::to_string(camera.port()) + "/v"));
    source->Start(handler);
    EXPECT_TRUE(handler->WaitFor([&] { return handler->video >= 1; }, kvtest::Scaled(seconds(60))));
    source->Stop();
    handler->With([&] {
        // 401 twice is one report; each other failure one more.
        ASSERT_EQ(3u, handler->errors.size());
        EXPECT_EQ(device_db::media::SourceError::Credentials, handler->errors[0].code);
        EXPECT_NE(std::string::npos, handler->errors[0].message.find("401")) << handler->errors[0].message;
        EXPECT_NE(std::string::npos, handler->errors[1].message.find("503"));
        EXPECT_NE(std::string::npos, handler->errors[2].message.find("Content-Length is too small!"));
        for (const auto& e : handler->errors) {
            EXPECT_EQ(std::string::npos, e.message.find("secret")) << e.message;
            // The cause in plain words, as for every kind of camera.
            EXPECT_EQ(std::string::npos, e.message.find("127.0.0.1")) << e.message;
            EXPECT_TRUE(e.stopped) << e.message;  // no picture comes until the next attempt
        }
        EXPECT_EQ(Bytes(pic), handler->frames.at(0).data);
    });
}

TEST(MjpegSource, GivenWavAudioUrl_ThenOneSourcePlaysPicturesAndSoundAndSoundComesBackAfterItsServerDies) {
    kvtest::FfmpegServe video({"-re", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=10", "-c:v", "mjpeg", "-f", "mpjpeg"},
                              "/video");
    kvtest::FfmpegServe audio({"-re", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=16000", "-c:a", "pcm_s16le",
                               "-f", "wav"},
                              "/audio.wav");
    auto handler = boost::make_shared<RecordingHandler>();
    handler->keepData = false;
    auto source = MjpegSource(SettingsFor(video.Url(), audio.Url()));
    source->Start(handler);
    ASSERT_TRUE(handler->WaitFor([&] { return handler->video >= 5 && handler->audio >= 5; },
                                 kvtest::Scaled(seconds(60))))
        << video.Log() << audio.Log();
    handler->With([&] {
        ASSERT_EQ(2u, handler->params.size());
        for (const auto& p : handler->params)
            if (p.audio) {
                EXPECT_EQ(500, p.audio->codec);
                EXPECT_EQ(16000u, p.audio->sampleRate);
                EXPECT_EQ(1u, p.audio->channels);
            } else {
                EXPECT_EQ(7, p.video->codec);
            }
    });
    audio.Pause();
    const int before = handler->With([&] { return handler->audio; });
    audio.Resume();
    EXPECT_TRUE(handler->WaitFor([&] { return handler->audio > before + 20; }, kvtest::Scaled(seconds(60))));
    source->Stop();
    // A failure of the sound leaves the pictures' stream running; one of
    // the pictures stops it.
    handler->With([&] {
        for (const auto& e : handler->errors)
            EXPECT_EQ(e.message.find("/audio.wav") == std::string::npos, e.stopped) << e.message;
    });
}

}  // namespace
