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
const char kBadHeader[] = "a NAL unit header of it says temporal id 0";
const char kStartCode[] = "a NAL unit of it holds a start code (00 00 01)";
const char kOnlyOtherLayer[] = "its NAL units are of H.265 layers above the base";
const char kOtherLayer[] = "an H.265 NAL unit of a layer above the base";
// Video packets passed over.
const char kPacketAgain[] = "it came again, or after it was given up as lost";
const char kFarPacket[] = "its sequence number lies far from the camera's, and the next packet does not follow it";
const char kPictureAgain[] = "the camera sent its picture again, with the same RTP time";
const char kAfterMarker[] = "it came after its picture's marker bit, with the picture's RTP time";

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
      held_(kReorderPackets),
      setsPlain_(SetUnits(stream_.sets, &setUnits_)) {}

void RtpPictures::Abandon() { unit_ = Unit(); }

void RtpPictures::Cut(const char* why) {
    // A unit dropped as not whole was counted then; one past the cap is
    // counted at its end, which never comes, as is one still being written.
    if (unit_.open && !unit_.dropped) {
        Count(why, unit_.facts.key || unit_.facts.reference);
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
        // The packet that ended the unit before it, then those copied, in order.
        RtpHeader h;
        bool gap = false;
        if (pendingVideo_) {
            pendingVideo_ = false;
            if (Walk(pendingHeader_, pendingGap_, out)) return 0;
            continue;
        }
        if (NextReady(&h, &gap)) {
            if (Walk(h, gap, out)) return 0;
            continue;
        }
        if (pendingErr_ < 0) {
            if (goodbye_) {
                // A live stream has no normal end: the camera ended it,
                // within a picture it then never finished.
                ended_ = pendingErr_;
                Cut(kCutByGoodbye);
            }
            return pendingErr_;
        }
        if (afterPacket_) AfterPacket();
        afterPacket_ = false;
        // What was read did not end the unit, which began longer than
        // the session's time-out ago: its end is waited for no longer.
        if (unit_.open && !unit_.dropped && session_.LastMediaMs() - unit_.startMs > timeoutMs_ &&
            !session_.HoldsMore())
            GiveUp(kNoEnd, unit_.facts.key || unit_.facts.reference);
        InterleavedBuffer::Item it;
        // Packets held for a missing one wait for it kReorderWaitMs at most.
        session_.WaitUntil(heldCount_ ? missingSinceMs_ + kReorderWaitMs : 0);
        const int err = session_.TakePacket(&it);
        if (err == AVERROR(EAGAIN) && heldCount_) {
            Release();
            continue;
        }
        if (err < 0) {
            // The packets held for a missing one go on first: the pictures
            // whole among them are handed on.
            Release();
            pendingErr_ = err;
            continue;
        }
        afterPacket_ = true;
        // More of a unit is waited for.
        const long long now = session_.LastMediaMs();
        if (unit_.open && activity_.load(std::memory_order_relaxed) != now) activity_ = now;
        if (it.channel == stream_.channel) {
            if (!ParseRtp(it.data, it.size, &h)) {
                if (it.fresh) session_.CountBadRtp();
                continue;
            }
            // Each packet counts once in the reports.
            reports_.Saw(h);
            if (Order(h, it.data, it.size, now, &gap) && Walk(h, gap, out)) return 0;
            continue;
        }
        if (it.channel == stream_.channel + 1) {
            uint32_t sender = 0;
            const bool known = session_.SsrcOf(stream_.channel, &sender);
            const RtcpFacts rtcp = ReadRtcp(it.data, it.size, known, sender);
            if (!rtcp.valid) {
                if (it.fresh) session_.CountBadRtcp();
            } else if (rtcp.goodbye) {
                // What the camera sent before it goes on first.
                Release();
                goodbye_ = true;
                pendingErr_ = AVERROR(ECONNRESET);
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

bool RtpPictures::Order(const RtpHeader& h, const uint8_t* data, size_t size, long long nowMs, bool* gap) {
    *gap = false;
    bool newSource = false;
    if (sequenced_ && h.ssrc != ssrc_) {
        // Another source the session took: a sequence of its own.
        Release();
        sequenced_ = false;
        newSource = true;
    }
    // A packet far from the sequence that the next does not follow is passed over.
    const bool confirms = farHeld_ && h.seq == uint16_t(farSeq_ + 1);
    if (farHeld_ && !confirms) {
        farHeld_ = false;
        listener_.SkippedUnits(1, kFarPacket);
    }
    // Walked now, in place, unless copies wait before it.
    const auto walk = [&](bool g) {
        expected_ = uint16_t(h.seq + 1);
        if (ready_.empty()) {
            *gap = g;
            return true;
        }
        ready_.push_back(Ready{std::vector<uint8_t>(data, data + size), g});
        return false;
    };
    if (!sequenced_) {
        sequenced_ = true;
        ssrc_ = h.ssrc;
        return walk(newSource);
    }
    const int d = int16_t(uint16_t(h.seq - expected_));
    if (d == 0) {
        if (heldCount_) missingSinceMs_ = nowMs;
        return walk(false);
    }
    if (d > 0 && d < kReorderPackets) {
        Held& slot = held_[h.seq % kReorderPackets];
        if (slot.present) {
            listener_.SkippedUnits(1, kPacketAgain);
            return false;
        }
        if (heldCount_ == 0) missingSinceMs_ = nowMs;
        slot.present = true;
        slot.seq = h.seq;
        slot.bytes.assign(data, data + size);
        ++heldCount_;
        if (nowMs - missingSinceMs_ >= kReorderWaitMs) Release();
        return false;
    }
    if (d < 0 && d >= -kMisorder) {
        listener_.SkippedUnits(1, kPacketAgain);
        return false;
    }
    if (d > 0 && d < kDropout) {
        // Too many lost to wait for: what is held goes on, and this after a
        // gap unless it follows the last of them.
        Release();
        return walk(h.seq != expected_);
    }
    // Far from the sequence: a new one when the next packet follows it.
    if (confirms) {
        farHeld_ = false;
        Release();
        ready_.push_back(Ready{std::move(far_), true});
        return walk(false);
    }
    farHeld_ = true;
    farSeq_ = h.seq;
    far_.assign(data, data + size);
    return false;
}

void RtpPictures::Release() {
    if (farHeld_) {
        farHeld_ = false;
        listener_.SkippedUnits(1, kFarPacket);
    }
    bool gap = false;
    for (int i = 0; i < kReorderPackets && heldCount_; ++i) {
        const uint16_t seq = uint16_t(expected_ + i);
        Held& slot = held_[seq % kReorderPackets];
        if (!slot.present || slot.seq != seq) {
            gap = true;
            continue;
        }
        ready_.push_back(Ready{std::move(slot.bytes), gap});
        slot.bytes.clear();
        slot.present = false;
        --heldCount_;
        gap = false;
        if (heldCount_ == 0) expected_ = uint16_t(seq + 1);
    }
}

bool RtpPictures::NextReady(RtpHeader* h, bool* gap) {
    for (;;) {
        if (!ready_.empty()) {
            current_.swap(ready_.front().bytes);
            *gap = ready_.front().gap;
            ready_.pop_front();
        } else if (heldCount_) {
            Held& slot = held_[expected_ % kReorderPackets];
            if (!slot.present || slot.seq != expected_) return false;
            current_.swap(slot.bytes);
            slot.present = false;
            --heldCount_;
            expected_ = uint16_t(expected_ + 1);
            *gap = false;
        } else {
            return false;
        }
        if (ParseRtp(current_.data(), current_.size(), h)) return true;
    }
}

bool RtpPictures::Walk(const RtpHeader& h, bool gap, Taken* out) {
    // A camera that sets no marker: the unit ended before this packet, and
    // lacks its end when packets went missing before it.
    if (unit_.open && h.time != unit_.time) {
        if (gap) unit_.gap = true;
        if (Finish(out)) {
            pendingVideo_ = true;
            pendingHeader_ = h;
            pendingGap_ = gap;
            return true;
        }
    }
    if (!unit_.open && endedAtMarker_ && h.time == lastTime_) {
        AfterEnd(h);
        return false;
    }
    if (!unit_.open) Begin(h, gap);
    else if (gap) unit_.gap = true;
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
    // The marker ends a picture: not within a fragmented unit, nor before
    // its first slice (a marker on every packet).
    const UnitFacts& f = unit_.facts;
    if (!h.marker || unit_.fragment || !markerTrusted_ || !(unit_.dropped || f.sliced || f.damaged)) return false;
    const bool kept = Finish(out);
    endedAtMarker_ = true;
    return kept;
}

void RtpPictures::AfterEnd(const RtpHeader& h) {
    if (!afterEnd_) {
        // The first packet says which: the picture sent again begins an
        // access unit; one that goes on with it says the marker came early.
        struct NoOut {
            void Start(const uint8_t*, size_t) {}
            void Add(const uint8_t*, size_t) {}
        } none;
        UnitFacts facts;
        bool fragment = false;
        WalkPayload(stream_.codec, h.payload, h.size, &fragment, &facts, none);
        afterEnd_ = true;
        afterEndAgain_ = facts.begun && facts.beginsAccessUnit;
        // More of its slices, or of a fragmented one: the marker came early.
        // Filler and the like after the picture's end end nothing.
        if (!afterEndAgain_ && (!facts.begun || facts.sliced)) markerTrusted_ = false;
    }
    listener_.SkippedUnits(1, afterEndAgain_ ? kPictureAgain : kAfterMarker);
}

void RtpPictures::Begin(const RtpHeader& h, bool gap) {
    unit_ = Unit();
    unit_.open = true;
    unit_.time = h.time;
    unit_.gapBefore = gap;
    unit_.lostBefore = gap ? LostBefore(h.time) : 0;
    // The camera's frame step, from pictures in sequence.
    if (timed_ && !gap) {
        const int64_t step = int32_t(h.time - lastTime_);
        if (step < 0) reordered_ = true;
        else if (step > 0) step_ = step;
    }
    timed_ = true;
    lastTime_ = h.time;
    endedAtMarker_ = afterEnd_ = false;
    unit_.startMs = session_.LastMediaMs();
    activity_ = unit_.startMs;
    places_.Clear();
}

int64_t RtpPictures::LostBefore(uint32_t time) const {
    if (!timed_ || step_ <= 0 || reordered_) return -1;
    const int64_t span = int32_t(time - lastTime_);
    if (span < 0 || span > 60 * int64_t(stream_.clockRate)) return -1;
    return std::max<int64_t>(0, (span + step_ / 2) / step_ - 1);
}

// Dropped before it is told: a listener that throws does not have it told twice.
void RtpPictures::GiveUp(const char* why, bool needed) {
    unit_.dropped = true;
    unit_.block.reset();
    unit_.at = unit_.end = nullptr;
    Count(why, needed);
}

void RtpPictures::PassOver() {
    unit_.dropped = unit_.oversized = true;
    unit_.block.reset();
    unit_.at = unit_.end = nullptr;
    Count(nullptr, false);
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

void RtpPictures::Count(const char* why, bool needed) {
    // The pictures lost whole in the gap before it, once; where the RTP
    // times cannot say, one, unless a picture beside the gap was dropped,
    // which the gap explains. They, or a dropped one, may be what the
    // pictures after them are built on: those wait for the next key frame.
    if (unit_.gapBefore && !unit_.lostCounted) {
        unit_.lostCounted = true;
        const int64_t lost = unit_.lostBefore >= 0 ? unit_.lostBefore : (why || lastNotWhole_ ? 0 : 1);
        if (lost > 0) {
            listener_.Dropped(uint64_t(lost), kMissing);
            listener_.KeyDropped(kMissing);
        }
    }
    if (why) listener_.Dropped(1, why);
    if (why && needed) listener_.KeyDropped(why);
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
    // After a gap its first units may have gone in it: it is whole only
    // when what came first may begin an access unit.
    const char* notWhole = f.startLost                                   ? kStartLost
                           : f.badHeader                                 ? kBadHeader
                           : f.damaged                                   ? kUnreadable
                           : unit_.gap                                   ? kMissing
                           : unit_.fragment || f.endLost                 ? kEndLost
                           : unit_.gapBefore && !f.beginsAccessUnit      ? kStartLost
                           : places_.StartCodeWithin()                   ? kStartCode
                           : !f.sliced && !f.hasSets                     ? (f.foreign      ? kOnlyH265
                                                                            : f.otherLayer ? kOnlyOtherLayer
                                                                                           : kNoPicture)
                                                                         : nullptr;
    // Filler or units of another codec or layer are no picture another
    // needs; a picture not whole is one unless its slice says no other
    // refers to it.
    const bool needed = notWhole && notWhole != kNoPicture && notWhole != kOnlyH265 && notWhole != kOnlyOtherLayer &&
                        (f.key || f.reference);
    Count(notWhole, needed);
    // A picture kept without them: the units are what was passed over.
    if (f.foreign && !notWhole) listener_.SkippedUnits(f.foreign, kH265Unit);
    if (f.otherLayer && !notWhole) listener_.SkippedUnits(f.otherLayer, kOtherLayer);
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
