#include "rtp_pictures.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <sstream>
#include <string>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
}

#include <flv/h264_sps.h>
#include <flv/hevc.h>
#include <flv/stream_parse_info.h>
#include <utils/base64.h>
#include <utils/string_utils.h>
#include <utils/time.h>

#include "rtcp.h"

namespace rtspfeed {

namespace {

// The SDP's parameter sets (base64, comma-separated) as Annex B units.
void AppendParameterSets(const std::string& list, std::vector<uint8_t>* out) {
    std::istringstream items(list);
    for (std::string item; std::getline(items, item, ',');) {
        std::string unit;
        if (item.empty() || !utils::Base64Decode(utils::TrimString(item), &unit) || unit.empty()) continue;
        static const uint8_t kStartCode[4] = {0, 0, 0, 1};
        out->insert(out->end(), kStartCode, kStartCode + 4);
        out->insert(out->end(), unit.begin(), unit.end());
    }
}

}  // namespace

bool FindPictureStream(const InterleavedSession& session, PictureStream* stream) {
    if (session.Udp()) return false;
    const SdpMedia* video = nullptr;
    for (const SdpMedia& m : session.Media()) {
        if (m.type != "video") continue;
        if (video) return false;  // a second picture stream: the demuxer's choice
        video = &m;
    }
    if (!video || session.VideoChannel() < 0 || video->clockRate <= 0) return false;
    const std::string name = utils::ToLower(video->encoding);
    PictureStream s;
    if (name == "h264") {
        s.codec = VideoCodec::kH264;
        const std::string mode = ParameterValue(video->format, "packetization-mode");
        if (!mode.empty() && mode != "0" && mode != "1") return false;  // interleaved
        AppendParameterSets(ParameterValue(video->format, "sprop-parameter-sets"), &s.sets);
    } else if (name == "h265" || name == "hevc") {
        s.codec = VideoCodec::kH265;
        const std::string don = ParameterValue(video->format, "sprop-max-don-diff");
        if (!don.empty() && don != "0") return false;  // decoding order numbers
        for (const char* set : {"sprop-vps", "sprop-sps", "sprop-pps"})
            AppendParameterSets(ParameterValue(video->format, set), &s.sets);
    } else {
        return false;
    }
    s.clockRate = video->clockRate;
    s.channel = session.VideoChannel();
    *stream = std::move(s);
    return true;
}

void PictureOfSets(VideoCodec codec, const std::vector<uint8_t>& sets, unsigned* width, unsigned* height,
                   int* depth) {
    *width = *height = 0;
    *depth = 0;
    if (sets.empty()) return;
    if (codec == VideoCodec::kH265) {
        hevc::GetPictureSizeFromBitstream(sets.data(), unsigned(sets.size()), *width, *height);
        return;
    }
    STREAM_PARSE_INFO info{};
    if (ParseH264Frame(sets.data(), unsigned(sets.size()), &info)) {
        *width = info.width;
        *height = info.height;
    }
    for (size_t i = 0; i + 4 < sets.size(); ++i) {
        if (sets[i] != 0 || sets[i + 1] != 0 || sets[i + 2] != 0 || sets[i + 3] != 1 || (sets[i + 4] & 0x1f) != 7)
            continue;
        size_t end = i + 4;
        while (end + 3 < sets.size() &&
               !(sets[end] == 0 && sets[end + 1] == 0 && sets[end + 2] == 0 && sets[end + 3] == 1))
            ++end;
        if (end + 3 >= sets.size()) end = sets.size();
        std::vector<uint8_t> unit(sets.begin() + long(i + 4), sets.begin() + long(end));
        nalu_t nal{};
        nal.buf = unit.data();
        nal.len = unsigned(unit.size());
        seq_parameter_set_rbsp_t sps{};
        if (ParseSPS(&nal, &sps) && sps.vui_parameters_present_flag &&
            sps.vui_seq_parameters.bitstream_restriction_flag)
            *depth = std::max(0, sps.vui_seq_parameters.num_reorder_frames);
        return;
    }
}

namespace {

// Why a picture is dropped as not whole.
const char kStartLost[] = "a NAL unit of it lacks its first packet";
const char kEndLost[] = "a NAL unit of it lacks its last packet";
const char kUnreadable[] = "a packet of it cannot be read";
const char kMissing[] = "packets of the camera's video are missing";
const char kNoPicture[] = "it holds no picture";
const char kNoEnd[] = "its end never came";
const char kNoMemory[] = "no memory for it";
const char kOnlyH265[] = "its NAL units are H.265's, in an H.264 stream";
const char kH265Unit[] = "an H.265 NAL unit in an H.264 stream";
const char kLarger[] = "larger than the video buffer";

}  // namespace

RtpPictures::RtpPictures(InterleavedSession& session, const PictureStream& stream, const FrameLimit& limit,
                         int timeoutMs, std::atomic<long long>& activity, Listener& listener)
    : session_(session),
      stream_(stream),
      limit_(limit),
      most_(size_t(limit.Cap()) + limit.Cap() / 16 + 65536),
      timeoutMs_(timeoutMs),
      activity_(activity),
      listener_(listener),
      pool_(utils::FrameBlockPool::Create()) {}

void RtpPictures::Abandon() { unit_ = Unit(); }

void RtpPictures::Cut(const char* why) {
    // A unit dropped as not whole was counted when it began; one too large
    // to measure is counted at its end, which never comes.
    if (unit_.open && (!unit_.dropped || unit_.oversized)) {
        listener_.Dropped(1, why);
        if (unit_.key) listener_.KeyDropped(why);
    }
    unit_ = Unit();
}

int64_t RtpPictures::ShownMs(uint32_t time) { return av_rescale(clock_.Unwrap(time), 1000, stream_.clockRate); }

int RtpPictures::Take(Taken* out) {
    for (;;) {
        if (ended_ < 0) return ended_;
        InterleavedBuffer::Item it;
        const bool resumed = pending_.kind == InterleavedBuffer::kPacket;
        if (resumed) {
            it = pending_;
            pending_ = InterleavedBuffer::Item();
        } else {
            if (afterPacket_) AfterPacket();
            afterPacket_ = false;
            const int err = session_.TakePacket(&it);
            if (err < 0) return err;
            afterPacket_ = true;
        }
        if (it.channel == stream_.channel) {
            RtpHeader h;
            if (!ParseRtp(it.data, it.size, &h)) {
                if (it.fresh) session_.CountBadRtp();
                continue;
            }
            const bool again = again_;
            again_ = false;
            // Each packet counts once in the reports, however often it is measured.
            if (!resumed && !again) reports_.Saw(h);
            // A camera that sets no marker: the unit ended before this packet.
            if (unit_.open && h.time != unit_.time && Finish(out)) {
                pending_ = it;
                return 0;
            }
            if (!unit_.open) {
                const int begun = Begin(it, h, again);
                if (begun < 0) return begun;
                if (begun != 0) continue;
            }
            sequenced_ = true;
            lastSeq_ = h.seq;
            if (unit_.dropped) {
                activity_ = utils::GetMonotonicTimeInMs();  // it may go on for long
                if (unit_.oversized) {
                    unit_.size += h.size;
                    // Whether it is a key frame its slice says, which may
                    // come last, after what the buffer could measure.
                    MeasureOut passed;
                    WalkPayload(stream_.codec, h.payload, h.size, &unit_.fragment, &unit_.facts, passed);
                    unit_.key = unit_.key || unit_.facts.key;
                }
            } else
                WalkPayload(stream_.codec, h.payload, h.size, &unit_.fragment, &unit_.facts, unit_.out);
            if (h.marker && Finish(out)) return 0;
            continue;
        }
        if (it.channel == stream_.channel + 1) {
            uint32_t sender = 0;
            const bool known = session_.SsrcOf(stream_.channel, &sender);
            const RtcpFacts rtcp = ReadRtcp(it.data, it.size, known, sender);
            if (!rtcp.valid) {
                // Packets read again after the buffer was rewound count once.
                if (it.fresh) session_.CountBadRtcp();
            } else if (rtcp.goodbye) {
                // A live stream has no normal end: the camera ended it,
                // within a picture it then never finished.
                ended_ = AVERROR(ECONNRESET);
                Cut(kCutByGoodbye);
            } else {
                // Its reports say the camera is there: one that sends a
                // picture every few seconds (or a minute) is no stalled one.
                activity_ = utils::GetMonotonicTimeInMs();
            }
            continue;
        }
        out->kind = Taken::kPacket;
        out->channel = it.channel;
        out->packet = const_cast<uint8_t*>(it.data);
        out->packetSize = it.size;
        return 0;
    }
}

int RtpPictures::Begin(const InterleavedBuffer::Item& it, const RtpHeader& h, bool again) {
    const Measured m = Measure(it, h);
    if (!m.complete) {
        const long long now = utils::GetMonotonicTimeInMs();
        activity_ = now;
        if (!again) waitingSince_ = now;
        bool larger = m.size > limit_.Cap();
        if (now - waitingSince_ <= timeoutMs_) {
            session_.Buffer().Rewind(it);
            const int err = session_.ReadMore(most_);
            if (err == 0) {
                again_ = true;
                return kNeedMore;
            }
            if (err != AVERROR_BUFFER_TOO_SMALL) return err;
            // The buffer holds all it may: `it` is passed over, and the rest
            // as it comes.
            session_.Buffer().Next();
            larger = true;
        }
        // Else it waited too long, while other packets came: it was taken.
        unit_ = Unit();
        unit_.open = unit_.dropped = true;
        unit_.time = h.time;
        unit_.key = m.facts.key;
        if (larger) {
            Count(h, nullptr, false);
            unit_.oversized = true;
            unit_.size = h.size;
        } else {
            Count(h, kNoEnd, m.facts.key);
        }
        sequenced_ = true;
        lastSeq_ = h.seq;
        return kMore;
    }
    // A unit of parameter sets alone goes on as it is: the pictures after
    // it may need them.
    const char* notWhole = m.cut                                 ? kCutByGoodbye
                           : m.facts.startLost                   ? kStartLost
                           : m.facts.damaged                     ? kUnreadable
                           : m.gap                               ? kMissing
                           : m.open                              ? kEndLost
                           : !m.facts.sliced && !m.facts.hasSets ? (m.facts.foreign ? kOnlyH265 : kNoPicture)
                                                                 : nullptr;
    Count(h, notWhole, m.facts.key);
    // A picture kept without them: the units are what was passed over.
    if (m.facts.foreign && !notWhole) listener_.SkippedUnits(m.facts.foreign, kH265Unit);
    unit_.open = true;
    unit_.time = h.time;
    unit_.fragment = false;
    unit_.oversized = false;
    unit_.key = m.facts.key;
    unit_.size = m.size;
    unit_.facts = UnitFacts();
    const bool larger = !notWhole && !limit_.Takes(m.size) && !listener_.Oversized(m.size, m.facts.key);
    unit_.dropped = notWhole || larger;
    if (unit_.dropped) return 0;
    // Out of memory the picture is dropped here, once, and its packets passed
    // over: the reader's own failure is no failure of the frame callback.
    try {
        unit_.block = pool_->Take(unit_.size);
    } catch (const std::bad_alloc&) {
        unit_.block.reset();
    }
    if (!unit_.block) {
        unit_.dropped = true;
        listener_.Dropped(1, kNoMemory);
        if (m.facts.key) listener_.KeyDropped(kNoMemory);
        return 0;
    }
    unit_.out.at = unit_.block.get();
    // A key frame without its parameter sets gets the SDP's.
    if (m.facts.key && !m.facts.hasSps && !stream_.sets.empty()) {
        std::memcpy(unit_.out.at, stream_.sets.data(), stream_.sets.size());
        unit_.out.at += stream_.sets.size();
    }
    return 0;
}

void RtpPictures::Count(const RtpHeader& first, const char* why, bool key) {
    const bool gap = sequenced_ && first.seq != uint16_t(lastSeq_ + 1);
    if (why) {
        listener_.Dropped(1, why);
        if (key) listener_.KeyDropped(why);
    } else if (gap && !lastNotWhole_) listener_.Dropped(1, kMissing);
    lastNotWhole_ = why != nullptr;
}

bool RtpPictures::Finish(Taken* out) {
    if (!unit_.open) return false;
    unit_.open = false;
    activity_ = utils::GetMonotonicTimeInMs();
    if (unit_.dropped) {
        // Told when it began, unless it was too large to measure: that one
        // is told now, with its size, and dropped whatever the limit does.
        if (unit_.oversized && listener_.Oversized(unit_.size, unit_.key)) {
            listener_.Dropped(1, kLarger);
            if (unit_.key) listener_.KeyDropped(kLarger);
        }
        unit_.oversized = false;
        return false;
    }
    out->kind = Taken::kPicture;
    out->data = unit_.block.get();
    out->size = size_t(unit_.out.at - out->data);
    out->block = std::move(unit_.block);
    unit_.block.reset();
    out->facts = unit_.facts;
    out->time = unit_.time;
    return true;
}

void RtpPictures::AfterPacket() { reports_.Send(session_, activity_.load()); }

RtpPictures::Measured RtpPictures::Measure(const InterleavedBuffer::Item& it, const RtpHeader& h) const {
    Measured m;
    MeasureOut measure;
    bool fragment = false;
    WalkPayload(stream_.codec, h.payload, h.size, &fragment, &m.facts, measure);
    m.complete = h.marker;
    uint16_t seq = h.seq;
    size_t cursor = session_.Buffer().Cursor();
    while (!m.complete) {
        const InterleavedBuffer::Item next = session_.Buffer().Look(&cursor);
        if (next.kind == InterleavedBuffer::kNone || next.kind == InterleavedBuffer::kBad) break;
        if (next.kind == InterleavedBuffer::kPacket && next.channel == it.channel + 1) {
            uint32_t sender = 0;
            const bool known = session_.SsrcOf(it.channel, &sender);
            if (ReadRtcp(next.data, next.size, known, sender).goodbye) {
                // Nothing of the camera's is read after it: the unit ends cut.
                m.complete = m.cut = true;
                break;
            }
        }
        RtpHeader n;
        if (next.kind != InterleavedBuffer::kPacket || next.channel != it.channel ||
            !ParseRtp(next.data, next.size, &n))
            continue;
        if (n.time != h.time) {
            m.complete = true;  // the next unit began: this one had no marker
            break;
        }
        m.gap = m.gap || n.seq != uint16_t(seq + 1);
        seq = n.seq;
        WalkPayload(stream_.codec, n.payload, n.size, &fragment, &m.facts, measure);
        m.complete = n.marker;
    }
    m.open = fragment;
    m.size = measure.size + (m.facts.key && !m.facts.hasSps ? stream_.sets.size() : 0);
    return m;
}

void RtpPictures::ReceiverReports::Saw(const RtpHeader& h) {
    if (!started_ || h.ssrc != ssrc_) {
        started_ = true;
        ssrc_ = h.ssrc;
        base_ = h.seq;
        cycles_ = 0;
        highest_ = h.seq;
        received_ = 0;
        expectedPrior_ = receivedPrior_ = 0;
    } else if (int16_t(uint16_t(h.seq - highest_)) > 0) {
        if (h.seq < highest_) cycles_ += 65536;
        highest_ = h.seq;
    }
    ++received_;
}

void RtpPictures::ReceiverReports::Send(InterleavedSession& session, long long nowMs) {
    if (!started_ || nowMs - lastMs_ < kIntervalMs) return;
    lastMs_ = nowMs;
    const uint32_t extended = cycles_ + highest_;
    const int64_t expected = int64_t(extended) - base_ + 1;
    const int64_t lost = std::max<int64_t>(0, expected - int64_t(received_));
    const int64_t expectedInterval = expected - expectedPrior_;
    const int64_t lostInterval = expectedInterval - int64_t(received_ - receivedPrior_);
    expectedPrior_ = expected;
    receivedPrior_ = received_;
    const uint8_t fraction =
        expectedInterval > 0 && lostInterval > 0 ? uint8_t((lostInterval << 8) / expectedInterval) : 0;
    static const char kName[] = "koravel";
    uint8_t p[32 + 12 + 8];
    size_t n = 0;
    auto be32 = [&](uint32_t v) {
        p[n++] = uint8_t(v >> 24);
        p[n++] = uint8_t(v >> 16);
        p[n++] = uint8_t(v >> 8);
        p[n++] = uint8_t(v);
    };
    // RR with one report block (RFC 3550 6.4.2).
    be32(0x81c90007u);
    be32(kOwnSsrc);
    be32(ssrc_);
    be32(uint32_t(fraction) << 24 | (uint32_t(std::min<int64_t>(lost, 0x7fffff)) & 0xffffff));
    be32(extended);
    be32(0);  // jitter
    be32(0);  // no sender report is kept
    be32(0);
    // SDES with the CNAME (6.5), padded to a word.
    const size_t item = 2 + sizeof(kName) - 1;
    const size_t words = (4 + item + 1 + 3) / 4;
    be32(0x81ca0000u | uint32_t(words));
    be32(kOwnSsrc);
    p[n++] = 1;
    p[n++] = uint8_t(sizeof(kName) - 1);
    std::memcpy(p + n, kName, sizeof(kName) - 1);
    n += sizeof(kName) - 1;
    while (n % 4 != 0 || n < 32 + 4 + 4 * words) p[n++] = 0;
    (void)session.WritePacket(p, int(n));
}

}  // namespace rtspfeed
