// Local cameras without knowing the capture technology: the camera
// (grabber), the object that receives its pictures, and the factory that
// lists the cameras of one technology, found by name.
//
// Threading: a grabber calls its callback from its own capture thread;
// after Stop returns no callback call is made, and the callback (borrowed by
// Start) may go. Factories are used by one thread at a time; callers pair
// every successful InitializeThread with FinalizeThread on the same thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

namespace webcam_grabber {

class AbstractWebcamGrabberCallback {
public:
    virtual ~AbstractWebcamGrabberCallback() = default;
    // One picture, lent for the call; time in wall-clock ms since 1970 (UTC).
    // The result is ignored by grabbers.
    virtual bool ProcessFrame(const void* data, size_t size, bool key, int64_t time) = 0;
    virtual void ReportStart() = 0;
    virtual void ReportStop() = 0;
    virtual void ReportError(const char* message) = 0;
};

using Resolution = std::pair<uint32_t, uint32_t>;

class AbstractWebcamGrabber {
public:
    virtual ~AbstractWebcamGrabber() = default;
    // Stable identifier; webcam URLs select cameras by it.
    virtual std::string UniqueId() = 0;
    virtual std::string FriendlyName() = 0;
    virtual void EnumResolutions(std::vector<Resolution>* sizes) = 0;
    // Colour-space id of raw pictures; 0 when the camera gives none.
    virtual int GetColorspace() { return 0; }
    // Codec id of encoded frames; -1 when none.
    virtual int GetCodec() { return -1; }
    virtual std::string GetDeviceNodePath() { return {}; }
    // Begins delivering pictures of the size; true when capture runs.
    virtual bool Start(AbstractWebcamGrabberCallback* callback, const Resolution& size) = 0;
    virtual void Stop() = 0;
    virtual bool IsStarted() = 0;
};

class AbstractWebcamGrabberFactory {
public:
    virtual ~AbstractWebcamGrabberFactory() = default;
    virtual bool InitializeThread() { return true; }
    virtual void FinalizeThread() {}
    // On success replaces the list with one new grabber per camera found.
    virtual bool EnumWebcams(std::vector<boost::shared_ptr<AbstractWebcamGrabber>>* grabbers) = 0;
};

// A placeholder camera: offers 640x480 and cannot start.
class DummyWebcamGrabber : public AbstractWebcamGrabber {
public:
    DummyWebcamGrabber(std::string uniqueId, std::string friendlyName)
        : uniqueId_(std::move(uniqueId)), friendlyName_(std::move(friendlyName)) {}
    std::string UniqueId() override { return uniqueId_; }
    std::string FriendlyName() override { return friendlyName_; }
    void EnumResolutions(std::vector<Resolution>* sizes) override { *sizes = {{640, 480}}; }
    bool Start(AbstractWebcamGrabberCallback*, const Resolution&) override { return false; }
    void Stop() override {}
    bool IsStarted() override { return false; }

private:
    std::string uniqueId_;
    std::string friendlyName_;
};

// null, "v4l2" and "osx_qtkit": the platform's capture (V4L2); "dummy": a
// factory that lists no camera; any other name: empty (and logged).
boost::shared_ptr<AbstractWebcamGrabberFactory> FindWebcamGrabberFactory(const char* name);

// Pairs a successful InitializeThread with FinalizeThread.
class ThreadInitializerHelper {
public:
    ThreadInitializerHelper() = default;
    ~ThreadInitializerHelper() { Reset(); }
    ThreadInitializerHelper(const ThreadInitializerHelper&) = delete;
    ThreadInitializerHelper& operator=(const ThreadInitializerHelper&) = delete;

    void Set(const boost::shared_ptr<AbstractWebcamGrabberFactory>& factory, bool initialized) {
        Reset();
        factory_ = factory;
        initialized_ = initialized;
    }
    // Forgets the pairing without finalizing (it moved elsewhere).
    void Dismiss() {
        initialized_ = false;
        factory_.reset();
    }
    void Reset() {
        if (initialized_ && factory_) factory_->FinalizeThread();
        initialized_ = false;
        factory_.reset();
    }

private:
    boost::shared_ptr<AbstractWebcamGrabberFactory> factory_;
    bool initialized_ = false;
};

}  // namespace webcam_grabber
