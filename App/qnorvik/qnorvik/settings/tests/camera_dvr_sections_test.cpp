// The camera and DVR sections of "camcored.config": loading, merging back
// onto the old objects, webcams and DVR channel lists.
#include <gtest/gtest.h>

#include <set>

#include "qnorvik/settings_io.h"
#include "settings_fixture.h"
#include "device_db/webcam_grabber/webcam_grabber.h"
#include "utils/json_text.h"
#include "webcam/webcam.h"

using settings_test::Home;
using settings_test::J;
using settings_test::P;

namespace {

typedef ApplicationSettings::MotionDetector MD;

ApplicationSettings LoadCams(const std::string& cameras, const std::string& extra = "",
                             const std::string& modelList = "") {
    ApplicationSettings s;
    orv_settings::LoadSettings(J("{\"cameras\": " + cameras + extra + "}"), &s, modelList);
    return s;
}

const ApplicationSettings::IpCamera& Cam(const ApplicationSettings& s, int id) {
    for (const auto& c : s.ipCameras)
        if (c.id.AsInt() == id) return c;
    throw std::runtime_error("no camera " + std::to_string(id));
}

const Json::Value& CamJson(const Json::Value& root, int id) {
    for (const Json::Value& c : root["cameras"])
        if (c["id"].asInt() == id) return c;
    return Json::Value::nullSingleton();
}

// Lists one camera on a device node while it lives.
class OneWebcamFactory : public webcam_grabber::AbstractWebcamGrabberFactory {
public:
    class Grabber : public webcam_grabber::DummyWebcamGrabber {
    public:
        Grabber() : DummyWebcamGrabber("usb-cam-1", "USB camera") {}
        std::string GetDeviceNodePath() override { return "/dev/video4"; }
    };
    bool EnumWebcams(std::vector<boost::shared_ptr<webcam_grabber::AbstractWebcamGrabber>>* out) override {
        out->assign(1, boost::shared_ptr<webcam_grabber::AbstractWebcamGrabber>(new Grabber));
        return true;
    }
};

struct FactoryGuard {
    FactoryGuard() { webcam::Webcam::SetGrabberFactory(boost::shared_ptr<OneWebcamFactory>(new OneWebcamFactory)); }
    ~FactoryGuard() { webcam::Webcam::SetGrabberFactory({}); }
};

}  // namespace

TEST(CameraSections, GivenCameraObjects_ThenIdsUrlsDetectorsAndRecordTypesLoadByTheRules) {
    Home home;
    const ApplicationSettings s = LoadCams(R"([
        {"id": -1}, {"id": 65535}, {"id": "7"}, {"name": "no id"}, 5,
        {"id": 1, "url": "rtsp://old", "eventUrl": "onvif://e", "mdSensitivity": 150, "soundDetectorThreshold": 250,
         "recordType": "MOTION", "mdType": "standard", "recordQuality": "HIGH"},
        {"id": 2, "urlHigh": "rtsp://new", "url": "rtsp://old", "mdSensitivity": -5, "recordType": "Schedule",
         "mdType": "x", "useMotionDetector": false, "useCameraMotionDetector": true,
         "specificControlHttps": true, "mdExcludedZoneList": [[1, 2, 3]]},
        {"id": 3, "recordType": "remote", "mdExcludedZoneList": [[1, 2, 30, 40]],
         "schedule": [{"dayOfWeek": "mo", "begin": 0, "end": 60, "action": "rec_c"}],
         "audioUrl": "audio-input://?name=Mic%201&index=x"},
        {"id": 4, "recordType": null, "audioUrl": "audio-input://?index=2", "archiveId": 9,
         "gui": {"desktop": {"localArchiveId": 8, "remoteArchiveId": 9, "channel": 3}}},
        {"id": 5, "audioUrl": "rtsp://mic", "archiveId": 70000}])");
    ASSERT_EQ(5u, s.ipCameras.size());
    const auto& c1 = Cam(s, 1);
    EXPECT_EQ(QString("rtsp://old"), c1.streamHigh.url);
    EXPECT_EQ(QString("onvif://e"), c1.eventUrl);
    EXPECT_EQ(100, c1.motionDetector.mdSensitivity);
    EXPECT_EQ(100u, c1.motionDetector.soundDetectorThreshold);
    EXPECT_EQ(MD::Motion, c1.motionDetector.recordType);
    EXPECT_TRUE(c1.useSoftwareMotionDetector);
    EXPECT_TRUE(c1.motionDetector.mdType.empty());
    EXPECT_EQ(QString("high"), c1.recordQuality);
    EXPECT_TRUE(c1.motionDetector.schedule.empty()) << "a camera without schedule has none";
    EXPECT_EQ(0, c1.archiveId.AsInt()) << "the default archive";
    const auto& c2 = Cam(s, 2);
    EXPECT_EQ(QString("rtsp://new"), c2.streamHigh.url);
    EXPECT_EQ(-5, c2.motionDetector.mdSensitivity);
    EXPECT_EQ(MD::Schedule, c2.motionDetector.recordType);
    EXPECT_EQ("x", c2.motionDetector.mdType);
    EXPECT_TRUE(c2.useCameraMotionDetector);
    EXPECT_FALSE(c2.useSoftwareMotionDetector);
    EXPECT_EQ(443u, c2.specificControlPort);
    EXPECT_TRUE(c2.motionDetector.mdExcludedZoneList.empty());
    const auto& c3 = Cam(s, 3);
    EXPECT_EQ(MD::Motion, c3.motionDetector.recordType);
    EXPECT_EQ(1u, c3.motionDetector.mdExcludedZoneList.size());
    ASSERT_EQ(1u, c3.motionDetector.schedule.size());
    EXPECT_EQ(2, c3.motionDetector.schedule.begin()->tag);
    EXPECT_TRUE(c3.useAudioInput);
    EXPECT_EQ(QString("Mic 1"), c3.audioInputName);
    EXPECT_EQ(-1, c3.audioInputIndex);
    const auto& c4 = Cam(s, 4);
    EXPECT_EQ(MD::DeviceArchive, c4.motionDetector.recordType);
    EXPECT_EQ(8, c4.archiveId.AsInt());
    EXPECT_EQ(3u, c4.channel);
    EXPECT_EQ(2, c4.audioInputIndex);
    EXPECT_TRUE(c4.audioInputName.isEmpty());
    EXPECT_EQ(QString("rtsp://mic"), Cam(s, 5).audioUrl);
    EXPECT_FALSE(Cam(s, 5).useAudioInput);
    EXPECT_EQ(0, Cam(s, 5).archiveId.AsInt());
    EXPECT_EQ(5, s.general.cameraIds.GetLastId().AsInt());
}

TEST(CameraSections, GivenAModel_ThenSaveRebuildsEachCameraOverItsOldObject) {
    Home home;
    const std::string cameras = R"([
        {"id": 1, "url": "rtsp://old", "eventUrl": "onvif://e", "runnerOnly": {"a": 1}, "analytics": {"z": 1},
         "onvif": {"o": 1}, "gui": {"desktop": {"foreign": 1}, "other": 2}},
        {"id": 7}, {"id": 2}, {"id": 9, "name": "gone"}])";
    EXPECT_EQ(2u, LoadCams(R"([{"id": 1}, {"id": 1, "name": "dup"}])").ipCameras.size())
        << "two objects with one id both load";
    ApplicationSettings s = LoadCams(cameras);
    ASSERT_EQ(4u, s.ipCameras.size());
    s.ipCameras.erase(s.ipCameras.begin() + 3);
    ApplicationSettings::IpCamera& c = s.ipCameras[0];
    c.motionDetector.recordType = MD::DeviceArchive;
    c.archiveId = c.localArchiveId = 4;
    c.remoteArchiveId = 6;
    c.specificControlHttps = true;
    c.specificControlPort = 80;
    c.useAudioInput = true;
    c.audioInputIndex = -1;
    c.streamLow.videoBitrateKbps = 512;
    ApplicationSettings::IpCamera& second = s.ipCameras[2];
    second.useAudioInput = true;
    second.audioInputName = "Mic 1";
    second.audioInputIndex = 0;
    Json::Value root = J("{\"cameras\": " + cameras + "}");
    orv_settings::SaveSettings(s, &root);
    ASSERT_EQ(3u, root["cameras"].size());
    const Json::Value& o = root["cameras"][0u];
    EXPECT_EQ("rtsp://old", o["urlHigh"].asString());
    EXPECT_EQ("rtsp://old", o["url"].asString()) << "the older key stays";
    EXPECT_EQ("onvif://e", o["eventUrl"].asString());
    EXPECT_EQ(P(J(R"({"a": 1})")), P(o["runnerOnly"]));
    EXPECT_EQ(P(J(R"({"z": 1})")), P(o["analytics"]));
    EXPECT_EQ(P(J(R"({"o": 1})")), P(o["onvif"]));
    EXPECT_EQ("disable", o["recordType"].asString());
    EXPECT_EQ(6, o["archiveId"].asInt());
    EXPECT_EQ(4, o["gui"]["desktop"]["localArchiveId"].asInt());
    EXPECT_FALSE(o["gui"]["desktop"].isMember("foreign"));
    EXPECT_EQ(2, o["gui"]["other"].asInt());
    EXPECT_TRUE(o["specificControlHttps"].asBool());
    EXPECT_EQ(80u, o["specificControlPort"].asUInt());
    EXPECT_EQ("", o["audioUrl"].asString());
    EXPECT_EQ(P(J(R"({"bufferLimitKiB": 0, "bufferLimitSec": 0, "videoMaxFrameSize": 0, "audioMaxFrameSize": 0})")),
              P(o["streamHigh"]));
    EXPECT_EQ(P(J(R"({"videoBitrateKbps": 512, "videoBufferLenSec": 0, "audioBitrateKbps": 0, "audioBufferLenSec": 0,
                      "videoMaxFrameSize": 0, "audioMaxFrameSize": 0})")),
              P(o["streamLow"]));
    EXPECT_TRUE(o["mdExcludedZoneList"].isNull());
    EXPECT_FALSE(o.isMember("rtspTransport")) << "no transport chosen is no key, which the server reads as auto";
    EXPECT_EQ(o["useMotionDetector"].asBool(), o["useCameraMotionDetector"].asBool());
    EXPECT_EQ("audio-input://?name=Mic%201&index=0", root["cameras"][2]["audioUrl"].asString());
    EXPECT_FALSE(root["cameras"][2].isMember("eventUrl")) << "a camera without an old object gets none";

    const ApplicationSettings back = LoadCams(root["cameras"].toStyledString());
    EXPECT_EQ(MD::DeviceArchive, back.ipCameras[0].motionDetector.recordType);
    EXPECT_EQ(4, back.ipCameras[0].archiveId.AsInt());
    EXPECT_FALSE(back.ipCameras[0].useAudioInput) << "an empty audio URL is no audio input";
    s.ipCameras[0].remoteArchiveId = utils::EntityId();
    root = Json::Value();
    orv_settings::SaveSettings(s, &root);
    EXPECT_EQ(4, CamJson(root, 1)["archiveId"].asInt());
    EXPECT_EQ(MD::Disable, LoadCams(root["cameras"].toStyledString()).ipCameras[0].motionDetector.recordType);
}

// What the old object holds of the members the desktop writes (other values
// and types, comments, members of the sub-stream and desktop objects the
// desktop does not write, members missing) must not show: the saved object
// is the one built afresh (compared as text and as values, so an integer
// left where an unsigned one is written counts), plus the old members the
// desktop does not own, as they were.
void ExpectFreshPlusForeign(const Json::Value& fresh, const Json::Value& old, Json::Value saved, const std::string& what) {
    const std::set<std::string> removedWhenUnwritten = {"customDevInfoType", "specificControlHttps",
                                                        "specificControlPort", "onvif", "rtspTransport"};
    auto takeForeign = [&](const Json::Value& f, const Json::Value& o, Json::Value* s, bool top) {
        if (!o.isObject() || !s->isObject()) return;
        for (const std::string& name : o.getMemberNames()) {
            if (f.isMember(name) || (top && removedWhenUnwritten.count(name))) continue;
            EXPECT_EQ(utils::StyledJson(o[name]), utils::StyledJson((*s)[name])) << what << ": " << name;
            s->removeMember(name);
        }
    };
    takeForeign(fresh, old, &saved, true);
    if (old.isObject()) takeForeign(fresh["gui"], old["gui"], &saved["gui"], false);
    EXPECT_EQ(utils::StyledJson(fresh), utils::StyledJson(saved)) << what;
    EXPECT_TRUE(fresh == saved) << what;
}

TEST(CameraSections, GivenOldObjectsOfAnyShape_ThenTheSavedObjectIsTheOneBuiltAfresh) {
    Home home;
    // One camera that writes every member written only at times, one that
    // writes none of them.
    ApplicationSettings::IpCamera full;
    full.id = 4;
    full.name = QString::fromUtf8("K\xc3\xa4mera 4");
    full.streamHigh.url = "rtsp://10.0.0.4/high";
    full.streamHigh.videoBitrateKbps = 2048;
    full.streamLow.bufferLimitKiB = 7;
    full.customDevInfoType = "dev";
    full.specificControlHttps = true;
    full.specificControlPort = 8443;
    full.onvif = J(R"({"o": 1})");
    full.analytics = J(R"({"z": 1})");
    full.backendProtocol = "onvif";
    full.showBackendSettings = true;
    full.localArchiveId = 2;
    full.remoteArchiveId = 3;
    full.motionDetector.schedule = {utils::DayInterval(1, 0, 60, 2)};
    ApplicationSettings::IpCamera plain;
    plain.id = 4;
    plain.motionDetector.schedule.clear();
    for (const ApplicationSettings::IpCamera* camera : {&full, &plain}) {
        const Json::Value fresh = orv_settings::SaveIpCameraSettings(*camera, Json::Value());
        // The fresh object read back from its text (numbers come back signed),
        // and the same with comments on members and sub-objects.
        const Json::Value asRead = J(utils::StyledJson(fresh));
        Json::Value commented = asRead;
        commented["name"].setComment(std::string("// n"), Json::commentAfterOnSameLine);
        commented["useCamera"].setComment(std::string("// u"), Json::commentBefore);
        commented["schedule"].setComment(std::string("// s"), Json::commentBefore);
        commented["streamHigh"].setComment(std::string("// h"), Json::commentBefore);
        commented["streamLow"]["videoMaxFrameSize"].setComment(std::string("// v"), Json::commentAfterOnSameLine);
        commented["gui"]["desktop"].setComment(std::string("// d"), Json::commentBefore);
        commented["gui"]["desktop"]["user"].setComment(std::string("// w"), Json::commentAfterOnSameLine);
        const Json::Value olds[] = {
            Json::Value(),
            asRead,
            commented,
            J(R"({"id": 4, "name": "x", "url": "rtsp://old", "streamHigh": {"videoBitrateKbps": 1}})"),
            J(R"({"analytics": [1], "archiveId": "9", "audioUrl": 5, "customDevInfoType": "old",
                  "gui": {"desktop": {"foreign": 1, "channel": "x", "backendProtocol": "b", "localArchiveId": 9,
                                      "remoteArchiveId": 9, "showBackendSettings": 1}, "other": 2},
                  "id": "4", "mdExcludedZoneList": [[1, 2, 3, 4]], "mdSensitivity": 1.5, "mdType": null, "name": {},
                  "onvif": {"old": 1}, "ptzUrl": [], "recordQuality": true, "recordType": "motion", "rtspTransport": 0,
                  "schedule": [{"dayOfWeek": "mo"}], "soundDetectorThreshold": -1, "specificControlHttps": false,
                  "specificControlPort": 1, "streamHigh": 5, "streamLow": {"x": 1, "bufferLimitKiB": "7"} /* l */,
                  "streamMedium": [], "streamPreview": {"videoMaxFrameSize": 0}, "urlHigh": null, "urlLow": 1,
                  "urlMedium": true, "urlPreview": "", "useCamera": "yes", "useCameraMotionDetector": 0,
                  "useMotionDetector": null, "usePreview": 2, "usePtz": {}, "useSound": [], "useSoundDetector": "no",
                  "runnerOnly": {"a": 1} // kept
                 })"),
            J(R"({"gui": 5, "streamLow": {"audioMaxFrameSize": 0, "bufferLimitKiB": 0, "bufferLimitSec": 0,
                  "videoMaxFrameSize": 0, "zz": 1}})")};
        int n = 0;
        for (const Json::Value& old : olds)
            ExpectFreshPlusForeign(fresh, old, orv_settings::SaveIpCameraSettings(*camera, old),
                                   std::string(camera == &full ? "full" : "plain") + " camera, old object " +
                                       std::to_string(n++));
    }
}

TEST(CameraSections, GivenWebcamUrls_ThenCamerasBecomeWebcamsThroughTheListedDevicesAndBack) {
    Home home;
    FactoryGuard guard;
    const std::string cameras = R"([{"id": 3, "urlHigh": "webcam://?id=%2Fdev%2Fvideo4&width=640", "name": "W",
                                      "runnerOnly": 1},
                                     {"id": 4, "urlHigh": "WEBCAM://?ID=cam9"}, {"id": 5, "urlHigh": "rtsp://x"}])";
    ApplicationSettings s = LoadCams(cameras, R"(, "archive": {"path": "/a", "webcamResolution": 1})");
    ASSERT_EQ(2u, s.webCameras.size());
    ASSERT_EQ(1u, s.ipCameras.size());
    EXPECT_EQ(QString("usb-cam-1"), s.webCameras[0].devicePath) << "the node path is replaced by the device path";
    EXPECT_EQ(3, s.webCameras[0].id.AsInt());
    EXPECT_EQ(QString("cam9"), s.webCameras[1].devicePath);
    Json::Value root = J("{\"cameras\": " + cameras + "}");
    orv_settings::SaveSettings(s, &root);
    const Json::Value& w = CamJson(root, 3);
    EXPECT_EQ("webcam://?id=usb-cam-1&width=640&height=480&doCreateDummyIfNotFound=1", w["urlHigh"].asString());
    EXPECT_EQ("high", w["recordQuality"].asString());
    EXPECT_EQ(1, w["runnerOnly"].asInt());
    EXPECT_EQ(5, root["cameras"][0u]["id"].asInt()) << "IP cameras first, then webcams";
}

TEST(DvrSections, GivenChannelLists_ThenChannelsCountFromTheModelsFirstChannel) {
    Home home;
    const std::string dvrs = R"(, "dvrs": [
        {"id": 1, "name": "Acme box", "instanceId": "cc-1", "gui": {"manufacturer": "Acme", "model": "NVR",
         "useArchive": true, "channels": 4},
         "streams": [[10, 0], [11, 1], [12, "cam7"], [13, true], ["14", 2], [15.0, 3], [10, 0], [16, "01"], [17, ""]],
         "disabledStreams": [[18, 0]]},
        {"id": 2, "gui": {"manufacturer": "Other", "model": "X"}, "streams": [[20, 1], [21, 2]], "useDvr": false},
        {"id": -1}, null])";
    ApplicationSettings s =
        LoadCams(R"([{"id": 10}, {"id": 20}, {"id": 30}])", dvrs, home.ModelList());
    ASSERT_EQ(2u, s.dvrs.size());
    const auto& acme = s.dvrs[0];
    const std::map<utils::EntityId, QString> expected = {{10, "1"}, {11, "2"}, {12, "cam7"}, {13, ""},
                                                        {16, "01"}, {17, ""}};
    EXPECT_EQ(expected, acme.streams);
    EXPECT_EQ(QString("1"), acme.disabledStreams.at(18));
    EXPECT_EQ(QString("1"), s.dvrs[1].streams.at(20)) << "an unknown model counts from 0";
    EXPECT_EQ(1, Cam(s, 10).dvrId.AsInt());
    EXPECT_EQ(MD::DeviceArchive, Cam(s, 10).motionDetector.recordType);
    EXPECT_TRUE(Cam(s, 10).useCameraMotionDetector);
    EXPECT_EQ(2, Cam(s, 20).dvrId.AsInt());
    EXPECT_FALSE(Cam(s, 30).dvrId.IsValid());
    EXPECT_EQ(2, s.general.dvrIds.GetLastId().AsInt());

    s.dvrs[0].streams[19] = "+5";
    s.dvrs[0].streams[22] = "-07";
    Json::Value root = J(std::string("{\"cameras\": []") + dvrs + "}");
    orv_settings::SaveSettings(s, &root, home.ModelList());
    const Json::Value& a = root["dvrs"][0u];
    EXPECT_EQ("cc-1", a["instanceId"].asString()) << "the channel commands' members survive";
    EXPECT_TRUE(a["gui"]["useArchive"].asBool());
    EXPECT_EQ(P(J(R"([[10, 0], [11, 1], [12, "cam7"], [13, ""], [16, "01"], [17, ""], [19, 4], [22, "-07"]])")),
              P(a["streams"]));
    EXPECT_EQ(P(J(R"([[18, "1"]])")), P(a["disabledStreams"]));
    EXPECT_FALSE(a.isMember("channelsSettings"));
    const Json::Value& b = root["dvrs"][1u];
    EXPECT_EQ(P(J(R"([[20, 1], [21, 2]])")), P(b["streams"]));
    EXPECT_EQ(P(J(R"({"useCamera": false})")), P(b["channelsSettings"]));

    s.dvrs[1].useDvr = true;
    root["dvrs"][1u]["channelsSettings"]["osd"] = 1;
    orv_settings::SaveSettings(s, &root, home.ModelList());
    EXPECT_EQ(P(J(R"({"osd": 1})")), P(root["dvrs"][1u]["channelsSettings"]))
        << "enabled again: only the switch goes";
    s.dvrs.clear();
    orv_settings::SaveSettings(s, &root, home.ModelList());
    EXPECT_FALSE(root.isMember("dvrs"));
}

TEST(DvrSections, GivenChannelTexts_ThenOnlyPlainNumbersAreWrittenAsIntegers) {
    Home home;
    struct Case {
        const char* text;
        const char* written;
    } cases[] = {{"3", "2"}, {"0", "-1"}, {"-2", "-3"}, {"+7", "6"}, {"+05", "4"}, {"03", "\"03\""},
                 {"00", "\"00\""}, {"-0", "\"-0\""}, {"-07", "\"-07\""}, {"2a", "\"2a\""}, {"", "\"\""},
                 {"99999999999", "\"99999999999\""}};
    const orv_settings::DvrModelList models(home.ModelList());
    for (const Case& c : cases) {
        ApplicationSettings::Dvr d;
        d.id = 1;
        d.manufacturer = "Acme";
        d.model = "NVR";
        d.streams[5] = c.text;
        const Json::Value v = orv_settings::SaveDvrSettings(d, &models);
        Json::FastWriter w;
        std::string out = w.write(v["streams"][0u][1u]);
        out.pop_back();
        EXPECT_EQ(c.written, out) << "channel text `" << c.text << "'";
    }
}
