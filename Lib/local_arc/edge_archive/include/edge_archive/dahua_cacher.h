// The record cache of one Dahua camera or recorder reached over its HTTP CGI:
// an updater thread lists each configured channel's recordings with
// mediaFileFind.cgi every 5 minutes (never while a playback runs, nor within
// 10 s of its end) and keeps them in memory and in cache files; searches are
// answered from memory only.
//
// Threads: SearchRecords and Cancel may be called from any thread. Cancel
// stops the updater at its next check, ends the request in flight and
// refuses further playbacks; the destructor also joins the updater thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <utils/entity_id.h>
#include <utils/resource_locker.h>
#include <video_archive/video_arch2.h>

namespace utils {
class Url;
}
namespace video_arch2 {
namespace details {
struct TaskState;
}
}  // namespace video_arch2

namespace dahua {

// A found record and the address that plays it.
struct DahuaRecordInfo : video_arch2::ArchiveRecordInfo {
    DahuaRecordInfo(int64_t begin, int64_t end) : ArchiveRecordInfo(begin, end, video_arch2::EmptyCodecInfo()) {}
    std::string url;
};

struct PlayParams {
    int64_t timeShiftMs = 0;
    boost::shared_ptr<utils::ResourceLocker> limiter;
};

class DahuaArchiveCacher {
public:
    DahuaArchiveCacher(const utils::EntityId& id, const utils::Url& url, const std::string& httpBaseUrl,
                       const std::string& rtspBaseUrl, const boost::shared_ptr<utils::ResourceLocker>& limiter);
    ~DahuaArchiveCacher();
    DahuaArchiveCacher(const DahuaArchiveCacher&) = delete;
    DahuaArchiveCacher& operator=(const DahuaArchiveCacher&) = delete;

    // Host ms; a negative endMs asks for the one record to play from, which
    // then carries its playback URL (a DahuaRecordInfo). 0 done, 1 cancelled,
    // 6 nothing to answer, 7 not a channel of this archive.
    int SearchRecords(const utils::StreamId& stream, int64_t beginMs, int64_t endMs,
                      video_arch2::details::TaskState* cancel,
                      std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>>* out, PlayParams* params);
    void Cancel();

    class Private;

private:
    std::unique_ptr<Private> d_;
};

namespace details {
// One findNextFile page: the "found=" count (-1 when missing), each main
// stream item's start and end (camera seconds, -1 when unreadable) to add,
// which answers false to stop reading.
int ReadFindPage(const std::string& text, const std::function<bool(int64_t, int64_t)>& add);
}  // namespace details

}  // namespace dahua
