#include "utils/binary_log.h"

#include <cstring>
#include <ios>

#include "utils/file.h"
#include "utils/logging.h"
#include "utils/mutex.h"

namespace utils {

namespace {

const char* const kBinLogTag = "utils::binray_log";
const int kBinLogRecordSize = 32;
// Open modes of utils::File: create, read, write and the whole-file bit; read only.
const unsigned kBinLogOpenMode = 39;
const unsigned kBinLogReadMode = 34;
const unsigned kBinLogTruncate = 16;

struct BinLogRecord {
    int64_t time;
    int32_t type;
    int32_t source;
    int32_t extra;
    int32_t size;
    int64_t offset;
};
static_assert(sizeof(BinLogRecord) == kBinLogRecordSize, "index records are 32 bytes");

void BinLogPack(const BinLogRecord& r, unsigned char* out) {
    std::memcpy(out, &r.time, 8);
    std::memcpy(out + 8, &r.type, 4);
    std::memcpy(out + 12, &r.source, 4);
    std::memcpy(out + 16, &r.extra, 4);
    std::memcpy(out + 20, &r.size, 4);
    std::memcpy(out + 24, &r.offset, 8);
}

BinLogRecord BinLogUnpack(const unsigned char* in) {
    BinLogRecord r;
    std::memcpy(&r.time, in, 8);
    std::memcpy(&r.type, in + 8, 4);
    std::memcpy(&r.source, in + 12, 4);
    std::memcpy(&r.extra, in + 16, 4);
    std::memcpy(&r.size, in + 20, 4);
    std::memcpy(&r.offset, in + 24, 8);
    return r;
}

struct BinLogHex {
    unsigned value;
};
std::ostream& operator<<(std::ostream& os, const BinLogHex& h) {
    return os << "0x" << std::hex << h.value << std::dec;
}

// Walks one generation: >0 stop with success, <0 stop with failure, 0 go on.
int BinLogTraverse(int64_t from, int64_t to, File& index, File& data, AbstractBinaryLogSearchCallback* cb) {
    if (index.Seek(0, File::kBegin) < 0) return 0;
    unsigned char buf[kBinLogRecordSize];
    for (;;) {
        if (index.ReadAll(buf, kBinLogRecordSize) != kBinLogRecordSize) return 0;
        const BinLogRecord rec = BinLogUnpack(buf);
        if (rec.offset < 0) return 0;
        BinaryLogMessage msg;
        msg.time = rec.time;
        msg.type = rec.type;
        msg.source = rec.source;
        msg.extra = rec.extra;
        msg.size = rec.size;
        if (msg.time < from || msg.time > to) continue;
        const int32_t r = cb->ProcessMessage(&msg);
        if (r == AbstractBinaryLogSearchCallback::kStopSuccess) return 1;
        if (r == AbstractBinaryLogSearchCallback::kStopFailure) return -1;
        if (r != AbstractBinaryLogSearchCallback::kContinue) continue;
        int n = 0;
        if (rec.size > 0 && msg.data && data.Seek(rec.offset, File::kBegin) >= 0) {
            n = data.ReadAll(msg.data, rec.size);
        }
        msg.size = n > 0 ? n : 0;
        const int32_t d = cb->ProcessMessageData(&msg);
        if (d == AbstractBinaryLogSearchCallback::kStopSuccess) return 1;
        if (d == AbstractBinaryLogSearchCallback::kStopFailure) return -1;
    }
}

}  // namespace

struct BinaryLog::Private {
    explicit Private(const Settings& s)
        : dataFilename(s.dataFilename), indexFilename(s.indexFilename),
          rotatedDataFilename(s.rotatedDataFilename), rotatedIndexFilename(s.rotatedIndexFilename),
          maxSize(s.maxSize), threshold(s.maxSize > 0 ? s.maxSize / 2 : 0) {}

    bool OpenImpl(unsigned extraFlags);
    void CloseImpl();
    int SyncDataWithIndexes(int64_t k, int64_t indexSize);
    bool NeedRotate(int64_t size) const { return threshold > 0 && threshold < used + size + kBinLogRecordSize; }
    bool RotateImpl(bool keep);

    std::string dataFilename;
    std::string indexFilename;
    std::string rotatedDataFilename;
    std::string rotatedIndexFilename;
    int64_t maxSize;
    File data;
    File index;
    int64_t threshold;
    int64_t used = 0;
    int64_t dataEnd = 0;
    ThreadMutex writeMutex;
    ThreadMutex rotateMutex;
};

bool BinaryLog::Private::OpenImpl(unsigned extraFlags) {
    const unsigned flags = kBinLogOpenMode | extraFlags;
    if (!index.Open(indexFilename, flags)) {
        UTILS_LOG_ERROR(kBinLogTag) << "Failed to open index file: " << "filename=`" << indexFilename << "', "
                                    << "flags=" << BinLogHex{flags};
        return false;
    }
    if (!data.Open(dataFilename, flags)) {
        UTILS_LOG_ERROR(kBinLogTag) << "Failed to open data file: " << "filename=`" << dataFilename << "', "
                                    << "flags=" << BinLogHex{flags};
        index.Close();
        return false;
    }
    return true;
}

void BinaryLog::Private::CloseImpl() {
    if (index.IsOpen()) index.Sync();
    if (data.IsOpen()) data.Sync();
    index.Close();
    data.Close();
}

int BinaryLog::Private::SyncDataWithIndexes(int64_t k, int64_t indexSize) {
    int64_t end = 0;
    if (k >= 1) {
        unsigned char buf[kBinLogRecordSize];
        if (index.Seek((k - 1) * kBinLogRecordSize, File::kBegin) < 0) return -1;
        if (index.ReadAll(buf, kBinLogRecordSize) != kBinLogRecordSize) return -1;
        const BinLogRecord rec = BinLogUnpack(buf);
        if (rec.offset < 0 || rec.size < 0) return 0;
        end = rec.offset + rec.size;
        const int64_t dataSize = data.Seek(0, File::kEnd);
        if (dataSize < 0) return -1;
        if (dataSize < end) return 0;
        if (data.Seek(end, File::kBegin) < 0) return -1;
    } else {
        if (index.Seek(0, File::kBegin) < 0 || data.Seek(0, File::kBegin) < 0) return -1;
    }
    const int64_t p = k * kBinLogRecordSize;
    if (p < indexSize) {
        // Cover the stale tail (and a partial record) with invalid records.
        unsigned char bad[kBinLogRecordSize];
        std::memset(bad, 0xFF, sizeof(bad));
        if (index.Seek(p, File::kBegin) < 0) return -1;
        const int64_t count = (indexSize - p) / kBinLogRecordSize + 1;
        for (int64_t i = 0; i < count; ++i) {
            if (index.WriteAll(bad, kBinLogRecordSize) != kBinLogRecordSize) return -1;
        }
        if (index.Seek(p, File::kBegin) < 0) return -1;
    }
    used = p + end;
    dataEnd = end;
    return 1;
}

bool BinaryLog::Private::RotateImpl(bool keep) {
    LockGuard<ThreadMutex> lock(rotateMutex);
    CloseImpl();
    Remove(rotatedIndexFilename);
    Remove(rotatedDataFilename);
    if (keep) {
        if (!RenameFile(indexFilename, rotatedIndexFilename)) {
            UTILS_LOG_ERROR(kBinLogTag) << "Rotate failed: unable to rename index file: " << "fromFilename=`"
                                        << indexFilename << "', " << "toFilename=`" << rotatedIndexFilename << "'";
            return false;
        }
        if (!RenameFile(dataFilename, rotatedDataFilename)) {
            UTILS_LOG_ERROR(kBinLogTag) << "Rotate failed: unable to rename data file: " << "fromFilename=`"
                                        << dataFilename << "', " << "toFilename=`" << rotatedDataFilename << "'";
            return false;
        }
    }
    if (!OpenImpl(kBinLogTruncate)) return false;
    used = 0;
    dataEnd = 0;
    return true;
}

BinaryLog::BinaryLog() = default;

BinaryLog::~BinaryLog() { Close(); }

bool BinaryLog::Open(const Settings& settings) {
    Close();
    std::unique_ptr<Private> p(new Private(settings));
    if (!p->OpenImpl(0)) return false;
    const int64_t indexSize = p->index.Seek(0, File::kEnd);
    if (indexSize < 0) return false;
    int r = 0;
    for (int64_t k = indexSize / kBinLogRecordSize; k >= 0; --k) {
        r = p->SyncDataWithIndexes(k, indexSize);
        if (r != 0) break;
    }
    if (r < 0) {
        UTILS_LOG_ERROR(kBinLogTag) << "Failed to open log: unable to synchronize data with indexes: "
                                    << "indexFilename=`" << p->indexFilename << "', " << "dataFilename=`"
                                    << p->dataFilename << "'";
        return false;
    }
    if (p->threshold > 0 && p->used > p->threshold && !p->RotateImpl(false)) return false;
    d_ = std::move(p);
    return true;
}

void BinaryLog::Close() {
    if (!d_) return;
    d_->CloseImpl();
    d_.reset();
}

void BinaryLog::Swap(BinaryLog* other) {
    if (other) d_.swap(other->d_);
}

bool BinaryLog::Write(const BinaryLogMessage& msg) {
    if (!d_) {
        UTILS_LOG_ERROR(kBinLogTag) << "Failed to write message: binary log is not opened!";
        return false;
    }
    if (msg.size < 0 || (msg.size > 0 && !msg.data)) {
        // A negative size would move the data end backwards and make the
        // next payload overwrite this one.
        UTILS_LOG_ERROR(kBinLogTag) << "Failed to write message: invalid payload: " << "size=`" << msg.size << "'";
        return false;
    }
    Private& d = *d_;
    LockGuard<ThreadMutex> lock(d.writeMutex);
    if (!d.index.IsOpen() || !d.data.IsOpen()) {
        // A rotation failed earlier; retrying it would delete the rotated
        // generation it may already have moved in place.
        UTILS_LOG_ERROR(kBinLogTag) << "Failed to write message: binary log is not opened!";
        return false;
    }
    if (d.NeedRotate(msg.size) && !d.RotateImpl(true)) return false;
    // Position both files explicitly: a short write before must not shift
    // where this message lands.
    if (d.data.Seek(d.dataEnd, File::kBegin) < 0 || d.index.Seek(d.used - d.dataEnd, File::kBegin) < 0) {
        UTILS_LOG_ERROR(kBinLogTag) << "Failed to write message: unable to write data: " << "filename=`"
                                    << d.dataFilename << "'";
        return false;
    }
    int32_t written = msg.size;
    if (msg.size > 0) {
        written = d.data.WriteAll(msg.data, msg.size);
        if (written != msg.size) {
            UTILS_LOG_ERROR(kBinLogTag) << "Failed to write message: unable to write data: " << "filename=`"
                                        << d.dataFilename << "'";
            return false;
        }
    }
    BinLogRecord rec{msg.time, msg.type, msg.source, msg.extra, written, d.dataEnd};
    unsigned char buf[kBinLogRecordSize];
    BinLogPack(rec, buf);
    if (d.index.WriteAll(buf, kBinLogRecordSize) != kBinLogRecordSize) {
        UTILS_LOG_ERROR(kBinLogTag) << "Failed to write message: unable to write index: " << "filename=`"
                                    << d.indexFilename << "'";
        return false;
    }
    d.used += msg.size + kBinLogRecordSize;
    d.dataEnd += msg.size;
    return true;
}

bool BinaryLog::Search(int64_t from, int64_t to, AbstractBinaryLogSearchCallback* callback) {
    if (!d_) {
        UTILS_LOG_ERROR(kBinLogTag) << "Failed to search: binary log is not opened!";
        return false;
    }
    if (!callback) return false;
    Private& d = *d_;
    LockGuard<ThreadMutex> lock(d.writeMutex);
    File index;
    File data;
    if (!index.Open(d.indexFilename, kBinLogReadMode) || !data.Open(d.dataFilename, kBinLogReadMode)) {
        UTILS_LOG_ERROR(kBinLogTag) << "Failed to search: unable to open files for reading: " << "indexFilename=`"
                                    << d.indexFilename << "', " << "dataFilename=`" << d.dataFilename << "'";
        return false;
    }
    File rindex;
    File rdata;
    if (rindex.Open(d.rotatedIndexFilename, kBinLogReadMode) && rdata.Open(d.rotatedDataFilename, kBinLogReadMode)) {
        const int r = BinLogTraverse(from, to, rindex, rdata, callback);
        if (r > 0) return true;
        if (r < 0) return false;
    }
    return BinLogTraverse(from, to, index, data, callback) >= 0;
}

}  // namespace utils
