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

// Makes raw-picture streams encode their pictures to H.264 (the stream
// allocator's raw stream factory).
void UseEncodingRawStreams();

// Transcoding pipes of the media readers (decode, scale, encode again).
std::shared_ptr<cc_stream::MediaReaderManager::Transcoder> MakePictureTranscoder();

// Adds the live media routes ("/flv/live", "/preview/live", ...) over the
// live streams and their readers. The archive hooks stay empty until the
// search and playback module plugs in here.
void AddLiveMediaRoutes(cc_http_backend::UrlRouter& router, const CoreContext& ctx);

}  // namespace CamCore
