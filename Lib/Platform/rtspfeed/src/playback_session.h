// Recording playback sessions over GStreamer's rtspsrc (see rtspfeed.h).
#pragma once

#include <string>
#include <vector>

#include "rtspfeed/rtspfeed.h"

namespace rtspfeed {

bool IsPlayback(const CRTSPParameters& params);
// The PLAY header lines a playback sends, or false (with *why) when the
// parameters hold a malformed line.
bool BuildPlayHeaders(const CRTSPParameters& params, std::vector<std::pair<std::string, std::string>>* headers,
                      std::string* why);
CRtspFeedControlBase* OpenPlaybackSession(const CRTSPParameters& params);

}  // namespace rtspfeed
