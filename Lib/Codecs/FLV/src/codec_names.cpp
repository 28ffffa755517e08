#include "flv/codec_names.h"

namespace {

struct VideoName {
    const char* name;
    int id;
};

const VideoName kVideoNames[] = {{"none", -1}, {"h264", 8},     {"h265", 9},  {"flv", 3},    {"jpeg", 6},  {"mjpeg", 7},
                                 {"mpeg4", 4}, {"h263", 5},     {"raw", 32000}, {"xvide", 0}, {"xvidf", 1}, {"thr", 2}};

}  // namespace

int GetVideoCodecId(const std::string& name) {
    for (const VideoName& v : kVideoNames)
        if (name == v.name)
            return v.id;
    return -1;
}

const char* const GetAudioCodecId::codecNames[GetAudioCodecId::count] = {
    "none",    "raw",  "amr_nb", "amr_wb",   "aac",      "mp3",   "g726_16", "g726_24", "g726_32",
    "g726_40", "pcmu", "pcma",   "pcmu16le", "pcms16le", "pcm16", "adpcm",   "opus",    "pcms16be"};
const int GetAudioCodecId::codecs[GetAudioCodecId::count] = {-1, 32000, 0,   1,   3,   4,   5,  6,  7,
                                                             8,  100,   101, 102, 103, 500, 104, 20, 501};

GetAudioCodecId::GetAudioCodecId(const std::string& name) {
    for (int i = 0; i < count; ++i)
        if (name == codecNames[i]) {
            index = i;
            id = codecs[i];
            return;
        }
}
