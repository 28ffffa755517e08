// The fragment writer: frames of one stream in one quality go into a chain of
// fragments (data, index, open-fragment and optional fragment data files),
// each registered with "archive.db" through begin, commit and delete tasks on
// the archive's database queue.
//
// The writer has no lock: one thread at a time calls it (its owner
// serialises). Ids come from the shared QueueThreadData under its mutex, so
// the writers of one archive may run on different threads.
//
// Durability: new files are created exclusively (an id already on disk is
// skipped, never truncated); the open-fragment row is written whole; an open
// fragment's data, index, row and folder are synced within a second (by the
// archive's flusher, or by the writer itself when it has none), and its data
// and index before its commit task is queued (with a flusher, by the pass
// the commit starts, which then queues the task and removes the open-fragment
// file on its own thread); a failed index write cuts both
// files back to what the row knows.
//
// Between BeginBatch and EndBatch the writes of the frames that go on in the
// open fragment are gathered and made together; see BeginBatch.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <boost/circular_buffer.hpp>
#include <boost/optional.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <json/value.h>

#include <utils/file.h>
#include <utils/mutex.h>
#include <video_archive/async_queue.h>

#include "local_arc/database_manager.h"
#include "local_arc/file_manager.h"
#include "local_arc/fragment_flusher.h"

namespace local_arc {

typedef std::pair<DatabaseManager::Record::Type, DatabaseManager::Record> DatabaseTask;

// The database task queue of one archive and the counter writers take ids from.
struct QueueThreadData {
    utils::ThreadMutex mutex;
    long long nextId = 0;
    std::unique_ptr<utils::AsyncQueue<DatabaseTask> > queue;

    long long TakeId() {
        utils::LockGuard<utils::ThreadMutex> g(mutex);
        return nextId++;
    }
    // false when the queue is gone or stopped.
    bool Add(DatabaseManager::Record::Type type, const DatabaseManager::Record& row) {
        return queue && queue->AddValue(DatabaseTask(type, row));
    }
};

// "write frame", "write index", "write data"; errno of the failed call, 0 when none.
class OutputVideoStreamError : public std::runtime_error {
public:
    explicit OutputVideoStreamError(const std::string& what, int err = 0) : std::runtime_error(what), err_(err) {}
    int Errno() const { return err_; }

private:
    int err_;
};

class DeferredEndFragmenTracker {
public:
    void Reset(int32_t delayMs, int32_t frameCount, int64_t lastFrameTime);
    // false exactly when the marker expires with this frame (it is then inactive).
    bool Update(int64_t frameTime);
    int32_t FrameCountInFragment() const { return frameCountInFragment_; }
    int64_t LastFrameTimestamp() const { return lastFrameTimestamp_; }

private:
    int32_t delayMs_ = -1;
    int64_t lastFrameTimestamp_ = -1;
    int64_t deadline_ = -1;
    int32_t frameCountInFragment_ = -1;
};

// The meta-info document of a row; with a marker that captured a count below
// the row's, its count and time.
Json::Value BuildMetaInfo(const DatabaseManager::Record& record, const DeferredEndFragmenTracker* marker);
// jsoncpp's styled text of the document.
std::string MetaInfoText(const Json::Value& doc);
// One stream record {type, length, payload}: three writes. Returns the bytes
// written, or -1 (errno set) when any of them is short.
int64_t WriteFrameDataStream(utils::File& file, int32_t type, const unsigned char* data, int32_t size);

// The 88-byte open-fragment layout of a row.
const size_t kOpenFragmentRowSize = 88;
void SerializeOpenFragmentRow(const DatabaseManager::Record& record, unsigned char* out);
void DeserializeOpenFragmentRow(const unsigned char* in, DatabaseManager::Record* record);

class OutputVideoStream {
public:
    typedef boost::function<void(const DatabaseManager::Record&)> CommitCallback;

    OutputVideoStream(int32_t streamId, int32_t quality, int32_t streamCount, int32_t maxDurationMs,
                      int64_t maxSizeBytes, int32_t maxFragmentsPerRecord,
                      const boost::shared_ptr<FileManager>& fileManager,
                      const boost::shared_ptr<QueueThreadData>& queueData, const CommitCallback& commitCallback,
                      const boost::shared_ptr<FragmentFlusher>& flusher = boost::shared_ptr<FragmentFlusher>());
    // Commits an open fragment; failures are swallowed (recovery finishes it).
    ~OutputVideoStream();
    OutputVideoStream(const OutputVideoStream&) = delete;
    OutputVideoStream& operator=(const OutputVideoStream&) = delete;

    void InitiateFragment(const VideoFragmentSettings& settings, const void* data, int size);
    void SetFragmentData(const void* data, int size);
    // Throws OutputVideoStreamError or utils::OpenFileError; the writer stays usable.
    void WriteFrame(const DataFrame& frame, const VideoFragmentSettings* settings);
    // From here to EndBatch, WriteFrame takes each frame as it would alone,
    // but the frames that go on in the open fragment reach its files
    // together: their records in one writev of the callers' bytes (which
    // must stay valid until EndBatch returns), their index entries in one
    // write after it, at EndBatch or before anything else touches the
    // fragment's files (a roll, a close). A failure, thrown by WriteFrame or
    // EndBatch, ends the batch: the frames given before BatchFramesDone()
    // were taken (written, or left out as WriteFrame leaves frames out), the
    // one at BatchFramesDone() failed as a WriteFrame of it alone would have
    // (the files cut back to the frame before it), and those after it were
    // not taken: the caller gives them again.
    void BeginBatch();
    void EndBatch();
    size_t BatchFramesDone() const { return batchDone_; }
    void TerminateFragment();
    // Closes an open fragment (meta info and commit) and stays initiated: the
    // next fragment begins at the next key frame. A close that throws (its
    // meta info could not be written) is tried again by the next WriteFrame,
    // which until then writes nothing into that fragment.
    void FinishFragment();
    void SetDeferredEndFragmentMarker(int32_t delayMs);
    // The marker as if set right after the last frame written at or before
    // frameTime: the frames of the open fragment written since with a later
    // time leave the record at its commit. Reaches back over the last
    // kEndCutBackFrames frames; a time before them cuts at the oldest.
    void SetDeferredEndFragmentMarkerAt(int32_t delayMs, int64_t frameTime);
    static const size_t kEndCutBackFrames = 1024;
    bool WasDeferredEndFragmentMarkerDeleted() const { return markerExpired_; }
    bool IsInitiated() const { return initiated_; }
    int32_t GetStreamId() const { return record_.streamId; }
    int32_t GetStreamQuality() const { return record_.quality; }
    // Bytes the open fragment holds on disk so far (data, index and the blob
    // it was begun with); 0 when no fragment is open.
    int64_t OpenFragmentBytes() const {
        return IsOpen() ? record_.fragmentSize + 24LL * record_.frameCount +
                              static_cast<int64_t>(openFragmentData_.size())
                        : 0;
    }

    // The frame time by which the open fragment ends at the latest (its
    // first frame and the longest a fragment lasts); -1 when none is open.
    int64_t OpenFragmentEndsBy() const { return IsOpen() ? record_.beginTime + maxDurationMs_ : -1; }

    // Video frames given to WriteFrame and left out because a record begins
    // only at a key frame (after a lost frame, a time jump, or at the start).
    uint64_t SkippedVideoFrames() const { return skippedVideo_; }
    // Video frames the records of this writer keep: those of its committed
    // rows, and those a commit of the open fragment now would keep (not the
    // ones past an end marker's cut, none of a row the commit deletes).
    // Falls when a marker cuts frames already written back out, and rises
    // again when the marker is cleared or expires.
    int64_t KeptVideoFrames() const { return keptVideo_ + (IsOpen() ? VideoKeptByCommit(false) : 0); }
    // The time its last record kept ends at, by the same rules: the open
    // fragment's end as its commit now would keep it (cut at an end marker),
    // else the end of the last row committed and kept; -1 when none is.
    int64_t LastKeptFrameTime() const;

    enum RollDecision { kKeep = 0, kTimeJump = 1, kTooLongOrLarge = 2 };

private:
    void ProcessFirstFrameInFragment(const DataFrame& frame, const VideoFragmentSettings* settings);
    void ProcessNextFrameInFragment(const DataFrame& frame);
    RollDecision CheckOpenNewFragment(const DataFrame& frame);
    void BeginFragment(const DataFrame& frame, bool newRecord);
    void WriteNextFrame(const DataFrame& frame, bool gather = false);
    // Writes the gathered frames; on a failure keeps those before the first
    // that did not reach the files whole, puts the writer back to where it
    // stood before that one, and throws.
    void FlushGathered();
    void WriteMetaInfo();
    void CommitFragment(bool recordGoesOn);
    // The open fragment's video frames that its commit keeps, by the rules
    // CommitFragment applies.
    int64_t VideoKeptByCommit(bool recordGoesOn) const;
    // Meta info and commit; a fragment that got no frame is removed instead.
    // recordGoesOn: the next fragment continues the record (a roll).
    void CloseFragment(bool recordGoesOn = false);
    void SyncOpenFragment(bool force);
    // The open fragment's files are the flusher's no more.
    void ReleaseFromFlusher();
    void LogDroppedFrame(const DataFrame& frame);
    bool IsOpen() const { return static_cast<bool>(dataFile_); }

    int32_t maxDurationMs_;
    int64_t maxSizeBytes_;
    int32_t maxFragmentsPerRecord_;
    int32_t fragmentsInRecord_ = 0;
    bool markerExpired_ = false;
    uint64_t skippedVideo_ = 0;
    boost::shared_ptr<FileManager> fileManager_;
    boost::shared_ptr<QueueThreadData> queueData_;
    boost::shared_ptr<utils::File> dataFile_;
    boost::shared_ptr<utils::File> indexFile_;
    DatabaseManager::Record record_;
    VideoFragmentSettings settings_;
    CommitCallback commitCallback_;
    bool initiated_ = false;
    bool closePending_ = false;  // FinishFragment threw: the open fragment takes no frame more
    std::vector<unsigned char> fragmentData_;
    std::vector<unsigned char> openFragmentData_;  // the blob the open fragment was begun with
    DeferredEndFragmenTracker marker_;
    // The open fragment's latest frames, for a marker set after the fact.
    struct WrittenFrame {
        int64_t time;
        int32_t countAfter;  // frames in the fragment once this one was written
        int32_t videoAfter;  // video frames among them
        bool timed;          // a picture, or the sound of a fragment without pictures
    };
    // The frames that time the fragment (its end, its length, its end
    // marker): its pictures, or in a fragment without video its sound.
    bool Timed(const DataFrame& frame) const;
    boost::circular_buffer<WrittenFrame> written_{kEndCutBackFrames};
    int64_t lastCommittedEndTime_ = 0;
    int64_t lastKeptEndTime_ = -1;  // of the last row committed and kept; -1: none
    int32_t openVideo_ = 0;    // video frames of the open fragment
    int32_t markerVideo_ = 0;  // of them, those up to the marker's captured count
    int64_t keptVideo_ = 0;    // video frames of the committed rows kept
    int64_t lastKeyTime_ = -1;  // the last key frame of the record (its timing frames), -1: none yet
    long long lastSyncMs_ = 0;
    boost::shared_ptr<FragmentFlusher> flusher_;
    uint64_t flusherHandle_ = 0;

    // A frame gathered in a batch, with what WriteNextFrame changed for it.
    struct Gathered {
        size_t number;       // in the batch
        size_t firstPart;    // in parts_
        size_t partCount;
        int64_t bytes;       // its records, headers included
        // Where the writer stood before it.
        int64_t fragmentSize;
        int64_t endTime;
        int64_t lastKeyTime;
        int32_t frameCount;
        int32_t openVideo;
        DeferredEndFragmenTracker marker;
        bool markerExpired;
        bool pushedWritten;                       // it went into written_
        boost::optional<WrittenFrame> evicted;    // the oldest entry that made room for it
    };
    struct GatheredPart {
        unsigned char header[8];
        const unsigned char* data;
        size_t size;
    };
    bool batching_ = false;
    size_t batchCount_ = 0;  // frames given since BeginBatch
    size_t batchDone_ = 0;
    std::vector<Gathered> gathered_;
    std::vector<GatheredPart> parts_;
    std::vector<VideoFragmentIndexItem> items_;
};

}  // namespace local_arc
