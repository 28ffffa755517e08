// The recording writer of one writable archive: one record stream (with its
// own task thread) per camera and quality the archive's settings list, and a
// client of each of those live streams for the writer's whole life, so their
// sources stay started. Once started it takes the write messages of every
// stream ("orv.archive.write.start/stop/marker.s#*") on the "ArchiveCtx"
// context and turns those of its cameras into Start, Stop and the end marker
// of their record streams.
//
// Threads: the three message handlers run on the "ArchiveCtx" thread, one
// message at a time; Start, Stop, GetRecordsInfo, AddCamera and RemoveCamera
// come from the archive manager's and the monitoring's threads. A lock serialises them; record
// streams take requests at once, so no caller waits for a reader. Stop
// returns with the subscriptions gone (a running handler finished first).
#pragma once

#include <map>
#include <memory>

#include <boost/shared_ptr.hpp>

#include <cc_archive/archive_manager.h>
#include <video_archive/video_arch2.h>

#include "CamCore/settings.h"

namespace utils {
namespace mbus {
class MsgBus;
}
}  // namespace utils
namespace cc_stream {
class MediaStreamManager;
class MediaReaderManager;
}  // namespace cc_stream

namespace cc_archive {

class ArchiveRecordWriter : public ArchiveRecordWriterBase {
public:
    // The bus must not be empty.
    ArchiveRecordWriter(const boost::shared_ptr<video_arch2::AbstractRecStore>& archive,
                        const CamCore::ArchiveSettings& settings, const CamCore::CommonArchiveSettings& common,
                        cc_stream::MediaStreamManager& streams, cc_stream::MediaReaderManager& readers,
                        const boost::shared_ptr<utils::mbus::MsgBus>& bus);
    ~ArchiveRecordWriter() override;
    ArchiveRecordWriter(const ArchiveRecordWriter&) = delete;
    ArchiveRecordWriter& operator=(const ArchiveRecordWriter&) = delete;

    // Joins (or creates) "ArchiveCtx" and subscribes; false when the bus is
    // stopping or refused the subscriptions.
    bool Start() override;
    // Unsubscribes and stops every record stream; a later Start resumes.
    void Stop() override;
    ArchiveMonitoring::StreamStatus GetRecordsInfo() const override;
    // While running: a camera's record streams (and its live clients) are
    // made, recording at once with recordNow, or go; RemoveCamera returns
    // once their records are closed (their commit follows in the archive),
    // and keeps where they end for GetRemovedInfo. Its streams stay in
    // GetRecordsInfo until then.
    bool AddCamera(const CamCore::ArchiveSettings::CameraSettings& camera, bool recordNow) override;
    bool RemoveCamera(const utils::EntityId& camera, bool* wasRecording) override;
    bool GetRemovedInfo(const utils::StreamId& stream, StreamQuality quality,
                        ArchiveMonitoring::StreamInfo* info) const override;

    class Private;

private:
    std::unique_ptr<Private> d_;
};

// The factory the archive manager makes its writers with, over the live
// streams and readers (which must outlive every writer it makes).
RecordWriterFactory MakeRecordWriterFactory(cc_stream::MediaStreamManager& streams,
                                            cc_stream::MediaReaderManager& readers);

}  // namespace cc_archive
