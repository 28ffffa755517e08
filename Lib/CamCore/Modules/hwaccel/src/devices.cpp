#include <algorithm>
#include <atomic>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/hwcontext.h>
}

#include "hwaccel/benchmark.h"
#include "hw_log.h"

namespace cc_hwaccel {

namespace {

// Opens the acceleration's default device (for VAAPI the first DRM render
// node that works) and closes it again.
bool DeviceOpens(const std::string& name) {
    const AVHWDeviceType type = av_hwdevice_find_type_by_name(name.c_str());
    if (type == AV_HWDEVICE_TYPE_NONE)
        return false;
    AVBufferRef* device = nullptr;
    if (av_hwdevice_ctx_create(&device, type, nullptr, nullptr, 0) < 0)
        return false;
    av_buffer_unref(&device);
    return true;
}

std::atomic<bool> g_noDeviceLogged{false};

}  // namespace

CodecHwAccelMap AvailableVideoHwAccel() {
    CodecHwAccelMap candidates = GetSupportedVideoHwAccelFromMediaCodec();
    std::vector<std::string>& h264 = candidates[8];
    if (std::find(h264.begin(), h264.end(), "vaapi") == h264.end())
        h264.push_back("vaapi");

    CodecHwAccelMap available;
    for (const auto& codec : candidates)
        for (const std::string& name : codec.second)
            if (!name.empty() && DeviceOpens(name))
                available[codec.first].push_back(name);

    if (available.empty() && !g_noDeviceLogged.exchange(true))
        HW_LOG(Info, "HwAccel", "AvailableVideoHwAccel")
            << "no hardware acceleration device opens (no VAAPI render node): video is decoded and encoded "
               "in software";
    return available;
}

}  // namespace cc_hwaccel
