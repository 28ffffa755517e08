// The archive value types and interfaces that recording, search, playback and
// every archive kind build on, and the kind registry CreateRecStoreInstance.
//
// Value types are plain and may be copied between threads. The interfaces are
// implemented by the archive kinds; each kind says which operations may run
// concurrently. Play and search callbacks arrive on the archive's own task
// threads: a receiver that blocks there holds up that playback or search.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

struct RecStoreSettings;

namespace CamCore {

// A task that runs off the caller's thread. Cancel asks it to end soon and
// returns at once; Stop returns when it has ended. GetStopHint tells the core's
// finalizer how to stop it: 0 in place, 1 on a stopper task (Stop may block).
class AbstractAsyncTask {
public:
    virtual ~AbstractAsyncTask() {}
    virtual void Cancel() {}
    virtual int GetStopHint() const { return 0; }
    virtual void Stop() = 0;
};

}  // namespace CamCore

namespace video_arch2 {

enum ArchiveFrameId : int32_t { kVideoFrameId = 0, kAudioFrameId = 1, kNoneFrameId = -1 };

// One frame handed to an output stream or a play callback; the bytes are
// borrowed for the length of the call.
struct ArchiveFrame {
    ArchiveFrame(const unsigned char* data, uint32_t dataSize, ArchiveFrameId id, int64_t time, bool key)
        : data(data), dataSize(dataSize), id(id), time(time), key(key) {}

    const unsigned char* data;
    uint32_t dataSize;
    ArchiveFrameId id;
    int64_t time;  // ms; video: the decoding time
    bool key;
    // Video: the presentation time less time, in ms; not 0 for pictures
    // shown out of decoding order (B-frames).
    int32_t composition = 0;
    // Video: how far after the picture before it may lie and its record
    // still goes on (the camera's own pace, for a camera of few pictures);
    // 0: the archive's own limit (3 s).
    int64_t maxStepMs = 0;
};

struct CodecInfo {
    CodecInfo(int32_t width, int32_t height, int32_t frameRate, int32_t videoCodecType, int32_t audioCodecType,
              int32_t audioSampleRate, int32_t audioChannels, int32_t streamCount)
        : width(width), height(height), frameRate(frameRate), videoCodecType(videoCodecType),
          audioCodecType(audioCodecType), audioSampleRate(audioSampleRate), audioChannels(audioChannels),
          streamCount(streamCount) {}

    bool IsVideoValid() const { return videoCodecType != -1 && width > 0 && height > 0; }
    bool IsAudioValid() const { return audioCodecType != -1 && audioSampleRate > 0 && audioChannels > 0; }

    int32_t width;
    int32_t height;
    int32_t frameRate;
    int32_t videoCodecType;  // -1: no video
    int32_t audioCodecType;  // -1: no audio
    int32_t audioSampleRate;
    int32_t audioChannels;
    int32_t streamCount;  // qualities recorded together; 1 for a single stream
};

// The description every archive kind starts a record from.
inline CodecInfo EmptyCodecInfo() { return CodecInfo(0, 0, 0, -1, -1, 0, 0, 1); }

struct ArchiveRecordInfo {
    ArchiveRecordInfo(int64_t beginTime, int64_t endTime, const CodecInfo& codec)
        : beginTime(beginTime), endTime(endTime), codec(codec) {}

    int64_t beginTime;  // ms
    int64_t endTime;    // ms
    CodecInfo codec;
};

enum ErrorCode : int32_t {
    kOk = 0,
    kCancelled = 1,
    kEndOfStream = 2,
    kBusy = 3,
    kBadRecord = 4,
    kRecordInfoFailed = 8,
    kFrameFailed = 9,
    kPlaybackNotStarted = 10,
    kNotImplemented = 13,
    kFailed = 14,
};

class Error {
public:
    Error() : code_(kOk) {}
    Error(int32_t code, const std::string& text) : code_(code), text_(text) {}

    int32_t Code() const { return code_; }
    const std::string& Text() const { return text_; }

    // Only the codes are compared.
    bool operator==(int code) const { return code_ == code; }
    bool operator!=(int code) const { return code_ != code; }

private:
    int32_t code_;
    std::string text_;
};

struct ArchiveCaps {
    ArchiveCaps() : writable(false), keyFrameSeek(false), internalSpeedPlay(false) {}

    bool writable;
    bool keyFrameSeek;
    bool internalSpeedPlay;
    boost::optional<uint32_t> smoothSpeedPlay;
    std::set<uint32_t> speeds;
};

class AbstractArchivePlayCallback {
public:
    virtual ~AbstractArchivePlayCallback() {}
    // true: go on; false: stop the playback.
    virtual bool OnFrame(const ArchiveFrame& frame) = 0;
    virtual bool OnRecordInfo(const ArchiveRecordInfo& info) = 0;
    // Once, at the end, with the final result.
    virtual void OnStop(const Error& error) = 0;
    // The record's codec set-up bytes, when it has any.
    virtual bool OnRecordHeader(unsigned char* /*data*/, unsigned /*size*/) { return true; }
};

class AbstractRecordsFindCallback {
public:
    virtual ~AbstractRecordsFindCallback() {}
    // false turns the search's final code into kFailed.
    virtual bool OnResult(const std::vector<boost::shared_ptr<ArchiveRecordInfo> >& records) = 0;
    virtual void OnStop(const Error& error) = 0;
};

class AbstractPlayAsyncTask : public CamCore::AbstractAsyncTask {
public:
    virtual Error SeekToKeyFrame(int64_t /*time*/) { return Error(kNotImplemented, std::string()); }
};

class AbstractOutputStream {
public:
    virtual ~AbstractOutputStream() {}
    virtual Error Write(const ArchiveFrame& frame) = 0;
    // The frames in order, each as Write takes it (results[i] its result,
    // skipped[i] whether the kind left it out, as SkippedVideoFrames counts),
    // with the file writes they need made together where the kind can. The
    // frames' bytes stay valid until it returns. Called on the writing thread.
    virtual void WriteBatch(const ArchiveFrame* frames, size_t count, Error* results, bool* skipped) {
        for (size_t i = 0; i < count; ++i) {
            const uint64_t before = SkippedVideoFrames();
            results[i] = Write(frames[i]);
            skipped[i] = SkippedVideoFrames() != before;
        }
    }
    // The meaning of the marker belongs to the archive kind.
    virtual Error SetFragmentEnd(unsigned marker) = 0;
    // The same marker, set as if it had come right after the last frame
    // written at or before frameTime: frames written since with a later time
    // are cut back out of the record.
    virtual Error SetFragmentEndAt(unsigned marker, int64_t frameTime) = 0;
    // Video frames Write took without error and did not keep (a record of
    // this kind begins only at a key frame: those after a lost one wait for
    // it), counted since the stream was made. Called on the writing thread.
    virtual uint64_t SkippedVideoFrames() const { return 0; }
    // Video frames the records of this stream keep, its open one as its end
    // now would keep it (not those an end marker cuts back out): it falls
    // when a marker cuts frames already written. -1: the kind does not say.
    virtual int64_t KeptVideoFrames() const { return -1; }
    // The time of the last frame that times the records of this stream (a
    // picture, or the sound of a record without pictures) and that they
    // keep, its open one as its end now would keep it (as KeptVideoFrames):
    // where its last record ends. -1: none yet, or the kind does not say.
    // Called on the writing thread.
    virtual int64_t LastKeptFrameTime() const { return -1; }
    // The frame time by which the archive ends the fragment it has open at
    // the latest (the longest a fragment lasts); -1: none open, or no such
    // bound. Called on the writing thread.
    virtual int64_t FragmentEndsBy() const { return -1; }
};

class AbstractRecStoreWriter {
public:
    virtual ~AbstractRecStoreWriter() {}
    // Empty on failure.
    virtual boost::shared_ptr<AbstractOutputStream> CreateFragment(int srcId, int quality, const CodecInfo& codec) = 0;
};

class AbstractRecStoreReader {
public:
    virtual ~AbstractRecStoreReader() {}
    virtual boost::shared_ptr<AbstractPlayAsyncTask> Play(int srcId, int quality, int64_t time, unsigned speed,
                                                          AbstractArchivePlayCallback* cb) = 0;
    // A negative end asks for the record at the begin time; a time-out below 1
    // means none.
    virtual boost::shared_ptr<CamCore::AbstractAsyncTask> FindRecordsByTime(
        int srcId, int quality, int64_t begin, int64_t end, unsigned option,
        const boost::weak_ptr<AbstractRecordsFindCallback>& cb, int timeoutMs) = 0;
    virtual boost::shared_ptr<CamCore::AbstractAsyncTask> FindRecordsDays(
        int srcId, int quality, int64_t begin, int64_t end, unsigned option,
        const boost::weak_ptr<AbstractRecordsFindCallback>& cb, int timeoutMs) = 0;
};

class AbstractRecStore {
public:
    virtual ~AbstractRecStore() {}
    virtual boost::shared_ptr<AbstractRecStoreReader> GetReader() = 0;
    // May be empty for a kind that does not record.
    virtual boost::shared_ptr<AbstractRecStoreWriter> GetWriter() = 0;
    virtual void GetCaps(ArchiveCaps* caps) = 0;
    // Why the last write failed, in words an administrator can act on; empty
    // while writes succeed (and for a kind that does not say). Any thread.
    virtual std::string WriteFault() const { return std::string(); }
};

typedef boost::shared_ptr<AbstractRecStore> (*RecStoreCreator)(const RecStoreSettings& settings, int* err);

// Creates an archive of the named kind (exact, case-sensitive). An unknown
// kind sets *err to 13; a creator that throws a standard exception is logged
// and sets *err to 14; otherwise the creator's result and code are returned as
// they are. May be called from any thread; the creator runs on this one.
boost::shared_ptr<AbstractRecStore> CreateRecStoreInstance(const std::string& kind, const RecStoreSettings& settings,
                                                           int* err);

namespace details {
// The creator registered for a kind, or null.
RecStoreCreator FindRecStoreCreator(const std::string& kind);
}  // namespace details

}  // namespace video_arch2
