// Readers and the reader loop over an encoded buffer: where a reading starts,
// which frames each reader sees, parameters before frames, cancellation, a
// reader that falls behind, and draining without waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <tuple>
#include <vector>
#include <thread>

#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <utils/time.h>

#include "cc_streams/media_reader.h"
#include "cc_streams/stream_allocator.h"
#include "stream_test_util.h"

using namespace cc_stream;
using MCB = utils::MediaCircularBuffer;

namespace {

struct ReaderTest : ::testing::Test {
    StreamAllocator allocator;
    std::shared_ptr<EncodedStream> stream = Make(MCB::Limits{1 << 20, 10});
    const st::Bytes bytes = st::Bytes(64, 1);

    std::shared_ptr<EncodedStream> Make(const MCB::Limits& limits) {
        auto s = std::make_shared<EncodedStream>(allocator.GetDispatcherBus(), "reader_test", limits);
        s->SetVideoStreamParams(8);
        s->SetVideoStreamResolution(Size{320, 240});
        return s;
    }
    void Video(int64_t t, bool key) { stream->WriteVideoFrame(bytes.data(), bytes.size(), key, t, 0); }
    void Audio(int64_t t) { stream->WriteAudioFrame(bytes.data(), bytes.size(), t, 0); }

    // Frames a loop hands over until it has seen `count`, as "v<time>" / "a<time>".
    template <class R>
    std::vector<std::string> Read(const std::shared_ptr<R>& reader, size_t count, bool* result = nullptr,
                                  int* params = nullptr) {
        std::vector<std::string> seen;
        int p = 0;
        const bool ok = ReaderLoop::Run<R>(
            "test", reader,
            [&](const typename R::MetaData&) {
                ++p;
                return ReaderLoop::Continue;
            },
            [&](const typename R::Position& pos) {
                const auto d = pos.GetData().data;
                seen.push_back((d.type == 0 ? "v" : "a") + std::to_string(d.frameTime));
                return seen.size() >= count ? ReaderLoop::Stop : ReaderLoop::Continue;
            },
            utils::BufferOffsetMs(0));
        if (result) *result = ok;
        if (params) *params = p;
        return seen;
    }
};

}  // namespace

TEST(ReaderWait, BacksOffAndThenRepeatsFiveMinutes) {
    std::vector<unsigned> steps;
    for (unsigned i = 0; i < 10; ++i) steps.push_back(ReaderWaitSeconds(i));
    EXPECT_EQ((std::vector<unsigned>{5, 5, 5, 10, 15, 30, 60, 300, 300, 300}), steps);
}

TEST_F(ReaderTest, CancelledBeforeTheLoopCallsNothing) {
    Video(1, true);
    auto reader = std::make_shared<MediaReaderVideo>(stream, nullptr);
    reader->Cancel();
    bool ok = false;
    int params = 0;
    EXPECT_TRUE(Read(reader, 1, &ok, &params).empty());
    EXPECT_TRUE(ok);
    EXPECT_EQ(0, params);
}

TEST_F(ReaderTest, VideoStartsOnNewestKeyFrameWithParametersFirst) {
    Video(100, true);
    Video(140, false);
    Audio(150);
    Video(200, true);
    Video(240, false);  // newest frame is not a key frame
    auto reader = std::make_shared<MediaReaderVideo>(stream, nullptr);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Audio(250);
        Video(280, false);
    });
    int params = 0;
    bool ok = false;
    EXPECT_EQ((std::vector<std::string>{"v200", "v240", "v280"}), Read(reader, 3, &ok, &params));
    writer.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(1, params);  // the first placement starts the session
}

// A frame written after the reader found nothing but before it subscribed
// signals nobody; the reader looks again after subscribing.
TEST_F(ReaderTest, FrameWrittenBeforeTheSubscriptionIsReadAtOnce) {
    struct Racing : MediaReaderVideo {
        using MediaReaderVideo::MediaReaderVideo;
        std::function<void()> onNoFrame;
        MoveResult NextPosition(Position& p) override {
            const MoveResult r = MediaReaderVideo::NextPosition(p);
            if (r == NoFrame && onNoFrame) {
                auto write = std::move(onNoFrame);
                onNoFrame = nullptr;
                write();
            }
            return r;
        }
    };
    Video(100, true);
    auto reader = std::make_shared<Racing>(stream, nullptr);
    MediaReaderVideo::Position pos;
    ASSERT_EQ(NewSession, reader->Update(pos, utils::BufferOffsetMs(0)));
    reader->onNoFrame = [&] { Video(140, false); };
    std::atomic<bool> returned(false);
    std::thread watchdog([&] {  // without the second look Next would sleep until cancelled
        if (!kvtest::WaitUntil([&] { return returned.load(); }, std::chrono::seconds(3))) reader->Cancel();
    });
    EXPECT_EQ(Moved, reader->Next(pos));
    returned = true;
    watchdog.join();
    EXPECT_EQ(140, pos.GetData().data.frameTime);
}

// A reader whose consumer lets the writers step: while it waits, each frame
// is handed on by the thread that wrote it, before the write returns; a new
// session goes back to the reader's own thread, and so do the loop's end (a
// Stop of the consumer, a cancel) and what a step threw.
TEST_F(ReaderTest, GivenAReaderThatLetsWritersStep_ThenFramesGoOnFromTheWritersThreadAndTheRestFromTheReaders) {
    struct Seen {
        std::string what;
        bool onWriter;
    };
    enum class End { kStop, kCancel, kThrow };
    for (End end : {End::kStop, End::kCancel, End::kThrow}) {
        SCOPED_TRACE(int(end));
        stream = Make(MCB::Limits{1 << 20, 10});
        Video(100, true);
        auto reader = std::make_shared<MediaReaderVideo>(stream, nullptr);
        reader->LetWritersStep();
        std::mutex lock;
        std::vector<Seen> seen;
        const std::thread::id writer = std::this_thread::get_id();
        auto note = [&](const std::string& what) {
            std::lock_guard<std::mutex> l(lock);
            seen.push_back({what, std::this_thread::get_id() == writer});
        };
        std::atomic<bool> ok(false), threw(false), done(false);
        std::thread loop([&] {
            try {
                ok = ReaderLoop::Run<MediaReaderVideo>(
                    "turns", reader,
                    [&](const MediaReaderVideo::MetaData&) {
                        note("params");
                        return ReaderLoop::Continue;
                    },
                    [&](const MediaReaderVideo::Position& p) {
                        const int64_t t = p.GetData().data.frameTime;
                        note("v" + std::to_string(t));
                        if (t == 400 && end == End::kThrow) throw std::runtime_error("consumer failed");
                        return t == 400 && end == End::kStop ? ReaderLoop::Stop : ReaderLoop::Continue;
                    },
                    utils::BufferOffsetMs(0));
            } catch (const std::exception&) {
                threw = true;
            }
            done = true;
        });
        // The reader's thread makes its turn before it takes the first
        // session's parameters: once "params" is seen under the lock, the
        // turn may be read from here.
        auto parked = [&] {
            return kvtest::WaitUntil(
                       [&] {
                           std::lock_guard<std::mutex> l(lock);
                           return !seen.empty();
                       },
                       std::chrono::seconds(10)) &&
                   kvtest::WaitUntil([&] { return reader->Turn() && reader->Turn()->Parked(); },
                                     std::chrono::seconds(10));
        };
        ASSERT_TRUE(parked());
        Video(140, false);
        Video(180, false);
        // Another picture size: a new session, which the reader's thread takes up.
        stream->SetVideoStreamResolution(Size{640, 480});
        Video(300, true);
        ASSERT_TRUE(parked());
        if (end == End::kCancel) {
            reader->Cancel();
        } else {
            Video(400, false);
        }
        ASSERT_TRUE(kvtest::WaitUntil([&] { return done.load(); }, std::chrono::seconds(10)));
        loop.join();
        std::lock_guard<std::mutex> l(lock);
        std::string order;
        for (const Seen& s : seen) order += s.what + (s.onWriter ? "@w " : "@r ");
        const std::string expected = std::string("params@r v100@r v140@w v180@w params@r v300@r ") +
                                     (end == End::kCancel ? "" : "v400@w ");
        EXPECT_EQ(expected, order);
        EXPECT_EQ(end == End::kThrow, threw.load());
        EXPECT_EQ(end != End::kThrow, ok.load());
    }
}

TEST_F(ReaderTest, UnionGivesBothInBufferOrderFromAKeyFrame) {
    Audio(90);
    Video(100, true);
    Audio(110);
    Video(140, false);
    Audio(150);
    auto reader = std::make_shared<MediaReaderUnion>(stream, nullptr);
    EXPECT_EQ((std::vector<std::string>{"v100", "a110", "v140", "a150"}), Read(reader, 4));
}

TEST_F(ReaderTest, AudioReaderWaitsWithoutAudioUntilCancelled) {
    Video(100, true);
    auto reader = std::make_shared<MediaReaderAudio>(stream, nullptr);
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Video(140, false);  // wakes the reader, which finds nothing for it
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        reader->Cancel();
    });
    bool ok = false;
    EXPECT_TRUE(Read(reader, 1, &ok).empty());
    canceller.join();
    EXPECT_TRUE(ok);
}

TEST_F(ReaderTest, RefusedParametersDropFramesAndEndTheLoop) {
    Video(100, true);
    Video(140, false);
    auto reader = std::make_shared<MediaReaderVideo>(stream, nullptr);
    int frames = 0;
    const bool ok = ReaderLoop::Run<MediaReaderVideo>(
        "test", reader, [](const MediaReaderVideo::MetaData&) { return ReaderLoop::Error; },
        [&](const MediaReaderVideo::Position&) {
            ++frames;
            return ReaderLoop::Continue;
        },
        utils::BufferOffsetMs(0));
    EXPECT_FALSE(ok);  // the next frame came without accepted parameters
    EXPECT_EQ(0, frames);
}

TEST_F(ReaderTest, DrainsWithoutWaiting) {
    Video(100, true);
    Video(140, false);
    Video(180, false);
    auto reader = std::make_shared<MediaReaderVideo>(stream, nullptr);
    MediaReaderVideo::Position pos;
    int frames = 0;
    const bool ok = ReaderLoop::RunExtended<MediaReaderVideo>(
        "drain", reader, pos, false, [](const MediaReaderVideo::MetaData&) { return ReaderLoop::Continue; },
        [&](const MediaReaderVideo::Position&) {
            ++frames;
            return ReaderLoop::Continue;
        },
        &ReaderLoop::StopOnNoFrame, &MediaReaderVideo::TryNext, utils::BufferFrameTime(0));
    EXPECT_TRUE(ok);
    EXPECT_EQ(3, frames);
    // Placed and accepted: new frames go straight to the frame callback.
    Video(220, false);
    frames = 0;
    int params = 0;
    ReaderLoop::RunExtended<MediaReaderVideo>(
        "drain", reader, pos, true,
        [&](const MediaReaderVideo::MetaData&) {
            ++params;
            return ReaderLoop::Continue;
        },
        [&](const MediaReaderVideo::Position&) {
            ++frames;
            return ReaderLoop::Continue;
        },
        &ReaderLoop::StopOnNoFrame, &MediaReaderVideo::TryNext, utils::BufferFrameTime(0));
    EXPECT_EQ(1, frames);
    EXPECT_EQ(0, params);
}

TEST_F(ReaderTest, ReaderLeftBehindJumpsToTheNewestKeyFrame) {
    kvtest::LogCapture log({"stream"});
    stream = Make(MCB::Limits{4096, 10});  // room for a few frames only
    const st::Bytes big(1000, 2);
    stream->WriteVideoFrame(big.data(), big.size(), true, 100, 0);
    auto reader = std::make_shared<MediaReaderVideo>(stream, nullptr);
    MediaReaderVideo::Position pos;
    std::vector<int64_t> times;
    int step = 0;
    const bool ok = ReaderLoop::RunWithStartPosition<MediaReaderVideo>(
        "slow", reader, pos, false, [](const MediaReaderVideo::MetaData&) { return ReaderLoop::Continue; },
        [&](const MediaReaderVideo::Position& p) {
            times.push_back(p.GetData().data.frameTime);
            if (step++ == 0) {  // while the consumer dawdles the ring turns over
                for (int i = 1; i <= 12; ++i)
                    stream->WriteVideoFrame(big.data(), big.size(), i % 4 == 0, 100 + i * 40, 0);
                return ReaderLoop::Continue;
            }
            return ReaderLoop::Stop;
        },
        utils::BufferOffsetMs(0));
    EXPECT_TRUE(ok);
    ASSERT_EQ(2u, times.size());
    EXPECT_EQ(100, times[0]);
    EXPECT_EQ(100 + 12 * 40, times[1]);  // the newest key frame
    EXPECT_TRUE(log.Contains("<ReaderLoop> Invalid position <slow>: timestamp: 100; write_time: "));
    EXPECT_TRUE(log.Contains("<ReaderLoop> Update position <slow>: timestamp: 580; write_time: "));
}

// Placed again with the caller's filter instead: past the oldest frame held,
// it goes on at the oldest key frame, and the loop says what it lost.
TEST_F(ReaderTest, ReaderLeftBehindWithAnAgainFilterGoesOnWhereItSays) {
    stream = Make(MCB::Limits{4096, 10});  // room for four frames
    const st::Bytes big(1000, 2);
    stream->WriteVideoFrame(big.data(), big.size(), true, 100, 0);
    auto reader = std::make_shared<MediaReaderVideo>(stream, nullptr);
    MediaReaderVideo::Position pos;
    std::vector<int64_t> times;
    std::vector<std::tuple<int64_t, int64_t, uint64_t>> lost;
    const bool ok = ReaderLoop::RunExtended<MediaReaderVideo>(
        "slow", reader, pos, false, [](const MediaReaderVideo::MetaData&) { return ReaderLoop::Continue; },
        [&](const MediaReaderVideo::Position& p) {
            times.push_back(p.GetData().data.frameTime);
            if (times.size() == 1)  // the ring turns over; it keeps 460 to 580, with keys at 500 and 580
                for (int i = 1; i <= 12; ++i)
                    stream->WriteVideoFrame(big.data(), big.size(), i % 2 == 0, 100 + i * 40, 0);
            return times.size() < 4 ? ReaderLoop::Continue : ReaderLoop::Stop;
        },
        &ReaderLoop::ContinueOnNoFrame, &MediaReaderVideo::Next, utils::BufferOffsetMs(0),
        utils::BufferOffsetMs(std::numeric_limits<uint32_t>::max()),
        [&](const MediaReaderVideo::MetaData& last, const MediaReaderVideo::MetaData& placed, uint64_t skipped) {
            lost.emplace_back(last.data.frameTime, placed.data.frameTime, skipped);
        });
    EXPECT_TRUE(ok);
    EXPECT_EQ(std::vector<int64_t>({100, 500, 540, 580}), times);
    // 140 to 460 passed over.
    EXPECT_EQ((std::vector<std::tuple<int64_t, int64_t, uint64_t>>{{100, 500, 9}}), lost);
}

// Left behind while the buffer holds no key frame to go on at (the camera's
// key frames were too large for it): the loop waits for the next frame
// instead of looking again at once, says so once, and goes on at the key
// frame that comes.
TEST_F(ReaderTest, ReaderLeftBehindWithNoKeyFrameHeldWaitsForOne) {
    kvtest::LogCapture log({"stream"});
    stream = Make(MCB::Limits{4096, 10});  // room for four frames
    const st::Bytes big(1000, 2);
    stream->WriteVideoFrame(big.data(), big.size(), true, 100, 0);
    struct Counting : MediaReaderVideo {
        using MediaReaderVideo::MediaReaderVideo;
        MoveResult UpdatePosition(Position& p, TimeFilter f) override {
            ++updates;
            return MediaReaderVideo::UpdatePosition(p, f);
        }
        std::atomic<int> updates{0};
    };
    auto reader = std::make_shared<Counting>(stream, nullptr);
    MediaReaderVideo::Position pos;
    std::vector<int64_t> times;
    std::thread camera;
    int placed = 0;  // the looks that placed the reader at its start
    const bool ok = ReaderLoop::RunWithStartPosition<MediaReaderVideo>(
        "starved", reader, pos, false, [](const MediaReaderVideo::MetaData&) { return ReaderLoop::Continue; },
        [&](const MediaReaderVideo::Position& p) {
            times.push_back(p.GetData().data.frameTime);
            if (times.size() > 1) return ReaderLoop::Stop;
            // The ring turns over with pictures only; the key frame comes
            // once the loop has found nothing to go on at.
            for (int i = 1; i <= 12; ++i) stream->WriteVideoFrame(big.data(), big.size(), false, 100 + i * 40, 0);
            placed = reader->updates.load();
            camera = std::thread([&] {
                EXPECT_TRUE(kvtest::WaitUntil([&] { return reader->updates.load() > placed; }));
                stream->WriteVideoFrame(big.data(), big.size(), true, 620, 0);
            });
            return ReaderLoop::Continue;
        },
        utils::BufferOffsetMs(0));
    camera.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(std::vector<int64_t>({100, 620}), times);
    EXPECT_EQ(2, reader->updates.load() - placed) << "one look before the key frame came, one after";
    EXPECT_EQ(1u, log.Count("<ReaderLoop> Invalid position <starved>")) << ::testing::PrintToString(log.Lines());
}

// The buffer emptied for a new picture size: a reader that had taken the
// last frame goes on with the new session and has lost nothing; one a frame
// behind is placed again at the new session's first frame and says it
// passed one over.
TEST_F(ReaderTest, ReaderAtANewSessionSaysWhatTheResetTookAway) {
    for (int behind : {0, 1}) {
        SCOPED_TRACE(behind);
        stream = Make(MCB::Limits{1 << 20, 10});
        const st::Bytes frame(100, 2);
        stream->WriteVideoFrame(frame.data(), frame.size(), true, 100, 0);
        auto reader = std::make_shared<MediaReaderVideo>(stream, nullptr);
        MediaReaderVideo::Position pos;
        std::vector<uint64_t> lost;
        std::vector<int64_t> times;
        ReaderLoop::RunExtended<MediaReaderVideo>(
            "resized", reader, pos, false, [](const MediaReaderVideo::MetaData&) { return ReaderLoop::Continue; },
            [&](const MediaReaderVideo::Position& p) {
                times.push_back(p.GetData().data.frameTime);
                if (times.size() == 1) {
                    for (int i = 1; i <= behind; ++i)
                        stream->WriteVideoFrame(frame.data(), frame.size(), false, 100 + 40 * i, 0);
                    // A new codec empties the buffer (a new size keeps it).
                    stream->SetVideoStreamParams(stream->GetVideoParams().codec == 8 ? 9 : 8);
                    stream->WriteVideoFrame(frame.data(), frame.size(), true, 200, 0);
                }
                return times.size() < 2 ? ReaderLoop::Continue : ReaderLoop::Stop;
            },
            &ReaderLoop::ContinueOnNoFrame, &MediaReaderVideo::Next, utils::BufferOffsetMs(0),
            utils::BufferOffsetMs(std::numeric_limits<uint32_t>::max()),
            [&](const MediaReaderVideo::MetaData&, const MediaReaderVideo::MetaData&, uint64_t skipped) {
                lost.push_back(skipped);
            });
        EXPECT_EQ(std::vector<int64_t>({100, 200}), times);
        EXPECT_EQ(behind ? std::vector<uint64_t>({1}) : std::vector<uint64_t>(), lost);
    }
}

namespace {
struct MuxerTest : ReaderTest {
    std::shared_ptr<EncodedStream> audio = [this] {
        auto s = std::make_shared<EncodedStream>(allocator.GetDispatcherBus(), "muxer_audio", MCB::Limits{1 << 20, 10});
        s->SetAudioStreamParams(AudioParams(101, 8000, 1, 2), {});
        return s;
    }();
    const int64_t base = utils::GetMonotonicTimeInMs() - 1000;
    void V(int64_t at, bool key) { stream->WriteVideoFrame(bytes.data(), bytes.size(), key, at, base + at); }
    void A(int64_t at) { audio->WriteAudioFrame(bytes.data(), bytes.size(), at, base + at); }

    AudioParams lastAudio;
    // Drains what can be handed out now.
    std::vector<std::string> Drain(const std::shared_ptr<MediaReaderMuxer>& reader, MediaReaderMuxer::Position& pos,
                                   bool accepted, int* params = nullptr) {
        std::vector<std::string> seen;
        ReaderLoop::RunExtended<MediaReaderMuxer>(
            "mux", reader, pos, accepted,
            [&](const MediaReaderMuxer::MetaData& m) {
                if (params) ++*params;
                EXPECT_EQ(8, m.video.codec);
                lastAudio = m.audio;
                return ReaderLoop::Continue;
            },
            [&](const MediaReaderMuxer::Position& p) {
                const auto d = p.GetData().data;
                seen.push_back((d.type == 0 ? "v" : "a") + std::to_string(d.frameTime));
                return ReaderLoop::Continue;
            },
            &ReaderLoop::StopOnNoFrame, &MediaReaderMuxer::TryNext, utils::BufferOffsetMs(0));
        return seen;
    }
};
}  // namespace

TEST_F(MuxerTest, MergesByWriteTimeFromAKeyFrame) {
    A(70);  // before the key frame: never handed out
    V(100, true);
    A(100);  // same write time as the key frame: after it, before later video
    A(120);
    V(140, false);
    A(160);  // later than the newest video: waits for it
    auto reader = std::make_shared<MediaReaderMuxer>(stream, audio, nullptr, nullptr, nullptr, nullptr, nullptr);
    MediaReaderMuxer::Position pos;
    int params = 0;
    EXPECT_EQ((std::vector<std::string>{"v100", "a100", "a120", "v140"}), Drain(reader, pos, false, &params));
    EXPECT_EQ(1, params);
    EXPECT_EQ(101, lastAudio.codec);  // the audio parameters come with the first placement
    V(200, false);
    EXPECT_EQ((std::vector<std::string>{"a160", "v200"}), Drain(reader, pos, true));
    // Audio parameters change: the next frame comes with the new merged session.
    audio->SetAudioStreamParams(AudioParams(101, 16000, 1, 2), {});
    A(210);
    V(240, false);
    params = 0;
    EXPECT_EQ((std::vector<std::string>{"a210", "v240"}), Drain(reader, pos, true, &params));
    EXPECT_EQ(1, params);
    EXPECT_EQ(16000u, lastAudio.sampleRate);
}

TEST_F(MuxerTest, VideoFlowsAloneWithoutAudio) {
    V(100, true);
    V(140, false);
    V(180, false);
    auto reader = std::make_shared<MediaReaderMuxer>(stream, audio, nullptr, nullptr, nullptr, nullptr, nullptr);
    MediaReaderMuxer::Position pos;
    EXPECT_EQ((std::vector<std::string>{"v100", "v140", "v180"}), Drain(reader, pos, false));
}

namespace {
// A sound worker that keeps the account of what it has finished with, driven
// by the test.
struct AccountedWorker : StreamConverterBase {
    explicit AccountedWorker(std::shared_ptr<EncodedStream> in) : input(std::move(in)) {}
    int64_t NewestInput() const override { return NewestAudioWriteTime(input.get()); }
    void Take(int64_t writeTime) { NoteTaken(writeTime); }
    std::shared_ptr<EncodedStream> input;
};
}  // namespace

// Converted sound is written once converted, with its source's write time: a
// picture with no sound after it waits for the sound written before it that
// the worker still has, and once the worker has it the two go out in write
// order. A picture waits only so long: a worker that falls behind does not
// hold the pictures up, and the sound it hands on after the picture went is
// left out (counted), never handed over out of write order.
TEST_F(MuxerTest, APictureWaitsForSoundItsWorkerStillConverts) {
    struct Case {
        const char* name;
        int64_t convertedAt;  // on the held clock: the worker writes the sound at 150
        std::vector<std::string> before, after;  // handed out before and after that
        uint64_t leftOut;
    };
    const Case cases[] = {
        {"worker catches up within the wait", MediaReaderMuxer::kAudioWaitMs / 2, {}, {"a150", "v180"}, 0},
        {"worker falls behind more than the wait", MediaReaderMuxer::kAudioWaitMs, {"v180"}, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        st::ClockShift clock;
        clock.Hold();
        auto pictures = Make(MCB::Limits{1 << 20, 10});
        auto converted =
            std::make_shared<EncodedStream>(allocator.GetDispatcherBus(), "muxer_audio", MCB::Limits{1 << 20, 10});
        converted->SetAudioStreamParams(AudioParams(101, 8000, 1, 2), {});
        auto source =
            std::make_shared<EncodedStream>(allocator.GetDispatcherBus(), "muxer_source", MCB::Limits{1 << 20, 10});
        source->SetAudioStreamParams(AudioParams(7, 8000, 1, 2), {});
        auto worker = std::make_shared<AccountedWorker>(source);
        const int64_t now = NowMs();
        auto video = [&](int64_t at, bool key, int64_t age) {
            pictures->WriteVideoFrame(bytes.data(), bytes.size(), key, at, now - age);
        };
        auto sound = [&](const std::shared_ptr<EncodedStream>& to, int64_t at, int64_t age) {
            to->WriteAudioFrame(bytes.data(), bytes.size(), at, now - age);
        };
        // The worker converts the sound: it is written with its source's write time.
        auto convert = [&](int64_t at, int64_t age) {
            sound(converted, at, age);
            worker->Take(now - age);
        };
        video(100, true, 100);
        sound(source, 110, 90);  // the camera's sound, not converted yet
        video(140, false, 60);
        auto reader =
            std::make_shared<MediaReaderMuxer>(pictures, converted, nullptr, nullptr, worker, nullptr, nullptr);
        MediaReaderMuxer::Position pos;
        EXPECT_EQ((std::vector<std::string>{"v100"}), Drain(reader, pos, false));
        convert(110, 90);
        EXPECT_EQ((std::vector<std::string>{"a110", "v140"}), Drain(reader, pos, true));

        sound(source, 150, 50);
        video(180, false, 20);
        EXPECT_TRUE(Drain(reader, pos, true).empty());
        clock.Set(c.convertedAt);
        EXPECT_EQ(c.before, Drain(reader, pos, true));
        convert(150, 50);
        EXPECT_EQ(c.after, Drain(reader, pos, true));
        EXPECT_EQ(c.leftOut, reader->LateSoundLeftOut());

        // Sound the worker keeps up with goes on in write order either way.
        sound(source, 200, 10 - c.convertedAt);
        convert(200, 10 - c.convertedAt);
        video(220, false, -c.convertedAt);
        EXPECT_EQ((std::vector<std::string>{"a200", "v220"}), Drain(reader, pos, true));
        EXPECT_EQ(c.leftOut, reader->LateSoundLeftOut());
    }
}

TEST_F(MuxerTest, AudioFrameWakesAWaitingReader) {
    V(100, true);
    auto reader = std::make_shared<MediaReaderMuxer>(stream, audio, nullptr, nullptr, nullptr, nullptr, nullptr);
    MediaReaderMuxer::Position pos;
    ASSERT_EQ(NewSession, reader->Update(pos, utils::BufferOffsetMs(0)));
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        V(140, false);
    });
    EXPECT_EQ(Moved, reader->Next(pos));  // woken by the video buffer
    writer.join();
    reader->SubscribeOnNewFrame();
    A(150);  // a frame of the audio buffer sets the same event
    EXPECT_TRUE(reader->WaitFor(5000));
}

// Frames written while a batched reader sleeps are all handed over at its
// next look, in order, and a Cancel drains what the buffer still holds
// before the reader ends.
TEST_F(ReaderTest, BatchedReaderLosesNoFrameBetweenItsLooksNorAtItsCancel) {
    auto reader = std::make_shared<MediaReaderVideo>(stream, nullptr);
    reader->SetBatchInterval(100);
    reader->SetDrainOnCancel(true);
    std::vector<int64_t> times;
    std::mutex lock;
    Video(1000, true);
    std::thread consumer([&] {
        ReaderLoop::Run<MediaReaderVideo>(
            "batched", reader, [](const EncodedStream::Meta&) { return ReaderLoop::Continue; },
            [&](const EncodedStream::Position& p) {
                std::lock_guard<std::mutex> l(lock);
                times.push_back(p.GetData().data.frameTime);
                return ReaderLoop::Continue;
            },
            utils::BufferOffsetMs(0));
    });
    const auto taken = [&] {
        std::lock_guard<std::mutex> l(lock);
        return times.size();
    };
    ASSERT_TRUE(kvtest::WaitUntil([&] { return taken() == 1; }));
    for (int64_t t = 1040; t < 1400; t += 40) Video(t, false);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return taken() == 10; }));
    for (int64_t t = 1400; t < 1600; t += 40) Video(t, false);
    reader->Cancel();
    consumer.join();
    std::vector<int64_t> expected;
    for (int64_t t = 1000; t < 1600; t += 40) expected.push_back(t);
    EXPECT_EQ(expected, times);
}
