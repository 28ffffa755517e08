// The process-wide registry of PTZ drivers: one driver and one command
// thread per camera stream, the driver chosen by the scheme of the camera's
// PTZ URL. Callers queue commands and return at once; each camera's own
// thread executes them in order (Move, then Zoom).
//
// Threading: every operation may be called from any thread. Both maps sit
// under one reader-writer lock: lookups share it, creation and Destroy take
// it alone. Destroy (and the destructor) stop every camera in parallel: the
// queued commands are dropped, the command in flight ends early and sends
// its stop; it returns when every command thread has ended. It must not be
// called from a command thread.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>
#include <utils/entity_id.h>
#include <utils/legacy/queue_thread.h>
#include <utils/mutex.h>

#include "CamCore/ptz_request.h"
#include "ptz/ptz_device.h"

namespace utils {
class PropertyMap;
class Url;
}  // namespace utils

// At most this many commands wait per camera; more are refused.
constexpr size_t kPtzMaxQueuedCommands = 8;
// A camera's command thread ends this long after its queue ran empty.
constexpr int kPtzIdleTimeoutMs = 5000;

class CPTZCommandThread : public CQueueThreadCallback<REQUEST_PTZ_CONTROL> {
public:
    // lookup finds the camera's driver for each command (the manager's).
    typedef std::function<boost::shared_ptr<PtzDevice>(const utils::StreamId&)> Lookup;
    explicit CPTZCommandThread(Lookup lookup);
    ~CPTZCommandThread() override;

    bool Init();
    bool AddCommand(const REQUEST_PTZ_CONTROL& command);
    // First half of Stop: refuses further commands, drops the queued ones
    // and cuts the command in flight short (driver: its camera's driver).
    void BeginStop(const boost::shared_ptr<PtzDevice>& driver);
    // Stops (BeginStop without a driver to interrupt, if not begun) and joins
    // the worker. Final: later commands are refused.
    void Stop();
    bool ProcessQueueThread(REQUEST_PTZ_CONTROL command) override;

    size_t QueuedCount() { return queue_.Size(); }
    bool WorkerActive() { return queue_.IsWorkerActive(); }

private:
    Lookup lookup_;
    CQueueThread<REQUEST_PTZ_CONTROL> queue_;
    int initialized_ = 0;
    bool stopping_ = false;
};

class CPtzDeviceManager {
public:
    static CPtzDeviceManager* Instance();
    static void Destroy();

    // The camera's driver: the one it has, or a new one by the URL's scheme
    // (empty, with a warning, when the scheme is not supported or the driver
    // cannot be made).
    boost::shared_ptr<PtzDevice> CreatePtzDevice(const utils::StreamId& stream, const utils::Url& url,
                                                 const utils::PropertyMap& properties);
    boost::shared_ptr<PtzDevice> GetPtzDevice(const utils::StreamId& stream) const;
    // Queues the command; false when the camera has no command thread, is
    // stopping, or already has kPtzMaxQueuedCommands waiting.
    bool AddCommand(const REQUEST_PTZ_CONTROL& command);
    // The camera's command thread (tests look at its queue); empty when none.
    std::shared_ptr<CPTZCommandThread> GetCommandThread(const utils::StreamId& stream) const;

    // Makes the ONVIF drivers' clock (tests); empty: the monotonic clock.
    static void SetOnvifClockForTests(std::function<int64_t()> clock);

    static CPtzDeviceManager* inst;

private:
    CPtzDeviceManager();
    ~CPtzDeviceManager();
    void StopAll();

    mutable utils::SharedMutex lock_;
    std::map<utils::StreamId, boost::shared_ptr<PtzDevice>> devices_;
    std::map<utils::StreamId, std::shared_ptr<CPTZCommandThread>> commandThreads_;
};

CPtzDeviceManager* ptzManager();
