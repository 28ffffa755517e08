// An append-only store of small binary messages on disk: a data file with the
// payloads and an index file of fixed 32-byte records (time, three tags,
// length, offset). Disk use is bounded by keeping at most two generations,
// the current pair and one rotated pair; a torn last write is repaired when
// the log is opened.
// Write and Search may be called from any thread and exclude each other;
// search callbacks run on the searching thread with the write lock held and
// must not write to the same log. Open, Close, Swap and destruction must not
// overlap any other operation on the same log.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace utils {

struct BinaryLogMessage {
    int64_t time = 0;  // compared with the search bounds; the writer's unit
    int32_t type = 0;
    int32_t source = 0;
    int32_t extra = 0;
    // Writing: points to size bytes. Searching: ProcessMessage sets it to a
    // buffer of at least size bytes before the payload is read.
    unsigned char* data = nullptr;
    int32_t size = 0;
};

class AbstractBinaryLogSearchCallback {
public:
    enum : int32_t { kContinue = 0, kStopSuccess = 2, kStopFailure = 3 };

    virtual ~AbstractBinaryLogSearchCallback() = default;
    // 0 reads this message's payload, 2 / 3 end the search with success /
    // failure, anything else skips the payload.
    virtual int32_t ProcessMessage(BinaryLogMessage* msg) = 0;
    // 2 / 3 end the search with success / failure; anything else goes on.
    virtual int32_t ProcessMessageData(BinaryLogMessage* msg) = 0;
};

class BinaryLog {
public:
    struct Settings {
        std::string dataFilename;
        std::string indexFilename;
        std::string rotatedDataFilename;
        std::string rotatedIndexFilename;
        int64_t maxSize = -1;  // both generations together; 0 or less: no limit
    };

    BinaryLog();
    ~BinaryLog();
    BinaryLog(const BinaryLog&) = delete;
    BinaryLog& operator=(const BinaryLog&) = delete;

    bool IsOpen() const { return static_cast<bool>(d_); }
    // Closes an open log, opens both files and repairs a torn tail.
    bool Open(const Settings& settings);
    void Close();
    void Swap(BinaryLog* other);
    // Appends one message; a negative size or a missing payload is refused.
    bool Write(const BinaryLogMessage& msg);
    // Every message with from <= time <= to: the rotated generation first,
    // then the current one, each in file order.
    bool Search(int64_t from, int64_t to, AbstractBinaryLogSearchCallback* callback);

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

}  // namespace utils
