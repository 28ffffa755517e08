// Helpers of the archive tests: settings, a search and a playback that wait
// for their end with a deadline.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "local_arc/async_sqlite.h"

namespace archive_test {

inline RecStoreSettings Settings(const std::string& root, int maxFragmentSeconds = 300) {
    return RecStoreSettings(root, "", "", 0, 0, 0, maxFragmentSeconds, 0, 0, 0, -1, false, 60, 300000, nullptr);
}

struct PlayedFrame {
    std::string data;
    int64_t time;
    bool key;
    int id;
    int32_t composition;
};

class Player : public video_arch2::AbstractArchivePlayCallback {
public:
    bool OnFrame(const video_arch2::ArchiveFrame& f) override {
        frames.push_back(PlayedFrame{std::string(reinterpret_cast<const char*>(f.data), f.dataSize), f.time, f.key,
                                     static_cast<int>(f.id), f.composition});
        return true;
    }
    bool OnRecordInfo(const video_arch2::ArchiveRecordInfo& i) override {
        infos.push_back(i);
        return true;
    }
    void OnStop(const video_arch2::Error& e) override {
        std::lock_guard<std::mutex> l(m_);
        code_ = e.Code();
        cv_.notify_all();
    }
    // The final code, or -1 when the playback did not end in time.
    int Wait() {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait_for(l, std::chrono::seconds(20), [this] { return code_ >= 0; });
        return code_;
    }

    std::vector<PlayedFrame> frames;
    std::vector<video_arch2::ArchiveRecordInfo> infos;

private:
    std::mutex m_;
    std::condition_variable cv_;
    int code_ = -1;
};

// Plays one fragment from time; returns the final code.
inline int PlayFrom(video_arch2::AbstractRecStore& archive, int stream, int64_t time, Player* player) {
    boost::shared_ptr<video_arch2::AbstractPlayAsyncTask> task = archive.GetReader()->Play(stream, 0, time, 1, player);
    if (!task) return -2;
    const int code = player->Wait();
    task->Stop();
    return code;
}

class Finder : public video_arch2::AbstractRecordsFindCallback {
public:
    bool OnResult(const std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo> >& r) override {
        std::lock_guard<std::mutex> l(m_);
        records = r;
        ++results;
        return accept;
    }
    void OnStop(const video_arch2::Error& e) override {
        std::lock_guard<std::mutex> l(m_);
        code = e.Code();
        cv_.notify_all();
    }
    int Wait() {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait_for(l, std::chrono::seconds(20), [this] { return code >= 0; });
        return code;
    }

    bool accept = true;
    int code = -1;
    int results = 0;
    std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo> > records;

private:
    std::mutex m_;
    std::condition_variable cv_;
};

inline std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo> > FindRecords(video_arch2::AbstractRecStore& a,
                                                                                   int stream, int64_t begin,
                                                                                   int64_t end, int* code = nullptr) {
    boost::shared_ptr<Finder> finder = boost::make_shared<Finder>();
    boost::shared_ptr<CamCore::AbstractAsyncTask> task = a.GetReader()->FindRecordsByTime(stream, 0, begin, end, 0, finder, 0);
    const int c = finder->Wait();
    task->Stop();
    if (code) *code = c;
    return finder->records;
}

}  // namespace archive_test
