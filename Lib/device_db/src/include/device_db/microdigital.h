// Microdigital cameras: H.264 video and G.711 µ-law audio as length-framed
// parts of one HTTP GET, each part a frame behind the camera's 44-byte "JES
// header", whose motion (or, with "di2md=1", digital-input) flag becomes a
// "motion" event. Before its event source runs it switches the camera's own
// motion detector on over the camera's configuration CGI. The source URL is
// "microdigital://[user:password@]host[:port]/?stream=<channel>[&di2md=1]".
#pragma once

#include <cstdint>
#include <string>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "device_db/event.h"
#include "device_db/http_base.h"
#include "device_db/http_multipart.h"

namespace microdigital {

extern const char REQUEST_CAMERA_STATE_URI[];
extern const char SET_CAMERA_STATE_URI[];
extern const char ENABLE_DETECTOR[];
extern const char SET_DETECTOR_MASK_AND_SENS[];

// Shared by a media source and its event source; Notify calls the handler
// on the worker thread with the lock held. Start throws "microdigital
// eventsource is already running" or "microdigital eventsource: null
// handler", then configures the camera (up to two requests of 5 s on the
// caller's thread; failures are logged).
class MotionDetectorCtl : public http_base::MotionDetectorCtlBase {
public:
    explicit MotionDetectorCtl(const std::string& url)
        : http_base::MotionDetectorCtlBase("microdigital eventsource"), url_(url) {}

protected:
    void OnStarted() override;

private:
    std::string url_;
};

class MediaSource : public http_multipart::MediaSource, public device_db::media::SourceWithEvents {
public:
    // Throws utils::UrlParserError for a URL that does not parse.
    explicit MediaSource(const device_db::media::SourceSettings& settings);
    // Throws "microdigital: already running".
    void Start(const boost::shared_ptr<device_db::media::Handler>& handler) override;
    bool ProcessFrame(device_db::media::Handler* handler, const void* data, unsigned long size) override;
    // One event source (an http_base::EventSource over the motion control) at
    // a time; empty (and an error line) while one lives.
    boost::shared_ptr<device_db::event::Source> GetEventSource() override;

private:
    bool ProcessVideoFrame(device_db::media::Handler* handler, const uint8_t* data, unsigned long size, bool key,
                           bool motion, int64_t timeMs);
    bool ProcessAudioFrame(device_db::media::Handler* handler, const uint8_t* data, unsigned long size,
                           int64_t timeMs);
    void UpdateStatistic(bool md, bool di);

    boost::shared_ptr<MotionDetectorCtl> motion_;
    boost::weak_ptr<http_base::EventSource> eventSource_;
    bool di2md_ = false;
    bool firstVideo_ = true;
    bool firstAudio_ = true;
    int64_t periodStart_;
    int64_t total_ = 0, md_ = 0, di_ = 0;
};

}  // namespace microdigital
