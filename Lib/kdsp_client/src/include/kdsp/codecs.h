// Codec and sample-format words of the protocol ("h264", "aac", "int16p" ...)
// as the system's numeric ids. Pure lookups, exact and case-sensitive.
#pragma once

#include <cstdint>
#include <string>

namespace kdsp {

// -1 when unknown.
int32_t GetVideoCodecIdFromStr(const std::string& name);
// -1 when unknown (0 is a valid id: "amr_nb").
int32_t GetAudioCodecIdFromStr(const std::string& name);
// 0 when unknown.
uint32_t GetSampleFormatIdFromStr(const std::string& name);

}  // namespace kdsp
