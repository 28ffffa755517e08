#include <cmath>
#include <cstring>
#include <stdexcept>

#include "device_db/http_flv.h"

namespace http_flv {

namespace {

uint32_t Be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t Be24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | Be24(p + 1); }

}  // namespace

// ---- FlatBuffer

FlatBuffer::FlatBuffer(size_t reserve, size_t maximum) : reserve_(reserve), maximum_(maximum) {}

const uint8_t* FlatBuffer::Data() const {
    if (read_ == write_) throw std::logic_error("FlatBuffer.Data()");
    return storage_.data() + read_;
}

void FlatBuffer::Consume(size_t n) {
    read_ += std::min(n, Size());
    if (read_ == write_) read_ = write_ = 0;
}

bool FlatBuffer::Append(const void* data, size_t size) {
    if (size == 0) return true;
    if (!data || size > maximum_ || Size() > maximum_ - size) return false;
    if (storage_.size() - write_ < size && read_ > 0) {
        std::memmove(storage_.data(), storage_.data() + read_, Size());
        write_ -= read_;
        read_ = 0;
    }
    if (storage_.size() - write_ < size)
        storage_.resize(std::max({write_ + size, storage_.size() * 2, reserve_}));
    std::memcpy(storage_.data() + write_, data, size);
    write_ += size;
    return true;
}

namespace flv {

// ---- Parser

ErrorCode Parser::Parse(FlatBuffer& buffer, Observer* observer) {
    observer_ = observer;
    ErrorCode code = kOk;
    while (code == kOk) {
        switch (state_) {
            case 0: code = ParseHeader(buffer); break;
            case 1: code = ParseBackPointer(buffer); break;
            case 2: code = ParseTag(buffer); break;
            default: code = kBadParserState; break;
        }
    }
    return code == kMoreData ? kOk : code;
}

ErrorCode Parser::ParseHeader(FlatBuffer& buffer) {
    if (buffer.Size() < 9) return kMoreData;
    const uint8_t* d = buffer.Data();
    const uint32_t headerSize = Be32(d + 5);
    if (std::memcmp(d, "FLV", 3) != 0 || d[3] != 1 || (d[4] & ~0x05) != 0 || headerSize < 9 || headerSize > 64)
        return kBadFileHeader;
    if (buffer.Size() < headerSize) return kMoreData;
    hasVideo_ = (d[4] & 0x01) != 0;
    hasAudio_ = (d[4] & 0x04) != 0;
    buffer.Consume(headerSize);
    state_ = 1;
    if (observer_) observer_->OnHeader(hasAudio_, hasVideo_);
    return kOk;
}

ErrorCode Parser::ParseBackPointer(FlatBuffer& buffer) {
    if (buffer.Size() < 4) return kMoreData;
    if (Be32(buffer.Data()) != expectedBackPointer_) return kBadBackPointer;
    buffer.Consume(4);
    state_ = 2;
    return kOk;
}

ErrorCode Parser::ParseTag(FlatBuffer& buffer) {
    if (buffer.Size() < 11) return kMoreData;
    const uint8_t* tag = buffer.Data();
    if (Be24(tag + 8) != 0) return kBadStreamId;
    const uint32_t dataSize = Be24(tag + 1);
    const uint32_t tagSize = 11 + dataSize;
    expectedBackPointer_ = tagSize;
    if (buffer.Size() < tagSize) return kMoreData;
    const uint32_t timestamp = Be24(tag + 4) | uint32_t(tag[7]) << 24;
    const ErrorCode result = ParseTagData(tag, dataSize, timestamp);
    buffer.Consume(tagSize);
    state_ = 1;
    return result;
}

ErrorCode Parser::ParseTagData(const uint8_t* tag, uint32_t dataSize, uint32_t timestamp) {
    const uint8_t* d = tag + 11;
    switch (tag[0]) {
        case 18: {
            const ErrorCode code = ParseScriptObject(d, dataSize);
            if (code == kOk) return kOk;
            return observer_ ? observer_->OnMetaDataError(code) : code;
        }
        case 9: return ParseVideoData(d, dataSize, timestamp);
        case 8: return ParseAudioData(d, dataSize, timestamp);
        default: return kUnknownTagType;
    }
}

ErrorCode Parser::ParseVideoData(const uint8_t* d, uint32_t n, uint32_t timestamp) {
    VideoPacket packet;
    packet.timestamp = timestamp;
    ErrorCode code = kOk;
    const uint32_t frameType = n >= 1 ? d[0] >> 4 : 0;
    if (n < 2) {
        code = kTagTooShort;
    } else if ((d[0] & 0x0F) != 7) {
        code = kUnsupportedCodec;
    } else if (frameType != 1 && frameType != 2 && frameType != 4) {
        code = kUnsupportedFrameType;
    } else if (n < 5) {
        code = kTagTooShort;
    } else if (d[1] == 0 || d[1] == 2) {
        packet.avcHeader = d[1] == 0;
        packet.endOfSequence = d[1] == 2;
    } else if (d[1] == 1) {
        // The first NAL unit's length is the peer's: compared in 64 bits.
        if (n - 5 < 5 || uint64_t(Be32(d + 5)) + 4 > uint64_t(n - 5)) code = kTagTooShort;
        // A signed 24-bit offset: pictures that are shown after pictures
        // decoded later (B-frames) are shown at the tag's time plus this.
        const uint32_t cts = Be24(d + 2);
        packet.compositionTime = int32_t(cts & 0x800000u ? cts | 0xFF000000u : cts);
    } else {
        code = kUnknownAvcPacketType;
    }
    if (code == kOk) {
        packet.key = frameType == 1 || frameType == 4;
        packet.data = d + 5;
        packet.size = n - 5;
    }
    if (!observer_) return code;
    return observer_->OnVideoData(code, packet);
}

ErrorCode Parser::ParseAudioData(const uint8_t* d, uint32_t n, uint32_t timestamp) {
    AudioPacket packet;
    packet.timestamp = timestamp;
    ErrorCode code = kOk;
    if (n < 2) {
        code = kTagTooShort;
    } else {
        const uint32_t format = d[0] >> 4;
        if (format != 2 && format != 7 && format != 8 && format != 10) {
            code = kUnsupportedCodec;
        } else {
            static const uint32_t kRates[4] = {5500, 11000, 22000, 44000};
            packet.soundFormat = format;
            packet.sampleRate = kRates[(d[0] >> 2) & 3];
            packet.sixteenBit = (d[0] & 0x02) != 0;
            packet.channels = 1 + (d[0] & 0x01);
            const uint32_t skip = format == 10 ? 2 : 1;
            packet.aacHeader = format == 10 && d[1] == 0;
            packet.data = d + skip;
            packet.size = n - skip;
        }
    }
    if (!observer_) return code;
    return observer_->OnAudioData(code, packet);
}

ErrorCode Parser::ParseScriptObject(const uint8_t* d, uint32_t n) {
    uint64_t remaining = n;
    while (remaining >= 3) {
        if (d[0] == 0 && d[1] == 0 && d[2] == 9) return kOk;
        if (d[0] != 2) return kBadScriptData;
        const uint64_t length = Be16(d + 1);
        // "2 + length" of the name, then the value's type byte.
        if (length + 2 >= remaining - 1) return kTagTooShort;
        if (length != 10 || std::memcmp(d + 3, "onMetaData", 10) != 0) return kNotMetadata;
        d += 3 + length;
        remaining -= 3 + length;
        if (d[0] != 8) return kBadScriptData;
        ++d;
        --remaining;
        boost::unordered_map<std::string, double> values;
        const uint64_t before = remaining;
        const ErrorCode code = ParseEcmaArray(d, remaining, &values);
        if (code != kOk) return code;
        if (!values.empty() && observer_) observer_->OnMetaData(values);
        d += before - remaining;
    }
    return kOk;
}

namespace {

// How deep objects may nest in script data: more is no camera's.
constexpr int kMaxScriptDepth = 8;

// Named values up to an end marker (or the data's end), starting at the
// first name; the numbers and booleans among them go to `values`. An object
// or an ECMA array among them (a writer names a track it does not carry
// with an empty one) is read through, its values not kept.
ErrorCode ParseProperties(const uint8_t* d, uint64_t& remaining, boost::unordered_map<std::string, double>& values,
                          int depth) {
    while (remaining >= 3) {
        if (d[0] == 0 && d[1] == 0 && d[2] == 9) {
            remaining -= 3;
            break;
        }
        const uint64_t keyLength = Be16(d);
        // The key, then at least its value's type byte.
        if (keyLength + 2 >= remaining) return kTagTooShort;
        std::string key(reinterpret_cast<const char*>(d + 2), keyLength);
        const uint8_t type = d[2 + keyLength];
        d += 3 + keyLength;
        remaining -= 3 + keyLength;
        uint64_t skip = 0;
        switch (type) {
            case 0: {
                if (remaining < 8) return kTagTooShort;
                uint64_t bits = 0;
                for (int i = 0; i < 8; ++i) bits = bits << 8 | d[i];
                double value;
                std::memcpy(&value, &bits, sizeof value);
                // A number that cannot be rounded is bad script data, not the stream's end.
                if (!std::isfinite(value)) return kBadScriptData;
                values[key] = std::round(value);
                skip = 8;
                break;
            }
            case 1:
                // A boolean ("stereo", which ffmpeg writes instead of the channels) as 0 or 1.
                if (remaining < 1) return kTagTooShort;
                values[key] = d[0] ? 1 : 0;
                skip = 1;
                break;
            case 2:
            case 4:
                if (remaining < 2) return kTagTooShort;
                skip = 2 + uint64_t(Be16(d));
                break;
            case 5:
            case 6: skip = 0; break;
            case 7: skip = 2; break;
            case 11: skip = 10; break;
            case 12:
                if (remaining < 4) return kTagTooShort;
                skip = 4 + uint64_t(Be32(d));
                break;
            case 3:
            case 8: {
                if (depth >= kMaxScriptDepth) return kBadScriptData;
                const uint64_t count = type == 8 ? 4 : 0;
                if (remaining < count) return kTagTooShort;
                uint64_t inner = remaining - count;
                boost::unordered_map<std::string, double> ignored;
                const ErrorCode code = ParseProperties(d + count, inner, ignored, depth + 1);
                if (code != kOk) return code;
                skip = remaining - inner;
                break;
            }
            default: return kBadScriptData;
        }
        if (skip > remaining) return kTagTooShort;
        d += skip;
        remaining -= skip;
    }
    return kOk;
}

}  // namespace

ErrorCode ParseEcmaArray(const uint8_t* d, uint64_t& remaining, boost::unordered_map<std::string, double>* out) {
    if (remaining < 4) return kTagTooShort;
    d += 4;
    remaining -= 4;
    boost::unordered_map<std::string, double> values;
    const ErrorCode code = ParseProperties(d, remaining, values, 0);
    if (code != kOk) return code;
    out->swap(values);
    return kOk;
}

}  // namespace flv

// ---- AVC to Annex B

namespace {

const uint8_t kStartCode[3] = {0, 0, 1};

// count parameter sets of d; false when one is missing or empty.
bool AppendParameterSets(const uint8_t*& d, size_t& n, unsigned count, std::vector<uint8_t>* out) {
    for (unsigned i = 0; i < count; ++i) {
        if (n < 2) return false;
        const size_t length = Be16(d);
        if (length == 0 || n - 2 < length) return false;
        out->insert(out->end(), kStartCode, kStartCode + 3);
        out->insert(out->end(), d + 2, d + 2 + length);
        d += 2 + length;
        n -= 2 + length;
    }
    return true;
}

}  // namespace

bool AvcConfigToAnnexB(const uint8_t* d, size_t n, std::vector<uint8_t>* out, size_t* leftOver) {
    if (n < 6) return false;
    const unsigned sps = d[5] & 0x1F;
    if (sps == 0) return false;
    std::vector<uint8_t> annexB;
    d += 6;
    n -= 6;
    if (!AppendParameterSets(d, n, sps, &annexB) || n == 0) return false;
    const unsigned pps = d[0];
    ++d;
    --n;
    if (pps == 0 || !AppendParameterSets(d, n, pps, &annexB)) return false;
    if (leftOver) *leftOver = n;
    out->swap(annexB);
    return true;
}

bool AvccToAnnexB(const uint8_t* d, size_t n, std::vector<uint8_t>* out) {
    const size_t start = out->size();
    while (n > 0) {
        if (n < 4 || uint64_t(Be32(d)) > uint64_t(n - 4)) {
            out->resize(start);
            return false;
        }
        const size_t length = Be32(d);
        d += 4;
        n -= 4;
        if (length == 0) continue;
        out->insert(out->end(), kStartCode, kStartCode + 3);
        out->insert(out->end(), d, d + length);
        d += length;
        n -= length;
    }
    return true;
}

}  // namespace http_flv
