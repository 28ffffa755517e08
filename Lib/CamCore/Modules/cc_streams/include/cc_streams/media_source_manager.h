// Binds a configured camera stream to the device driver that feeds it: gets
// the source(s) from the driver registry by URL scheme, makes the stream and
// joins both in a MediaSourceWrapper, which the device control starts and
// stops. The wrapper's handlers carry each packet of the source's thread into
// the stream. A secondary source gives audio only.
#pragma once

#include <memory>
#include <string>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <device_db/media.h>

#include "cc_streams/stream_allocator.h"

namespace device_db {
class ProtocolManager;
}
namespace cc_sniffer {
class Manager;
}

namespace cc_stream {

struct MediaStreamSettings : StreamSettings {
    bool events = false;
    bool timestampControl = false;
};

struct MediaSourceSettings {
    device_db::media::SourceSettings primary;
    boost::optional<device_db::media::SourceSettings> secondary;
};

class MediaSourceWrapper {
public:
    struct AdvancedSettings {
        bool timestampControl = false;
    };

    // Throws std::runtime_error "MediaSourceWrapper invalid params" without a
    // stream or primary source, "SourceHandler invalid stream" for a stream
    // without a writer side.
    MediaSourceWrapper(const std::shared_ptr<MediaStream>& stream,
                       const boost::shared_ptr<device_db::media::Source>& primary,
                       const boost::shared_ptr<device_db::media::Source>& secondary, const AdvancedSettings& settings);
    ~MediaSourceWrapper();
    MediaSourceWrapper(const MediaSourceWrapper&) = delete;
    MediaSourceWrapper& operator=(const MediaSourceWrapper&) = delete;

    // Exceptions of the primary source pass through.
    void Start();
    void Stop();

    const std::shared_ptr<MediaStream>& GetStream() const { return stream_; }
    const boost::shared_ptr<device_db::media::Source>& GetPrimarySource() const { return primary_; }
    const boost::shared_ptr<device_db::media::Source>& GetSecondarySource() const { return secondary_; }
    const std::string& GetName() const { return name_; }

private:
    bool started_ = false;
    std::string name_;
    std::shared_ptr<MediaStream> stream_;
    boost::shared_ptr<device_db::media::Handler> primaryHandler_;
    boost::shared_ptr<device_db::media::Source> primary_;
    boost::shared_ptr<device_db::media::Handler> secondaryHandler_;
    boost::shared_ptr<device_db::media::Source> secondary_;
};

// Threads: AddStreamWithSource, ReplaceSource and RemoveStream may come from
// any thread; one lock serialises them (the driver registry is asked before
// it is taken). They start and stop nothing: the stream's device control
// does that on its own context.
class MediaSourceManager {
public:
    MediaSourceManager(const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                       const std::shared_ptr<device_db::ProtocolManager>& protocols,
                       const std::shared_ptr<cc_sniffer::Manager>& sniffers);
    ~MediaSourceManager();
    MediaSourceManager(const MediaSourceManager&) = delete;
    MediaSourceManager& operator=(const MediaSourceManager&) = delete;

    // Empty on every failure (logged); never throws.
    std::shared_ptr<MediaSourceWrapper> AddStreamWithSource(const MediaStreamSettings& stream,
                                                            const MediaSourceSettings& source);
    // New sources for a stream that exists (a camera's URL, credentials or
    // transport changed): a wrapper, not started, over the same stream, so
    // its clients stay. Empty (logged) when the key is unknown, the registry
    // gives no primary source, or the new source delivers the other kind
    // (pictures for an encoded stream, or the reverse): the caller then
    // removes the stream and adds it anew. Never throws.
    std::shared_ptr<MediaSourceWrapper> ReplaceSource(const StreamKey& key, const MediaSourceSettings& source,
                                                      bool timestampControl);
    // Takes a stream out of service: its clients' readers end, and a later
    // AddStreamWithSource may use the key again. The stream object is kept
    // (emptied by its stopped source) until this manager goes, because
    // lookups elsewhere hand out plain pointers. False for an unknown key.
    bool RemoveStream(const StreamKey& key);
    StreamAllocator& GetAllocator();

    class Private;

private:
    std::unique_ptr<Private> d_;
};

}  // namespace cc_stream
