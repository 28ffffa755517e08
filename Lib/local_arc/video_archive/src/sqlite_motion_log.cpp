#include <cstring>
#include <exception>
#include <memory>
#include <sstream>

#include <utils/file.h>

#include "sqlite_rec_store_log.h"
#include "video_archive/logging.h"
#include "video_archive/motion_detection_log.h"
#include "video_archive/sqlite_rec_store.h"
#include "video_archive/video_fragment_impl.h"

namespace {

const int64_t kHeader = 16;

void PutLe(unsigned char* p, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint64_t GetLe(const unsigned char* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

// The grid as 2 x 2 blocks, " * " where any cell of the block moved.
std::string GridPicture(int width, int height, const unsigned char* levels) {
    std::ostringstream os;
    const std::string dashes(static_cast<size_t>((width / 2) * 3 + 2), '-');
    os << dashes << "\n";
    for (int r = 0; r < height; r += 2) {
        os << "|";
        for (int c = 0; c < width; c += 2) {
            bool moved = false;
            for (int dr = 0; dr < 2 && r + dr < height; ++dr)
                for (int dc = 0; dc < 2 && c + dc < width; ++dc)
                    moved = moved || levels[static_cast<size_t>(r + dr) * static_cast<size_t>(width) + (c + dc)] != 0;
            os << (moved ? " * " : "   ");
        }
        os << "|\n";
    }
    os << dashes;
    return os.str();
}

}  // namespace

std::vector<unsigned char> BuildMotionRecord(int64_t length, int width, int height, const unsigned char* levels) {
    if (height <= 0 || width <= 0 || length < 0 || !levels ||
        static_cast<int64_t>(width) * height > kMaxMotionRecordSize - kHeader)
        return std::vector<unsigned char>();
    const size_t cells = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<unsigned char> body(static_cast<size_t>(kHeader) + cells);
    PutLe(body.data(), static_cast<uint64_t>(length), 8);
    PutLe(body.data() + 8, static_cast<uint32_t>(width), 4);
    PutLe(body.data() + 12, static_cast<uint32_t>(height), 4);
    std::memcpy(body.data() + kHeader, levels, cells);
    return body;
}

MotionDetectionInfoSearchCallback::MotionDetectionInfoSearchCallback(int32_t srcId, int x1, int y1, int x2, int y2,
                                                                     int minLevel, Intervals* result)
    : srcId_(srcId), x1_(x1), y1_(y1), x2_(x2), y2_(y2), minLevel_(minLevel), result_(result) {
    data_.reserve(kMaxMotionRecordSize);
}

int32_t MotionDetectionInfoSearchCallback::ProcessMessage(utils::BinaryLogMessage* message) {
    if (message->type != kMotionDetectionInfoType || message->source != srcId_ || message->size < 1 ||
        message->size > kMaxMotionRecordSize)
        return 1;
    data_.resize(static_cast<size_t>(message->size));
    message->data = data_.data();
    return 0;
}

int32_t MotionDetectionInfoSearchCallback::ProcessMessageData(utils::BinaryLogMessage* message) {
    // Everything read from the file is checked before use: a damaged record is skipped.
    if (message->size < kHeader || static_cast<size_t>(message->size) != data_.size()) return 1;
    const int64_t duration = static_cast<int64_t>(GetLe(data_.data(), 8));
    const int64_t width = static_cast<int32_t>(GetLe(data_.data() + 8, 4));
    const int64_t height = static_cast<int32_t>(GetLe(data_.data() + 12, 4));
    if (duration < 0 || width <= 0 || height <= 0 || kHeader + width * height > message->size) return 1;
    int64_t c1 = width * x1_ / 100, c2 = width * x2_ / 100;
    int64_t r1 = height * y1_ / 100, r2 = height * y2_ / 100;
    if (c1 >= width) c1 = width - 1;
    if (c2 >= width) c2 = width - 1;
    if (r1 >= height) r1 = height - 1;
    if (r2 >= height) r2 = height - 1;
    const unsigned char* cells = data_.data() + kHeader;
    for (int64_t r = r1; r <= r2; ++r)
        for (int64_t c = c1; c <= c2; ++c)
            if (cells[r * width + c] >= minLevel_) {
                result_->push_back(std::make_pair(message->time, message->time + duration));
                return 0;
            }
    return 1;
}

bool SqliteRecStore::InitializeEventLog(const std::string& path, int maxSizeMb) {
    if (maxSizeMb <= 0) return true;
    if (path.empty()) return false;
    const std::string folder = path + "/events";
    utils::MakeDirectory(folder);
    utils::BinaryLog::Settings s;
    s.dataFilename = folder + "/events.bin";
    s.indexFilename = folder + "/events.idx";
    s.rotatedDataFilename = folder + "/events.bin.0";
    s.rotatedIndexFilename = folder + "/events.idx.0";
    s.maxSize = static_cast<int64_t>(maxSizeMb) * 1048576;
    return eventLog_.Open(s);
}

int32_t SqliteRecStore::WriteMotionDetectionInfo(int32_t srcId, int32_t quality, int64_t begin, int64_t length,
                                                 int width, int height, const unsigned char* levels) {
    std::string reason;
    try {
        if (!eventLog_.IsOpen()) {
            reason = "event log is not opened";
        } else if (length == 0) {
            ORV_LOG_ERROR(RecStore) << "Write motion detection info: skip record with empty length: srcId="
                                    << Hex(srcId) << ", ";
            return 0;
        } else {
            const std::vector<unsigned char> body = BuildMotionRecord(length, width, height, levels);
            if (body.empty()) {
                reason = "bad arguments";
            } else {
                ORV_LOG_DEBUG(RecStore) << "Motion detection info: srcId=" << srcId << ", quality=" << quality
                                        << ", length=" << length << ", width=" << width << ", height=" << height
                                        << "\n" << GridPicture(width, height, levels);
                utils::BinaryLogMessage m;
                m.time = begin;
                m.type = kMotionDetectionInfoType;
                m.source = srcId;
                m.extra = quality;
                m.data = const_cast<unsigned char*>(body.data());
                m.size = static_cast<int32_t>(body.size());
                if (eventLog_.Write(m)) return 0;
                reason = "write operation failed";
            }
        }
    } catch (const std::exception& e) {
        reason = e.what();
    }
    ORV_LOG_ERROR(RecStore) << "Write motion detection info error: " << reason << ": srcId=" << Hex(srcId)
                            << ", beginTime=" << begin << ", length=" << length << ", matrixWidth=" << width
                            << ", matrixHeight=" << height << ", ";
    return -1;
}

int32_t SqliteRecStore::SearchMotionDetectionInfo(int32_t srcId, int32_t quality, int64_t begin, int64_t end, int x1,
                                                  int y1, int x2, int y2, int minLevel, unsigned flags,
                                                  VideoFragmentList** out) {
    std::string reason;
    try {
        if (!eventLog_.IsOpen()) {
            reason = "event log is not opened";
        } else if (x1 < 0 || x1 > 100 || y1 < 0 || y1 > 100 || x2 < 0 || x2 > 100 || y2 < 0 || y2 > 100 ||
                   minLevel < 0 || minLevel > 100 || x1 > x2 || y1 > y2) {
            reason = "bad arguments";
        } else {
            MotionDetectionInfoSearchCallback::Intervals found;
            bool ok = true;
            if (begin < end) {
                MotionDetectionInfoSearchCallback callback(srcId, x1, y1, x2, y2, minLevel, &found);
                ok = eventLog_.Search(begin, end, &callback);
            }
            if (!ok) {
                reason = "search operation failed";
            } else {
                std::unique_ptr<MotionDetectionInfoListImpl> list(new MotionDetectionInfoListImpl);
                if (!(flags & 1)) {
                    for (const auto& i : found) list->PushBack(i.first, i.second);
                } else {
                    std::unique_ptr<VideoFragmentListImpl> records(SearchImpl(srcId, quality, begin, end, 0));
                    std::vector<std::pair<int64_t, int64_t> > spans;
                    for (int i = 0; i < records->GetItemCount(); ++i) {
                        VideoFragmentInfo info;
                        records->GetItem(i)->GetVideoFragmentInfo(&info);
                        spans.push_back(std::make_pair(info.beginTime, info.endTime));
                    }
                    for (const auto& m : found) {
                        for (const auto& f : spans) {
                            const bool begins = f.first <= m.first && m.first < f.second;
                            const bool ends = f.first < m.second && m.second <= f.second;
                            if (begins) {
                                list->PushBack(m.first, ends ? m.second : f.second);
                                break;
                            }
                            if (ends) {
                                list->PushBack(f.first, m.second);
                                break;
                            }
                        }
                    }
                }
                ORV_LOG_DEBUG(RecStore) << "Search motion detection info success: " << list->GetItemCount()
                                        << " records found: srcId=" << Hex(srcId) << ", beginTime=" << begin
                                        << ", endTime=" << end << ", window=[" << x1 << ", " << y1 << ", " << x2
                                        << ", " << y2 << "], minLevel=" << minLevel;
                *out = list.release();
                return 0;
            }
        }
    } catch (const std::exception& e) {
        reason = e.what();
    }
    ORV_LOG_ERROR(RecStore) << "Search motion detection info error: " << reason << ": srcId=" << Hex(srcId)
                            << ", beginTime=" << begin << ", endTime=" << end << ", window=[" << x1 << ", " << y1
                            << ", " << x2 << ", " << y2 << "], minLevel=" << minLevel;
    return -1;
}
