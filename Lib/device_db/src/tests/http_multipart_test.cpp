// The multipart parser against hand-made streams, and the SMT and
// Microdigital drivers against a server answering their framings, as the
// cameras frame them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include <device_db/microdigital.h>
#include <device_db/smt.h>
#include <device_db/stream_drivers.h>
#include <kvtest/kvtest.h>
#include <kvtest/raw_http_server.h>

#include "http_multipart_mixed_parser/http_multipart_mixed_parser.h"
#include "recording_handler.h"

namespace {

using devdb_test::RecordingHandler;
using std::chrono::seconds;

// Parses a stream in pieces of `step`; the parts it gave ("<size>:<bytes>;")
// and the error, if any.
std::string ParseParts(const std::string& stream, size_t step = 0, unsigned long maxHeader = 1024,
                       unsigned long maxPart = 4320000, int* status = nullptr) {
    std::string parts;
    utils::HttpMultipartMixedParser parser(
        [&](const void* data, unsigned long size) {
            parts += std::to_string(size) + ":" + std::string(static_cast<const char*>(data), data ? size : 0) + ";";
        },
        maxHeader, maxPart);
    if (step == 0) step = stream.size();
    try {
        for (size_t at = 0; at < stream.size(); at += step)
            parser.ParseStream(stream.data() + at, std::min(step, stream.size() - at));
    } catch (const utils::BadStreamError& e) {
        parts += std::string("!") + e.what();
    }
    if (status) *status = parser.ResponseStatusCode();
    return parts;
}

TEST(MultipartParser, GivenStreams_ThenPartsByTheirLengthOrTheReason) {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n";
    struct Case {
        std::string stream;
        std::string expected;
    } cases[] = {
        {head + "--b\r\ncontent-length: 5\r\n\r\nhello\r\n--b\r\nContent-Length: 2\r\n\r\nhi", "5:hello;2:hi;"},
        {head + "--b\r\nDataLen: 12\r\n\r\n123456789012", "12:123456789012;"},
        {head + "--b\r\nContent-Length: x\r\nDataLen: 3\r\n\r\nabc", "3:abc;"},
        {head + "--b\r\nContent-Type: image/jpeg\r\n\r\n", "!bad stream: incorrect Content-Length"},
        {head + "--b\r\nContent-Length: 0\r\n\r\n--b\r\nContent-Length: 1\r\n\r\nz", "0:;1:z;"},
        {head + "--b\r\nContent-Length: 13\r\n\r\n0123456789abc", "!bad stream: Content-Length too large"},
        {head + "--b\r\nContent-Length: 12\r\n\r\n0123456789ab", "12:0123456789ab;"},
        {head + "--b\r\nContent-Length: 99999999999999999999999\r\n\r\n", "!bad stream: incorrect Content-Length"},
        // A bare LF between parts takes the next line's first character with it.
        {head + "--b\r\nContent-Length: 1\r\n\r\nq\nX--b\r\nContent-Length: 1\r\n\r\nr", "1:q;1:r;"},
        {"HTTP/1.1 2x0 OK\r\n\r\n", "!bad stream: incorrect HTTP response status code"},
        {"HTTP/1.1 401 Unauthorized\r\n\r\n--b\r\nContent-Length: 1\r\n\r\nu", "1:u;"},
        {"HTTP/1.1 200 OK\r\n" + std::string(1100, 'x'), "!bad stream: header size too large"},
        {head + "--b\r\nX-Long: " + std::string(1100, 'y'), "!bad stream: header size too large"},
    };
    for (const Case& c : cases)
        for (size_t step : {size_t(0), size_t(1), size_t(7)})
            EXPECT_EQ(c.expected, ParseParts(c.stream, step, 1024, 12)) << c.expected << " step " << step;
    int status = 0;
    ParseParts("HTTP/1.1 401 Unauthorized\r\n", 0, 1024, 10, &status);
    EXPECT_EQ(-1, status);
    ParseParts("HTTP/1.1 401 Unauthorized\r\n\r\n", 1, 1024, 10, &status);
    EXPECT_EQ(401, status);
}

// ---- SMT

std::string Le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

std::string SmtFrame(uint8_t type, uint32_t timeWord, uint16_t lowSeconds, const std::string& payload) {
    return "3297" + std::string(1, char(20)) + char(type) + Le32(timeWord) +
           std::string{char(lowSeconds & 0xFF), char(lowSeconds >> 8)} + Le32(uint32_t(payload.size()) << 1) +
           Le32(0) + payload;
}

TEST(SmtSource, GivenFramesOfEveryType_ThenVideoFromTheVideoRequestAudioFromTheAudioRequestAndMotionEvents) {
    const std::string stream = SmtFrame(1, 0x00020002, 0, std::string(300, 'k')) + SmtFrame(5, 0, 1, "aaaa") +
                               SmtFrame(2, 0x00020004, 0, std::string(200, 'p')) + SmtFrame(6, 0, 2, "m") +
                               SmtFrame(9, 0, 3, "?");
    kvtest::RawHttpServer camera({{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + stream}});
    device_db::media::SourceSettings settings;
    settings.url = "smt://admin:pw@127.0.0.1:" + std::to_string(camera.port()) + "/ignored?x=1";
    smt::Protocol protocol;
    auto source = protocol.GetMediaSource(settings);
    auto events = dynamic_cast<device_db::media::SourceWithEvents&>(*source).GetEventSource();
    ASSERT_TRUE(events);
    EXPECT_FALSE(dynamic_cast<device_db::media::SourceWithEvents&>(*source).GetEventSource());
    std::vector<device_db::event::Event> motion;
    std::mutex m;
    events->Start([&](device_db::event::Event& e) {
        std::lock_guard<std::mutex> lock(m);
        motion.push_back(e);
    });
    auto handler = boost::make_shared<RecordingHandler>();
    source->Start(handler);
    ASSERT_TRUE(handler->WaitFor([&] { return handler->video >= 2 && handler->audio >= 1; },
                                 kvtest::Scaled(seconds(30))));
    // The motion frame follows the video frames in the stream.
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(m);
        return !motion.empty();
    }));
    source->Stop();
    events->Stop();
    handler->With([&] {
        bool first = true;
        for (const auto& f : handler->frames)
            if (f.type == 0) {
                // The two requests run side by side: audio may come first.
                if (first) {
                    EXPECT_EQ(std::string(300, 'k'), std::string(f.data.begin(), f.data.end()));
                }
                first = false;
                // S = 0x00040000; the milliseconds from bits 1 to 10.
                EXPECT_EQ(f.key ? 0x40000LL * 1000 + 1 : 0x40000LL * 1000 + 2, f.time_ms);
            } else {
                EXPECT_EQ(4u, f.data.size());
                EXPECT_EQ(1000, f.time_ms);
            }
        for (const auto& p : handler->params)
            if (p.audio) {
                EXPECT_EQ(100, p.audio->codec);
                EXPECT_EQ(8000u, p.audio->sampleRate);
            } else {
                EXPECT_EQ(8, p.video->codec);
            }
    });
    {
        std::lock_guard<std::mutex> lock(m);
        ASSERT_GE(motion.size(), 1u);
        EXPECT_EQ("motion", motion[0].type);
        EXPECT_EQ(2000, motion[0].time_ms);
    }
    bool videoAsked = false, audioAsked = false;
    for (const std::string& r : camera.Requests()) {
        videoAsked |= r.rfind("GET /GetStream.cgi?Video=0&EnableVideo=1&", 0) == 0;
        audioAsked |= r.rfind("GET /GetStream.cgi?Audio=0&EnableVideo=0&", 0) == 0;
    }
    EXPECT_TRUE(videoAsked && audioAsked);
}

// ---- Microdigital

std::string Be32(uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

std::string JesPart(uint8_t type, uint8_t keyByte, uint32_t seconds, uint8_t hundredths, bool di, bool md,
                    const std::string& payload) {
    std::string h(44, '\0');
    h[0] = char(type);
    h[1] = char(keyByte);
    h[2] = char(0xFF);
    h[3] = char(0xFE);
    h[5] = 40;  // the payload starts at 44
    h.replace(24, 4, Be32(seconds));
    h[39] = char(hundredths);
    h[40] = di ? 1 : 0;
    h[43] = md ? 1 : 0;
    return h + payload;
}

std::string Framed(const std::vector<std::string>& parts) {
    std::string s = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=--myboundary\r\n\r\n";
    for (const std::string& p : parts)
        s += "--myboundary\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(p.size()) +
             "\r\n\r\n" + p + "\r\n";
    return s;
}

TEST(MicrodigitalSource, GivenJesParts_ThenFramesTimesMotionAndTheRequestAsTheCameraExpectsIt) {
    const std::string payload(20, 'v');
    kvtest::RawHttpServer camera({{Framed({JesPart(0x45, 0, 0x5F5E1000, 25, false, false, payload),
                                           JesPart(0x45, 3, 0x5F5E1000, 26, true, false, payload),
                                           JesPart(0x92, 0, 0x5F5E1000, 27, false, false, std::string(20, 'a')),
                                           JesPart(0x20, 0, 0x5F5E1000, 28, false, true, payload),
                                           JesPart(0x45, 3, 0x5F5E1000, 29, false, true, payload)}),
                                   true}});
    device_db::media::SourceSettings settings;
    settings.url = "microdigital://us%40er:p%3Ass@127.0.0.1:" + std::to_string(camera.port()) +
                   "/?stream=2&di2md=1#frag";
    microdigital::Protocol protocol;
    auto source = protocol.GetMediaSource(settings);
    auto& withEvents = dynamic_cast<device_db::media::SourceWithEvents&>(*source);
    auto handler = boost::make_shared<RecordingHandler>();
    source->Start(handler);
    {
        auto events = withEvents.GetEventSource();
        ASSERT_TRUE(events);
        EXPECT_FALSE(withEvents.GetEventSource());
    }
    ASSERT_TRUE(withEvents.GetEventSource());  // the first one is gone: a new one may be taken
    ASSERT_TRUE(handler->WaitFor([&] { return handler->video >= 3 && handler->audio >= 1; },
                                 kvtest::Scaled(seconds(30))));
    source->Stop();
    handler->With([&] {
        EXPECT_EQ("PVVPAV", handler->order);
        EXPECT_EQ(1600000000250, handler->frames[0].time_ms);
        EXPECT_TRUE(handler->frames[0].key);
        EXPECT_FALSE(handler->frames[1].key);
        EXPECT_EQ(payload, std::string(handler->frames[0].data.begin(), handler->frames[0].data.end()));
        EXPECT_EQ(1u, handler->params[1].audio->sampleFormat);
    });
    const std::string request = camera.Requests().at(0);
    EXPECT_EQ(0u, request.find("GET /cgi-bin/fwstream.cgi?AppKey=0x00000000&PauseTime=0&FwCgiVer=0x0001&ServerId=0&"
                               "BoundaryType=1&PortId=2 HTTP/1.1\r\n"))
        << request;
    // "us@er" and "p:ss", unescaped, never the fragment.
    EXPECT_NE(std::string::npos, request.find("Authorization: Basic dXNAZXI6cDpzcw=="));
    EXPECT_EQ(std::string::npos, request.find("frag"));
}

TEST(MicrodigitalSource, GivenMotionEventsWanted_ThenTheCameraDetectorIsSwitchedOnAndFlaggedFramesRaiseEvents) {
    const std::string payload(20, 'v');
    const std::string state = "MDENABLE=0\nMDSENS=0\nMDMASK=0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0\n";
    kvtest::RawHttpServer camera({
        {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(state.size()) + "\r\n\r\n" + state},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK"},
        {Framed({JesPart(0x45, 0, 10, 0, true, false, payload), JesPart(0x45, 3, 11, 0, false, true, payload),
                 JesPart(0x45, 3, 12, 0, true, false, payload)}),
         true},
    });
    device_db::media::SourceSettings settings;
    settings.url = "microdigital://127.0.0.1:" + std::to_string(camera.port()) + "/";
    microdigital::Protocol protocol;
    auto source = protocol.GetMediaSource(settings);
    std::vector<int64_t> motion;
    std::mutex m;
    auto events = dynamic_cast<device_db::media::SourceWithEvents&>(*source).GetEventSource();
    events->Start([&](device_db::event::Event& e) {
        std::lock_guard<std::mutex> lock(m);
        motion.push_back(e.time_ms);
    });
    ASSERT_TRUE(camera.WaitForRequests(2));
    EXPECT_EQ(0u, camera.Requests()[1].find("GET /cgi-bin/admin/fwcamset.cgi?FwModId=0&PortId=0&FwCgiVer=0x0001"
                                           "&MdEnable=1&MdSens=-30&MdMask=255:"))
        << camera.Requests()[1];
    auto handler = boost::make_shared<RecordingHandler>();
    source->Start(handler);
    ASSERT_TRUE(handler->WaitFor([&] { return handler->video >= 3; }, kvtest::Scaled(seconds(30))));
    source->Stop();
    events->Stop();
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(std::vector<int64_t>({11000}), motion) << "the digital input counts only with di2md";
}

TEST(MicrodigitalSource, GivenBrokenPartsOrOptions_ThenTheStreamEndsWithTheReason) {
    device_db::media::SourceSettings settings;
    settings.url = "microdigital://127.0.0.1/?stream=1%26x=2";
    microdigital::Protocol protocol;
    EXPECT_THROW(protocol.GetMediaSource(settings), std::runtime_error);

    std::string shortPart = JesPart(0x45, 0, 1, 0, false, false, std::string(16, 'v'));  // 60 bytes
    std::string badMagic = JesPart(0x45, 0, 1, 0, false, false, std::string(20, 'v'));
    badMagic[3] = char(0xFF);
    std::string pastEnd = JesPart(0x45, 0, 1, 0, false, false, std::string(20, 'v'));
    pastEnd[5] = char(200);
    for (const std::string& part : {shortPart, badMagic, pastEnd}) {
        kvtest::RawHttpServer camera({{Framed({part}), true}});
        settings.url = "microdigital://127.0.0.1:" + std::to_string(camera.port()) + "/";
        auto source = protocol.GetMediaSource(settings);
        auto handler = boost::make_shared<RecordingHandler>();
        source->Start(handler);
        ASSERT_TRUE(handler->WaitFor([&] { return !handler->errors.empty(); }, kvtest::Scaled(seconds(30))));
        EXPECT_THROW(source->Start(handler), std::runtime_error);  // still started until Stop
        source->Stop();
        handler->With([&] {
            EXPECT_EQ(0, handler->video);
            EXPECT_NE(std::string::npos, handler->errors[0].message.find("process frame failed with http_status: 200"))
                << handler->errors[0].message;
        });
    }
}

}  // namespace
