// The memory demuxer: container bytes pushed from one thread, streams and
// packets reported from its reader thread.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "kvtest/log_capture.h"
#include "av_fixture.h"
#include "ffmpeg/demuxer_mem.h"
#include "mediacodec/media_codec.h"

namespace {

class Recorder : public CDemuxerMemCallback {
public:
    void OnVideoStream(int stream, int codec) override {
        std::lock_guard<std::mutex> l(m_);
        events.push_back("video " + std::to_string(stream) + " " + std::to_string(codec));
    }
    void OnAudioStream(int stream, int codec, AUDIO_FORMAT* f) override {
        {
            std::lock_guard<std::mutex> l(m_);
            events.push_back("audio " + std::to_string(stream) + " " + std::to_string(codec) + " " +
                             std::to_string(f->sampleRate) + "/" + std::to_string(f->channels) + "/" +
                             std::to_string(f->sampleFormat));
        }
        std::unique_lock<std::mutex> l(gateM_);
        blocked = true;
        gateCv_.wait(l, [this] { return open_; });
    }
    void OnPacket(DEMUXER_PACKET* p) override {
        std::lock_guard<std::mutex> l(m_);
        if (packets++ == 0)
            events.push_back("packet");
        bytes += p->size;
    }
    // Holds the reader thread in OnAudioStream until Open.
    void Close() {
        std::lock_guard<std::mutex> l(gateM_);
        open_ = false;
    }
    void Open() {
        std::lock_guard<std::mutex> l(gateM_);
        open_ = true;
        gateCv_.notify_all();
    }
    size_t Bytes() {
        std::lock_guard<std::mutex> l(m_);
        return bytes;
    }
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> l(m_);
        return events;
    }
    std::atomic<bool> blocked{false};

private:
    std::mutex m_;
    std::vector<std::string> events;
    size_t packets = 0;
    size_t bytes = 0;
    std::mutex gateM_;
    std::condition_variable gateCv_;
    bool open_ = true;
};

class DemuxerMemTest : public ::testing::Test {
protected:
    void SetUp() override {
        MediaCodec_Create(nullptr);
    }

    static std::string Bytes(const std::string& name, int rate, int channels, double seconds,
                             const std::vector<std::string>& encode) {
        return kvtest::ReadFile(avtest::MakeSine(name, rate, channels, seconds, encode));
    }
    kvtest::LogCapture capture_;
};

bool Feed(CDemuxerMemBase* d, const std::string& bytes, size_t chunk) {
    for (size_t pos = 0; pos < bytes.size(); pos += chunk)
        if (!d->WriteData(reinterpret_cast<const uint8_t*>(bytes.data()) + pos,
                          uint32_t(std::min(chunk, bytes.size() - pos))))
            return false;
    return true;
}

// Writes more than the storage holds, so it returns only after the reader
// has taken every byte written before.
void Drain(CDemuxerMemBase* d) {
    static const std::string tail(2 * SRSWBuffer::kStorageSize, '\0');
    EXPECT_TRUE(d->WriteData(reinterpret_cast<const uint8_t*>(tail.data()), uint32_t(tail.size())));
}

TEST_F(DemuxerMemTest, GivenWavBytesInChunks_ThenTheStreamComesFirstAndEveryByteArrives) {
    // FFmpeg's WAV reader looks 64 KiB ahead before it reports the stream
    // and reads past the data before the first packet; a live feed has no
    // end, so the packets come out when the run is destroyed. Trailing
    // zeros are what it reads past the data.
    std::string wav = Bytes("memdemux.wav", 8000, 1, 6.0, {"-ar", "8000", "-c:a", "pcm_s16le"});
    const size_t samples = 8000 * 2 * 6;
    Recorder r;
    CDemuxerMemBase* d = MediaCodec_DemuxerMem(1, &r);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(Feed(d, wav, 1000));
    Drain(d);
    d->Delete();
    EXPECT_EQ(r.Bytes(), samples);
    std::vector<std::string> events = r.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "audio 0 103 8000/1/2");
    EXPECT_EQ(events[1], "packet");
    EXPECT_TRUE(capture_.Contains("DemuxerThreadProc: FAILED to read next frame!"));
}

TEST_F(DemuxerMemTest, GivenOneWriteLargerThanTheStorage_ThenItReturnsOnceTheReaderCaughtUp) {
    std::string wav = Bytes("memdemux_big.wav", 48000, 2, 10.0, {"-ar", "48000", "-c:a", "pcm_s16le"});
    ASSERT_GT(wav.size(), 3 * SRSWBuffer::kStorageSize);
    Recorder r;
    CDemuxerMem d;
    EXPECT_FALSE(d.WriteData(reinterpret_cast<const uint8_t*>(wav.data()), 10));  // no run yet
    ASSERT_TRUE(d.Create("WAV format", &r));
    EXPECT_TRUE(d.WriteData(nullptr, 0));
    ASSERT_TRUE(d.WriteData(reinterpret_cast<const uint8_t*>(wav.data()), uint32_t(wav.size())));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return r.Bytes() == 48000u * 2 * 2 * 10; })) << r.Bytes();
    d.Destroy();
    EXPECT_FALSE(d.WriteData(reinterpret_cast<const uint8_t*>(wav.data()), 10));
}

TEST_F(DemuxerMemTest, GivenAsfWithMp3_ThenTheAudioStreamIsMp3) {
    std::string asf = Bytes("memdemux.asf", 44100, 2, 2.0, {"-ar", "44100", "-c:a", "libmp3lame", "-f", "asf"});
    Recorder r;
    CDemuxerMemBase* d = MediaCodec_DemuxerMem(2, &r);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(Feed(d, asf, 4096));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return r.Events().size() == 2; }));
    auto events = r.Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].rfind("audio 0 4 44100/2/", 0), 0u) << events[0];
    d->Delete();
}

TEST_F(DemuxerMemTest, GivenAnUnknownFormatOrBadHeader_ThenTheRunEndsAndWritesAreRefused) {
    uint8_t junk[4096];
    for (size_t i = 0; i < sizeof(junk); ++i)
        junk[i] = uint8_t(i * 73 + 5);
    Recorder r;
    CDemuxerMemBase* unknown = MediaCodec_DemuxerMem(3, &r);
    ASSERT_NE(unknown, nullptr);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return !unknown->WriteData(junk, 16); }));
    EXPECT_TRUE(capture_.Contains("FfmpegDemuxer::Create: FindInFormat(unknown) FAILED!"));
    EXPECT_TRUE(capture_.Contains("DemuxerThreadProc: FAILED to create ffmpeg demuxer!"));
    unknown->Delete();

    CDemuxerMemBase* wav = MediaCodec_DemuxerMem(1, &r);
    ASSERT_NE(wav, nullptr);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return !wav->WriteData(junk, sizeof(junk)); }));
    EXPECT_TRUE(capture_.Contains("DemuxerThreadProc: FAILED to open demuxer stream!"));
    EXPECT_TRUE(r.Events().empty());
    wav->Delete();

    // A truncated header: destroying the waiting reader ends the run.
    std::string real = Bytes("memdemux.wav", 8000, 1, 6.0, {"-ar", "8000", "-c:a", "pcm_s16le"});
    CDemuxerMem half;
    ASSERT_TRUE(half.Create("WAV format", &r));
    ASSERT_TRUE(half.WriteData(reinterpret_cast<const uint8_t*>(real.data()), 20));
    half.Destroy();
    EXPECT_TRUE(r.Events().empty());
}

TEST_F(DemuxerMemTest, GivenAProducerWaitingForSpace_WhenDestroyed_ThenItsWriteReturnsFalse) {
    std::string wav = Bytes("memdemux_big.wav", 48000, 2, 10.0, {"-ar", "48000", "-c:a", "pcm_s16le"});
    Recorder r;
    r.Close();  // the reader stops in the stream announcement
    CDemuxerMem d;
    ASSERT_TRUE(d.Create("WAV format", &r));
    std::atomic<int> result{-1};
    std::thread producer([&] { result = d.WriteData(reinterpret_cast<const uint8_t*>(wav.data()), uint32_t(wav.size())); });
    ASSERT_TRUE(kvtest::WaitUntil([&] { return r.blocked.load(); }));
    std::thread destroyer([&] { d.Destroy(); });
    EXPECT_TRUE(kvtest::WaitUntil([&] { return result.load() != -1; }));
    EXPECT_EQ(result.load(), 0);
    r.Open();
    producer.join();
    destroyer.join();
    // The object takes a new run afterwards, and a second Create ends the first.
    Recorder r2;
    ASSERT_TRUE(d.Create("WAV format", &r2));
    ASSERT_TRUE(d.Create("WAV format", &r2));
    std::string small = Bytes("memdemux.wav", 8000, 1, 6.0, {"-ar", "8000", "-c:a", "pcm_s16le"});
    ASSERT_TRUE(Feed(&d, small, 3000));
    Drain(&d);
    d.Destroy();
    EXPECT_EQ(r2.Bytes(), 96000u);
}

TEST_F(DemuxerMemTest, GivenAFile_ThenReadDataProcReadsFromItsStart) {
    std::string path = mctest::WorkDir() + "/readdata.bin";
    kvtest::WriteFile(path, "abcdef");
    uint8_t buf[4];
    EXPECT_EQ(ReadDataProc(const_cast<char*>(path.c_str()), buf, 4), 4);
    EXPECT_EQ(ReadDataProc(const_cast<char*>(path.c_str()), buf, 4), 4);
    EXPECT_EQ(buf[0], 'a');
    std::string missing = path + ".missing";
    EXPECT_EQ(ReadDataProc(const_cast<char*>(missing.c_str()), buf, 4), -1);
}

}  // namespace
