#include "video_archive/video_fragment_impl.h"

#include <cstring>
#include <exception>

#include <local_arc/file_manager.h>
#include <local_arc/video_fragment_reader.h>

#include "video_archive/logging.h"

namespace {

void EmptyInfo(VideoFragmentInfo* info) {
    std::memset(info, 0, sizeof(*info));
    info->audioCodecType = -1;
    info->streamCount = 1;
}

}  // namespace

#define VF_TAG " [" << static_cast<const void*>(list_) << ":" << index_ << "]"

VideoFragmentImpl::VideoFragmentImpl(const boost::shared_ptr<local_arc::FileManager>& fileManager,
                                     RecordIterator first, RecordIterator last, const VideoFragmentList* list,
                                     uint64_t index)
    : fileManager_(fileManager), list_(list), index_(index) {
    EmptyInfo(&info_);
    for (RecordIterator it = first; it != last; ++it) records_.push_back(Row{*it, {}});
    current_ = records_.size();
    if (records_.empty()) return;
    const Record& a = records_.front().record;
    const Record& b = records_.back().record;
    info_.beginTime = a.beginTime;
    info_.endTime = b.endTime;
    int64_t frames = 0;
    for (const Row& r : records_) {
        frames += r.record.frameCount;
        info_.fragmentSize += r.record.fragmentSize;
    }
    info_.frameCount = frames > 0x7fffffff ? 0x7fffffff : static_cast<int32_t>(frames);
    info_.frameWidth = static_cast<uint32_t>(a.frameWidth);
    info_.frameHeight = static_cast<uint32_t>(a.frameHeight);
    info_.beginId = a.id;
    info_.endId = b.id;
    info_.videoCodecType = a.codecType;
    info_.audioCodecType = a.audioCodecType;
    info_.audioSampleRate = a.audioSampleRate;
    info_.audioChannels = a.audioChannels;
    info_.quality = static_cast<uint32_t>(a.quality);
    info_.streamCount = static_cast<uint32_t>(a.streamCount);
}

VideoFragmentImpl::~VideoFragmentImpl() { Close(); }

int32_t VideoFragmentImpl::GetVideoFragmentInfo(VideoFragmentInfo* info) {
    *info = info_;
    return 0;
}

int32_t VideoFragmentImpl::Open() {
    Close();
    ORV_LOG_DEBUG(RecStore) << "Open fragment" << VF_TAG << ": beginTime = " << info_.beginTime
                            << ", endTime = " << info_.endTime << ", beginId = " << info_.beginId
                            << ", endId = " << info_.endId << ", frameCount = " << info_.frameCount
                            << ", videoCodecType = " << info_.videoCodecType
                            << ", audioCodecType = " << info_.audioCodecType
                            << ", audioSampleRate = " << info_.audioSampleRate
                            << ", audioChannels = " << info_.audioChannels;
    try {
        for (Row& r : records_) r.reader.reset(new local_arc::VideoFragmentReader(fileManager_, r.record));
    } catch (const std::exception& e) {
        ORV_LOG_ERROR(RecStore) << "Open video fragment error" << VF_TAG << ": " << e.what();
        for (Row& r : records_) r.reader.reset();
        return -1;
    }
    current_ = 0;
    frameNumber_ = 0;
    return 0;
}

int32_t VideoFragmentImpl::Close() {
    if (IsClosed() && current_ == records_.size()) return 0;
    ORV_LOG_DEBUG(RecStore) << "Close fragment" << VF_TAG;
    for (Row& r : records_) r.reader.reset();
    current_ = records_.size();
    frameNumber_ = -1;
    return 0;
}

int32_t VideoFragmentImpl::GetFragmentData(void* buffer, int size, int* fullSize) {
    if (IsClosed()) {
        ORV_LOG_ERROR(RecStore) << "Get fragment data error" << VF_TAG << ": fragment is closed";
        return -1;
    }
    try {
        const int n = records_.front().reader->GetFragmentData(size > 0 ? buffer : nullptr, size);
        if (fullSize) *fullSize = n;
        return 0;
    } catch (const std::exception& e) {
        ORV_LOG_ERROR(RecStore) << "Get fragment data error" << VF_TAG << ": " << e.what();
        return -1;
    }
}

int32_t VideoFragmentImpl::GetNextFrame(MultistreamDataFramePacket* frame) {
    if (IsClosed()) {
        ORV_LOG_ERROR(RecStore) << "Get next frame error" << VF_TAG << ": fragment is closed";
        return -1;
    }
    try {
        local_arc::VideoFragmentIndexItem entry;
        for (;;) {
            if (current_ >= records_.size()) return 1;
            if (records_[current_].reader->GetCurrentIndex(&entry)) break;
            ++current_;
        }
        local_arc::VideoFragmentReader& reader = *records_[current_].reader;
        const int64_t size = static_cast<int64_t>(entry.size) + (reader.IsLegacyFormat() ? 8 : 0);
        frame->time = entry.timestamp;
        frame->key = static_cast<int32_t>(entry.isKey);
        frame->size = entry.size < 0 || size > 0x7fffffff ? -1 : static_cast<int32_t>(size);
        if (frame->size < 0) throw local_arc::ReadVideoFragmentError("read frame data");
        if (!frame->buffer || frame->capacity < frame->size) return 2;
        local_arc::DataFrameStream stream{frame->buffer, frame->capacity, 0};
        local_arc::DataFrame out{&stream, 1, false, 0, 0};
        reader.ReadNextFrame(&out);
        ++frameNumber_;
        return 0;
    } catch (const std::exception& e) {
        ORV_LOG_ERROR(RecStore) << "Get next frame error" << VF_TAG << ": " << e.what();
        return -1;
    }
}

int VideoFragmentImpl::FramesBefore(size_t row) const {
    int64_t n = 0;
    for (size_t i = 0; i < row && i < records_.size(); ++i) n += records_[i].record.frameCount;
    return static_cast<int>(n);
}

size_t VideoFragmentImpl::RowOfFrame(int n, int* before) const {
    int64_t sum = 0;
    for (size_t i = 0; i < records_.size(); ++i) {
        if (n < sum + records_[i].record.frameCount) {
            *before = static_cast<int>(sum);
            return i;
        }
        sum += records_[i].record.frameCount;
    }
    *before = static_cast<int>(sum);
    return records_.size();
}

void VideoFragmentImpl::RewindRowsAfter(size_t row) {
    for (size_t i = row + 1; i < records_.size(); ++i) records_[i].reader->SeekToFrame(0);
}

int32_t VideoFragmentImpl::SeekImpl(int frame, bool nearestKey, const char* what) {
    if (IsClosed()) {
        ORV_LOG_ERROR(RecStore) << what << VF_TAG << ":  fragment is closed";
        return -1;
    }
    if (frame < 0 || frame >= info_.frameCount) {
        ORV_LOG_ERROR(RecStore) << what << VF_TAG << ": frameNumber = " << frame
                                << " is out of fragment range: [0, " << info_.frameCount << ")";
        return -1;
    }
    try {
        int before = 0;
        const size_t row = RowOfFrame(frame, &before);
        if (row >= records_.size()) throw std::runtime_error("frame outside the rows");
        current_ = row;
        local_arc::VideoFragmentReader& reader = *records_[row].reader;
        if (nearestKey) reader.SeekToNearestKeyFrame(frame - before);
        else reader.SeekToFrame(frame - before);
        RewindRowsAfter(row);
        frameNumber_ = before + reader.GetCurrentFrameNumber();
        return 0;
    } catch (const std::exception& e) {
        ORV_LOG_ERROR(RecStore) << what << VF_TAG << ": " << e.what();
        return -1;
    }
}

int32_t VideoFragmentImpl::SeekToFrame(int frame) { return SeekImpl(frame, false, "Seek to frame error"); }

int32_t VideoFragmentImpl::SeekToNearestKeyFrame(int frame) {
    return SeekImpl(frame, true, "Seek to nearest key frame error");
}

int32_t VideoFragmentImpl::SeekToNearestKeyFrameByTime(int64_t time, int64_t* foundTime) {
    if (IsClosed()) {
        ORV_LOG_ERROR(RecStore) << "Seek to nearest key frame error" << VF_TAG << ": fragment is closed";
        return -1;
    }
    const int64_t x = time == 0 ? info_.beginTime : time;
    if ((time != 0 && time < info_.beginTime) || x > info_.endTime) {
        ORV_LOG_ERROR(RecStore) << "Seek to nearest key frame error" << VF_TAG << ": timeStamp = " << x
                                << " is out of fragment range: [" << info_.beginTime << ", " << info_.endTime
                                << "]";
        return -1;
    }
    try {
        size_t row = 0;
        while (row + 1 < records_.size() && records_[row].record.endTime < x) ++row;
        current_ = row;
        local_arc::VideoFragmentReader& reader = *records_[row].reader;
        reader.SeekToNearestKeyFrameByTime(x);
        RewindRowsAfter(row);
        frameNumber_ = FramesBefore(row) + reader.GetCurrentFrameNumber();
        if (foundTime) {
            local_arc::VideoFragmentIndexItem entry;
            if (reader.GetCurrentIndex(&entry)) *foundTime = entry.timestamp;
        }
        return 0;
    } catch (const std::exception& e) {
        ORV_LOG_ERROR(RecStore) << "Seek to nearest key frame error" << VF_TAG << ": " << e.what();
        return -1;
    }
}

int32_t VideoFragmentImpl::GetCurrentFrameNumber(int* frame) {
    if (IsClosed()) {
        ORV_LOG_ERROR(RecStore) << "Get current frame number" << VF_TAG << ": fragment is closed";
        return -1;
    }
    *frame = frameNumber_;
    return 0;
}

int32_t FakeVideoFragmentImpl::GetVideoFragmentInfo(VideoFragmentInfo* info) {
    EmptyInfo(info);
    info->beginTime = begin_;
    info->endTime = end_;
    return 0;
}

void VideoFragmentListImpl::Destroy() {
    ORV_LOG_DEBUG(RecStore) << "Destroy fragment list [" << static_cast<const void*>(this) << "]";
    delete this;
}

VideoFragment* VideoFragmentListImpl::GetItem(int index) {
    if (index < 0 || static_cast<size_t>(index) >= fragments_.size()) return nullptr;
    return fragments_[static_cast<size_t>(index)].get();
}

VideoFragment* MotionDetectionInfoListImpl::GetItem(int index) {
    if (index < 0 || static_cast<size_t>(index) >= items_.size()) return nullptr;
    return &items_[static_cast<size_t>(index)];
}
