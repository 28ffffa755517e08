// The recording status of the archives as JSON: every configured archive
// (name, path, status, mode, description) and, per recorded stream and
// quality, whether it is being written, when it last was and its last error.
//
// Thread-safe: each call copies the archive manager's records information
// under its lock and builds the JSON from the copy.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include <cc_streams/stream_params.h>
#include <json/value.h>
#include <utils/entity_id.h>

namespace cc_archive {

class ArchiveManager;

class ArchiveMonitoring {
public:
    // One configured archive, kept by the archive manager.
    struct ArchiveInfo {
        ArchiveInfo() = default;
        ArchiveInfo(std::string name, const char* path, const char* status, const char* mode,
                    const char* description)
            : name(std::move(name)), path(path), status(status), mode(mode), description(description) {}
        std::string name;
        std::string path;         // the archive's URL
        std::string status;       // "", "ok", "disabled" or "error"
        std::string mode;         // "", "r" or "rw"
        std::string description;  // "", why it failed to open, or why its time clean-up waits
    };

    // The recording state of one quality of one stream.
    struct StreamInfo {
        bool recording = false;
        int64_t lastWriteTime = 0;  // ms, local clock; 0: nothing written yet
        int64_t lastErrorTime = 0;  // ms, local clock; 0 or less: no error
        std::string lastError;
        // Where the stream's last record ends (the frames' clock, ms): the
        // time of the last frame its records keep, a picture or the sound of
        // a record without pictures, as the archive commits them (an end
        // marker's cut, a record of one picture not kept); 0: none yet.
        int64_t lastRecordedFrame = 0;
    };

    typedef std::map<StreamQuality, StreamInfo> QualityStatus;
    typedef std::map<utils::StreamId, QualityStatus> StreamStatus;

    // The recording mode of a stream (0 disabled, 1 event, 2 continuous),
    // answered by the recording-mode manager. Empty: every stream "unknown".
    typedef std::function<int(const utils::StreamId&)> RecordStateSource;

    ArchiveMonitoring(const ArchiveManager& manager, RecordStateSource recordState);

    // The archives that record the stream, each with that stream only; null
    // when none does.
    Json::Value RecordStatus(const utils::StreamId& stream) const;
    // Every archive with all its streams; null when no archive is configured.
    Json::Value RecordStatus() const;

private:
    const ArchiveManager& manager_;
    RecordStateSource recordState_;
};

}  // namespace cc_archive
