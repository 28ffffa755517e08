// FLV stream writer: tags, decoder configuration records, AAC header.
#include "flv/flvstream.h"

#include <algorithm>
#include <cstring>
#include <ios>

#include "flv/hevc.h"
#include "flv_log.h"
#include "flvstream_p.h"

namespace Internal {

namespace {
const char* kParamName[3] = {"VPS", "SPS", "PPS"};
}

FLVStreamPrivate::FLVStreamPrivate(VideoCodec v, AudioCodec a, int rate)
    : videoCodec(v), audioCodec(a), sampleRate(rate) {
    if (a == AudioCodecAAC)
        aacObjectType = 2;
    std::memset(&parsedSps, 0, sizeof(parsedSps));
}

template <class Fn>
int FLVStreamPrivate::Call(const char* op, void* buf, int r, Fn fn) {
    if (!buf || r <= 0)
        return 0;
    start = pos = static_cast<uint8_t*>(buf);
    room = r;
    overflow = false;
    recordInCall = false;
    sliced = 0;
    const size_t slices0 = slices ? slices->size() : 0;
    // What a dropped call must not leave behind: its timeline and the notes
    // that headers went out.
    const bool firstFrame0 = firstFrame, seq0 = seqHeaderWritten, aac0 = aacHeaderWritten;
    const uint64_t base0 = ptsBase;
    const uint32_t video0 = lastVideoTs, audio0 = lastAudioTs;
    fn();
    if (!overflow)
        return int(Used());
    firstFrame = firstFrame0;
    seqHeaderWritten = seq0;
    aacHeaderWritten = aac0;
    ptsBase = base0;
    lastVideoTs = video0;
    lastAudioTs = audio0;
    if (slices)
        slices->resize(slices0);
    // A record that went out with the dropped bytes is sent again with the
    // next frame, from the latest parameter sets.
    if (recordInCall && seq0) {
        latest[1].changed = latest[2].changed = true;
        if (videoCodec == VideoCodecH265)
            latest[0].changed = true;
    }
    if (!quietOverflow)
        ORV_LOG_ERROR(mediacodec_flv) << op << ": not enough room in the output buffer (" << r << " bytes), call dropped";
    return 0;
}

bool FLVStreamPrivate::Reserve(size_t n) {
    if (overflow || n > size_t(room) - Used()) {
        overflow = true;
        return false;
    }
    return true;
}

void FLVStreamPrivate::Put8(uint32_t v) {
    if (Reserve(1))
        *pos++ = uint8_t(v);
}

void FLVStreamPrivate::Put16(uint32_t v) {
    if (Reserve(2)) {
        *pos++ = uint8_t(v >> 8);
        *pos++ = uint8_t(v);
    }
}

void FLVStreamPrivate::Put24(uint32_t v) {
    if (Reserve(3)) {
        *pos++ = uint8_t(v >> 16);
        *pos++ = uint8_t(v >> 8);
        *pos++ = uint8_t(v);
    }
}

void FLVStreamPrivate::Put32(uint32_t v) {
    if (Reserve(4)) {
        *pos++ = uint8_t(v >> 24);
        *pos++ = uint8_t(v >> 16);
        *pos++ = uint8_t(v >> 8);
        *pos++ = uint8_t(v);
    }
}

void FLVStreamPrivate::PutBytes(const void* p, size_t n) {
    if (n && Reserve(n)) {
        std::memcpy(pos, p, n);
        pos += n;
    }
}

void FLVStreamPrivate::PutFrameBytes(const void* p, size_t n) {
    if (!slices || n < FLVStreamWriter::kMinSlice) {
        PutBytes(p, n);
        return;
    }
    if (overflow)
        return;
    slices->push_back(FLVStreamWriter::Slice{uint32_t(Used()), static_cast<const uint8_t*>(p), uint32_t(n)});
    sliced += n;
}

void FLVStreamPrivate::writeHeader(bool hasVideo, bool hasAudio) {
    const uint8_t header[13] = {'F', 'L', 'V', 1, uint8_t((hasVideo ? 1 : 0) | (hasAudio ? 4 : 0)),
                                0,   0,   0,   9, 0,  0, 0, 0};
    PutBytes(header, sizeof(header));
    streamId = 0;
}

void FLVStreamPrivate::writeMetadataFF(const Metadata& m, const std::string* motion) {
    size_t dataSize = 13 + 5 + 3;
    for (const auto& kv : m.values) {
        if (kv.first.size() > 0xFFFF) {
            ORV_LOG_ERROR(mediacodec_flv) << "metadata name longer than 65535 bytes, tag not written";
            overflow = true;
            return;
        }
        dataSize += 2 + kv.first.size() + 1 + 8;
    }
    if (motion) {
        if (motion->size() > 0xFFFF) {
            ORV_LOG_ERROR(mediacodec_flv) << "motion data longer than 65535 bytes, tag not written";
            overflow = true;
            return;
        }
        dataSize += 2 + 5 + 1 + 2 + motion->size();
    }
    if (dataSize > 0xFFFFFF || !Reserve(11 + dataSize + 4))
        return;
    Put8(0x12);
    Put24(uint32_t(dataSize));
    Put24(uint32_t(m.time & 0xFFFFFF));
    Put8(uint32_t((m.time >> 24) & 0x7F));
    Put24(0);
    Put8(0x02);
    Put16(10);
    PutBytes("onMetaData", 10);
    Put8(0x08);
    Put32(uint32_t(m.values.size()));
    for (const auto& kv : m.values) {
        Put16(uint32_t(kv.first.size()));
        PutBytes(kv.first.data(), kv.first.size());
        Put8(0x00);
        uint64_t bits;
        std::memcpy(&bits, &kv.second, 8);
        Put32(uint32_t(bits >> 32));
        Put32(uint32_t(bits));
    }
    if (motion) {
        Put16(5);
        PutBytes("mdata", 5);
        Put8(0x02);
        Put16(uint32_t(motion->size()));
        PutBytes(motion->data(), motion->size());
    }
    Put24(0x000009);
    Put32(uint32_t(dataSize + 11));
}

int FLVStreamPrivate::NalType(const uint8_t* nal) const {
    return videoCodec == VideoCodecH265 ? (nal[0] >> 1) & 0x3F : nal[0] & 0x1F;
}

int FLVStreamPrivate::ParamKind(int type) const {
    if (videoCodec == VideoCodecH265) {
        if (type == 32)
            return 0;
        if (type == 33)
            return 1;
        if (type == 34)
            return 2;
        return -1;
    }
    if (type == 7)
        return 1;
    if (type == 8)
        return 2;
    return -1;
}

bool FLVStreamPrivate::IsParamSet(int type) const { return ParamKind(type) >= 0; }

const uint8_t* FLVStreamPrivate::findStartcode(const uint8_t* p, const uint8_t* end) const {
    if (end - p < 4)
        return end;
    // memchr finds the 0x01 of a start code many bytes at a time; the two
    // zero bytes before it are checked afterwards.
    for (const uint8_t* q = p + 2; q < end;) {
        q = static_cast<const uint8_t*>(std::memchr(q, 1, size_t(end - q)));
        if (!q)
            return end;
        if (q[-1] == 0 && q[-2] == 0) {
            const uint8_t* start = q - 2;
            return (start > p && start[-1] == 0) ? start - 1 : start;
        }
        ++q;
    }
    return end;
}

// visit(unit, length, next start code); returns false to stop the walk.
template <class Visit>
void FLVStreamPrivate::WalkNals(const uint8_t* begin, const uint8_t* end, Visit visit) const {
    const uint8_t* p = findStartcode(begin, end);
    while (p < end) {
        while (p < end && *p == 0)
            ++p;
        if (p < end)
            ++p;  // the 0x01
        const uint8_t* next = findStartcode(p, end);
        if (next <= p)
            break;
        if (!visit(p, uint32_t(next - p), next))
            break;
        p = next;
    }
}

void FLVStreamPrivate::findUnits(const VideoFrame& f) {
    units_.clear();
    const uint8_t* begin = static_cast<const uint8_t*>(f.data);
    if (f.units && f.unitCount) {
        units_.reserve(f.unitCount);
        for (uint32_t i = 0; i < f.unitCount; ++i)
            units_.push_back(Unit{begin + f.units[i].at, f.units[i].size});
        return;
    }
    WalkNals(begin, begin + f.size, [&](const uint8_t* unit, uint32_t len, const uint8_t*) {
        units_.push_back(Unit{unit, len});
        return true;
    });
}

size_t FLVStreamPrivate::parseNonVcl(size_t first) {
    bool found[3] = {videoCodec != VideoCodecH265, false, false};
    for (size_t i = first; i < units_.size(); ++i) {
        const uint8_t* unit = units_[i].data;
        const uint32_t len = units_[i].size;
        int kind = ParamKind(NalType(unit));
        if (kind < 0)
            continue;
        ORV_LOG_DEBUG(mediacodec_flv) << kParamName[kind] << " found, size = " << len;
        if (len > kMaxParamSetSize) {
            ORV_LOG_ERROR(mediacodec_flv) << "non-Vcl NAL unit to big: type: " << NalType(unit) << ", size: " << len;
            continue;
        }
        LatestParamSet& l = latest[kind];
        if (l.size != len || std::memcmp(l.data, unit, len) != 0) {
            std::memcpy(l.data, unit, len);
            l.size = len;
        }
        std::memcpy(sets[kind].data, unit, len);
        sets[kind].size = len;
        found[kind] = true;
        if (found[0] && found[1] && found[2])
            return i + 1;
    }
    return units_.size();
}

void FLVStreamPrivate::checkH264orH265DecParamsIsChanged(const uint8_t* unit, uint32_t length, int type) {
    if (length == 0) {
        ORV_LOG_ERROR(mediacodec_flv) << "empty non-Vcl NAL unit: type: " << type;
        return;
    }
    if (length > kMaxParamSetSize) {
        ORV_LOG_ERROR(mediacodec_flv) << "non-Vcl NAL unit to big: type: " << type << ", size: " << length;
        return;
    }
    const bool hevc = videoCodec == VideoCodecH265;
    int kind = ParamKind(type);
    if (kind < 0)
        kind = 2;
    LatestParamSet& l = latest[kind];
    if (l.size == length && std::memcmp(l.data, unit, length) == 0)
        return;
    std::memcpy(l.data, unit, length);
    l.size = length;
    l.changed = true;
    auto forceVps = [&] {
        if (latest[0].size) {
            latest[0].changed = true;
            sets[0].size = 0;
            ORV_LOG_DEBUG(mediacodec_flv) << "vps updated by sps forcibly";
        } else {
            ORV_LOG_ERROR(mediacodec_flv) << "sps updated without valid vps";
        }
    };
    if (kind == 0) {
        sets[0].size = sets[1].size = sets[2].size = 0;
        latest[1].size = latest[2].size = 0;
        latest[1].changed = latest[2].changed = false;
        ORV_LOG_DEBUG(mediacodec_flv) << "vps updated";
    } else if (kind == 1) {
        sets[1].size = sets[2].size = 0;
        latest[2].size = 0;
        latest[2].changed = false;
        ORV_LOG_DEBUG(mediacodec_flv) << "sps updated";
        if (hevc && !latest[0].changed)
            forceVps();
    } else {
        sets[2].size = 0;
        ORV_LOG_DEBUG(mediacodec_flv) << "pps updated";
        if (!latest[1].changed) {
            if (latest[1].size) {
                latest[1].changed = true;
                sets[1].size = 0;
                ORV_LOG_DEBUG(mediacodec_flv) << "sps updated by pps forcibly";
                if (hevc && !latest[0].changed)
                    forceVps();
            } else {
                ORV_LOG_ERROR(mediacodec_flv) << "pps updated without valid sps";
            }
        }
    }
}

int FLVStreamPrivate::writeVideoTagHeader(const VideoFrame& f, int packetType, uint32_t payloadSize, bool check) {
    int frameType = packetType ? f.type : 1;
    const bool avc = IsAvc();
    const bool hevc = videoCodec == VideoCodecH265;
    if (payloadSize == 0) {
        if (avc) {
            // The frame's units, as writeVideoFF found them.
            uint64_t total = 0;
            for (const Unit& u : units_) {
                int type = NalType(u.data);
                if (IsParamSet(type)) {
                    if (check)
                        checkH264orH265DecParamsIsChanged(u.data, u.size, type);
                } else {
                    total += uint64_t(u.size) + 4;
                }
                if ((!hevc && type == 5) || (hevc && type >= 16 && type <= 21))
                    frameType = 1;
            }
            if (total > FLVStreamWriter::kMaxVideoPayload) {
                ORV_LOG_DEBUG(mediacodec_flv) << "video frame too large for one tag: " << total << " bytes";
                ++tooLargeVideo;
                return 0;
            }
            payloadSize = uint32_t(total);
        } else {
            payloadSize = uint32_t(f.size);
            if (payloadSize > 0xFFFFFF - 1) {
                ORV_LOG_DEBUG(mediacodec_flv) << "video frame too large for one tag: " << payloadSize << " bytes";
                ++tooLargeVideo;
                return 0;
            }
        }
    }
    if (check && latest[1].changed && latest[2].changed && (!hevc || latest[0].changed)) {
        ORV_LOG_DEBUG(mediacodec_flv) << "vps, sps and pps have been updated, write new avc/hevc config";
        for (int k = hevc ? 0 : 1; k < 3; ++k) {
            std::memcpy(sets[k].data, latest[k].data, latest[k].size);
            sets[k].size = latest[k].size;
        }
        writeSequenceHeader(f);
        latest[1].changed = latest[2].changed = false;
        if (hevc)
            latest[0].changed = false;
    }
    if (payloadSize == 0)
        return -1;

    uint32_t ts = f.pts < ptsBase ? 0 : uint32_t(f.pts - ptsBase);
    if (ts < lastVideoTs) {
        if (lastVideoTs - ts > 19) {
            ORV_LOG_DEBUG(mediacodec_flv) << "Resorted video frame: with ts " << ts << ", last - " << lastVideoTs;
            ++refusedVideo;
            return 0;
        }
        ts = lastVideoTs + 1;
    }
    // Taking slices, the payload's large units need no room.
    if (!Reserve((avc ? 16 : 12) + (slices ? 0 : size_t(payloadSize)) + 4))
        return 0;
    lastVideoTs = ts;
    Put8(0x09);
    Put24(payloadSize + (avc ? 5 : 1));
    Put24(ts & 0xFFFFFF);
    Put8((ts >> 24) & 0x7F);
    Put24(streamId & 0xFFFFFF);
    Put8((frameType == 1 ? 0x10 : 0x20) | uint32_t(videoCodec));
    if (avc) {
        Put8(uint32_t(packetType));
        // The composition time, signed 24 bits; the configuration has none.
        const int32_t cts = packetType == 1 ? std::max(-0x800000, std::min(0x7FFFFF, f.composition)) : 0;
        Put24(uint32_t(cts) & 0xFFFFFF);
        return 16;
    }
    return 12;
}

uint32_t FLVStreamPrivate::writeH264orH265Frame() {
    size_t before = Written();
    for (const Unit& u : units_) {
        if (overflow)
            break;
        if (!IsParamSet(NalType(u.data))) {
            Put32(u.size);
            PutFrameBytes(u.data, u.size);
        }
    }
    return uint32_t(Written() - before);
}

void FLVStreamPrivate::writeSequenceHeader(const VideoFrame& f) {
    recordInCall = true;
    if (videoCodec == VideoCodecH265)
        writeH265SequenceHeader(f);
    else
        writeH264SequenceHeader(f);
}

void FLVStreamPrivate::upgradeSPS(bool reordered) {
    ParamSet& sps = sets[1];
    nalu_t in{0, sps.size, kMaxParamSetSize, 0, 0, 0, sps.data};
    if (!ParseSPS(&in, &parsedSps)) {
        ORV_LOG_ERROR(mediacodec_flv) << "Bad SPS, will not modify it (size = " << sps.size << ")";
        return;
    }
    auto& v = parsedSps.vui_seq_parameters;
    auto restrict = [&v, reordered] {
        v.bitstream_restriction_flag = 1;
        v.motion_vectors_over_pic_boundaries_flag = 1;
        v.max_bytes_per_pic_denom = 0;
        v.max_bits_per_mb_denom = 0;
        v.log2_max_mv_length_horizontal = 16;
        v.log2_max_mv_length_vertical = 16;
        v.max_dec_frame_buffering = 4;
        v.num_reorder_frames = reordered ? v.max_dec_frame_buffering : 0;
    };
    if (!parsedSps.vui_parameters_present_flag) {
        parsedSps.vui_parameters_present_flag = 1;
        v.aspect_ratio_info_present_flag = 0;
        v.overscan_info_present_flag = 0;
        v.video_signal_type_present_flag = 0;
        v.chroma_loc_info_present_flag = 0;
        v.timing_info_present_flag = 0;
        v.nal_hrd_parameters_present_flag = 0;
        v.vcl_hrd_parameters_present_flag = 0;
        v.pic_struct_present_flag = 0;
        restrict();
    } else if (!v.bitstream_restriction_flag) {
        restrict();
    } else if (v.max_dec_frame_buffering < 9) {
        return;
    } else {
        v.max_dec_frame_buffering = 8;
        v.num_reorder_frames = reordered ? std::min(v.num_reorder_frames, 8) : 0;
    }
    uint8_t generated[kMaxParamSetSize];
    nalu_t out{0, 0, kMaxParamSetSize - 1, 0, 0, 0, generated};
    if (!SaveSPS(&parsedSps, &out)) {
        ORV_LOG_ERROR(mediacodec_flv) << "New SPS does not fit into " << kMaxParamSetSize
                                      << " bytes, will not modify it (size = " << sps.size << ")";
        return;
    }
    uint32_t oldSize = sps.size;
    std::memcpy(sps.data + 1, generated, out.len);
    sps.size = out.len + 1;
    if (sps.size > oldSize + 24)
        ORV_LOG_WARNING(mediacodec_flv) << "New SPS is more than 24 bytes larger (" << (sps.size - oldSize) << " bytes)";
    ORV_LOG_DEBUG(mediacodec_flv) << "New SPS size = " << sps.size;
    if (sps.size > 1000)
        ORV_LOG_WARNING(mediacodec_flv) << "SPS is more than 1 kb. Is that ok?";
}

void FLVStreamPrivate::writeH264SequenceHeader(const VideoFrame& f) {
    if (sets[1].size == 0 || sets[2].size == 0)
        return;
    // A key frame shown later than it is decoded leads B-frames.
    upgradeSPS(f.composition != 0);
    const ParamSet& sps = sets[1];
    const ParamSet& pps = sets[2];
    if (sps.size < 4)
        return;
    uint32_t payload = sps.size + pps.size + 11;
    int hdr = writeVideoTagHeader(f, 0, payload, false);
    if (hdr <= 0)
        return;
    Put8(1);
    Put8(sps.data[1]);
    Put8(sps.data[2]);
    Put8(sps.data[3]);
    Put8(0xFF);
    Put8(0xE1);
    Put16(sps.size);
    PutBytes(sps.data, sps.size);
    Put8(1);
    Put16(pps.size);
    PutBytes(pps.data, pps.size);
    Put32(uint32_t(hdr) + payload);
    seqHeaderWritten = true;
    ORV_LOG_DEBUG(mediacodec_flv) << "AVC sequence header written";
}

void FLVStreamPrivate::writeH265SequenceHeader(const VideoFrame& f) {
    hevc::HEVCDecoderConfigurationRecord rec;
    static const char* kFail[3] = {"failed to construct hvcc from vps", "failed to construct hvcc from sps",
                                   "failed to construct hvcc from pps"};
    for (int k = 0; k < 3; ++k)
        if (!rec.Parse(sets[k].data, sets[k].size)) {
            ORV_LOG_ERROR(mediacodec_flv) << kFail[k];
            return;
        }
    rec.PrepareForRecording();
    uint32_t payload = hevc::HEVCDecoderConfigurationRecord::SerialisedSize(sets[0].size, sets[1].size, sets[2].size);
    int hdr = writeVideoTagHeader(f, 0, payload, false);
    if (hdr <= 0 || !Reserve(payload + 4))
        return;
    unsigned n = rec.Write(pos, payload, sets[0].data, sets[0].size, sets[1].data, sets[1].size, sets[2].data,
                           sets[2].size);
    if (n != payload) {
        overflow = true;
        return;
    }
    pos += n;
    Put32(uint32_t(hdr) + payload);
    seqHeaderWritten = true;
    ORV_LOG_DEBUG(mediacodec_flv) << "HEVC sequence header written";
}

void FLVStreamPrivate::writeVideoFF(const VideoFrame& f) {
    if (debugMode)
        ORV_LOG_DEBUG(mediacodec_flv) << "Write video frame. Size = " << f.size << "; " << "Type: " << f.type;
    if (!f.data || f.size <= 0)
        return;
    if (firstFrame) {
        ptsBase = f.pts;
        lastVideoTs = 0;
        if (debugMode)
            ORV_LOG_DEBUG(mediacodec_flv) << "First video frame. Setting ptsBase to " << ptsBase;
        if (ptsBase != 0)
            firstFrame = false;
    }
    if (IsAvc())
        findUnits(f);
    writeVideoUnits(f, 0);
}

// The frame's units from `first` on (units_; all of a codec without units).
void FLVStreamPrivate::writeVideoUnits(const VideoFrame& f, size_t first) {
    if (IsAvc() && !seqHeaderWritten) {
        const size_t rest = parseNonVcl(first);
        if (sets[1].size == 0 || sets[2].size == 0 || (videoCodec == VideoCodecH265 && sets[0].size == 0))
            return;
        writeSequenceHeader(f);
        if (rest < units_.size() && !overflow) {
            ORV_LOG_DEBUG(mediacodec_flv) << "write NAL Unit, size = "
                                          << (static_cast<const uint8_t*>(f.data) + f.size - units_[rest].data);
            writeVideoUnits(f, rest);
        }
        return;
    }
    if (first)
        units_.erase(units_.begin(), units_.begin() + long(first));
    int hdr = writeVideoTagHeader(f, 1, 0, true);
    if (hdr <= 0)
        return;
    uint32_t payload;
    if (IsAvc()) {
        payload = writeH264orH265Frame();
    } else {
        PutFrameBytes(f.data, size_t(f.size));
        payload = uint32_t(f.size);
    }
    Put32(uint32_t(hdr) + payload);
}

int FLVStreamPrivate::aacSampleRateIndex() const {
    static const int kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                   22050, 16000, 12000, 11025, 8000,  7350};
    ORV_LOG_DEBUG(mediacodec_flv) << "FLV/AAC: Sample rate: " << sampleRate;
    for (int i = 0; i < 13; ++i)
        if (kRates[i] == sampleRate)
            return i;
    return 15;
}

void FLVStreamPrivate::writeAACSequenceHeader(uint64_t pts, const uint8_t* adts) {
    ORV_LOG_DEBUG(mediacodec_flv) << "FLV: Creating AAC sequence header";
    aacHeaderWritten = true;
    uint8_t asc[5];
    int n = 2;
    unsigned objectType, index, channelConfig;
    if (adts) {
        // The stream's own configuration: profile, rate index and channels
        // of its ADTS header.
        objectType = ((adts[2] >> 6) & 3) + 1;
        index = (adts[2] >> 2) & 0xF;
        channelConfig = ((adts[2] & 1) << 2) | (adts[3] >> 6);
    } else {
        objectType = aacObjectType;
        index = unsigned(aacSampleRateIndex());
        channelConfig = channels >= 1 && channels <= 6 ? unsigned(channels) : (channels == 8 ? 7u : 1u);
    }
    asc[0] = uint8_t((objectType << 3) | (index >> 1));
    if (index == 15) {
        // An explicit 24-bit frequency follows the escape index.
        uint32_t rate = uint32_t(sampleRate) & 0xFFFFFF;
        asc[1] = uint8_t(((index & 1) << 7) | (rate >> 17));
        asc[2] = uint8_t(rate >> 9);
        asc[3] = uint8_t(rate >> 1);
        asc[4] = uint8_t(((rate & 1) << 7) | (channelConfig << 3));
        n = 5;
    } else {
        asc[1] = uint8_t(((index & 1) << 7) | (channelConfig << 3));
    }
    ORV_LOG_DEBUG(mediacodec_flv) << "FLV/AAC: Seq header bytes: " << "0x" << std::hex << unsigned(asc[0]) << ", 0x"
                                  << unsigned(asc[1]);
    AudioFrame header{asc, n, pts, 0};
    writeAudioFF(header);
}

void FLVStreamPrivate::writeAudioFF(AudioFrame f) {
    if (debugMode)
        ORV_LOG_DEBUG(mediacodec_flv) << "Write audio frame. Size = " << f.size << "; " << "Type: " << f.type << "; "
                                      << "TS: " << f.pts;
    if (!f.data || f.size <= 0)
        return;
    const uint8_t* data = static_cast<const uint8_t*>(f.data);
    const bool aac = audioCodec == AudioCodecAAC;
    // ADTS framing is dropped: 7 header bytes, 9 with the CRC.
    const bool isAdts = aac && f.size >= 7 && data[0] == 0xFF && (data[1] & 0xF6) == 0xF0;
    const int32_t adtsBytes = !isAdts ? 0 : (data[1] & 1) ? 7 : 9;
    if (aac && !aacHeaderWritten) {
        if (f.size < 3) {
            ORV_LOG_DEBUG(mediacodec_flv) << "FLV: Using AAC sequence header from stream";
            aacHeaderWritten = true;
            f.type = 0;
            f.pts = 0;
        } else {
            writeAACSequenceHeader(0, isAdts ? data : nullptr);
            if (overflow)
                return;
        }
    }
    if (firstFrame) {
        lastAudioTs = 0;
        ptsBase = f.pts;
        if (debugMode)
            ORV_LOG_DEBUG(mediacodec_flv) << "First audio frame. Setting ptsBase to " << ptsBase;
        if (ptsBase != 0)
            firstFrame = false;
    }
    uint32_t ts;
    if (f.pts < ptsBase) {
        if (f.pts != 0) {
            ORV_LOG_DEBUG(mediacodec_flv) << "RETURN-1. TS: " << f.pts;
            return;
        }
        ts = 0;
    } else {
        ts = uint32_t(f.pts - ptsBase);
    }
    if (debugMode)
        ORV_LOG_DEBUG(mediacodec_flv) << "ptsBase: " << ptsBase << ", ts: " << ts;
    if (ts < lastAudioTs) {
        ORV_LOG_DEBUG(mediacodec_flv) << "Resorted audio frame: with ts " << ts << ", last - " << lastAudioTs;
        return;
    }
    int32_t size = f.size;
    if (adtsBytes && size > adtsBytes) {
        data += adtsBytes;
        size -= adtsBytes;
    }
    const uint32_t headerBytes = aac ? 2 : 1;
    const uint32_t dataSize = headerBytes + uint32_t(size);
    if (dataSize > 0xFFFFFF) {
        ORV_LOG_ERROR(mediacodec_flv) << "audio frame too large for one tag: " << size << " bytes";
        return;
    }
    if (!Reserve(11 + size_t(dataSize) + 4))
        return;
    lastAudioTs = ts;
    uint32_t format;
    switch (audioCodec) {
        case AudioCodecAAC: format = 0xAF; break;
        // 44 kHz, 16 bits, and stereo for two channels: readers take the
        // channels from this byte, not from the MP3 frames.
        case AudioCodecMP3: format = channels >= 2 ? 0x2F : 0x2E; break;
        case AudioCodecG711A: format = 0x70; break;
        case AudioCodecG711U: format = 0x80; break;
        default: format = (uint32_t(audioCodec) * 16 + 2) & 0xFF; break;
    }
    Put8(0x08);
    Put24(dataSize);
    Put24(ts & 0xFFFFFF);
    Put8((ts >> 24) & 0x7F);
    Put24(streamId & 0xFFFFFF);
    Put8(format);
    if (aac)
        Put8(uint32_t(f.type));
    PutBytes(data, size_t(size));
    Put32(dataSize + 11);
}

void FLVStreamPrivate::close() {
    for (int k = 0; k < 3; ++k) {
        sets[k].size = 0;
        latest[k].size = 0;
        latest[k].changed = false;
    }
}

}  // namespace Internal

FLVStreamWriter::FLVStreamWriter(VideoCodec videoCodec, AudioCodec audioCodec, int sampleRate, const std::string&)
    : d_(new Internal::FLVStreamPrivate(videoCodec, audioCodec, sampleRate)) {}

FLVStreamWriter::~FLVStreamWriter() { ORV_LOG_DEBUG(mediacodec_flv) << "~FLVStreamWriter()"; }

void FLVStreamWriter::setAudioChannels(int channels) { d_->channels = channels; }

int FLVStreamWriter::open(bool hasVideo, bool hasAudio, void* buf, int room) {
    return d_->Call("open", buf, room, [&] { d_->writeHeader(hasVideo, hasAudio); });
}

int FLVStreamWriter::putMetadata(const Metadata& metadata, void* buf, int room) {
    return d_->Call("putMetadata", buf, room, [&] { d_->writeMetadataFF(metadata, nullptr); });
}

int FLVStreamWriter::putMotionData(const Metadata& metadata, void* buf, int room, const std::string& motion) {
    return d_->Call("putMotionData", buf, room, [&] { d_->writeMetadataFF(metadata, &motion); });
}

int FLVStreamWriter::putFrame(const VideoFrame& frame, void* buf, int room) {
    return d_->Call("putFrame", buf, room, [&] { d_->writeVideoFF(frame); });
}

int FLVStreamWriter::putFrame(const VideoFrame& frame, void* buf, int room, std::vector<Slice>* slices,
                              bool* outOfRoom) {
    d_->slices = slices;
    d_->quietOverflow = true;
    const int n = d_->Call("putFrame", buf, room, [&] { d_->writeVideoFF(frame); });
    if (outOfRoom)
        *outOfRoom = d_->overflow;
    d_->slices = nullptr;
    d_->quietOverflow = false;
    return n;
}

int FLVStreamWriter::putFrame(const AudioFrame& frame, void* buf, int room) {
    return d_->Call("putFrame", buf, room, [&] { d_->writeAudioFF(frame); });
}

uint64_t FLVStreamWriter::videoFramesRefused() const { return d_->refusedVideo; }

uint64_t FLVStreamWriter::videoFramesTooLarge() const { return d_->tooLargeVideo; }

void FLVStreamWriter::setDebugMode(bool debug) { d_->debugMode = debug; }

void FLVStreamWriter::close() { d_->close(); }
