// Which RTP datagrams of one medium over UDP are the camera's, among all
// that reach its port from the camera's address. Anyone on that host (or
// on the LAN, when the address is spoofed) can send there, and cameras
// themselves send from other ports than they say, change them behind a NAT
// and restart their encoders with a new source (SSRC). The rules:
// - The SETUP answer comes first: RTP from its server ports (or, when it
//   names none, of the ssrc it names) is the camera's at once, whatever
//   source it names; an answer's ssrc the camera does not send is said once.
// - Any other source is on probation (as RFC 3550 A.1 keeps a new source):
//   it is the camera's only once kProbationRun of its datagrams ran in
//   sequence, numbers and times continuing, over kProbationMs at least.
//   Its datagrams wait meanwhile (kHeld) and go on first when it is taken;
//   when its run breaks, when it falls silent or when another is taken
//   they are foreign.
// - A source once taken is never displaced while it still sends (within
//   kSilenceMs). Its port changes when a datagram of its source from
//   another port continues its sequence (a NAT that rebinds); its source
//   changes when a datagram from its port continues its sequence, or when
//   kRestartRun of another source's datagrams ran in sequence from its port
//   with nothing of the old source between (an encoder that restarted).
//   Once it fell silent, any source may prove itself again.
// - Everything else is foreign.
// One thread (the session's reader); times are monotonic ms.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace rtspfeed {

class SourceSelector {
public:
    // What the SETUP answer says of the medium's source.
    struct Answer {
        bool ssrcNamed = false;
        uint32_t ssrc = 0;
        uint16_t rtpPort = 0, rtcpPort = 0;  // server_port; 0: not given
        uint32_t clockRate = 90000;          // the medium's RTP clock (its rtpmap)
    };
    // An RTP datagram from the camera's address: the port it came from, its
    // header's source, number and time, and when it came.
    struct Datagram {
        uint16_t port = 0;
        uint32_t ssrc = 0;
        uint16_t seq = 0;
        uint32_t time = 0;
        long long ms = 0;
        size_t bytes = 0;
    };
    enum Verdict { kCamera, kForeign, kHeld };
    // The datagrams held for `candidate` are the camera's (passed on before
    // the one just judged, in the order they came) or foreign.
    struct Settled {
        int candidate;
        bool camera;
    };
    // A change of the camera's source for the log: the port its datagrams
    // now come from, and what it says after "from address:port".
    struct Note {
        uint16_t port;
        std::string text;
    };

    static constexpr long long kSilenceMs = 2000;
    static constexpr long long kProbationMs = 2000;
    static constexpr int kProbationRun = 16;
    static constexpr int kRestartRun = 4;
    static constexpr int kMaxGap = 16;          // numbers ahead that still continue a sequence
    static constexpr int kMaxStepSeconds = 5;   // and the RTP time, either way
    static constexpr size_t kMaxCandidates = 4;
    // What candidates hold at most: datagrams and bytes each, bytes all of
    // them; one that would hold more is foreign.
    static constexpr size_t kMaxHeld = 8192;
    static constexpr size_t kMaxHeldBytes = size_t(8) << 20;
    static constexpr size_t kMaxHeldTotal = size_t(16) << 20;

    explicit SourceSelector(const Answer& answer) : answer_(answer) {
        if (answer_.clockRate == 0) answer_.clockRate = 90000;
    }

    // `*candidate` is set for kHeld. Settled candidates (TakeSettled) may
    // come with any verdict.
    Verdict Judge(const Datagram& d, int* candidate) {
        Expire(d.ms);
        if (confirmed_) {
            if (d.ssrc == camera_.ssrc && d.port == camera_.port) {
                Take(d);
                return kCamera;
            }
            if ((d.ssrc == camera_.ssrc || d.port == camera_.port) && Continues(camera_, d)) {
                Say(d.port, d.ssrc == camera_.ssrc ? ", was port " + std::to_string(camera_.port)
                                                   : ", of a new source");
                camera_.port = d.port;
                camera_.ssrc = d.ssrc;
                Take(d);
                return kCamera;
            }
            if (d.port == camera_.port) return OnProbation(d, kRestartRun, 0, candidate);
            if (d.ms - camera_.lastMs < kSilenceMs) return kForeign;
        }
        if (Named(d)) {
            Confirm(d, answer_.rtpPort || answer_.rtcpPort ? ", from a port of its SETUP answer" : "");
            return kCamera;
        }
        return OnProbation(d, kProbationRun, kProbationMs, candidate);
    }

    // Candidates that fell silent are foreign.
    void Expire(long long nowMs) {
        for (size_t i = 0; i < candidates_.size();) {
            if (nowMs - candidates_[i].lastMs >= kSilenceMs) Drop(i);
            else ++i;
        }
    }
    // The session ends: whatever waits is foreign.
    void Abandon() {
        while (!candidates_.empty()) Drop(0);
    }

    std::vector<Settled> TakeSettled() {
        std::vector<Settled> s;
        s.swap(settled_);
        return s;
    }
    std::vector<Note> TakeNotes() {
        std::vector<Note> n;
        n.swap(notes_);
        return n;
    }

    bool Confirmed() const { return confirmed_; }
    uint32_t Ssrc() const { return camera_.ssrc; }
    uint16_t Port() const { return camera_.port; }
    const Answer& GivenAnswer() const { return answer_; }

private:
    struct Run {
        int id = 0;
        uint16_t port = 0;
        uint32_t ssrc = 0;
        uint16_t seq = 0;     // the highest number
        uint32_t time = 0;    // the latest time
        uint32_t firstTime = 0;
        long long firstMs = 0, lastMs = 0;
        int length = 0;       // datagrams in sequence
        size_t held = 0, heldBytes = 0;
    };

    bool Named(const Datagram& d) const {
        if (answer_.rtpPort || answer_.rtcpPort) return d.port == answer_.rtpPort || d.port == answer_.rtcpPort;
        return answer_.ssrcNamed && d.ssrc == answer_.ssrc;
    }

    bool Continues(const Run& r, const Datagram& d) const {
        const int ahead = int16_t(uint16_t(d.seq - r.seq));
        const long long step = std::llabs(int64_t(int32_t(d.time - r.time)));
        return ahead >= 1 && ahead <= kMaxGap && step <= int64_t(answer_.clockRate) * kMaxStepSeconds;
    }

    void Take(const Datagram& d) {
        if (int16_t(uint16_t(d.seq - camera_.seq)) > 0) camera_.seq = d.seq;
        camera_.time = d.time;
        camera_.lastMs = d.ms;
        // The camera sends: nobody else is taken meanwhile.
        Abandon();
    }

    void Confirm(const Datagram& d, const std::string& why) {
        camera_ = Run();
        camera_.port = d.port;
        camera_.ssrc = d.ssrc;
        camera_.seq = d.seq;
        camera_.time = d.time;
        camera_.lastMs = d.ms;
        const bool first = !confirmed_;
        confirmed_ = true;
        Abandon();
        std::string text = first ? std::string() : ", after its source fell silent";
        if (answer_.ssrcNamed && d.ssrc != answer_.ssrc && !wrongSsrcSaid_) {
            wrongSsrcSaid_ = true;
            text += ", of source " + Hex(d.ssrc) + " where its SETUP answer names " + Hex(answer_.ssrc);
        }
        if ((answer_.rtpPort || answer_.rtcpPort) && d.port != answer_.rtpPort && d.port != answer_.rtcpPort)
            text += ", not the ports " + std::to_string(answer_.rtpPort) + "-" + std::to_string(answer_.rtcpPort) +
                    " of its SETUP answer";
        if (!text.empty()) Say(d.port, text + why);
    }

    Verdict OnProbation(const Datagram& d, int run, long long span, int* candidate) {
        size_t i = 0;
        while (i < candidates_.size() && (candidates_[i].port != d.port || candidates_[i].ssrc != d.ssrc)) ++i;
        if (i < candidates_.size() && !Continues(candidates_[i], d)) {
            // Its run broke: it starts again from here (RFC 3550 A.1).
            Drop(i);
            i = candidates_.size();
        }
        if (i == candidates_.size()) {
            if (candidates_.size() >= kMaxCandidates) return kForeign;
            Run r;
            r.id = ++lastId_;
            r.port = d.port;
            r.ssrc = d.ssrc;
            r.seq = d.seq;
            r.time = r.firstTime = d.time;
            r.firstMs = d.ms;
            candidates_.push_back(r);
        }
        Run& c = candidates_[i];
        c.seq = d.seq;
        c.time = d.time;
        c.lastMs = d.ms;
        ++c.length;
        if (c.length >= run && d.ms - c.firstMs >= span && c.time != c.firstTime) {
            settled_.push_back(Settled{c.id, true});
            const std::string why = run == kRestartRun
                                        ? ", of a new source"
                                        : ", in sequence for " + std::to_string(c.length) + " datagrams";
            heldTotal_ -= c.heldBytes;
            candidates_.erase(candidates_.begin() + long(i));
            if (run == kRestartRun && confirmed_) {
                Say(d.port, why);
                camera_.ssrc = d.ssrc;
                camera_.seq = d.seq;
                camera_.time = d.time;
                camera_.lastMs = d.ms;
                Abandon();
            } else {
                Confirm(d, why);
            }
            return kCamera;
        }
        if (c.held >= kMaxHeld || c.heldBytes + d.bytes > kMaxHeldBytes || heldTotal_ + d.bytes > kMaxHeldTotal) {
            Drop(i);
            return kForeign;
        }
        ++c.held;
        c.heldBytes += d.bytes;
        heldTotal_ += d.bytes;
        *candidate = c.id;
        return kHeld;
    }

    void Drop(size_t i) {
        heldTotal_ -= candidates_[i].heldBytes;
        settled_.push_back(Settled{candidates_[i].id, false});
        candidates_.erase(candidates_.begin() + long(i));
    }

    void Say(uint16_t port, const std::string& text) { notes_.push_back(Note{port, text}); }

    static std::string Hex(uint32_t v) {
        static const char digits[] = "0123456789abcdef";
        std::string s(8, '0');
        for (int k = 7; k >= 0; --k, v >>= 4) s[size_t(k)] = digits[v & 15];
        return s;
    }

    Answer answer_;
    bool confirmed_ = false;
    Run camera_;
    std::vector<Run> candidates_;
    std::vector<Settled> settled_;
    std::vector<Note> notes_;
    int lastId_ = 0;
    size_t heldTotal_ = 0;
    bool wrongSsrcSaid_ = false;
};

}  // namespace rtspfeed
