// Reader settings from an HTTP video request. Stateless; any thread.
#pragma once

#include <cc_streams/converter_info.h>

#include "cc_http/request_video.h"

namespace cc_http_backend {

// The stream a request's quality (1 high, 2 medium, 3 low) names.
StreamQuality RequestStreamQuality(int requestQuality);

// video/audio ask for a transcoded output. An invalid zoom (x > 100, y > 100
// or x + size > 100) is logged and gives settings that name no stream.
cc_stream::ConverterInfo MakeConverterInfo(const REQUEST_VIDEO_EX& request, bool video, bool audio);

}  // namespace cc_http_backend
