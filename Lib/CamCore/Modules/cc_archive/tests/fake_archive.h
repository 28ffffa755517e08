// An archive that answers searches from a fixed list of records, for the
// cases that a real archive cannot easily hold (records across days, ten-day
// records, records without video information).
#pragma once

#include <thread>

#include <boost/enable_shared_from_this.hpp>
#include <boost/make_shared.hpp>
#include <video_archive/video_arch2.h>

namespace archive_test {

class FakeSearchTask : public CamCore::AbstractAsyncTask {
public:
    explicit FakeSearchTask(std::thread t) : thread_(std::move(t)) {}
    ~FakeSearchTask() override { Stop(); }
    void Stop() override {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};

class FakeArchive : public video_arch2::AbstractRecStore, public video_arch2::AbstractRecStoreReader,
                    public boost::enable_shared_from_this<FakeArchive> {
public:
    typedef std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>> Records;

    explicit FakeArchive(bool writable = false) : writable_(writable) {}

    boost::shared_ptr<video_arch2::AbstractRecStoreReader> GetReader() override { return shared_from_this(); }
    boost::shared_ptr<video_arch2::AbstractRecStoreWriter> GetWriter() override { return {}; }
    void GetCaps(video_arch2::ArchiveCaps* caps) override {
        *caps = video_arch2::ArchiveCaps();
        caps->writable = writable_;
    }
    boost::shared_ptr<video_arch2::AbstractPlayAsyncTask> Play(int, int, int64_t, unsigned,
                                                               video_arch2::AbstractArchivePlayCallback*) override {
        return {};
    }
    boost::shared_ptr<CamCore::AbstractAsyncTask> FindRecordsByTime(
        int stream, int quality, int64_t begin, int64_t end, unsigned option,
        const boost::weak_ptr<video_arch2::AbstractRecordsFindCallback>& cb, int) override {
        lastStream = stream, lastQuality = quality, lastBegin = begin, lastEnd = end, lastOption = option;
        return Answer(cb);
    }
    boost::shared_ptr<CamCore::AbstractAsyncTask> FindRecordsDays(
        int stream, int quality, int64_t begin, int64_t end, unsigned option,
        const boost::weak_ptr<video_arch2::AbstractRecordsFindCallback>& cb, int) override {
        lastStream = stream, lastQuality = quality, lastBegin = begin, lastEnd = end, lastOption = option;
        return Answer(cb);
    }

    void Add(int64_t begin, int64_t end, const video_arch2::CodecInfo& codec) {
        records.push_back(boost::make_shared<video_arch2::ArchiveRecordInfo>(begin, end, codec));
    }

    Records records;
    int code = 0;
    int lastStream = 0, lastQuality = 0;
    int64_t lastBegin = 0, lastEnd = 0;
    unsigned lastOption = 0;

private:
    boost::shared_ptr<CamCore::AbstractAsyncTask> Answer(const boost::weak_ptr<video_arch2::AbstractRecordsFindCallback>& cb) {
        Records r = records;
        const int c = code;
        return boost::make_shared<FakeSearchTask>(std::thread([cb, r, c] {
            if (auto p = cb.lock()) {
                if (!r.empty()) p->OnResult(r);
                p->OnStop(video_arch2::Error(c, c ? "search failed" : ""));
            }
        }));
    }

    bool writable_;
};

}  // namespace archive_test
