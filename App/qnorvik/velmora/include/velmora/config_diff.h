// What a changed configuration asks of the running core, camera by camera
// and stream by stream, so that a change touches only what it changes.
//
// Sections other than "cameras", "dvrs" and "gui" (the archives, the HTTP
// listener and its token, the cloud link, logging ...) are taken by the
// modules only when they start: a change there needs a core restart. A camera
// counts while it is in use and has a main stream URL; one that stops
// counting is removed, one that starts counting is added.
//
// Plain functions over values; no locks.
#pragma once

#include <string>
#include <vector>

#include <json/value.h>

#include "velmora/settings.h"

namespace velmora {

// The stream slots of a camera, as the core names them: quality 1, 2, 4 and
// the preview (quality 1, preview).
struct StreamSlot {
    int quality;
    bool preview;
};
extern const StreamSlot kStreamSlots[4];

// How one stream of a changed camera is brought up to date.
enum class StreamChange {
    kNone,     // nothing of it changed
    kSource,   // new sources over the same stream (URL, credentials, transport, audio)
    kRecreate, // the stream itself changes (buffer, time shift, display...): made anew
    kAdd,      // the slot had no stream and has one now
    kRemove,   // the slot had a stream and has none now
};

struct CameraChange {
    Settings::Camera before;
    Settings::Camera after;
    StreamChange streams[4] = {StreamChange::kNone, StreamChange::kNone, StreamChange::kNone, StreamChange::kNone};
    // The record mode, the detectors or the schedule changed.
    bool recording = false;
    // The archive or the recorded qualities changed.
    bool archive = false;
    // What its device service is addressed or made by changed (instance id,
    // control or firmware URL, device kind).
    bool device = false;
    // What its streams take in place changed: the name, and whether the
    // camera gives events of its own (useCameraMotionDetector).
    bool renamed = false;
    bool cameraEvents = false;
};

struct ConfigDiff {
    // Non-empty: only a core restart applies the change, for this reason
    // (CoreRestartReason of the two settings documents).
    std::string restartReason;
    std::vector<Settings::Camera> added;
    std::vector<Settings::Camera> removed;
    std::vector<CameraChange> changed;
    bool Empty() const { return restartReason.empty() && added.empty() && removed.empty() && changed.empty(); }
};

// Why a change from the running settings document to the next one needs a
// core restart ("the \"localView\" settings changed"), empty when it does
// not.
std::string CoreRestartReason(const Json::Value& running, const Json::Value& next);

// The sections a SIGHUP reads again while the server runs (logging): from
// then on they are those of the document in force. `doc` takes the ones
// `file` has and loses the ones it has not; WithoutReloadedSections is the
// rest of a document.
void TakeReloadedSections(const Json::Value& file, Json::Value* doc);
Json::Value WithoutReloadedSections(Json::Value doc);

// Whether a camera slot has a stream: its URL parses with a scheme.
bool HasStream(const Settings::Camera& camera, int slot);
// A camera the core runs: in use, with a main stream.
bool IsRunningCamera(const Settings::Camera& camera);

ConfigDiff DiffSettings(const Settings& running, const Settings& next);

}  // namespace velmora
