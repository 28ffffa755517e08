// Shared between the place adapters: the live stream registry of a core bus
// (made by the streams places), and the media routes the HTTP place adds to
// its router when the media handlers and the live streams are built.
#pragma once

#include <memory>

#include <cc_streams/media_reader_manager.h>

#include "CamCore/module_places.h"

namespace cc_http_backend {
class UrlRouter;
}

namespace CamCore {

// The stream registry of ctx's bus; it stays alive while the pointer is held.
std::shared_ptr<cc_stream::MediaStreamManager> LiveStreamManagerFor(const CoreContext& ctx);

// The media readers' transcoding pipes over the shared decoder and converter
// pools of ctx's bus; they stay alive while the pointer is held.
std::shared_ptr<cc_stream::MediaReaderManager::Transcoder> LiveTranscoderFor(const CoreContext& ctx);

// Adds the live media routes ("/flv/live", "/preview/live", ...) over the
// live streams and their readers. The archive hooks stay empty until the
// search and playback module plugs in here.
void AddLiveMediaRoutes(cc_http_backend::UrlRouter& router, const CoreContext& ctx);

}  // namespace CamCore
