// The pkst driver against a real pkst server (tests/support/peers/pkst_peer.py)
// over every kind of connection.
#include <gtest/gtest.h>

#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <kvtest/netns.h>
#include <kvtest/pkst_peer.h>
#include <kvtest/socat.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

#include <boost/make_shared.hpp>

#include "device_db/motion_detector/multicast.h"
#include "device_db/pkst.h"
#include "pkst/packet.h"
#include "utils/time.h"
#include "recording_handler.h"

using namespace std::chrono;
using devdb_test::RecordingHandler;
using kvtest::PkstPeer;

namespace {

// The frames of a dump, in order.
struct DumpFrame {
    uint16_t type;
    bool key;
    std::string data;
};

std::vector<DumpFrame> ReadDumpFrames(const std::string& path) {
    std::vector<utils::pkst::PkstPacket> packets;
    EXPECT_TRUE(utils::pkst::ParsePackets(kvtest::ReadFile(path), &packets));
    std::vector<DumpFrame> frames;
    for (const utils::pkst::PkstPacket& p : packets)
        if (p.GetTypeId() == utils::pkst::kVideoFrame || p.GetTypeId() == utils::pkst::kAudioFrame)
            frames.push_back({p.GetTypeId(), (p.GetFlags() & 1) != 0, p.GetPayload()});
    return frames;
}

// One dump for all tests of the process: 2 s of 320x240 H.264 and AAC.
const std::string& Dump() {
    static kvtest::TempDir dir;
    static const std::string path = [] {
        const std::string p = dir.file("cam.pkst");
        PkstPeer::MakeDump(p, "320x240", 25, 2, true);
        return p;
    }();
    return path;
}

device_db::media::SourceSettings Media(const std::string& url, bool audio = true) {
    device_db::media::SourceSettings s;
    s.url = url;
    s.log_tag = "cam";
    s.audio_enabled = audio;
    return s;
}

device_db::event::SourceSettings Events(const std::string& type, const std::string& url) {
    device_db::event::SourceSettings s;
    s.type = type;
    s.url = url;
    return s;
}

boost::shared_ptr<pkst::MediaSource> MediaSourceFor(const std::string& url, bool audio = true) {
    pkst::Protocol protocol;
    return boost::dynamic_pointer_cast<pkst::MediaSource>(protocol.GetService(Media(url, audio)));
}

// Events as they reach a sink.
struct EventLog {
    void operator()(device_db::event::Event& e) {
        std::lock_guard<std::mutex> l(m);
        events.push_back(e);
    }
    size_t Size() {
        std::lock_guard<std::mutex> l(m);
        return events.size();
    }
    device_db::event::Event At(size_t i) {
        std::lock_guard<std::mutex> l(m);
        return events.at(i);
    }
    std::mutex m;
    std::vector<device_db::event::Event> events;
};

size_t AcceptedCount(const PkstPeer& peer) {
    size_t count = 0;
    for (const std::string& l : peer.LogLines()) count += l.find("\"accepted\"") != std::string::npos;
    return count;
}

bool Accepted(const PkstPeer& peer, size_t n) { return AcceptedCount(peer) >= n; }

}  // namespace

TEST(PkstProtocol, GivenRequests_ThenTheSchemeOrProtocolNamePicksTheSource) {
    pkst::Protocol protocol;
    EXPECT_EQ((std::vector<std::string>{"pkst-http", "pkst-local", "pkst-multicast", "pkst-tcp"}),
              protocol.GetNames());
    EXPECT_FALSE(protocol.GetService(Media("pkst-multicast://226.1.1.1")));
    EXPECT_FALSE(protocol.GetService(Media("rtsp://cam/1")));
    for (const char* url : {"pkst-http://cam/live", "PKST-TCP://cam", "pkst-local:///run/cam.sock"})
        EXPECT_TRUE(boost::dynamic_pointer_cast<pkst::MediaSource>(protocol.GetService(Media(url)))) << url;
    EXPECT_THROW(protocol.GetService(Media("pkst-tcp://bad host/")), std::exception);

    EXPECT_FALSE(protocol.GetService(Events("pkst-http", "pkst-http://cam")));
    EXPECT_TRUE(boost::dynamic_pointer_cast<pkst::EventSource>(
        protocol.GetService(Events("pkst-local", "pkst-local:///run/ev.sock"))));
    EXPECT_TRUE(boost::dynamic_pointer_cast<pkst::EventSource>(
        protocol.GetService(Events("pkst-tcp", "pkst-tcp://cam"))));
    EXPECT_TRUE(boost::dynamic_pointer_cast<pkst::MulticastEventSource>(
        protocol.GetService(Events("pkst-multicast", "pkst-multicast://x?address=239.1.2.3"))));
}

TEST(PkstProtocol, GivenLocalUrls_ThenMediaAndEventsNameOneSocket) {
    struct Case {
        const char* url;
        std::string name;
    } cases[] = {
        {"pkst-local:///var/run/cam.sock", "/var/run/cam.sock"},
        {"pkst-local:///var/run/cam.sock?abstract=true", std::string(1, '\0') + "/var/run/cam.sock"},
        {"pkst-local:///var/run/cam.sock?abstract=1", std::string(1, '\0') + "/var/run/cam.sock"},
        {"pkst-local:///var/run/cam.sock?abstract=TRUE", "/var/run/cam.sock"},
        {"pkst-local:///var/run/cam.sock?Abstract=true", "/var/run/cam.sock"},
        {"pkst-local:///var/run/cam.sock?abstract=yes", "/var/run/cam.sock"},
        {"pkst-local:///a/../b/./c.sock", "/b/c.sock"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.name, pkst::LocalSocketName(c.url)) << c.url;
    EXPECT_THROW(pkst::LocalSocketName("pkst-local://"), std::runtime_error);
}

TEST(PkstProtocol, GivenTimestamps_ThenOnlyAJumpBackIsReportedOnce) {
    kvtest::LogCapture log;
    pkst::TimestampChecker checker;
    // The second jump back (to 40) comes within the minute: counted, not logged.
    for (uint64_t t : {100, 50, 60, 60, 40}) checker.Update(t, "video");
    ASSERT_EQ(1u, log.Count("TS inconsistency detected")) << log.Lines().size();
    EXPECT_TRUE(log.Contains("TS inconsistency detected (video): frame=1, ts=50, latestTs=100, delta=50, localTime="));
}

// Every connection delivers the dump frame-exact: video and audio parameters
// first, then every frame in order with its key flag.
TEST(PkstMediaSource, GivenEveryKindOfConnection_ThenTheHandlerGetsTheDumpFrameExact) {
    const std::vector<DumpFrame> dump = ReadDumpFrames(Dump());
    ASSERT_GT(dump.size(), 60u);
    PkstPeer::Options options;
    options.dump = Dump();
    options.local = options.abstract = options.unpaced = true;
    options.httpMode = "chain:2";
    PkstPeer peer(options);
    PkstPeer::Options redirectOptions;
    redirectOptions.tcp = false;
    redirectOptions.httpMode = "302:" + peer.TcpUrl();
    PkstPeer redirect(redirectOptions);

    for (const std::string& url : {peer.TcpUrl(), peer.LocalUrl(), peer.AbstractUrl(), peer.HttpUrl("/hop/2"),
                                   peer.HttpUrl("/live"), redirect.HttpUrl("/live")}) {
        SCOPED_TRACE(url);
        auto handler = boost::make_shared<RecordingHandler>();
        auto source = MediaSourceFor(url);
        ASSERT_TRUE(source);
        source->Start(handler);
        ASSERT_TRUE(handler->WaitFor([&] { return handler->frames.size() >= dump.size(); }, kvtest::Scaled(seconds(30))))
            << handler->frames.size();
        source->Stop();
        handler->With([&] {
            ASSERT_EQ(dump.size(), handler->frames.size());
            for (size_t i = 0; i < dump.size(); ++i) {
                EXPECT_EQ(dump[i].type == utils::pkst::kVideoFrame ? 0 : 1, handler->frames[i].type) << i;
                EXPECT_EQ(dump[i].key, handler->frames[i].key) << i;
                EXPECT_EQ(dump[i].data, std::string(handler->frames[i].data.begin(), handler->frames[i].data.end()))
                    << i;
            }
            ASSERT_EQ(2u, handler->params.size());
            ASSERT_TRUE(handler->params[0].audio);
            EXPECT_EQ(3, handler->params[0].audio->codec);
            EXPECT_EQ(16000u, handler->params[0].audio->sampleRate);
            EXPECT_EQ(1u, handler->params[0].audio->channels);
            EXPECT_EQ(256u, handler->params[0].audio->sampleFormat);
            ASSERT_TRUE(handler->params[1].video);
            EXPECT_EQ(8, handler->params[1].video->codec);
            EXPECT_EQ(0, handler->params[1].video->width);
            EXPECT_EQ('P', handler->order[0]);
        });
    }
    // The HTTP request names the target and the host and carries no
    // credentials.
    bool sawRequest = false;
    for (const std::string& l : peer.LogLines())
        if (l.find("GET /live HTTP/1.1") != std::string::npos) {
            sawRequest = true;
            EXPECT_NE(std::string::npos, l.find("\"host\": \"127.0.0.1:" + std::to_string(peer.httpPort()) + "\"")) << l;
            EXPECT_NE(std::string::npos, l.find("\"authorization\": null")) << l;
        }
    EXPECT_TRUE(sawRequest);

    // Without audio: no audio parameters and no audio frames, silently.
    kvtest::LogCapture log;
    auto handler = boost::make_shared<RecordingHandler>();
    auto source = MediaSourceFor(peer.TcpUrl(), false);
    source->Start(handler);
    const size_t video = std::count_if(dump.begin(), dump.end(), [](const DumpFrame& f) { return f.type == 2; });
    ASSERT_TRUE(handler->WaitFor([&] { return handler->video >= static_cast<int>(video); }, kvtest::Scaled(seconds(30))));
    source->Stop();
    EXPECT_EQ(0, handler->audio);
    EXPECT_EQ(1u, handler->params.size());
    EXPECT_FALSE(log.Contains("audio stream params"));
    // The dump's time markers are skipped without a word.
    EXPECT_FALSE(log.Contains("Unrecognized packet type"));
}

// Each HTTP answer that does not lead to a stream ends the receiver with a
// line naming it; none delivers a frame.
TEST(PkstMediaSource, GivenHttpAnswersThatLeadNowhere_ThenTheAttemptEndsWithAnErrorNamingTheUrl) {
    PkstPeer::Options target;
    target.dump = Dump();
    target.local = true;
    PkstPeer stream(target);
    struct Case {
        std::string mode;
        std::string error;
    } cases[] = {
        {"303:" + stream.TcpUrl(), "Unexpected HTTP error (303): pkst-http://127.0.0.1:"},
        {"302-none", "Failed to perform HTTP redirect without location: pkst-http://127.0.0.1:"},
        {"self", "redirect loop at url=`pkst-http://127.0.0.1:"},
        {"chain:6", "Too many redirects"},
        {"302:" + stream.LocalUrl(), "Refused redirect to url=`pkst-local://"},
        {"302:rtsp://127.0.0.1/x", "Refused redirect to url=`rtsp://127.0.0.1/x'"},
        {"302:pkst-tcp://u:secret@127.0.0.1:1", "Failed to connect to the TCP socket: pkst-tcp://u:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        PkstPeer::Options options;
        options.tcp = false;
        options.httpMode = c.mode;
        PkstPeer peer(options);
        kvtest::LogCapture log;
        auto handler = boost::make_shared<RecordingHandler>();
        auto source = MediaSourceFor(peer.HttpUrl("/live"));
        source->Start(handler);
        EXPECT_TRUE(kvtest::WaitUntil([&] { return log.Contains(c.error); }, seconds(20)));
        source->Stop();
        EXPECT_EQ(0u, handler->frames.size());
        EXPECT_FALSE(log.Contains("secret"));
    }
}

TEST(PkstMediaSource, GivenABlockedReadOrADyingPeer_ThenStopReturnsAtOnceAndTheStreamEnds) {
    PkstPeer::Options options;  // no dump: the connection stays silent
    options.local = true;
    PkstPeer peer(options);
    {
        kvtest::LogCapture log;
        auto handler = boost::make_shared<RecordingHandler>();
        auto source = MediaSourceFor(peer.TcpUrl());
        source->Start(handler);
        EXPECT_THROW(source->Start(handler), std::runtime_error);
        // Connected on both ends, so that the stop meets the receiver in its
        // read (a stop during the connect ends it before any read).
        ASSERT_TRUE(kvtest::WaitUntil([&] { return Accepted(peer, 1); }));
        ASSERT_TRUE(kvtest::WaitUntil(
            [&] { return log.Contains("Connected to PKST server: url=`" + peer.TcpUrl() + "'"); }));
        const auto t0 = steady_clock::now();
        source->Stop();
        EXPECT_LT(steady_clock::now() - t0, kvtest::Scaled(seconds(3)));
        // The receiver's last lines may reach the log just after Stop returns.
        EXPECT_TRUE(kvtest::WaitUntil(
            [&] { return log.Contains("Failed to read packet: url=`" + peer.TcpUrl() + "'"); }, seconds(10)));
        EXPECT_TRUE(kvtest::WaitUntil([&] { return log.Contains("Stop receiver thread"); }, seconds(10)));
        // A stopped source starts again.
        source->Start(handler);
        source->Stop();
        EXPECT_THROW(source->Start(boost::shared_ptr<device_db::media::Handler>()), std::runtime_error);
    }
    // Half a packet, then the peer is gone: the stream ends.
    kvtest::LogCapture log;
    auto handler = boost::make_shared<RecordingHandler>();
    auto source = MediaSourceFor(peer.LocalUrl());
    const size_t before = AcceptedCount(peer);
    source->Start(handler);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Accepted(peer, before + 1); }));
    peer.Command("die");
    EXPECT_TRUE(kvtest::WaitUntil([&] { return log.Contains("Stop receiver thread"); }, seconds(20)));
    EXPECT_EQ(0u, handler->frames.size());
    source->Stop();
}

TEST(PkstMediaSource, GivenEventPacketsInTheStream_ThenTheInnerEventSourceGetsThemWhileItLives) {
    PkstPeer::Options options;
    PkstPeer peer(options);
    kvtest::LogCapture log;
    auto handler = boost::make_shared<RecordingHandler>();
    auto source = MediaSourceFor(peer.TcpUrl());
    auto events = std::make_shared<EventLog>();
    auto inner = source->GetEventSource();
    ASSERT_TRUE(inner);
    EXPECT_FALSE(source->GetEventSource());
    EXPECT_EQ(1u, log.Count("second access to the inner event source: cam"));
    inner->Start([events](device_db::event::Event& e) { (*events)(e); });
    EXPECT_THROW(inner->Start([](device_db::event::Event&) {}), std::runtime_error);
    source->Start(handler);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Accepted(peer, 1); }));

    const int64_t before = utils::GetLocalTimeInMs();
    peer.Command("packet 7");
    peer.Command("event-raw {\"type\":\"tamper\"}");
    peer.Command("event alarm");
    peer.Command("event motion");
    ASSERT_TRUE(kvtest::WaitUntil([&] { return events->Size() >= 2; }));
    EXPECT_EQ("alert", events->At(0).type);
    EXPECT_EQ("motion", events->At(1).type);
    EXPECT_GE(events->At(0).time_ms, before);
    EXPECT_TRUE(log.Contains("Unrecognized packet type: typeId=7, url=" + peer.TcpUrl()));
    EXPECT_TRUE(log.Contains("Event type not recognized, dropping packet"));

    // Once the inner source is gone, events reach nobody; a new one may be had.
    // The peer's further packets of an unknown type are counted, not logged,
    // for a minute.
    inner.reset();
    peer.Command("event sound");
    peer.Command("packet 7");
    peer.Command("packet 8");
    peer.Command("desc {\"video\":{\"codec\":\"h265\"}}");
    ASSERT_TRUE(handler->WaitFor([&] { return !handler->params.empty(); }));
    EXPECT_EQ(1u, log.Count("Unrecognized packet type"));
    EXPECT_EQ(2u, events->Size());
    EXPECT_TRUE(source->GetEventSource());
    source->Stop();
}

TEST(PkstEventSource, GivenBadUrls_ThenConstructionFailsNamingTheProblem) {
    struct Case {
        const char* url;
        const char* error;
    } cases[] = {
        {"pkst-tcp://127.0.0.1:0", "PkstMotionDetector: invalid tcp params"},
        {"pkst-tcp://127.0.0.1:70000", "PkstMotionDetector: invalid tcp params"},
        {"pkst-tcp:///path", "PkstMotionDetector: invalid tcp params"},
        {"pkst-local://", "PkstMotionDetector: invalid local params"},
        {"pkst-http://127.0.0.1/x", "PkstMotionDetector: undefined scheme"},
    };
    for (const Case& c : cases) {
        try {
            pkst::EventSource source(Events("pkst-tcp", c.url));
            ADD_FAILURE() << c.url;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(c.error), e.what()) << c.url;
        }
    }
    pkst::EventSource source(Events("pkst-tcp", "pkst-tcp://127.0.0.1"));
    EXPECT_THROW(source.Start({}), std::runtime_error);
}

TEST(PkstEventSource, GivenAServerThatSendsEventsAndCloses_ThenEventsArriveAndTheSourceReconnects) {
    PkstPeer::Options options;
    options.abstract = true;
    PkstPeer peer(options);
    for (const std::string& url : {peer.TcpUrl(), peer.AbstractUrl()}) {
        SCOPED_TRACE(url);
        kvtest::LogCapture log;
        pkst::EventSource source(Events("pkst-tcp", url));
        auto events = std::make_shared<EventLog>();
        const size_t before = AcceptedCount(peer);
        source.Start([events](device_db::event::Event& e) { (*events)(e); });
        EXPECT_THROW(source.Start([](device_db::event::Event&) {}), std::runtime_error);
        ASSERT_TRUE(kvtest::WaitUntil([&] { return Accepted(peer, before + 1); }));
        peer.Command("packet 2");
        peer.Command("event-raw {\"type\":\"x\"}");
        peer.Command("event motion");
        peer.Command("event alarm");
        ASSERT_TRUE(kvtest::WaitUntil([&] { return events->Size() >= 2; }));
        EXPECT_EQ("motion", events->At(0).type);
        EXPECT_EQ("alert", events->At(1).type);
        EXPECT_GT(events->At(0).time_ms, 1600000000000LL);
        EXPECT_TRUE(log.Contains("Unexpected packet type ID: 2"));
        EXPECT_TRUE(log.Contains("Unexpected event type: 0"));

        // The server closes: the source says so and is back after its pause.
        const auto closed = steady_clock::now();
        peer.Command("close");
        ASSERT_TRUE(kvtest::WaitUntil([&] { return Accepted(peer, before + 2); }, seconds(20)));
        // The peer may accept before the source has logged its connect.
        EXPECT_TRUE(kvtest::WaitUntil([&] { return log.Count("Connect to socket: Success!") >= 2; }));
        EXPECT_EQ(2u, log.Count("Connect to socket: Success!"));
        EXPECT_GE(steady_clock::now() - closed, milliseconds(2900));
        EXPECT_TRUE(log.Contains("Failed to connect/read from socket, resetting client..."));
        peer.Command("event sound");
        ASSERT_TRUE(kvtest::WaitUntil([&] { return events->Size() >= 3; }));
        EXPECT_EQ("sound", events->At(2).type);

        // Stop during the blocking read.
        const auto t0 = steady_clock::now();
        source.Stop();
        EXPECT_LT(steady_clock::now() - t0, kvtest::Scaled(seconds(3)));
        EXPECT_TRUE(log.Contains("RunLoop stopped!"));
    }
}

// Multicast group traffic in a network namespace of the test's own: events
// come only from datagrams sent to the group by an allowed sender.
TEST(PkstMulticast, GivenGroupTrafficInANamespace_ThenOnlyTheGroupsEventsFromAllowedSendersArrive) {
    kvtest::NetNamespace ns;
    ns.Ip({"link", "set", "lo", "multicast", "on"});
    ns.Ip({"route", "add", "224.0.0.0/4", "dev", "lo"});
    kvtest::TempDir dir;
    auto bytes = [](const utils::pkst::PkstPacket& p) {
        char head[utils::pkst::kHeaderSize];
        utils::pkst::PackHeader(p.GetHeader(), head);
        return std::string(head, sizeof(head)) + p.GetPayload();
    };
    kvtest::WriteFile(dir.file("alarm.bin"), bytes(utils::pkst::MakeEventPacket(utils::pkst::kEventAlarm, 5)));
    const std::string motion = bytes(utils::pkst::MakeEventPacket(utils::pkst::kEventMotion, 6));
    kvtest::WriteFile(dir.file("motion.bin"), motion);

    kvtest::LogCapture log;
    auto events = std::make_shared<EventLog>();
    std::unique_ptr<pkst::MulticastEventSource> source;
    ns.RunInside([&] {
        source.reset(new pkst::MulticastEventSource(
            Events("pkst-multicast", "pkst-multicast://group?Address=226.1.1.1&PORT=9091&sources=127.0.0.1")));
        source->Start([events](device_db::event::Event& e) { (*events)(e); });
    });
    EXPECT_THROW(source->Start([](device_db::event::Event&) {}), std::runtime_error);

    const std::string socat = kvtest::FindProgram("socat");
    ASSERT_FALSE(socat.empty());
    std::string out;
    ASSERT_EQ(0, kvtest::Run(ns.Exec({socat, "-u", "FILE:" + dir.file("alarm.bin"),
                                      "UDP4-DATAGRAM:226.1.1.1:9091,ip-multicast-if=127.0.0.1"}),
                             &out))
        << out;
    ASSERT_TRUE(kvtest::WaitUntil([&] { return events->Size() >= 1; })) << out;
    EXPECT_EQ("alert", events->At(0).type);

    // What must change nothing, then one good datagram that must arrive.
    const char* sender = R"(
import socket, struct, sys
motion = open(sys.argv[1], 'rb').read()
def send(data, to, source='127.0.0.1'):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton('127.0.0.1'))
    s.bind((source, 0))
    s.sendto(data, to)
    s.close()
group = ('226.1.1.1', 9091)
send(b'', group)                                  # empty
send(motion, ('127.0.0.1', 9091))                 # unicast to the port
send(motion, ('226.1.1.2', 9091))                 # another group
send(motion, group, '127.0.0.2')                  # a sender off the list
send(b'0123456789', group)                        # too short
send(struct.pack('<HHIQ', 2, 1, 3, 0) + b'abc', group)           # not an event
send(struct.pack('<HHIQ', 4, 0, 100, 0) + b'{}', group)          # claims more than it has
send(struct.pack('<HHIQ', 4, 0, 17, 0) + b'{"type":"tamper"}', group)
send(struct.pack('<HHIQ', 0, 0, 0, 0), group)                    # type 0
send(motion + b'12345', group)                    # trailing bytes are fine
)";
    ASSERT_EQ(0, kvtest::Run(ns.Exec({kvtest::DebianPython(), "-c", sender, dir.file("motion.bin")}), &out)) << out;
    ASSERT_TRUE(kvtest::WaitUntil([&] { return events->Size() >= 2; })) << out;
    EXPECT_EQ("motion", events->At(1).type);
    EXPECT_TRUE(log.Contains("Failed to parse PKST packet!"));
    EXPECT_TRUE(log.Contains("Wrong PKST packet type: 2"));
    EXPECT_TRUE(log.Contains("Unexpected PKST event!"));
    EXPECT_TRUE(log.Contains("invalid TypeId 0"));
    EXPECT_FALSE(log.Contains("Error: recv"));

    const auto t0 = steady_clock::now();
    source->Stop();
    EXPECT_LT(steady_clock::now() - t0, kvtest::Scaled(seconds(3)));
    EXPECT_EQ(2u, events->Size());
    // It starts again after a stop.
    ns.RunInside([&] { source->Start([events](device_db::event::Event& e) { (*events)(e); }); });
    ASSERT_EQ(0, kvtest::Run(ns.Exec({socat, "-u", "FILE:" + dir.file("alarm.bin"),
                                      "UDP4-DATAGRAM:226.1.1.1:9091,ip-multicast-if=127.0.0.1"}),
                             &out));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return events->Size() >= 3; })) << out;
    source.reset();
}

namespace {

// A parser that throws for the datagram "throw", fails its start when told,
// and makes a "motion" event of anything else.
class ScriptedParser : public device_db::motion_detector::AbstractMulticastMotionDetectorImpl {
public:
    std::string GetMulticastAddress() const override { return "226.1.1.3"; }
    std::string GetMulticastPort() const override { return port; }
    std::string GetMulticastIfAddress() const override { return "127.0.0.1"; }
    std::string GetLogTag() const override { return "scripted"; }
    size_t GetMaxDatagramSize() const override { return 0; }
    void AcceptNewDatagram(const void* data, size_t size, boost::optional<device_db::event::Event>& out) override {
        if (std::string(static_cast<const char*>(data), size) == "throw") throw std::runtime_error("parser broke");
        device_db::event::Event e;
        e.type = "motion";
        e.data = Json::Value(static_cast<Json::UInt64>(size));
        out = e;
    }
    bool Start() override { return startOk; }
    void Stop() override { ++stops; }
    std::string port = "9092";
    bool startOk = true;
    std::atomic<int> stops{0};
};

}  // namespace

TEST(MulticastDetector, GivenAThrowingParserOrAFailedStart_ThenTheLoopGoesOnOrEndsWithAnErrorLine) {
    EXPECT_THROW(device_db::motion_detector::BaseMulticastMotionDetector(nullptr), std::runtime_error);
    kvtest::NetNamespace ns;
    ns.Ip({"link", "set", "lo", "multicast", "on"});
    ns.Ip({"route", "add", "224.0.0.0/4", "dev", "lo"});
    kvtest::LogCapture log;
    auto parser = boost::make_shared<ScriptedParser>();
    device_db::motion_detector::BaseMulticastMotionDetector detector(parser);
    detector.Stop();  // stopped: only its line
    auto events = std::make_shared<EventLog>();
    ns.RunInside([&] { detector.Start([events](device_db::event::Event& e) { (*events)(e); }); });
    // A second detector binds the same port while the first runs.
    device_db::motion_detector::BaseMulticastMotionDetector second(boost::make_shared<ScriptedParser>());
    ns.RunInside([&] { second.Start([](device_db::event::Event&) {}); });

    const char* sender = R"(
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton('127.0.0.1'))
for text in sys.argv[1:]:
    s.sendto(text.encode() if text != 'big' else b'x' * 3000, ('226.1.1.3', 9092))
)";
    std::string out;
    ASSERT_EQ(0, kvtest::Run(ns.Exec({kvtest::DebianPython(), "-c", sender, "throw"}), &out)) << out;
    ASSERT_TRUE(kvtest::WaitUntil([&] { return log.Contains("Error: parser broke: tag=`scripted'"); }));
    // After its pause the loop takes datagrams again; a long one is cut to
    // the 1024-byte buffer.
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            kvtest::Run(ns.Exec({kvtest::DebianPython(), "-c", sender, "big"}), &out);
            return events->Size() >= 1;
        },
        seconds(20), milliseconds(300)));
    EXPECT_EQ(1024u, events->At(0).data.asUInt64());
    detector.Stop();
    second.Stop();
    EXPECT_EQ(1, parser->stops.load());

    // A parser that cannot start: one error line, no events, Stop still works.
    auto failing = boost::make_shared<ScriptedParser>();
    failing->startOk = false;
    device_db::motion_detector::BaseMulticastMotionDetector broken(failing);
    ns.RunInside([&] { broken.Start([events](device_db::event::Event& e) { (*events)(e); }); });
    ASSERT_TRUE(kvtest::WaitUntil([&] { return log.Contains("failed to start motion detector()"); }));
    broken.Stop();
    EXPECT_EQ(1, failing->stops.load());
    // A port that is no number.
    auto badPort = boost::make_shared<ScriptedParser>();
    badPort->port = "90a1";
    device_db::motion_detector::BaseMulticastMotionDetector refused(badPort);
    try {
        refused.Start([](device_db::event::Event&) {});
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string("BaseMulticastMotionDetector: connect failed"), e.what());
    }
}

// The server's side of the link goes down without a word: TCP keep-alive
// lets the source notice, and it connects again once the link is back.
TEST(PkstEventSource, GivenThePeersLinkTakenDown_ThenTheSourceNoticesAndReconnects) {
    kvtest::NetNamespace server, client;
    server.Ip({"link", "add", "veth0", "type", "veth", "peer", "name", "veth0", "netns", client.name()});
    server.Ip({"addr", "add", "10.77.0.1/24", "dev", "veth0"});
    server.Ip({"link", "set", "veth0", "up"});
    client.Ip({"addr", "add", "10.77.0.2/24", "dev", "veth0"});
    client.Ip({"link", "set", "veth0", "up"});
    PkstPeer::Options options;
    options.host = "10.77.0.1";
    options.prefix = server.Exec({});
    PkstPeer peer(options);

    kvtest::LogCapture log;
    pkst::EventSource source(Events("pkst-tcp", peer.TcpUrl()));
    auto events = std::make_shared<EventLog>();
    client.RunInside([&] { source.Start([events](device_db::event::Event& e) { (*events)(e); }); });
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Accepted(peer, 1); }, seconds(20)));
    peer.Command("event motion");
    ASSERT_TRUE(kvtest::WaitUntil([&] { return events->Size() >= 1; }));

    server.Ip({"link", "set", "veth0", "down"});
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] { return log.Contains("Failed to connect/read from socket, resetting client..."); }, seconds(40)));
    server.Ip({"link", "set", "veth0", "up"});
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Accepted(peer, 2); }, seconds(60)));
    peer.Command("event alarm");
    ASSERT_TRUE(kvtest::WaitUntil([&] { return events->Size() >= 2; }));
    EXPECT_EQ("alert", events->At(1).type);
    const auto t0 = steady_clock::now();
    source.Stop();
    EXPECT_LT(steady_clock::now() - t0, kvtest::Scaled(seconds(3)));
}

namespace {

bool AbstractListening(const std::string& name) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address),
                              static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

// socat replaying the raw dump file on each kind of listener.
TEST(PkstMediaSource, GivenSocatReplayingARawDump_ThenEachListenerKindDeliversEveryFrame) {
    const std::vector<DumpFrame> dump = ReadDumpFrames(Dump());
    kvtest::TempDir dir;
    const int port = kvtest::FreeTcpPort();
    const std::string file = dir.file("raw.sock");
    const std::string abstractName = dir.file("abstract.sock");
    struct Case {
        std::string listen;
        std::string url;
        int port;
        std::string path;
    } cases[] = {
        {"TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork",
         "pkst-tcp://127.0.0.1:" + std::to_string(port), port, ""},
        {"UNIX-LISTEN:" + file + ",fork", "pkst-local://" + file, 0, file},
        {"ABSTRACT-LISTEN:" + abstractName + ",fork", "pkst-local://" + abstractName + "?abstract=1", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listen);
        // The listener first: each connection opens the file afresh.
        kvtest::SocatProcess socat({"-U", c.listen, "FILE:" + Dump()}, c.port, c.path);
        if (c.port == 0 && c.path.empty()) {
            ASSERT_TRUE(kvtest::WaitUntil([&] { return AbstractListening(abstractName); }));
        }
        auto handler = boost::make_shared<RecordingHandler>();
        auto source = MediaSourceFor(c.url);
        source->Start(handler);
        ASSERT_TRUE(handler->WaitFor([&] { return handler->frames.size() >= dump.size(); }, kvtest::Scaled(seconds(30))));
        source->Stop();
        handler->With([&] {
            ASSERT_EQ(dump.size(), handler->frames.size());
            for (size_t i = 0; i < dump.size(); ++i)
                EXPECT_EQ(dump[i].data, std::string(handler->frames[i].data.begin(), handler->frames[i].data.end()));
        });
    }
}

// Descriptions and packets the receiver must refuse or skip.
TEST(PkstMediaSource, GivenOddDescriptionsAndPackets_ThenAudioTroubleIsSkippedAndVideoTroubleEndsTheStream) {
    PkstPeer::Options options;
    PkstPeer peer(options);
    auto run = [&](const std::vector<std::string>& commands, const char* lastLine) {
        kvtest::LogCapture log;
        auto handler = boost::make_shared<RecordingHandler>();
        auto source = MediaSourceFor(peer.TcpUrl());
        const size_t before = AcceptedCount(peer);
        source->Start(handler);
        EXPECT_TRUE(kvtest::WaitUntil([&] { return Accepted(peer, before + 1); }));
        for (const std::string& c : commands) peer.Command(c);
        EXPECT_TRUE(kvtest::WaitUntil([&] { return log.Contains(lastLine); })) << lastLine;
        source->Stop();
        return std::make_pair(handler, log.Lines());
    };
    // Audio "none": a warning, the video still set; empty frames skipped.
    auto [h1, l1] = run({"desc {\"audio\":{\"codec\":\"none\",\"channels\":1,\"sample_rate\":8000},"
                         "\"video\":{\"codec\":\"h265\"}}",
                         "packet 2", "packet 3", "packet 9"},
                        "Unrecognized packet type: typeId=9");
    ASSERT_EQ(1u, h1->params.size());
    EXPECT_EQ(9, h1->params[0].video->codec);
    EXPECT_EQ(0u, h1->frames.size());
    EXPECT_NE(l1.end(), std::find_if(l1.begin(), l1.end(), [](const std::string& l) {
                  return l.find("Failed to parse audio stream params from PKST description") != std::string::npos;
              }));
    // Video "none": the audio is set, then the stream ends.
    auto [h2, l2] = run({"desc {\"audio\":{\"codec\":\"pcmu\",\"channels\":1,\"sample_rate\":8000,"
                         "\"sample_format\":\"int16\"},\"video\":{\"codec\":\"none\"}}"},
                        "Stop receiver thread");
    ASSERT_EQ(1u, h2->params.size());
    EXPECT_EQ(100, h2->params[0].audio->codec);
    EXPECT_EQ(2u, h2->params[0].audio->sampleFormat);
    // A payload above 2 MiB is refused unread and ends the stream, as does a
    // description that is no JSON object.
    run({"raw 02000100010020000000000000000000"}, "Not reading payload, size too large:2097153, limit: 2097152");
    run({"desc [1]"}, "Failed to parse stream description");
}
