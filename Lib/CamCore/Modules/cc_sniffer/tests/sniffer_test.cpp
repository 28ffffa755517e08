#include <gtest/gtest.h>

#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include <json/json.h>

#include "av_fixture.h"
#include "cc_sniffer/sniffer.h"
#include "pkst/packet.h"

using namespace cc_sniffer;

namespace {

// Dump files read back with the pkst codec, packet after packet.
struct Packet {
    uint16_t type, flags;
    uint64_t time;
    std::string payload;
};

std::vector<Packet> ReadDump(const std::string& path) {
    std::vector<utils::pkst::PkstPacket> read;
    EXPECT_TRUE(utils::pkst::ParsePackets(kvtest::ReadFile(path), &read)) << "a packet that does not parse";
    std::vector<Packet> packets;
    for (const utils::pkst::PkstPacket& p : read)
        packets.push_back({p.GetTypeId(), p.GetFlags(), p.GetTimestamp(), p.GetPayload()});
    return packets;
}

Json::Value ParseJson(const std::string& text) {
    Json::Value v;
    std::string errors;
    std::unique_ptr<Json::CharReader> r(Json::CharReaderBuilder().newCharReader());
    EXPECT_TRUE(r->parse(text.data(), text.data() + text.size(), &v, &errors)) << errors;
    return v;
}

Json::Value Config(const std::string& name) {
    Json::Value c(Json::objectValue);
    c["pkstFile"] = name;
    return c;
}

}  // namespace

TEST(PkstSniffer, GivenARealStream_WhenDumped_ThenTheReaderGetsBackEveryFrameInOrder) {
    std::string clip = mctest::MakeMedia(
        "sniff.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-i", "sine=sample_rate=16000",
         "-t", "2"},
        {"-c:v", "libx264", "-g", "10", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "1"});
    std::vector<std::string> streams = avtest::ProbeStreams(clip);
    ASSERT_EQ((std::vector<std::string>{"video:h264", "audio:aac"}), streams);
    std::vector<avtest::Packet> frames = avtest::Demux(clip);
    ASSERT_GT(frames.size(), 60u);

    kvtest::TempDir dir;
    Manager manager(dir.file("dumps"));
    manager.Add(utils::StreamId(4), STREAM_QUALITY_HIGH, Config("cam4.pkst"));
    std::shared_ptr<SnifferBase> s = manager.GetSniffer(utils::StreamId(4), STREAM_QUALITY_HIGH);
    ASSERT_TRUE(s);
    s->SetVideoParams(8);
    s->SetVideoParams(320u, 240u);
    s->SetAudioParams(AudioParams{3, 16000, 1, 8});
    const size_t half = frames.size() / 2;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (i == half)
            s->SetVideoParams(9);  // a new description before the next frame
        const avtest::Packet& f = frames[i];
        if (f.stream == 0)
            s->WriteVideoFrame(VideoFrame{f.data.data(), int32_t(f.data.size()), uint64_t(f.pts), f.key});
        else
            s->WriteAudioFrame(Frame{f.data.data(), int32_t(f.data.size()), uint64_t(f.pts)});
    }
    manager.RemoveAll();
    EXPECT_FALSE(manager.GetSniffer(utils::StreamId(4), STREAM_QUALITY_HIGH));
    s.reset();

    std::vector<Packet> dump = ReadDump(dir.file("dumps/cam4.pkst"));
    ASSERT_EQ(2 * frames.size() + 2, dump.size());
    size_t at = 0;
    auto description = [&](const char* video) {
        ASSERT_EQ(1, dump[at].type);
        Json::Value d = ParseJson(dump[at].payload);
        EXPECT_EQ(video, d["video"]["codec"].asString());
        EXPECT_EQ("aac", d["audio"]["codec"].asString());
        EXPECT_EQ("float", d["audio"]["sample_format"].asString());
        EXPECT_EQ(1u, d["audio"]["channels"].asUInt());
        EXPECT_EQ(16000u, d["audio"]["sample_rate"].asUInt());
        ++at;
    };
    description("h264");
    for (size_t i = 0; i < frames.size(); ++i) {
        if (i == half)
            description("h265");
        const avtest::Packet& f = frames[i];
        EXPECT_EQ(5, dump[at].type);
        EXPECT_TRUE(dump[at].payload.empty());
        const Packet& p = dump[at + 1];
        EXPECT_EQ(f.stream == 0 ? 2 : 3, p.type) << i;
        EXPECT_EQ(f.stream == 0 && f.key ? 1 : 0, p.flags) << i;
        EXPECT_EQ(uint64_t(f.pts), p.time) << i;
        EXPECT_EQ(std::string(f.data.begin(), f.data.end()), p.payload) << i;
        at += 2;
    }
    struct stat st;
    ASSERT_EQ(0, ::stat(dir.file("dumps/cam4.pkst").c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 0777);
}

TEST(PkstSniffer, GivenParameterSequences_WhenFramesFollow_ThenDescriptionsAsExpected) {
    struct Case {
        const char* name;
        std::function<void(SnifferBase&)> params;
        int descriptions;
        const char* json;  // of the first description, when there is one
    } cases[] = {
        {"none", [](SnifferBase&) {}, 0, ""},
        {"twice", [](SnifferBase& s) { s.SetVideoParams(8); s.SetVideoParams(8); s.SetVideoParams(-1); }, 1,
         R"({"video":{"codec":"h264"}})"},
        {"audio", [](SnifferBase& s) { s.SetAudioParams({3, 8000, 1, 2}); }, 1,
         R"({"audio":{"channels":1,"codec":"aac","sample_format":"int16","sample_rate":8000}})"},
        {"no channels", [](SnifferBase& s) { s.SetVideoParams(7); s.SetAudioParams({3, 8000, 0, 2}); }, 1,
         R"({"video":{"codec":"mjpeg"}})"},
        {"codec 2", [](SnifferBase& s) { s.SetAudioParams({2, 8000, 1, 2}); s.SetAudioParams({-1, 0, 0, 0}); }, 1,
         "null"},
    };
    kvtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = PkstSniffer::FromJson(Config(std::string(c.name) + ".pkst"), dir.path());
        c.params(*s);
        const uint8_t bytes[3] = {1, 2, 3};
        s->WriteVideoFrame(VideoFrame{bytes, 3, 40, true});
        s->WriteAudioFrame(Frame{bytes, 0, 41});
        std::string path = s->Path();
        s.reset();
        std::vector<Packet> dump = ReadDump(path);
        ASSERT_EQ(size_t(4 + c.descriptions), dump.size());
        if (c.descriptions) {
            EXPECT_EQ(ParseJson(c.json), ParseJson(dump[0].payload));
        }
        const Packet& video = dump[c.descriptions + 1];
        const Packet& audio = dump[c.descriptions + 3];
        EXPECT_EQ(1, video.flags);
        EXPECT_EQ(3u, video.payload.size());
        EXPECT_EQ(0, audio.flags);
        EXPECT_TRUE(audio.payload.empty());
        EXPECT_EQ(41u, audio.time);
    }
}

TEST(SnifferManager, GivenNamesAndFolders_WhenAdded_ThenOnlyNewFilesInTheDumpFolder) {
    kvtest::TempDir dir;
    Manager manager(dir.file("dumps"));
    const utils::StreamId cam(1);
    for (const Json::Value& bad : {Json::Value(Json::objectValue), Config(""), Config("/")}) {
        try {
            manager.Add(cam, STREAM_QUALITY_LOW, bad);
            ADD_FAILURE() << bad.toStyledString();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string("empty filename"), e.what());
        }
        EXPECT_FALSE(manager.GetSniffer(cam, STREAM_QUALITY_LOW));
    }

    // Directories in the name are dropped; an existing file or link is never
    // opened, the next numbered name is.
    kvtest::WriteFile(dir.file("outside.txt"), "keep");
    manager.Add(cam, STREAM_QUALITY_LOW, Config("../../x.pkst"));
    ASSERT_EQ(0, ::symlink(dir.file("outside.txt").c_str(), dir.file("dumps/x-1.pkst").c_str()));
    manager.Add(cam, STREAM_QUALITY_MEDIUM, Config("/etc/x.pkst"));
    manager.Add(cam, STREAM_QUALITY_HIGH, Config("x.pkst"));
    auto medium = std::dynamic_pointer_cast<PkstSniffer>(manager.GetSniffer(cam, STREAM_QUALITY_MEDIUM));
    auto high = std::dynamic_pointer_cast<PkstSniffer>(manager.GetSniffer(cam, STREAM_QUALITY_HIGH));
    ASSERT_TRUE(medium && high);
    EXPECT_EQ(dir.file("dumps/x-2.pkst"), medium->Path());
    EXPECT_EQ(dir.file("dumps/x-3.pkst"), high->Path());
    medium->WriteVideoFrame(VideoFrame{reinterpret_cast<const uint8_t*>("abc"), 3, 1, false});
    EXPECT_EQ("keep", kvtest::ReadFile(dir.file("outside.txt")));
    EXPECT_FALSE(manager.GetSniffer(utils::StreamId(2), STREAM_QUALITY_HIGH));

    // Replacing keeps the old sniffer alive for whoever still holds it.
    manager.Add(cam, STREAM_QUALITY_HIGH, Config("y.pkst"));
    EXPECT_NE(high, manager.GetSniffer(cam, STREAM_QUALITY_HIGH));

    // A dump folder that cannot be made: the error reaches the caller.
    kvtest::WriteFile(dir.file("file"), "");
    Manager broken(dir.file("file/dumps"));
    EXPECT_THROW(broken.Add(cam, STREAM_QUALITY_HIGH, Config("z.pkst")), std::runtime_error);
    EXPECT_FALSE(broken.GetSniffer(cam, STREAM_QUALITY_HIGH));
}

TEST(PkstSniffer, GivenAFullDisk_WhenWriting_ThenOneErrorLineAndLaterFramesDroppedSilently) {
    kvtest::TempDir dir;
    auto s = PkstSniffer::FromJson(Config("full.pkst"), dir.path());
    kvtest::LogCapture log({"utils"});
    // The file size limit plays the full disk for this process only.
    struct rlimit old;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 1000;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    std::vector<uint8_t> frame(300, 7);
    for (int i = 0; i < 10; ++i)
        s->WriteVideoFrame(VideoFrame{frame.data(), int32_t(frame.size()), uint64_t(i), false});
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &old));
    s->WriteVideoFrame(VideoFrame{frame.data(), int32_t(frame.size()), 99, false});
    int errors = 0;
    for (const std::string& l : log.Lines())
        errors += l.rfind("<PkstSniffer> WriteFrameWithHeader: exception: WriteToFile: writed ", 0) == 0;
    EXPECT_EQ(1, errors);
    EXPECT_LE(kvtest::ReadFile(s->Path()).size(), 1000u);
}
