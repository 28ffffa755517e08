// Preview pictures: the frame collectors, and the upload of one picture of a
// real RTSP stream to an HTTP sink, checked by ffprobe.
#include <gtest/gtest.h>
#include <json/writer.h>

#include <device_db/default_protocols.h>
#include <device_db/protocol_manager.h>

#include "../../cc_jsoncmd/tests/jsoncmd_test_util.h"
#include "../src/frame_collectors.h"
#include "cc_channel/h264_nalu.h"
#include "cc_channel/preview_manager.h"
#include "kvtest/raw_http_server.h"
#include "kvtest/rtsp_server.h"

using namespace cc_channel;
using jctest::ParseJson;

namespace {

std::string Unit(int type, int payload = 3, bool four = true) {
    std::string u = four ? std::string("\0\0\0\1", 4) : std::string("\0\0\1", 3);
    u.push_back(static_cast<char>(0x60 | type));
    u.append(static_cast<size_t>(payload), '\x11');
    return u;
}

bool Feed(preview::FrameHandler& h, const std::string& frame) {
    return h.Handle(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size());
}

}  // namespace

TEST(PreviewCollectors, NalUnitsAreFoundByTheirStartCodes) {
    std::string buf = "\x42" + Unit(7) + Unit(8, 2, false) + Unit(5);
    const std::uint8_t* b = reinterpret_cast<const std::uint8_t*>(buf.data());
    cc_h264::Nalu pps = cc_h264::FindNalu(b, b + buf.size(), 8);
    EXPECT_EQ(b + 1 + Unit(7).size(), pps.start);
    EXPECT_EQ(Unit(8, 2, false).size(), pps.length);
    EXPECT_FALSE(cc_h264::FindNalu(b, b + buf.size(), 1).start);
    EXPECT_FALSE(cc_h264::FindNalu(b, b + 1, 7).start);
    std::string tail = Unit(7) + std::string("\0\0\1", 3);  // a start code with nothing after it opens nothing
    const std::uint8_t* t = reinterpret_cast<const std::uint8_t*>(tail.data());
    EXPECT_EQ(tail.size(), cc_h264::FindNalu(t, t + tail.size(), 7).length);
}

TEST(PreviewCollectors, H264KeepsTheSequenceUpToTheWholeKeyFrame) {
    struct Case {
        std::vector<std::string> frames;
        std::string picture;  // empty: not complete
    } cases[] = {
        {{Unit(7) + Unit(8) + Unit(5)}, Unit(7) + Unit(8) + Unit(5)},
        {{Unit(5)}, ""},
        {{Unit(7) + Unit(8) + Unit(6) + Unit(8, 4) + Unit(5)}, Unit(7) + Unit(8, 4) + Unit(5)},
        {{Unit(7), Unit(8), Unit(1), Unit(1, 5), Unit(5)}, Unit(7) + Unit(8) + Unit(1) + Unit(1, 5) + Unit(5)},
        {{Unit(7) + Unit(8) + Unit(1), Unit(7, 2) + Unit(8, 2) + Unit(5)}, Unit(7, 2) + Unit(8, 2) + Unit(5)},
        // A key frame made of several slices is kept whole.
        {{Unit(7) + Unit(8) + Unit(5, 4) + Unit(5, 6) + Unit(5, 8)},
         Unit(7) + Unit(8) + Unit(5, 4) + Unit(5, 6) + Unit(5, 8)},
    };
    for (const Case& c : cases) {
        preview::H264Handler h;
        bool done = false;
        for (const std::string& f : c.frames) done = Feed(h, f);
        EXPECT_EQ(!c.picture.empty(), done);
        if (done) {
            EXPECT_EQ(c.picture, h.Buffer());
        }
    }
    preview::JpegHandler j;
    EXPECT_TRUE(Feed(j, "\xff\xd8jpeg"));
    preview::JpegHandler full;
    full.AppendFrame(reinterpret_cast<const std::uint8_t*>(std::string(preview::kMaxPictureBytes, 'x').data()),
                     preview::kMaxPictureBytes);
    try {
        Feed(full, "x");
        ADD_FAILURE() << "no limit";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ("max buffer size reached(4194304): 4194304 + 1", std::string(e.what()));
    }
}

namespace {

const char* const kCloud = "orv.conn.send.jsoncmd";

class PreviewTest : public jctest::BusFixture {
protected:
    PreviewTest() : registry(boost::make_shared<device_db::ProtocolManager>()) {
        device_db::AddDefaultProtocols(*registry);
        Watch(kCloud);
        Watch("orv.local.reply");
        options.uploadHosts = {"127.0.0.1"};
        options.requireHttps = false;
        options.timeoutMs = 15000;
    }
    void Start() { manager.reset(new PreviewManager(registry, utils::HttpProxyInfo(), bus, options)); }
    void Request(const std::string& url, const std::string& upload, const std::string& respType = kCloud,
                 const std::string& transport = "tcp") {
        Json::Value cmd(Json::objectValue);
        cmd["cmd"] = "device.preview.request";
        cmd["uid"] = "p" + std::to_string(++uid);
        cmd["args"]["video"]["primary"] = url;
        cmd["args"]["video"]["rtsp_transport"] = transport;
        cmd["args"]["quality"] = "primary";
        cmd["args"]["upload_url"] = upload;
        ASSERT_TRUE(bus->Post("orv.jsoncmd.run.device.preview.request", cmd,
                              utils::mbus::MsgParams().SetRespType(respType)));
    }
    // The replies so far, by uid.
    std::map<std::string, Json::Value> Replies() {
        std::map<std::string, Json::Value> out;
        for (const jctest::Seen& s : rec.Get()) {
            EXPECT_EQ("device.preview.reply", s.data["cmd"].asString());
            out[s.data["uid"].asString()] = s.data["args"];
        }
        return out;
    }

    boost::shared_ptr<device_db::ProtocolManager> registry;
    PreviewOptions options;
    std::unique_ptr<PreviewManager> manager;
    int uid = 0;
};

const char* const kOk = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

}  // namespace

TEST_F(PreviewTest, AKeyFrameOfALiveStreamIsUploadedAndDecodes) {
    kvtest::RtspServer camera;
    kvtest::RawHttpServer sink({{kOk}});
    Start();
    Request(camera.Url("/video"), sink.Url("/upload"));
    ASSERT_TRUE(rec.WaitSize(1)) << camera.Log();
    Json::Value reply = Replies()["p1"];
    ASSERT_EQ(200, reply["status"].asInt()) << reply.toStyledString() << sink.Log();
    ASSERT_TRUE(sink.WaitForRequests(1));
    std::string req = sink.Requests()[0];
    EXPECT_EQ(0u, req.find("POST /upload"));
    EXPECT_NE(std::string::npos, req.find("Content-Type: video/h264"));
    std::string body = req.substr(req.find("\n\n") + 2);
    kvtest::TempDir dir;
    kvtest::WriteFile(dir.file("key.h264"), body);
    std::string out;
    EXPECT_EQ(0, kvtest::Run({"ffprobe", "-v", "error", "-f", "h264", "-show_entries", "stream=width,height", "-of",
                              "csv=p=0", dir.file("key.h264")},
                             &out));
    EXPECT_NE(std::string::npos, out.find("320,240")) << out;
    EXPECT_EQ(0, kvtest::Run({"ffmpeg", "-v", "error", "-f", "h264", "-i", dir.file("key.h264"), "-frames:v", "1",
                              "-f", "null", "-"},
                             &out))
        << out;
}

TEST_F(PreviewTest, RequestsAreRefusedUnlessTheyComeFromTheCloudForACloudHost) {
    kvtest::RawHttpServer sink({{kOk}});
    options.maxTasks = 1;
    options.uploadHosts = {"127.0.0.1"};
    Start();
    const std::string silent = "rtsp://127.0.0.1:" + std::to_string(kvtest::FreeTcpPort()) + "/x";
    struct Case {
        std::string url, upload, respType;
        int status;
    } cases[] = {
        {silent, sink.Url("/u"), "orv.local.reply", 403},
        {"file:///etc/passwd", sink.Url("/u"), kCloud, 400},
        {"rtsp://h/\x01", sink.Url("/u"), kCloud, 400},
        {silent, "http://10.1.2.3/u", kCloud, 400},
        {silent, "ftp://127.0.0.1/u", kCloud, 400},
        {silent, "", kCloud, 400},
    };
    for (const Case& c : cases) {
        rec.Clear();
        Request(c.url, c.upload, c.respType);
        ASSERT_TRUE(rec.WaitSize(1));
        Json::Value r = rec.Get()[0].data["args"];
        EXPECT_EQ(c.status, r["status"].asInt()) << c.url << " " << c.upload;
    }
    options.requireHttps = true;
    Start();
    rec.Clear();
    Request(silent, sink.Url("/u"));
    ASSERT_TRUE(rec.WaitSize(1));
    EXPECT_EQ(400, rec.Get()[0].data["args"]["status"].asInt());
    EXPECT_EQ(0u, sink.Requests().size());
}

TEST_F(PreviewTest, OnePreviewAtATimeHereAndShutdownAnswersWhatIsOpen) {
    kvtest::RawHttpServer sink({{kOk}});
    options.maxTasks = 1;
    Start();
    // A port that accepts and then says nothing keeps the first preview open.
    kvtest::RawHttpServer mute({{"", true, false}});
    std::string url = "rtsp://127.0.0.1:" + std::to_string(mute.port()) + "/x";
    Request(url, sink.Url("/u"));
    Request(url, sink.Url("/u"));
    ASSERT_TRUE(rec.WaitSize(1));
    EXPECT_EQ(429, Replies()["p2"]["status"].asInt());
    manager.reset();
    ASSERT_TRUE(rec.WaitSize(2));
    EXPECT_EQ(503, Replies()["p1"]["status"].asInt());
}
