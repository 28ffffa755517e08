// The DHAV stream of Dahua devices: the parser cuts the byte stream, in
// buffers of any size, into timed video (and, on request, audio) items; the
// time helper derives each item's time from the packet's second word and
// millisecond stamp.
//
// A parser is fed by one thread at a time; the callback runs inside Parse or
// ProcessStreamEnd. Items point into the input buffer when a packet lies whole
// in it, otherwise into the parser's own buffer; either way only for the
// length of the callback.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dahua_bridge/media_data.h"
#include "utils/log_limit.h"

namespace dahua_sdk {

// The 20 bytes after the "DHAV" magic.
#pragma pack(push, 1)
struct DhavHeader {
    uint8_t type;  // 0xFD key video, 0xFC video, 0xF0 audio
    uint8_t reserved[3];
    uint32_t sequence;
    uint32_t length;  // the whole packet, magic and trailer included
    uint32_t second;  // compared only
    uint16_t stamp;   // ms, wraps at 65536
    uint8_t extLength;
    uint8_t checksum;
};
#pragma pack(pop)
static_assert(sizeof(DhavHeader) == 20, "DhavHeader layout");

class DhavParserTimeHelper {
public:
    static const uint16_t kMinimumDeltaMs = 10;
    static const uint16_t kMsInHalfOfSecond = 500;

    struct TimeContext {
        uint32_t second = 0;
        uint16_t stamp = 0;
        int64_t secondCounter = 0;
        int64_t time = 0;
    };

    // 0: now.
    explicit DhavParserTimeHelper(long long startTimeMs);
    long long GetStartTimeMs() const { return start_; }
    // True with *out for video and audio items.
    bool GetTime(const DhavHeader* header, const binary_sdk::MediaData& item, long long* out);

    static bool IsRawCodec(int codec) { return codec == 100 || codec == 101 || codec == 103; }
    static uint16_t GetDeltaMs(const DhavHeader& header, const TimeContext& context) {
        return static_cast<uint16_t>(header.stamp - context.stamp);
    }

private:
    TimeContext* GetTimeContext(binary_sdk::MediaData::MediaDataType type);
    uint16_t EvalVideoDeltaMs(const DhavHeader& header, const TimeContext& context);
    uint16_t EvalAudioDeltaMs(const DhavHeader& header, const TimeContext& context,
                              const binary_sdk::AvSettings& settings);
    uint16_t FitToActualSecondBounds(uint16_t step, const DhavHeader& header, const TimeContext& context);
    void PostProcess(const binary_sdk::MediaData& item, const TimeContext& context);
    uint16_t CorrectDeltaMsForRawAudio(uint16_t step) const;

    long long start_;
    TimeContext audio_;
    TimeContext video_;
    uint32_t rawFrameDuration_ = 0;
    int64_t audioRunMark_ = 0;
    // A device whose times run back or jump on every frame: a line a minute.
    utils::LogLimit oldFrames_, timeJumps_;
};

class DhavParser {
public:
    enum Flags : int { kPassThrough = 1, kWithAudio = 2 };
    // Packets longer than this are taken for garbage: the parser looks for
    // the next magic instead.
    static const uint32_t kMaxPacketLength = 16u << 20;

    DhavParser(const OnMediaDataCb& callback, long long startTimeMs, int flags);
    ~DhavParser();
    DhavParser(const DhavParser&) = delete;
    DhavParser& operator=(const DhavParser&) = delete;

    // An exception from the callback ends the call; the parser then waits
    // for the next magic.
    void Parse(const unsigned char* data, unsigned size);
    void ProcessStreamEnd();
    long long GetStreamBeginTime() const;
    const std::vector<uint8_t>& GetInternalBuffer() const;

    class Private;

private:
    std::unique_ptr<Private> d_;
};

}  // namespace dahua_sdk
