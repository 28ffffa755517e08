#include "local_arc/output_video_stream.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <climits>

#include <sys/uio.h>
#include <unistd.h>

#include <json/writer.h>
#include <utils/time.h>
#include <video_archive/logging.h>

#include "local_arc/operation_profiler.h"

namespace local_arc {
namespace {

typedef DatabaseManager::Record Record;
using utils::file_ops::File;

const long long kSyncPeriodMs = 1000;
const int kMaxSkippedIds = 1000;
// One writev of a batch stays well below what the kernel writes in one call.
const int64_t kMaxGatheredWrite = 1LL << 30;

const char* FrameTypeName(int32_t type) { return type == 0 ? "video" : "audio"; }

// The most one write puts into the file: the page cache takes a write's
// pages in folios as large as the write, each zeroed whole before the bytes
// are copied in. A 4K or 8K camera's key frame, written in one call, went
// into folios of 2 MiB zeroed out of the caches, seven times the zeroing
// of the same bytes in pieces of this size.
const size_t kWritePiece = 256 * 1024;

// Writes the parts in order, in calls of at most kWritePiece bytes; the
// bytes that reached the file (fewer when a call wrote less), or -1 when the
// first call failed (errno says why).
ssize_t WriteInPieces(int fd, const iovec* parts, int count) {
    std::vector<iovec> piece;
    piece.reserve(static_cast<size_t>(std::min(count, IOV_MAX)));
    ssize_t total = 0;
    int at = 0;
    size_t offset = 0;  // of the bytes of parts[at] written
    while (at < count) {
        piece.clear();
        size_t bytes = 0;
        while (at < count && piece.size() < static_cast<size_t>(IOV_MAX) && bytes < kWritePiece) {
            const size_t left = parts[at].iov_len - offset;
            const size_t take = std::min(left, kWritePiece - bytes);
            if (take > 0) piece.push_back(iovec{static_cast<unsigned char*>(parts[at].iov_base) + offset, take});
            bytes += take;
            offset += take;
            if (offset == parts[at].iov_len) {
                ++at;
                offset = 0;
            }
        }
        if (piece.empty()) continue;
        ssize_t n;
        do {
            n = ::writev(fd, piece.data(), static_cast<int>(piece.size()));
        } while (n < 0 && errno == EINTR);
        if (n < 0) return total > 0 ? total : -1;
        total += n;
        if (static_cast<size_t>(n) < bytes) break;
    }
    return total;
}

}  // namespace

void SerializeOpenFragmentRow(const Record& r, unsigned char* out) {
    std::memset(out, 0, kOpenFragmentRowSize);
    PutLe<int64_t>(out + 0, r.id);
    PutLe<int32_t>(out + 8, r.streamId);
    PutLe<int32_t>(out + 12, r.streamType);
    PutLe<int64_t>(out + 16, r.beginTime);
    PutLe<int64_t>(out + 24, r.endTime);
    out[32] = r.isNewFragment ? 1 : 0;
    PutLe<int64_t>(out + 40, r.fragmentSize);
    const int32_t tail[] = {r.frameCount,     r.frameWidth,      r.frameHeight,   r.codecType, r.audioCodecType,
                            r.audioSampleRate, r.audioChannels, r.quality,       r.streamCount};
    for (int i = 0; i < 9; ++i) PutLe<int32_t>(out + 48 + 4 * i, tail[i]);
}

void DeserializeOpenFragmentRow(const unsigned char* in, Record* r) {
    r->id = GetLe<int64_t>(in + 0);
    r->streamId = GetLe<int32_t>(in + 8);
    r->streamType = GetLe<int32_t>(in + 12);
    r->beginTime = GetLe<int64_t>(in + 16);
    r->endTime = GetLe<int64_t>(in + 24);
    r->isNewFragment = in[32] != 0;
    r->fragmentSize = GetLe<int64_t>(in + 40);
    int32_t* tail[] = {&r->frameCount,     &r->frameWidth,    &r->frameHeight, &r->codecType, &r->audioCodecType,
                       &r->audioSampleRate, &r->audioChannels, &r->quality,     &r->streamCount};
    for (int i = 0; i < 9; ++i) *tail[i] = GetLe<int32_t>(in + 48 + 4 * i);
}

void DeferredEndFragmenTracker::Reset(int32_t delayMs, int32_t frameCount, int64_t lastFrameTime) {
    if (delayMs < 0) {
        delayMs_ = -1;
        lastFrameTimestamp_ = -1;
        deadline_ = -1;
        frameCountInFragment_ = -1;
        return;
    }
    delayMs_ = delayMs;
    frameCountInFragment_ = frameCount;
    if (frameCount <= 0) {
        lastFrameTimestamp_ = 0;
        deadline_ = 0;
    } else {
        lastFrameTimestamp_ = lastFrameTime;
        deadline_ = lastFrameTime + delayMs;
    }
}

bool DeferredEndFragmenTracker::Update(int64_t frameTime) {
    if (delayMs_ < 0) return true;
    if (lastFrameTimestamp_ == 0 && deadline_ == 0) {  // pending: the countdown starts with this frame
        if (frameTime < 0) return true;
        if (lastFrameTimestamp_ >= frameTime) {
            Reset(-1, 0, 0);
            return false;
        }
        lastFrameTimestamp_ = frameTime;
        deadline_ = frameTime + delayMs_;
    }
    if (frameTime >= deadline_) {
        Reset(-1, 0, 0);
        return false;
    }
    return true;
}

Json::Value BuildMetaInfo(const Record& r, const DeferredEndFragmenTracker* marker) {
    int32_t frameCount = r.frameCount;
    int64_t endTime = r.endTime;
    if (marker && marker->FrameCountInFragment() > 0 && marker->FrameCountInFragment() < r.frameCount) {
        frameCount = marker->FrameCountInFragment();
        endTime = marker->LastFrameTimestamp();
    }
    Json::Value doc(Json::objectValue);
    doc["id"] = Json::UInt64(r.id);
    doc["is_new"] = r.isNewFragment;
    doc["stream"]["id"] = r.streamId;
    doc["stream"]["type"] = r.streamType;
    doc["stream"]["quality"] = r.quality;
    doc["stream"]["count"] = r.streamCount;
    doc["frame"]["codec"] = r.codecType;
    doc["frame"]["width"] = r.frameWidth;
    doc["frame"]["height"] = r.frameHeight;
    doc["frame"]["count"] = frameCount;
    doc["frame"]["audio"]["codec"] = r.audioCodecType;
    doc["frame"]["audio"]["sample_rate"] = r.audioSampleRate;
    doc["frame"]["audio"]["channels"] = r.audioChannels;
    doc["time"]["begin"] = Json::UInt64(r.beginTime);
    doc["time"]["end"] = Json::UInt64(endTime);
    return doc;
}

std::string MetaInfoText(const Json::Value& doc) {
    Json::StyledWriter writer;
    return writer.write(doc);
}

int64_t WriteFrameDataStream(utils::File& file, int32_t type, const unsigned char* data, int32_t size) {
    unsigned char header[8];
    PutLe<int32_t>(header, type);
    PutLe<uint32_t>(header + 4, static_cast<uint32_t>(size));
    // The header and the data in one system call.
    iovec parts[2] = {{header, sizeof(header)}, {const_cast<unsigned char*>(data), static_cast<size_t>(size)}};
    const int64_t whole = 8 + static_cast<int64_t>(size);
    errno = 0;
    const ssize_t n = WriteInPieces(file.Descriptor(), parts, 2);
    if (n != whole) {
        if (n >= 0) errno = ENOSPC;  // a short write: the file system is full
        return -1;
    }
    return whole;
}

OutputVideoStream::OutputVideoStream(int32_t streamId, int32_t quality, int32_t streamCount, int32_t maxDurationMs,
                                     int64_t maxSizeBytes, int32_t maxFragmentsPerRecord,
                                     const boost::shared_ptr<FileManager>& fileManager,
                                     const boost::shared_ptr<QueueThreadData>& queueData,
                                     const CommitCallback& commitCallback,
                                     const boost::shared_ptr<FragmentFlusher>& flusher)
    : maxDurationMs_(maxDurationMs), maxSizeBytes_(maxSizeBytes), maxFragmentsPerRecord_(maxFragmentsPerRecord),
      fileManager_(fileManager), queueData_(queueData), commitCallback_(commitCallback), flusher_(flusher) {
    assert(fileManager_ && "fm");
    assert(queueData_ && "dbm");
    record_.streamId = streamId;
    record_.quality = quality;
    record_.streamCount = streamCount;
    record_.streamType = 2;
}

OutputVideoStream::~OutputVideoStream() {
    if (!IsOpen()) return;
    try {
        CloseFragment();
    } catch (const std::exception& e) {
        ORV_LOG_ERROR(archive) << "<local_arc> ~OutputVideoStream: fragment " << record_.id
                               << " left open for recovery: " << e.what();
    }
}

void OutputVideoStream::InitiateFragment(const VideoFragmentSettings& settings, const void* data, int size) {
    if (IsOpen()) {
        CloseFragment();
    }
    settings_ = settings;
    SetFragmentData(data, size);
    initiated_ = true;
}

void OutputVideoStream::SetFragmentData(const void* data, int size) {
    if (!data || size <= 0) fragmentData_.clear();
    else fragmentData_.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + size);
}

void OutputVideoStream::WriteFrame(const DataFrame& frame, const VideoFragmentSettings* settings) {
    try {
        // A fragment whose close failed takes no frame more: it ended at a lost
        // frame, which those after it need. Its close is tried again first; the
        // frame then waits for a key frame like any after a loss.
        if (closePending_ && IsOpen()) CloseFragment();
        closePending_ = false;
        if (!IsOpen()) ProcessFirstFrameInFragment(frame, settings);
        else ProcessNextFrameInFragment(frame);
    } catch (...) {
        if (batching_) {
            // Anything that fails for this frame writes what was gathered
            // first (their own failure says where it is); should it fail
            // while gathering, the others still go.
            batching_ = false;
            if (!gathered_.empty()) {
                try {
                    FlushGathered();
                    batchDone_ = batchCount_;
                } catch (const std::exception&) {
                }
            }
            gathered_.clear();
            parts_.clear();
            items_.clear();
        }
        throw;
    }
    if (batching_) batchDone_ = ++batchCount_;
}

void OutputVideoStream::BeginBatch() {
    batching_ = true;
    batchCount_ = 0;
    batchDone_ = 0;
    gathered_.clear();
    parts_.clear();
    items_.clear();
}

void OutputVideoStream::EndBatch() {
    if (!batching_) return;
    batching_ = false;
    FlushGathered();
}

void OutputVideoStream::TerminateFragment() {
    if (IsOpen()) {
        CloseFragment();
    }
    initiated_ = false;
}

void OutputVideoStream::FinishFragment() {
    if (IsOpen()) {
        closePending_ = true;
        CloseFragment();
        closePending_ = false;
    }
}

void OutputVideoStream::SetDeferredEndFragmentMarker(int32_t delayMs) {
    markerExpired_ = false;
    if (IsOpen()) marker_.Reset(delayMs, record_.frameCount, record_.endTime);
    else marker_.Reset(delayMs, 0, 0);
    markerVideo_ = IsOpen() ? openVideo_ : 0;
}

void OutputVideoStream::SetDeferredEndFragmentMarkerAt(int32_t delayMs, int64_t frameTime) {
    if (delayMs < 0 || !IsOpen() || written_.empty()) {
        SetDeferredEndFragmentMarker(delayMs);
        return;
    }
    markerExpired_ = false;
    // The newest frame at or before the time, and the newest video frame up
    // to it, whose time the record then ends at.
    size_t keep = written_.size();
    while (keep > 0 && written_[keep - 1].time > frameTime) --keep;
    if (keep == 0) {
        if (written_.front().countAfter == 1) {  // the fragment has no frame that early
            marker_.Reset(delayMs, 0, 0);
            markerVideo_ = 0;
            return;
        }
        ORV_LOG_WARNING(archive) << "<local_arc> SetDeferredEndFragmentMarkerAt: time " << frameTime
                                 << " lies before the last " << written_.size() << " frames of fragment "
                                 << record_.id << ", cut at the oldest of them";
        keep = 1;
    }
    int64_t end = -1;
    for (size_t i = keep; i > 0 && end < 0; --i)
        if (written_[i - 1].timed) end = written_[i - 1].time;
    marker_.Reset(delayMs, written_[keep - 1].countAfter, end < 0 ? record_.beginTime : end);
    markerVideo_ = written_[keep - 1].videoAfter;
}

void OutputVideoStream::LogDroppedFrame(const DataFrame& frame) {
    if (frame.type == 0) ++skippedVideo_;
    ORV_LOG_DEBUG(archive) << "<local_arc> first key is not a key frame: id=" << record_.id
                           << ", quality=" << record_.quality << ", streamId=" << record_.streamId
                           << ", frame_type=" << FrameTypeName(frame.type) << ", timestamp=" << frame.timestamp;
}

bool OutputVideoStream::Timed(const DataFrame& frame) const {
    return frame.type == 0 || (frame.type == 1 && settings_.videoCodecType == -1);
}

void OutputVideoStream::ProcessFirstFrameInFragment(const DataFrame& frame, const VideoFragmentSettings* settings) {
    if (settings) settings_ = *settings;
    if (!frame.isKey) {
        LogDroppedFrame(frame);
        return;
    }
    lastCommittedEndTime_ = 0;
    BeginFragment(frame, true);
    WriteNextFrame(frame, batching_);
}

void OutputVideoStream::ProcessNextFrameInFragment(const DataFrame& frame) {
    const RollDecision decision = CheckOpenNewFragment(frame);
    if (decision != kKeep) {
        CloseFragment(decision == kTooLongOrLarge && frame.isKey);
        if (!frame.isKey) {
            LogDroppedFrame(frame);
            return;
        }
        BeginFragment(frame, decision == kTimeJump);
    }
    WriteNextFrame(frame, batching_);
}

OutputVideoStream::RollDecision OutputVideoStream::CheckOpenNewFragment(const DataFrame& frame) {
    if (!Timed(frame)) {
        // The sound of a fragment whose pictures stopped (its camera's key
        // frames are all dropped) ends it at its longest, not never: what
        // follows waits for a key frame like any frame after a cut.
        if (frame.type == 1 && frame.timestamp - record_.beginTime > maxDurationMs_ &&
            frame.timestamp - record_.endTime > kMaxFrameStepMs) {
            ORV_LOG_DEBUG(archive) << "<local_arc> Fragment is too long: sound at timestamp=" << frame.timestamp
                                  << ", first_timestamp=" << record_.beginTime << ", last picture at "
                                  << record_.endTime << ", max_delta=" << maxDurationMs_ << ", id=" << record_.id
                                  << ", quality=" << record_.quality << ", streamId=" << record_.streamId;
            return kTooLongOrLarge;
        }
        return kKeep;
    }
    const int64_t t = frame.timestamp;
    const int64_t step = t - record_.endTime;
    const int64_t most = step > 0 ? std::max(kMaxFrameStepMs, frame.maxStepMs) : kMaxFrameStepMs;
    if (record_.endTime >= 0 && std::llabs(step) > most) {
        ORV_LOG_WARNING(archive) << "<local_arc> Frametime changed: timestamp=" << t
                                 << ", last_timestamp=" << record_.endTime << ", delta=" << step
                                 << ", max_delta=" << most << ", id=" << record_.id << ", quality=" << record_.quality
                                 << ", streamId=" << record_.streamId;
        return kTimeJump;
    }
    if (!frame.isKey || marker_.FrameCountInFragment() >= 0) return kKeep;
    // A fragment is cut only before a key frame. Kept past this one, it
    // would last at least to the picture before the next key frame: one key
    // interval on, less one picture step, if the camera keeps its interval.
    const int64_t keyInterval = lastKeyTime_ >= 0 && t > lastKeyTime_ ? t - lastKeyTime_ : 0;
    const int64_t reach = t + std::max<int64_t>(0, keyInterval - std::max<int64_t>(0, step));
    if (reach - record_.beginTime > maxDurationMs_) {
        ORV_LOG_DEBUG(archive) << "<local_arc> Fragment is too long: timestamp=" << t
                              << ", first_timestamp=" << record_.beginTime << ", delta=" << t - record_.beginTime
                              << ", key_interval=" << keyInterval << ", max_delta=" << maxDurationMs_
                              << ", id=" << record_.id << ", quality=" << record_.quality
                              << ", streamId=" << record_.streamId;
        return kTooLongOrLarge;
    }
    if (maxSizeBytes_ > 0) {
        int64_t sum = 0;
        for (int32_t i = 0; i < frame.streamCount; ++i) sum += frame.streams[i].size;
        sum += record_.fragmentSize + 24;
        if (sum > maxSizeBytes_) {
            ORV_LOG_INFO(archive) << "<local_arc> Fragment is too large: id=" << record_.id
                                  << ", quality=" << record_.quality << ", streamId=" << record_.streamId
                                  << ", streamCount=" << frame.streamCount << ", size=" << sum
                                  << ", maxSize=" << maxSizeBytes_;
            return kTooLongOrLarge;
        }
    }
    return kKeep;
}

void OutputVideoStream::BeginFragment(const DataFrame& frame, bool newRecord) {
    utils::OperationProfiler profiler("local_arc", "BeginFragment", 0);
    if (newRecord) lastKeyTime_ = -1;  // a key interval across a gap says nothing
    const bool startsRecord = newRecord || fragmentsInRecord_ == maxFragmentsPerRecord_;
    if (startsRecord) fragmentsInRecord_ = 0;
    ++fragmentsInRecord_;

    Record row = record_;
    row.beginTime = frame.timestamp;
    row.endTime = 0;
    row.isNewFragment = startsRecord;
    row.fragmentSize = 0;
    row.frameCount = 0;
    row.frameWidth = settings_.width;
    row.frameHeight = settings_.height;
    row.codecType = settings_.videoCodecType;
    row.audioCodecType = settings_.audioCodecType;
    row.audioSampleRate = settings_.audioSampleRate;
    row.audioChannels = settings_.audioChannels;

    // An id whose files are already on disk belongs to a recording this
    // archive does not know yet: never write over it.
    for (int skipped = 0;; ++skipped) {
        row.id = queueData_->TakeId();
        if (!fileManager_->IsExists(row.id, FragmentFileNameBuilder) &&
            !fileManager_->IsExists(row.id, FragmentIndexFileNameBuilder) &&
            !fileManager_->IsExists(row.id, CurrentFragmentFileNameBuilder))
            break;
        ORV_LOG_WARNING(archive) << "<local_arc> BeginFragment: files of id " << row.id
                                 << " exist already, the id is skipped";
        if (skipped >= kMaxSkippedIds) throw OutputVideoStreamError("create fragment: no free id", EEXIST);
    }

    ORV_LOG_DEBUG(archive) << "<local_arc> BeginFragment: id=" << row.id << ", quality=" << row.quality
                           << ", streamId=" << row.streamId << ", beginTime=" << row.beginTime
                           << ", isNew=" << (row.isNewFragment ? 1 : 0) << ", size=" << row.frameWidth << "x"
                           << row.frameHeight << ", vcodec=" << row.codecType << ", acodec=" << row.audioCodecType
                           << ", sampleRate=" << row.audioSampleRate << ", achannels=" << row.audioChannels;
    // A camera of few pictures begins each fragment a step of its own after the last.
    if (lastCommittedEndTime_ != 0 && row.beginTime - lastCommittedEndTime_ > std::max<int64_t>(200, frame.maxStepMs))
        ORV_LOG_WARNING(archive) << "<local_arc> BeginFragment: WARNING HAVE A HOLE IN THE RECORD: id=" << row.id
                                 << ", shift=" << row.beginTime - lastCommittedEndTime_;
    if (!queueData_->Add(Record::Begin, row))
        ORV_LOG_WARNING(archive) << "<local_arc> BeginFragment: failed to add \"begin record\" queue already stopped";

    const unsigned createMode = File::kCreate | File::kWrite | File::kExclusive;
    std::vector<FileNameBuilder> created;
    try {
        boost::shared_ptr<utils::File> data = fileManager_->OpenFile(createMode, row.id, FragmentFileNameBuilder);
        created.push_back(FragmentFileNameBuilder);
        boost::shared_ptr<utils::File> index =
            fileManager_->OpenFile(createMode, row.id, FragmentIndexFileNameBuilder);
        created.push_back(FragmentIndexFileNameBuilder);
        boost::shared_ptr<utils::File> open =
            fileManager_->OpenFile(createMode, row.id, CurrentFragmentFileNameBuilder);
        created.push_back(CurrentFragmentFileNameBuilder);
        unsigned char bytes[kOpenFragmentRowSize];
        SerializeOpenFragmentRow(row, bytes);
        if (open->WriteAll(bytes, kOpenFragmentRowSize) != static_cast<int>(kOpenFragmentRowSize) ||
            (!flusher_ && !open->DataSync()))
            throw OutputVideoStreamError("write open fragment row", errno);
        if (!fragmentData_.empty()) {
            boost::shared_ptr<utils::File> blob =
                fileManager_->OpenFile(createMode, row.id, FragmentDataFileNameBuilder);
            created.push_back(FragmentDataFileNameBuilder);
            const int size = static_cast<int>(fragmentData_.size());
            if (blob->WriteAll(fragmentData_.data(), size) != size || !blob->DataSync())
                throw OutputVideoStreamError("write fragment data", errno);
        }
        // The names of the new files must survive a power cut with the row:
        // the flusher's next pass takes them along.
        if (flusher_)
            flusherHandle_ = flusher_->Add(FragmentFlusher::Fragment{data, index, open, fileManager_->GetFileDir(row.id)});
        else
            FileManager::SyncDirectory(fileManager_->GetFileDir(row.id));
        dataFile_ = data;
        indexFile_ = index;
    } catch (...) {
        dataFile_.reset();
        indexFile_.reset();
        for (const FileNameBuilder& builder : created) fileManager_->RemoveFile(row.id, builder);
        if (!queueData_->Add(Record::Delete, row))
            ORV_LOG_WARNING(archive)
                << "<local_arc> BeginFragment: failed to add \"delete record\" queue already stopped";
        throw;
    }
    record_ = row;
    written_.clear();
    openVideo_ = 0;
    openFragmentData_ = fragmentData_;
    lastSyncMs_ = utils::GetMonotonicTimeInMs();
    // The archive's folders take files again: what they refused to remove goes now.
    fileManager_->RetryRemovals();
}

void OutputVideoStream::WriteNextFrame(const DataFrame& frame, bool gather) {
    utils::OperationProfiler profiler("local_arc", "WriteNextFrame", 100);
    assert(frame.streams && frame.streamCount > 0);
    if (gather) {
        Gathered g;
        g.number = batchCount_;
        g.firstPart = parts_.size();
        g.bytes = 0;
        g.fragmentSize = record_.fragmentSize;
        g.endTime = record_.endTime;
        g.lastKeyTime = lastKeyTime_;
        g.frameCount = record_.frameCount;
        g.openVideo = openVideo_;
        g.marker = marker_;
        g.markerExpired = markerExpired_;
        g.pushedWritten = frame.type == 0 || frame.type == 1;
        if (g.pushedWritten && written_.full()) g.evicted = written_.front();
        for (int32_t i = 0; i < frame.streamCount; ++i) {
            const DataFrameStream& s = frame.streams[i];
            if (s.size < 1) continue;
            GatheredPart part;
            PutLe<int32_t>(part.header, s.type);
            PutLe<uint32_t>(part.header + 4, static_cast<uint32_t>(s.size));
            part.data = s.data;
            part.size = static_cast<size_t>(s.size);
            parts_.push_back(part);
            g.bytes += 8 + static_cast<int64_t>(s.size);
        }
        g.partCount = parts_.size() - g.firstPart;
        if (Timed(frame) && !marker_.Update(frame.timestamp)) markerExpired_ = true;
        VideoFragmentIndexItem item;
        item.offset = static_cast<uint64_t>(record_.fragmentSize);
        item.timestamp = frame.timestamp;
        item.isKey = frame.isKey ? 1 : 0;
        item.size = static_cast<int32_t>(g.bytes);
        items_.push_back(item);
        gathered_.push_back(g);
        record_.fragmentSize += g.bytes;
        if (Timed(frame) && frame.timestamp > record_.endTime) record_.endTime = frame.timestamp;
        if (Timed(frame) && frame.isKey) lastKeyTime_ = frame.timestamp;
        ++record_.frameCount;
        if (frame.type == 0) ++openVideo_;
        if (g.pushedWritten)
            written_.push_back(WrittenFrame{frame.timestamp, record_.frameCount, openVideo_, Timed(frame)});
        return;
    }
    if (Timed(frame) && !marker_.Update(frame.timestamp)) markerExpired_ = true;

    VideoFragmentIndexItem item;
    item.offset = static_cast<uint64_t>(record_.fragmentSize);
    item.timestamp = frame.timestamp;
    item.isKey = frame.isKey ? 1 : 0;
    item.size = 0;

    const int64_t start = record_.fragmentSize;
    int64_t bytes = 0;
    for (int32_t i = 0; i < frame.streamCount; ++i) {
        const DataFrameStream& s = frame.streams[i];
        if (s.size < 1) continue;
        const int64_t n = WriteFrameDataStream(*dataFile_, s.type, s.data, s.size);
        if (n < 0) {
            const int err = errno;
            dataFile_->Truncate(start);
            dataFile_->Seek(start, File::kBegin);
            throw OutputVideoStreamError("write frame", err);
        }
        bytes += n;
    }
    item.size = static_cast<int32_t>(bytes);
    if (indexFile_->Write(&item, sizeof(item)) != static_cast<int>(sizeof(item))) {
        const int err = errno;
        const int64_t indexLength = static_cast<int64_t>(record_.frameCount) * 24;
        indexFile_->Truncate(indexLength);
        indexFile_->Seek(indexLength, File::kBegin);
        dataFile_->Truncate(start);
        dataFile_->Seek(start, File::kBegin);
        throw OutputVideoStreamError("write index", err);
    }
    record_.fragmentSize += bytes;
    if (Timed(frame) && frame.timestamp > record_.endTime) record_.endTime = frame.timestamp;
    if (Timed(frame) && frame.isKey) lastKeyTime_ = frame.timestamp;
    ++record_.frameCount;
    if (frame.type == 0) ++openVideo_;
    if (frame.type == 0 || frame.type == 1)
        written_.push_back(WrittenFrame{frame.timestamp, record_.frameCount, openVideo_, Timed(frame)});
    SyncOpenFragment(false);
}

void OutputVideoStream::FlushGathered() {
    if (gathered_.empty()) return;
    utils::OperationProfiler profiler("local_arc", "FlushGathered", 100);
    // The records, in as few writev calls as the kernel's limits allow:
    // whole frames of the batch, counted by what reached the file.
    size_t whole = 0;  // frames whose records are all in the file
    int err = 0;
    std::vector<iovec> iov;
    iov.reserve(std::min<size_t>(parts_.size() * 2, IOV_MAX));
    for (size_t first = 0; first < gathered_.size() && err == 0;) {
        iov.clear();
        int64_t chunk = 0;
        size_t last = first;
        while (last < gathered_.size()) {
            const Gathered& g = gathered_[last];
            if (last > first && (iov.size() + 2 * g.partCount > static_cast<size_t>(IOV_MAX) ||
                                 chunk + g.bytes > kMaxGatheredWrite))
                break;
            for (size_t p = g.firstPart; p < g.firstPart + g.partCount; ++p) {
                iov.push_back(iovec{parts_[p].header, sizeof(parts_[p].header)});
                iov.push_back(iovec{const_cast<unsigned char*>(parts_[p].data), parts_[p].size});
            }
            chunk += g.bytes;
            ++last;
        }
        errno = 0;
        const ssize_t n = WriteInPieces(dataFile_->Descriptor(), iov.data(), static_cast<int>(iov.size()));
        int64_t done = n > 0 ? n : 0;
        for (; first < last && done >= gathered_[first].bytes; ++first, ++whole) done -= gathered_[first].bytes;
        if (n != chunk) err = n >= 0 ? ENOSPC : errno;  // a short write: the file system is full
    }
    // Their index entries, after the records they point to.
    bool indexFailed = false;
    if (whole > 0) {
        const size_t want = whole * sizeof(VideoFragmentIndexItem);
        errno = 0;
        ssize_t n;
        do {
            n = ::write(indexFile_->Descriptor(), items_.data(), want);
        } while (n < 0 && errno == EINTR);
        if (n != static_cast<ssize_t>(want)) {
            const size_t entries = n > 0 ? static_cast<size_t>(n) / sizeof(VideoFragmentIndexItem) : 0;
            if (entries < whole) {
                err = n >= 0 ? ENOSPC : errno;
                indexFailed = true;
                whole = entries;
            }
        }
    }
    if (whole == gathered_.size()) {
        gathered_.clear();
        parts_.clear();
        items_.clear();
        SyncOpenFragment(false);
        return;
    }
    // The files and the writer go back to where they stood before the
    // first frame that is not whole in them.
    const Gathered& failed = gathered_[whole];
    const int64_t indexLength = static_cast<int64_t>(failed.frameCount) * 24;
    indexFile_->Truncate(indexLength);
    indexFile_->Seek(indexLength, File::kBegin);
    dataFile_->Truncate(failed.fragmentSize);
    dataFile_->Seek(failed.fragmentSize, File::kBegin);
    for (size_t i = gathered_.size(); i > whole; --i) {
        const Gathered& g = gathered_[i - 1];
        if (!g.pushedWritten) continue;
        written_.pop_back();
        if (g.evicted) written_.push_front(*g.evicted);
    }
    record_.fragmentSize = failed.fragmentSize;
    record_.endTime = failed.endTime;
    record_.frameCount = failed.frameCount;
    lastKeyTime_ = failed.lastKeyTime;
    openVideo_ = failed.openVideo;
    marker_ = failed.marker;
    markerExpired_ = failed.markerExpired;
    batchDone_ = failed.number;
    gathered_.clear();
    parts_.clear();
    items_.clear();
    if (whole > 0) SyncOpenFragment(false);
    throw OutputVideoStreamError(indexFailed ? "write index" : "write frame", err);
}

void OutputVideoStream::SyncOpenFragment(bool force) {
    if (flusher_ && !force) {
        flusher_->Touch();
        return;
    }
    const long long now = utils::GetMonotonicTimeInMs();
    if (!force && now - lastSyncMs_ < kSyncPeriodMs) return;
    lastSyncMs_ = now;
    if (!dataFile_->DataSync() || !indexFile_->DataSync())
        ORV_LOG_ERROR(archive) << "<local_arc> SyncOpenFragment: fragment " << record_.id
                               << " could not be flushed: " << std::strerror(errno)
                               << "; check the disk (the kernel's log, dmesg, names its errors)";
}

void OutputVideoStream::ReleaseFromFlusher() {
    if (!flusher_ || flusherHandle_ == 0) return;
    flusher_->Remove(flusherHandle_);
    flusherHandle_ = 0;
}

void OutputVideoStream::WriteMetaInfo() {
    if (!IsOpen()) return;
    Record copy = record_;
    copy.frameCount += 1;
    std::string text = MetaInfoText(BuildMetaInfo(copy, &marker_));
    DataFrameStream stream;
    stream.data = reinterpret_cast<unsigned char*>(&text[0]);
    stream.size = static_cast<int32_t>(text.size());
    stream.type = 2;
    DataFrame frame;
    frame.streams = &stream;
    frame.streamCount = 1;
    frame.isKey = false;
    frame.timestamp = record_.endTime;
    frame.type = 2;
    WriteNextFrame(frame);
}

void OutputVideoStream::CloseFragment(bool recordGoesOn) {
    // What the batch gathered goes before the meta info and the commit.
    FlushGathered();
    if (record_.frameCount > 0) {
        WriteMetaInfo();
        CommitFragment(recordGoesOn);
        return;
    }
    // Its first frame could not be written: nothing to keep.
    ReleaseFromFlusher();
    dataFile_.reset();
    indexFile_.reset();
    marker_.Reset(-1, 0, 0);
    fileManager_->RemoveFile(record_.id, FragmentFileNameBuilder);
    fileManager_->RemoveFile(record_.id, FragmentIndexFileNameBuilder);
    fileManager_->RemoveFile(record_.id, FragmentDataFileNameBuilder);
    if (!queueData_->Add(DatabaseManager::Record::Delete, record_))
        ORV_LOG_WARNING(archive) << "<local_arc> CloseFragment: failed to add \"delete record\" queue already stopped";
    fileManager_->RemoveFile(record_.id, CurrentFragmentFileNameBuilder);
}

int64_t OutputVideoStream::VideoKeptByCommit(bool recordGoesOn) const {
    const int32_t captured = marker_.FrameCountInFragment();
    if (captured == 0) return 0;  // the row is deleted
    // A captured count holds at most the frames written, fewer than the
    // row's entries once the close added its description entry: it cuts.
    const bool cut = captured > 0;
    const int64_t end = cut ? marker_.LastFrameTimestamp() : record_.endTime;
    if (record_.isNewFragment && !recordGoesOn && end != 0 && end <= record_.beginTime) return 0;
    return cut ? markerVideo_ : openVideo_;
}

int64_t OutputVideoStream::LastKeptFrameTime() const {
    // As VideoKeptByCommit and CommitFragment decide.
    if (!IsOpen() || record_.frameCount <= 0) return lastKeptEndTime_;
    const int32_t captured = marker_.FrameCountInFragment();
    if (captured == 0) return lastKeptEndTime_;  // the commit deletes the row
    const int64_t end = captured > 0 ? marker_.LastFrameTimestamp() : record_.endTime;
    // A record that would end on its first picture is not kept.
    if (record_.isNewFragment && end != 0 && end <= record_.beginTime) return lastKeptEndTime_;
    return end;
}

void OutputVideoStream::CommitFragment(bool recordGoesOn) {
    utils::OperationProfiler profiler("local_arc", "CommitFragment", 0);
    keptVideo_ += VideoKeptByCommit(recordGoesOn);
    record_.fragmentSize += 24LL * record_.frameCount + static_cast<int64_t>(openFragmentData_.size());
    const int32_t captured = marker_.FrameCountInFragment();
    if (captured > 0 && captured < record_.frameCount) {
        record_.frameCount = captured;
        record_.endTime = marker_.LastFrameTimestamp();
    }
    ORV_LOG_DEBUG(archive) << "<local_arc> CommitFragment: id=" << record_.id << ", quality=" << record_.quality
                           << ", streamId=" << record_.streamId << ", beginTime=" << record_.beginTime
                           << ", endTime=" << record_.endTime << ", fragmentSize=" << record_.fragmentSize
                           << ", frameCount=" << record_.frameCount << ", actualFrameCount=" << captured;
    Record row = record_;
    if (captured == 0) row.streamId = -1;
    // A record that ends on its first picture (a recording stopped as its
    // first frame came) has nothing to play back and would stay listed with
    // no duration: it carries the deletion mark too.
    if (row.isNewFragment && !recordGoesOn && row.endTime != 0 && row.endTime <= row.beginTime &&
        row.streamId != -1) {
        ORV_LOG_DEBUG(archive) << "<local_arc> CommitFragment: fragment " << row.id << " of stream " << row.streamId
                               << " ends on its first picture (time " << row.beginTime
                               << "): a record of no duration is not kept";
        row.streamId = -1;
    }
    lastCommittedEndTime_ = record_.endTime;
    if (row.streamId != -1) lastKeptEndTime_ = row.endTime;
    const boost::shared_ptr<QueueThreadData> queue = queueData_;
    const boost::shared_ptr<FileManager> files = fileManager_;
    const CommitCallback callback = commitCallback_;
    const auto commit = [queue, files, callback, row] {
        if (!queue->Add(Record::Commit, row))
            ORV_LOG_WARNING(archive)
                << "<local_arc> CommitFragment: failed to add \"commit record\" queue already stopped";
        files->RemoveFile(row.id, CurrentFragmentFileNameBuilder);
        if (callback) callback(row);
    };
    // What the row will promise must be on disk before the row is queued:
    // the flusher syncs the fragment with the others that close now, then
    // commits it; without one, the writer syncs it here.
    const bool byFlusher = flusher_ && flusherHandle_ != 0;
    if (byFlusher) {
        flusher_->Close(flusherHandle_, commit);
        flusherHandle_ = 0;
    } else {
        SyncOpenFragment(true);
    }
    dataFile_.reset();
    indexFile_.reset();
    marker_.Reset(-1, 0, 0);
    if (!byFlusher) commit();
}

}  // namespace local_arc
