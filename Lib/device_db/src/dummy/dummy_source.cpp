#include "device_db/dummy/dummy_source.h"

#include <stdexcept>

namespace device_db {
namespace dummy {

boost::shared_ptr<media::Source> Protocol::GetMediaSource(const media::SourceSettings&) {
    return boost::shared_ptr<media::Source>(new Source);
}

void Source::Start(const boost::shared_ptr<media::Handler>& handler) {
    if (handler_) throw std::runtime_error("dummy: already in use");
    if (!handler) throw std::runtime_error("dummy: null handler");
    media::StreamParams params;
    params.raw_video.emplace();
    params.raw_video->codec = 32000;
    params.raw_video->width = 640;
    params.raw_video->height = 480;
    params.raw_video->csp = 16;  // RGB24
    handler->SetStreamParams(params);
    handler_ = handler;
}

void Source::Stop() { handler_.reset(); }

}  // namespace dummy
}  // namespace device_db
