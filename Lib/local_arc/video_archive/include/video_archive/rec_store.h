// The older function-style archive interface (the legacy archive implements
// it), its packed value types, the owner's notice interface, and the splitter
// of a stored multistream frame. The legacy operations return 0 on success
// and a negative code on failure and let no exception out; lists are freed by
// their receiver with Destroy().
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "video_archive/rec_store_settings.h"

// The archive owner's notices. Called on the archive's cleanup and backup
// threads with the local time in ms at which the pass ended.
class RecStoreCallback {
public:
    virtual void OnArchiveCleanup(int64_t time) = 0;
    virtual void OnArchiveBackup(int64_t time) = 0;
    // Why the archive's time clean-up waits, or empty once it runs again
    // (called on its cleanup thread, and only when that changes).
    virtual void OnTimeCleanupHeld(const utils::EntityId& /*archive*/, const std::string& /*why*/) {}

protected:
    ~RecStoreCallback() {}
};

#pragma pack(push, 4)

// One stream record of a frame.
struct DataFramePacket {
    unsigned char* data;
    int32_t size;
    int32_t type;  // 0 video, 1 audio, 2 metadata
    int64_t time;  // ms
    int32_t key;
};

// A whole stored frame in the caller's buffer.
struct MultistreamDataFramePacket {
    unsigned char* buffer;
    int32_t capacity;
    int64_t time;
    int32_t key;
    int32_t size;
};

struct VideoFragmentSettings {
    int32_t frameWidth;
    int32_t frameHeight;
    int32_t videoCodecType;
    int32_t audioCodecType;
    int32_t audioSampleRate;
    int32_t audioChannels;
};

struct VideoFragmentInfo {
    int64_t beginTime;
    int64_t endTime;
    int32_t frameCount;
    uint32_t frameWidth;
    uint32_t frameHeight;
    int64_t fragmentSize;
    int64_t beginId;
    int64_t endId;
    int32_t videoCodecType;
    int32_t audioCodecType;
    int32_t audioSampleRate;
    int32_t audioChannels;
    uint32_t quality;
    uint32_t streamCount;
};

struct RecStoreStreamStatistic {
    int64_t beginTime;
    int64_t endTime;
    int64_t duration;
    int64_t size;
};

#pragma pack(pop)

class VideoFragment {
public:
    virtual int32_t GetVideoFragmentInfo(VideoFragmentInfo* info) = 0;
    virtual int32_t Open() = 0;
    virtual int32_t Close() = 0;
    virtual int32_t GetFragmentData(void* buffer, int size, int* fullSize) = 0;
    virtual int32_t GetNextFrame(MultistreamDataFramePacket* frame) = 0;
    virtual int32_t SeekToFrame(int frame) = 0;
    virtual int32_t SeekToNearestKeyFrame(int frame) = 0;
    virtual int32_t SeekToNearestKeyFrameByTime(int64_t time, int64_t* foundTime) = 0;
    virtual int32_t GetCurrentFrameNumber(int* frame) = 0;
    virtual ~VideoFragment() {}
};

class VideoFragmentList {
public:
    virtual void Destroy() = 0;
    virtual ~VideoFragmentList() {}
    virtual int32_t GetItemCount() = 0;
    virtual VideoFragment* GetItem(int index) = 0;
};

class RecStore {
public:
    virtual bool IsWritable() = 0;
    virtual int32_t BeginFragment(int32_t srcId, int32_t quality, int streamCount,
                                  const VideoFragmentSettings* settings, const void* data, int dataSize) = 0;
    virtual int32_t BeginFragment(int32_t srcId, int32_t quality, int streamCount,
                                  const VideoFragmentSettings* settings) = 0;
    virtual int32_t EndFragment(int32_t srcId, int32_t quality) = 0;
    virtual int32_t PushFrame(int32_t srcId, int32_t quality, const DataFramePacket* packets, int count) = 0;
    virtual int32_t SetDeferredEndFragmentMarker(int32_t srcId, int32_t quality, int timeMs) = 0;
    virtual int32_t Search(int32_t srcId, int32_t quality, int64_t begin, int64_t end, unsigned flags,
                           VideoFragmentList** out) = 0;
    virtual int32_t SearchById(int32_t srcId, int32_t quality, int64_t beginId, int64_t endId, unsigned flags,
                               VideoFragmentList** out) = 0;
    virtual int32_t SearchByTime(int32_t srcId, int32_t quality, int64_t time, unsigned flags,
                                 VideoFragmentList** out) = 0;
    virtual int32_t SearchBySingleId(int32_t srcId, int32_t quality, int64_t id, unsigned flags,
                                     VideoFragmentList** out) = 0;
    virtual int32_t CalculateStatistic(int32_t srcId, int32_t quality, int64_t begin, int64_t end,
                                       RecStoreStreamStatistic* out) = 0;
    virtual int32_t WriteMotionDetectionInfo(int32_t srcId, int32_t quality, int64_t begin, int64_t length,
                                             int width, int height, const unsigned char* matrix) = 0;
    virtual bool IsEventLogInitialized() = 0;
    virtual int32_t SearchMotionDetectionInfo(int32_t srcId, int32_t quality, int64_t begin, int64_t end, int x1,
                                              int y1, int x2, int y2, int sensitivity, unsigned flags,
                                              VideoFragmentList** out) = 0;
    virtual void SetTimeShift(int64_t shift) = 0;
    virtual ~RecStore() {}
};

typedef int32_t (*RecStoreCreateFunction)(const RecStoreSettings& settings, boost::shared_ptr<RecStore>& out);

struct ArchiveFactory {
    std::string name;
    RecStoreCreateFunction create;
};

// The factory list, built anew on each call.
std::vector<ArchiveFactory> Factories();
// The creation function's code, or -4 when no factory applies (out unchanged).
// A list of one entry serves every name.
int32_t QueryRecStoreCreateInstance(const std::string& name, const RecStoreSettings& settings,
                                    boost::shared_ptr<RecStore>& out);
int32_t DefaultRecStoreCreateInstance(const RecStoreSettings& settings, boost::shared_ptr<RecStore>& out);
int32_t RecStoreAvailableSize();

// Splits in's size bytes of stream records ({u32 type, i32 length, payload},
// little-endian) into the slots whose preset type matches. Every slot gets
// in's time and key flag; a slot whose type is absent keeps a null pointer and
// size 0. 0 when the records end exactly at the end of the data, -1 for a
// count below 1 (nothing written), a malformed record or trailing bytes.
int32_t RecStoreParseMultistreamDataFramePacket(const MultistreamDataFramePacket& in, DataFramePacket* out,
                                                int32_t count);

namespace Sqlite {
// The legacy archive's creation function.
int32_t RecStoreCreateInstance(const RecStoreSettings& settings, boost::shared_ptr<RecStore>& out);
}  // namespace Sqlite
