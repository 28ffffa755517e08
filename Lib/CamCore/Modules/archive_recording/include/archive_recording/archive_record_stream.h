// One camera stream at one quality recorded into one archive. Start, Stop
// and the end marker come from the archive record writer; the start and stop
// work runs as steps of the record stream, in order, which start the archive
// media reader helper at the pre-recording offset and retry a failed start
// on a back-off schedule (5, 5, 5, 10, 15, 30 s, then every 60 s; at once
// when the camera's first frame comes) until it succeeds or is stopped. A
// reader that ends by itself (the camera's stream went away, the archive
// refused a fragment) is restarted on the same schedule.
//
// The steps run on a pool of at most 16 threads shared by every record, and
// the waits between them are entries on the reopen scheduler: a record whose
// camera sends nothing waits without a thread of its own, and thousands of
// records that start at once queue for the pool.
//
// Threads: every public call except Close and the destructor returns at once
// and may come from any thread. Close and the destructor run the steps
// queued before them (a Stop's among them) and wait for them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <boost/shared_ptr.hpp>

#include <cc_archive/archive_monitoring.h>
#include <cc_streams/converter_info.h>
#include <utils/media_circular_buffer.h>
#include <video_archive/video_arch2.h>

#include "CamCore/settings.h"

namespace cc_stream {
class MediaStreamManager;
class MediaReaderManager;
}  // namespace cc_stream

namespace cc_archive {

// The codec parameters a recording will have; empty: 0, 0, -1, -1, 0, 0.
struct VideoFragmentSettings {
    int32_t width = 0;
    int32_t height = 0;
    int32_t videoCodecType = -1;
    int32_t audioCodecType = -1;
    int32_t audioSampleRate = 0;
    int32_t audioChannels = 0;
};

// Encoded: the stream's own parameters. Transcoded (raw pictures): the
// stream's size with the common recording codecs and one audio channel.
VideoFragmentSettings MakeVideoFragmentSettings(bool encoded, const cc_stream::VideoParams& video,
                                                const cc_stream::AudioParams& audio,
                                                const CamCore::CommonArchiveSettings& common);
// What the reader is asked for: the stream's own frames when encoded,
// otherwise converted video and encoded audio of the fragment settings.
cc_stream::ConverterInfo MakeRecordConverterInfo(const utils::StreamId& stream, StreamQuality quality, bool encoded,
                                                 const VideoFragmentSettings& fragment,
                                                 const CamCore::CommonArchiveSettings& common,
                                                 const CamCore::ArchiveSettings& archive);

// The wait after n consecutive failed starts (n from 0): 5, 5, 5, 10, 15,
// 30 s, then 60 s.
int64_t RecordRetryDelayMs(uint32_t failures);

// Tests shorten the waits: the retry delay. Empty restores the default.
void SetRecordStreamTimingForTests(const std::function<int64_t(uint32_t)>& retryDelayMs);
// Tests hold a record at a point of its work: probe is called (and may
// block) there, with its name: "retry timer" (a retry wait's callback on the
// reopen scheduler's thread, before it queues the step), "first frame wait"
// (a step, before the record joins the records that wait for their camera's
// first frame), "closing" (the destructor, before it waits for the steps).
// Empty: none.
void SetRecordStreamProbeForTests(const std::function<void(const char*)>& probe);
// The records that wait for their camera's first frame now.
size_t RecordsAwaitingFirstFrame();
// Ends the threads that the records share (the pool that runs their steps,
// the first-frame watch's entry on the reopen scheduler) and waits for them;
// steps still queued run first. Records made later start them again. For
// the end of the core, once its records are gone.
void StopRecordWorkers();

class ArchiveRecordStream {
public:
    struct Params {
        utils::StreamId stream;
        StreamQuality quality = STREAM_QUALITY_HIGH;
        int32_t quality_count = 1;
        boost::shared_ptr<video_arch2::AbstractRecStore> archive;  // must not be empty
        const CamCore::ArchiveSettings* archive_settings = nullptr;
        const CamCore::CommonArchiveSettings* common_settings = nullptr;
        cc_stream::MediaStreamManager* stream_manager = nullptr;
        cc_stream::MediaReaderManager* reader_manager = nullptr;
    };

    explicit ArchiveRecordStream(const Params& params);
    // Stops the reader and finishes the fragment.
    ~ArchiveRecordStream();
    ArchiveRecordStream(const ArchiveRecordStream&) = delete;
    ArchiveRecordStream& operator=(const ArchiveRecordStream&) = delete;

    // The record begins at the key frame at or before `offset` back from the
    // newest frame or, with `from` (monotonic ms, >= 0), at or before that
    // point, however late the stream's task takes the start. A start that
    // waits for its camera (not yet delivering) reaches `offset` back from
    // the Start call: it begins with the camera's first frame held. The
    // first start of a `continuous` record made before its camera delivered
    // (the server's start), asked for within a second of the camera's first
    // frame, begins at the first frame still held.
    void Start(utils::BufferOffsetMs offset, int64_t from = -1, bool continuous = false);
    // Also ends a back-off wait at once. The record goes on to what the
    // camera had sent when the stop came (its writing may lag behind, after a
    // start taken late); `now`: it ends where the writing has got to (the
    // writer shuts down).
    void Stop(bool now = false);
    // What the destructor does, and the stream stays to be asked: runs the
    // steps queued (a Stop's among them), stops the reader and finishes the
    // fragment; it takes no step after it. GetRecordInfo then says where the
    // records it wrote end. Not from a step of its own.
    void Close();
    // endTime: see ArchiveMediaReaderHelper::SetFragmentEndMarker.
    bool SetFragmentEndMarker(bool set, int64_t endTime = -1);
    StreamQuality GetQuality() const;
    ArchiveMonitoring::StreamInfo GetRecordInfo() const;
    const std::string& GetName() const;

    class Private;

private:
    std::unique_ptr<Private> d_;
};

}  // namespace cc_archive
