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
      timeoutMs_(timeoutMs),
      activity_(activity),
      listener_(listener),
      pool_(utils::FrameBlockPool::CreateInOrder()),
      setsPlain_(SetUnits(stream_.sets, &setUnits_)) {}

void RtpPictures::Abandon() { unit_ = Unit(); }

void RtpPictures::Cut(const char* why) {
    // A unit dropped as not whole was counted then; one past the cap is
    // counted at its end, which never comes, as is one still being written.
    if (unit_.open && !unit_.dropped) {
        Count(unit_.gapBefore, why, unit_.facts.key || unit_.facts.reference);
    } else if (unit_.open && unit_.oversized) {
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
            // What was read did not end the unit, which began longer than
            // the session's time-out ago: its end is waited for no longer.
            if (unit_.open && !unit_.dropped && session_.LastMediaMs() - unit_.startMs > timeoutMs_ &&
                !session_.HoldsMore())
                GiveUp(kNoEnd, unit_.facts.key || unit_.facts.reference);
            const int err = session_.TakePacket(&it);
            if (err < 0) return err;
            afterPacket_ = true;
        }
        // More of a unit is waited for.
        const long long now = session_.LastMediaMs();
        if (unit_.open && activity_.load(std::memory_order_relaxed) != now) activity_ = now;
        if (it.channel == stream_.channel) {
            RtpHeader h;
            if (!ParseRtp(it.data, it.size, &h)) {
                if (it.fresh) session_.CountBadRtp();
                continue;
            }
            // Each packet counts once in the reports.
            if (!resumed) reports_.Saw(h);
            // A camera that sets no marker: the unit ended before this packet.
            if (unit_.open && h.time != unit_.time && Finish(out)) {
                pending_ = it;
                return 0;
            }
            if (!unit_.open) Begin(h);
            else unit_.gap = unit_.gap || h.seq != uint16_t(lastSeq_ + 1);
            sequenced_ = true;
            lastSeq_ = h.seq;
            if (unit_.dropped) {
                if (unit_.oversized) {
                    unit_.size += h.size;
                    // Whether it is a key frame its slice says, which may
                    // come last, after what was written of it.
                    MeasureOut passed;
                    WalkPayload(stream_.codec, h.payload, h.size, &unit_.fragment, &unit_.facts, passed);
                    unit_.key = unit_.key || unit_.facts.key;
                }
            } else {
                BlockOut write{*this};
                WalkPayload(stream_.codec, h.payload, h.size, &unit_.fragment, &unit_.facts, write);
                unit_.key = unit_.facts.key;
                if (unit_.size > limit_.Cap()) PassOver();
            }
            if (h.marker && Finish(out)) return 0;
            continue;
        }
        if (it.channel == stream_.channel + 1) {
            uint32_t sender = 0;
            const bool known = session_.SsrcOf(stream_.channel, &sender);
            const RtcpFacts rtcp = ReadRtcp(it.data, it.size, known, sender);
            if (!rtcp.valid) {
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

void RtpPictures::Begin(const RtpHeader& h) {
    unit_ = Unit();
    unit_.open = true;
    unit_.time = h.time;
    unit_.gapBefore = sequenced_ && h.seq != uint16_t(lastSeq_ + 1);
    unit_.startMs = session_.LastMediaMs();
    activity_ = unit_.startMs;
    places_.Clear();
}

// Dropped before it is told: a listener that throws does not have it told twice.
void RtpPictures::GiveUp(const char* why, bool needed) {
    unit_.dropped = true;
    unit_.block.reset();
    unit_.at = unit_.end = nullptr;
    Count(unit_.gapBefore, why, needed);
}

void RtpPictures::PassOver() {
    unit_.dropped = unit_.oversized = true;
    unit_.block.reset();
    unit_.at = unit_.end = nullptr;
    Count(unit_.gapBefore, nullptr, false);
}

size_t RtpPictures::FirstBlock() const {
    const size_t recent = recent_[unit_.facts.key || unit_.facts.hasSets ? 1 : 0];
    return recent ? recent + recent / 8 : 65536;
}

bool RtpPictures::Room(size_t n) {
    Unit& u = unit_;
    // unit_.size counts these bytes already.
    if (u.noMemory || u.size > limit_.Cap()) return false;
    const size_t front = stream_.sets.size();
    const size_t used = u.block ? size_t(u.at - (u.block.get() + front)) : 0;
    // With room after the bytes for the picture's unit table.
    const size_t table = places_.Plain() ? annexb::UnitTableBytes(places_.Count() + 16) : 0;
    size_t want = std::max(used + n + table, u.block ? 2 * used : FirstBlock());
    want = std::min<size_t>(want, limit_.Cap());
    size_t capacity = 0;
    boost::shared_ptr<unsigned char[]> block;
    // Out of memory the picture is dropped at its end, once, and its packets
    // passed over: the reader's own failure is no failure of the frame callback.
    try {
        block = pool_->Take(front + want, &capacity);
    } catch (const std::bad_alloc&) {
        block.reset();
    }
    if (!block) {
        u.noMemory = true;
        u.block.reset();
        u.at = u.end = nullptr;
        return false;
    }
    if (used) std::memcpy(block.get() + front, u.block.get() + front, used);
    u.block = std::move(block);
    u.at = u.block.get() + front + used;
    u.end = u.block.get() + capacity;
    return true;
}

void RtpPictures::Count(bool gapBefore, const char* why, bool needed) {
    if (why) listener_.Dropped(1, why);
    else if (gapBefore && !lastNotWhole_) listener_.Dropped(1, kMissing);
    // The pictures after it may be built on it, or on those lost whole in
    // the gap: they wait for the next key frame.
    if (why && needed) listener_.KeyDropped(why);
    else if (gapBefore) listener_.KeyDropped(kMissing);
    lastNotWhole_ = why != nullptr;
}

bool RtpPictures::Finish(Taken* out) {
    if (!unit_.open) return false;
    unit_.open = false;
    activity_ = utils::GetMonotonicTimeInMs();
    if (unit_.dropped) {
        // Told when it was dropped, unless it passed the cap: that one is
        // told now, with its size, and dropped whatever the limit does.
        if (unit_.oversized && listener_.Oversized(unit_.size, unit_.key)) {
            listener_.Dropped(1, kLarger);
            if (unit_.key) listener_.KeyDropped(kLarger);
        }
        unit_ = Unit();
        return false;
    }
    const UnitFacts& f = unit_.facts;
    // A unit of parameter sets alone goes on as it is: the pictures after
    // it may need them.
    const char* notWhole = f.startLost                 ? kStartLost
                           : f.damaged                 ? kUnreadable
                           : unit_.gap                 ? kMissing
                           : unit_.fragment            ? kEndLost
                           : !f.sliced && !f.hasSets   ? (f.foreign ? kOnlyH265 : kNoPicture)
                                                       : nullptr;
    // Filler or units of another codec are no picture another needs; a
    // picture not whole is one unless its slice says no other refers to it.
    const bool needed = notWhole && notWhole != kNoPicture && notWhole != kOnlyH265 && (f.key || f.reference);
    Count(unit_.gapBefore, notWhole, needed);
    // A picture kept without them: the units are what was passed over.
    if (f.foreign && !notWhole) listener_.SkippedUnits(f.foreign, kH265Unit);
    // A key frame without its parameter sets gets the SDP's, in the room before it.
    const size_t sets = f.key && !f.hasSps ? stream_.sets.size() : 0;
    const size_t size = unit_.size + sets;
    bool kept = !notWhole && (limit_.Takes(size) || listener_.Oversized(size, f.key));
    if (kept && !unit_.block) {
        listener_.Dropped(1, kNoMemory);
        if (f.key) listener_.KeyDropped(kNoMemory);
        kept = false;
    }
    if (kept) {
        const size_t kind = f.key || f.hasSets ? 1 : 0;
        recent_[kind] = std::max(unit_.size, recent_[kind] - recent_[kind] / 8);
        uint8_t* data = unit_.block.get() + stream_.sets.size() - sets;
        if (sets) std::memcpy(data, stream_.sets.data(), sets);
        // Its unit table: without room for it the frame is searched, as any other.
        const uint8_t* kept = nullptr;
        if (places_.Plain() && (!sets || setsPlain_)) {
            places_.Table(unit_.size, sets ? setUnits_ : std::vector<annexb::Unit>(), sets, &table_);
            kept = annexb::WriteUnitTable(data, size, unit_.end, table_.data(), table_.size());
        }
        // Without one, a head that says so, so that the FLV writer takes no
        // table left in reused memory nor looks into the next picture's bytes.
        if (!kept) kept = annexb::WriteNoUnitTable(data, size, unit_.end);
        pool_->Fit(unit_.block, size_t(kept - unit_.block.get()));
        out->kind = Taken::kPicture;
        out->data = data;
        out->size = size;
        out->block = std::move(unit_.block);
        out->facts = f;
        out->time = unit_.time;
    }
    unit_ = Unit();
    return kept;
}

void RtpPictures::AfterPacket() { reports_.Send(session_, activity_.load()); }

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
