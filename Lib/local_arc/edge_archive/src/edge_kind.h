// The parts of a cached edge kind that do not depend on the device: the
// search task over the kind's cacher, the reader that makes search and play
// tasks, and the archive object with its limiter and capabilities.
#pragma once

#include <set>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include <utils/time.h>
#include <video_archive/base_async_task.h>
#include <video_archive/rec_store_settings.h>
#include <video_archive/video_arch2.h>

namespace video_arch2 {

// Answers a search from the cacher (Cacher::SearchRecords) on its own thread;
// nothing is reported when the callback is gone.
template <class Cacher>
class CachedFindTask : public BaseAsyncTask {
public:
    CachedFindTask(int srcId, const boost::shared_ptr<Cacher>& cacher, int64_t begin, int64_t end,
                   const boost::weak_ptr<AbstractRecordsFindCallback>& cb, int timeoutMs)
        : BaseAsyncTask(timeoutMs >= 1 ? utils::GetMonotonicTimeInMs() + timeoutMs : -1) {
        const boost::shared_ptr<details::TaskState> state = GetState();
        Start([=] {
            std::vector<boost::shared_ptr<ArchiveRecordInfo>> records;
            const int err =
                cacher->SearchRecords(utils::StreamId::FromInt(srcId), begin, end, state.get(), &records, nullptr);
            const auto callback = cb.lock();
            if (!callback) return;
            if (err != 0) {
                callback->OnStop(Error(err, std::string()));
                return;
            }
            const bool ok = callback->OnResult(records);
            callback->OnStop(Error(ok ? 0 : kFailed, std::string()));
        });
    }
};

// A days query is answered with the records of the range; the caller
// derives the days. The reader's end cancels the cacher: its limiter then
// refuses playbacks, while running tasks keep the cacher until they end.
template <class Cacher, class PlayTask>
class CachedReader : public AbstractRecStoreReader {
public:
    explicit CachedReader(const boost::shared_ptr<Cacher>& cacher) : cacher_(cacher) {}
    ~CachedReader() override { cacher_->Cancel(); }

    boost::shared_ptr<AbstractPlayAsyncTask> Play(int srcId, int, int64_t time, unsigned speed,
                                                  AbstractArchivePlayCallback* cb) override {
        return boost::make_shared<PlayTask>(srcId, time, cacher_, speed, cb);
    }
    boost::shared_ptr<CamCore::AbstractAsyncTask> FindRecordsByTime(int srcId, int, int64_t begin, int64_t end,
                                                                    unsigned,
                                                                    const boost::weak_ptr<AbstractRecordsFindCallback>& cb,
                                                                    int timeoutMs) override {
        return boost::make_shared<CachedFindTask<Cacher>>(srcId, cacher_, begin, end, cb, timeoutMs);
    }
    boost::shared_ptr<CamCore::AbstractAsyncTask> FindRecordsDays(int srcId, int quality, int64_t begin, int64_t end,
                                                                  unsigned option,
                                                                  const boost::weak_ptr<AbstractRecordsFindCallback>& cb,
                                                                  int timeoutMs) override {
        return FindRecordsByTime(srcId, quality, begin, end, option, cb, timeoutMs);
    }

private:
    boost::shared_ptr<Cacher> cacher_;
};

// A read-only archive of one reader, playing at the given speeds.
class CachedRecStore : public AbstractRecStore {
public:
    explicit CachedRecStore(const std::set<uint32_t>& speeds) {
        caps_.internalSpeedPlay = true;
        caps_.speeds = speeds;
    }
    boost::shared_ptr<AbstractRecStoreReader> GetReader() override { return reader_; }
    boost::shared_ptr<AbstractRecStoreWriter> GetWriter() override {
        return boost::shared_ptr<AbstractRecStoreWriter>();
    }
    void GetCaps(ArchiveCaps* caps) override { *caps = caps_; }

protected:
    ArchiveCaps caps_;
    boost::shared_ptr<AbstractRecStoreReader> reader_;
};

// A kind's archive object for the settings; a constructor that throws (an
// address or setting it cannot use) is reported through failed (its text)
// and as kFailed.
template <class Store, class Failed>
boost::shared_ptr<AbstractRecStore> MakeEdgeRecStore(const RecStoreSettings& settings, int* err, Failed failed) {
    if (err) *err = 0;
    try {
        return boost::make_shared<Store>(settings);
    } catch (const std::exception& e) {
        failed(e.what());
        if (err) *err = kFailed;
        return boost::shared_ptr<AbstractRecStore>();
    }
}

}  // namespace video_arch2
