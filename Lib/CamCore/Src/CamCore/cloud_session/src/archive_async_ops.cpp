#include "cloud_session/archive_async_ops.h"

#include "archive_replies.h"
#include "cs_log.h"

#define OP_LOG(sev) ORV_LOG(utils, ::orvlog::sev) << "<" << GetLogTag() << "> "

namespace {

const video_arch2::CodecInfo kDefaultCodecInfo(640, 480, 25, 8, -1, 0, 0, 1);

SERVER_RECSTORE_RECORD Describe(const video_arch2::ArchiveRecordInfo& r, bool keepInvalid) {
    const video_arch2::CodecInfo& c = r.codec.IsVideoValid() || keepInvalid ? r.codec : kDefaultCodecInfo;
    SERVER_RECSTORE_RECORD out;
    out.videoCodec = c.videoCodecType;
    out.audioCodec = c.audioCodecType;
    out.width = static_cast<uint16_t>(c.width);
    out.height = static_cast<uint16_t>(c.height);
    out.beginTime = r.beginTime;
    out.endTime = r.endTime;
    out.startId = 0;
    out.endId = 0;
    out.audioSampleRate = c.audioSampleRate;
    out.audioChannels = c.audioChannels;
    return out;
}

}  // namespace

AbstractArchiveBrowseAsyncOp::AbstractArchiveBrowseAsyncOp(
    CProcessorThread* owner, const utils::StreamId& stream, int quality,
    const boost::shared_ptr<video_arch2::AbstractRecStoreReader>& reader, int64_t begin, int64_t end,
    uint32_t codecFlags, int timeoutMs)
    : AsyncOp(owner),
      quality_(quality),
      reader_(reader),
      begin_(begin),
      end_(end),
      codecFlags_(codecFlags),
      timeoutMs_(timeoutMs),
      stream_(stream) {}

boost::shared_ptr<CamCore::AbstractAsyncTask> AbstractArchiveBrowseAsyncOp::StartSearch() {
    return reader_->FindRecordsByTime(GetSourceId().AsInt(), quality_, begin_, end_, codecFlags_, Self(), timeoutMs_);
}

int AbstractArchiveBrowseAsyncOp::GetStopHint() const {
    std::lock_guard<std::mutex> l(taskLock_);
    return task_ ? task_->GetStopHint() : 0;
}

void AbstractArchiveBrowseAsyncOp::SetTask(const boost::shared_ptr<CamCore::AbstractAsyncTask>& task) {
    std::lock_guard<std::mutex> l(taskLock_);
    task_ = task;
}

void AbstractArchiveBrowseAsyncOp::DoCancel() {
    boost::shared_ptr<CamCore::AbstractAsyncTask> task;
    {
        std::lock_guard<std::mutex> l(taskLock_);
        task = task_;
    }
    if (task) task->Cancel();
}

void AbstractArchiveBrowseAsyncOp::DoStop() {
    boost::shared_ptr<CamCore::AbstractAsyncTask> task;
    {
        std::lock_guard<std::mutex> l(taskLock_);
        task = task_;
    }
    if (task) task->Stop();
}

boost::weak_ptr<video_arch2::AbstractRecordsFindCallback> AbstractArchiveBrowseAsyncOp::Self() {
    return boost::weak_ptr<video_arch2::AbstractRecordsFindCallback>(
        boost::static_pointer_cast<video_arch2::AbstractRecordsFindCallback>(shared_from_this()));
}

std::string AbstractArchiveBrowseAsyncOp::StreamText() const {
    return stream_.IsValid() ? "stream=" + std::to_string(stream_.AsInt()) : std::string("stream=invalid");
}

bool AbstractArchiveBrowseAsyncOp::OnResult(const ArchiveRecordInfoList& records) {
    if (!IsActive()) return false;
    results_.insert(results_.end(), records.begin(), records.end());
    return true;
}

void AbstractArchiveBrowseAsyncOp::OnStop(const video_arch2::Error& error) {
    if (!IsActive()) {
        OP_LOG(Error) << "Operation cancelled or repeated call of Stop() callback. " << StreamText();
        return;
    }
    std::unique_ptr<CProxyDataPacket> packet = cloud_session::NewReply(0, 16384);
    if (packet && ProcessResult(error, results_, packet.get())) {
        PostSendRequest(std::move(packet));
    } else {
        OP_LOG(Error) << "Operation failed. " << StreamText() << ". Requesting for connection close...";
        PostCloseConnectionRequest();
    }
    Deactivate();
}

bool AbstractArchiveBrowseAsyncOp::BeginReply(const video_arch2::Error& error, const ArchiveRecordInfoList& results,
                                              uint32_t command, CProxyDataPacket* packet) {
    if (results.empty() && error != video_arch2::kOk) {
        OP_LOG(Error) << StreamText() << " got empty result. Error: " << error.Code();
        return false;
    }
    packet->SetCommand(command);
    packet->m_dwDataLen = 0;
    return true;
}

// ---------------------------------------------------------------- records

boost::shared_ptr<ArchiveBrowseRecordsAsyncOp> ArchiveBrowseRecordsAsyncOp::Create(
    CProcessorThread* owner, const utils::StreamId& stream, int quality,
    const boost::shared_ptr<video_arch2::AbstractRecStoreReader>& reader, int64_t begin, int64_t end,
    uint32_t codecFlags, int timeoutMs) {
    return Started(new ArchiveBrowseRecordsAsyncOp(owner, stream, quality, reader, begin, end, codecFlags, timeoutMs));
}

bool ArchiveBrowseRecordsAsyncOp::ProcessResult(const video_arch2::Error& error, const ArchiveRecordInfoList& results,
                                                CProxyDataPacket* packet) {
    if (!BeginReply(error, results, CCamCoreProcessorBase::kArchiveBrowse, packet)) return false;
    std::vector<SERVER_RECSTORE_RECORD> records;
    records.reserve(results.size());
    for (const auto& r : results)
        if (r) records.push_back(Describe(*r, (codecFlags_ & 1) != 0));
    const size_t n = records.size() < 1500 ? records.size() : 1500;
    OP_LOG(Info) << StreamText() << ", pack records for period [" << (n ? records[0].beginTime : 0) << "; "
                 << (n ? records[n - 1].endTime : 0) << "], packed records count: " << n
                 << ", records real count: " << records.size();
    cloud_session::PackRecords(records, packet);
    OP_LOG(Info) << StreamText() << ". Packed records count: " << n;
    return true;
}

// ---------------------------------------------------------------- days

boost::shared_ptr<ArchiveBrowseDaysAsyncOp> ArchiveBrowseDaysAsyncOp::Create(
    CProcessorThread* owner, const utils::StreamId& stream, int quality,
    const boost::shared_ptr<video_arch2::AbstractRecStoreReader>& reader, int64_t begin, int64_t end,
    uint32_t codecFlags, int timeoutMs) {
    return Started(new ArchiveBrowseDaysAsyncOp(owner, stream, quality, reader, begin, end, codecFlags, timeoutMs));
}

boost::shared_ptr<CamCore::AbstractAsyncTask> ArchiveBrowseDaysAsyncOp::StartSearch() {
    return reader_->FindRecordsDays(GetSourceId().AsInt(), quality_, begin_, end_, codecFlags_, Self(), timeoutMs_);
}

bool ArchiveBrowseDaysAsyncOp::ProcessResult(const video_arch2::Error& error, const ArchiveRecordInfoList& results,
                                             CProxyDataPacket* packet) {
    if (!BeginReply(error, results, CCamCoreProcessorBase::kArchiveDays, packet)) return false;
    const std::vector<SERVER_RECSTORE_DAY> days = cc_archive::RecordDays(results, begin_, 0);
    for (const SERVER_RECSTORE_DAY& d : days)
        OP_LOG(Trace) << "day: " << d.dayTime << " records: " << d.recordCount;
    cloud_session::PackDays(days, packet);
    OP_LOG(Info) << StreamText() << " days count: " << days.size();
    return true;
}

// ---------------------------------------------------------------- record information

boost::shared_ptr<ArchiveQueryRecordInfoAsyncOp> ArchiveQueryRecordInfoAsyncOp::Create(
    CProcessorThread* owner, const utils::StreamId& stream, int quality,
    const boost::shared_ptr<video_arch2::AbstractRecStoreReader>& reader, int64_t time, uint32_t codecFlags,
    int timeoutMs) {
    return Started(new ArchiveQueryRecordInfoAsyncOp(owner, stream, quality, reader, time, -1, codecFlags, timeoutMs));
}

bool ArchiveQueryRecordInfoAsyncOp::ProcessResult(const video_arch2::Error&, const ArchiveRecordInfoList& results,
                                                  CProxyDataPacket* packet) {
    packet->SetCommand(CCamCoreProcessorBase::kArchiveRecordInfo);
    packet->m_dwDataLen = 0;
    if (results.empty() || !results[0]) {
        OP_LOG(Error) << StreamText() << " got empty result";
        cloud_session::PutU32(*packet, 0);
        return true;
    }
    cloud_session::PackRecordInfo(Describe(*results[0], true), packet);
    OP_LOG(Info) << StreamText() << ". Packed record info. Record begin time: " << results[0]->beginTime;
    return true;
}
