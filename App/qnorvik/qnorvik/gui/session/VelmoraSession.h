// VelmoraSession: one run of the in-process server, from the start to the
// stop after it (or to a failed start). It owns the runner, turns the
// runner's exceptions into result codes and says whether the running server
// is connected to the cloud and which of its archives record nothing.
//
// Threading: Start and Stop run on the window's control thread, one after
// the other; IsOnline, ArchiveFailures and CameraFaults are called from the GUI thread
// meanwhile. The session lock orders them against Stop: once Stop has
// begun, they answer false and nothing, and the core they asked is not torn
// down under them. The last reference is dropped on the GUI thread, which
// destroys the runner there.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "utils/mutex.h"

namespace velmora {
class Application;
}

class VelmoraSession {
public:
    enum Result_t { kSucceeded = 1, kFailed = -2 };

    static std::shared_ptr<VelmoraSession> Create();
    ~VelmoraSession();
    VelmoraSession(const VelmoraSession&) = delete;
    VelmoraSession& operator=(const VelmoraSession&) = delete;

    // Prepares and starts the runner on "camcored.config": kSucceeded, or
    // kFailed when anything of it threw (the runner logs why).
    int Start();
    // Stops the runner (also after a failed or partial start); kSucceeded.
    int Stop();
    // The cloud link of this session's own core is up.
    bool IsOnline();
    // An archive of this session's core that could not be opened, so that
    // its cameras record nothing: its name, its folder (or URL) and the
    // core's words for why. The core tries such an archive again by itself.
    struct ArchiveFailure {
        std::string name;
        std::string path;
        std::string description;
    };
    std::vector<ArchiveFailure> ArchiveFailures();
    // A camera of this session's core that delivers but keeps no picture:
    // its name and the core's words for why and what mends it.
    struct CameraFault {
        std::string name;
        std::string fault;
    };
    std::vector<CameraFault> CameraFaults();
    // Why the last Start failed, in the server's own words; empty otherwise.
    std::string Failure();

private:
    VelmoraSession();

    std::unique_ptr<velmora::Application> application_;
    utils::ThreadMutex lock_;
    bool sessionStopped_ = false;
    std::string failure_;
};
