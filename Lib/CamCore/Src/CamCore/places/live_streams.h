// Shared between the place adapters: the live stream registry of a core bus
// (made by the streams places), and the media routes the HTTP place adds to
// its router when the media handlers and the live streams are built.
#pragma once

#include <memory>

#include <boost/shared_ptr.hpp>
#include <cc_streams/media_reader_manager.h>
#include <cc_streams/stream_watch.h>

#include "CamCore/module_places.h"

namespace cc_http_backend {
class UrlRouter;
struct MediaHooks;
}

namespace device_db {
class Protocol;
}
namespace cc_sniffer {
class Manager;
}

namespace CamCore {

// The stream registry of ctx's bus; it stays alive while the pointer is held.
std::shared_ptr<cc_stream::MediaStreamManager> LiveStreamManagerFor(const CoreContext& ctx);

// The stream sniffers of ctx's bus, which its encoded streams write to.
std::shared_ptr<cc_sniffer::Manager> LiveSniffersFor(const CoreContext& ctx);

// The stream watch of ctx's bus (keeps streams running without viewers).
std::shared_ptr<cc_stream::StreamWatch> LiveStreamWatchFor(const CoreContext& ctx);

// Registers a device driver with the source manager of ctx's bus (a name
// already taken goes to the new driver).
void AddLiveStreamProtocol(const CoreContext& ctx, const boost::shared_ptr<device_db::Protocol>& protocol);

// The media readers' transcoding pipes over the shared decoder and converter
// pools of ctx's bus; they stay alive while the pointer is held.
std::shared_ptr<cc_stream::MediaReaderManager::Transcoder> LiveTranscoderFor(const CoreContext& ctx);

// Adds the media routes ("/flv/live", "/preview/live", "/flv/archive", ...)
// over the live streams and their readers, and over the archives when the
// search and playback module is built.
void AddLiveMediaRoutes(cc_http_backend::UrlRouter& router, const CoreContext& ctx);

// The archive hooks of the media routes: searches and players of the search
// and playback module over the process-wide archive manager.
void FillArchiveMediaHooks(cc_http_backend::MediaHooks& hooks);

// The recording hooks of the media routes: event recordings of the archive
// recording's place; empty when no module serves that place.
void FillRecordingMediaHooks(cc_http_backend::MediaHooks& hooks, const CoreContext& ctx);

}  // namespace CamCore
