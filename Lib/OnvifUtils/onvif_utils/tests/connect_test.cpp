// The device service address, the camera's clock offset and the service
// addresses a camera reports, moved onto the address it is reached at.
#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <kvtest/onvif_device.h>
#include <utils/url.h>

#include "onvif_utils/connect.h"

namespace {

using namespace onvif_utils;

TEST(OnvifConnect, GivenHostsPortsAndSourceUrls_ThenDeviceServiceAddresses) {
    EXPECT_EQ("http://cam:8000/onvif/device_service", MakeOnvifServiceUrl("cam", "8000", false));
    EXPECT_EQ("https://cam:443/onvif/device_service", MakeOnvifServiceUrl("cam", "443", false));
    EXPECT_EQ("https://cam:443/onvif/device_service", MakeOnvifServiceUrl("cam", true));
    EXPECT_EQ("http://[fe80::1]:80/onvif/device_service", MakeOnvifServiceUrl("fe80::1", false));
    const OnvifConnectParams secure(utils::Url("rtsp://admin:p%40ss@cam/stream", true), true);
    EXPECT_EQ("admin", secure.user);
    EXPECT_EQ("p@ss", secure.password);
    EXPECT_EQ("https://cam:443/onvif/device_service", secure.url);
    EXPECT_EQ("http://cam:8080/onvif/device_service",
              OnvifConnectParams(utils::Url("rtsp://cam:8080", true), false).url);

    const utils::Url outside("https://public.example:10443/onvif/device_service", false);
    EXPECT_EQ("https://public.example:10443/onvif/media", FixServiceUrl("http://192.168.1.5:8080/onvif/media", outside));
    EXPECT_EQ("http://public.example/onvif/media",
              FixServiceUrl("http://192.168.1.5:8080/onvif/media", utils::Url("http://public.example/x", false)));
    EXPECT_EQ("not a url at all", FixServiceUrl("not a url at all", outside));
    // On the device's own host a service keeps its own port; spoken to in
    // another scheme it is moved onto the device's.
    const utils::Url device("http://127.0.0.1:21701/onvif/device_service", false);
    EXPECT_EQ("http://127.0.0.1:21702/onvif/ptz_service", FixServiceUrl("http://127.0.0.1:21702/onvif/ptz_service", device));
    EXPECT_EQ("http://127.0.0.1:21701/onvif/ptz_service", FixServiceUrl("https://127.0.0.1:21702/onvif/ptz_service", device));
}

TEST(OnvifConnect, GivenCameras_ThenTheClockOffsetAndServiceAddressesAreFoundOrPlainlyMissing) {
    kvtest::OnvifDevice camera(R"({"users": {"admin": "secret"}, "clockOffset": -120, "xaddrHost": "10.9.9.9:8000",
                                   "mode": {"refuseUnsigned": true}})");
    kvtest::LogCapture log;
    const OnvifConnectParams connection("admin", "secret", camera.Url());
    int64_t delta = 0;
    ASSERT_TRUE(GetOnvifTimeDelta(connection, &delta, 5000));
    EXPECT_NEAR(120, delta, 3);  // the camera runs behind: the second, signed, request told it
    EXPECT_TRUE(log.Contains("(0) Detector response failed, code = 400"));
    EXPECT_EQ(camera.Url("/onvif/event_service"), GetOnvifServiceUrl(connection, delta, "Events", 5000));
    EXPECT_EQ("", GetOnvifServiceUrl(connection, delta, "PTZ", 5000));
    EXPECT_TRUE(log.Contains("Failed to get URI of service: PTZ"));
    const OnvifConnectParams wrong("admin", "wrong", camera.Url());
    EXPECT_EQ("", GetOnvifServiceUrl(wrong, delta, "Events", 5000));

    const OnvifConnectParams nobody("admin", "secret",
                                    MakeOnvifServiceUrl("127.0.0.1", std::to_string(kvtest::FreeTcpPort()), false));
    int64_t unchanged = 77;
    EXPECT_FALSE(GetOnvifTimeDelta(nobody, &unchanged, 5000));
    EXPECT_EQ(77, unchanged);
    EXPECT_TRUE(log.Contains("(0) Detector response failed, code = -1"));
    EXPECT_FALSE(log.Contains("(1) Detector response failed, code = -1"));
}

}  // namespace
