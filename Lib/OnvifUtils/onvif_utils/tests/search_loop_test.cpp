// The interval search against the simulated camera's search service
// (tests/support/peers/onvif_device.py), forward and reverse, and the task
// schedulers with real threads and their cancellation token.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <kvtest/onvif_device.h>

#include "onvif_utils/search_intervals.h"

namespace {

using namespace onvif_utils;
using namespace onvif_utils::search;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

typedef std::vector<std::pair<uint64_t, uint64_t>> Pairs;

const uint64_t kDay = 86400;
const uint64_t kStart = 1700000000;  // 2023-11-14

Pairs P(const Intervals& list) {
    Pairs out;
    for (const auto& i : list) out.emplace_back(i.begin, i.end);
    return out;
}

std::string AllLines(const kvtest::LogCapture& log) {
    std::string out;
    for (const auto& l : log.Lines()) out += l + "\n";
    return out;
}

// What a list covers: pieces at most 1 s apart joined, as split lists are.
Pairs Coverage(const Intervals& list) {
    Pairs out;
    for (const auto& i : list) {
        if (!out.empty() && i.begin <= out.back().second + 1) out.back().second = std::max(out.back().second, i.end);
        else out.emplace_back(i.begin, i.end);
    }
    return out;
}

void ExpectSound(const Intervals& list, uint64_t from, uint64_t to) {
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_GT(list[i].begin, 0u);
        EXPECT_LT(list[i].begin, list[i].end);
        EXPECT_GE(list[i].begin, from);
        EXPECT_LE(list[i].end, to);
        if (i) {
            EXPECT_GE(list[i].begin, list[i - 1].end);
        }
    }
}

// The search description of a camera whose recordings hold the given
// intervals, each on a track "VIDEO001" from `from` to `to`; open: the last
// interval is still being recorded (no stop event).
struct Recording {
    std::string token;
    Pairs intervals;
    uint64_t from, to;
    bool open;
};

std::string SearchJson(const std::vector<Recording>& recordings, int polls = 1, int maxResults = 100,
                       double keepAlive = 0) {
    std::string json = "{\"maxResults\": " + std::to_string(maxResults) + ", \"polls\": " + std::to_string(polls);
    if (keepAlive > 0) json += ", \"keepAlive\": " + std::to_string(keepAlive);
    json += ", \"recordings\": {";
    for (size_t r = 0; r < recordings.size(); ++r) {
        const Recording& rec = recordings[r];
        if (r) json += ", ";
        json += "\"" + rec.token + "\": {\"events\": [";
        for (size_t i = 0; i < rec.intervals.size(); ++i) {
            if (i) json += ", ";
            json += "[" + std::to_string(rec.intervals[i].first) + ", true]";
            if (!(rec.open && i + 1 == rec.intervals.size()))
                json += ", [" + std::to_string(rec.intervals[i].second) + ", false]";
        }
        json += "], \"tracks\": [{\"token\": \"VIDEO001\", \"type\": \"Video\", \"from\": " + std::to_string(rec.from) +
                ", \"to\": " + std::to_string(rec.to) + "}]}";
    }
    return json + "}}";
}

// A month: 2 h on, 40 min off, with a day missing in the middle.
Pairs Month() {
    Pairs out;
    for (uint64_t t = kStart; t + 7200 <= kStart + 30 * kDay; t += 9600)
        if (t < kStart + 14 * kDay || t > kStart + 15 * kDay) out.emplace_back(t, t + 7200);
    return out;
}

const char kCamera[] = R"({"users": {"admin": "pw"},
  "events": [{"topic": "tns1:RecordingHistory/Recording/State", "data": {"IsRecording": "true"}}]})";

struct Camera {
    kvtest::OnvifDevice device{kCamera};
    UserData user{"admin", "pw", 0};
    std::string url() const { return device.Url("/onvif/search_service"); }
};

Intervals Search(Camera& cam, CancellableToken& token, const std::string& filter, uint64_t from, uint64_t to,
                 bool reverse, const std::string& recording = "R1") {
    Intervals last;
    RunLoop(token, cam.url(), cam.user, Intervals(), recording, "", filter, from, to, reverse, {},
            [&](const Intervals& list) { last = list; });
    if (reverse) std::reverse(last.begin(), last.end());
    return last;
}

TEST(SearchLoop, GivenAMonthWithGaps_WhenSearchedBothWays_ThenBothListsAreTheTimeline) {
    Camera cam;
    const Pairs month = Month();
    const uint64_t from = month.front().first, to = month.back().second;
    cam.device.SetSearch(SearchJson({{"R1", month, from, to, false}}));
    CancellableToken token;
    std::set<CustomTopic> topics;
    const std::string filter = MakeFilterRecordEvents(token, cam.device.Url("/onvif/event_service"), cam.user, &topics);
    EXPECT_NE(filter.find("RecordingHistory/Recording/State"), std::string::npos);
    const Intervals forward = Search(cam, token, filter, from, to, false);
    const int forwardJobs = cam.device.CountOps("FindEvents");
    const Intervals reverse = Search(cam, token, filter, from, to, true);
    EXPECT_EQ(P(forward), month);
    EXPECT_EQ(P(reverse), month);
    // Each job returns at most 100 of the ~500 events: several steps each way,
    // every job ended.
    EXPECT_GE(forwardJobs, 5);
    EXPECT_EQ(cam.device.CountOps("EndSearch"), cam.device.CountOps("FindEvents"));
}

TEST(SearchLoop, GivenContinuousRecording_ThenOneInterval_AndAForgottenJobEndsPollingQuietly) {
    Camera cam;
    const uint64_t from = kStart, to = kStart + 3 * kDay;
    cam.device.SetSearch(SearchJson({{"R1", {{from, 0}}, from, to, true}}, 3));
    CancellableToken token;
    for (bool reverse : {false, true}) {
        EXPECT_EQ(P(Search(cam, token, "", from, to, reverse)), Pairs({{from, to}}));
    }
    // Over three polls: Searching, Searching, Completed.
    EXPECT_GE(cam.device.CountOps("GetEventSearchResults"), 6);

    // The camera forgets the job between two polls: polling ends quietly.
    cam.device.SetSearch(SearchJson({{"R1", {{from, from + 100}}, from, to, false}}, 3, 100, 0.2));
    kvtest::LogCapture log({"utils"});
    Search(cam, token, "", from, to, false);
    EXPECT_FALSE(log.Contains("<SearchEventsLoop>")) << AllLines(log);
    bool invalidToken = false;
    for (const auto& line : cam.device.LogLines()) invalidToken |= line.find("InvalidToken") != std::string::npos;
    EXPECT_TRUE(invalidToken);
}

// One pass of a getter at a time, on this thread.
struct Getter {
    Camera& cam;
    CancellableToken token;
    FragmentGetter getter;
    Getter(Camera& c, const Intervals& initial, const std::string& recording = "R1")
        : cam(c), getter(token, c.url(), c.user, "", {}, recording, "VIDEO001", initial) {}
    Intervals Result() {
        Intervals out;
        EXPECT_TRUE(getter.GetResult(&out));
        return out;
    }
};

TEST(SearchGetter, GivenACameraThatRecordsOnAndDropsOldData_ThenOnlyWhatIsMissingIsSearched) {
    Camera cam;
    Pairs month = Month();
    const uint64_t from = month.front().first;
    uint64_t to = month.back().second + 3000;  // still recording
    month.back().second = to;
    cam.device.SetSearch(SearchJson({{"R1", month, from, to, true}}));
    Getter g(cam, Intervals());
    EXPECT_TRUE(g.Result().empty());
    EXPECT_EQ(g.getter.LoopFunc(), 30000u);
    EXPECT_EQ(Coverage(g.Result()), month);
    ExpectSound(g.Result(), from, to);
    EXPECT_EQ(g.getter.LoopFunc(), 300000u);  // current: nothing to do
    const int jobsBefore = cam.device.CountOps("FindEvents");
    EXPECT_EQ(cam.device.CountOps("FindEvents"), jobsBefore);

    // One more hour, with a stop and a start in it: the seam joins.
    month.back().second = to + 1200;
    month.emplace_back(to + 1800, to + 3600);
    to += 3600;
    cam.device.SetSearch(SearchJson({{"R1", month, from, to, true}}));
    EXPECT_EQ(g.getter.LoopFunc(), 30000u);
    EXPECT_EQ(Coverage(g.Result()), month);
    ExpectSound(g.Result(), from, to);
    EXPECT_LE(cam.device.CountOps("FindEvents") - jobsBefore, 2);

    // The camera drops its first day: the tail is clamped.
    const uint64_t newFrom = from + kDay + 100;
    cam.device.SetSearch(SearchJson({{"R1", month, newFrom, to, true}}));
    g.getter.LoopFunc();
    Pairs clamped;
    for (auto p : month)
        if (p.second > newFrom) clamped.emplace_back(std::max(p.first, newFrom), p.second);
    EXPECT_EQ(Coverage(g.Result()), clamped);
    ExpectSound(g.Result(), newFrom, to);

    // A getter seeded with the saved list searches only the new hour.
    const Intervals saved = g.Result();
    month.back().second = to + 3600;
    to += 3600;
    cam.device.SetSearch(SearchJson({{"R1", month, newFrom, to, true}}));
    const int jobs = cam.device.CountOps("FindEvents");
    Getter seeded(cam, saved);
    EXPECT_EQ(P(seeded.Result()), P(saved));
    seeded.getter.LoopFunc();
    EXPECT_LE(cam.device.CountOps("FindEvents") - jobs, 2);
    clamped.back().second = to;
    EXPECT_EQ(Coverage(seeded.Result()), clamped);
}

TEST(SearchGetter, GivenBadBoundsOrEvents_ThenThePassEndsWithItsLineAndASoundList) {
    Camera cam;
    const uint64_t from = kStart, to = kStart + kDay;
    struct Case {
        const char* name;
        std::string search;
        std::string mode;
        const char* logged;
    } cases[] = {
        {"vanished track", "{\"recordings\": {}}", "{}", "Failed to get recording time bounds for recording = R1"},
        {"DataFrom after DataTo", SearchJson({{"R1", {{from, from + 10}}, to, from, false}}), "{}",
         "Recording is empty! recording = R1; track = VIDEO001"},
        {"malformed answers", SearchJson({{"R1", {{from, from + 10}}, from, to, false}}), "{\"malformed\": true}",
         "Failed to get recording time bounds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cam.device.SetSearch(c.search);
        cam.device.SetMode(c.mode);
        kvtest::LogCapture log({"utils"});
        Getter g(cam, {TimeInterval{from, from + 5}});
        EXPECT_EQ(g.getter.LoopFunc(), 300000u);
        EXPECT_TRUE(log.Contains(c.logged)) << AllLines(log);
        EXPECT_EQ(P(g.Result()), Pairs({{from, from + 5}}));
    }
    cam.device.SetMode("{}");
    // Events out of order and repeated: the list stays sound.
    cam.device.SetSearch(
        "{\"polls\": 1, \"recordings\": {\"R1\": {\"events\": [[" + std::to_string(from + 50) + ", false], [" +
        std::to_string(from + 10) + ", true], [" + std::to_string(from + 10) + ", true], [" +
        std::to_string(from + 30) + ", false], [" + std::to_string(from + 20) + ", true]], \"tracks\": "
        "[{\"token\": \"VIDEO001\", \"from\": " + std::to_string(from) + ", \"to\": " + std::to_string(to) + "}]}}}");
    Getter g(cam, Intervals());
    g.getter.LoopFunc();
    ExpectSound(g.Result(), from, to);
    // 10 opens, 20 moves the open start, 30 closes, the stop at 50 is no news.
    EXPECT_EQ(Coverage(g.Result()), Pairs({{from + 20, from + 30}}));
}

// ---- schedulers -------------------------------------------------------------

struct Passes {
    std::mutex m;
    std::vector<std::pair<std::string, Clock::time_point>> runs;
    void Add(const std::string& name) {
        std::lock_guard<std::mutex> lock(m);
        runs.emplace_back(name, Clock::now());
    }
    size_t Count(const std::string& name) {
        std::lock_guard<std::mutex> lock(m);
        size_t n = 0;
        for (auto& r : runs) n += r.first == name;
        return n;
    }
    std::vector<std::pair<std::string, Clock::time_point>> All() {
        std::lock_guard<std::mutex> lock(m);
        return runs;
    }
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

TEST(SearchScheduler, GivenRoundRobinTasks_ThenPassesArePausedAddingNeverWaitsAndThrowersGo) {
    Passes passes;
    auto scheduler = std::make_shared<RoundRobinScheduler>();
    scheduler->Run(Task());  // ignored
    scheduler->Run([&] { passes.Add("A"); return 0u; });
    std::atomic<int> thrown{0};
    scheduler->Run([&]() -> unsigned {
        passes.Add("T");
        ++thrown;
        throw std::runtime_error("boom");
    });
    ASSERT_TRUE(kvtest::WaitUntil([&] { return passes.Count("T") == 1; }, milliseconds(20000)));
    // Added during the pause after T: Run returns at once, B runs next.
    // Waiting for the pause would take most of its 5 s; half of them tell
    // the two apart on a busy machine too.
    const auto before = Clock::now();
    scheduler->Run([&] { passes.Add("B"); return 60000u; });
    EXPECT_LT(Seconds(Clock::now() - before), 2.5);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return passes.Count("A") >= 2; }, milliseconds(30000)));
    const auto runs = passes.All();
    EXPECT_EQ(passes.Count("T"), 1u);  // removed after throwing
    ASSERT_GE(runs.size(), 4u);
    EXPECT_EQ(runs[2].first, "B");
    for (size_t i = 1; i < runs.size(); ++i) EXPECT_GE(Seconds(runs[i].second - runs[i - 1].second), 4.9);

    // Stop during a pause (of 5 s, just begun) returns at once; Run
    // afterwards is ignored.
    const auto stopAt = Clock::now();
    scheduler->Stop();
    EXPECT_LT(Seconds(Clock::now() - stopAt), 2.5);
    const size_t n = passes.All().size();
    scheduler->Run([&] { passes.Add("C"); return 0u; });
    EXPECT_EQ(passes.All().size(), n);
    EXPECT_EQ(passes.Count("C"), 0u);
}

TEST(SearchScheduler, GivenASearchInProgress_WhenStopped_ThenItEndsWithinASecond) {
    Camera cam;
    const uint64_t from = kStart, to = kStart + kDay;
    cam.device.SetSearch(SearchJson({{"R1", {{from, from + 100}}, from, to, false}}, 1000));  // never completes
    auto scheduler = boost::make_shared<RoundRobinScheduler>();
    FragmentsGetterMaker maker(scheduler, cam.url(), cam.device.Url("/onvif/event_service"), cam.user);
    auto getter = maker.Run("R1", "VIDEO001", Intervals());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return cam.device.CountOps("GetEventSearchResults") >= 2; },
                                  milliseconds(20000)));
    const auto stopAt = Clock::now();
    scheduler->Stop();
    EXPECT_LT(Seconds(Clock::now() - stopAt), 1.0);
    const int polls = cam.device.CountOps("GetEventSearchResults");
    Intervals out;
    EXPECT_TRUE(getter->GetResult(&out));
    EXPECT_EQ(cam.device.CountOps("GetEventSearchResults"), polls);

    // A request in flight is cancelled.
    auto slow = boost::make_shared<RoundRobinScheduler>();
    FragmentsGetterMaker maker2(slow, cam.url(), cam.device.Url("/onvif/event_service"), cam.user);
    cam.device.SetMode("{\"delayMs\": 4000}");
    const int jobs = cam.device.CountOps("FindEvents");
    auto getter2 = maker2.Run("R1", "VIDEO001", {TimeInterval{from, from + 100}});
    ASSERT_TRUE(kvtest::WaitUntil([&] { return cam.device.CountOps("FindEvents") > jobs; }, milliseconds(20000)));
    const auto cancelAt = Clock::now();
    slow->Stop();
    EXPECT_LT(Seconds(Clock::now() - cancelAt), 1.0);
    cam.device.SetMode("{}");

    std::atomic<int> zero{0};
    std::atomic<int> thrower{0};
    kvtest::LogCapture log({"utils"});
    {
        ParallelScheduler parallel;
        parallel.Run([&] { ++zero; return 0u; });
        parallel.Run([&]() -> unsigned {
            ++thrower;
            throw 1;
        });
        // Each task runs on its own thread: wait for both before stopping,
        // or the thrower may not have started yet on a busy machine.
        ASSERT_TRUE(kvtest::WaitUntil([&] { return zero >= 1000 && thrower >= 1; }));
        parallel.Stop();
    }
    EXPECT_EQ(thrower, 1);
    EXPECT_TRUE(log.Contains("<ParallelScheduler> LoopFunction throws exception"));
}

TEST(SearchScheduler, GivenThreeTracksOfOneCamera_WhenOneSchedulerRunsThem_ThenEachListIsCurrent) {
    Camera cam;
    const Pairs month = Month();
    const uint64_t from = month.front().first, to = month.back().second;
    std::vector<Recording> recs;
    for (const char* r : {"R1", "R2", "R3"}) recs.push_back({r, month, from, to, false});
    recs[1].intervals.resize(10);
    recs[1].to = recs[1].intervals.back().second;
    cam.device.SetSearch(SearchJson(recs));
    auto scheduler = boost::make_shared<RoundRobinScheduler>();
    FragmentsGetterMaker maker(scheduler, cam.url(), cam.device.Url("/onvif/event_service"), cam.user);
    std::vector<boost::shared_ptr<FragmentGetter>> getters;
    for (const auto& r : recs) getters.push_back(maker.Run(r.token, "VIDEO001", Intervals()));
    for (size_t i = 0; i < recs.size(); ++i) {
        SCOPED_TRACE(recs[i].token);
        EXPECT_TRUE(kvtest::WaitUntil(
            [&] {
                Intervals out;
                return getters[i]->GetResult(&out) && Coverage(out) == recs[i].intervals;
            },
            milliseconds(60000), milliseconds(100)));
        EXPECT_EQ(getters[i]->GetRecordingToken(), recs[i].token);
    }
    scheduler->Stop();
}

}  // namespace
