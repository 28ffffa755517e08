// The "webcam" driver: a local camera, chosen by its unique id among the
// cameras the platform factory lists, as a media source. URLs look like
// webcam://?id=<unique id>&width=640&height=480&doFlipFrame=1.
//
// Pictures leave raw in the camera's colour space. RGB24 and BGR24 pictures
// whose rows carry padding are repacked to tight rows first, and turned
// upside down when asked.
//
// Threading: the constructor, Start, Stop and GetCaps run on the owner's
// thread, one at a time. The handler is called on the grabber's delivery
// thread. Stop returns after the grabber has stopped and any delivery in
// progress has finished; no handler call follows.
#pragma once

#include <string>

#include <utils/manual_reset_event.h>

#include "device_db/media.h"
#include "device_db/webcam_grabber/webcam_grabber.h"

namespace webcam_grabber {

class Protocol : public device_db::MediaOnlyProtocol {
public:
    Protocol() : device_db::MediaOnlyProtocol({"webcam"}) {}
    boost::shared_ptr<device_db::media::Source> GetMediaSource(const device_db::media::SourceSettings& settings) override;
};

class MyWebcamGrabberCallback;

class MediaSource : public device_db::media::Source, public device_db::media::SourceWithCaps, private utils::Noncopyable {
public:
    struct Settings {
        std::string name;  // the log tag, for messages
        std::string id;
        uint32_t width = 0, height = 0;
        bool doFlipFrame = false;
        bool doCreateDummyIfNotFound = false;
    };

    // Reads the URL; throws "webcam invalid url" or "webcam factory not found".
    explicit MediaSource(const device_db::media::SourceSettings& settings);
    // With a factory of the caller's (tests, other capture technologies).
    MediaSource(const device_db::media::SourceSettings& settings,
                const boost::shared_ptr<AbstractWebcamGrabberFactory>& factory);
    ~MediaSource() override;

    // 1 raw pictures, 0 encoded frames; only while idle.
    int GetCaps() override;
    void Start(const boost::shared_ptr<device_db::media::Handler>& handler) override;
    void Stop() override;

    boost::shared_ptr<AbstractWebcamGrabber> CreateGrabber();
    static std::string FormatResolution(const Resolution& r);

    const Settings& GetSettings() const { return settings_; }
    Resolution ChosenResolution() const { return resolution_; }

private:
    bool SetupResolution(AbstractWebcamGrabber& grabber);

    Settings settings_;
    Resolution resolution_{0, 0};
    boost::shared_ptr<AbstractWebcamGrabberFactory> factory_;
    ThreadInitializerHelper threadInitializer_;
    boost::shared_ptr<MyWebcamGrabberCallback> callback_;
    boost::shared_ptr<AbstractWebcamGrabber> grabber_;
};

}  // namespace webcam_grabber
