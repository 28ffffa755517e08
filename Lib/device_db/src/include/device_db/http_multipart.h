// A media source for devices that stream over a plain HTTP GET whose body is
// a sequence of length-framed parts, each handed to the derived class's
// ProcessFrame on the source's worker thread. Every connection begins with a
// look at the camera's address on the shared reopen scheduler, and the
// worker (with its thread) is made only once the camera answered, over that
// connection. When the look or the stream fails, the reason goes to the
// handler's NotifyError, once per run of the same reason, and the source
// tries again by itself after a pause that grows while it keeps failing (1 s
// doubling to 30 s), until Stop. Start and Stop come from the owner, one at
// a time; Stop cancels the connection and returns when the worker has ended.
#pragma once

#include <memory>
#include <mutex>

#include <boost/shared_ptr.hpp>

#include "device_db/media.h"

namespace device_db {
namespace media {
class Reopener;
}
}  // namespace device_db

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

    // Throws "http_multipart: already started" and "http_multipart: handler
    // is null".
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
    friend class VideoReceiverThread;
    struct Attempts;
    // The worker's end (its own thread): failed, or the stream ended.
    void Ended(bool failed);

    device_db::media::SourceSettings settings_;
    std::unique_ptr<Attempts> attempts_;
    std::mutex lock_;  // receiver_
    std::unique_ptr<VideoReceiverThread> receiver_;
    std::unique_ptr<device_db::media::Reopener> reopener_;
};

}  // namespace http_multipart
