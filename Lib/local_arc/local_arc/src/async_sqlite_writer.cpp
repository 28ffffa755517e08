#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <utils/log_limit.h>
#include <utils/time.h>
#include <video_archive/logging.h>

#include "async_sqlite_io.h"

namespace async_sqlite {
namespace {

#define WR_LOG(severity, op) \
    ORV_LOG(archive, ::orvlog::severity) << ::orvlog::PartAndOperation(::orvlog::severity, "async_sqlite_writer", op)

const long long kErrorLogPeriodMs = 10000;

// Each fragment has a writer of its own, and while an archive folder cannot be
// written every camera makes a new fragment at each key frame: its first
// failure is limited across them, by the error without the fragment's name
// (the camera's folder and the cause stay in it).
utils::LogLimits& WriteFailureLogs() {
    static utils::LogLimits* logs = new utils::LogLimits;  // outlives the writers of static lifetime
    return *logs;
}

std::string WithoutFragmentName(std::string error) {
    const std::string::size_type slash = error.rfind('/');
    if (slash == std::string::npos) return error;
    const std::string::size_type end = error.find(':', slash);
    error.erase(slash + 1, end == std::string::npos ? std::string::npos : end - slash - 1);
    return error;
}

class AsyncSqliteOutputStream : public video_arch2::AbstractOutputStream {
public:
    AsyncSqliteOutputStream(const boost::shared_ptr<local_arc::OutputVideoStream>& stream,
                            const boost::weak_ptr<AsyncSqliteRecStore>& archive)
        : stream_(stream), archive_(archive) {}
    // The open fragment is committed with the stream; it leaves the open count.
    ~AsyncSqliteOutputStream() override {
        boost::shared_ptr<AsyncSqliteRecStore> archive = archive_.lock();
        if (archive && counted_) archive->AddOpenSize(-counted_);
    }

    video_arch2::Error Write(const video_arch2::ArchiveFrame& frame) override {
        video_arch2::Error result;
        bool skipped = false;
        WriteBatch(&frame, 1, &result, &skipped);
        return result;
    }

    // One batch of the fragment writer for the frames that go on in a row
    // (their records in one writev, their index entries in one write); a
    // frame that fails is handled as a failed Write of it alone, and the
    // frames after it make a batch of their own.
    void WriteBatch(const video_arch2::ArchiveFrame* frames, size_t count, video_arch2::Error* results,
                    bool* skipped) override {
        if (count == 0) return;
        // The frames as the fragment writer takes them, with the room for
        // their streams.
        struct Prepared {
            local_arc::DataFrameStream streams[2];
            unsigned char composition[4];
            local_arc::DataFrame frame;
            bool supported;
        };
        std::vector<Prepared> prepared(count);
        for (size_t i = 0; i < count; ++i) {
            const video_arch2::ArchiveFrame& f = frames[i];
            Prepared& p = prepared[i];
            skipped[i] = false;
            p.supported = static_cast<uint32_t>(f.id) <= 1;
            if (!p.supported) continue;
            p.streams[0].data = const_cast<unsigned char*>(f.data);
            p.streams[0].size = static_cast<int32_t>(f.dataSize);
            p.streams[0].type = f.id;
            const bool composed = f.id == video_arch2::kVideoFrameId && f.composition != 0;
            if (composed) {
                local_arc::PutLe<int32_t>(p.composition, f.composition);
                p.streams[1] = local_arc::DataFrameStream{p.composition, 4, local_arc::kCompositionStreamType};
            }
            p.frame.streams = p.streams;
            p.frame.streamCount = composed ? 2 : 1;
            p.frame.isKey = f.key;
            p.frame.timestamp = f.time;
            p.frame.type = f.id;
            p.frame.maxStepMs = f.maxStepMs;
        }
        // What each frame came to, told outside the lock in their order.
        struct Outcome {
            std::string error;
            int err = 0;
            long long failures = 0;
            bool logFailure = false;
            bool logRecovery = false;
        };
        std::vector<Outcome> outcomes(count);
        int64_t grown = 0;
        boost::shared_ptr<AsyncSqliteRecStore> archive = archive_.lock();
        {
            utils::LockGuard<utils::ThreadMutex> g(mutex_);
            std::vector<size_t> given;  // the batch's frames, by their number in it
            for (size_t i = 0; i < count;) {
                given.clear();
                size_t failedAt = count;
                Outcome failure;
                size_t j = i;
                // The frame the writer says failed (the one it was given last when it cannot say).
                const auto failedFrame = [&] {
                    const size_t done = stream_->BatchFramesDone();
                    return done < given.size() ? given[done] : std::min(j, count - 1);
                };
                try {
                    stream_->BeginBatch();
                    std::string full;
                    for (; j < count; ++j) {
                        if (!prepared[j].supported) continue;
                        if (archive && !archive->HasRoomToWrite(&full)) break;
                        given.push_back(j);
                        const uint64_t skippedBefore = stream_->SkippedVideoFrames();
                        stream_->WriteFrame(prepared[j].frame, nullptr);
                        // A picture left out until the next key frame was not written.
                        skipped[j] = stream_->SkippedVideoFrames() != skippedBefore;
                    }
                    stream_->EndBatch();
                    if (j < count) {
                        failedAt = j;
                        failure.error = full;
                        failure.err = ENOSPC;
                    }
                } catch (const local_arc::OutputVideoStreamError& e) {
                    failedAt = failedFrame();
                    failure.error = e.what();
                    failure.err = e.Errno();
                } catch (const utils::OpenFileError& e) {
                    failedAt = failedFrame();
                    failure.error = e.what();
                    failure.err = e.OpenErrno();
                } catch (const std::exception& e) {
                    failedAt = failedFrame();
                    failure.error = e.what();
                    failure.err = errno;
                }
                // The frames before the failed one were taken.
                for (; i < failedAt; ++i) {
                    if (!prepared[i].supported || skipped[i] || !failures_) continue;
                    outcomes[i].failures = failures_;
                    outcomes[i].logRecovery = true;
                    failures_ = 0;
                }
                if (failedAt == count) break;
                // Frames after a lost one cannot be decoded: the fragment ends
                // here and the next one begins at a key frame.
                try {
                    stream_->FinishFragment();
                } catch (const std::exception&) {
                }
                skipped[failedAt] = false;
                // One line per burst of failures, not one per frame.
                const long long now = utils::GetMonotonicTimeInMs();
                failure.failures = ++failures_;
                failure.logFailure = failure.failures == 1 || now - lastErrorLogMs_ >= kErrorLogPeriodMs;
                if (failure.logFailure) lastErrorLogMs_ = now;
                outcomes[failedAt] = std::move(failure);
                i = failedAt + 1;
            }
            const int64_t open = stream_->OpenFragmentBytes();
            grown = open - counted_;
            counted_ = open;
        }
        if (archive && grown) archive->AddOpenSize(grown);
        for (size_t i = 0; i < count; ++i) {
            Outcome& o = outcomes[i];
            if (!prepared[i].supported) {
                WR_LOG(Warning, "Write") << "unsupported frame id: " << static_cast<int>(frames[i].id);
                results[i] = video_arch2::Error();
                continue;
            }
            if (o.error.empty()) {
                if (o.logRecovery)
                    WR_LOG(Info, "Write") << "writing works again after " << o.failures << " failed frames";
                if (archive && !skipped[i]) archive->ReportWriteResult(true, std::string(), 0);
                results[i] = video_arch2::Error();
                continue;
            }
            std::string error = o.error;
            if (o.err) error += std::string(": ") + std::strerror(o.err);
            if (archive) error = archive->ReportWriteResult(false, error, o.err);
            uint64_t held = 0;
            if (o.logFailure && (o.failures > 1 || WriteFailureLogs().Allow(WithoutFragmentName(error), &held)))
                // The camera's record says it at error level, with the camera's name.
                WR_LOG(Warning, "Write") << "write frame error: " << error << " (" << o.failures
                                       << " frames failed so far)" << utils::LogRepeats(held);
            results[i] = video_arch2::Error(video_arch2::kFailed, std::string());
        }
    }

    uint64_t SkippedVideoFrames() const override {
        utils::LockGuard<utils::ThreadMutex> g(mutex_);
        return stream_->SkippedVideoFrames();
    }

    int64_t KeptVideoFrames() const override {
        utils::LockGuard<utils::ThreadMutex> g(mutex_);
        return stream_->KeptVideoFrames();
    }

    int64_t LastKeptFrameTime() const override {
        utils::LockGuard<utils::ThreadMutex> g(mutex_);
        return stream_->LastKeptFrameTime();
    }

    int64_t FragmentEndsBy() const override {
        utils::LockGuard<utils::ThreadMutex> g(mutex_);
        return stream_->OpenFragmentEndsBy();
    }

    video_arch2::Error SetFragmentEnd(unsigned delayMs) override {
        try {
            utils::LockGuard<utils::ThreadMutex> g(mutex_);
            stream_->SetDeferredEndFragmentMarker(static_cast<int32_t>(delayMs));
        } catch (const std::exception& e) {
            WR_LOG(Error, "SetFragmentEnd") << "set delayed close error: " << e.what();
            return video_arch2::Error(video_arch2::kFailed, std::string());
        }
        return video_arch2::Error();
    }

    video_arch2::Error SetFragmentEndAt(unsigned delayMs, int64_t frameTime) override {
        try {
            utils::LockGuard<utils::ThreadMutex> g(mutex_);
            stream_->SetDeferredEndFragmentMarkerAt(static_cast<int32_t>(delayMs), frameTime);
        } catch (const std::exception& e) {
            WR_LOG(Error, "SetFragmentEndAt") << "set delayed close error: " << e.what();
            return video_arch2::Error(video_arch2::kFailed, std::string());
        }
        return video_arch2::Error();
    }

private:
    boost::shared_ptr<local_arc::OutputVideoStream> stream_;
    boost::weak_ptr<AsyncSqliteRecStore> archive_;
    mutable utils::ThreadMutex mutex_;
    long long failures_ = 0;
    long long lastErrorLogMs_ = 0;
    int64_t counted_ = 0;  // what the archive's open count holds of this stream
};

class AsyncSqliteRecStoreWriter : public video_arch2::AbstractRecStoreWriter {
public:
    explicit AsyncSqliteRecStoreWriter(const boost::weak_ptr<AsyncSqliteRecStore>& archive) : archive_(archive) {}

    boost::shared_ptr<video_arch2::AbstractOutputStream> CreateFragment(
        int streamId, int quality, const video_arch2::CodecInfo& codec) override {
        boost::shared_ptr<AsyncSqliteRecStore> archive = archive_.lock();
        if (!archive) return boost::shared_ptr<video_arch2::AbstractOutputStream>();
        try {
            local_arc::VideoFragmentSettings settings;
            settings.width = codec.width;
            settings.height = codec.height;
            settings.videoCodecType = codec.videoCodecType;
            settings.audioCodecType = codec.audioCodecType;
            settings.audioSampleRate = codec.audioSampleRate;
            settings.audioChannels = codec.audioChannels;
            settings.quality = quality;
            const RecStoreSettings& s = archive->GetSettings();
            boost::shared_ptr<local_arc::OutputVideoStream> stream(new local_arc::OutputVideoStream(
                streamId, quality, codec.streamCount, s.maxFragmentDuration * 1000,
                static_cast<int64_t>(s.maxFragmentSize) * 1048576, s.maxFragmentFileCount, archive->GetFileManager(),
                archive->GetDataQueue(), local_arc::OutputVideoStream::CommitCallback(), archive->GetFlusher()));
            stream->InitiateFragment(settings, nullptr, 0);
            return boost::shared_ptr<video_arch2::AbstractOutputStream>(new AsyncSqliteOutputStream(stream, archive_));
        } catch (const std::exception& e) {
            archive->MendFolder();
            WR_LOG(Error, "CreateFragment") << "create fragment error: " << e.what();
            return boost::shared_ptr<video_arch2::AbstractOutputStream>();
        }
    }

private:
    boost::weak_ptr<AsyncSqliteRecStore> archive_;
};

}  // namespace

boost::shared_ptr<video_arch2::AbstractRecStoreWriter> MakeWriter(const boost::weak_ptr<AsyncSqliteRecStore>& archive) {
    return boost::shared_ptr<video_arch2::AbstractRecStoreWriter>(new AsyncSqliteRecStoreWriter(archive));
}

}  // namespace async_sqlite
