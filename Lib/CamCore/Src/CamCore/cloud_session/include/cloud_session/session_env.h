// What the cloud session and its data-connection processors use of the rest
// of the core. The core's place adapter fills it from its modules; tests fill
// it with their own streams and bus. Every member may be empty or unset, and
// every function is called from the kernel thread or a worker thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <json/value.h>
#include <utils/entity_id.h>

namespace utils {
namespace mbus {
class MsgBus;
}
}  // namespace utils

namespace cc_stream {
class MediaStreamManager;
class MediaReaderManager;
class MediaStream;
}  // namespace cc_stream

namespace CamCore {
struct Settings;
class AbstractAsyncTask;
}  // namespace CamCore
struct REQUEST_PTZ_CONTROL;

namespace cloud_session {

class LiveFanouts;
std::shared_ptr<LiveFanouts> MakeLiveFanouts();

struct SessionEnv {
    // The core settings (read by the server information); may be null.
    const CamCore::Settings* settings = nullptr;
    boost::shared_ptr<utils::mbus::MsgBus> bus;
    std::shared_ptr<cc_stream::MediaStreamManager> streams;
    std::shared_ptr<cc_stream::MediaReaderManager> readers;
    // The shared live readers of the data connections' viewers.
    std::shared_ptr<LiveFanouts> liveFanouts = MakeLiveFanouts();
    // Cloud time minus local time, ms; the session writes it at every ping.
    std::shared_ptr<std::atomic<int64_t>> clockDifference = std::make_shared<std::atomic<int64_t>>(0);

    // The relay's clock from a ping (the facade's cloud clock).
    std::function<void(int64_t relayTime)> updateCloudTime;
    // The link to the cloud is up.
    std::function<bool()> isConnected;
    std::function<void(const utils::StreamId&)> manualRecordStart;
    std::function<void(const utils::StreamId&)> manualRecordStop;
    std::function<bool(const utils::StreamId&)> startSoundDetector;
    std::function<void(const utils::StreamId&)> stopSoundDetector;
    // The last connection of the link is closing.
    std::function<void()> closingLastConnection;
    // The camera's record state: -1 none, 0 disabled, 1 on detection, 2 continuous.
    std::function<int(const utils::StreamId&)> recordState;
    // Recent motion on the camera's stream of that quality.
    std::function<bool(const utils::StreamId&, int quality)> recentMotion;
    // The clock difference the archive works with (whole quarter hours).
    std::function<int64_t()> archiveTimeDifference;
    // Keeps the cloud time shift in the shared JSON storage ("cc_config").
    std::function<void(int64_t difference)> storeTimeShift;

    // The names of the plug-ins, and running one (false when it failed or
    // there is none); set once the session loaded its plug-ins.
    std::function<std::vector<std::string>()> pluginNames;
    std::function<bool(const std::string& name, const std::string& method, const Json::Value& args,
                       std::string* output, bool* found)>
        runPlugin;

    // Plug-in services: turn all streams of a camera off (or on again);
    // keep a stream running without viewers (or stop); the recording status
    // of one camera's archives (or of all with the invalid id); block the
    // network kernel's thread for ms (queued; false when refused).
    std::function<void(const utils::StreamId&, bool off)> turnStreamOff;
    std::function<bool(cc_stream::MediaStream*, bool keep)> keepStreamRunning;
    std::function<Json::Value(const utils::StreamId&)> archiveStatus;
    std::function<bool(uint32_t ms)> freezeKernel;
    // The diagnostic plug-ins ("kill", "freeze_nk") exist only when set.
    bool diagnosticPlugins = false;

    // The current server information document.
    std::function<Json::Value()> serverInfo;

    // PTZ: the description of the camera's PTZ device (JSON text), none
    // when it has none; queueing a command on the camera's PTZ thread
    // (false when it cannot be queued).
    std::function<boost::optional<std::string>(const utils::StreamId&)> ptzInfo;
    std::function<bool(const REQUEST_PTZ_CONTROL&)> addPtzCommand;
    // Records the camera for durationMs on behalf of the source; false when
    // nothing records events.
    std::function<bool(const std::string& source, const utils::StreamId&, uint32_t durationMs)> eventRecord;
    // Takes over tasks that their owner gave up and stops them off the
    // caller's thread (the facade's finalizer). Unset: a thread of their own.
    std::function<void(const std::vector<boost::shared_ptr<CamCore::AbstractAsyncTask>>&)> finalizeTasks;
    // The encoder benchmark: frames per second per pixel of H.264 (or of FLV).
    std::function<uint64_t(bool flv)> encodeFpsPerPixel;
    // What the analytics modules describe of a camera (of the server for the
    // unset id); the server has a recording schedule for the camera.
    std::function<Json::Value(const utils::StreamId&)> analyticsInfo;
    std::function<bool(const utils::StreamId&)> scheduleExists;
    // The software motion detector runs on the camera; its latest grid at
    // that quality when newer than *lastTime (which it then advances):
    // columns, rows and a bit per 16 x 16 block (first block in the high bit).
    std::function<bool(const utils::StreamId&)> hasSwDetector;
    std::function<bool(const utils::StreamId&, int quality, int64_t* lastTime, uint32_t* columns, uint32_t* rows,
                       std::vector<uint8_t>* blocks)>
        motionGrid;

    int64_t ClockDifference() const { return clockDifference ? clockDifference->load() : 0; }
};

}  // namespace cloud_session
