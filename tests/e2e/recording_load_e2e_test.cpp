// A raw camera's recording on a machine with no processor to spare: the
// server and a CPU hog (stress-ng) share one core, and viewers each need a
// converter of their own, more than the core can encode.
#include <sched.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server_run.h"

namespace {

using std::chrono::seconds;

// The first processor this test may run on.
std::string OneCore() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) == 0)
        for (int i = 0; i < CPU_SETSIZE; ++i)
            if (CPU_ISSET(i, &set)) return std::to_string(i);
    return "0";
}

// The demo camera (the animation scene: raw pictures the server encodes for
// its record) records while 24 viewers watch parts of its picture, each
// through a converter of its own; those leave the processor to the record's
// converter whenever it falls behind. The server says, by the pictures'
// numbers, when a converter fell behind and skipped pictures: the viewers'
// do, and the record's (the one without a zoom, which keeps every picture)
// never does.
TEST(RecordingUnderLoad, GivenTranscodedViewersOnASaturatedMachine_ThenTheRecordHoldsEveryPictureTheCameraSent) {
    constexpr int kViewers = 24;
    const std::vector<std::string> pinned = {kvtest::FindProgram("taskset"), "-c", OneCore()};
    e2e::ServerRun server;
    server.Start({}, pinned);
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    // The first look has a zoom too: a converter without one is the record's.
    // ffprobe reads seconds of a viewer's pictures: on a loaded machine that
    // takes a while.
    ASSERT_EQ("h264,640,480", e2e::ProbeVideo(server.Url("/flv/live?camera=1&x1=0&y1=0&x2=80"),
                                              int(kvtest::Scaled(seconds(60)).count() / 1000)));

    // As many hogs as the server has processors: one. The record's converter
    // runs ten nice steps above the server; where the server may not raise
    // it (an ordinary user), the hog runs ten steps below instead, so that
    // the two keep the same weights on the core.
    std::vector<std::string> hogs = pinned;
    if (server.Log().find("raising it was refused") != std::string::npos) {
        std::cout << "the server may not raise its recordings' converters: the hog runs at nice 10" << std::endl;
        for (const std::string& a : {kvtest::FindProgram("nice"), std::string("-n"), std::string("10")})
            hogs.push_back(a);
    }
    for (const std::string& a : {kvtest::FindProgram("stress-ng"), std::string("--quiet"), std::string("--cpu"),
                                 std::string("1")})
        hogs.push_back(a);
    kvtest::Process stress(hogs, server.Dir().file("stress.log"));
    std::vector<std::unique_ptr<kvtest::Process>> viewers;
    for (int i = 0; i < kViewers; ++i) {
        // x2 is the zoom's size: the part at (i, i) of (80 - i) % of the picture.
        const std::string zoom =
            "&x1=" + std::to_string(i) + "&y1=" + std::to_string(i) + "&x2=" + std::to_string(80 - i);
        viewers.emplace_back(new kvtest::Process(
            {kvtest::FindProgram("curl"), "-s", "-N", "-o", "/dev/null", server.Url("/flv/live?camera=1" + zoom)}));
    }
    // Records of the loaded time: those that began after the load did.
    const int64_t loaded = e2e::WallMs() + 2000;
    const Json::Value records = e2e::WaitForRecordsWhere(
        server, 1,
        [&](const Json::Value& all) {
            int whole = 0;
            for (const Json::Value& r : all) whole += r["startTime"].asInt64() >= loaded;
            return whole >= 2;  // the last one listed may still be written
        },
        seconds(120));
    stress.Stop();
    viewers.clear();

    // The first record of the loaded time plays (it is whole: a later one is listed).
    const Json::Value* first = nullptr;
    for (const Json::Value& r : records)
        if (r["startTime"].asInt64() >= loaded &&
            (!first || r["startTime"].asInt64() < (*first)["startTime"].asInt64()))
            first = &r;
    ASSERT_TRUE(first) << records.toStyledString();
    const std::string play =
        server.Url("/flv/archive?camera=1&startTime=" + std::to_string((*first)["startTime"].asInt64()));
    EXPECT_GE(e2e::ProbeFrameTimes(play, 60, 2000).size(), 100u) << first->toStyledString();
    // Converters that fell behind: some of the viewers' (each with a zoom of
    // its own), never the record's.
    int viewersBehind = 0;
    std::istringstream lines(server.Log());
    for (std::string line; std::getline(lines, line);) {
        if (line.find("]: fell behind the pictures and skipped") == std::string::npos) continue;
        if (line.find(" zoom ") != std::string::npos && line.find(" keeping every picture]") == std::string::npos)
            ++viewersBehind;
        else
            ADD_FAILURE() << line;
    }
    EXPECT_GT(viewersBehind, 0);
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30)));
}

}  // namespace
