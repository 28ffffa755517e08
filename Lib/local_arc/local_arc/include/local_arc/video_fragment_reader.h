// Reads one fragment: loads its index at construction, then reads frames in
// order, seeks by frame number or time to a key frame, and extracts the
// meta-info record and the fragment data blob. A reader belongs to one thread
// at a time and opens its own file handles, so any number of readers may read
// one fragment while the archive writes others.
//
// Values read from disk are checked against the file sizes: a damaged
// fragment gives ReadVideoFragmentError, never a read outside a buffer.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <utils/file.h>

#include "local_arc/database_manager.h"
#include "local_arc/file_manager.h"

namespace local_arc {

// "read index", "the first index is not the key", "read frame data".
class ReadVideoFragmentError : public std::runtime_error {
public:
    explicit ReadVideoFragmentError(const std::string& what) : std::runtime_error(what) {}
};

class VideoFragmentReader {
public:
    // From a row: loads frameCount entries.
    VideoFragmentReader(const boost::shared_ptr<FileManager>& fileManager, const DatabaseManager::Record& record);
    // From an id alone: loads every entry and rebuilds the row from the
    // meta-info record (id -1 when there is none).
    VideoFragmentReader(const boost::shared_ptr<FileManager>& fileManager, long long id);

    void GetVideoFragmentInfo(DatabaseManager::Record* record) const;
    bool GetMetaInfo(DatabaseManager::Record& record);
    bool GetMetaInfo(std::string& text);
    bool IsLegacyFormat() const { return record_.streamType == 1; }
    int GetCurrentFrameNumber() const { return static_cast<int>(current_); }
    size_t GetEntryCount() const { return index_.size(); }
    bool GetCurrentIndex(VideoFragmentIndexItem* item) const;
    // Reads the current entry into frame->streams[0].data, which holds at
    // least the entry's size (plus 8 for a legacy fragment).
    bool ReadNextFrame(DataFrame* frame);
    void SeekToFrame(int frameNumber);
    void SeekToNearestKeyFrame(int frameNumber);
    void SeekToNearestKeyFrameByTime(long long timestamp);
    VideoFragmentIndexItem GetSourceIterator(int frameNumber) const;
    int GetFragmentData(void* dst, int len);
    void ReadFragmentData();

private:
    void LoadIndex(utils::File& file, size_t entries);
    size_t Clamp(int frameNumber) const;
    void MoveTo(size_t entry);

    boost::shared_ptr<FileManager> fileManager_;
    boost::shared_ptr<utils::File> dataFile_;
    int64_t dataSize_ = 0;
    DatabaseManager::Record record_;
    std::vector<VideoFragmentIndexItem> index_;
    size_t current_ = 0;
    std::vector<unsigned char> fragmentData_;
};

}  // namespace local_arc
