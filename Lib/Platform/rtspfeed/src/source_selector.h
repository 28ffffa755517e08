// Which RTP datagrams of one medium over UDP are the camera's, among all
// that reach its port from the camera's address. Anyone on that host (or
// on the LAN, when the address is spoofed) can send there, and cameras
// themselves send from other ports than they say, change them behind a NAT
// and restart their encoders with a new source (SSRC). A source is the
// camera's by the strongest word there is for it:
// - the SETUP answer's: RTP from its server ports (or, when it names none,
//   of the ssrc it names), whatever source it names; an answer's ssrc the
//   camera does not send is said once;
// - PLAY's: a datagram whose number and time continue the medium's
//   RTP-Info (seq, rtptime), which a sender beside the camera must guess
//   (cameras that name numbers their packets do not continue are taken by
//   their run instead);
// - its run: a source on probation (as RFC 3550 A.1 keeps a new source) is
//   the camera's once kProbationRun of its datagrams ran in sequence,
//   numbers and times continuing, over ProbationMs() at least. Its datagrams
//   wait meanwhile (kHeld) and go on first when it is taken; when its run
//   breaks, when it falls silent or when another is taken they are
//   foreign.
// A source with a stronger word than the camera's takes its place at once.
// Otherwise a source taken is never displaced while it still sends: within
// QuietMs(), three of its longest recent steps between pictures, kSilenceMs
// at least (until its second picture, kLongestQuietMs for a source taken by
// either answer's word). Its port changes when datagrams of its source from
// another port continue its sequence and its own port has since fallen
// silent (a NAT that rebinds; they wait meanwhile, and are foreign once its
// port sends again); its source changes when a datagram from its port
// continues its sequence, or when kRestartRun of another source's datagrams
// ran in sequence from its port with nothing of the old source between (an
// encoder that restarted). Once it fell silent, any source may prove itself
// again. Everything else is foreign. Whichever source is taken, and why, is
// said once (Note), and so is each change, naming both.
// One thread (the session's reader); times are monotonic ms.
#pragma once

#include <algorithm>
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
    // What PLAY's answer says of the medium's first packet (its RTP-Info).
    struct PlayInfo {
        bool seqNamed = false, timeNamed = false;
        uint16_t seq = 0;
        uint32_t time = 0;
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
    static constexpr long long kLongestQuietMs = 180000;
    static constexpr int kPaceSteps = 5;       // the camera's steps between pictures kept
    // Over kProbationMs where the SETUP answer names the camera's ports
    // (the camera's first datagram from them takes its place at once), and
    // kShortProbationMs otherwise: what a source on probation holds goes on
    // at once when it is taken, and a second of pictures in a burst keeps
    // their own times downstream, where two do not.
    static constexpr long long kProbationMs = 2000;
    static constexpr long long kShortProbationMs = 1000;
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
    // Before the first datagram is judged.
    void SetPlayInfo(const PlayInfo& info) { play_ = info; }

    // `*candidate` is set for kHeld. Settled candidates (TakeSettled) may
    // come with any verdict.
    Verdict Judge(const Datagram& d, int* candidate) {
        Expire(d.ms);
        const Word word = WordOf(d);
        if (confirmed_) {
            if (d.ssrc == camera_.ssrc && d.port == camera_.port) {
                Take(d);
                return kCamera;
            }
            if (word > word_) {
                Confirm(d, word, " (source " + Hex(d.ssrc) + "), in place of port " + std::to_string(camera_.port) +
                                     " (source " + Hex(camera_.ssrc) + ")");
                return kCamera;
            }
            if (d.port == camera_.port && Continues(camera_, d)) {
                Say(d.port, ", of a new source");
                camera_.ssrc = d.ssrc;
                Take(d);
                return kCamera;
            }
            if (d.ssrc == camera_.ssrc && (Continues(camera_, d) || Extends(kMove, d)))
                return OnProbation(d, kMove, candidate);
            if (d.port == camera_.port) return OnProbation(d, kRestart, candidate);
            if (d.ms - camera_.lastMs < QuietMs()) return kForeign;
        }
        if (word != kByRun) {
            Confirm(d, word, confirmed_ ? ", after its source fell silent" : "");
            return kCamera;
        }
        return OnProbation(d, kRun, candidate);
    }

    // Candidates that fell silent are foreign; one of the camera's source
    // from another port is the camera's once its own port fell silent.
    void Expire(long long nowMs) {
        for (size_t i = 0; i < candidates_.size();) {
            if (nowMs - candidates_[i].lastMs >= kSilenceMs) Drop(i);
            else if (candidates_[i].kind == kMove && nowMs - camera_.lastMs >= QuietMs()) Move(i);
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
    // How long the camera's source may be quiet and still be sending.
    long long QuietMs() const {
        long long longest = 0;
        for (long long step : steps_) longest = std::max(longest, step);
        if (longest == 0) return word_ == kByRun ? kSilenceMs : kLongestQuietMs;
        return std::max(kSilenceMs, std::min(kLongestQuietMs, 3 * longest));
    }

private:
    // The word a source is the camera's by, weakest first.
    enum Word { kByRun, kByPlay, kBySetup };
    // What a candidate waits for: its run, a restart from the camera's
    // port, or the camera's port to fall silent.
    enum Kind { kRun, kRestart, kMove };
    struct Run {
        int id = 0;
        Kind kind = kRun;
        uint16_t port = 0;
        uint32_t ssrc = 0;
        uint16_t seq = 0;     // the highest number
        uint32_t time = 0;    // the latest time
        uint32_t firstTime = 0;
        long long firstMs = 0, lastMs = 0;
        int length = 0;       // datagrams in sequence
        size_t held = 0, heldBytes = 0;
    };

    Word WordOf(const Datagram& d) const {
        if (answer_.rtpPort || answer_.rtcpPort) {
            if (d.port == answer_.rtpPort || d.port == answer_.rtcpPort) return kBySetup;
        } else if (answer_.ssrcNamed && d.ssrc == answer_.ssrc) {
            return kBySetup;
        }
        if (play_.seqNamed && play_.timeNamed && !playTaken_) {
            const int ahead = int16_t(uint16_t(d.seq - play_.seq));
            if (ahead >= 0 && ahead <= kMaxGap && Near(d.time, play_.time)) return kByPlay;
        }
        return kByRun;
    }

    bool Near(uint32_t a, uint32_t b) const {
        return std::llabs(int64_t(int32_t(a - b))) <= int64_t(answer_.clockRate) * kMaxStepSeconds;
    }

    long long ProbationMs() const {
        return answer_.rtpPort || answer_.rtcpPort ? kProbationMs : kShortProbationMs;
    }

    // Whether `d` continues the run of a candidate of `kind` from its port and source.
    bool Extends(Kind kind, const Datagram& d) const {
        for (const Run& c : candidates_)
            if (c.kind == kind && c.port == d.port && c.ssrc == d.ssrc) return Continues(c, d);
        return false;
    }

    bool Continues(const Run& r, const Datagram& d) const {
        const int ahead = int16_t(uint16_t(d.seq - r.seq));
        return ahead >= 1 && ahead <= kMaxGap && Near(d.time, r.time);
    }

    void Take(const Datagram& d) {
        if (int16_t(uint16_t(d.seq - camera_.seq)) > 0) camera_.seq = d.seq;
        if (d.time != camera_.time) {
            // A picture begins: the steps between them are the camera's pace.
            steps_[nextStep_] = d.ms - pictureMs_;
            nextStep_ = (nextStep_ + 1) % kPaceSteps;
            pictureMs_ = d.ms;
        }
        camera_.time = d.time;
        camera_.lastMs = d.ms;
        // The camera sends: nobody else is taken meanwhile.
        Abandon();
    }

    // `d`'s source is the camera's by `word`; `change` says what it replaces.
    void Confirm(const Datagram& d, Word word, const std::string& change) {
        camera_ = Run();
        camera_.port = d.port;
        camera_.ssrc = d.ssrc;
        camera_.seq = d.seq;
        camera_.time = d.time;
        camera_.lastMs = pictureMs_ = d.ms;
        for (long long& step : steps_) step = 0;
        confirmed_ = true;
        word_ = word;
        if (word == kByPlay) playTaken_ = true;
        Abandon();
        std::string text = change;
        if (answer_.ssrcNamed && d.ssrc != answer_.ssrc && !wrongSsrcSaid_) {
            wrongSsrcSaid_ = true;
            text += ", of source " + Hex(d.ssrc) + " where its SETUP answer names " + Hex(answer_.ssrc);
        }
        if ((answer_.rtpPort || answer_.rtcpPort) && d.port != answer_.rtpPort && d.port != answer_.rtcpPort)
            text += ", not the ports " + std::to_string(answer_.rtpPort) + "-" + std::to_string(answer_.rtcpPort) +
                    " of its SETUP answer";
        if (word == kByPlay) {
            text += ", whose first datagram continues its PLAY answer's RTP-Info";
        } else if (word == kByRun) {
            text += ", in sequence for " + std::to_string(kProbationRun) + " datagrams over " +
                    std::to_string(ProbationMs() / 1000) + " s (" +
                    (play_.seqNamed && play_.timeNamed ? "none continued its PLAY answer's RTP-Info"
                                                       : "its answers named neither its port nor its first numbers") +
                    ")";
        } else if (!change.empty()) {
            text += answer_.rtpPort || answer_.rtcpPort ? ", from a port of its SETUP answer"
                                                        : ", of the source its SETUP answer names";
        }
        if (!text.empty()) Say(d.port, text);
    }

    Verdict OnProbation(const Datagram& d, Kind kind, int* candidate) {
        size_t i = 0;
        while (i < candidates_.size() && (candidates_[i].port != d.port || candidates_[i].ssrc != d.ssrc)) ++i;
        if (i < candidates_.size() && (candidates_[i].kind != kind || !Continues(candidates_[i], d))) {
            // Its run broke: it starts again from here (RFC 3550 A.1).
            Drop(i);
            i = candidates_.size();
        }
        if (i == candidates_.size()) {
            if (candidates_.size() >= kMaxCandidates) return kForeign;
            Run r;
            r.id = ++lastId_;
            r.kind = kind;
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
        if (kind == kMove && d.ms - camera_.lastMs >= QuietMs()) {
            Move(i);
            Take(d);
            return kCamera;
        }
        const bool run = kind == kRun && c.length >= kProbationRun && d.ms - c.firstMs >= ProbationMs();
        if ((run || (kind == kRestart && c.length >= kRestartRun)) && c.time != c.firstTime) {
            Settle(i);
            if (kind == kRestart) {
                Say(d.port, ", of a new source");
                camera_.ssrc = d.ssrc;
                camera_.seq = d.seq;
                Take(d);
            } else {
                Confirm(d, kByRun, confirmed_ ? ", after its source fell silent" : "");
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

    // Candidate i's datagrams are the camera's.
    void Settle(size_t i) {
        settled_.push_back(Settled{candidates_[i].id, true});
        heldTotal_ -= candidates_[i].heldBytes;
        candidates_.erase(candidates_.begin() + long(i));
    }

    // The camera's source comes from candidate i's port now.
    void Move(size_t i) {
        const Run c = candidates_[i];
        Settle(i);
        Say(c.port, ", was port " + std::to_string(camera_.port));
        camera_.port = c.port;
        if (int16_t(uint16_t(c.seq - camera_.seq)) > 0) camera_.seq = c.seq;
        camera_.time = c.time;
        camera_.lastMs = c.lastMs;
        Abandon();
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
    PlayInfo play_;
    bool playTaken_ = false;  // a source was taken by it: it names no other
    bool confirmed_ = false;
    Word word_ = kByRun;      // the camera's source's
    Run camera_;
    long long pictureMs_ = 0;  // when the camera's latest picture began
    long long steps_[kPaceSteps] = {};
    int nextStep_ = 0;
    std::vector<Run> candidates_;
    std::vector<Settled> settled_;
    std::vector<Note> notes_;
    int lastId_ = 0;
    size_t heldTotal_ = 0;
    bool wrongSsrcSaid_ = false;
};

}  // namespace rtspfeed
