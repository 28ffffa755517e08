#include "cc_streams/stream_format.h"

#include <mediacodec/codec_types.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <algorithm>
#include <atomic>
#include <random>
#include <stdexcept>

#include "cc_streams/stream_common.h"
#include <utils/time.h>

ORV_LOG_DEFINE_LOGGER(stream)

namespace cc_stream {

std::string JoinFormats(const std::string& a, const std::string& b) {
    return b.empty() ? a : a + "." + b;
}

std::string JoinFormats(const std::string& a, const std::string& b, const std::string& c) {
    return c.empty() ? JoinFormats(a, b) : a + "." + b + "." + c;
}

std::string FormatStreamId(const utils::StreamId& id) { return "s#" + std::to_string(id.AsInt()); }

namespace {
const char* QualityLetter(int q) {
    switch (q) {
    case 1: return "h";
    case 2: return "m";
    case 4: return "l";
    default: return "_";
    }
}
}  // namespace

std::string FormatStreamQuality(const boost::optional<StreamQuality>& quality, bool preview) {
    if (!quality) return "q#_";
    return std::string("q#") + QualityLetter(int(*quality)) + (preview ? "p" : "");
}

std::string FormatStreamKey(const utils::StreamId& id, const boost::optional<StreamQuality>& quality, bool preview) {
    return JoinFormats(FormatStreamId(id), FormatStreamQuality(quality, preview));
}

std::string FormatStreamKey(const StreamKey& key) { return FormatStreamKey(key.stream, key.quality, key.preview); }

std::string FormatStreamAndEncodeType(uint32_t streamType, uint32_t encodeType) {
    static const char* const kStream[] = {"v", "a", "u"};
    static const char* const kEncode[] = {"e", "d", "s"};
    return std::string("t#") + (streamType < 3 ? kStream[streamType] : "_") + (encodeType < 3 ? kEncode[encodeType] : "_");
}

std::string FormatUnique(bool unique) {
    if (!unique) return std::string();
    unsigned char b[16];
    size_t got = 0;
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        while (got < sizeof(b)) {
            const ssize_t n = ::read(fd, b + got, sizeof(b) - got);
            if (n <= 0) break;
            got += size_t(n);
        }
        ::close(fd);
    }
    if (got < sizeof(b)) {
        std::random_device rd;
        for (auto& c : b) c = static_cast<unsigned char>(rd());
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    char out[37];
    std::snprintf(out, sizeof(out), "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

std::string FormatUniqueId(uint32_t streamType, uint32_t encodeType, bool unique) {
    return JoinFormats(FormatStreamAndEncodeType(streamType, encodeType), FormatUnique(unique));
}

std::string FormatUniqueId(const StreamKey& key, uint32_t streamType, uint32_t encodeType, bool unique) {
    return JoinFormats(FormatStreamKey(key), FormatStreamAndEncodeType(streamType, encodeType), FormatUnique(unique));
}

const char* VideoCodecName(int codec) {
    return Codecs::Video::ToString(codec);
}

const char* AudioCodecName(int codec) {
    return Codecs::Audio::ToString(codec);
}

std::size_t hash_value(const StreamKey& key) {
    uint64_t seed = 0;
    auto combine = [&seed](uint64_t v) { seed ^= v + 0x9e3779b9ULL + (seed << 6) + (seed >> 2); };
    combine(uint64_t(utils::hash_value(key.stream)));
    combine(uint64_t(uint32_t(QualityOf(key))));
    combine(key.preview ? 1 : 0);
    return std::size_t(seed);
}

std::ostream& operator<<(std::ostream& os, const StreamKey& key) { return os << "[" << FormatStreamKey(key) << "]"; }

namespace {
std::atomic<int64_t> g_clockShift{0};
std::atomic<int64_t> g_heldAt{0};  // 0: the clock runs
}

int64_t NowMs() {
    const int64_t held = g_heldAt.load(std::memory_order_relaxed);
    return (held != 0 ? held : utils::GetMonotonicTimeInMs()) + g_clockShift.load(std::memory_order_relaxed);
}
void SetClockShiftForTests(int64_t shiftMs) { g_clockShift.store(shiftMs, std::memory_order_relaxed); }
void HoldClockForTests(bool hold) {
    g_heldAt.store(hold ? std::max<int64_t>(1, utils::GetMonotonicTimeInMs()) : 0, std::memory_order_relaxed);
}

void FpsCounter::Reset() {
    periodStart_ = NowMs();
    fps_ = 25;
    count_ = 0;
    firstTime_ = lastTime_ = -1;
}

void FpsCounter::Update(int64_t frameTime) {
    const int64_t now = NowMs();
    if (now - periodStart_ <= 3000) {
        ++count_;
        if (frameTime >= 0) {
            firstTime_ = firstTime_ < 0 ? frameTime : std::min(firstTime_, frameTime);
            lastTime_ = std::max(lastTime_, frameTime);
        }
        return;
    }
    EndPeriod(now);
    count_ = 1;
    firstTime_ = lastTime_ = frameTime;
}

void FpsCounter::Pass() {
    const int64_t now = NowMs();
    if (now - periodStart_ <= 3000) return;
    EndPeriod(now);
    count_ = 0;
    firstTime_ = lastTime_ = -1;
}

void FpsCounter::EndPeriod(int64_t now) {
    // The times span count_ - 1 intervals; a span far from the period's
    // length (a clock that jumped) is not taken.
    const int64_t span = lastTime_ - firstTime_;
    if (count_ >= 3 && firstTime_ >= 0 && span >= 1500 && span <= 6000)
        fps_ = std::max<uint32_t>(1, uint32_t((int64_t(count_ - 1) * 1000 + span / 2) / span));
    else
        fps_ = count_ < 3 ? 1 : count_ / 3;
    periodStart_ = now;
}

}  // namespace cc_stream
