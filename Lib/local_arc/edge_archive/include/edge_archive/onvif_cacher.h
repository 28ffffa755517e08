// The record cache of the "onvif" archive kind: what an ONVIF camera or
// recorder records (found in the background until it succeeds), which
// recordings hold each stream of the camera, and per recording the recorded
// intervals, kept current by the ONVIF client's fragment searches and kept in
// a cache file, so that searches are answered from memory.
//
// Threads: the constructor starts the discovery thread, which alone builds
// the channel map and publishes it whole once it is complete; until then
// every search answers 14. The update timer's thread collects the intervals
// and writes the files; the fragment searches run on the scheduler's thread.
// SearchRecords, GetUserData and MakeSessionUrl may be called from any
// thread. The destructor stops discovery, the timer and the scheduler, in
// that order, then writes the latest lists once more.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <onvif_utils/media/media_types.h>
#include <onvif_utils/onvif_request.h>
#include <onvif_utils/recording.h>
#include <onvif_utils/search_intervals.h>
#include <utils/entity_id.h>
#include <utils/mutex.h>
#include <utils/resource_locker.h>
#include <video_archive/video_arch2.h>

namespace utils {
class Url;
}

namespace onvif {

class OnvifRecStore;

extern const std::string kDiskCacheSuffix;  // "-records"

// A record handed to the playback: device-time ms, and what replays it.
struct OnvifRecordInfo : video_arch2::ArchiveRecordInfo {
    OnvifRecordInfo(int64_t begin, int64_t end)
        : video_arch2::ArchiveRecordInfo(begin, end, video_arch2::EmptyCodecInfo()) {}

    std::string replay_uri;
    std::string recording_token;
    boost::shared_ptr<utils::ResourceLocker> play_locker;
    int64_t time_shift = 0;  // ms; added to a device time it gives host time
};

// One recording of the device; intervals (host-clock seconds) and getter
// under mutex.
struct RecordingInfo {
    std::string token;
    std::string track_token;
    std::string replay_uri;
    int64_t data_from = 0;
    int64_t data_to = 0;
    utils::ThreadMutex mutex;
    onvif_utils::search::Intervals intervals;
    boost::shared_ptr<onvif_utils::search::FragmentGetter> getter;
};

struct ChannelInfo {
    std::string source_token;
    std::vector<boost::shared_ptr<RecordingInfo>> recordings;  // searches use the first
};

typedef std::map<utils::StreamId, ChannelInfo> ChannelMap;
typedef std::map<std::string, boost::shared_ptr<RecordingInfo>> RecordingMap;

// a lies wholly before b.
bool Compare(const onvif_utils::search::TimeInterval& a, const onvif_utils::search::TimeInterval& b);
// Every interval moved by shiftMs, truncated to whole seconds toward zero.
onvif_utils::search::Intervals ApplyTimeShift(const onvif_utils::search::Intervals& list, int64_t shiftMs);

// The cache file of a recording: a digest of its token, so that no token
// can name a path, followed by kDiskCacheSuffix.
std::string CacheFileName(const std::string& recordingToken);
// 16 bytes a record (begin, end: little-endian unsigned 64-bit seconds). A
// file that is not whole, not a multiple of 16 or not in order is refused.
bool ReadIntervalsFromFile(const std::string& path, onvif_utils::search::Intervals* out);
// Through the cache engine's writer: the old file stays when space is short
// or a write fails; an empty list removes the file and reports false.
bool WriteIntervalsToFile(const std::string& path, const onvif_utils::search::Intervals& list);

// The channel map of a stream map (stream → video source token), the media
// profiles, the recordings and the recording jobs. *videoSources gets the
// number of distinct video sources. Throws std::runtime_error "Cannot bind
// videosource to recordings" when a fallback binding is impossible.
ChannelMap BindChannels(const std::map<utils::StreamId, std::string>& streamMap,
                        const std::vector<onvif_utils::media::ProfileToken>& profiles, const RecordingMap& recordings,
                        const std::vector<onvif_utils::recording::RecordingJob>& jobs, size_t* videoSources);

// The records of a channel's first recording that overlap [begin, end]
// (device-time ms; a negative end is now): 0, 2 (nothing cached yet) or 14.
int SearchChannel(const ChannelInfo& channel, const utils::StreamId& stream, int64_t timezoneFix,
                  const boost::shared_ptr<utils::ResourceLocker>& locker, int64_t begin, int64_t end,
                  std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>>* out);

class OnvifArchiveCacher {
public:
    OnvifArchiveCacher(int archiveId, const utils::Url& url, OnvifRecStore* archive);
    ~OnvifArchiveCacher();
    OnvifArchiveCacher(const OnvifArchiveCacher&) = delete;
    OnvifArchiveCacher& operator=(const OnvifArchiveCacher&) = delete;

    onvif_utils::UserData GetUserData() const;
    int SearchRecords(int stream, int64_t begin, int64_t end,
                      std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>>* out);
    // The shape the cached kinds' search task calls.
    int SearchRecords(const utils::StreamId& stream, int64_t begin, int64_t end, void*,
                      std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>>* out, void*) {
        return SearchRecords(stream.AsInt(), begin, end, out);
    }
    // The RTSP address a playback opens for a replay URI: credentials only
    // toward the camera's own host; a URI naming another host gets the
    // camera's host (port and path kept). Empty when the URI is no RTSP URL.
    std::string MakeSessionUrl(const std::string& replayUri) const;
    // Ends the discovery's waits; the reader's end calls it.
    void Cancel();

    // The update cycle (the timer's callback) and its collection.
    bool UpdateCache(unsigned* periodMs);
    void UpdateCacheImpl();
    void ClearLegacyCache();

    struct Private;

private:
    void UpdateCycle(unsigned* periodMs);

    std::unique_ptr<Private> d;
};

}  // namespace onvif
