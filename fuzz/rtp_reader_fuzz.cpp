// The RTP reader's fuzzer: traces of the reader's corpus, changed as a
// network or a broken camera changes them (packets dropped, repeated,
// swapped, split into fragments or packed into aggregates, cut short, bits
// flipped in payloads and headers, sequence numbers, times, markers and
// SSRCs changed, fragmented units cut), held to GStreamer's and
// libavformat's depayloaders by the differential harness (differential.h)
// over a real socket. Each case is a window of a trace, its changes and
// then a clean tail: a key frame of the camera's and the two pictures
// after it, each with an SEI of its own; once the second is handed on,
// everything before it came.
//
// KV_RTP_FUZZ_SEED sets the seed (each case's follows from it and its
// number), KV_RTP_FUZZ_CASES the number of cases (24 by default) and
// KV_RTP_FUZZ_SECONDS the time they may take (50 s by default); the run
// stops at whichever comes first. A case that fails is written as a trace
// (with its .fmtp) for the corpus, and named with its seed.
#include "differential.h"

#include <chrono>
#include <cstdlib>

namespace {

using namespace rtpdiff;

long long EnvNumber(const char* name, long long fallback) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return fallback;
    char* end = nullptr;
    const long long n = std::strtoll(v, &end, 10);
    if (*end != '\0' || n < 0) throw std::invalid_argument(std::string(name) + ": not a number: " + v);
    return n;
}

void SetSeq(Bytes& p, uint16_t seq) {
    p[2] = uint8_t(seq >> 8);
    p[3] = uint8_t(seq);
}
void SetTime(Bytes& p, uint32_t time) {
    for (int i = 0; i < 4; ++i) p[4 + i] = uint8_t(time >> (24 - 8 * i));
}
bool Marker(const Bytes& p) { return (p[1] & 0x80) != 0; }
void SetMarker(Bytes& p, bool on) { p[1] = uint8_t(on ? p[1] | 0x80 : p[1] & 0x7f); }

// Where a packet's payload begins (after CSRCs and the header extension);
// its size when there is none.
size_t PayloadAt(const Bytes& p) {
    if (p.size() < 12) return p.size();
    size_t at = 12 + 4 * size_t(p[0] & 0x0f);
    if ((p[0] & 0x10) && at + 4 <= p.size()) at += 4 + 4 * (size_t(p[at + 2]) << 8 | p[at + 3]);
    return std::min(at, p.size());
}

enum class Kind { kNone, kSingle, kAggregate, kFragment };

struct Codec {
    VideoCodec codec;
    size_t head() const { return codec == VideoCodec::kH264 ? 1 : 2; }
    int Type(const uint8_t* nal) const { return codec == VideoCodec::kH264 ? (nal[0] & 0x1f) : ((nal[0] >> 1) & 0x3f); }
    Kind KindOf(const Bytes& p) const {
        const size_t at = PayloadAt(p);
        if (p.size() < at + head() + 1) return Kind::kNone;
        const int t = Type(&p[at]);
        if (codec == VideoCodec::kH264) {
            if (t >= 1 && t <= 23) return Kind::kSingle;
            return t == 24 ? Kind::kAggregate : t == 28 ? Kind::kFragment : Kind::kNone;
        }
        if (t < 48) return Kind::kSingle;
        return t == 48 ? Kind::kAggregate : t == 49 ? Kind::kFragment : Kind::kNone;
    }
    // A fragment's S and E bits are in this byte of the payload.
    size_t FuByte() const { return codec == VideoCodec::kH264 ? 1 : 2; }
    bool Key(int type) const { return codec == VideoCodec::kH264 ? type == 5 : type >= 16 && type <= 21; }
    // The FU header bytes of a fragment of unit `nal`.
    Bytes FuHead(const uint8_t* nal) const {
        if (codec == VideoCodec::kH264) return {uint8_t((nal[0] & 0xe0) | 28), uint8_t(nal[0] & 0x1f)};
        return {uint8_t((nal[0] & 0x81) | (49 << 1)), nal[1], uint8_t((nal[0] >> 1) & 0x3f)};
    }
    // An aggregate's payload header for units of the first's header.
    Bytes AggregateHead(const uint8_t* nal) const {
        if (codec == VideoCodec::kH264) return {uint8_t((nal[0] & 0x60) | 24)};
        return {uint8_t(48 << 1), uint8_t(nal[1] & 0x07)};
    }
    // An SEI (user data unregistered) whose payload ends with `tag`.
    Bytes Sei(uint32_t tag) const {
        Bytes sei = codec == VideoCodec::kH264 ? Bytes{0x06} : Bytes{0x4e, 0x01};
        sei.insert(sei.end(), {0x05, 20});
        for (int i = 0; i < 16; ++i) sei.push_back(uint8_t(0x4b + i));  // the UUID: no zero byte
        for (int i = 0; i < 4; ++i) sei.push_back(uint8_t(0x80 | ((tag >> (7 * i)) & 0x7f)));
        sei.push_back(0x80);
        return sei;
    }
};

// The units of an aggregate's payload.
std::vector<Bytes> Aggregated(const Codec& c, const Bytes& p) {
    std::vector<Bytes> units;
    for (size_t at = PayloadAt(p) + c.head(); at + 2 <= p.size();) {
        const size_t n = size_t(p[at]) << 8 | p[at + 1];
        if (n == 0 || at + 2 + n > p.size()) break;
        units.emplace_back(p.begin() + long(at + 2), p.begin() + long(at + 2 + n));
        at += 2 + n;
    }
    return units;
}

// The first parameter set of each kind the packets carry, in the order
// they go before a key frame.
Units ParameterSets(const Codec& c, const std::vector<Bytes>& packets) {
    std::map<int, Bytes> sets;
    for (const Bytes& p : packets) {
        Units units;
        if (c.KindOf(p) == Kind::kSingle) units.emplace_back(p.begin() + long(PayloadAt(p)), p.end());
        else if (c.KindOf(p) == Kind::kAggregate) units = Aggregated(c, p);
        for (Bytes& u : units) {
            const int t = NalType(c.codec, u);
            if (c.codec == VideoCodec::kH264 ? t == 7 || t == 8 : t >= 32 && t <= 34) sets.emplace(t, std::move(u));
        }
    }
    Units out;
    for (auto& s : sets) out.push_back(std::move(s.second));
    return out;
}

Bytes WithPayload(const Bytes& p, const Bytes& payload) {
    Bytes out(p.begin(), p.begin() + long(PayloadAt(p)));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// The packets numbered after `seq` numbered `by` further on: one was put
// in or taken out.
void Renumber(std::vector<Bytes>& packets, uint16_t seq, int by) {
    for (Bytes& p : packets)
        if (p.size() >= 12 && int16_t(uint16_t(Seq(p) - seq)) > 0) SetSeq(p, uint16_t(Seq(p) + by));
}

// One trace's case: the window, changed, and the tail.
class Mutator {
public:
    Mutator(const Codec& c, std::mt19937& random) : c_(c), random_(random) {}

    // Changes the packets `count` times, only in ways a reader can tell
    // where `tellable` (packets lost, repeated, reordered, packed otherwise,
    // fragments cut); true when other changes were made (*renumbered:
    // sequence numbers or RTP times among them).
    bool Change(std::vector<Bytes>& p, int count, bool tellable, int* seqShift, bool* renumbered) {
        std::vector<int> changes;
        for (int k = 0; k < count; ++k) changes.push_back(int(random_() % (tellable ? 6 : 12)));
        // Packed otherwise first, then fragments cut, then the network:
        // what it loses or repeats is then what the camera sent.
        const auto rank = [](int what) { return what == 3 || what == 4 ? 0 : what == 5 ? 1 : 2; };
        if (tellable)
            std::stable_sort(changes.begin(), changes.end(), [&](int a, int b) { return rank(a) < rank(b); });
        bool touched = false;
        for (const int what : changes) {
            if (p.size() < 4) break;
            const size_t i = 1 + random_() % (p.size() - 1);
            if (what >= 6 && p[i].size() < 12) continue;
            switch (what) {
                case 0:
                    Note("drop", i);
                    p.erase(p.begin() + long(i));
                    break;
                case 1: {
                    const size_t to = std::min(p.size(), i + 1 + random_() % 4);
                    Note("repeat", i, to);
                    p.insert(p.begin() + long(to), p[i]);
                    break;
                }
                case 2: {
                    const size_t with = std::min(p.size() - 1, i + 1 + random_() % 3);
                    Note("swap", i, with);
                    std::swap(p[i], p[with]);
                    break;
                }
                case 3:
                    if (Split(p, i)) ++*seqShift;
                    break;
                case 4:
                    if (Aggregate(p, i)) --*seqShift;
                    break;
                case 5:
                    CutFragment(p, i, tellable);
                    break;
                case 6: {
                    const size_t n = random_() % p[i].size();
                    Note("truncate to " + std::to_string(n), i);
                    p[i].resize(n);
                    touched = true;
                    break;
                }
                case 7:
                case 8: {
                    // A bit of the payload, or of the RTP and payload headers
                    // but the RTP time: a picture's time changes whole below.
                    const size_t at = PayloadAt(p[i]);
                    const size_t span = what == 7 ? p[i].size() - at : std::min(p[i].size(), at + 3) - 4;
                    if (span == 0) break;
                    size_t byte = (what == 7 ? at : 0) + random_() % span;
                    if (what == 8 && byte >= 4) byte += 4;
                    const int bit = int(random_() % 8);
                    Note("flip bit " + std::to_string(bit) + " of byte " + std::to_string(byte), i);
                    p[i][byte] ^= uint8_t(1 << bit);
                    touched = true;
                    *renumbered = *renumbered || byte == 2 || byte == 3;
                    break;
                }
                case 9: {
                    static const int kSteps[] = {1, -1, 2, -3, 100, 3000, 30000, -30000};
                    const int step = kSteps[random_() % 8];
                    Note("sequence number " + std::to_string(step), i);
                    SetSeq(p[i], uint16_t(Seq(p[i]) + step));
                    touched = true;
                    *renumbered = true;
                    break;
                }
                case 10: {
                    // Another RTP time for a picture, all its packets: the
                    // picture before it's, or one of none.
                    if (p[i - 1].size() < 12) break;
                    const uint32_t was = Time(p[i]);
                    const uint32_t times[] = {Time(p[i - 1]), was + 1, was - 3600, was + 90000, uint32_t(random_())};
                    const uint32_t time = times[random_() % 5];
                    Note("time " + std::to_string(int64_t(time) - int64_t(was)), i);
                    for (Bytes& q : p)
                        if (q.size() >= 12 && Time(q) == was) SetTime(q, time);
                    touched = true;
                    *renumbered = true;
                    break;
                }
                case 11: {
                    if (p[i].size() < 12) break;
                    if (random_() % 2) {
                        Note("marker", i);
                        SetMarker(p[i], !Marker(p[i]));
                    } else {
                        // Another sender's SSRC, on a packet or a run of them.
                        const size_t n = 1 + random_() % 8;
                        Note("SSRC of " + std::to_string(n), i);
                        for (size_t j = i; j < std::min(p.size(), i + n); ++j)
                            if (p[j].size() >= 12) p[j][8] ^= 0x5a;
                    }
                    touched = true;
                    break;
                }
            }
        }
        return touched;
    }

    const std::string& Changes() const { return changes_; }

private:
    void Note(const std::string& what, size_t i, size_t j = SIZE_MAX) {
        changes_ += (changes_.empty() ? "" : ", ") + what + " at " + std::to_string(i) +
                    (j == SIZE_MAX ? "" : "/" + std::to_string(j));
    }
    Bytes Pack(const std::vector<Bytes>& units, Bytes head) {
        for (const Bytes& u : units) {
            Be16(head, uint32_t(u.size()));
            head.insert(head.end(), u.begin(), u.end());
        }
        return head;
    }
    // A single unit as two fragments, or a fragment as two.
    bool Split(std::vector<Bytes>& p, size_t i) {
        const Kind k = c_.KindOf(p[i]);
        const size_t at = PayloadAt(p[i]);
        Bytes first, second;
        if (k == Kind::kSingle && p[i].size() > at + c_.head() + 1) {
            const Bytes head = c_.FuHead(&p[i][at]);
            const size_t body = at + c_.head(), cut = body + 1 + random_() % (p[i].size() - body - 1);
            first = head;
            first.back() |= 0x80;
            first.insert(first.end(), p[i].begin() + long(body), p[i].begin() + long(cut));
            second = head;
            second.back() |= 0x40;
            second.insert(second.end(), p[i].begin() + long(cut), p[i].end());
        } else if (k == Kind::kFragment && p[i].size() > at + c_.head() + 2) {
            const size_t body = at + c_.head() + 1, cut = body + 1 + random_() % (p[i].size() - body - 1);
            const Bytes head(p[i].begin() + long(at), p[i].begin() + long(body));
            first = head;
            first.back() &= 0xbf;
            first.insert(first.end(), p[i].begin() + long(body), p[i].begin() + long(cut));
            second = head;
            second.back() &= 0x7f;
            second.insert(second.end(), p[i].begin() + long(cut), p[i].end());
        } else {
            return false;
        }
        Note("split", i);
        Bytes a = WithPayload(p[i], first), b = WithPayload(p[i], second);
        SetMarker(a, false);
        Renumber(p, Seq(a), 1);
        SetSeq(b, uint16_t(Seq(a) + 1));
        p[i] = a;
        p.insert(p.begin() + long(i + 1), b);
        return true;
    }
    // Two single units of a picture, next in number, in one aggregate (an
    // H.264 one alone in a STAP-A, where no such pair is there).
    bool Aggregate(std::vector<Bytes>& p, size_t i) {
        if (c_.KindOf(p[i]) != Kind::kSingle) return false;
        const size_t at = PayloadAt(p[i]);
        std::vector<Bytes> units = {Bytes(p[i].begin() + long(at), p[i].end())};
        const bool pair = i + 1 < p.size() && c_.KindOf(p[i + 1]) == Kind::kSingle && Time(p[i + 1]) == Time(p[i]) &&
                          Seq(p[i + 1]) == uint16_t(Seq(p[i]) + 1);
        if (pair) units.emplace_back(p[i + 1].begin() + long(PayloadAt(p[i + 1])), p[i + 1].end());
        else if (c_.codec == VideoCodec::kH265) return false;  // an AP holds two units or more
        Note(pair ? "aggregate" : "aggregate alone", i);
        Bytes q = WithPayload(p[i], Pack(units, c_.AggregateHead(units[0].data())));
        if (!pair) {
            p[i] = q;
            return false;
        }
        SetMarker(q, Marker(p[i + 1]));
        p[i] = q;
        p.erase(p.begin() + long(i + 1));
        Renumber(p, Seq(q), -1);
        return true;
    }
    // The first fragmented unit from i on loses its first or last fragment,
    // or (not `tellable`: two such may join two units into one that looks
    // whole) the bit that says which it is.
    void CutFragment(std::vector<Bytes>& p, size_t i, bool tellable) {
        for (; i < p.size(); ++i) {
            if (c_.KindOf(p[i]) != Kind::kFragment) continue;
            const size_t fu = PayloadAt(p[i]) + c_.FuByte();
            const bool start = (p[i][fu] & 0x80) != 0, end = (p[i][fu] & 0x40) != 0;
            if (!start && !end) continue;
            if (random_() % 2 || tellable) {
                Note(start ? "drop first fragment" : "drop last fragment", i);
                p.erase(p.begin() + long(i));
            } else {
                Note(start ? "clear fragment start" : "clear fragment end", i);
                p[i][fu] &= uint8_t(start ? 0x7f : 0xbf);
            }
            return;
        }
    }

    const Codec& c_;
    std::mt19937& random_;
    std::string changes_;
};

// The pictures as the camera made them: a crafted trace knows them; for a
// captured one, what the references make of it as it came.
std::map<Units, uint32_t> Truth(const Trace& t) {
    if (!t.truth.empty()) return t.truth;
    std::map<Units, uint32_t> truth;
    const References refs = ReferencesOf(t);
    for (const Reference* r : {&refs.gst, &refs.lavf})
        for (const auto& p : *r) truth.emplace(p.second, p.first);
    return truth;
}

// The tail: a key frame of the camera's (of `truth`, by RTP time from
// `first` on) with the parameter sets `sets`, and the two pictures after
// it, each with an SEI of its own (*sentinel: the second's, which the
// third's first packet ends where markers cannot be trusted), packed as a
// camera packs them and numbered and timed from the packet `after` on.
// *last: the third picture, which may still be on its way once the second
// came, and its RTP time.
std::vector<Bytes> Tail(const Codec& c, const std::map<Units, uint32_t>& truth, uint32_t first, const Units& sets,
                        const Bytes& after, uint32_t tag, Bytes* sentinel, std::pair<Units, uint32_t>* last) {
    std::vector<std::pair<uint32_t, const Units*>> pictures;
    for (const auto& p : truth) pictures.emplace_back(p.second - first, &p.first);
    std::sort(pictures.begin(), pictures.end());
    const auto key = [&](const Units& units) {
        return std::any_of(units.begin(), units.end(), [&](const Bytes& u) { return c.Key(NalType(c.codec, u)); });
    };
    size_t k = 0;
    while (k + 2 < pictures.size() && (!key(*pictures[k].second) || pictures[k + 1].first == pictures[k].first ||
                                       pictures[k + 2].first == pictures[k + 1].first))
        ++k;
    if (k + 2 >= pictures.size()) throw std::runtime_error("Tail: the trace holds no key frame with pictures after it");
    uint32_t step = pictures[k + 1].first - pictures[k].first;
    if (step > 90000) step = 3600;
    *sentinel = c.Sei(tag + 1);
    const uint32_t ssrc = uint32_t(after[8]) << 24 | uint32_t(after[9]) << 16 | uint32_t(after[10]) << 8 | after[11];
    std::vector<Bytes> tail;
    uint16_t seq = uint16_t(Seq(after) + 1);
    for (int n = 0; n < 3; ++n) {
        Units units = *pictures[k + size_t(n)].second;
        const auto slice = std::find_if(units.begin(), units.end(), [&](const Bytes& u) { return IsSlice(c.codec, u); });
        units.insert(slice, n == 1 ? *sentinel : c.Sei(tag + uint32_t(n)));
        if (n == 0) units.insert(units.begin(), sets.begin(), sets.end());
        const std::vector<Bytes> payloads = Payloads(c.codec, units);
        const uint32_t time = Time(after) + step * uint32_t(n + 1);
        for (size_t i = 0; i < payloads.size(); ++i)
            tail.push_back(Rtp(seq++, time, i + 1 == payloads.size(), payloads[i], ssrc));
        if (n == 2) *last = {units, time};
    }
    return tail;
}

// A case of trace `from`: a window of its pictures, changed, then the tail
// (*sentinel and *last as Tail says).
Trace Fuzzed(const Trace& from, const std::map<Units, uint32_t>& truth, std::mt19937& random, bool tellable,
             std::string* changes, Bytes* sentinel, std::pair<Units, uint32_t>* last) {
    const Codec c{from.codec};
    Trace t;
    t.codec = from.codec;
    t.fmtp = from.fmtp;
    // The window: the trace's packets up to the marker of a picture.
    const size_t pictures = 8 + random() % 40;
    size_t end = 0;
    for (size_t seen = 0; end < from.packets.size() && seen < pictures; ++end) seen += Marker(from.packets[end]);
    t.packets.assign(from.packets.begin(), from.packets.begin() + long(end));
    const std::vector<Bytes> window = InOrder(t.packets);
    Mutator m(c, random);
    int seqShift = 0;
    bool renumbered = false;
    t.intact = !m.Change(t.packets, int(1 + random() % 4), tellable, &seqShift, &renumbered);
    t.numbered = !renumbered;
    Bytes after = window.back();
    SetSeq(after, uint16_t(Seq(after) + seqShift));
    const std::vector<Bytes> tail = Tail(c, truth, Time(InOrder(from.packets).front()),
                                         ParameterSets(c, from.packets), after, random(), sentinel, last);
    t.packets.insert(t.packets.end(), tail.begin(), tail.end());
    if (!from.delaysMs.empty()) {
        // A slow camera's pause before each picture's first packet; short
        // enough that a packet the network holds back past a few of them
        // is still in time to be put back in its place.
        const uint32_t first = Time(t.packets[0]);
        uint32_t latest = 0;
        t.delaysMs.assign(t.packets.size(), 0);
        for (size_t i = 1; i < t.packets.size(); ++i) {
            if (t.packets[i].size() < 12 || int32_t(Time(t.packets[i]) - first - latest) <= 0) continue;
            latest = Time(t.packets[i]) - first;
            t.delaysMs[i] = 100;
        }
    }
    *changes = m.Changes();
    return t;
}

TEST(RtpReaderFuzz, GivenCorpusTracesChangedAsNetworksAndCamerasChangeThem_ThenOursHoldsToBothReferences) {
    const uint32_t seed = uint32_t(EnvNumber("KV_RTP_FUZZ_SEED", 20270103));
    const long long cases = EnvNumber("KV_RTP_FUZZ_CASES", 24);
    const auto budget = std::chrono::seconds(EnvNumber("KV_RTP_FUZZ_SECONDS", 50));
    const std::vector<Trace> corpus = Corpus();
    std::map<size_t, std::map<Units, uint32_t>> truths;
    const auto start = std::chrono::steady_clock::now();
    long long ran = 0;
    std::vector<std::string> findings;
    const auto failures = [] {
        return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    };
    for (; ran < cases && std::chrono::steady_clock::now() - start < budget; ++ran) {
        const uint32_t caseSeed = seed + uint32_t(ran) * 7919u;
        std::mt19937 random(caseSeed);
        const size_t which = random() % corpus.size();
        const Trace& from = corpus[which];
        if (!truths.count(which)) truths[which] = Truth(from);
        std::string changes;
        Bytes sentinel;
        const bool tellable = random() % 2 == 0;
        std::pair<Units, uint32_t> last;
        Trace t = Fuzzed(from, truths[which], random, tellable, &changes, &sentinel, &last);
        t.truth = truths[which];
        t.truth.insert(last);
        t.name = "fuzz_" + std::to_string(caseSeed) + "_" + from.name.substr(0, from.name.find('.'));
        const Delivery d{random() % 2 == 1, caseSeed, false};
        const std::string what = t.name + " (" + changes + ") over " + (d.udp ? "UDP" : "TCP");
        SCOPED_TRACE(what);
        std::cout << "case " << ran << ": " << what << "\n";
        const int before = failures();
        References refs = ReferencesOf(t);
        for (Reference* r : {&refs.gst, &refs.lavf})
            r->erase(std::remove_if(r->begin(), r->end(), [&](const auto& p) { return p.first == last.second; }),
                     r->end());
        Deliver(t, refs, d, [&](const std::vector<Viewer::Frame>& frames) {
            return std::any_of(frames.begin(), frames.end(), [&](const Viewer::Frame& f) {
                const Units u = PictureUnits(t.codec, f.bytes);
                return std::find(u.begin(), u.end(), sentinel) != u.end();
            });
        });
        if (failures() != before) {
            const std::string path = ::testing::TempDir() + t.name + ".rtp";
            WriteTrace(path, t);
            findings.push_back(what + ": " + path);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "rtp fuzz: seed " << seed << ", " << ran << " cases in " << seconds << " s, " << findings.size()
              << " failed\n";
    for (const std::string& f : findings) std::cout << "  " << f << "\n";
    EXPECT_GT(ran, 0);
}

}  // namespace
