// The ONVIF camera and recorder updaters against the ONVIF device simulator
// (tests/support/peers/onvif_device.py).
#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <kvtest/onvif_device.h>

#include "device_description/onvif.h"

namespace {

utils::StringPairList Parameters(int port, const std::string& password = "secret") {
    utils::StringPairList p;
    p.AddValue("host", "127.0.0.1");
    p.AddValue("http_port", std::to_string(port));
    p.AddValue("username", "admin");
    p.AddValue("password", password);
    return p;
}

TEST(OnvifUpdaters, GivenACameraAnHourBehind_WhenUpdated_ThenItsDescriptionWithCredentialsAndSources) {
    kvtest::OnvifDevice camera(R"({"users": {"admin": "secret"}, "clockOffset": -3600,
        "streamUri": "rtsp://127.0.0.1:8554/main", "xaddrHost": "10.0.0.5:80",
        "profiles": [{"token": "P1"}, {"token": "P2", "encoderToken": "VE_2"}, {"token": "P3", "encoderToken": "VE_3"},
                     {"token": "P4", "encoderToken": "VE_4"}]})");
    introspection::Factory factory(introspection::Factory::Builder().Add(introspection::Factory::Onvif));
    EXPECT_EQ(std::vector<std::string>{"<ONVIF>"}, factory.CameraManufacturers());
    EXPECT_EQ(std::vector<std::string>{""}, factory.CameraModels("<ONVIF>"));
    EXPECT_TRUE(factory.HasNoInstantUpdateCamera("ONVIF"));
    EXPECT_EQ("ONVIF", factory.PresentName("<ONVIF>"));
    EXPECT_FALSE(factory.CameraUpdater("Acme", "", {}));

    auto updater = factory.CameraUpdater("<ONVIF>", "", {});
    ASSERT_TRUE(updater);
    EXPECT_EQ(introspection::Ok, updater->Update(Parameters(camera.port())));
    const auto d = updater->GetDeviceInfo();
    ASSERT_TRUE(d.second);
    const std::string port = std::to_string(camera.port());
    EXPECT_EQ("Kvtest - Simulated camera / SN0001", d.first.name);
    EXPECT_EQ("00:11:22:33:44:55", d.first.mac_address);
    EXPECT_EQ("rtsp://admin:secret@127.0.0.1:8554/main", d.first.urls.video);
    EXPECT_EQ("rtsp://admin:secret@127.0.0.1:8554/main", d.first.urls.video_low);
    EXPECT_EQ(introspection::Unset, d.first.urls.transport);
    // The snapshot comes from the address the camera was reached at, not
    // the one its capabilities name.
    EXPECT_EQ("http://admin:secret@127.0.0.1:" + port + "/snapshot.jpg", d.first.urls.video_preview);
    EXPECT_EQ("onvif?port=" + port, d.first.md);
    EXPECT_EQ("onvif?port=" + port, d.first.custom_device_info);
    EXPECT_EQ("VideoSource_1", d.first.source_token);
    EXPECT_TRUE(d.first.archive.empty()) << "no search service, no device archive";
    EXPECT_EQ(4u, updater->AvailableParameters().size());

    // A refused login, a channel that is not there, a device that is not there.
    EXPECT_EQ(introspection::AuthError, updater->Update(Parameters(camera.port(), "wrong")));
    EXPECT_FALSE(updater->GetDeviceInfo().second);
    utils::StringPairList second = Parameters(camera.port());
    second.AddValue("channel", "1");
    EXPECT_EQ(introspection::MediaError, updater->Update(second));
    EXPECT_EQ(introspection::ServiceUnavailable, updater->Update(Parameters(kvtest::FreeTcpPort())));
    EXPECT_EQ(introspection::ServiceUnavailable, updater->Update(utils::StringPairList()));
}

TEST(OnvifUpdaters, GivenARecorder_WhenUpdated_ThenChannelsByTokenAndAnArchiveMappedByCameraStream) {
    kvtest::OnvifDevice recorder(R"({"users": {"admin": "secret"}, "streamUri": "rtsp://127.0.0.1:8554/ch",
        "search": {}, "profiles": [{"token": "B1", "videoSource": "VS_B"},
                                   {"token": "A1", "videoSource": "VS_A", "encoderToken": "VE_2"}]})");
    introspection::Factory factory(introspection::Factory::Builder().Add(introspection::Factory::Onvif));
    auto dvr = factory.DvrUpdater("ONVIF", "", {});
    ASSERT_TRUE(dvr);
    EXPECT_FALSE(dvr->UpdateChannel("VS_A").second) << "not ready before an update";
    ASSERT_EQ(introspection::Ok, dvr->Update(Parameters(recorder.port())));
    const auto d = dvr->GetDeviceInfo();
    ASSERT_TRUE(d.second);
    EXPECT_EQ(std::vector<std::uint32_t>{2}, d.first.channels);
    EXPECT_EQ((std::vector<std::string>{"VS_A", "VS_B"}), dvr->ChannelsId(8));
    const std::string port = std::to_string(recorder.port());
    EXPECT_EQ("onvif://admin:secret@127.0.0.1:" + port + "/?fix_timezone=false", d.first.archive);
    const auto b = dvr->UpdateChannel("VS_B");
    ASSERT_TRUE(b.second);
    EXPECT_EQ("VS_B", b.first.source_token);
    EXPECT_EQ("onvif?source=VS_B&port=" + port, b.first.md);
    EXPECT_TRUE(b.first.ptz.empty());
    EXPECT_FALSE(dvr->UpdateChannel("VS_C").second);
    EXPECT_TRUE(dvr->AvailableParameters().count("channel"));

    std::map<utils::EntityId, std::string> streams;
    streams[utils::EntityId(3)] = "VS_B";
    streams[utils::EntityId(1)] = "VS_A";
    EXPECT_EQ("onvif://admin:secret@127.0.0.1:" + port + "/?fix_timezone=false&stream_map=1=VS_A;3=VS_B;",
              dvr->UpdateArchive(streams).first);
}

TEST(OnvifUpdaters, GivenAStalledDevice_WhenCancelled_ThenTheUpdateEndsAtOnceAndStaysCancelled) {
    kvtest::OnvifDevice slow(R"({"users": {"admin": "secret"}, "mode": {"delayMs": 4000}})");
    introspection::onvif::CameraUpdater updater(false, {});
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        updater.Cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(introspection::Cancelled, updater.Update(Parameters(slow.port())));
    EXPECT_LT(std::chrono::steady_clock::now() - start, kvtest::Scaled(std::chrono::seconds(3)));
    canceller.join();
    EXPECT_EQ(introspection::Cancelled, updater.Update(Parameters(slow.port())));
}

TEST(OnvifUpdaters, GivenSeveralInterfacesAndProfilesPerSource_ThenTheHostsMacAndStreamsByProfileOrder) {
    kvtest::OnvifDevice camera(R"({"users": {"admin": "secret"}, "ptz": true,
        "mode": {"refuseUnsigned": true, "faultOps": ["GetServiceCapabilities"]},
        "interfaces": [{"mac": "aa:00:00:00:00:01", "ipv4": ["10.1.1.1"]},
                       {"mac": "aa:00:00:00:00:02", "ipv4": ["10.2.2.2", "127.0.0.1"]}],
        "profiles": [{"token": "P1", "streamUri": "rtsp://127.0.0.1/p1", "snapshotUri": "http://127.0.0.1/s1.jpg"},
                     {"token": "P2", "encoderToken": "VE_2", "streamUri": "rtsp://127.0.0.1/p2", "uriTimeout": "PT5S"},
                     {"token": "P3", "encoderToken": "VE_3", "streamUri": "rtsp://127.0.0.1/p3"},
                     {"token": "P4", "encoderToken": "VE_4", "streamUri": "rtsp://127.0.0.1/p4"}]})");
    introspection::onvif::CameraUpdater updater(false, {});
    utils::StringPairList p = Parameters(camera.port());
    p.AddValue("specific_use_https", "TRUE");  // not "true": plain http
    ASSERT_EQ(introspection::Ok, updater.Update(p));
    const auto d = updater.GetDeviceInfo().first;
    EXPECT_EQ("aa:00:00:00:00:02", d.mac_address) << "the interface that carries the host";
    EXPECT_EQ("rtsp://admin:secret@127.0.0.1/p1", d.urls.video);
    EXPECT_EQ("rtsp://admin:secret@127.0.0.1/p2", d.urls.video_medium);
    EXPECT_EQ("rtsp://admin:secret@127.0.0.1/p3", d.urls.video_low);
    EXPECT_EQ("http://admin:secret@127.0.0.1/s1.jpg", d.urls.video_preview);
    const std::string port = std::to_string(camera.port());
    EXPECT_EQ("onvif-ptz://admin:secret@127.0.0.1:" + port + "/", d.ptz);
    EXPECT_EQ(1, camera.CountOps("GetSystemDateAndTime")) << "signed, after the unsigned one was refused";
    EXPECT_NE(std::string::npos, camera.LogLines().front().find("NotAuthorized")) << camera.LogLines().front();
    EXPECT_EQ(4, camera.CountOps("GetStreamUri")) << "P4 is asked, not used";
    ASSERT_TRUE(updater.GetDeviceData().second);
    EXPECT_EQ("SN0001", updater.GetDeviceData().first.serialNumber);

    camera.SetMode(R"({"style": "alt"})");
    EXPECT_EQ(introspection::Ok, updater.Update(p)) << "another prefix style";
    camera.SetMode(R"({"malformed": true})");
    EXPECT_EQ(introspection::ServiceUnavailable, updater.Update(p));
    camera.SetMode(R"({"empty": true})");
    EXPECT_EQ(introspection::ServiceUnavailable, updater.Update(p));
    camera.SetMode(R"({"faultOps": ["GetProfiles"]})");
    EXPECT_EQ(introspection::MediaError, updater.Update(p));
    camera.SetMode(R"({"faultOps": ["GetDeviceInformation"]})");
    EXPECT_EQ(introspection::AuthError, updater.Update(p));
    EXPECT_FALSE(updater.GetDeviceData().second);
}

// PTZ, events and the device service are asked where the device has its
// services (the address it was reached at), also when its stream comes from
// another host, as that of an encoder or a recorder in front of the camera.
TEST(OnvifUpdaters, GivenAStreamFromAnotherHost_ThenPtzEventsAndConfigStillGoToTheDevice) {
    struct Case {
        const char* streamUri;
        const char* hostNamed;
    } cases[] = {{"rtsp://127.0.0.1:8554/main", ""}, {"rtsp://10.213.78.1:554/main", "&host=127.0.0.1"}};
    for (const Case& c : cases) {
        kvtest::OnvifDevice camera(std::string(R"({"users": {"admin": "secret"}, "ptz": true,
            "xaddrHost": "10.213.78.2:8000", "streamUri": ")") + c.streamUri + R"("})");
        introspection::onvif::CameraUpdater updater(false, {});
        ASSERT_EQ(introspection::Ok, updater.Update(Parameters(camera.port())));
        const auto d = updater.GetDeviceInfo().first;
        const std::string port = std::to_string(camera.port());
        EXPECT_EQ("onvif-ptz://admin:secret@127.0.0.1:" + port + "/", d.ptz) << c.streamUri;
        EXPECT_EQ("onvif?port=" + port + c.hostNamed, d.md) << c.streamUri;
        EXPECT_EQ("onvif?port=" + port + c.hostNamed, d.custom_device_info) << c.streamUri;
    }
}

TEST(OnvifUpdaters, GivenRtspRefusedOrOddHosts_ThenMediaErrorOrUnavailable) {
    kvtest::OnvifDevice camera(R"({"users": {"admin": "secret"}, "rtspTcp": false})");
    introspection::onvif::CameraUpdater updater(false, {});
    EXPECT_EQ(introspection::MediaError, updater.Update(Parameters(camera.port())));
    EXPECT_EQ(0, camera.CountOps("GetStreamUri"));
    for (const char* host : {"::1", "[::1]", "no such host.invalid", "127.0.0.1:1:2"}) {
        utils::StringPairList odd;
        odd.AddValue("host", host);
        odd.AddValue("http_port", "70000");
        EXPECT_EQ(introspection::ServiceUnavailable, updater.Update(odd)) << host;
    }
}

TEST(OnvifUpdaters, GivenTheFastUpdateHint_ThenANewPasswordAndHostWithoutAskingTheDevice) {
    kvtest::OnvifDevice camera(R"({"users": {"admin": "secret"}, "streamUri": "rtsp://127.0.0.1:8554/main"})");
    introspection::Factory factory(introspection::Factory::Builder().AddOnvifWithFastUpdate());
    auto updater = factory.CameraUpdater("<ONVIF>", "", {});
    EXPECT_EQ(introspection::Ok, updater->FastUpdate(Parameters(camera.port())));
    EXPECT_FALSE(updater->GetDeviceInfo().second) << "nothing to follow before a full update";
    ASSERT_EQ(introspection::Ok, updater->Update(Parameters(camera.port())));
    const int asked = static_cast<int>(camera.LogLines().size());
    utils::StringPairList moved;
    moved.AddValue("host", "192.168.5.5");
    moved.AddValue("port", "8554");
    moved.AddValue("username", "admin");
    moved.AddValue("password", "n3w");
    ASSERT_EQ(introspection::Ok, updater->FastUpdate(moved));
    EXPECT_EQ("rtsp://admin:n3w@192.168.5.5:8554/main", updater->GetDeviceInfo().first.urls.video);
    EXPECT_EQ(asked, static_cast<int>(camera.LogLines().size())) << "the device was not asked";

    introspection::onvif::CameraUpdater plain(false, {});
    EXPECT_EQ(introspection::Ok, plain.FastUpdate(moved));
    EXPECT_FALSE(plain.GetDeviceInfo().second);
}

TEST(OnvifUpdaters, GivenAFourSourceRecorder_ThenChannelsWithTheirOwnStreams) {
    std::string profiles;
    for (int i = 1; i <= 4; ++i)
        profiles += std::string(i > 1 ? "," : "") + R"({"token": "P)" + std::to_string(i) + R"(", "videoSource": "VS_)" +
                    std::to_string(i) + R"(", "encoderToken": "VE_)" + std::to_string(i) +
                    R"(", "streamUri": "rtsp://127.0.0.1/ch)" + std::to_string(i) + R"("})";
    kvtest::OnvifDevice nvr(R"({"users": {"admin": "secret"}, "search": {}, "profiles": [)" + profiles + "]}");
    introspection::onvif::DvrUpdater updater(false, {});
    ASSERT_EQ(introspection::Ok, updater.Update(Parameters(nvr.port())));
    const auto d = updater.GetDeviceInfo().first;
    EXPECT_EQ(std::vector<std::uint32_t>{4}, d.channels);
    EXPECT_EQ(0, d.first_channel);
    EXPECT_EQ("onvif", d.md);
    EXPECT_EQ((std::vector<std::string>{"VS_1", "VS_2", "VS_3", "VS_4"}), updater.ChannelsId(8));
    for (int i = 1; i <= 4; ++i) {
        const auto c = updater.UpdateChannel("VS_" + std::to_string(i));
        ASSERT_TRUE(c.second);
        EXPECT_EQ("rtsp://admin:secret@127.0.0.1/ch" + std::to_string(i), c.first.urls.video);
        EXPECT_EQ(introspection::Unset, c.first.urls.transport);
        EXPECT_EQ("onvif?port=" + std::to_string(nvr.port()), c.first.custom_device_info);
    }
}

}  // namespace

namespace {

// With the fast-update hint, a new host or password refills the described
// URLs without asking the device; the stream port the device named stays,
// unless the caller gives a port of its own.
TEST(OnvifUpdaters, GivenAFastUpdateWithoutAPort_ThenTheDevicesStreamPortStays) {
    kvtest::OnvifDevice camera(R"({"users": {"admin": "secret"}, "streamUri": "rtsp://127.0.0.1:8554/main"})");
    introspection::onvif::CameraUpdater updater(true, {});
    ASSERT_EQ(introspection::Ok, updater.Update(Parameters(camera.port())));
    utils::StringPairList moved;
    moved.AddValue("host", "10.0.0.8");
    moved.AddValue("username", "admin");
    moved.AddValue("password", "n3w");
    EXPECT_EQ(introspection::Ok, updater.FastUpdate(moved));
    EXPECT_EQ("rtsp://admin:n3w@10.0.0.8:8554/main", updater.GetDeviceInfo().first.urls.video);
    moved.AddValue("port", "9554");
    EXPECT_EQ(introspection::Ok, updater.FastUpdate(moved));
    EXPECT_EQ("rtsp://admin:n3w@10.0.0.8:9554/main", updater.GetDeviceInfo().first.urls.video);
}

}  // namespace
