// koravel-server with the network kernel as a user configures it: the
// "network" section's encryption level 1 asks for the "RC4" cipher list,
// which today's OpenSSL refuses; the server says so once and runs.
#include <csignal>

#include <gtest/gtest.h>

#include "server_run.h"

namespace {

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(ServerNetworkKernel, GivenEncryptionLevelOne_ThenRc4IsRefusedOnceTheWatchdogRunsAndStopsBeforeTheKernel) {
    e2e::ServerRun server;
    server.Start();  // writes the default configuration
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, std::chrono::seconds(30))) << server.Log();
    // The kernel's own start and stop are debug lines.
    server.EditConfig([](Json::Value& c) {
        c["network"]["encryptionLevel"] = 1;
        c["logs"]["profile"]["rules"][0]["level"] = "debug";
    });
    server.UseFreePort();

    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    EXPECT_EQ("h264,640,480", e2e::ProbeVideo(server.Url("/flv/live?camera=1")));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return server.Log().find("Start NK watchdog") != std::string::npos; }));
    EXPECT_EQ(0, server.Stop(SIGTERM, std::chrono::seconds(30))) << server.Log();

    const std::string log = server.Log();
    const size_t secondStart = log.rfind("Start NK watchdog");
    ASSERT_NE(secondStart, std::string::npos) << log;
    const std::string run = log.substr(log.rfind("\n", secondStart) + 1);
    // Said when the kernel is made, before it starts; the first run (the
    // default encryption level) asked for no list.
    EXPECT_EQ(1u, Count(log, "cipher list refused by OpenSSL, the default list is used: RC4")) << log;
    EXPECT_LT(log.find("cipher list refused"), secondStart);
    EXPECT_EQ(1u, Count(run, "Start NK watchdog: maxPingResponseTimeMs=10000, pingPeriodMs=15000")) << run;
    const size_t watchdogStopped = run.find("Stop NK watchdog... DONE");
    const size_t kernelStops = run.find("[NetworkKernel]Stop: begin");
    ASSERT_NE(watchdogStopped, std::string::npos) << run;
    ASSERT_NE(kernelStops, std::string::npos) << run;
    EXPECT_LT(watchdogStopped, kernelStops);
    EXPECT_NE(run.find("[NetworkKernel]Stop: end"), std::string::npos);
    EXPECT_EQ(run.find("CRITICAL ERROR"), std::string::npos);
}

}  // namespace
