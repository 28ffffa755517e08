// Words for archive error codes: the code's name, and the one-line JSON text
// sent to a client when a playback ends with an error.
#pragma once

#include <string>

#include <video_archive/video_arch2.h>

namespace cc_archive {

// "ok", "canceled", ... "fail" for codes 0 to 14; "unspec(<code>)" otherwise.
std::string ArcErrorCodeToString(video_arch2::ErrorCode code);
// {"reason": ..., "result": ...} written compactly, ending with a line feed.
std::string ArcErrorToString(const video_arch2::Error& error);

}  // namespace cc_archive
