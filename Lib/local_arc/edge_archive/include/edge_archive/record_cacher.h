// The record cache engine of the edge kinds that answer searches from memory:
// per device channel the ascending list of recorded intervals, refreshed by
// windows asked of the device (the kind's RequestRecords), merged in place,
// and kept in a cache file per channel.
//
// Threads: UpdateLatest and UpdateOldest run on the kind's one updater thread,
// which alone changes a channel's records; it takes the channel's Lock only
// around each change. Searches run on task threads and hold the channel's
// Lock while they read. The file functions keep no state.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <boost/optional.hpp>

namespace utils {
class File;
}

namespace video_arch2 {
namespace details {
struct TaskState;
}

namespace utility {

#pragma pack(push, 1)
struct PackedRecord {
    uint32_t begin;     // camera seconds
    uint32_t duration;  // seconds

    int64_t End() const { return int64_t(begin) + int64_t(duration); }
    std::string ToString() const;
};
#pragma pack(pop)
static_assert(sizeof(PackedRecord) == 8, "a record is 8 bytes in memory and on disk");

typedef std::deque<PackedRecord> RecordList;

// The cancel state a search checks: 0 running, non-zero stop; a positive
// deadline (monotonic ms) that has passed turns 0 into 2.
bool IsSearchCancelled(video_arch2::details::TaskState* cancel);

struct CacherSettings {
    int64_t latestInitialSpan = 3600;
    int64_t latestOverlap = 3600;
    int64_t oldestOverlap = 3600;
    int64_t latestStep = 432000;
    int64_t oldestStep = 432000;
    int64_t stepSlack = 3600;
    int64_t maxDepth = 63244800;
    int32_t probeAttempts = 10;
    int32_t latestAttempts = 3;
    int32_t oldestAttempts = 10;
    bool wideLatestUpdate = false;
};

template <class Record>
class BaseCacher;

template <>
class BaseCacher<PackedRecord> {
public:
    typedef RecordList Records;
    typedef Records::const_iterator ConstIt;
    typedef Records::iterator It;

    enum Result : int32_t { Ok = 0, Busy = 1, Failed = 2, Stopped = 3 };
    enum UpdateMode : int32_t { Latest = 0, Oldest = 1, First = 2 };

    class ChannelId {
    public:
        virtual ~ChannelId() {}
        virtual void Lock() = 0;
        virtual void Unlock() = 0;
        virtual Records& GetRecords() = 0;

        boost::optional<int64_t> oldestTime;
        int64_t saveIntervalMs = 86400000;
        boost::optional<int64_t> lastUpdateMs;
        boost::optional<int64_t> lastSaveMs;
    };

    struct UpdateInfo {
        const Records& records;
        UpdateMode mode;
        ConstIt cut;
        ConstIt addBegin;
        ConstIt addEnd;
        std::string ToString() const;
    };

    class Cursor {
    public:
        Cursor(BaseCacher* owner, UpdateMode mode, ChannelId* channel, boost::optional<size_t> cut);

        UpdateMode Mode() const { return mode_; }
        // Latest and Oldest: records in ascending begin order. Returns the
        // dropped record and its code (0: older or inside the last one, 1:
        // replaced by a longer one with the same begin), or nothing.
        boost::optional<std::pair<PackedRecord, int>> AddRecord(const PackedRecord& r);
        // First: the device holds a record beginning at begin.
        void NoteOldest(int64_t begin);
        const PackedRecord& Last() const { return records_.back(); }
        const boost::optional<int64_t>& OldestFound() const { return oldestFound_; }

    private:
        friend class BaseCacher;
        void Prepare(const PackedRecord& seed);
        void FinishLatestUpdate();
        void FinishOldestUpdate();
        // The new records without the seed unless a longer one replaced it.
        size_t NewRangeStart() const;

        BaseCacher* owner_;
        UpdateMode mode_;
        ChannelId* channel_;
        Records records_;
        boost::optional<size_t> cut_;
        int64_t seedEnd_ = 0;
        boost::optional<int64_t> oldestFound_;
    };

    virtual ~BaseCacher() {}

    Result UpdateLatest(int64_t now);
    Result UpdateOldest(int64_t now);

    // [first, last) of the records overlapping [begin, end); a negative end
    // asks for the one record containing begin (or the next one), returned
    // as (it, it). Empty (end, end) when cancelled or out of range.
    static std::pair<ConstIt, ConstIt> Search(const Records& records, int64_t begin, int64_t end,
                                              video_arch2::details::TaskState* cancel);
    static ConstIt BinaryFindFirstEndedAfter(const Records& records, int64_t t);
    static ConstIt BinaryFindFirstStartedAtOrAfter(const Records& records, int64_t t);
    static It BinaryFindFirstStartedAtOrAfterMut(Records& records, int64_t t);

    // Reads a whole cache file into *records; false (records untouched) when
    // it cannot be read whole or its size is no multiple of 8, and when its
    // records are not in ascending order.
    static bool ReadRecordsFromFile(const std::string& path, Records* records);
    // Writes to a temporary file beside path, flushes it and renames it over
    // path; false (the old file kept) when space is short or a write fails.
    // A list shorter than minCount removes the file.
    static bool WriteRecordsToFile(const std::string& path, const Records& records, size_t minCount);

protected:
    virtual Result RequestRecords(ChannelId& channel, int64_t from, int64_t to, Cursor& cursor) = 0;
    virtual void ClearRecords(ChannelId& channel, const std::string& reason) = 0;
    virtual void TraceUpdate(ChannelId& channel, const UpdateInfo& info) = 0;
    virtual const CacherSettings* GetCacherSettings() const = 0;

    std::vector<ChannelId*> channels;

private:
    struct Channel {
        ChannelId* id;
        int64_t from;
        int64_t to;
        bool done;
        int64_t expectedEnd;
        int32_t attempts;
        int32_t maxAttempts;
        bool Finished() const { return done || from >= to || attempts > maxAttempts; }
    };

    Result RunPasses(std::vector<Channel>& items, int64_t now, bool latest);
    void ApplyLatestRange(Channel& item, int64_t now);
    void ApplyOldestRange(Channel& item, int64_t now);
    Result UpdateLatestRange(ChannelId& channel, int64_t from, int64_t to);
    Result UpdateOldestRange(ChannelId& channel, int64_t from, int64_t to);
    Result UpdateOldestTime(ChannelId& channel, int64_t from, int64_t to);
    void ApplyOldestTime(ChannelId& channel, int64_t oldest);
};

typedef BaseCacher<PackedRecord> RecordCacher;

namespace details {
// A whole regular file (never reached through a link) whose size is a
// multiple of recordSize; false when it cannot be read whole.
bool ReadWholeRecordFile(const std::string& path, size_t recordSize, std::string* bytes);
// The bytes through a flushed temporary file renamed over path; false (the
// old file kept) when space is short or a write fails.
bool WriteWholeRecordFile(const std::string& path, const char* data, size_t size);
}

}  // namespace utility
}  // namespace video_arch2
