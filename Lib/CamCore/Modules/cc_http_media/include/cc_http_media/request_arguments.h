// Request arguments of the media routes that are not plain numbers.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <cc_http/request_query.h>
#include <utils/entity_id.h>

namespace cc_http_backend {

// The "camera" argument: the camera's number, or its "cam_id" as the channel
// commands give it (utils::RequestedCameraStream); 400 when it is missing or
// not a whole number.
utils::StreamId CameraArgument(const RequestQuery& query);

// An archive time argument in either unit: up to 1281100000000 it counts
// seconds and is multiplied by 1000, above that it is milliseconds already.
// Each handler says which values it applies the rule to.
int64_t ArchiveRequestTimeMs(int64_t value);

// An archive time argument of the request (see ArchiveRequestTimeMs): 400
// "Invalid value for argument 'name'." when it is missing, not a whole
// number or negative. A time past the end of the year 9999 counts as that
// end: a search "until whenever" finds what there is.
int64_t ArchiveRequestTime(const RequestQuery& query, const char* name);
// 400 naming both arguments when the end comes before the begin.
void CheckArchiveRange(int64_t begin, int64_t end, const char* beginName, const char* endName);

// The zoom window of "x1", "y1" and "x2" (a size) in percent, when x1 is
// given: 400 "Incorrect percent value: ..." for a value below 0 or over 100,
// "Incorrect rectangle: ..." when x1 is not below x2.
void CheckZoomArguments(int x1, int y1, int x2);

// The recorded stream the "q" argument of the archive routes names (2 high,
// the default and any other number; 1 medium; 0 low), as the archive's
// quality index: 0 high, 1 medium, 2 low.
int ArchiveQualityIndex(const RequestQuery& query);
// The name of an archive quality index: "high", "medium" or "low".
const char* ArchiveQualityName(int index);
// Whether a camera's records are of the stream at an archive quality index,
// of `recorded` (StreamQuality bits: 1 high, 2 medium, 4 low; 0 when not
// known, which takes every stream as recorded).
bool ArchiveQualityRecorded(int recorded, int index);

// The "speed" argument of archive playback: 1, 2, 4 ... 64 are kept, anything
// else plays at 1. Returns the speed code of the player (0 normal, 1 to 6 for
// 2 to 64).
int ArchiveSpeedCode(long long speed);

// The onMetaData values that say what an FLV body carries, as players read
// them: "framerate" (fps, left out when not known), and with sound
// (flvAudio, an FLV SoundFormat, not -1) "audiocodecid" (the plain
// SoundFormat), "audiosamplerate" and "audiochannels". Without sound no
// sound value is given: a player that reads one waits for a sound track.
void PutStreamValues(std::map<std::string, double>& values, double fps, int flvAudio, uint32_t sampleRate,
                     uint32_t channels);

}  // namespace cc_http_backend
