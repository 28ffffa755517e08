// The archive manager: owns every configured archive, creates each by the
// scheme of its URL ("async-sqlite", the local archive, for a plain path),
// gives each writable archive its recording writer at Start, and tells which
// archive serves a stream. It is also the archives' cleanup and backup
// callback, which it turns into "archive_rotate" and "archive_backup" bus
// messages, and it announces each recorded stream's archive capabilities.
//
// Order: constructor, Create per configured archive, Start, searches and
// playback, Stop, Destroy. Every operation takes the manager's lock, so
// lookups may come from any thread, also while a failed archive is retried.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <utils/entity_id.h>
#include <video_archive/video_arch2.h>

#include "CamCore/settings.h"
#include "cc_archive/archive_monitoring.h"

namespace utils {
class PropertyMap;
namespace mbus {
class MsgBus;
}
}  // namespace utils

namespace cc_archive {

// The recording writer of one writable archive. Archive recording plugs in
// here through ArchiveManager::SetRecordWriterFactory; without a factory the
// manager records nothing and says so once in the log.
class ArchiveRecordWriterBase {
public:
    virtual ~ArchiveRecordWriterBase() = default;
    // Subscribes to the write messages; false when the bus refused.
    virtual bool Start() = 0;
    virtual void Stop() = 0;
    virtual ArchiveMonitoring::StreamStatus GetRecordsInfo() const = 0;
    // A camera joins the running writer (recording at once with recordNow),
    // or leaves it (its record is closed before RemoveCamera returns, and
    // committed after, on the archive's own threads, once its fragment is on
    // disk; *wasRecording tells whether it recorded). False when nothing
    // changed.
    virtual bool AddCamera(const CamCore::ArchiveSettings::CameraSettings&, bool /*recordNow*/) { return false; }
    virtual bool RemoveCamera(const utils::EntityId&, bool* /*wasRecording*/) { return false; }
    // What a camera that RemoveCamera took out (and no AddCamera brought back
    // since) had written at one quality when its records closed: recording
    // false, and lastRecordedFrame where its last record ends, so that a
    // reader knows which record is still to be committed. False: none such.
    virtual bool GetRemovedInfo(const utils::StreamId&, StreamQuality, ArchiveMonitoring::StreamInfo*) const {
        return false;
    }
};

typedef std::function<std::shared_ptr<ArchiveRecordWriterBase>(
    const boost::shared_ptr<video_arch2::AbstractRecStore>& archive, const CamCore::ArchiveSettings& settings,
    const CamCore::CommonArchiveSettings& common, const boost::shared_ptr<utils::mbus::MsgBus>& bus)>
    RecordWriterFactory;

// An external module's answer for an archive kind: the module name (the
// kind with "-" turned into "_"), the archive's settings as a property map,
// and the archive to fill. The result is the module's code; -4 means that no
// module serves the kind. External modules plug in here.
typedef std::function<int(const std::string& module, const utils::PropertyMap& settings,
                          boost::shared_ptr<video_arch2::AbstractRecStore>* archive)>
    ExternalArchiveQuery;
void SetExternalArchiveQuery(const ExternalArchiveQuery& query);

// Delay between two attempts to open an archive that failed to open.
const int64_t kArchiveRetryIntervalMs = 30000;

class ArchiveManager {
public:
    typedef std::map<utils::EntityId, std::pair<ArchiveMonitoring::ArchiveInfo, ArchiveMonitoring::StreamStatus>>
        RecordsInfo;

    explicit ArchiveManager(const boost::shared_ptr<utils::mbus::MsgBus>& bus);
    ~ArchiveManager();
    ArchiveManager(const ArchiveManager&) = delete;
    ArchiveManager& operator=(const ArchiveManager&) = delete;

    // True when the archive was created. An archive whose folder is already
    // served (same real path) is refused; one that fails to open is kept and
    // tried again by RetryFailedArchives: between Start and Stop every
    // kArchiveRetryIntervalMs on a timer thread of the manager's, and its
    // writer starts with the recordings of its cameras that already run.
    bool Create(const CamCore::ArchiveSettings& settings);
    void Destroy();
    // Starts one recording writer per writable archive; liveStreams are the
    // streams of the stream manager, and those no writable archive covers
    // are logged. Always true.
    bool Start(const CamCore::CommonArchiveSettings& common, const std::vector<utils::StreamId>& liveStreams);
    void Stop();

    // The archive that serves the stream, empty when none. An archive of the
    // stream that failed to open is tried again first, at most once per
    // kArchiveRetryIntervalMs.
    boost::shared_ptr<video_arch2::AbstractRecStore> GetRecStore(const utils::StreamId& stream) const;
    RecordsInfo GetRecordsInfo() const;
    // The streams a writer of this manager records of the camera, as
    // StreamQuality bits; 0 when none records it.
    int GetRecordedQualities(const utils::StreamId& stream) const;
    // How a writer of this manager records one stream at one quality now,
    // with the longest a record of its archive lasts (maxFragmentDuration);
    // false when none records it. A camera whose recording was removed
    // (RemoveCamera) is answered with what it had written when its records
    // closed, `removed` set, until a writer records it again.
    struct StreamWriting {
        ArchiveMonitoring::StreamInfo info;
        int64_t longestRecordMs = 0;
        bool removed = false;
    };
    bool GetStreamWriting(const utils::StreamId& stream, StreamQuality quality, StreamWriting* out) const;
    // True when the stream's archive lives on a device (not writable).
    bool IsExternalArchiveUsed(const utils::StreamId& stream) const;
    int GetArchiveCount() const;

    // Tries every archive that failed to open once more; returns how many
    // opened now.
    int RetryFailedArchives();

    // While the core runs: the camera records into the archive of that id
    // from now on (and is searched there), started at once with recordNow
    // (a camera moved between writers keeps recording); false when no such
    // archive was created. RemoveCamera ends its recording (the record is
    // committed before it returns; *wasRecording tells whether it was
    // recording); its records stay searchable until the manager goes. False
    // when no archive recorded the camera.
    bool AddCamera(const utils::EntityId& archive, const CamCore::ArchiveSettings::CameraSettings& camera,
                   bool recordNow = false);
    bool RemoveCamera(const utils::EntityId& camera, bool* wasRecording = nullptr);

    void SetRecordWriterFactory(const RecordWriterFactory& factory);
    // Monotonic clock in ms (tests).
    void SetClock(const std::function<int64_t()>& clock);

    class Private;

private:
    std::unique_ptr<Private> d_;
};

// The process-wide archive manager that the search front and the players
// use; the core facade installs it while its archive place lives (kept by a
// weak reference).
void SetMainArchiveManager(const std::shared_ptr<ArchiveManager>& manager);
std::shared_ptr<ArchiveManager> GetMainArchiveManager();

}  // namespace cc_archive
