#include "dahua_bridge/dhav_parser.h"

#include <cstring>
#include <stdexcept>

#include <utils/time.h>

#include "dahua_bridge/loggers.h"

namespace dahua_sdk {

namespace {

const uint8_t kDhavStartSeqBegin[4] = {'D', 'H', 'A', 'V'};
const size_t kHeaderSize = sizeof(DhavHeader);

#define DHAV_TIME_LOG(severity, function) \
    DH_LOG(dahua_bridge, severity) << "<" << "dhav_time" << "> " << ":" << function << ": "

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

DhavHeader ReadHeader(const uint8_t* p) {
    DhavHeader h;
    std::memcpy(&h, p, sizeof(h));
    return h;
}

void DummyOnAvDataCb(const binary_sdk::MediaData&) {}

}  // namespace

// ---- frame timing ----

DhavParserTimeHelper::DhavParserTimeHelper(long long startTimeMs) : start_(startTimeMs) {
    const long long t = startTimeMs != 0 ? startTimeMs : utils::GetLocalTimeInMs();
    const int64_t s = t / 1000;
    audio_.secondCounter = video_.secondCounter = s;
    audio_.time = video_.time = s * 1000;
}

DhavParserTimeHelper::TimeContext* DhavParserTimeHelper::GetTimeContext(binary_sdk::MediaData::MediaDataType type) {
    if (type == binary_sdk::MediaData::kAudio) return &audio_;
    if (type == binary_sdk::MediaData::kVideo) return &video_;
    return nullptr;
}

bool DhavParserTimeHelper::GetTime(const DhavHeader* header, const binary_sdk::MediaData& item, long long* out) {
    TimeContext* context = GetTimeContext(item.type);
    if (!context || !header) return false;
    uint64_t held = 0;
    if (header->second < context->second && oldFrames_.Allow(&held))
        DHAV_TIME_LOG(Warning, "GetTime") << " got old frame!" << " curr dhav sec: " << context->second
                                          << " new dhav sec: " << header->second << " media type: " << int(item.type)
                                          << utils::LogRepeats(held);
    uint16_t step;
    if (context->second == 0) {
        context->second = header->second;
        context->stamp = header->stamp;
        step = static_cast<uint16_t>(header->stamp % 1000);
    } else if (item.type == binary_sdk::MediaData::kVideo) {
        step = EvalVideoDeltaMs(*header, *context);
    } else {
        step = EvalAudioDeltaMs(*header, *context, item.settings);
    }
    const uint16_t increment = FitToActualSecondBounds(step, *header, *context);
    context->time += increment;
    *out = context->time;
    if (header->second > context->second) ++context->secondCounter;
    context->second = header->second;
    context->stamp = header->stamp;
    if (item.type == binary_sdk::MediaData::kAudio) PostProcess(item, *context);
    return true;
}

uint16_t DhavParserTimeHelper::EvalVideoDeltaMs(const DhavHeader& header, const TimeContext& context) {
    if (header.stamp == context.stamp) return kMinimumDeltaMs;
    const uint16_t d = GetDeltaMs(header, context);
    if (d < kMsInHalfOfSecond) return d;
    uint64_t held = 0;
    if (timeJumps_.Allow(&held))
        DHAV_TIME_LOG(Warning, "EvalVideoDeltaMs") << "video: time jump detected: from: " << context.stamp
                                                   << " to: " << header.stamp << " delta: " << d << utils::LogRepeats(held);
    return kMinimumDeltaMs;
}

uint16_t DhavParserTimeHelper::EvalAudioDeltaMs(const DhavHeader& header, const TimeContext& context,
                                                const binary_sdk::AvSettings& settings) {
    uint16_t r = 0;
    uint16_t compressed = 0;
    if (header.stamp != context.stamp) {
        r = GetDeltaMs(header, context);
        bool spent = false;
        if (audioRunMark_ != 0) {
            const uint16_t e = static_cast<uint16_t>(context.time - audioRunMark_);
            if (e >= r) {
                audioRunMark_ = 0;
                r = compressed = kMinimumDeltaMs;
                spent = true;
            } else {
                r = static_cast<uint16_t>(r - e);
            }
        }
        if (!spent) {
            audioRunMark_ = 0;
            if (r >= kMsInHalfOfSecond) {
                uint64_t held = 0;
                if (timeJumps_.Allow(&held))
                    DHAV_TIME_LOG(Warning, "EvalAudioDeltaMs") << "audio: time jump detected: from: " << context.stamp
                                                               << " to: " << header.stamp << " delta: " << r
                                                               << utils::LogRepeats(held);
                compressed = kMinimumDeltaMs;
            } else {
                compressed = r;
            }
        }
    }
    if (IsRawCodec(settings.audioCodec)) return CorrectDeltaMsForRawAudio(r);
    return compressed;
}

uint16_t DhavParserTimeHelper::CorrectDeltaMsForRawAudio(uint16_t step) const {
    if (step >= 1 && step < kMsInHalfOfSecond) return step;
    return static_cast<uint16_t>(rawFrameDuration_);
}

uint16_t DhavParserTimeHelper::FitToActualSecondBounds(uint16_t step, const DhavHeader& header,
                                                       const TimeContext& context) {
    const int64_t t = context.time;
    const int64_t c = context.secondCounter;
    const int64_t n = (t + step) / 1000;
    if (n > c && header.second == context.second) {
        const int64_t distance = n * 1000 - t;
        const uint16_t half = distance > 0 ? static_cast<uint16_t>(distance / 2) : 0;
        return half == 0 ? 1 : half;
    }
    if (n == c && header.second > context.second) return static_cast<uint16_t>(n * 1000 - t + 1001);
    return step;
}

void DhavParserTimeHelper::PostProcess(const binary_sdk::MediaData& item, const TimeContext& context) {
    if (audioRunMark_ == 0) audioRunMark_ = context.time;
    if (!IsRawCodec(item.settings.audioCodec)) return;
    const int64_t bytesPerSecond = int64_t(item.settings.sampleRate) * (item.settings.bitsPerSample / 8);
    // An unknown rate or sample size keeps the last duration.
    if (bytesPerSecond > 0) rawFrameDuration_ = static_cast<uint32_t>(int64_t(item.size) * 1000 / bytesPerSecond);
}

// ---- parser ----

class DhavParser::Private {
public:
    enum State : int32_t { kAccumulating = 0, kAwaiting = 1, kEnded = 2 };

    Private(const OnMediaDataCb& cb, long long start, int flags) : callback(cb), flags(flags), time(start) {}

    void Run(const uint8_t* data, size_t size);
    // State 1: the magic scan; whole packets are processed in place.
    void OnNextDhavAwaiting(const uint8_t*& p, const uint8_t* end);
    // State 0: completes the buffered packet.
    void OnDataAccumulation(const uint8_t*& p, const uint8_t* end);
    // False when the packet failed a check (the caller resynchronises).
    bool ProcessFullDhav(const DhavHeader& header, const uint8_t* body, size_t bodySize);
    void ProcessDhavSubHeaders(const uint8_t* ext, size_t extLength, binary_sdk::MediaData* item);
    static size_t GetSubHeaderSize(uint8_t type) { return type == 0x88 ? 8 : 4; }
    static bool LengthUsable(uint32_t length) { return length >= 32 && length <= kMaxPacketLength; }
    // Whether a dropped packet is followed by the next one (or by the end of
    // the input): the scan then goes on after it, otherwise the bytes after
    // its magic are looked at again.
    static bool NextStartsAt(const uint8_t* p, const uint8_t* end) {
        return p == end || (end - p >= 4 && std::memcmp(p, kDhavStartSeqBegin, 4) == 0);
    }
    // The bytes after a dropped packet's magic are looked at again.
    void Rescan(const uint8_t* data, size_t size);

    State state = kAwaiting;
    std::vector<uint8_t> buffer;
    std::vector<uint8_t> scratch;
    uint32_t matched = 0;
    OnMediaDataCb callback;
    int flags;
    DhavParserTimeHelper time;
    int rescanDepth = 0;
};

void DhavParser::Private::Run(const uint8_t* data, size_t size) {
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    while (p < end && state != kEnded) {
        if (state == kAwaiting)
            OnNextDhavAwaiting(p, end);
        else
            OnDataAccumulation(p, end);
    }
}

void DhavParser::Private::Rescan(const uint8_t* data, size_t size) {
    // Each level starts past the magic of the one above, so it ends; packets
    // nested deeper than this are dropped with their container.
    state = kAwaiting;
    matched = 0;
    buffer.clear();
    if (rescanDepth >= 4) return;
    std::vector<uint8_t> copy(data, data + size);
    ++rescanDepth;
    state = kAwaiting;
    matched = 0;
    buffer.clear();
    try {
        Run(copy.data(), copy.size());
    } catch (...) {
        --rescanDepth;
        throw;
    }
    --rescanDepth;
}

void DhavParser::Private::OnNextDhavAwaiting(const uint8_t*& p, const uint8_t* end) {
    while (p < end) {
        if (*p == kDhavStartSeqBegin[matched]) {
            ++p;
            if (++matched == 4) break;
        } else {
            matched = 0;
            ++p;
        }
    }
    if (matched < 4) return;
    matched = 0;
    buffer.clear();
    const size_t rest = static_cast<size_t>(end - p);
    if (rest == 0) {
        state = kAccumulating;
        return;
    }
    if (rest >= kHeaderSize) {
        const uint32_t length = Le32(p + 8);
        if (!LengthUsable(length)) return;  // the scan goes on right after the magic
        if (rest >= length - 4) {
            const DhavHeader header = ReadHeader(p);
            if (ProcessFullDhav(header, p + kHeaderSize, length - 24) || NextStartsAt(p + length - 4, end))
                p += length - 4;
            return;
        }
    }
    buffer.assign(p, end);
    p = end;
    state = kAccumulating;
}

void DhavParser::Private::OnDataAccumulation(const uint8_t*& p, const uint8_t* end) {
    if (buffer.size() < kHeaderSize) {
        const size_t take = std::min(kHeaderSize - buffer.size(), static_cast<size_t>(end - p));
        buffer.insert(buffer.end(), p, p + take);
        p += take;
        if (buffer.size() < kHeaderSize) return;
    }
    const uint32_t length = Le32(buffer.data() + 8);
    if (!LengthUsable(length)) {
        scratch.swap(buffer);
        Rescan(scratch.data(), scratch.size());
        scratch.clear();
        return;
    }
    const size_t needed = length - 4 - buffer.size();
    if (static_cast<size_t>(end - p) < needed) {
        buffer.insert(buffer.end(), p, end);
        p = end;
        return;
    }
    state = kAwaiting;
    const DhavHeader header = ReadHeader(buffer.data());
    if (buffer.size() == kHeaderSize) {
        const uint8_t* body = p;
        p += needed;
        if (!ProcessFullDhav(header, body, length - 24) && !NextStartsAt(p, end)) {
            scratch.swap(buffer);
            scratch.insert(scratch.end(), body, p);
            buffer.clear();
            Rescan(scratch.data(), scratch.size());
            scratch.clear();
            return;
        }
        buffer.clear();
        return;
    }
    buffer.insert(buffer.end(), p, p + needed);
    p += needed;
    if (!ProcessFullDhav(header, buffer.data() + kHeaderSize, length - 24) && !NextStartsAt(p, end)) {
        scratch.swap(buffer);
        buffer.clear();
        Rescan(scratch.data(), scratch.size());
        scratch.clear();
        return;
    }
    buffer.clear();
}

bool DhavParser::Private::ProcessFullDhav(const DhavHeader& header, const uint8_t* body, size_t bodySize) {
    if (bodySize == 0 || bodySize < size_t(header.extLength) + 8) return false;
    const uint8_t* trailer = body + bodySize - 8;
    if (std::memcmp(trailer, "dhav", 4) != 0 || Le32(trailer + 4) != header.length) return false;
    const size_t payload = bodySize - header.extLength - 8;
    if (payload == 0) return true;
    binary_sdk::MediaData item;
    switch (header.type) {
        case 0xFD:
            item.type = binary_sdk::MediaData::kVideo;
            item.key = true;
            break;
        case 0xFC:
            item.type = binary_sdk::MediaData::kVideo;
            break;
        case 0xF0:
            item.type = binary_sdk::MediaData::kAudio;
            break;
        default:
            return true;
    }
    if (item.type == binary_sdk::MediaData::kAudio && !(flags & kWithAudio)) return true;
    item.data = body + header.extLength;
    item.size = static_cast<uint32_t>(payload);
    ProcessDhavSubHeaders(body, header.extLength, &item);
    long long t = 0;
    if (!time.GetTime(&header, item, &t)) return true;
    item.time = t;
    callback(item);
    return true;
}

void DhavParser::Private::ProcessDhavSubHeaders(const uint8_t* ext, size_t extLength, binary_sdk::MediaData* item) {
    bool seen80 = false, seen81 = false, seen83 = false;
    size_t i = 0;
    while (i < extLength) {
        const uint8_t type = ext[i];
        const size_t size = GetSubHeaderSize(type);
        if (i + size > extLength) break;
        const uint8_t* s = ext + i;
        if (type == 0x80 && !seen80) {
            seen80 = true;
            item->settings.width = s[2] * 8;
            item->settings.height = s[3] * 8;
        } else if (type == 0x81 && !seen81) {
            seen81 = true;
            item->settings.videoCodec = s[2] == 5 ? 7 : s[2] == 8 ? 8 : -1;
            item->settings.frameRate = s[3];
        } else if (type == 0x83 && !seen83) {
            seen83 = true;
            static const int kCodecs[9] = {100, -1, 101, 103, -1, -1, -1, -1, 3};
            static const int kBits[9] = {8, 0, 8, 16, 0, 0, 0, 0, 8};
            item->settings.channels = s[1] == 0 ? 1 : s[1];
            const int enc = s[2];
            if (enc >= 10 && enc <= 26 && enc % 2 == 0) {
                item->settings.audioCodec = kCodecs[(enc - 10) / 2];
                item->settings.bitsPerSample = kBits[(enc - 10) / 2];
            } else {
                item->settings.audioCodec = -1;
                item->settings.bitsPerSample = 0;
            }
            item->settings.sampleRate = s[3] == 2 ? 8000 : s[3] == 4 ? 16000 : s[3] == 9 ? 48000 : 0;
        }
        i += size;
    }
}

DhavParser::DhavParser(const OnMediaDataCb& callback, long long startTimeMs, int flags)
    : d_(new Private(callback, startTimeMs, flags)) {}

DhavParser::~DhavParser() = default;

void DhavParser::Parse(const unsigned char* data, unsigned size) {
    if (d_->state == Private::kEnded || !data || size == 0) return;
    if (d_->flags & kPassThrough) {
        binary_sdk::MediaData item;
        item.type = binary_sdk::MediaData::kRaw;
        item.data = data;
        item.size = size;
        d_->callback(item);
        return;
    }
    try {
        d_->Run(data, size);
    } catch (...) {
        d_->state = Private::kAwaiting;
        d_->matched = 0;
        d_->buffer.clear();
        throw;
    }
}

void DhavParser::ProcessStreamEnd() {
    if (d_->state == Private::kEnded) return;
    binary_sdk::MediaData item;
    item.type = binary_sdk::MediaData::kStreamEnd;
    d_->callback(item);
    d_->state = Private::kEnded;
    d_->callback = &DummyOnAvDataCb;
}

long long DhavParser::GetStreamBeginTime() const { return d_->time.GetStartTimeMs(); }

const std::vector<uint8_t>& DhavParser::GetInternalBuffer() const { return d_->buffer; }

}  // namespace dahua_sdk
