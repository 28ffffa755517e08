// The network stream drivers' protocols as the built-in table registers them.
// A protocol's GetMediaSource throws for a URL it cannot use.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "device_db/event.h"
#include "device_db/media.h"

namespace mjpeg {
// Motion-JPEG and snapshot cameras over HTTP(S), with 16-bit PCM audio from a
// separate WAV URL (the settings' audio_url).
class Protocol : public device_db::MediaOnlyProtocol {
public:
    Protocol();
    // "jpeg", "http", "mjpeg", "http-mjpg", "http-mjpeg", "mjpeg-multipart".
    static std::vector<std::string> Names();
    boost::shared_ptr<device_db::media::Source> GetMediaSource(const device_db::media::SourceSettings&) override;
};
}  // namespace mjpeg

namespace smt {
class Protocol : public device_db::MediaOnlyProtocol {
public:
    Protocol();
    boost::shared_ptr<device_db::media::Source> GetMediaSource(const device_db::media::SourceSettings&) override;
};
}  // namespace smt

namespace http_flv {
// H.264 video with MP3, G.711 or AAC audio from an FLV stream served as one
// endless HTTP or HTTPS response ("http-flv://", "https-flv://"). Frames
// reach the handler on the request's worker thread, video in Annex B form
// (the parameter sets before every key frame); the request is made again
// after every end but Stop, after 1 s (longer while it keeps failing). Each
// attempt begins with a look at the camera's address (http_base's
// StreamRequest): a camera that cannot be reached costs no thread and no
// buffer.
class MediaSource : public device_db::media::Source {
public:
    // Throws "ulr parsing failed" or "invalid scheme: <scheme>".
    explicit MediaSource(const device_db::media::SourceSettings& settings);
    ~MediaSource() override;
    MediaSource(const MediaSource&) = delete;
    MediaSource& operator=(const MediaSource&) = delete;
    // Throws "http-flv: is already running", "handler is null".
    void Start(const boost::shared_ptr<device_db::media::Handler>& handler) override;
    // Returns when the request's worker has ended.
    void Stop() override;

    class Private;

private:
    std::unique_ptr<Private> d_;
};

class Protocol : public device_db::MediaOnlyProtocol {
public:
    Protocol();
    boost::shared_ptr<device_db::media::Source> GetMediaSource(const device_db::media::SourceSettings&) override;
};
}  // namespace http_flv

namespace microdigital {
class Protocol : public device_db::MediaOnlyProtocol {
public:
    Protocol();
    boost::shared_ptr<device_db::media::Source> GetMediaSource(const device_db::media::SourceSettings&) override;
};
}  // namespace microdigital

#include "device_db/pkst.h"
