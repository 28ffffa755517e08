// The reader factory's choices on real media, one row per case: a camera's
// own video read directly, video and audio of one buffer, video decoded,
// video decoded and encoded again, audio decoded and encoded again, and a
// camera that delivers pictures (the animation source) converted, read as
// the server encodes it when no video is asked for, or read as pictures.
// Sources: files made by ffmpeg and the animation source, played through the
// driver registry.
#include <gtest/gtest.h>

#include <device_db/vid_file_demux/file_source.h>
#include <kvtest/log_capture.h>
#include <mediacodec/media_codec.h>

#include "cc_streams/media_reader_manager.h"
#include "cc_streams/stream_worker_pools.h"
#include "reader_test_util.h"
#include "stream_test_util.h"

using namespace cc_stream;

namespace {

utils::StreamId Cam(int n) { return utils::StreamId(utils::EntityId(Json::Value(n))); }

struct Row {
    const char* name;
    int camera;  // 1: H.264 file, 2: H.264 + A-law file, 3: animation (pictures)
    bool pictures;  // a reader of decoded pictures
    int videoCodec;  // -1: no video request
    int width, height;
    int audioCodec;  // -1: no audio request
    const char* reader;  // expected class
    const char* pipe;  // the "use video" line's counts
    int outWidth, outHeight;
    int outAudio;  // audio codec the reader hands over; -1 none
};

const Row kRows[] = {
    {"direct", 1, false, 8, 0, 0, -1, "cc_stream::MediaReaderVideo", "encoder = 0, decoder = 0", 352, 288, -1},
    {"direct with audio", 2, false, -1, 0, 0, -1, "cc_stream::MediaReaderUnion", "encoder = 0, decoder = 0", 352, 288, 101},
    {"decode", 1, true, -1, 0, 0, -1, "cc_stream::MediaReaderRawVideo", "", 352, 288, -1},
    {"decode + convert", 2, false, 8, 160, 120, -1, "cc_stream::MediaReaderMuxer", "encoder = 1, decoder = 1", 160, 120, 101},
    {"audio decode + convert", 2, false, 8, 0, 0, 3, "cc_stream::MediaReaderMuxer", "encoder = 0, decoder = 0", 352, 288, 3},
    {"pictures, no request", 3, false, -1, 0, 0, -1, "cc_stream::MediaReaderVideo", "encoder = 1, decoder = 0", 320, 240, -1},
    {"pictures convert", 3, false, 8, 160, 120, -1, "cc_stream::MediaReaderVideo", "encoder = 1, decoder = 0", 160, 120, -1},
    {"pictures read", 3, true, -1, 0, 0, -1, "cc_stream::MediaReaderRawVideo", "", 320, 240, -1},
};

std::string SceneFile(const std::string& text) {
    const std::string path = flvtest::WorkDir() + "/matrix_scene.json";
    kvtest::WriteFile(path, text);
    return path;
}

struct ReaderMatrix : ::testing::Test {
    static void SetUpTestSuite() {
        MediaCodec_Create(nullptr);
        const std::string video = flvtest::Make(
            "matrix_video.mp4", {"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25", "-t", "2", "-c:v", "libx264",
                                 "-g", "10", "-bf", "0", "-f", "mp4"});
        const std::string both = flvtest::Make(
            "matrix_both.mkv", {"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25", "-f", "lavfi", "-i",
                                "sine=frequency=440:sample_rate=8000", "-t", "2", "-c:v", "libx264", "-g", "10", "-bf",
                                "0", "-c:a", "pcm_alaw", "-f", "matroska"});
        vid_file_demux::SetMediaRoot(flvtest::WorkDir());
        urls_ = {"file://" + video, "file://" + both,
                 "animation://" + SceneFile(R"({"size": [320, 240], "objects": [
                     {"position": [40, 40], "size": [20, 20], "color": [200, 0, 0],
                      "actions": [{"action": "motion", "durationSec": 1, "position": [280, 200]}]}]})")};
    }
    static void TearDownTestSuite() { vid_file_demux::SetMediaRoot(std::string()); }
    static std::vector<std::string> urls_;
};
std::vector<std::string> ReaderMatrix::urls_;

}  // namespace

TEST_F(ReaderMatrix, EveryRowOnRealMedia) {
    st::Core core;
    StreamDecoderManager decoders;
    StreamConverterManager converters;
    MediaReaderManager readers(core.streams, std::make_shared<PoolTranscoder>(decoders, converters, core.bus));
    std::vector<boost::shared_ptr<MediaStreamClient>> running;
    for (int c = 1; c <= 3; ++c) {
        auto stream = core.Add(Cam(c), STREAM_QUALITY_HIGH, urls_[c - 1]);
        ASSERT_TRUE(stream) << urls_[c - 1];
        running.push_back(stream->AddClient());
        // A camera is chosen from once it has shown a picture.
        ASSERT_TRUE(kvtest::WaitUntil([&] { return stream->GetLastSavedVideoParams().width > 0; })) << c;
    }

    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        kvtest::LogCapture log({"stream"});
        const StreamKey key(Cam(row.camera), STREAM_QUALITY_HIGH);
        boost::optional<VideoOutputConvertedParams> video;
        if (row.videoCodec != -1) {
            video.emplace();
            video->codec = row.videoCodec;
            video->width = row.width;
            video->height = row.height;
            video->fps = 10;
            video->bitrate = 256;
        }
        boost::optional<AudioOutputEncodedParams> audio;
        if (row.audioCodec != -1) {
            audio.emplace();
            audio->codec = row.audioCodec;
            audio->format = AUDIO_FORMAT{16000, 1, 0};
            audio->bitRate = 32000;
        }
        std::vector<rt::Seen> seen;
        std::string cls;
        if (row.pictures) {
            auto reader = readers.GetVideoRawReader(key, false);
            if (reader) {
                cls = reader->ReaderClassName();
                rt::LoopThread<MediaReaderRaw> loop(reader);
                EXPECT_TRUE(kvtest::WaitUntil([&] { return loop.Count() >= 10; }));
                seen = loop.Frames();
            }
        } else {
            auto reader = readers.GetEncodedReader(key, video, audio, ZoomControl());
            if (reader) {
                cls = reader->ReaderClassName();
                rt::LoopThread<MediaReader<EncodedStream>> loop(reader);
                auto enough = [&] {
                    size_t v = 0, a = 0;
                    for (const rt::Seen& s : loop.Frames()) (s.type == 0 ? v : a)++;
                    return v >= 10 && (row.outAudio == -1 || a >= 5);
                };
                EXPECT_TRUE(kvtest::WaitUntil(enough, std::chrono::seconds(20)));
                seen = loop.Frames();
            }
        }
        EXPECT_EQ(row.reader, cls);
        if (*row.pipe) {
            EXPECT_TRUE(log.Contains(std::string("use video, ") + row.pipe)) << row.pipe;
        }
        ASSERT_FALSE(seen.empty());
        EXPECT_TRUE(seen.front().key && seen.front().type == 0) << "the first frame is a video key frame";
        int64_t lastWrite = 0;
        size_t audioFrames = 0;
        for (const rt::Seen& s : seen) {
            EXPECT_LE(lastWrite, s.writeTime) << "handed over in write order";
            lastWrite = s.writeTime;
            if (s.type == 1) {
                ++audioFrames;
                EXPECT_EQ(row.outAudio, s.audioCodec);
                continue;
            }
            EXPECT_EQ(row.outWidth, s.width);
            EXPECT_EQ(row.outHeight, s.height);
        }
        EXPECT_EQ(row.outAudio != -1, audioFrames > 0);
        if (row.outAudio != -1) {
            EXPECT_TRUE(log.Contains(std::string("use audio, encoder = ") + (row.audioCodec != -1 ? "1" : "0")));
        }
    }
}
