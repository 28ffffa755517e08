// Search results of the legacy archive: fragments over runs of index rows,
// read as one frame sequence numbered from 0, time-only fragments of the
// motion search, and the lists that own them.
//
// Nothing here locks: a fragment and its readers belong to one caller at a
// time; lists are filled by the searching thread and read-only afterwards.
// No operation lets an exception out.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <local_arc/database_manager.h>

#include "video_archive/rec_store.h"

namespace local_arc {
class FileManager;
class VideoFragmentReader;
}  // namespace local_arc

class VideoFragmentImpl : public VideoFragment {
public:
    typedef local_arc::DatabaseManager::Record Record;
    typedef std::vector<Record>::const_iterator RecordIterator;

    VideoFragmentImpl(const boost::shared_ptr<local_arc::FileManager>& fileManager, RecordIterator first,
                      RecordIterator last, const VideoFragmentList* list, uint64_t index);
    ~VideoFragmentImpl() override;
    VideoFragmentImpl(const VideoFragmentImpl&) = delete;
    VideoFragmentImpl& operator=(const VideoFragmentImpl&) = delete;

    int32_t GetVideoFragmentInfo(VideoFragmentInfo* info) override;
    int32_t Open() override;
    int32_t Close() override;
    int32_t GetFragmentData(void* buffer, int size, int* fullSize) override;
    int32_t GetNextFrame(MultistreamDataFramePacket* frame) override;
    int32_t SeekToFrame(int frame) override;
    int32_t SeekToNearestKeyFrame(int frame) override;
    int32_t SeekToNearestKeyFrameByTime(int64_t time, int64_t* foundTime) override;
    int32_t GetCurrentFrameNumber(int* frame) override;

private:
    struct Row {
        Record record;
        boost::shared_ptr<local_arc::VideoFragmentReader> reader;
    };

    bool IsClosed() const { return frameNumber_ < 0; }
    // The row holding frame n and the frames before it.
    size_t RowOfFrame(int n, int* before) const;
    int FramesBefore(size_t row) const;
    // Every row after the target starts over, so reading on is in order.
    void RewindRowsAfter(size_t row);
    int32_t SeekImpl(int frame, bool nearestKey, const char* what);

    boost::shared_ptr<local_arc::FileManager> fileManager_;
    VideoFragmentInfo info_;
    std::vector<Row> records_;
    size_t current_;
    int frameNumber_ = -1;
    const VideoFragmentList* list_;
    uint64_t index_;
};

class FakeVideoFragmentImpl : public VideoFragment {
public:
    FakeVideoFragmentImpl(int64_t begin, int64_t end) : begin_(begin), end_(end) {}

    int32_t GetVideoFragmentInfo(VideoFragmentInfo* info) override;
    int32_t Open() override { return -1; }
    int32_t Close() override { return 0; }
    int32_t GetFragmentData(void*, int, int*) override { return -1; }
    int32_t GetNextFrame(MultistreamDataFramePacket*) override { return -1; }
    int32_t SeekToFrame(int) override { return -1; }
    int32_t SeekToNearestKeyFrame(int) override { return -1; }
    int32_t SeekToNearestKeyFrameByTime(int64_t, int64_t*) override { return -1; }
    int32_t GetCurrentFrameNumber(int*) override { return -1; }

private:
    int64_t begin_;
    int64_t end_;
};

class VideoFragmentListImpl : public VideoFragmentList {
public:
    VideoFragmentListImpl() = default;
    VideoFragmentListImpl(const VideoFragmentListImpl&) = delete;
    VideoFragmentListImpl& operator=(const VideoFragmentListImpl&) = delete;

    void PushBack(const boost::shared_ptr<VideoFragment>& fragment) { fragments_.push_back(fragment); }
    void Destroy() override;
    int32_t GetItemCount() override { return static_cast<int32_t>(fragments_.size()); }
    VideoFragment* GetItem(int index) override;

private:
    std::vector<boost::shared_ptr<VideoFragment> > fragments_;
};

class MotionDetectionInfoListImpl : public VideoFragmentList {
public:
    void PushBack(int64_t begin, int64_t end) { items_.emplace_back(begin, end); }
    void Destroy() override { delete this; }
    int32_t GetItemCount() override { return static_cast<int32_t>(items_.size()); }
    VideoFragment* GetItem(int index) override;

private:
    std::vector<FakeVideoFragmentImpl> items_;
};
