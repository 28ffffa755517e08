// The plug-in's media and event records: one parsed item of a play with its
// codec settings, the play session handle and the device alarm kinds.
#pragma once

#include <cstdint>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

namespace binary_sdk {

struct AvSettings {
    int videoCodec = -1;  // 7 MJPEG, 8 H.264
    float frameRate = 0;
    int width = 0;
    int height = 0;
    int audioCodec = -1;  // 100 G.711 mu-law, 101 G.711 A-law, 103 PCM s16le, 3 AAC
    int bitsPerSample = 0;
    int sampleRate = 0;
    int channels = 0;
};

struct MediaData {
    enum MediaDataType : int32_t { kVideo = 0, kAudio = 1, kStreamEnd = 2, kRaw = 3 };
    MediaDataType type = kRaw;
    bool key = false;
    const uint8_t* data = nullptr;  // borrowed for the length of the callback
    uint32_t size = 0;
    int64_t time = 0;  // ms since 1970
    AvSettings settings;
};

// One live play or playback on the device.
class PlaySession {
public:
    virtual ~PlaySession() = default;
};
typedef boost::shared_ptr<PlaySession> PlaySessionPtr;

// The channel of a session (which must not be empty).
int GetChannel(const PlaySessionPtr& session);

enum EventType : int32_t {
    kVideoLoss = 1,
    kMotion = 2,
    kTampering = 3,
    kAlert = 4,
    kAlert2 = 5,
    kSceneChange = 6,
    kChannelAlarm = 7,
    kAlarmInput = 8,
    kSound = 9,
    kLineCrossing = 10,
    kFieldDetection = 11,
    kFieldEnter = 12,
    kFieldExit = 13,
    kFieldDetection2 = 14,
    kPir = 15,
    kBadVideo = 16,
    kAudioException = 17,
    kBadVideo2 = 18,
    kDiskError = 19,
    kDiskFull = 20,
    kRecordingFail = 21,
    kIllegalAccess = 22,
    kImageBlurry = 23,
    kTampering2 = 24,
    kSmokeAlarm = 25,
    kFireAlarm = 26,
};

// Every channel of a device: the one channel event sessions are opened on.
const int kAllChannels = -1024;

typedef boost::function<void(EventType, int)> EventCallback;

// An open alarm subscription.
class EventsSession {
public:
    virtual ~EventsSession() = default;
};

}  // namespace binary_sdk

namespace dahua_sdk {
typedef boost::function<void(const binary_sdk::MediaData&)> OnMediaDataCb;
}
