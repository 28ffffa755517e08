// The corpus through the differential harness (differential.h): captured
// from gst-rtsp-server and ffmpeg cameras under corpus/, and crafted (loss,
// reordering, duplication, wraps, slow and bursting cameras, malformed
// units), each over TCP and UDP with several seeded schedules.
#include "differential.h"

namespace {

using namespace rtpdiff;

const char* const kTraces[] = {"gst_h264",      "gst_h265",   "ffmpeg_h264",   "ffmpeg_h265",
                               "loss",          "reordering", "duplication",   "sequence_wrap",
                               "time_wrap",     "slow",       "fragment_cut",  "marker_everywhere",
                               "start_code_in_unit", "temporal_id_0"};

const std::vector<Trace>& TheCorpus() {
    static const std::vector<Trace> corpus = Corpus();
    return corpus;
}

class RtpDifferentialTest : public ::testing::TestWithParam<size_t> {};

TEST_P(RtpDifferentialTest, GivenATraceAnyWayItArrives_ThenEachPictureIsAReferencesAndEachOneLeftOutIsCounted) {
    const Trace& t = TheCorpus()[GetParam()];
    ASSERT_EQ(t.name.substr(0, t.name.find('.')), kTraces[GetParam()]);
    const References refs = ReferencesOf(t);
    ASSERT_FALSE(refs.gst.empty());
    ASSERT_FALSE(refs.lavf.empty());
    const Units last = LastPicture(t, refs);
    std::vector<Delivery> deliveries = {{false, 1, false}, {false, 2, false}, {true, 3, false}};
    if (!t.paceMs.empty()) deliveries.push_back({true, 4, true});
    for (const Delivery d : deliveries) {
        SCOPED_TRACE(t.name + (d.udp ? " over UDP" : " over TCP") + ", schedule " + std::to_string(d.seed) +
                     (d.ownPace ? " at the camera's pace" : ""));
        const auto lastCame = [&](const std::vector<Viewer::Frame>& f) {
            return !f.empty() && PictureUnits(t.codec, f.back().bytes) == last;
        };
        if (!Deliver(t, refs, d, lastCame).lastCame) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, RtpDifferentialTest,
                         ::testing::Range(size_t(0), sizeof(kTraces) / sizeof(kTraces[0])),
                         [](const ::testing::TestParamInfo<size_t>& info) { return std::string(kTraces[info.param]); });

}  // namespace
