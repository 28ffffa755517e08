// The record cache of one Hikvision device reached over ISAPI (or PSIA): an
// updater thread asks the device for each configured channel's recordings
// every 5 minutes (never while a playback runs, nor within 10 s of its end)
// and keeps them in memory and in cache files; searches are answered from
// memory only.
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

#include "edge_archive/edge_archive_utility.h"

namespace utils {
class Url;
}
namespace video_arch2 {
namespace details {
struct TaskState;
}
}  // namespace video_arch2

namespace isapi {

struct PlayParams {
    std::string url;
    video_arch2::utility::TimeConverter converter;
    boost::shared_ptr<utils::ResourceLocker> limiter;
};

class IsapiArchiveCacher {
public:
    // Starts the updater when the URL's stream map names at least one channel.
    IsapiArchiveCacher(const utils::EntityId& id, const utils::Url& url,
                       const boost::shared_ptr<utils::ResourceLocker>& limiter);
    ~IsapiArchiveCacher();
    IsapiArchiveCacher(const IsapiArchiveCacher&) = delete;
    IsapiArchiveCacher& operator=(const IsapiArchiveCacher&) = delete;

    // Host milliseconds in and out; a negative endMs asks for the one record
    // to play from. 0 done, 1 cancelled or stopping, 6 nothing to answer,
    // 7 not a channel of this archive.
    int SearchRecords(const utils::StreamId& stream, int64_t beginMs, int64_t endMs,
                      video_arch2::details::TaskState* cancel,
                      std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>>* out, PlayParams* play);
    void Cancel();

    class Private;

private:
    std::unique_ptr<Private> d_;
};

namespace details {
// One page of a search answer, for the fuzz target and the tests: status (0
// unknown, 1 OK, 2 MORE, 3 NO MATCHES) and the match items counted; records
// go to add(begin, end), the playback URI of the first video item to *uri.
// Throws std::runtime_error when the answer is not a search result.
std::pair<int, unsigned> ReadSearchPage(const std::string& text, std::string* uri,
                                        const std::function<bool(int64_t, int64_t)>& add);
}  // namespace details

}  // namespace isapi
