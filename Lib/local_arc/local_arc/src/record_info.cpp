#include "local_arc/async_sqlite.h"

namespace async_sqlite {

void SetupArchiveRecordInfo(const Record& r, video_arch2::ArchiveRecordInfo* info) {
    const int64_t duration = r.endTime - r.beginTime;
    int32_t frameRate = r.frameCount;
    if (duration >= 1000 || duration <= -1000) frameRate = static_cast<int32_t>(r.frameCount / (duration / 1000));
    info->beginTime = r.beginTime;
    info->endTime = r.endTime;
    info->codec = video_arch2::CodecInfo(r.frameWidth, r.frameHeight, frameRate, r.codecType, r.audioCodecType,
                                         r.audioSampleRate, r.audioChannels, r.streamCount);
}

boost::shared_ptr<video_arch2::ArchiveRecordInfo> CreateArchiveRecordInfo(const Record& r) {
    boost::shared_ptr<video_arch2::ArchiveRecordInfo> info(
        new video_arch2::ArchiveRecordInfo(0, 0, video_arch2::EmptyCodecInfo()));
    SetupArchiveRecordInfo(r, info.get());
    return info;
}

void BuildArchiveRecordInfoList(const std::vector<Record>& records,
                                std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo> >* out) {
    out->reserve(out->size() + records.size());
    for (const Record& r : records) out->push_back(CreateArchiveRecordInfo(r));
}

}  // namespace async_sqlite
