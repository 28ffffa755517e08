// A media source for devices that stream over a plain HTTP GET whose body is
// a sequence of length-framed parts: one connection per Start, each part
// handed to the derived class's ProcessFrame on the source's worker thread.
// It does not reconnect: when the stream ends or fails, the worker reports
// the reason to the handler's NotifyError and ends; the owner stops and
// starts the source again. Start and Stop come from the owner, one at a
// time; Stop cancels the connection and returns when the worker has ended.
#pragma once

#include <memory>

#include <boost/shared_ptr.hpp>

#include "device_db/media.h"

namespace http_multipart {

constexpr unsigned long kMaxPartHeaderSize = 1024;
constexpr unsigned long kMaxPartSize = 4320000;

class VideoReceiverThread;

class MediaSource : public device_db::media::Source {
public:
    explicit MediaSource(const device_db::media::SourceSettings& settings);
    ~MediaSource() override;
    MediaSource(const MediaSource&) = delete;
    MediaSource& operator=(const MediaSource&) = delete;

    // Throws "http_multipart: already started" (also after the worker ended
    // by itself) and "http_multipart: handler is null".
    void Start(const boost::shared_ptr<device_db::media::Handler>& handler) override;
    void Stop() override;
    bool IsRunning() const;

    // One part; false ends the stream with an error.
    virtual bool ProcessFrame(device_db::media::Handler* handler, const void* data, unsigned long size) = 0;

    const device_db::media::SourceSettings& GetSettings() const { return settings_; }

    // The request a worker sends for url: GET of the path and query (never
    // the fragment), "Host" with the host alone and, with user information,
    // Basic credentials of its unescaped user name and password. Throws
    // utils::UrlParserError for a URL that does not parse.
    static std::string BuildRequest(const std::string& url);

protected:
    device_db::media::SourceSettings& GetSettingsMut() { return settings_; }

private:
    device_db::media::SourceSettings settings_;
    std::unique_ptr<VideoReceiverThread> receiver_;
};

}  // namespace http_multipart
