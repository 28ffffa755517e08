// FLV over HTTP(S): the tag parser against hand-made tags, and the driver
// against ffmpeg serving a stream and nginx serving a file over TLS, checked
// against what ffprobe reads from the same stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include <device_db/http_flv.h>
#include <device_db/stream_drivers.h>
#include <flv/flvstream.h>
#include <kvtest/ffmpeg_serve.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <kvtest/nginx.h>
#include <kvtest/raw_http_server.h>
#include <kvtest/test_certs.h>
#include <utils/time.h>

#include "recording_handler.h"

namespace {

using devdb_test::RecordingHandler;
using http_flv::flv::ErrorCode;
using std::chrono::seconds;

// Bytes as written, NUL bytes included.
std::string operator""_b(const char* s, size_t n) { return std::string(s, n); }

std::string Be(uint64_t v, int bytes) {
    std::string s;
    for (int i = bytes - 1; i >= 0; --i) s += char((v >> (8 * i)) & 0xFF);
    return s;
}

std::string FileHeader(uint8_t flags, uint32_t size = 9) {
    return std::string("FLV\x01", 4) + char(flags) + Be(size, 4) + std::string(size > 9 ? size - 9 : 0, '\0');
}

std::string Tag(uint8_t type, uint32_t timestamp, const std::string& data, uint32_t streamId = 0) {
    return char(type) + Be(data.size(), 3) + Be(timestamp & 0xFFFFFF, 3) + char(timestamp >> 24) + Be(streamId, 3) +
           data + Be(11 + data.size(), 4);
}

std::string AmfString(const std::string& s) { return Be(s.size(), 2) + s; }
std::string AmfNumber(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return std::string(1, '\0') + Be(bits, 8);
}
std::string MetaData(const std::string& entries) {
    return "\x02" + AmfString("onMetaData") + "\x08" + Be(0, 4) + entries + "\0\0\x09"_b;
}

// Records what the parser reports.
struct Recorder : http_flv::flv::Observer {
    void OnHeader(bool a, bool v) override { log << "H" << a << v << ";"; }
    ErrorCode OnVideoData(ErrorCode code, const http_flv::flv::VideoPacket& p) override {
        log << "V" << code << ":" << p.key << p.avcHeader << ":" << p.size << "@" << p.timestamp;
        if (p.compositionTime) log << "+" << p.compositionTime;
        log << ";";
        return code;
    }
    ErrorCode OnAudioData(ErrorCode code, const http_flv::flv::AudioPacket& p) override {
        log << "A" << code << ":" << p.soundFormat << "," << p.sampleRate << "," << p.sixteenBit << ","
            << p.channels << "," << p.aacHeader << ":" << p.size << ";";
        return http_flv::flv::kOk;
    }
    void OnMetaData(const boost::unordered_map<std::string, double>& m) override {
        std::map<std::string, double> sorted(m.begin(), m.end());
        log << "M";
        for (auto& e : sorted) log << e.first << "=" << e.second << ",";
        log << ";";
    }
    ErrorCode OnMetaDataError(ErrorCode code) override {
        log << "E" << code << ";";
        return http_flv::flv::kOk;
    }
    std::ostringstream log;
};

// Parses bytes appended in pieces of `step`; what the observer saw and the
// last code.
std::string ParseAll(const std::string& bytes, size_t step = 0, int* last = nullptr) {
    http_flv::FlatBuffer buffer(16, 1 << 20);
    http_flv::flv::Parser parser;
    Recorder recorder;
    if (step == 0) step = bytes.size() ? bytes.size() : 1;
    int code = 0;
    for (size_t at = 0; at < bytes.size() && code == 0; at += step) {
        buffer.Append(bytes.data() + at, std::min(step, bytes.size() - at));
        code = parser.Parse(buffer, &recorder);
    }
    if (last) *last = code;
    return recorder.log.str() + (code ? "!" + std::to_string(code) : "");
}

TEST(FlvParser, GivenHeadersTagsAndMetadata_ThenTheObserverHearsWhatTheBytesSay) {
    const std::string start = FileHeader(5) + Be(0, 4);
    const std::string avcc = "\x01\x64\x00\x1f\xff\xe1"_b + Be(2, 2) + "\x67\x64" + "\x01" + Be(2, 2) + "\x68\xee";
    const std::string nal = Be(3, 4) + "\x65\x88\x84";
    struct Case {
        std::string bytes;
        std::string expected;
    } cases[] = {
        {start, "H11;"},
        {FileHeader(1) + Be(0, 4), "H01;"},
        {FileHeader(2), "!2"},
        {FileHeader(5, 8), "!2"},
        {FileHeader(5, 65), "!2"},
        {FileHeader(5, 13) + Be(0, 4), "H11;"},
        {FileHeader(5) + Be(9, 4), "H11;!3"},
        {start + Tag(9, 0, "\x17\x00\x00\x00\x00"_b + avcc, 1), "H11;!5"},
        {start + Tag(7, 0, "xx"), "H11;!4"},
        {start + Tag(9, 40, "\x17\x00\x00\x00\x00"_b + avcc), "H11;V0:11:" + std::to_string(avcc.size()) + "@40;"},
        {start + Tag(9, 0x01000002, "\x27\x01\x00\x00\x00"_b + nal), "H11;V0:00:7@16777218;"},
        {start + Tag(9, 40, "\x27\x01\x00\x00\x50"_b + nal), "H11;V0:00:7@40+80;"},
        {start + Tag(9, 120, "\x27\x01\xFF\xFF\xD8"_b + nal), "H11;V0:00:7@120+-40;"},
        {start + Tag(9, 0, "\x12\x01\x00\x00\x00"_b + nal), "H11;V7:00:0@0;!7"},
        {start + Tag(9, 0, "\x57\x01\x00\x00\x00"_b + nal), "H11;V9:00:0@0;!9"},
        {start + Tag(9, 0, "\x17\x03\x00\x00\x00"_b + nal), "H11;V10:00:0@0;!10"},
        {start + Tag(9, 0, "\x27\x01\x00\x00\x00"_b + Be(100, 4) + "\x65"), "H11;V6:00:0@0;!6"},
        {start + Tag(9, 0, "\x27\x01\x00\x00\x00"_b + Be(0xFFFFFFFF, 4) + "\x65"), "H11;V6:00:0@0;!6"},
        {start + Tag(8, 0, "\xAF\x00\x12\x10"_b), "H11;A0:10,44000,1,2,1:2;"},
        {start + Tag(8, 0, "\x72\xd5\xd5"), "H11;A0:7,5500,1,1,0:2;"},
        {start + Tag(8, 0, "\x60\x00"_b), "H11;A7:0,0,0,0,0:0;"},
        {start + Tag(18, 0, MetaData(AmfString("width") + AmfNumber(1920) + AmfString("framerate") + AmfNumber(29.97) +
                                     AmfString("p") + AmfNumber(2.5) + AmfString("n") + AmfNumber(-2.5) + AmfString("enc") +
                                     "\x02" + AmfString("Lavf") + AmfString("z") + "\x05" + AmfString("b") + "\x01\x01")),
         "H11;Mb=1,framerate=30,n=-3,p=3,width=1920,;"},
        // A track named absent by an empty object, and objects and arrays
        // inside: read through, their own values not taken for the stream's.
        {start + Tag(18, 0, MetaData(AmfString("audiocodecid") + "\x03" + "\0\0\x09"_b + AmfString("width") +
                                     AmfNumber(640))),
         "H11;Mwidth=640,;"},
        {start + Tag(18, 0, MetaData(AmfString("o") + "\x03" + AmfString("w") + AmfNumber(1) + AmfString("a") + "\x08" +
                                     Be(1, 4) + AmfString("h") + AmfNumber(2) + "\0\0\x09"_b + "\0\0\x09"_b +
                                     AmfString("height") + AmfNumber(480))),
         "H11;Mheight=480,;"},
        {start + Tag(18, 0, MetaData(AmfString("o") + "\x03" + AmfString("w") + "\x00\x01"_b)), "H11;E6;"},
        {start + Tag(18, 0, MetaData([] {
             std::string deep;
             for (int i = 0; i < 9; ++i) deep += AmfString("o") + "\x03";
             return deep;
         }())),
         "H11;E11;"},
        {start + Tag(18, 0, MetaData(AmfString("x") + AmfNumber(std::nan("")))), "H11;E11;"},
        {start + Tag(18, 0, MetaData(AmfString("s") + "\x0c" + Be(0xFFFFFFFF, 4))), "H11;E6;"},
        {start + Tag(18, 0, "\x02" + AmfString("onCuePoint") + "\x08" + Be(0, 4)), "H11;E12;"},
        {start + Tag(18, 0, MetaData("")), "H11;"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, ParseAll(c.bytes)) << c.expected;
        // Byte by byte: the same story.
        EXPECT_EQ(c.expected, ParseAll(c.bytes, 1)) << c.expected;
    }
}

TEST(FlvParser, GivenATagSplitOverThreeAppends_ThenItIsReportedOnceAfterTheLast) {
    http_flv::FlatBuffer buffer(4, 1 << 20);
    http_flv::flv::Parser parser;
    Recorder recorder;
    const std::string bytes = FileHeader(1) + Be(0, 4) + Tag(9, 7, "\x27\x01\x00\x00\x00"_b + Be(3, 4) + "abc");
    const size_t cut[] = {0, 10, 20, bytes.size()};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(buffer.Append(bytes.data() + cut[i], cut[i + 1] - cut[i]));
        EXPECT_EQ(http_flv::flv::kOk, parser.Parse(buffer, &recorder));
        EXPECT_EQ(i < 2 ? std::string("H01;") : "H01;V0:00:7@7;", recorder.log.str()) << i;
    }
    // The buffer holds no more than its maximum of unread bytes.
    http_flv::FlatBuffer small(4, 10);
    EXPECT_TRUE(small.Append("0123456789", 10));
    EXPECT_FALSE(small.Append("x", 1));
    small.Consume(10);
    EXPECT_EQ(0u, small.Size());
    EXPECT_THROW(small.Data(), std::logic_error);
}

TEST(FlvAnnexB, GivenConfigurationRecordsAndNalUnits_ThenStartCodesOrRefusal) {
    std::vector<uint8_t> out;
    const std::string avcc = "\x01\x64\x00\x1f\xff\xe1"_b + Be(2, 2) + "\x67\x64" + "\x01" + Be(2, 2) + "\x68\xee";
    ASSERT_TRUE(http_flv::AvcConfigToAnnexB(reinterpret_cast<const uint8_t*>(avcc.data()), avcc.size(), &out));
    EXPECT_EQ(std::vector<uint8_t>({0, 0, 1, 0x67, 0x64, 0, 0, 1, 0x68, 0xee}), out);
    for (size_t n = 0; n < avcc.size(); ++n)
        EXPECT_FALSE(http_flv::AvcConfigToAnnexB(reinterpret_cast<const uint8_t*>(avcc.data()), n, &out)) << n;
    const std::string nals = Be(2, 4) + "\x65\x01" + Be(0, 4) + Be(1, 4) + "\x06";
    out.clear();
    ASSERT_TRUE(http_flv::AvccToAnnexB(reinterpret_cast<const uint8_t*>(nals.data()), nals.size(), &out));
    EXPECT_EQ(std::vector<uint8_t>({0, 0, 1, 0x65, 0x01, 0, 0, 1, 0x06}), out);
    const std::string bad = Be(2, 4) + "\x65\x01" + Be(0xFFFFFFFC, 4) + "x";
    out.assign({9});
    EXPECT_FALSE(http_flv::AvccToAnnexB(reinterpret_cast<const uint8_t*>(bad.data()), bad.size(), &out));
    EXPECT_EQ(std::vector<uint8_t>({9}), out);
}

// ---- the driver

std::string Ffmpeg() { return kvtest::FindProgram("ffmpeg"); }

// What ffprobe reads of one stream of a file: "pts_ms,K|_" per packet.
std::vector<std::string> ProbePackets(const std::string& path, const char* stream) {
    std::string out;
    kvtest::Run({kvtest::FindProgram("ffprobe"), "-v", "error", "-select_streams", stream, "-show_entries",
                 "packet=pts,flags", "-of", "csv=p=0", path},
                &out);
    std::vector<std::string> packets;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) packets.push_back(line.substr(0, line.find(',')) + (line.find('K') != std::string::npos ? ",K" : ",_"));
    return packets;
}

const std::vector<std::string> kFlvInput = {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-i",
                                            "sine=frequency=440:sample_rate=44100", "-t", "2", "-c:v", "libx264",
                                            "-bf", "0", "-g", "25", "-threads", "1", "-pix_fmt", "yuv420p"};

// Writes the test stream with the given audio arguments as an FLV file; true
// when ffmpeg made it.
bool MakeFlv(const std::string& path, const std::vector<std::string>& audio) {
    std::vector<std::string> make = {Ffmpeg(), "-loglevel", "error"};
    make.insert(make.end(), kFlvInput.begin(), kFlvInput.end());
    make.insert(make.end(), audio.begin(), audio.end());
    make.insert(make.end(), {"-f", "flv", path});
    return kvtest::Run(make) == 0;
}

// The video frames a handler got: "time since the first,K|_". Every key
// frame begins with the parameter sets.
std::vector<std::string> VideoFrames(RecordingHandler& handler, std::vector<uint8_t>* annexB) {
    std::vector<std::string> frames;
    handler.With([&] {
        int64_t first = -1;
        for (size_t i = 0; i < handler.frames.size(); ++i) {
            const auto& f = handler.frames[i];
            if (annexB && f.type == 0) annexB->insert(annexB->end(), f.data.begin(), f.data.end());
            if (f.type != 0) continue;
            const bool parameterSets = f.data.size() > 3 && (f.data[3] & 0x1F) == 7;
            EXPECT_EQ(f.key != 0, parameterSets) << i;
            if (first < 0) first = f.time_ms;
            frames.push_back(std::to_string(f.time_ms - first) + (f.key ? ",K" : ",_"));
        }
    });
    return frames;
}

TEST(HttpFlvSource, GivenFfmpegServingH264AndAac_ThenPacketsAndTimesAreThoseFfprobeReadsAndTheVideoDecodes) {
    kvtest::TempDir dir;
    ASSERT_TRUE(MakeFlv(dir.file("ref.flv"), {"-c:a", "aac"}));
    const std::vector<std::string> video = ProbePackets(dir.file("ref.flv"), "v");
    const std::vector<std::string> audio = ProbePackets(dir.file("ref.flv"), "a");
    ASSERT_EQ(50u, video.size());

    std::vector<std::string> serve = {"-re"};
    serve.insert(serve.end(), kFlvInput.begin(), kFlvInput.end());
    serve.insert(serve.end(), {"-c:a", "aac", "-f", "flv"});
    kvtest::FfmpegServe camera(serve, "/live/cam.flv");
    auto handler = boost::make_shared<RecordingHandler>();
    device_db::media::SourceSettings settings;
    settings.url = "http-flv://127.0.0.1:" + std::to_string(camera.port()) + "/live/cam.flv";
    settings.log_tag = "flv";
    http_flv::Protocol protocol;
    auto source = protocol.GetMediaSource(settings);
    const int64_t started = utils::GetLocalTimeInMs();
    source->Start(handler);
    ASSERT_TRUE(handler->WaitFor([&] { return handler->audio >= int(audio.size()) - 2 && handler->video >= 50; },
                                 kvtest::Scaled(seconds(60))))
        << camera.Log();
    source->Stop();

    std::vector<uint8_t> annexB;
    std::vector<std::string> got = VideoFrames(*handler, &annexB);
    ASSERT_GE(got.size(), 50u);
    got.resize(50);
    std::vector<std::string> want;
    for (const std::string& p : video)
        want.push_back(std::to_string(std::stoll(p) - std::stoll(video[0])) + p.substr(p.find(',')));
    EXPECT_EQ(want, got);
    handler->With([&] {
        // The first tag is stamped with the wall clock.
        EXPECT_NEAR(double(handler->frames[0].time_ms), double(started), 30000.0);
        ASSERT_GE(handler->params.size(), 2u);
        EXPECT_EQ(8, handler->params[0].video->codec);
        bool config = false;
        for (const auto& p : handler->params)
            if (p.audio && !p.audio->config.empty()) {
                config = true;
                EXPECT_EQ(3, p.audio->codec);
                EXPECT_EQ(44100u, p.audio->sampleRate);
                EXPECT_EQ(1u, p.audio->channels);
            }
        EXPECT_TRUE(config) << "the AudioSpecificConfig is announced";
    });

    // The Annex B bytes decode as the frames ffmpeg sent.
    kvtest::WriteFile(dir.file("got.h264"), std::string(annexB.begin(), annexB.end()));
    std::string frames;
    kvtest::Run({kvtest::FindProgram("ffprobe"), "-v", "error", "-count_frames", "-select_streams", "v",
                 "-show_entries", "stream=nb_read_frames,width,height", "-of", "csv=p=0", dir.file("got.h264")},
                &frames);
    EXPECT_EQ("320,240,", frames.substr(0, 8)) << frames;
    EXPECT_GE(std::atoi(frames.substr(8).c_str()), 50) << frames;

    // And through the server's own FLV writer again: the same packets.
    FLVStreamWriter writer(VideoCodecH264, AudioCodecAAC, 44100, "roundtrip");
    std::string flv(1 << 16, '\0');
    std::string out;
    out.append(flv.data(), size_t(writer.open(true, false, &flv[0], int(flv.size()))));
    handler->With([&] {
        int64_t first = -1;
        for (const auto& f : handler->frames) {
            if (f.type != 0) continue;
            if (first < 0) first = f.time_ms;
            flv.resize(f.data.size() + 4096);
            VideoFrame frame{f.key ? 1 : 0, f.data.data(), int32_t(f.data.size()), uint64_t(f.time_ms - first)};
            out.append(flv.data(), size_t(writer.putFrame(frame, &flv[0], int(flv.size()))));
        }
    });
    kvtest::WriteFile(dir.file("again.flv"), out);
    EXPECT_GE(ProbePackets(dir.file("again.flv"), "v").size(), 50u);
}

// The tags of an FLV file (after its header), each whole.
std::vector<std::string> FlvTags(const std::string& flv) {
    std::vector<std::string> tags;
    for (size_t at = 13; at + 11 <= flv.size();) {
        const size_t size = (size_t(uint8_t(flv[at + 1])) << 16) | (size_t(uint8_t(flv[at + 2])) << 8) |
                            uint8_t(flv[at + 3]);
        if (at + 11 + size + 4 > flv.size()) break;
        tags.push_back(flv.substr(at, 11 + size + 4));
        at += 11 + size + 4;
    }
    return tags;
}

uint32_t TagTime(const std::string& tag) {
    return uint32_t(uint8_t(tag[7])) << 24 | uint32_t(uint8_t(tag[4])) << 16 | uint32_t(uint8_t(tag[5])) << 8 |
           uint8_t(tag[6]);
}

// A camera that changes its picture from 320 x 240 to 640 x 480 mid-stream:
// a new decoder configuration, then key frames of the new size. Its key
// frames carry the parameter sets in force, and the new ones make the stream
// read its picture size again; no frame is lost.
TEST(HttpFlvSource, GivenACameraThatChangesItsPictureSize_ThenItIsAnnouncedAndKeyFramesCarryTheNewSets) {
    kvtest::TempDir dir;
    std::string flv;
    size_t pictures = 0;
    uint32_t shift = 0;
    for (const char* size : {"320x240", "640x480"}) {
        const std::string path = dir.file(std::string(size) + ".flv");
        ASSERT_EQ(0, kvtest::Run({Ffmpeg(), "-loglevel", "error", "-f", "lavfi", "-i",
                                  std::string("testsrc2=size=") + size + ":rate=25", "-t", "2", "-c:v", "libx264",
                                  "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p", "-an", "-f", "flv", path}));
        const std::string one = kvtest::ReadFile(path);
        if (flv.empty()) flv = one.substr(0, 13);
        uint32_t last = 0;
        for (std::string tag : FlvTags(one)) {
            if (tag[0] != 9) continue;
            const uint32_t t = TagTime(tag) + shift;
            tag[4] = char(t >> 16), tag[5] = char(t >> 8), tag[6] = char(t), tag[7] = char(t >> 24);
            pictures += uint8_t(tag[12]) == 1 ? 1 : 0;
            last = t;
            flv += tag;
        }
        shift = last + 40;
    }
    kvtest::RawHttpServer camera(
        {{"HTTP/1.1 200 OK\r\nContent-Type: video/x-flv\r\nConnection: close\r\n\r\n" + flv}});
    auto handler = boost::make_shared<RecordingHandler>();
    device_db::media::SourceSettings settings;
    settings.url = "http-flv://127.0.0.1:" + std::to_string(camera.port()) + "/cam.flv";
    http_flv::Protocol protocol;
    auto source = protocol.GetMediaSource(settings);
    source->Start(handler);
    ASSERT_TRUE(handler->WaitFor([&] { return handler->video >= int(pictures); }, kvtest::Scaled(seconds(30))));
    source->Stop();
    handler->With([&] {
        // Announced at the start and again at the change, after the 50
        // pictures of the first size.
        const size_t second = handler->order.find('P', handler->order.find('P') + 1);
        ASSERT_NE(std::string::npos, second) << handler->order;
        EXPECT_EQ(50, std::count(handler->order.begin(), handler->order.begin() + std::ptrdiff_t(second), 'V'));
        ASSERT_GE(handler->params.size(), 2u);
        EXPECT_EQ(8, handler->params[1].video->codec);
        // Every key frame begins with the parameter sets: the first of
        // each size with that size's.
        std::vector<std::vector<uint8_t>> sets;
        for (size_t i = 0; i < pictures && i < handler->frames.size(); ++i) {
            const auto& f = handler->frames[i];
            if (!f.key) continue;
            ASSERT_EQ(7, f.data[3] & 0x1f) << i;  // 00 00 01, an SPS
            const std::vector<uint8_t> sps(f.data.begin(), f.data.begin() + 12);
            if (sets.empty() || sets.back() != sps) sets.push_back(sps);
        }
        EXPECT_EQ(2u, sets.size());
    });
}

TEST(HttpFlvSource, GivenHttpsFlvThroughNginxWithTheTestCa_ThenEachSoundFormatArrivesAndTheFileRepeatsAfterItsEnd) {
    kvtest::TempDir dir;
    kvtest::TestCa ca(dir.path());
    const kvtest::CertFiles cert = ca.Issue({"server", "127.0.0.1", {"localhost"}, {"127.0.0.1"}});
    ::setenv("KORAVEL_OPENSSL_CA_FILE", ca.CaCertPath().c_str(), 1);
    kvtest::NginxOptions options;
    options.tlsCert = cert.cert;
    options.tlsKey = cert.key;
    kvtest::NginxServer nginx(options);
    struct Case {
        const char* name;
        std::vector<std::string> audio;
        int codec;
        uint32_t rate;
    } cases[] = {{"alaw.flv", {"-c:a", "pcm_alaw", "-ar", "8000"}, 101, 8000},
                 {"mp3.flv", {"-c:a", "libmp3lame", "-ar", "44100"}, 4, 44100}};
    for (const Case& c : cases) {
        ASSERT_TRUE(MakeFlv(dir.file(c.name), c.audio)) << c.name;
        const size_t audioPackets = ProbePackets(dir.file(c.name), "a").size();
        nginx.AddFile(std::string("live/") + c.name, kvtest::ReadFile(dir.file(c.name)));

        auto handler = boost::make_shared<RecordingHandler>();
        handler->keepData = false;
        device_db::media::SourceSettings settings;
        settings.url = "https-flv://127.0.0.1:" + std::to_string(nginx.port()) + "/live/" + c.name;
        http_flv::Protocol protocol;
        auto source = protocol.GetMediaSource(settings);
        source->Start(handler);
        // The whole file, and its start again after the response ended.
        EXPECT_TRUE(
            handler->WaitFor([&] { return handler->audio >= int(audioPackets) + 1; }, kvtest::Scaled(seconds(60))))
            << c.name;
        source->Stop();
        handler->With([&] {
            EXPECT_TRUE(handler->errors.empty()) << handler->errors[0].message;
            bool announced = false;
            for (const auto& p : handler->params)
                if (p.audio) announced = p.audio->codec == c.codec && p.audio->sampleRate == c.rate;
            EXPECT_TRUE(announced) << c.name;
        });
    }
}

TEST(HttpFlvSource, GivenRefusalsBrokenStreamsAndBadUrls_ThenEachIsReportedWithoutThePasswordAndTheStreamResumes) {
    kvtest::TempDir dir;
    ASSERT_TRUE(MakeFlv(dir.file("cam.flv"), {"-an"}));
    const std::string flv = kvtest::ReadFile(dir.file("cam.flv"));
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: video/x-flv\r\nConnection: close\r\n\r\n";
    kvtest::RawHttpServer camera({
        {"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\nContent-Length: 0\r\n\r\n"},
        {"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\nContent-Length: 0\r\n\r\n"},
        {ok + "FLV\x02garbage"},
        {ok + flv.substr(0, flv.size() / 2)},  // cut mid-tag, then closed
        {ok + flv},
    });
    auto handler = boost::make_shared<RecordingHandler>();
    handler->keepData = false;
    device_db::media::SourceSettings settings;
    settings.url = "http-flv://admin:hunter2@127.0.0.1:" + std::to_string(camera.port()) + "/cam.flv";
    http_flv::Protocol protocol;
    auto source = protocol.GetMediaSource(settings);
    source->Start(handler);
    EXPECT_TRUE(handler->WaitFor([&] { return handler->video >= 60; }, kvtest::Scaled(seconds(60))));
    source->Stop();
    handler->With([&] {
        ASSERT_GE(handler->errors.size(), 2u);
        EXPECT_EQ(device_db::media::SourceError::Credentials, handler->errors[0].code);
        EXPECT_NE(std::string::npos, handler->errors[1].message.find("flverr{2}")) << handler->errors[1].message;
        for (const auto& e : handler->errors) EXPECT_EQ(std::string::npos, e.message.find("hunter2")) << e.message;
    });
    EXPECT_THROW(protocol.GetMediaSource([] {
        device_db::media::SourceSettings s;
        s.url = "flv://127.0.0.1/x";
        return s;
    }()),
                 std::runtime_error);
}

// A camera that sends nothing but bad metadata, 200 tags a second: each
// connection ends about 2 s into the run of bad tags, and the next one is
// asked for after a pause that doubles (1, 2, 4 s).
TEST(HttpFlvSource, GivenACameraSendingOnlyBadTags_ThenEachConnectionIsDroppedAndTheNextWaitsLonger) {
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: video/x-flv\r\nConnection: close\r\n\r\n";
    kvtest::RawReply reply{ok + FileHeader(1) + Be(0, 4)};
    reply.repeat = Tag(18, 0, MetaData(AmfString("x") + AmfNumber(std::nan(""))));
    reply.repeatMs = 5;
    kvtest::RawHttpServer camera({reply});
    kvtest::LogCapture log({"devdb_flv"});
    auto handler = boost::make_shared<RecordingHandler>();
    device_db::media::SourceSettings settings;
    settings.url = "http-flv://127.0.0.1:" + std::to_string(camera.port()) + "/cam.flv";
    http_flv::Protocol protocol;
    auto source = protocol.GetMediaSource(settings);
    using Clock = std::chrono::steady_clock;
    std::vector<Clock::time_point> requests;
    source->Start(handler);
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            if (camera.Requests().size() > requests.size()) requests.push_back(Clock::now());
            return requests.size() == 4;
        },
        kvtest::Scaled(seconds(60)), std::chrono::milliseconds(5)));
    source->Stop();
    const double pauses[] = {1, 2, 4};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(std::chrono::duration<double>(requests[i + 1] - requests[i]).count(), 2.1 + pauses[i],
                    0.5 * kvtest::TimeScale())
            << i;
    handler->With([&] {
        ASSERT_FALSE(handler->errors.empty());
        EXPECT_NE(std::string::npos, handler->errors[0].message.find("most tags were of no use for 3 s"))
            << handler->errors[0].message;
    });
    // Over all its connections, the bad tags have one line within the minute.
    EXPECT_EQ(1u, log.Count("OnMetaDataError: "));
}

// A camera that serves FLV bytes once, and a source of it that plays into a
// handler counting what comes (keeping no data) until Stop.
struct OneFlvCamera {
    explicit OneFlvCamera(const std::string& flv)
        : camera({{"HTTP/1.1 200 OK\r\nContent-Type: video/x-flv\r\nConnection: close\r\n\r\n" + flv}}),
          handler(boost::make_shared<RecordingHandler>()) {
        handler->keepData = false;
        device_db::media::SourceSettings settings;
        settings.url = "http-flv://127.0.0.1:" + std::to_string(camera.port()) + "/cam.flv";
        source = protocol.GetMediaSource(settings);
        source->Start(handler);
    }
    ~OneFlvCamera() { Stop(); }
    void Stop() {
        if (source) source->Stop();
        source.reset();
    }
    kvtest::RawHttpServer camera;
    boost::shared_ptr<RecordingHandler> handler;
    http_flv::Protocol protocol;
    boost::shared_ptr<device_db::media::Source> source;
};

// A camera that sends thousands of script tags the parser cannot read
// before its stream writes one line for them, not one per tag, and plays.
TEST(HttpFlvSource, GivenAFloodOfBadMetadata_ThenOneLineAndTheStreamPlays) {
    kvtest::TempDir dir;
    ASSERT_TRUE(MakeFlv(dir.file("cam.flv"), {"-an"}));
    const std::string flv = kvtest::ReadFile(dir.file("cam.flv"));
    std::string junk;
    for (int i = 0; i < 5000; ++i) junk += Tag(18, 0, "\x02" + AmfString("onJunk") + "\x08" + Be(0, 4) + "\0\0\x09"_b);
    kvtest::LogCapture log({"devdb_flv"});
    OneFlvCamera camera(flv.substr(0, 13) + junk + flv.substr(13));
    EXPECT_TRUE(camera.handler->WaitFor([&] { return camera.handler->video >= 50; }, kvtest::Scaled(seconds(30))));
    camera.Stop();
    EXPECT_EQ(1u, log.Count("OnMetaDataError: ")) << log.Count("flverr{12}");
}

// An encoder's end of sequence (AVCPacketType 2, "17 02 00 00 00"), which
// cameras send at a stop, is no error: the pictures play and the log holds
// no error line for it. Before, each was "OnVideoData: empty video", an
// error, once a minute.
TEST(HttpFlvSource, GivenACameraThatEndsItsSequences_ThenNoErrorLineAndThePicturesPlay) {
    kvtest::TempDir dir;
    ASSERT_TRUE(MakeFlv(dir.file("cam.flv"), {"-an"}));
    const std::string flv = kvtest::ReadFile(dir.file("cam.flv"));
    const std::string end = Tag(9, 0, "\x17\x02\x00\x00\x00"_b);
    kvtest::LogCapture log({"devdb_flv"});
    // One before the first tag, one after the last.
    OneFlvCamera camera(flv.substr(0, 13) + end + flv.substr(13) + end);
    EXPECT_TRUE(camera.handler->WaitFor([&] { return log.Count("end of sequence") >= 2; }, kvtest::Scaled(seconds(30))))
        << ::testing::PrintToString(log.Lines());
    camera.Stop();
    EXPECT_GE(camera.handler->video, 50);
    EXPECT_TRUE(log.Lines(orvlog::Error).empty()) << ::testing::PrintToString(log.Lines(orvlog::Error));
}

}  // namespace
