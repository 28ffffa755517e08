// The frame thread of one analytics processor run, shared by the legacy
// processor base and the lite processor worker: it opens a raw reader and a
// frame source on the stream, waits at the run gate, hands each picture to
// its client, reports the frame rate, and starts its client again whenever
// the picture format changes.
//
// A run does not give up by itself. When the stream has no picture
// parameters yet, no reader or no frame source can be had, or the frame
// source stops giving pictures, the thread logs an error and tries again
// after a back-off (1 s doubling to 30 s) until Stop.
//
// Threading: Start, Stop, RequestStop and EnableToRun come from the owner's threads, one
// at a time (the owner serialises them); the client's operations run on the
// frame thread. Stop waits for the thread and must not be called from it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <boost/shared_ptr.hpp>

#include "cc_vca/core_access.h"
#include "cc_vca/core_settings.h"

namespace utils {
class AsyncTaskResult;
}

namespace cc_vca {

class FrameSource;

class FrameRunner {
public:
    class Client {
    public:
        virtual ~Client() = default;
        virtual int SupportedColorspaces() = 0;
        virtual int DefaultColorspace() = 0;
        // A new picture format (frame thread); false refuses it.
        virtual bool UpdateParams(int width, int height, int csp) = 0;
        virtual void Frame(void* picture, int64_t timeMs) = 0;
        virtual std::string Tag() = 0;
    };

    FrameRunner(const CoreAccess& core, const CoreSettings& settings, Client& client);
    ~FrameRunner();
    FrameRunner(const FrameRunner&) = delete;
    FrameRunner& operator=(const FrameRunner&) = delete;

    // Starts a run on the stream. False when the stream cannot be read yet:
    // the run is then armed and keeps trying. True (with a warning) while
    // already running.
    bool Start(cc_stream::MediaStream* stream);
    // Ends the run and waits for the thread; false when nothing ran.
    bool Stop();
    // Tells the thread to end without waiting for it; Stop then waits. An
    // owner ending many runs asks them all first, so that their threads end
    // together rather than one after another.
    void RequestStop();
    void EnableToRun(bool enable);
    bool IsRunning() const { return running_.load() != 0; }
    bool IsEnabled() const { return enabled_.load(); }

    int Width() const { return width_.load(); }
    int Height() const { return height_.load(); }
    int Csp() const { return csp_.load(); }

    // Back-off of the retries (tests shorten it).
    void SetRetryDelays(unsigned firstMs, unsigned maxMs);

private:
    void Loop();
    bool OpenSource();
    bool WaitRetry(unsigned ms);
    bool WaitGate();
    void CountFps(int64_t t);

    CoreAccess core_;
    CoreSettings settings_;
    Client& client_;
    cc_stream::MediaStream* stream_ = nullptr;

    std::mutex mutex_;  // source_, stopping_
    std::condition_variable stopCv_;
    std::shared_ptr<FrameSource> source_;
    bool stopping_ = false;

    std::mutex gateMutex_;
    std::condition_variable gateCv_;
    bool gateOpen_ = false;

    boost::shared_ptr<utils::AsyncTaskResult> task_;
    std::atomic<int32_t> running_{0};
    std::atomic<bool> enabled_{false};
    std::atomic<int> width_{0};
    std::atomic<int> height_{0};
    std::atomic<int> csp_{0};
    int32_t frameCount_ = 0;
    int64_t windowStart_ = 0;
    std::atomic<unsigned> firstDelayMs_{1000};
    std::atomic<unsigned> maxDelayMs_{30000};
};

}  // namespace cc_vca
