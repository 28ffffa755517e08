// Network sources whose camera cannot be reached: whatever their kind, they
// wait for it without a thread, descriptor or buffer of their own, say why,
// and play as soon as a camera answers. So do RTSP cameras that take the
// connection and never answer it.
#include <dirent.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <device_db/default_protocols.h>
#include <device_db/protocol_manager.h>
#include <device_db/reopen_scheduler.h>
#include <kvtest/kvtest.h>
#include <kvtest/net_peers.h>
#include <kvtest/tcp_ports.h>

#include "recording_handler.h"

using devdb_test::RecordingHandler;

namespace {

long Threads() { return kvtest::StatusKb("Threads"); }

size_t Descriptors() {
    size_t n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d)) ++n;
        ::closedir(d);
    }
    return n;
}

}  // namespace

TEST(UnreachableSources, GivenCamerasOfEveryKindThatDoNotAnswerOrRefuse_ThenTheyWaitWithoutAThreadOrDescriptor) {
    kvtest::SilentTcpPort silent;
    kvtest::ScriptPeer mute(R"([{"hold": true}])");  // takes every connection, says nothing
    const std::string refused = std::to_string(kvtest::FreeTcpPort());
    const std::string dead = std::to_string(silent.port());
    struct Kind {
        std::string url;  // PORT stands for the port
        bool reports;     // the handler hears why
    };
    const std::vector<Kind> kinds = {
        {"rtsp://127.0.0.1:PORT/live", true},          {"rtsps://127.0.0.1:PORT/live", true},
        {"http-flv://127.0.0.1:PORT/live.flv", true},  {"mjpeg://127.0.0.1:PORT/video.cgi", true},
        {"smt://127.0.0.1:PORT/", true},               {"microdigital://127.0.0.1:PORT/?stream=1", true},
        {"pkst-tcp://127.0.0.1:PORT/", false},         {"pkst-http://127.0.0.1:PORT/live", false},
    };
    device_db::ProtocolManager manager;
    device_db::AddDefaultProtocols(manager);
    // The scheduler's thread and its wait exist from the first look on.
    kvtest::AcceptingTcpPort warmUp;
    {
        device_db::media::SourceSettings s;
        s.url = "rtsp://127.0.0.1:" + std::to_string(warmUp.port()) + "/warm-up";
        auto source = manager.GetMediaSource(s);
        source->Start(boost::make_shared<RecordingHandler>());
        ASSERT_TRUE(kvtest::WaitUntil([&] { return !warmUp.Connections().empty(); }, std::chrono::seconds(10)));
        source->Stop();
    }
    const long threads = Threads();
    const size_t descriptors = Descriptors();
    const int perKind = 20;
    struct Running {
        boost::shared_ptr<device_db::media::Source> source;
        boost::shared_ptr<RecordingHandler> handler;
        bool reports;
        std::string url;
    };
    std::vector<Running> running;
    auto start = [&](const std::string& url, bool reports) {
        device_db::media::SourceSettings s;
        s.url = url;
        s.log_tag = "[" + std::to_string(running.size()) + "]";
        Running r{manager.GetMediaSource(s), boost::make_shared<RecordingHandler>(), reports, s.url};
        r.source->Start(r.handler);
        running.push_back(r);
    };
    for (const Kind& k : kinds)
        for (const std::string& port : {dead, refused})
            for (int i = 0; i < perKind; ++i) {
                std::string url = k.url;
                start(url.replace(url.find("PORT"), 4, port), k.reports);
            }
    for (const char* scheme : {"rtsp", "rtsp-axis"})
        for (int i = 0; i < perKind; ++i)
            start(std::string(scheme) + "://127.0.0.1:" + std::to_string(mute.port()) + "/c" + std::to_string(i), true);
    // Every one has been looked at (and given up on) at least once.
    for (const Running& r : running) {
        if (!r.reports) continue;
        SCOPED_TRACE(r.url);
        ASSERT_TRUE(r.handler->WaitFor([&] { return !r.handler->errors.empty(); }, std::chrono::seconds(60)));
        r.handler->With([&] {
            EXPECT_TRUE(r.handler->errors[0].stopped);
            EXPECT_EQ(device_db::media::SourceError::Connection, r.handler->errors[0].code);
            const std::string& m = r.handler->errors[0].message;
            if (r.url.find(":" + std::to_string(mute.port()) + "/") != std::string::npos)
                EXPECT_EQ("connected, but no answer came", m);  // its look's words: no session waited
            else
                EXPECT_TRUE(m.find("connection timed out") != std::string::npos ||
                            m.find("connection refused") != std::string::npos)
                    << m;
        });
        EXPECT_EQ(0, r.handler->With([&] { return r.handler->video; }));
    }
    // A few transient helpers at most; the descriptors are those of the
    // looks under way, never more than the open slots.
    EXPECT_LE(Threads(), threads + 2);
    EXPECT_LE(Descriptors(), descriptors + device_db::media::ReopenScheduler::kOpenSlots);
    for (Running& r : running) r.source->Stop();
    EXPECT_LE(Descriptors(), descriptors);
}
