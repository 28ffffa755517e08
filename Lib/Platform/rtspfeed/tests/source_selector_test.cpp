// The camera's source among the senders on its address: one table of
// cameras and of senders beside them, each datagram's fate counted.
#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source_selector.h"

using rtspfeed::SourceSelector;

namespace selector_cases {

const uint32_t kCameraSsrc = 0x1234abcd;
const uint32_t kVideoTicks = 3600;  // one picture at 25 a second

// A run of datagrams from one port: `perPicture` datagrams a picture (one
// RTP time), a picture every `everyMs`; numbers and times at random when
// `random`.
struct Stream {
    const char* who;
    uint16_t port;
    uint32_t ssrc;
    uint16_t seq0;
    uint32_t time0;
    long long startMs;
    int pictures;
    int perPicture = 2;
    int everyMs = 40;
    bool random = false;
    size_t bytes = 1400;
};

struct Case {
    const char* name;
    SourceSelector::Answer answer;
    std::vector<Stream> streams;
    // Datagrams of each stream that end up the camera's; -1: all of them.
    std::vector<int> taken;
    const char* saidOnce = nullptr;  // a note said exactly once
    const SourceSelector::PlayInfo* play = nullptr;  // what PLAY's RTP-Info names
};

SourceSelector::Answer Ports(uint16_t rtp) {
    SourceSelector::Answer a;
    a.rtpPort = rtp;
    a.rtcpPort = uint16_t(rtp + 1);
    return a;
}

SourceSelector::Answer Nothing() { return SourceSelector::Answer(); }

SourceSelector::Answer WithSsrc(SourceSelector::Answer a, uint32_t ssrc) {
    a.ssrcNamed = true;
    a.ssrc = ssrc;
    return a;
}

SourceSelector::PlayInfo Play(uint16_t seq, uint32_t time) {
    SourceSelector::PlayInfo p;
    p.seqNamed = p.timeNamed = true;
    p.seq = seq;
    p.time = time;
    return p;
}
const SourceSelector::PlayInfo kFirstAt1000 = Play(1000, 0);
const SourceSelector::PlayInfo kFirstAt0 = Play(0, 0);  // numbers the camera's do not continue

struct Sent {
    SourceSelector::Datagram d;
    size_t stream;
};

std::vector<Sent> Merge(const std::vector<Stream>& streams) {
    std::vector<Sent> all;
    std::mt19937 random(7);
    for (size_t s = 0; s < streams.size(); ++s) {
        const Stream& st = streams[s];
        for (int p = 0; p < st.pictures; ++p)
            for (int k = 0; k < st.perPicture; ++k) {
                SourceSelector::Datagram d;
                d.port = st.port;
                d.ssrc = st.ssrc;
                d.seq = st.random ? uint16_t(random()) : uint16_t(st.seq0 + p * st.perPicture + k);
                d.time = st.random ? uint32_t(random()) : st.time0 + uint32_t(p) * kVideoTicks;
                d.ms = st.startMs + (long long)p * st.everyMs;
                d.bytes = st.bytes;
                all.push_back(Sent{d, s});
            }
    }
    std::stable_sort(all.begin(), all.end(), [](const Sent& a, const Sent& b) { return a.d.ms < b.d.ms; });
    return all;
}

TEST(SourceSelectorTest, GivenCamerasAndSendersBesideThem_ThenOnlyTheCamerasDatagramsAreTakenInTheOrderTheyCame) {
    const Case cases[] = {
        {"the camera alone, from its answer's port", Ports(40000),
         {{"camera", 40000, kCameraSsrc, 1000, 0, 0, 100}}, {-1}},
        {"the camera alone, from a port its answer does not name", Ports(40000),
         {{"camera", 41000, kCameraSsrc, 1000, 0, 0, 100}}, {-1}, "not the ports 40000-40001"},
        {"no server_port: the camera proves itself", Nothing(),
         {{"camera", 41000, kCameraSsrc, 1000, 0, 0, 100}}, {-1}},
        // 100 datagrams over 2 s in sequence, the camera's first after 1 s.
        {"a sender before the camera's first datagram", Ports(40000),
         {{"sender", 50000, 0x0badf00d, 7, 99, 0, 100, 1, 20}, {"camera", 40000, kCameraSsrc, 1000, 0, 1000, 100}},
         {0, -1}},
        {"without server_port, a stray that sends two a second from before the camera", Nothing(),
         {{"stray", 50000, 0x0badf00d, 7, 99, 0, 20, 1, 500}, {"camera", 41000, kCameraSsrc, 1000, 0, 1000, 150}},
         {0, -1}},
        {"a sender of the camera's source, its numbers and times at random", Ports(40000),
         {{"camera", 40000, kCameraSsrc, 1000, 0, 0, 100}, {"sender", 50000, kCameraSsrc, 0, 0, 100, 250, 1, 10, true}},
         {-1, 0}},
        {"two senders of the camera's source swapping ports, one sequence of theirs", Ports(40000),
         {{"camera", 40000, kCameraSsrc, 1000, 0, 0, 100},
          {"sender A", 50000, kCameraSsrc, 30000, 5000000, 100, 100, 1, 40},
          {"sender B", 50002, kCameraSsrc, 30001, 5000000, 120, 100, 1, 40}},
         {-1, 0, 0}},
        {"an answer whose ssrc the camera does not send, a sender of that ssrc beside", WithSsrc(Ports(40000), 0xdeadbeef),
         {{"sender", 50000, 0xdeadbeef, 7, 99, 0, 100, 1, 20}, {"camera", 40000, kCameraSsrc, 1000, 0, 10, 100}},
         {0, -1}, "where its SETUP answer names deadbeef"},
        {"no server_port and an ssrc the camera does not send", WithSsrc(Nothing(), 0xdeadbeef),
         {{"camera", 41000, kCameraSsrc, 1000, 0, 0, 100}}, {-1}, "where its SETUP answer names deadbeef"},
        // A NAT that maps the camera to a new port, its numbers running on.
        // Held until its old port fell silent.
        {"a port change mid-stream, a sender of the camera's source beside", Ports(40000),
         {{"camera", 40000, kCameraSsrc, 1000, 0, 0, 50},
          {"camera moved", 45000, kCameraSsrc, 1100, 50 * kVideoTicks, 2000, 100},
          {"sender", 50000, kCameraSsrc, 0, 0, 500, 200, 1, 10, true}},
         {-1, -1, 0}, ", was port 40000"},
        {"a new port with new numbers after 3 s of silence", Ports(40000),
         {{"camera", 40000, kCameraSsrc, 1000, 0, 0, 50},
          {"camera moved", 45000, kCameraSsrc, 9000, 1000000, 5000, 100}},
         {-1, -1}, ", after its source fell silent"},
        // The source the answer named goes on, another proves itself beside it.
        {"a source in sequence beside a camera that still sends", Nothing(),
         {{"camera", 41000, kCameraSsrc, 1000, 0, 0, 200}, {"sender", 50000, 0x0badf00d, 7, 99, 2500, 100}},
         {-1, 0}},
        // The answer's word is stronger than a run's: the source from its
        // port takes the place of the one that proved itself.
        {"a source from the answer's port beside a camera that sends from another", Ports(40000),
         {{"camera", 41000, kCameraSsrc, 1000, 0, 0, 200}, {"sender", 40000, 0x0badf00d, 7, 99, 3000, 100}},
         {152, -1}, "in place of port 41000 (source 1234abcd)"},
        // Datagrams of 1 MiB: more than a source on probation holds.
        {"a flood in sequence beside a camera that proves itself", Nothing(),
         {{"flood", 50000, 0x0badf00d, 7, 99, 0, 30, 1, 100, false, size_t(1) << 20},
          {"camera", 41000, kCameraSsrc, 1000, 0, 0, 100}},
         {0, -1}},
        {"an encoder restart: a new source, its numbers running on", Ports(40000),
         {{"camera", 40000, kCameraSsrc, 1000, 0, 0, 50},
          {"restarted", 40000, 0x2345bcde, 1100, 50 * kVideoTicks, 2000, 50}},
         {-1, -1}, ", of a new source"},
        {"an encoder restart: a new source with numbers and times of its own", Ports(40000),
         {{"camera", 40000, kCameraSsrc, 1000, 0, 0, 50}, {"restarted", 40000, 0x2345bcde, 60000, 777, 2000, 50}},
         {-1, -1}, ", of a new source"},
        {"a new source every 2 s", Ports(40000),
         {{"camera", 40000, kCameraSsrc, 1000, 0, 0, 50},
          {"2 s", 40000, 0x00000002, 1100, 50 * kVideoTicks, 2000, 50},
          {"4 s", 40000, 0x00000003, 1200, 100 * kVideoTicks, 4000, 50},
          {"6 s", 40000, 0x00000004, 1300, 150 * kVideoTicks, 6000, 50}},
         {-1, -1, -1, -1}},
        // One packet of the camera's with another source from its own port.
        {"a stray datagram of another source from the camera's port", Ports(40000),
         {{"camera", 40000, kCameraSsrc, 1000, 0, 0, 100}, {"stray", 40000, 0x0badf00d, 1010, 10 * kVideoTicks, 410, 1},
          {"stray", 40000, 0x0badf00d, 1050, 50 * kVideoTicks, 2010, 1}},
         {-1, 0, 0}},
        {"a camera that fell silent, then a source that proves itself", Nothing(),
         {{"camera", 41000, kCameraSsrc, 1000, 0, 0, 100}, {"next", 42000, 0x0badf00d, 7, 99, 7000, 100}},
         {-1, -1}, ", after its source fell silent"},
        // A sender that guessed the camera's source, in sequence from before it.
        {"no server_port, a sender first, the camera's first datagram continuing RTP-Info", Nothing(),
         {{"sender", 50000, kCameraSsrc, 7, 99, 0, 300, 1, 10}, {"camera", 41000, kCameraSsrc, 1000, 0, 900, 100}},
         {0, -1}, "continues its PLAY answer's RTP-Info", &kFirstAt1000},
        {"a sender taken before the camera, whose first datagram continues RTP-Info", Nothing(),
         {{"camera", 41000, kCameraSsrc, 1000, 0, 3000, 100}, {"sender", 50000, kCameraSsrc, 7, 99, 0, 400, 1, 10}},
         {-1, 300}, "in place of port 50000 (source 1234abcd)", &kFirstAt1000},
        {"an RTP-Info seq=0 that the camera's numbers do not continue, a sender beside", Nothing(),
         {{"camera", 41000, kCameraSsrc, 1000, 0, 0, 100}, {"sender", 50000, kCameraSsrc, 0, 0, 100, 250, 1, 10, true}},
         {-1, 0}, "none continued its PLAY answer's RTP-Info", &kFirstAt0},
        // From another port, the camera's source two numbers ahead of it
        // after each of its pictures.
        {"the camera's source a few numbers ahead from another port", Ports(40000),
         {{"camera", 40000, kCameraSsrc, 1000, 0, 0, 100}, {"sender", 50000, kCameraSsrc, 1003, 0, 20, 100}},
         {-1, 0}},
        {"a picture every 10 s from its answer's port, a sender in sequence in its pauses", Ports(40000),
         {{"camera", 40000, kCameraSsrc, 1000, 0, 0, 6, 2, 10000}, {"sender", 50000, 0x0badf00d, 7, 99, 5, 2750, 1, 20}},
         {-1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SourceSelector selector(c.answer);
        if (c.play) selector.SetPlayInfo(*c.play);
        const std::vector<Sent> sent = Merge(c.streams);
        std::map<int, std::vector<size_t>> held;  // by candidate
        std::vector<size_t> passed;               // datagrams passed on, in order
        std::vector<size_t> foreign;
        std::vector<std::string> notes;
        auto settle = [&] {
            for (const SourceSelector::Settled& s : selector.TakeSettled()) {
                std::vector<size_t>& h = held[s.candidate];
                (s.camera ? passed : foreign).insert((s.camera ? passed : foreign).end(), h.begin(), h.end());
                held.erase(s.candidate);
            }
            for (const SourceSelector::Note& n : selector.TakeNotes()) notes.push_back(n.text);
        };
        for (size_t i = 0; i < sent.size(); ++i) {
            int candidate = -1;
            const SourceSelector::Verdict v = selector.Judge(sent[i].d, &candidate);
            settle();
            if (v == SourceSelector::kCamera) passed.push_back(i);
            else if (v == SourceSelector::kForeign) foreign.push_back(i);
            else held[candidate].push_back(i);
        }
        selector.Abandon();
        settle();
        EXPECT_TRUE(held.empty());
        EXPECT_EQ(sent.size(), passed.size() + foreign.size());
        EXPECT_TRUE(std::is_sorted(passed.begin(), passed.end()));
        std::vector<int> taken(c.streams.size(), 0);
        for (size_t i : passed) ++taken[sent[i].stream];
        for (size_t s = 0; s < c.streams.size(); ++s) {
            const int all = c.streams[s].pictures * c.streams[s].perPicture;
            EXPECT_EQ(c.taken[s] < 0 ? all : c.taken[s], taken[s]) << c.streams[s].who;
        }
        if (c.saidOnce) {
            const long said = std::count_if(notes.begin(), notes.end(), [&](const std::string& n) {
                return n.find(c.saidOnce) != std::string::npos;
            });
            EXPECT_EQ(1, said) << ::testing::PrintToString(notes);
        }
    }
}

}  // namespace selector_cases
