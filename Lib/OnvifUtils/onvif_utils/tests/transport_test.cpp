// The library against the simulated camera (tests/support/peers/
// onvif_device.py) and other real peers: signing against a camera whose
// clock runs ahead, faults and statuses, HTTP authentication, TLS, failed
// exchanges, bad answers, the services' calls and the pull point.
#include <cstdlib>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include <kvtest/apache.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <kvtest/onvif_device.h>
#include <kvtest/openssl_server.h>
#include <kvtest/test_certs.h>

#include "onvif_utils/device.h"
#include "onvif_utils/events.h"
#include "onvif_utils/media/MediaResponseParsers.h"
#include "onvif_utils/media/media_requests.h"
#include "onvif_utils/onvif_transport.h"
#include "onvif_utils/recording.h"
#include "onvif_utils/replay.h"

namespace {

using namespace onvif_utils;
using std::chrono::milliseconds;

const char kCamera[] = R"({
  "users": {"admin": "se+cret"},
  "clockOffset": 7200,
  "streamUri": "rtsp://127.0.0.1:1/video?profile=1&stream=main",
  "replayUri": "rtsp://127.0.0.1:1/video?recording=R1&speed=1",
  "recordings": [{"token": "R1", "profile": "Profile_1"}],
  "events": [
    {"topic": "tns1:RuleEngine/CellMotionDetector/Motion", "source": {"VideoSourceConfigurationToken": "VSC_1"},
     "data": {"IsMotion": "true"}, "utcTime": "2021-03-04T05:06:07Z"},
    {"topic": "tns1:RuleEngine/CellMotionDetector/Motion", "source": {"VideoSourceConfigurationToken": "VSC_1"},
     "data": {"IsMotion": "false"}, "utcTime": "2021-03-04T05:06:09Z"},
    {"topic": "tns1:VideoSource/GlobalSceneChange/ImagingService", "data": {"State": "true"},
     "utcTime": "2021-03-04T05:06:10Z"}
  ]
})";

// What a client does first: the unsigned clock call, then the difference.
UserData Login(const kvtest::OnvifDevice& camera, const std::string& user = "admin",
               const std::string& password = "se%2Bcret") {
    const std::string answer =
        SendRequestAndGetAnswer(camera.Url(), request::GetSystemDateAndTime(), 5000, "GetSystemDateAndTime");
    const time_t device = parser::GetSystemDateAndTimeResponse(answer);
    EXPECT_GT(device, 0);
    return UserData{user, password, static_cast<int64_t>(time(nullptr) - device)};
}

std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(OnvifTransport, GivenACameraClockTwoHoursAhead_ThenCallsSignedWithTheMeasuredOffsetPassAndOffsetZeroIsRefused) {
    kvtest::OnvifDevice camera(kCamera);
    const UserData user = Login(camera);
    EXPECT_NEAR(-7200, user.timeDelta, 2);
    DeviceData info;
    EXPECT_TRUE(parser::GetDeviceInformationResponse(
        SendRequestAndGetAnswer(camera.Url(), request::GetDeviceInformation(user), 5000, "GetDeviceInformation"), info));
    EXPECT_EQ("Kvtest", info.manufacturer);

    UserData unmeasured = user;
    unmeasured.timeDelta = 0;
    // The reason loses what comes before its first colon, as a prefix would.
    EXPECT_EQ("(400)[GetDeviceInformation][SOAP] code=`Sender', subcode=`NotAuthorized', description=` Created out "
              "of range', ",
              ErrorOf([&] {
                  SendRequestAndGetAnswer(camera.Url(), request::GetDeviceInformation(unmeasured), 5000,
                                          "GetDeviceInformation");
              }));
    // A request sent twice carries a nonce the camera has seen.
    const OnvifRequest once = request::GetCapabilities(user);
    EXPECT_NO_THROW(SendRequestAndGetAnswer(camera.Url(), once, 5000, "GetCapabilities"));
    EXPECT_NE(std::string::npos,
              ErrorOf([&] { SendRequestAndGetAnswer(camera.Url(), once, 5000, "GetCapabilities"); }).find("nonce reused"));
    UserData wrong = user;
    wrong.password = "guess";
    EXPECT_NE(std::string::npos, ErrorOf([&] {
                                     SendRequestAndGetAnswer(camera.Url(), request::GetCapabilities(wrong), 5000, "X");
                                 }).find("subcode=`NotAuthorized'"));
    // The camera saw what it accepted, signed by our user.
    int accepted = 0;
    for (const std::string& line : camera.LogLines())
        if (line.find("\"op\": \"GetDeviceInformation\"") != std::string::npos &&
            line.find("\"user\": \"admin\"") != std::string::npos)
            ++accepted;
    EXPECT_EQ(1, accepted);
}

TEST(OnvifTransport, GivenFaultsAndStatuses_ThenEachReadsAsItsFixedText) {
    kvtest::OnvifDevice camera(kCamera);
    const UserData user = Login(camera);
    const auto call = [&] {
        SendRequestAndGetAnswer(camera.Url(), media::request::GetProfiles(user), 5000, "GetProfiles");
    };
    for (int status : {200, 400, 500}) {
        camera.SetMode(R"({"fault": {"status": )" + std::to_string(status) + "}}");
        EXPECT_EQ("(" + std::to_string(status) +
                      ")[GetProfiles][SOAP] code=`Sender', subcode=`InvalidArgVal', description=`Refused on request', ",
                  ErrorOf(call));
    }
    for (const char* style : {"alt", "bare"}) {
        camera.SetMode(std::string(R"({"fault": {"status": 500}, "style": ")") + style + "\"}");
        EXPECT_NE(std::string::npos, ErrorOf(call).find("subcode=`InvalidArgVal'")) << style;
    }
    camera.SetMode(R"({"status": 404})");
    const std::string wrongAddress = ErrorOf([&] {
        SendRequestAndGetAnswer("http://admin:topsecret@127.0.0.1:" + std::to_string(camera.port()) + "/x",
                                media::request::GetProfiles(user), 5000, "GetProfiles");
    });
    EXPECT_EQ(0u, wrongAddress.find("(404)[GetProfiles] Wrong ONVIF device addr http://admin:"));
    EXPECT_EQ(std::string::npos, wrongAddress.find("topsecret"));
    camera.SetMode(R"({"status": 500})");
    EXPECT_EQ(0u, ErrorOf(call).find("(500)[GetProfiles] Wrong ONVIF device addr"));
    camera.SetMode(R"({"httpBasic": "admin:se+cret"})");
    EXPECT_EQ("(401)[GetProfiles] ONVIF Unauthorized", ErrorOf([&] {
                  SendRequestAndGetAnswer("http://admin:se%2Bcret@127.0.0.1:" + std::to_string(camera.port()) +
                                              "/onvif/media_service",
                                          media::request::GetProfiles(user), 5000, "GetProfiles");
              }));
    // Over plain HTTP the password never went out as Basic credentials.
    for (const std::string& line : camera.LogLines()) EXPECT_EQ(std::string::npos, line.find("Basic ")) << line;
}

TEST(OnvifTransport, GivenACameraRedirectingElsewhere_ThenASignedRequestStaysAndAnUnsignedOneFollows) {
    kvtest::OnvifDevice there(kCamera);
    kvtest::OnvifDevice moved(kCamera);
    const UserData user = Login(there);
    for (int status : {301, 302, 307, 308}) {
        SCOPED_TRACE(status);
        moved.SetMode(R"({"redirect": {"status": )" + std::to_string(status) + R"(, "location": ")" + there.Url() +
                      "\"}}");
        kvtest::LogCapture log;
        EXPECT_EQ(0u, ErrorOf([&] {
                          SendRequestAndGetAnswer(moved.Url(), request::GetDeviceInformation(user), 5000,
                                                  "GetDeviceInformation");
                      }).find("(-1)[GetDeviceInformation] ONVIF request failed"));
        EXPECT_EQ(1u, log.Count("refusing redirect from 127.0.0.1:" + std::to_string(moved.port()) +
                                " to 127.0.0.1:" + std::to_string(there.port())))
            << ::testing::PrintToString(log.Lines());
        EXPECT_GT(parser::GetSystemDateAndTimeResponse(SendRequestAndGetAnswer(
                      moved.Url(), request::GetSystemDateAndTime(), 5000, "GetSystemDateAndTime")),
                  0);
    }
    // The token never reached the other camera; the clock calls did.
    EXPECT_EQ(0, there.CountOps("GetDeviceInformation"));
    EXPECT_EQ(5, there.CountOps("GetSystemDateAndTime"));
}

TEST(OnvifTransport, GivenAnApacheAskingForDigest_ThenTheChallengeIsAnsweredAndAWrongPasswordIs401) {
    kvtest::ApacheOptions options;
    options.authType = "Digest";
    kvtest::ApacheServer apache(options);
    apache.AddFile("onvif.xml", "<a/>");
    const std::string path = "127.0.0.1:" + std::to_string(apache.port()) + "/onvif.xml";
    const RawAnswer good = SendRequest("http://viewer:secret@" + path, request::GetSystemDateAndTime(), 5000);
    EXPECT_NE(401, good.second);
    EXPECT_GT(good.second, 0);
    EXPECT_EQ("(401)[Probe] ONVIF Unauthorized", ErrorOf([&] {
                  SendRequestAndGetAnswer("http://viewer:wrong@" + path, request::GetSystemDateAndTime(), 5000, "Probe");
              }));
    EXPECT_NE(std::string::npos, apache.ErrorLog().find("viewer"));
}

TEST(OnvifTransport, GivenTls_ThenACaSignedCameraVerifiesAndASelfSignedOneOnlyWithItsPin) {
    kvtest::TempDir dir;
    kvtest::TestCa ca(dir.path());
    ::setenv("KORAVEL_OPENSSL_CA_FILE", ca.CaCertPath().c_str(), 1);
    const kvtest::CertFiles signed_ = ca.Issue({"camera", "127.0.0.1", {}, {"127.0.0.1"}});
    const std::string tls = R"(, "tls": {"cert": ")" + signed_.cert + R"(", "key": ")" + signed_.key + "\"}}";
    kvtest::OnvifDevice camera(std::string(kCamera).substr(0, std::string(kCamera).rfind('}')) + tls);
    EXPECT_EQ(0u, camera.Url().find("https://"));
    EXPECT_GT(parser::GetSystemDateAndTimeResponse(
                  SendRequestAndGetAnswer(camera.Url(), request::GetSystemDateAndTime(), 5000, "Clock")),
              0);
    TransportOptions wrongPin;
    wrongPin.pinnedSha256 = std::string(64, 'a');
    EXPECT_EQ("(-1)[Clock] ONVIF request failed: " +
                  utils::AbstractHttpRequestCallback::GetErrorDescription(
                      utils::AbstractHttpRequestCallback::HttpSecureSessionFailed),
              ErrorOf([&] { SendRequestAndGetAnswer(camera.Url(), request::GetSystemDateAndTime(), 5000, "Clock", wrongPin); }));
    // Basic is answered over TLS.
    camera.SetMode(R"({"httpBasic": "admin:se+cret"})");
    EXPECT_NO_THROW(SendRequestAndGetAnswer("https://admin:se%2Bcret@127.0.0.1:" + std::to_string(camera.port()) +
                                                "/onvif/device_service",
                                            request::GetSystemDateAndTime(), 5000, "Clock"));

    const kvtest::CertFiles self = ca.Issue({"self", "127.0.0.1", {}, {"127.0.0.1"}, -3600, 86400, true});
    kvtest::OpensslServer server(self.cert, self.key);
    const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/";
    const std::string refused = ErrorOf([&] { SendRequestAndGetAnswer(url, request::GetSystemDateAndTime(), 5000, "Clock"); });
    EXPECT_NE(std::string::npos, refused.find("ONVIF request failed")) << refused;
    TransportOptions pinned;
    pinned.pinnedSha256 = kvtest::CertificateSha256(self.cert);
    const std::string reached =
        ErrorOf([&] { SendRequestAndGetAnswer(url, request::GetSystemDateAndTime(), 5000, "Clock", pinned); });
    EXPECT_NE(refused, reached);
}

TEST(OnvifTransport, GivenFailedExchanges_ThenARefusedPortIsNoTimeOutAndTimeOutsAndCancelsEndEarly) {
    const int nobody = kvtest::FreeTcpPort();
    const std::string refused = ErrorOf([&] {
        SendRequestAndGetAnswer("http://127.0.0.1:" + std::to_string(nobody) + "/", request::GetSystemDateAndTime(),
                                5000, "Clock");
    });
    EXPECT_EQ("(-1)[Clock] ONVIF request failed: " + utils::AbstractHttpRequestCallback::GetErrorDescription(
                                                         utils::AbstractHttpRequestCallback::HttpConnectFailed),
              refused);

    kvtest::OnvifDevice camera(kCamera);
    camera.SetMode(R"({"delayMs": 4000})");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ("(-1)[Clock] ONVIF request timeout", ErrorOf([&] {
                  SendRequestAndGetAnswer(camera.Url(), request::GetSystemDateAndTime(), 500, "Clock");
              }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, kvtest::Scaled(milliseconds(3000)));

    utils::ClientCancelWrapper<utils::StreamSocketClient> client;
    start = std::chrono::steady_clock::now();
    auto pending = std::async(std::launch::async, [&] {
        return ErrorOf([&] {
            SendRequestAndGetAnswer(&client, camera.Url(), request::GetSystemDateAndTime(), 10000, "Clock");
        });
    });
    ASSERT_TRUE(kvtest::WaitUntil([&] { return camera.LogLines().size() >= 1; }));
    client.Cancel();
    EXPECT_EQ("(-1)[Clock] ONVIF request timeout", pending.get());
    EXPECT_LT(std::chrono::steady_clock::now() - start, kvtest::Scaled(milliseconds(3500)));
}

TEST(OnvifTransport, GivenBadAnswers_ThenTheParserGivesItsEmptyResultOrTheCallNamesTheOperation) {
    kvtest::OnvifDevice camera(kCamera);
    const UserData user = Login(camera);
    // An answer that arrives whole gets a time-out a loaded machine meets
    // (5 MB from the simulator can take seconds then); the trickled one is
    // still cut off by a short one, as it takes far longer than 1.5 s.
    const int loose = static_cast<int>(kvtest::Scaled(std::chrono::seconds(30)).count());
    struct Case {
        const char* mode;
        const char* expectError;  // empty: the call returns and the parser gives nothing
        int timeoutMs;
    } cases[] = {
        {R"({"malformed": true})", "", loose},
        {R"({"hugeBytes": 5000000})", "", loose},
        {R"({"doctype": true})", "", loose},
        {R"({"depth": 200})", "", loose},
        {R"({"empty": true})", "", loose},
        {R"({"truncate": true})", "(-1)[GetProfiles]", loose},
        {R"({"trickle": 64, "extraProfiles": 40})", "(-1)[GetProfiles] ONVIF request timeout", 1500},
    };
    for (const Case& c : cases) {
        camera.SetMode(c.mode);
        kvtest::LogCapture log({"utils"});
        std::string answer;
        const std::string error = ErrorOf([&] {
            answer = SendRequestAndGetAnswer(camera.Url("/onvif/media_service"), media::request::GetProfiles(user),
                                             c.timeoutMs, "GetProfiles");
        });
        if (*c.expectError) {
            EXPECT_EQ(0u, error.find(c.expectError)) << c.mode << ": " << error;
            continue;
        }
        EXPECT_EQ("(no error)", error) << c.mode;
        EXPECT_LE(answer.size(), 4u * 1024 * 1024 + 1) << c.mode;
        EXPECT_TRUE(media::parser::GetProfilesResponseTokens(answer).empty()) << c.mode;
        EXPECT_TRUE(log.Contains("Failed to parse SOAP response!=")) << c.mode;
    }
}

TEST(OnvifServices, GivenTheSimulatedCamera_ThenProfilesStreamEncoderRecordingAndReplayAreReadInEveryStyle) {
    kvtest::OnvifDevice camera(kCamera);
    const UserData user = Login(camera);
    for (const char* style : {"std", "alt", "bare"}) {
        SCOPED_TRACE(style);
        camera.SetMode(std::string(R"({"style": ")") + style + "\"}");
        const auto services = parser::GetCapabilitiesResponseServices(
            SendRequestAndGetAnswer(camera.Url(), request::GetCapabilities(user), 5000, "GetCapabilities"));
        ASSERT_EQ(1u, services.count("Media"));
        const auto profiles = media::parser::GetProfilesResponseTokens(
            SendRequestAndGetAnswer(services.at("Media"), media::request::GetProfiles(user), 5000, "GetProfiles"));
        ASSERT_EQ(1u, profiles.size());
        const media::MediaUri uri = media::parser::GetStreamUriResponse(SendRequestAndGetAnswer(
            services.at("Media"), media::request::GetStreamUri(user, profiles[0].token, media::StreamSetup()), 5000,
            "GetStreamUri"));
        EXPECT_EQ("rtsp://127.0.0.1:1/video?profile=1&stream=main", uri.uri);
        EXPECT_EQ(60, uri.timeout);

        media::VideoEncoderConfiguration conf = media::parser::GetVideoEncoderConfigurationResponse(
            SendRequestAndGetAnswer(services.at("Media"),
                                    media::request::GetVideoEncoderConfiguration(
                                        user, profiles[0].videoEncoderConfiguration.token),
                                    5000, "GetVideoEncoderConfiguration"));
        EXPECT_EQ(std::string(style) == "std" ? 320 : 640, conf.resolution.width);  // as the last style set it
        const media::EncoderOptions options = media::parser::GetVideoEncoderConfigurationOptionsResponse(
            SendRequestAndGetAnswer(services.at("Media"),
                                    media::request::GetVideoEncoderConfigurationOptions(user, conf.token,
                                                                                       profiles[0].token),
                                    5000, "GetVideoEncoderConfigurationOptions"));
        ASSERT_EQ(1u, options.configurations.size());
        EXPECT_EQ(8000, options.configurations[0]->bitrateRange.max);
        conf.resolution = options.configurations[0]->resolutionsAvailable.at(0);
        EXPECT_TRUE(media::parser::SetVideoEncoderConfigurationResponse(SendRequestAndGetAnswer(
            services.at("Media"), media::request::SetVideoEncoderConfiguration(user, conf), 5000,
            "SetVideoEncoderConfiguration")));

        const std::string recordingUrl = camera.Url("/onvif/recording_service");
        EXPECT_EQ(std::vector<std::string>{"R1"},
                  recording::parser::GetRecordingsResponse(SendRequestAndGetAnswer(
                      recordingUrl, recording::request::GetRecordings(user), 5000, "GetRecordings")));
        const auto jobs = recording::parser::GetRecordingJobsResponse(
            SendRequestAndGetAnswer(recordingUrl, recording::request::GetRecordingJobs(user), 5000, "GetRecordingJobs"));
        ASSERT_EQ(1u, jobs.size());
        EXPECT_EQ(recording::RecordingJob::Profile, jobs[0].sourceType);
        const std::string replayUrl = camera.Url("/onvif/replay_service");
        EXPECT_EQ("rtsp://127.0.0.1:1/video?recording=R1&speed=1",
                  replay::parser::GetReplayUriResponse(SendRequestAndGetAnswer(
                      replayUrl, replay::request::GetReplayUri(user, "R1", media::StreamSetup()), 5000, "GetReplayUri")));
        SendRequestAndGetAnswer(replayUrl, replay::request::SetReplayConfiguration(user, 90), 5000, "Set");
        EXPECT_EQ(90, replay::parser::GetReplayConfigurationResponse(SendRequestAndGetAnswer(
                          replayUrl, replay::request::GetReplayConfiguration(user), 5000, "GetReplayConfiguration")));
        EXPECT_EQ(3600, replay::parser::GetServiceCapabilitiesResponse(
                            SendRequestAndGetAnswer(replayUrl, replay::request::GetServiceCapabilities(user), 5000,
                                                    "GetServiceCapabilities"))
                            .sessionTimeoutRange->second);
    }
}

TEST(OnvifServices, GivenAPullPoint_ThenCreatePullAndRenewYieldTheCamerasEventsInOrder) {
    kvtest::OnvifDevice camera(kCamera);
    const UserData user = Login(camera);
    const std::string events = camera.Url("/onvif/event_service");
    const std::string properties =
        SendRequestAndGetAnswer(events, events::request::GetEventProperties(user), 5000, "GetEventProperties");
    const auto types = events::parser::GetEventPropertiesResponse(properties);
    ASSERT_EQ(2u, types.size());
    EXPECT_EQ("RuleEngine/CellMotionDetector/Motion", types.begin()->topic);
    const auto topics = events::parser::AvailableTopics(properties);
    ASSERT_EQ(2u, topics.size());

    const std::vector<events::MessageFilter> filters{
        {events::MessageFilter::TopicExpression, "RuleEngine/CellMotionDetector/Motion"}};
    const events::PullPointData pull = events::parser::CreatePullPointSubscriptionResponse(SendRequestAndGetAnswer(
        events, events::request::CreatePullPointSubscription(events, user, 60, filters, topics), 5000,
        "CreatePullPointSubscription"));
    ASSERT_FALSE(pull.address.empty());
    EXPECT_GT(pull.terminationTime, time(nullptr));

    std::vector<events::EventMessage> received;
    for (int i = 0; i < 4; ++i) {
        const auto messages = events::parser::PullMessagesResponse(
            SendRequestAndGetAnswer(pull.address, events::request::PullMessages(user, pull, 3, 1), 5000, "PullMessages"));
        EXPECT_LE(messages.size(), 1u);
        received.insert(received.end(), messages.begin(), messages.end());
    }
    ASSERT_EQ(3u, received.size());
    EXPECT_EQ("RuleEngine/CellMotionDetector/Motion", StripTopicFromNamespaces(received[0].topic));
    EXPECT_EQ("true", received[0].data.at(0).value);
    EXPECT_EQ("false", received[1].data.at(0).value);
    EXPECT_LT(received[0].utcTime, received[1].utcTime);
    EXPECT_EQ("VideoSource/GlobalSceneChange/ImagingService", StripTopicFromNamespaces(received[2].topic));
    EXPECT_GT(events::parser::RenewResponse(
                  SendRequestAndGetAnswer(pull.address, events::request::Renew(user, pull, 60), 5000, "Renew")),
              time(nullptr));
    events::PullPointData done = pull;
    SendRequestAndGetAnswer(pull.address, events::request::Unsubscribe(user, done), 5000, "Unsubscribe");
    EXPECT_NE(std::string::npos, ErrorOf([&] {
                                     SendRequestAndGetAnswer(pull.address, events::request::Renew(user, pull, 60),
                                                             5000, "Renew");
                                 }).find("(400)[Renew][SOAP]"));
    // The subscription carried the filter with the announced prefix.
    const std::string create = events::request::CreatePullPointSubscription(events, user, 60, filters, topics).envelope;
    EXPECT_NE(std::string::npos, create.find("tns1:RuleEngine/CellMotionDetector/Motion"));
}

}  // namespace
