// The alert-stream demuxers fed in-process: the multipart part parser, the
// ISAPI stream with its alerts, analytics notifications and pictures at
// every split offset, the Dahua event stream with its repeat timer on real
// threads, the Dahua snapshot stream, and the D-Link and 3S status lines.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>

#include <json/writer.h>

#include <utils/stream_message_demuxer.h>
#include <utils/url.h>

#include "device_db/motion_detector/alert_stream_detectors.h"
#include "device_db/motion_detector/multipart_http_stream_parser.h"

namespace alert_stream_demuxers_test {

using device_db::event::Event;
using device_db::motion_detector::BaseHttpMotionDetectorStreamDemuxer;
using device_db::motion_detector::HttpStreamParser;

std::string AlertSample(const std::string& name) {
    return kvtest::ReadFile(std::string(KVTEST_SOURCE_DIR) + "/Lib/device_db/src/tests/data/alerts/" + name);
}

std::string Part(const std::string& type, const std::string& body, const std::string& extra = std::string()) {
    return "--boundary\r\nContent-Type: " + type + "\r\n" + extra + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body + "\r\n";
}

std::string Alert(const std::string& type, const std::string& state, const std::string& ids) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<EventNotificationAlert version=\"2.0\">\r\n" + ids +
           "<dateTime>2023-11-14T22:13:20+08:00</dateTime>\r\n<eventType>" + type + "</eventType>\r\n<eventState>" +
           state + "</eventState>\r\n<eventDescription>x</eventDescription>\r\n</EventNotificationAlert>\r\n";
}

// Events a demuxer clone sends, by thread-safe copy.
class Recorder {
public:
    boost::function<void(Event&)> Sink() {
        return [this](Event& e) {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(e);
            cv_.notify_all();
        };
    }
    std::vector<Event> Events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    bool WaitFor(size_t n, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return events_.size() >= n; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Event> events_;
};

boost::shared_ptr<BaseHttpMotionDetectorStreamDemuxer> Fresh(
    const boost::shared_ptr<BaseHttpMotionDetectorStreamDemuxer>& proto, Recorder& r) {
    auto d = proto->Clone();
    d->SetSink(r.Sink());
    d->SetLogTag("test#0");
    return d;
}

void Feed(BaseHttpMotionDetectorStreamDemuxer& d, const std::string& bytes, size_t from, size_t to) {
    d.WriteData(reinterpret_cast<const unsigned char*>(bytes.data()) + from, to - from);
}

// type|channel|data as one comparable line per event ("ts" and "id" of
// analytics events left out).
std::vector<std::string> Summary(const std::vector<Event>& events) {
    std::vector<std::string> out;
    for (Event e : events) {
        if (e.data.isObject() && e.data["event_data"].isObject()) {
            e.data["event_data"].removeMember("ts");
            e.data["event_data"].removeMember("id");
            if (e.data["event_data"].isMember("device")) e.data["event_data"]["device"].removeMember("device_event");
            if (e.type == "orv.vca.body_temp")  // the parse time, in seconds
                for (Json::Value& shot : e.data["event_data"]["shots"]) shot.removeMember("abs_time");
        }
        Json::StreamWriterBuilder b;
        b["indentation"] = "";
        out.push_back(e.type + "|" + e.channel + "|" + Json::writeString(b, e.data));
    }
    return out;
}

// ---------------------------------------------------------------- part parser

TEST(MultipartPartParser, Cases) {
    struct Case {
        std::string buffer;
        bool found;
        int kind;
        size_t contentSize;
        std::list<std::string> names;
    } cases[] = {
        {"Content-Type: image/jpeg\r\nContent-Le", false, 0, 0, {}},
        {"Content-Type: image/jpeg\r\ncontent-length: 1024\r\n\r\n", true, 4, 1024, {}},
        {"Content-Type: Image/JPEG\r\n\r\n", true, 0, 0, {}},
        {"Content-Type: application/xml; charset=\"UTF-8\"\r\nContent-Length: 0\r\n\r\n", true, 2, 0, {}},
        {"Content-Type: text/plain\r\nContent-Length: -5\r\n\r\n", true, 1, 0, {}},
        {"Content-Type: application/json\r\nContent-Length: 99999999999999999999\r\n\r\n", true, 3,
         static_cast<size_t>(LLONG_MAX), {}},
        {"\r\n--boundary\r\n\r\n--boundary\r\nContent-Type: multipart/mixed\r\n\r\n", true, 5, 0, {}},
        {"Content-Type: image/jpeg\r\nContent-Disposition: form-data; name=\"plate.jpg\"; filename=\"plate.jpg\"\r\n\r\n",
         true, 4, 0, {"plate.jpg"}},
        {"Content-Type: image/jpeg\r\nContent-Disposition: form-data; name=\"B.jpg\"; filename=a.jpg\r\n\r\n", true, 4,
         0, {"a.jpg", "B.jpg"}},
    };
    for (const Case& c : cases) {
        HttpStreamParser p;
        p.PartProcessed();
        p.ProcessStreamMessage(c.buffer.data(), c.buffer.size());
        EXPECT_EQ(c.found, p.IsHeaderFound()) << c.buffer;
        if (!c.found) continue;
        EXPECT_EQ(c.kind, p.GetContentType()) << c.buffer;
        EXPECT_EQ(c.contentSize, p.GetContentSize()) << c.buffer;
        EXPECT_EQ(c.names, p.GetFileNameList()) << c.buffer;
        EXPECT_EQ(c.buffer.size(), p.GetHeaderOffset() + p.GetHeaderSize()) << c.buffer;
        p.PartProcessed();
        EXPECT_FALSE(p.IsHeaderFound());
        EXPECT_EQ(c.kind, p.GetContentType());
    }
    HttpStreamParser p;
    const std::string typical = "\r\n--boundary\r\nContent-Type: application/xml\r\nContent-Length: 480\r\n\r\n";
    p.ProcessStreamMessage(typical.data(), typical.size());
    EXPECT_EQ(14u, p.GetHeaderOffset());
    EXPECT_EQ(0u, p.ProcessStreamMessage(nullptr, 4));
}

// ---------------------------------------------------------------- ISAPI

std::string IsapiStream() {
    const std::string xml = "application/xml; charset=\"UTF-8\"";
    std::string s;
    s += Part(xml, Alert("VMD", "active", "<channelID>2</channelID>\r\n"));
    s += Part(xml, Alert("VMD", "inactive", "<channelID>2</channelID>\r\n"));
    s += Part(xml, Alert("IO", "active", "<inputIOPortID>3</inputIOPortID>\r\n"));
    s += Part(xml, Alert("io", "active", "<dynInputIOPortID>12</dynInputIOPortID>\r\n"));
    s += Part(xml, Alert("regionExiting", "active", "<dynChannelID>5</dynChannelID>\r\n"));
    s += Part(xml, Alert("PIR", "active", ""));  // no channel: "1"
    s += Part(xml, AlertSample("hik_anpr.xml"));
    s += Part("image/jpeg", std::string("\xff\xd8plate\xff\xd9", 9),
              "Content-Disposition: form-data; name=\"licensePlatePicture.jpg\"; filename=\"licensePlatePicture.jpg\"\r\n");
    // A nested part: its own header first, then the picture's.
    s += "--boundary\r\nContent-Type: multipart/mixed; boundary=inner\r\n\r\n" +
         Part("image/jpeg", std::string("\xff\xd8scene\xff\xd9", 9),
              "Content-Disposition: form-data; name=\"detectionPicture.jpg\"; filename=\"detectionPicture.jpg\"\r\n");
    s += "--boundary\r\nContent-Type: text/plain\r\n\r\nno length: skipped\r\n";
    s += Part("application/json", AlertSample("hik_acs.json").replace(AlertSample("hik_acs.json").find("\"picturesNumber\": 1"), 19, "\"picturesNumber\": 0"));
    s += Part(xml, "<notAnAlert/>");
    s += Part(xml, AlertSample("hik_tma.xml"));
    s += Part("image/jpeg", "A");  // no name: offered as the fake name
    s += Part(xml, Alert("videoloss", "active", "<channelID>1</channelID>\r\n"));  // sends the TMA event as is
    return s;
}

std::vector<std::string> IsapiWanted() {
    return {
        "motion|2|null",
        "orv.alarm_input|device|{\"event_data\":{\"port\":\"3\"}}",
        "orv.alarm_input|device|{\"event_data\":{\"port\":\"12\"}}",
        "orv.vca.field_detection.event|5|\"orv.vca.field_detection.event.exit\"",
        "orv.pir|1|null",
    };
}

TEST(IsapiStream, GivenAStreamSplitAtEveryOffset_ThenTheEventsAndPicturesAreTheSame) {
    const std::string stream = IsapiStream();
    auto proto = device_db::motion_detector::MakeIsapiStreamDemuxer();
    std::vector<std::string> reference;
    {
        Recorder r;
        auto d = Fresh(proto, r);
        Feed(*d, stream, 0, stream.size());
        reference = Summary(r.Events());
    }
    ASSERT_EQ(9u, reference.size());
    const std::vector<std::string> head = IsapiWanted();
    EXPECT_EQ(head, std::vector<std::string>(reference.begin(), reference.begin() + 5));
    // The plate with both pictures, in its shots.
    EXPECT_EQ(0u, reference[5].find("orv.vca.anpr|1|")) << reference[5];
    EXPECT_NE(std::string::npos, reference[5].find("\"data\":\"/9hwbGF0Zf/Z\"")) << reference[5];
    EXPECT_NE(std::string::npos, reference[5].find("\"data\":\"/9hzY2VuZf/Z\"")) << reference[5];
    EXPECT_EQ(std::string::npos, reference[5].find("tempFileName")) << reference[5];
    EXPECT_EQ(0u, reference[6].find("orv.acs.event|1|{\"event_data\":")) << reference[6];
    EXPECT_NE(std::string::npos, reference[6].find("\"subtype\":\"auth_success\"}")) << reference[6];
    // Two detection pictures announced: one shot, filled by the nameless part.
    EXPECT_EQ(0u, reference[7].find("orv.vca.body_temp|2|")) << reference[7];
    EXPECT_NE(std::string::npos, reference[7].find("\"data\":\"QQ==\"")) << reference[7];
    EXPECT_EQ(std::string::npos, reference[7].find("fake_picture_file.jpg")) << reference[7];
    EXPECT_EQ("videoloss|1|null", reference[8]);

    for (size_t cut = 1; cut < stream.size(); ++cut) {
        Recorder r;
        auto d = Fresh(proto, r);
        Feed(*d, stream, 0, cut);
        Feed(*d, stream, cut, stream.size());
        ASSERT_EQ(reference, Summary(r.Events())) << "cut at " << cut;
    }
    Recorder bytewise;
    auto d = Fresh(proto, bytewise);
    for (size_t i = 0; i < stream.size(); ++i) Feed(*d, stream, i, i + 1);
    EXPECT_EQ(reference, Summary(bytewise.Events()));
}

TEST(IsapiStream, GivenAnAlertBetweenANotificationAndItsPictures_ThenTheNotificationGoesFirstWithout) {
    const std::string xml = "application/xml";
    const std::string stream = Part(xml, AlertSample("hik_anpr.xml")) +
                               Part(xml, Alert("vmd", "active", "<channelID>1</channelID>")) +
                               Part("image/jpeg", "late", "Content-Disposition: form-data; name=\"detectionPicture.jpg\"\r\n");
    Recorder r;
    auto d = Fresh(device_db::motion_detector::MakeIsapiStreamDemuxer(), r);
    Feed(*d, stream, 0, stream.size());
    const std::vector<Event> events = r.Events();
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ("orv.vca.anpr", events[0].type);
    EXPECT_EQ("licensePlatePicture.jpg", events[0].data["event_data"]["shots"][0]["tempFileName"].asString());
    EXPECT_EQ("motion", events[1].type);
}

TEST(IsapiStream, GivenBadParts_ThenTheyAreDroppedAndAnOversizedBodyEndsTheRequest) {
    const std::string stream = Part("application/json", "{not json") + Part("application/xml", "<EventNotificationAlert><eventType>ANPR</eventType>") +
                               Part("application/json", "{\"eventType\": \"faceCapture\", \"faceCapture\": 3}") +
                               Part("image/jpeg", "orphan picture") +
                               Part("application/xml", Alert("VMD", "active", "<channelID>1</channelID>"));
    Recorder r;
    auto d = Fresh(device_db::motion_detector::MakeIsapiStreamDemuxer(), r);
    Feed(*d, stream, 0, stream.size());
    ASSERT_EQ(1u, r.Events().size());
    EXPECT_EQ("motion", r.Events()[0].type);
    const std::string huge = "--boundary\r\nContent-Type: image/jpeg\r\nContent-Length: 1048577\r\n\r\n";
    EXPECT_THROW(Feed(*d, huge, 0, huge.size()), utils::OverflowError);
    // A header that never ends fills the 4096-byte buffer.
    d->Reset();
    const std::string endless = "--boundary\r\nContent-Type: image/jpeg\r\n" + std::string(5000, 'x');
    EXPECT_THROW(Feed(*d, endless, 0, endless.size()), utils::OverflowError);
}

// ---------------------------------------------------------------- Dahua

std::string DhLine(const std::string& fields) {
    return "--myboundary\r\nContent-Type: text/plain\r\nContent-Length:" + std::to_string(fields.size() + 4) +
           "\r\n\r\n" + fields + "\r\n\r\n";
}

TEST(DahuaEventStream, GivenStartStopAndPulse_ThenRepeatsRunOnTheTimerUntilStopped) {
    Recorder r;
    auto d = Fresh(device_db::motion_detector::MakeDahuaEventStreamDemuxer(), r);
    std::string s = DhLine("Code=AlarmLocal;action=Pulse;index=2") + DhLine("Code=All;action=Pulse;index=1") +
                    DhLine("Code=videomotion;action=Pulse;index=1") +
                    "--myboundary\r\nContent-Type: text/plain\r\nContent-Length:9\r\n\r\nHeartbeat\r\n\r\n" +
                    DhLine("Code=VideoMotion;action=Start;index=1") + DhLine("Code=VideoMotion;action=Start;index=0") +
                    DhLine("Code=AudioDetect;action=Start;index=0;data={\"x\": 1}") +
                    DhLine("Code=VideoBlind;action=Start;index=0");
    for (size_t i = 0; i < s.size(); i += 7) Feed(*d, s, i, std::min(s.size(), i + 7));
    // The pulse at once; the timer's first run may come before every start
    // is in, so look for whole runs: motion/0, motion/1, sound/0, about 3 s
    // apart.
    const auto runs = [&] {
        std::vector<size_t> at;
        const std::vector<std::string> e = Summary(r.Events());
        for (size_t i = 0; i + 2 < e.size(); ++i)
            if (e[i] == "motion|0|null" && e[i + 1] == "motion|1|null" && e[i + 2] == "sound|0|null") at.push_back(i);
        return at;
    };
    ASSERT_TRUE(kvtest::WaitUntil([&] { return runs().size() >= 2; }, std::chrono::milliseconds(12000),
                                  std::chrono::milliseconds(50)))
        << ::testing::PrintToString(Summary(r.Events()));
    EXPECT_EQ("alert|2|null", Summary(r.Events())[0]);
    const std::vector<Event> events = r.Events();
    const std::vector<size_t> at = runs();
    EXPECT_GE(events[at[1]].time_ms - events[at[0]].time_ms, 2500);

    // VideoBlind and VideoMotion both count on motion/0: two stops end it;
    // a stop without index ends every sound channel.
    s = DhLine("Code=VideoMotion;action=Stop;index=0") + DhLine("Code=VideoMotion;action=Stop;index=0") +
        DhLine("Code=VideoMotion;action=Stop;index=1") + DhLine("Code=AudioDetect;action=STOP");
    Feed(*d, s, 0, s.size());
    const size_t settled = r.Events().size();
    EXPECT_FALSE(r.WaitFor(settled + 1, std::chrono::milliseconds(3500)));

    // An open start is forgotten when the connection ends.
    s = DhLine("Code=CallNoAnswered;action=Start;index=0");
    Feed(*d, s, 0, s.size());
    ASSERT_TRUE(r.WaitFor(settled + 1, kvtest::Scaled(std::chrono::milliseconds(5000))));
    d->ProcessMessageComplete();
    const size_t ended = r.Events().size();
    EXPECT_EQ("call", r.Events().back().type);
    EXPECT_FALSE(r.WaitFor(ended + 1, std::chrono::milliseconds(3500)));
}

TEST(DahuaEventStream, GivenAMessageLongerThanTheHeaderBuffer_ThenItIsSkippedAndTheStreamGoesOn) {
    Recorder r;
    auto d = Fresh(device_db::motion_detector::MakeDahuaEventStreamDemuxer(), r);
    const std::string s = "--myboundary\r\nContent-Type: text/plain\r\nContent-Length:6000\r\n\r\nCode=All;action=Pulse;index=0;data=" +
                          std::string(6000, 'd') + "\r\n\r\n" + DhLine("Code=AlarmLocal;action=Pulse;index=1");
    for (size_t i = 0; i < s.size(); i += 1000) Feed(*d, s, i, std::min(s.size(), i + 1000));
    ASSERT_EQ(1u, r.Events().size());
    EXPECT_EQ("alert", r.Events()[0].type);
    EXPECT_EQ("1", r.Events()[0].channel);
}

TEST(DahuaSnapshotStream, GivenNotificationsAndSnapshots_ThenEachEventCarriesItsPicture) {
    const auto text = [](const std::string& body) { return Part("text/plain", body); };
    std::string s = text("Heartbeat") + text(AlertSample("dh_anpr.txt")) + Part("image/jpeg", "snapshot") +
                    Part("image/jpeg", "second: dropped") + text(AlertSample("dh_anpr.txt")) +
                    text(AlertSample("dh_thermo.txt")) + Part("image/jpeg", "body") +
                    text("Events[0].Code=Unknown\r\n") + Part("image/jpeg", "orphan") + std::string(3001, 'z') +
                    text(AlertSample("dh_face.txt").replace(AlertSample("dh_face.txt").find("52428800"), 8, "4")) +
                    Part("image/jpeg", "face");
    Recorder r;
    auto d = Fresh(device_db::motion_detector::MakeDahuaSnapshotStreamDemuxer(), r);
    for (size_t i = 0; i < s.size(); i += 13) Feed(*d, s, i, std::min(s.size(), i + 13));
    const std::vector<Event> events = r.Events();
    ASSERT_EQ(3u, events.size());
    EXPECT_EQ("orv.vca.anpr", events[0].type);
    EXPECT_EQ("", events[0].channel);
    EXPECT_EQ("c25hcHNob3Q=", events[0].data["event_data"]["shots"][0]["data"].asString());
    EXPECT_EQ("orv.vca.body_temp", events[1].type);  // the second plate never got its snapshot
    EXPECT_EQ("high", events[1].data["subtype"].asString());
    EXPECT_EQ("Ym9keQ==", events[1].data["event_data"]["shots"][0]["data"].asString());
    EXPECT_EQ("orv.vca.tevian.face", events[2].type);
    EXPECT_EQ("ZmFjZQ==", events[2].data["event_data"]["best_shot"]["data"].asString());
    EXPECT_EQ(1234250, events[2].data["event_data"]["best_shot"]["ts"].asInt64());
}

// ---------------------------------------------------------------- status lines

TEST(StatusLineStreams, DlinkAnd3SLines) {
    struct Case {
        bool dlink;
        std::string line;
        std::vector<std::string> events;
    } cases[] = {
        {true, "mdv1=1\r\n", {"motion"}},
        {true, "mdv3=2\n", {"motion"}},
        {true, "mdv1=0\r\n", {}},
        {true, "mdv1\n", {}},
        {true, "md1=1\r\n", {}},
        {true, "pir=on audio_detected=on\r\n", {"motion", "sound"}},
        {true, "audio_detected=off\r\n", {}},
        {false, "Motion.M1.Status=\"1\"\r\n", {"motion"}},
        {false, "Motion.M1.Status=\"0\"\r\n", {}},
        {false, "Motion.M3.Status=\"1\"\r\n", {}},
        {false, " Motion.M0.Status=\"1\"\r\n", {}},
        {false, "Input.I0.Status=\"1\"\r\n", {}},
    };
    for (const Case& c : cases) {
        Recorder r;
        auto d = Fresh(c.dlink ? device_db::motion_detector::MakeDlinkStreamDemuxer()
                               : device_db::motion_detector::Make3SStreamDemuxer(),
                       r);
        // Twice, the CR LF of the first copy split across writes.
        const std::string twice = c.line + c.line;
        const size_t cut = c.line.size() - 1;
        Feed(*d, twice, 0, cut);
        Feed(*d, twice, cut, twice.size());
        std::vector<std::string> types;
        for (const Event& e : r.Events()) {
            types.push_back(e.type);
            EXPECT_EQ("", e.channel);
        }
        std::vector<std::string> want = c.events;
        want.insert(want.end(), c.events.begin(), c.events.end());
        EXPECT_EQ(want, types) << c.line;
    }
    Recorder r;
    auto d = Fresh(device_db::motion_detector::MakeDlinkStreamDemuxer(), r);
    const std::string lines = "ab";
    Feed(*d, "abc\r\nde", 0, 7);
    Feed(*d, "f\nmdv1=1\n", 0, 9);
    EXPECT_EQ(1u, r.Events().size());
    const std::string tooLong = std::string(4096, 'x') + "\n";
    EXPECT_THROW(Feed(*d, tooLong, 0, tooLong.size()), utils::OverflowError);
}

TEST(AlertStreamOptions, GivenTheCamerasOwnSettings_ThenThePinAndTheBasicSwitchAreRead) {
    using device_db::motion_detector::AlertStreamOptions;
    AlertStreamOptions o = AlertStreamOptions::FromUrl(utils::Url("https://h:443/?pinnedSha256=AB:CD&allowBasic=true", true));
    EXPECT_EQ("AB:CD", o.pinnedSha256);
    EXPECT_TRUE(o.allowBasicOverHttp);
    o = AlertStreamOptions::FromUrl(utils::Url("http://u:p@h/?allowBasic=0", true));
    EXPECT_FALSE(o.allowBasicOverHttp);
    EXPECT_EQ("", o.pinnedSha256);
    EXPECT_EQ("isapi:h:", device_db::motion_detector::MakeDetectorName("isapi:", utils::Url("http://u:p@h/", true)));
}

}  // namespace alert_stream_demuxers_test
