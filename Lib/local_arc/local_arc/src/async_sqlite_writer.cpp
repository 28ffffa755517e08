#include <cerrno>
#include <cstring>

#include <utils/log_limit.h>
#include <utils/time.h>
#include <video_archive/logging.h>

#include "async_sqlite_io.h"

namespace async_sqlite {
namespace {

#define WR_LOG(severity, op) ORV_LOG(archive, ::orvlog::severity) << "<async_sqlite_writer> " << op << ": "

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
        if (static_cast<uint32_t>(frame.id) > 1) {
            WR_LOG(Warning, "Write") << "unsupported frame id: " << static_cast<int>(frame.id);
            return video_arch2::Error();
        }
        local_arc::DataFrameStream streams[2];
        streams[0].data = const_cast<unsigned char*>(frame.data);
        streams[0].size = static_cast<int32_t>(frame.dataSize);
        streams[0].type = frame.id;
        unsigned char composition[4];
        const bool composed = frame.id == video_arch2::kVideoFrameId && frame.composition != 0;
        if (composed) {
            local_arc::PutLe<int32_t>(composition, frame.composition);
            streams[1] = local_arc::DataFrameStream{composition, 4, local_arc::kCompositionStreamType};
        }
        local_arc::DataFrame dataFrame;
        dataFrame.streams = streams;
        dataFrame.streamCount = composed ? 2 : 1;
        dataFrame.isKey = frame.key;
        dataFrame.timestamp = frame.time;
        dataFrame.type = frame.id;
        dataFrame.maxStepMs = frame.maxStepMs;
        std::string error;
        int err = 0;
        long long failures = 0;
        bool logFailure = false, logRecovery = false, skipped = false;
        int64_t grown = 0;
        boost::shared_ptr<AsyncSqliteRecStore> archive = archive_.lock();
        {
            utils::LockGuard<utils::ThreadMutex> g(mutex_);
            try {
                std::string full;
                if (archive && !archive->HasRoomToWrite(&full)) throw local_arc::OutputVideoStreamError(full, ENOSPC);
                const uint64_t skippedBefore = stream_->SkippedVideoFrames();
                stream_->WriteFrame(dataFrame, nullptr);
                // A picture left out until the next key frame was not written.
                skipped = stream_->SkippedVideoFrames() != skippedBefore;
            } catch (const local_arc::OutputVideoStreamError& e) {
                error = e.what();
                err = e.Errno();
            } catch (const utils::OpenFileError& e) {
                error = e.what();
                err = e.OpenErrno();
            } catch (const std::exception& e) {
                error = e.what();
                err = errno;
            }
            if (!error.empty()) {
                // Frames after a lost one cannot be decoded: the fragment ends
                // here and the next one begins at a key frame.
                try {
                    stream_->FinishFragment();
                } catch (const std::exception&) {
                }
                // One line per burst of failures, not one per frame.
                const long long now = utils::GetMonotonicTimeInMs();
                failures = ++failures_;
                logFailure = failures == 1 || now - lastErrorLogMs_ >= kErrorLogPeriodMs;
                if (logFailure) lastErrorLogMs_ = now;
            } else if (failures_ && !skipped) {
                failures = failures_;
                failures_ = 0;
                logRecovery = true;
            }
            const int64_t open = stream_->OpenFragmentBytes();
            grown = open - counted_;
            counted_ = open;
        }
        if (archive && grown) archive->AddOpenSize(grown);
        if (error.empty()) {
            if (logRecovery) WR_LOG(Info, "Write") << "writing works again after " << failures << " failed frames";
            if (archive && !skipped) archive->ReportWriteResult(true, std::string(), 0);
            return video_arch2::Error();
        }
        if (err) error += std::string(": ") + std::strerror(err);
        if (archive) error = archive->ReportWriteResult(false, error, err);
        uint64_t held = 0;
        if (logFailure && (failures > 1 || WriteFailureLogs().Allow(WithoutFragmentName(error), &held)))
            WR_LOG(Error, "Write") << "write frame error: " << error << " (" << failures << " frames failed so far)"
                                   << utils::LogRepeats(held);
        return video_arch2::Error(video_arch2::kFailed, std::string());
    }

    uint64_t SkippedVideoFrames() const override {
        utils::LockGuard<utils::ThreadMutex> g(mutex_);
        return stream_->SkippedVideoFrames();
    }

    int64_t KeptVideoFrames() const override {
        utils::LockGuard<utils::ThreadMutex> g(mutex_);
        return stream_->KeptVideoFrames();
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
