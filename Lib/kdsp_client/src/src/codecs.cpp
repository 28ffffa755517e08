#include "kdsp/codecs.h"

#include <unordered_map>

namespace kdsp {
namespace {

typedef std::unordered_map<std::string, uint32_t> Table;

const Table kVideo = {{"h264", 8}, {"h265", 9}, {"mpeg4", 4}, {"jpeg", 6}};
const Table kAudio = {{"aac", 3},      {"mp3", 4},       {"pcmu", 100},    {"pcma", 101},    {"pcm16", 500},
                      {"pcms16le", 103}, {"pcmu16le", 102}, {"wav", 104},     {"g726_16", 5},   {"g726_24", 6},
                      {"g726_32", 7},  {"g726_40", 8},   {"amr_nb", 0},    {"amr_wb", 1}};
const Table kSampleFormats = {{"uint8", 1},   {"int16", 2},   {"int32", 4},    {"float", 8},    {"double", 16},
                              {"uint8p", 32}, {"int16p", 64}, {"int32p", 128}, {"floatp", 256}, {"doublep", 512}};

}  // namespace

int32_t GetVideoCodecIdFromStr(const std::string& name) {
    auto it = kVideo.find(name);
    return it == kVideo.end() ? -1 : int32_t(it->second);
}

int32_t GetAudioCodecIdFromStr(const std::string& name) {
    auto it = kAudio.find(name);
    return it == kAudio.end() ? -1 : int32_t(it->second);
}

uint32_t GetSampleFormatIdFromStr(const std::string& name) {
    auto it = kSampleFormats.find(name);
    return it == kSampleFormats.end() ? 0 : it->second;
}

}  // namespace kdsp
