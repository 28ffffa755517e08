// Asynchronous archive queries of a data connection: one search run directly
// on the archive's reader, whose records become a reply packet (records 31,
// days 36, record information 37) handed to the connection's processor
// through the operation (CProcessorThread::AsyncOp). Unlike the search
// front, the replies carry the archive's own times (local clock).
//
// A query is made with Create, which holds it in a shared pointer and then
// starts the search; the reader holds it only weakly. OnResult and OnStop
// run on the reader's task thread; Cancel, Stop and the posting on any
// thread. Once Cancel has returned, nothing of the query reaches the
// processor.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <video_archive/video_arch2.h>

#include "cloud_session/processor.h"

typedef std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>> ArchiveRecordInfoList;

class AbstractArchiveBrowseAsyncOp : public CProcessorThread::AsyncOp,
                                     public video_arch2::AbstractRecordsFindCallback,
                                     public boost::enable_shared_from_this<AbstractArchiveBrowseAsyncOp> {
public:
    int GetStopHint() const override;
    bool OnResult(const ArchiveRecordInfoList& records) override;
    void OnStop(const video_arch2::Error& error) override;
    utils::StreamId GetSourceId() const { return stream_; }
    void SetTask(const boost::shared_ptr<CamCore::AbstractAsyncTask>& task);
    virtual std::string GetLogTag() const { return "arch_browse"; }

    // Fills the reply from the search's end; false: no reply, the connection
    // is closed instead.
    virtual bool ProcessResult(const video_arch2::Error& error, const ArchiveRecordInfoList& results,
                               CProxyDataPacket* packet) = 0;

protected:
    // end -1: the record at begin.
    AbstractArchiveBrowseAsyncOp(CProcessorThread* owner, const utils::StreamId& stream, int quality,
                                 const boost::shared_ptr<video_arch2::AbstractRecStoreReader>& reader, int64_t begin,
                                 int64_t end, uint32_t codecFlags, int timeoutMs);
    void DoStop() override;
    void DoCancel() override;
    // Calls the reader once (the records at begin..end); the query is held
    // by a shared pointer by now.
    virtual boost::shared_ptr<CamCore::AbstractAsyncTask> StartSearch();
    template <class Op>
    static boost::shared_ptr<Op> Started(Op* made) {
        boost::shared_ptr<Op> op(made);
        AbstractArchiveBrowseAsyncOp* base = made;
        base->SetTask(base->StartSearch());
        return op;
    }
    boost::weak_ptr<video_arch2::AbstractRecordsFindCallback> Self();
    std::string StreamText() const;
    // Starts the reply of command; false (logged) for a search that failed
    // without finding anything.
    bool BeginReply(const video_arch2::Error& error, const ArchiveRecordInfoList& results, uint32_t command,
                    CProxyDataPacket* packet);

    const int quality_;
    const boost::shared_ptr<video_arch2::AbstractRecStoreReader> reader_;
    const int64_t begin_, end_;
    const uint32_t codecFlags_;
    const int timeoutMs_;

private:
    mutable std::mutex taskLock_;
    boost::shared_ptr<CamCore::AbstractAsyncTask> task_;
    ArchiveRecordInfoList results_;  // the reader's task thread only
    const utils::StreamId stream_;
};

class ArchiveBrowseRecordsAsyncOp : public AbstractArchiveBrowseAsyncOp {
public:
    // codecFlags bit 0: a record without valid video codec information keeps
    // it (else it is described as 640 x 480 H.264).
    static boost::shared_ptr<ArchiveBrowseRecordsAsyncOp> Create(
        CProcessorThread* owner, const utils::StreamId& stream, int quality,
        const boost::shared_ptr<video_arch2::AbstractRecStoreReader>& reader, int64_t begin, int64_t end,
        uint32_t codecFlags, int timeoutMs);
    std::string GetLogTag() const override { return "arch_browse_recs"; }
    bool ProcessResult(const video_arch2::Error& error, const ArchiveRecordInfoList& results,
                       CProxyDataPacket* packet) override;

protected:
    using AbstractArchiveBrowseAsyncOp::AbstractArchiveBrowseAsyncOp;
};

class ArchiveBrowseDaysAsyncOp : public AbstractArchiveBrowseAsyncOp {
public:
    // Days are counted from begin.
    static boost::shared_ptr<ArchiveBrowseDaysAsyncOp> Create(
        CProcessorThread* owner, const utils::StreamId& stream, int quality,
        const boost::shared_ptr<video_arch2::AbstractRecStoreReader>& reader, int64_t begin, int64_t end,
        uint32_t codecFlags, int timeoutMs);
    std::string GetLogTag() const override { return "arch_browse_days"; }
    bool ProcessResult(const video_arch2::Error& error, const ArchiveRecordInfoList& results,
                       CProxyDataPacket* packet) override;

protected:
    using AbstractArchiveBrowseAsyncOp::AbstractArchiveBrowseAsyncOp;
    boost::shared_ptr<CamCore::AbstractAsyncTask> StartSearch() override;
};

class ArchiveQueryRecordInfoAsyncOp : public AbstractArchiveBrowseAsyncOp {
public:
    static boost::shared_ptr<ArchiveQueryRecordInfoAsyncOp> Create(
        CProcessorThread* owner, const utils::StreamId& stream, int quality,
        const boost::shared_ptr<video_arch2::AbstractRecStoreReader>& reader, int64_t time, uint32_t codecFlags,
        int timeoutMs);
    std::string GetLogTag() const override { return "arch_query_rec_info"; }
    bool ProcessResult(const video_arch2::Error& error, const ArchiveRecordInfoList& results,
                       CProxyDataPacket* packet) override;

protected:
    using AbstractArchiveBrowseAsyncOp::AbstractArchiveBrowseAsyncOp;
};
