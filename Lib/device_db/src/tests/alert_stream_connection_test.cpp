// The alert-stream detectors over real HTTP against the camera simulators
// (hikvision_isapi.py, dahua_cgi.py behind Digest): messages written in
// pieces, a stream end followed by a fresh connection and demuxer, refused
// credentials retried with a back-off, a stop that ends everything.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>
#include <kvtest/apache.h>
#include <kvtest/http_devices.h>
#include <kvtest/kvtest.h>

#include "device_db/event_detectors.h"
#include "device_db/motion_detector/alert_stream_detectors.h"

namespace alert_stream_connection_test {

using device_db::event::Event;
using namespace device_db::motion_detector;
using std::chrono::milliseconds;

class Sink {
public:
    boost::function<void(Event&)> Get() {
        return [this](Event& e) {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(e);
            cv_.notify_all();
        };
    }
    bool WaitFor(const std::string& type, const std::string& channel) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, kvtest::Scaled(milliseconds(10000)), [&] {
            for (const Event& e : events_)
                if (e.type == type && e.channel == channel) return true;
            return false;
        });
    }
    std::vector<Event> Events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Event> events_;
};

std::string VmdPart(int channel) {
    return R"({"head": {"Content-Type": "application/xml; charset=\"UTF-8\""}, "body": "<EventNotificationAlert version=\"2.0\"><channelID>)" +
           std::to_string(channel) +
           R"(</channelID><eventType>VMD</eventType><eventState>active</eventState></EventNotificationAlert>"})";
}

bool WaitOpenings(const kvtest::HttpDevice& device, const std::string& stream, int n) {
    return kvtest::WaitUntil([&] { return device.StreamOpenings(stream) >= n; }, milliseconds(10000),
                             milliseconds(50));
}

std::unique_ptr<BaseHttpMotionDetector> IsapiOver(const std::string& url, int32_t repeatMs, int32_t maxBackoffMs) {
    std::list<ConnectionParameter> p;
    p.emplace_back(url, MakeIsapiStreamDemuxer(), -1, kAlertStreamOperationTimeoutMs);
    p.back().repeatDelayMs = repeatMs;
    p.back().maxAuthBackoffMs = maxBackoffMs;
    return std::unique_ptr<BaseHttpMotionDetector>(new BaseHttpMotionDetector("isapi:test", p));
}

TEST(AlertStreamConnection, GivenTheIsapiSimulator_WhenTheStreamEnds_ThenAFreshConnectionAndDemuxerGoOn) {
    kvtest::HttpDevice device(kvtest::HttpDevice::kHikvision, R"({"users": {"admin": "secret"}})");
    auto detector = IsapiOver(device.BaseUrl("admin", "secret") + "ISAPI/Event/notification/alertStream", 300, 1000);
    Sink sink;
    detector->Start(sink.Get());
    EXPECT_THROW(detector->Start(sink.Get()), std::runtime_error);
    ASSERT_TRUE(WaitOpenings(device, "alert", 1)) << device.Output();
    device.SendStream(R"({"stream": "alert", "split": 3, "parts": [)" + VmdPart(2) + "]}");
    ASSERT_TRUE(sink.WaitFor("motion", "2"));

    // Half a part, then the camera closes: the next connection starts clean.
    device.SendStream(R"({"stream": "alert", "parts": [{"text": "--boundary\r\nContent-Type: application/xml\r\nContent-Length: 900\r\n\r\n<Event"}, {"close": true}]})");
    ASSERT_TRUE(WaitOpenings(device, "alert", 2));
    device.SendStream(R"({"stream": "alert", "split": 1, "parts": [)" + VmdPart(3) + "]}");
    ASSERT_TRUE(sink.WaitFor("motion", "3"));

    detector->Stop();
    const size_t seen = sink.Events().size();
    device.SendStream(R"({"stream": "alert", "parts": [)" + VmdPart(4) + "]}");
    detector->Stop();  // a second stop only logs
    EXPECT_EQ(seen, sink.Events().size());

    // Started again after a stop: a new connection.
    detector->Start(sink.Get());
    ASSERT_TRUE(WaitOpenings(device, "alert", 3));
    detector.reset();
}

TEST(AlertStreamConnection, GivenWrongCredentials_ThenNoStreamOpensAndAttemptsBackOff) {
    kvtest::HttpDevice device(kvtest::HttpDevice::kHikvision, R"({"users": {"admin": "secret"}})");
    auto detector = IsapiOver(device.BaseUrl("admin", "wrong") + "ISAPI/Event/notification/alertStream", 200, 800);
    Sink sink;
    detector->Start(sink.Get());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return device.LinesWith("challenged").size() >= 4; },
                                  milliseconds(10000), milliseconds(50)));
    detector->Stop();
    EXPECT_EQ(0, device.StreamOpenings("alert"));
    EXPECT_TRUE(sink.Events().empty());

    // A URL that does not parse: one attempt, no crash, a clean stop.
    auto broken = IsapiOver("http://[not-a-host/alertStream", 100, 100);
    broken->Start(sink.Get());
    broken->Stop();
}

TEST(AlertStreamConnection, GivenApacheWithDigest_ThenTheRightUserReadsTheStreamAndAWrongOneIsRefused) {
    kvtest::ApacheServer apache;  // Digest, viewer:secret
    // A finite stream: every read ends, and the next connection reads it again.
    apache.AddFile("ISAPI/Event/notification/alertStream",
                   "--boundary\r\nContent-Type: application/xml\r\nContent-Length: 130\r\n\r\n"
                   "<EventNotificationAlert><channelID>7</channelID><eventType>VMD</eventType>"
                   "<eventState>active</eventState></EventNotificationAlert>\r\n");
    const std::string path = "127.0.0.1:" + std::to_string(apache.port()) + "/ISAPI/Event/notification/alertStream";
    auto detector = IsapiOver("http://viewer:secret@" + path, 300, 1000);
    Sink sink;
    detector->Start(sink.Get());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return sink.Events().size() >= 2; }, milliseconds(10000),
                                  milliseconds(50)))
        << apache.ErrorLog();
    detector->Stop();
    for (const Event& e : sink.Events()) EXPECT_EQ("7", e.channel);

    Sink refused;
    auto wrong = IsapiOver("http://viewer:nope@" + path, 200, 800);
    wrong->Start(refused.Get());
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] {
            const std::string log = apache.ErrorLog();
            size_t n = 0;
            for (size_t at = log.find("password mismatch"); at != std::string::npos;
                 at = log.find("password mismatch", at + 1))
                ++n;
            return n >= 2;
        },
        milliseconds(10000), milliseconds(50)))
        << apache.ErrorLog();
    wrong->Stop();
    EXPECT_TRUE(refused.Events().empty());
}

TEST(AlertStreamConnection, GivenTheDahuaSimulator_ThenBothAttachStreamsDeliver) {
    kvtest::HttpDevice device(kvtest::HttpDevice::kDahua, R"({"users": {"admin": "secret"}})");
    device_db::dahua::Protocol protocol;
    device_db::event::SourceSettings settings;
    settings.type = "dahua";
    settings.url = device.BaseUrl("admin", "secret");
    auto source = protocol.GetEventSource(settings);
    ASSERT_TRUE(source);
    Sink sink;
    source->Start(sink.Get());
    ASSERT_TRUE(WaitOpenings(device, "event", 1)) << device.Output();
    ASSERT_TRUE(WaitOpenings(device, "snap", 1)) << device.Output();
    device.SendStream(R"({"stream": "event", "split": 2, "parts": [{"text": "--myboundary\r\nContent-Type: text/plain\r\nContent-Length:39\r\n\r\nCode=AlarmLocal;action=Pulse;index=1\r\n\r\n"}]})");
    ASSERT_TRUE(sink.WaitFor("alert", "1"));
    device.SendStream(R"({"stream": "snap", "parts": [{"head": {"Content-Type": "text/plain"}, "body": "Events[0].Code=TrafficJunction\r\nEvents[0].TrafficCar.PlateNumber=AB123CD\r\n"}, {"head": {"Content-Type": "image/jpeg"}, "jpeg": 20000}]})");
    ASSERT_TRUE(sink.WaitFor("orv.vca.anpr", ""));
    source->Stop();
    for (const Event& e : sink.Events())
        if (e.type == "orv.vca.anpr") {
            EXPECT_EQ("AB123CD", e.data["event_data"]["license_plate"].asString());
            EXPECT_GT(e.data["event_data"]["shots"][0]["data"].asString().size(), 20000u);
        }
}

TEST(AlertStreamConnection, GivenDlinkAnd3SCameras_ThenStatusLinesInPiecesRaiseEventsAndALongLineReconnects) {
    kvtest::HttpDevice device(kvtest::HttpDevice::kStatusLines, R"({"users": {"admin": "secret"}})");
    std::list<ConnectionParameter> p;
    p.emplace_back(device.BaseUrl("admin", "secret") + "config/notify_stream.cgi", MakeDlinkStreamDemuxer(), -1,
                   kAlertStreamOperationTimeoutMs);
    p.back().repeatDelayMs = 300;
    BaseHttpMotionDetector dlink("dlink:test", p);
    Sink sink;
    dlink.Start(sink.Get());
    ASSERT_TRUE(WaitOpenings(device, "dlink", 1)) << device.Output();
    device.SendStream(R"({"stream": "dlink", "split": 1, "parts": [{"text": "mdv1=0\r\nmdv1=1\r\naudio_detected=on\r\n"}]})");
    ASSERT_TRUE(sink.WaitFor("sound", ""));
    ASSERT_EQ(2u, sink.Events().size());
    EXPECT_EQ("motion", sink.Events()[0].type);
    // A line longer than 4096 bytes ends the request; the next one goes on.
    device.SendStream(R"({"stream": "dlink", "split": 1000, "parts": [{"text": ")" + std::string(4097, 'x') +
                      R"(\n"}]})");
    ASSERT_TRUE(WaitOpenings(device, "dlink", 2));
    device.SendStream(R"({"stream": "dlink", "parts": [{"text": "pir=on\r\n"}]})");
    ASSERT_TRUE(kvtest::WaitUntil([&] { return sink.Events().size() >= 3; }, milliseconds(10000),
                                  milliseconds(50)));
    dlink.Stop();

    // The 3S protocol asks for its status stream with its query.
    device_db::event_3s::Protocol protocol;
    device_db::event::SourceSettings settings;
    settings.url = device.BaseUrl("admin", "secret");
    auto source = protocol.GetEventSource(settings);
    Sink threeS;
    source->Start(threeS.Get());
    ASSERT_TRUE(WaitOpenings(device, "3s", 1)) << device.Output();
    device.SendStream(R"({"stream": "3s", "split": 3, "parts": [{"text": "Motion.M2.Status=\"1\"\r\n"}]})");
    ASSERT_TRUE(threeS.WaitFor("motion", ""));
    source->Stop();
    EXPECT_FALSE(device.LinesWith("/eventdata.cgi?camera=1&refreshtime=1000&type=input,md&format=status").empty());
}

}  // namespace alert_stream_connection_test
