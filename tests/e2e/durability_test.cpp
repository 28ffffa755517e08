// The archive of koravel-server survives the process being killed (SIGKILL)
// at random moments while it records: after every restart the archive opens,
// what was recorded up to one second before the kill is listed and plays, and
// the log says what was recovered.
//
// KV_DURABILITY_ROUNDS sets the number of kills (10 by default), and
// KV_DURABILITY_SEED the seed of their moments; KV_DURABILITY_SECONDS bounds
// the whole run (60 s by default, the rounds done by then count).
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <json/reader.h>

#include "server_run.h"

namespace {

using e2e::ServerRun;
using std::chrono::milliseconds;
using std::chrono::seconds;

long long EnvNumber(const char* name, long long fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    try {
        return std::stoll(v);
    } catch (const std::exception&) {
        return fallback;
    }
}

long long WallMs() {
    return std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Json::Value Records(const ServerRun& server) {
    return e2e::JsonGet(server.Url("/archive/list?camera=1&startTime=0&endTime=4102444800"));
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(ServerDurability, GivenKillsAtRandomMomentsWhileRecording_ThenEachRestartKeepsAllButTheLastSecond) {
    const long long rounds = EnvNumber("KV_DURABILITY_ROUNDS", 10);
    const unsigned seed = static_cast<unsigned>(EnvNumber("KV_DURABILITY_SEED", 20261217));
    const auto budget = seconds(EnvNumber("KV_DURABILITY_SECONDS", 60));
    std::mt19937 random(seed);
    // Long enough that recording, which begins within a moment of the start,
    // has run for more than the last second before the kill.
    std::uniform_int_distribution<int> recordFor(2500, 5000);
    RecordProperty("seed", std::to_string(seed));

    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, seconds(30)));
    server.UseFreePort();
    // Camera 1 records a smaller scene: what is killed is the writing, not
    // the picture, and each round encodes a quarter of the pixels.
    server.EditConfig([&](Json::Value& c) { c["cameras"][0]["urlHigh"] = e2e::SmallSceneUrl(server); });

    const auto begun = std::chrono::steady_clock::now();
    std::set<long long> kept;  // start times of the records seen so far
    long long done = 0;
    long long lastKill = 0;
    size_t interrupted = 0, recovered = 0;
    // The time budget ends the rounds beyond the three every run makes: on
    // a loaded machine a round takes 45 s, and the budget alone left two.
    const long long required = std::min<long long>(rounds, 3);
    for (long long round = 0; round <= rounds; ++round) {
        const bool last =
            round == rounds || (round >= required && std::chrono::steady_clock::now() - begun > budget);
        server.Start();
        ASSERT_TRUE(server.WaitRunning()) << "round " << round << ", seed " << seed << "\n" << server.Output();
        if (round > 0) {
            SCOPED_TRACE("after kill " + std::to_string(round) + " (seed " + std::to_string(seed) + ")");
            const std::string log = server.Log();
            // The interrupted fragment was closed again, and the log says so.
            const size_t interruptedNow = Count(log, "ProcessIncompleteFragments: interrupted fragment");
            const size_t recoveredNow = Count(log, " recovered (");
            EXPECT_GT(interruptedNow, interrupted) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
            EXPECT_GT(recoveredNow, recovered) << "no interrupted fragment was recovered";
            interrupted = interruptedNow;
            recovered = recoveredNow;
            const Json::Value records = Records(server);
            ASSERT_TRUE(records.isArray() && records.size() > 0) << "the archive lists nothing";
            std::set<long long> now;
            long long end = 0;
            for (const Json::Value& r : records) {
                now.insert(r["startTime"].asInt64());
                end = std::max<long long>(end, r["startTime"].asInt64() + r["duration"].asInt64());
            }
            for (long long start : kept) EXPECT_EQ(1u, now.count(start)) << "the record of " << start << " is gone";
            kept = now;
            // Kept up to a second before the kill (frame times are stamped
            // when the camera delivers them).
            EXPECT_GE(end, lastKill - 1000) << "kill at " << lastKill << ", archive ends at " << end;
            // The last recovered record plays: the newest one begun before the
            // kill (a newer one is this run's own, maybe only a moment long).
            long long recoveredStart = -1;
            for (const Json::Value& r : records)
                if (r["startTime"].asInt64() < lastKill)
                    recoveredStart = std::max<long long>(recoveredStart, r["startTime"].asInt64());
            ASSERT_GE(recoveredStart, 0) << "no record begun before the kill";
            const std::string played =
                server.Url("/flv/archive?camera=1&speed=8&startTime=" + std::to_string(recoveredStart));
            const std::vector<double> times = e2e::ProbeFrameTimes(played, 20, 5);
            if (times.size() < 3) {
                // What the server answers then, and what it logged.
                std::string body;
                const int status = e2e::HttpStatus(played, &body, {}, 10);
                const std::string tail = server.Log();
                ADD_FAILURE() << "the recovered record does not play: " << times.size() << " frames; asked again: "
                              << status << ", " << body.size() << " bytes"
                              << (status == 200 ? std::string() : ": " + body.substr(0, 300)) << "\n"
                              << records.toStyledString() << tail.substr(tail.size() > 6000 ? tail.size() - 6000 : 0);
            }
            ++done;
        }
        if (last) break;
        // Record for a random while, then the process dies at once.
        const auto until = std::chrono::steady_clock::now() + milliseconds(recordFor(random));
        kvtest::WaitUntil([&] { return std::chrono::steady_clock::now() >= until || !server.Running(); },
                          milliseconds(5000));
        ASSERT_TRUE(server.Running()) << server.Output();
        lastKill = WallMs();
        ASSERT_EQ(128 + SIGKILL, server.Stop(SIGKILL, seconds(10)));
    }
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
    std::cout << "durability: " << done << " kills survived (seed " << seed << ")" << std::endl;
    EXPECT_GE(done, required);
}

}  // namespace
