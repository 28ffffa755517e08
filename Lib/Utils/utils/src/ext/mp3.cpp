#include "utils/codec/mp3.h"

namespace utils {
namespace codec {
namespace mp3 {

namespace {

const int kMp3BitRates[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},  // MPEG-1 Layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},     // MPEG-1 Layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},      // MPEG-1 Layer III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},     // MPEG-2/2.5 Layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},          // MPEG-2/2.5 Layers II, III
};

// By the 2-bit version field: 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1.
const int kMp3SampleRates[4][4] = {
    {11025, 12000, 8000, 0},
    {0, 0, 0, 0},
    {22050, 24000, 16000, 0},
    {44100, 48000, 32000, 0},
};

// By versionId - 1 and layerNo - 1.
const int kSamplesPerFrame[2][3] = {
    {384, 1152, 1152},
    {384, 1152, 576},
};

}  // namespace

bool ParseHeader(const unsigned char* data, unsigned length, Info& info) {
    if (!data || length < 4) return false;
    if (data[0] != 0xFF || (data[1] & 0xE0) != 0xE0) return false;
    const int layerField = (data[1] >> 1) & 3;
    if (layerField == 0) return false;
    const int versionField = (data[1] >> 3) & 3;
    if (versionField == 1) return false;

    Info r;
    r.layerNo = 4 - layerField;
    r.versionId = versionField == 3 ? 1 : 2;
    const int row = r.versionId == 1 ? r.layerNo - 1 : (r.layerNo == 1 ? 3 : 4);
    r.bitsPerSecond = kMp3BitRates[row][data[2] >> 4] * 1000;
    r.samplesPerSecond = kMp3SampleRates[versionField][(data[2] >> 2) & 3];
    r.samplesPerFrame = kSamplesPerFrame[r.versionId - 1][r.layerNo - 1];
    r.channelCount = data[3] > 0xBF ? 1 : 2;
    const int padding = (data[2] >> 1) & 1;
    if (r.samplesPerSecond == 0) {
        r.frameBytes = 0;
    } else if (r.layerNo == 1) {
        r.frameBytes = static_cast<std::int32_t>(
                           static_cast<long long>(double(r.bitsPerSecond) * 12.0 / r.samplesPerSecond + padding)) *
                       4;
    } else {
        r.frameBytes = static_cast<std::int32_t>(static_cast<long long>(
                           double(r.bitsPerSecond) / 8.0 * r.samplesPerFrame / r.samplesPerSecond)) +
                       padding;
    }
    info = r;
    return true;
}

}  // namespace mp3
}  // namespace codec
}  // namespace utils
