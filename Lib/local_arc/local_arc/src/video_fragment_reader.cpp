#include "local_arc/video_fragment_reader.h"

#include <cassert>
#include <cstring>

#include <json/reader.h>
#include <json/value.h>
#include <video_archive/logging.h>

namespace local_arc {
namespace {

typedef DatabaseManager::Record Record;
using utils::file_ops::File;
const unsigned kReadOnly = 34;

}  // namespace

VideoFragmentReader::VideoFragmentReader(const boost::shared_ptr<FileManager>& fileManager, const Record& record)
    : fileManager_(fileManager), record_(record) {
    boost::shared_ptr<utils::File> indexFile = fileManager_->OpenFile(kReadOnly, record.id, FragmentIndexFileNameBuilder);
    if (record.frameCount < 0) throw ReadVideoFragmentError("read index");
    LoadIndex(*indexFile, static_cast<size_t>(record.frameCount));
    dataFile_ = fileManager_->OpenFile(kReadOnly, record.id, FragmentFileNameBuilder);
    dataSize_ = dataFile_->Seek(0, File::kEnd);
    SeekToFrame(0);
}

VideoFragmentReader::VideoFragmentReader(const boost::shared_ptr<FileManager>& fileManager, long long id)
    : fileManager_(fileManager) {
    boost::shared_ptr<utils::File> indexFile = fileManager_->OpenFile(kReadOnly, id, FragmentIndexFileNameBuilder);
    const int64_t indexSize = indexFile->Seek(0, File::kEnd);
    if (indexSize < 0 || indexFile->Seek(0, File::kBegin) != 0) throw ReadVideoFragmentError("read index");
    record_.fragmentSize = indexSize;
    LoadIndex(*indexFile, static_cast<size_t>(indexSize / 24));
    dataFile_ = fileManager_->OpenFile(kReadOnly, id, FragmentFileNameBuilder);
    dataSize_ = dataFile_->Seek(0, File::kEnd);
    record_.fragmentSize += dataSize_;
    SeekToFrame(0);
    if (!GetMetaInfo(record_)) {
        ORV_LOG_ERROR(archive) << "<local_arc> VideoFragmentReader: meta info not found";
        record_.id = -1;
    }
}

void VideoFragmentReader::LoadIndex(utils::File& file, size_t entries) {
    // A fragment without entries has nothing to position on.
    if (entries == 0) throw ReadVideoFragmentError("read index");
    const int64_t bytes = static_cast<int64_t>(entries) * 24;
    if (bytes > 0x7fffffffLL) throw ReadVideoFragmentError("read index");
    index_.resize(entries);
    if (file.ReadAll(index_.data(), static_cast<int>(bytes)) != bytes) throw ReadVideoFragmentError("read index");
    if (index_.front().isKey == 0) throw ReadVideoFragmentError("the first index is not the key");
}

void VideoFragmentReader::GetVideoFragmentInfo(Record* record) const {
    assert(record);
    *record = record_;
}

bool VideoFragmentReader::GetCurrentIndex(VideoFragmentIndexItem* item) const {
    assert(item);
    if (current_ >= index_.size()) return false;
    *item = index_[current_];
    return true;
}

bool VideoFragmentReader::ReadNextFrame(DataFrame* frame) {
    assert(frame && frame->streams);
    if (current_ >= index_.size()) return false;
    const VideoFragmentIndexItem& e = index_[current_];
    // An entry must lie inside the data file; a damaged one is a read error.
    if (e.size < 0 || e.offset > static_cast<uint64_t>(dataSize_) ||
        static_cast<uint64_t>(e.size) > static_cast<uint64_t>(dataSize_) - e.offset)
        throw ReadVideoFragmentError("read frame data");
    frame->isKey = e.isKey != 0;
    frame->timestamp = e.timestamp;
    unsigned char* out = frame->streams[0].data;
    if (IsLegacyFormat()) {
        const uint32_t header[2] = {0, static_cast<uint32_t>(e.size)};
        std::memcpy(out, header, 8);
        out += 8;
    }
    if (e.size > 0) {
        // Seek every time: a repaired fragment may hold bytes between entries.
        if (dataFile_->Seek(static_cast<int64_t>(e.offset), File::kBegin) != static_cast<int64_t>(e.offset) ||
            dataFile_->ReadAll(out, e.size) != e.size)
            throw ReadVideoFragmentError("read frame data");
    }
    ++current_;
    return true;
}

size_t VideoFragmentReader::Clamp(int frameNumber) const {
    if (frameNumber < 0) return 0;
    if (static_cast<size_t>(frameNumber) < index_.size()) return static_cast<size_t>(frameNumber);
    return index_.size() - 1;
}

void VideoFragmentReader::MoveTo(size_t entry) {
    current_ = entry;
    dataFile_->Seek(static_cast<int64_t>(index_[current_].offset), File::kBegin);
}

void VideoFragmentReader::SeekToFrame(int frameNumber) {
    ORV_LOG_TRACE(archive) << "<local_arc> SeekToFrame: VideoFragmentReader::SeekToFrame frameNumber = " << frameNumber;
    MoveTo(Clamp(frameNumber));
    ORV_LOG_TRACE(archive) << "<local_arc> SeekToFrame: VideoFragmentReader::SeekToFrame curIndex_.offset = "
                           << index_[current_].offset;
}

VideoFragmentIndexItem VideoFragmentReader::GetSourceIterator(int frameNumber) const {
    return index_[Clamp(frameNumber)];
}

void VideoFragmentReader::SeekToNearestKeyFrame(int frameNumber) {
    ORV_LOG_TRACE(archive) << "<local_arc> SeekToNearestKeyFrame: VideoFragmentReader::SeekToNearestKeyFrame  "
                              "frameNumber = "
                           << frameNumber;
    size_t i = Clamp(frameNumber);
    while (i > 0 && index_[i].isKey == 0) --i;
    MoveTo(i);
    ORV_LOG_TRACE(archive)
        << "<local_arc> SeekToNearestKeyFrame: VideoFragmentReader::SeekToNearestKeyFrame curIndex_.offset = "
        << index_[current_].offset;
}

void VideoFragmentReader::SeekToNearestKeyFrameByTime(long long timestamp) {
    ORV_LOG_TRACE(archive)
        << "<local_arc> SeekToNearestKeyFrameByTime: VideoFragmentReader::SeekToNearestKeyFrameByTime  timeStamp = "
        << timestamp;
    size_t n = 0;
    while (n < index_.size() && index_[n].timestamp < timestamp) ++n;
    ORV_LOG_TRACE(archive)
        << "<local_arc> SeekToNearestKeyFrameByTime: VideoFragmentReader::SeekToNearestKeyFrameByTime frameNumber = "
        << n;
    SeekToNearestKeyFrame(static_cast<int>(n));
}

bool VideoFragmentReader::GetMetaInfo(std::string& text) {
    if (IsLegacyFormat()) return false;
    const size_t remembered = current_;
    bool found = false;
    try {
        SeekToFrame(static_cast<int>(index_.size() - 1));
        const VideoFragmentIndexItem& last = index_.back();
        if (last.size >= 8 && static_cast<int64_t>(last.size) <= dataSize_) {
            std::vector<unsigned char> buffer(static_cast<size_t>(last.size));
            DataFrameStream stream{buffer.data(), last.size, 2};
            DataFrame frame{&stream, 1, false, 0, 2};
            ReadNextFrame(&frame);
            uint32_t type = 0;
            std::memcpy(&type, buffer.data(), 4);
            if (type == 2) {
                text.assign(reinterpret_cast<const char*>(buffer.data()) + 8, buffer.size() - 8);
                found = true;
            }
        }
    } catch (const std::exception& e) {
        ORV_LOG_ERROR(archive) << "<local_arc> GetMetaInfo: VideoFragmentReader::GetMetaInfo: " << e.what();
    }
    SeekToFrame(static_cast<int>(remembered));
    return found;
}

bool VideoFragmentReader::GetMetaInfo(Record& record) {
    std::string text;
    if (!GetMetaInfo(text)) return false;
    Json::Value doc;
    Json::Reader reader;
    if (!reader.parse(text, doc, true) || !doc.isObject()) return false;
    try {
        const Json::Value& stream = doc["stream"];
        const Json::Value& frame = doc["frame"];
        const Json::Value& audio = frame["audio"];
        const Json::Value& time = doc["time"];
        Record r = record;
        r.id = doc["id"].asInt64();
        r.streamId = stream["id"].asInt();
        r.streamType = stream["type"].asInt();
        r.streamCount = stream["count"].asInt();
        r.quality = stream["quality"].asInt();
        r.frameCount = frame["count"].asInt();
        r.frameWidth = frame["width"].asInt();
        r.frameHeight = frame["height"].asInt();
        r.codecType = frame["codec"].asInt();
        r.audioCodecType = audio["codec"].asInt();
        r.audioSampleRate = audio["sample_rate"].asInt();
        r.audioChannels = audio["channels"].asInt();
        r.beginTime = static_cast<int64_t>(time["begin"].asUInt64());
        r.endTime = static_cast<int64_t>(time["end"].asUInt64());
        r.isNewFragment = doc["is_new"].asBool();
        record = r;
    } catch (const std::exception& e) {
        // Members of the wrong type: the document is not one of ours.
        ORV_LOG_ERROR(archive) << "<local_arc> GetMetaInfo: VideoFragmentReader::GetMetaInfo: " << e.what();
        return false;
    }
    return true;
}

int VideoFragmentReader::GetFragmentData(void* dst, int len) {
    if (fragmentData_.empty()) ReadFragmentData();
    if (dst && len > 0 && !fragmentData_.empty())
        std::memcpy(dst, fragmentData_.data(), std::min(static_cast<size_t>(len), fragmentData_.size()));
    return static_cast<int>(fragmentData_.size());
}

void VideoFragmentReader::ReadFragmentData() {
    fragmentData_.clear();
    if (!fileManager_->IsExists(record_.id, FragmentDataFileNameBuilder)) return;
    boost::shared_ptr<utils::File> file = fileManager_->OpenFile(kReadOnly, record_.id, FragmentDataFileNameBuilder);
    const int64_t size = file->Seek(0, File::kEnd);
    if (size <= 0 || size > 0x7fffffffLL) return;
    fragmentData_.resize(static_cast<size_t>(size));
    file->Seek(0, File::kBegin);
    file->ReadAll(fragmentData_.data(), static_cast<int>(size));
}

}  // namespace local_arc
