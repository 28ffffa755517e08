// The ONVIF camera and recorder updaters against the ONVIF device simulator
// (tests/support/peers/onvif_device.py).
#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <kvtest/onvif_device.h>

#include "introspection/onvif.h"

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

}  // namespace
