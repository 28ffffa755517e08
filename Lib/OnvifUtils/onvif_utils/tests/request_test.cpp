// The request texts: envelope templates, element builders, the security
// header, every service's builders, and what other tools make of them
// (xmllint, python3-zeep's UsernameToken, a python3-spyne SOAP 1.2 service).
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include <kvtest/kvtest.h>

#include "onvif_utils/device.h"
#include "onvif_utils/events.h"
#include "onvif_utils/media/media_requests.h"
#include "onvif_utils/onvif_request.h"
#include "onvif_utils/onvif_transport.h"
#include "onvif_utils/onvif_xml.h"
#include "onvif_utils/recording.h"
#include "onvif_utils/replay.h"

namespace {

using namespace onvif_utils;
using namespace onvif_utils::impl::request;

const std::string kSoap = "http://www.w3.org/2003/05/soap-envelope";
const std::string kBodyStart =
    "<s:Body xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">";

// The text between the first <name...> and </name>.
std::string Between(const std::string& text, const std::string& open, const std::string& close) {
    const size_t a = text.find(open);
    if (a == std::string::npos) return "(missing " + open + ")";
    const size_t b = text.find(close, a + open.size());
    return text.substr(a + open.size(), b - a - open.size());
}

std::string BodyOf(const OnvifRequest& r) { return Between(r.envelope, kBodyStart, "</s:Body>"); }

TEST(OnvifEnvelope, GivenTheTemplates_ThenTheTextIsExactlyTheEnvelope) {
    const OnvifRequest bare = Template("", "", 0);
    EXPECT_EQ("", bare.action);
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope xmlns:s=\"" + kSoap +
                  "\" ><s:Body xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                  "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"/></s:Envelope>",
              bare.envelope);
    UserData noPassword{"admin", "", 0};
    EXPECT_NE(std::string::npos, Template("a", noPassword, "<x/>", 0, {}).envelope.find("<s:Header/>"));
    EXPECT_EQ(std::string::npos, Template("a", noPassword, "<x/>", 0, {}).envelope.find("Security"));
    EXPECT_EQ("x ", TagAddCustom("x", ""));
    EXPECT_EQ("<x >v</x>", Tag("x", "", "v"));
    EXPECT_EQ("<n/>", TagSimple("n", ""));
    EXPECT_EQ("<n xmlns=\"http://www.onvif.org/ver10/schema\">v</n>", Tag("n", Topic::Schema, "v"));
    EXPECT_EQ("http://www.onvif.org/ver10/device/wsdl/GetCapabilities", MakeAction("GetCapabilities", Topic::Device));
    EXPECT_EQ("", MakeAction("X", Topic::None));
    EXPECT_EQ("&lt;a&gt; &amp; &quot;b&quot; &apos;", XmlEscape("<a> & \"b\" '"));

    // Custom namespaces: not again when the mask declares the topic, once
    // per text, in byte-wise order, a default namespace for no prefix.
    std::set<CustomTopic> custom{{"tns1", "http://www.onvif.org/ver10/topics", "RuleEngine", Topic::Topics},
                                 {"v", "urn:vendor", "VendorA", Topic::None},
                                 {"v", "urn:vendor", "VendorB", Topic::None},
                                 {"", "urn:default", "Plain", Topic::None},
                                 {"a", "urn:a", "Zed", Topic::None}};
    EXPECT_EQ("<s:Envelope xmlns:s=\"" + kSoap +
                  "\" xmlns:tns1=\"http://www.onvif.org/ver10/topics\" xmlns:a=\"urn:a\" xmlns:v=\"urn:vendor\" "
                  "xmlns=\"urn:default\">",
              EnvelopeBegin(Topic::Topics, custom));
    EXPECT_EQ("<s:Envelope xmlns:s=\"" + kSoap + "\"  xmlns:a=\"urn:a\">",
              EnvelopeBegin(0, {{"a", "urn:a", "Zed", Topic::None}}));
}

TEST(OnvifSecurity, GivenAUserAndClockDifference_ThenTheTokenIsSignedForTheDevicesTime) {
    const time_t before = time(nullptr);
    const std::string header = SecurityHeader("us%2Ber+x", "p%2Bss+w", 3600);
    const time_t after = time(nullptr);
    EXPECT_EQ("us+er x", Between(header, "<Username>", "</Username>"));
    const std::string nonce = Between(header, "#Base64Binary\">", "</Nonce>");
    const std::string digest = Between(header, "#PasswordDigest\">", "</Password>");
    const std::string created = Between(header, "-utility-1.0.xsd\">", "</Created>");
    EXPECT_EQ(32u, nonce.size());
    EXPECT_EQ(28u, digest.size());
    EXPECT_EQ(digest, onvif_utils::impl::MakeDigest(nonce, created, "p+ss w"));
    const time_t when = onvif_utils::impl::ParseTime(created);
    EXPECT_GE(when, before - 3600);
    EXPECT_LE(when, after - 3600);
    EXPECT_LE(onvif_utils::impl::ParseTime(Between(SecurityHeader("u", "p", -60), "1.0.xsd\">", "</Created>")),
              time(nullptr) + 60);
    // A user name is text: it cannot break out of its element.
    EXPECT_EQ("a&lt;/Username&gt;", Between(SecurityHeader("a</Username>", "p", 0), "<Username>", "</Username>"));
}

TEST(OnvifSecurity, GivenEightThreadsSigningAtOnce_ThenNoNonceRepeats) {
    std::vector<std::vector<std::string>> nonces(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&nonces, t] {
            for (int i = 0; i < 200; ++i)
                nonces[t].push_back(Between(SecurityHeader("u", "p", 0), "#Base64Binary\">", "</Nonce>"));
        });
    for (std::thread& t : threads) t.join();
    std::set<std::string> all;
    for (const auto& list : nonces) all.insert(list.begin(), list.end());
    EXPECT_EQ(1600u, all.size());
}

TEST(OnvifSecurity, GivenOurNonceAndTime_ThenZeepsUsernameTokenDigestEqualsOurs) {
    const std::string header = SecurityHeader("admin", "se%2Bcret", 0);
    const std::string nonce = Between(header, "#Base64Binary\">", "</Nonce>");
    const std::string created = Between(header, "-utility-1.0.xsd\">", "</Created>");
    const std::string script =
        "import base64, datetime, sys\n"
        "from lxml import etree\n"
        "from zeep.wsse.username import UsernameToken\n"
        "nonce = base64.b64decode(sys.argv[1]).decode()\n"
        "created = datetime.datetime.strptime(sys.argv[2], '%Y-%m-%dT%H:%M:%SZ')\n"
        "token = UsernameToken('admin', 'se+cret', use_digest=True, nonce=nonce, created=created,"
        " zulu_timestamp=True)\n"
        "env = etree.Element('{http://www.w3.org/2003/05/soap-envelope}Envelope')\n"
        "etree.SubElement(env, '{http://www.w3.org/2003/05/soap-envelope}Body')\n"
        "env, _ = token.apply(env, {})\n"
        "ns = 'http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd'\n"
        "sys.stdout.write(env.find('.//{%s}Password' % ns).text)\n";
    std::string output;
    ASSERT_EQ(0, kvtest::Run({kvtest::DebianPython(), "-c", script, nonce, created}, &output)) << output;
    EXPECT_EQ(Between(header, "#PasswordDigest\">", "</Password>"), output);
}

// Every builder of the library, signed where it signs.
std::vector<std::pair<std::string, OnvifRequest>> AllRequests() {
    UserData user{"admin", "secret", 0};
    events::PullPointData pull{"http://127.0.0.1:1/sub?a=1&b=2", 0, "id<1>", "urn:ns"};
    std::vector<events::MessageFilter> filters{{events::MessageFilter::TopicExpression, "RuleEngine/Cell/Motion"},
                                               {events::MessageFilter::MessageContent, "IsMotion=true"}};
    std::set<CustomTopic> known{{"tns1", "http://www.onvif.org/ver10/topics", "RuleEngine", Topic::Topics}};
    media::VideoEncoderConfiguration conf;
    conf.token = "VE&1";
    conf.h264 = media::CodecSettings{25, "Main"};
    conf.sessionTimeout = 60;
    media::StreamSetup setup;
    return {
        {"GetSystemDateAndTime", request::GetSystemDateAndTime()},
        {"GetSystemDateAndTime signed", request::GetSystemDateAndTime(user)},
        {"GetDeviceInformation", request::GetDeviceInformation(user)},
        {"GetNetworkInterfaces", request::GetNetworkInterfaces(user)},
        {"GetCapabilities", request::GetCapabilities(user)},
        {"GetUsers", request::GetUsers(user)},
        {"GetWsdlUrl", request::GetWsdlUrl(user)},
        {"GetSystemUris", request::GetSystemUris(user)},
        {"GetServices", request::GetServices(user)},
        {"GetProfiles", media::request::GetProfiles(user)},
        {"media GetServiceCapabilities", media::request::GetServiceCapabilities(user)},
        {"GetMasks", media::request::GetMasks(user, "m<1")},
        {"GetVideoEncoderConfigurations", media::request::GetVideoEncoderConfigurations(user)},
        {"GetVideoEncoderConfiguration", media::request::GetVideoEncoderConfiguration(user, "VE_1")},
        {"GetVideoEncoderConfigurationOptions", media::request::GetVideoEncoderConfigurationOptions(user, "", "")},
        {"GetVideoSourceConfigurations", media::request::GetVideoSourceConfigurations(user)},
        {"GetVideoSources", media::request::GetVideoSources(user)},
        {"GetStreamUri", media::request::GetStreamUri(user, "P&1", setup)},
        {"GetSnapshotUri", media::request::GetSnapshotUri(user, "P1")},
        {"SetVideoEncoderConfiguration", media::request::SetVideoEncoderConfiguration(user, conf)},
        {"GetEventProperties", events::request::GetEventProperties(user)},
        {"CreatePullPointSubscription",
         events::request::CreatePullPointSubscription("http://127.0.0.1:1/ev?x=1&y=2", user, 60, filters, known)},
        {"PullMessages", events::request::PullMessages(user, pull, 3, 1)},
        {"Renew", events::request::Renew(user, pull, 60)},
        {"Unsubscribe", events::request::Unsubscribe(user, pull)},
        {"Subscribe", events::request::Subscribe("http://127.0.0.1:1/ev", user, 60, filters, known)},
        {"GetRecordings", recording::request::GetRecordings(user)},
        {"GetRecordingJobs", recording::request::GetRecordingJobs(user)},
        {"GetReplayUri", replay::request::GetReplayUri(user, "R<1>", setup)},
        {"replay GetServiceCapabilities", replay::request::GetServiceCapabilities(user)},
        {"GetReplayConfiguration", replay::request::GetReplayConfiguration(user)},
        {"SetReplayConfiguration", replay::request::SetReplayConfiguration(user, 90)},
    };
}

TEST(OnvifRequests, GivenEveryBuilder_ThenXmllintFindsItsOutputWellFormedWithEveryPrefixDeclared) {
    kvtest::TempDir dir;
    for (const auto& r : AllRequests()) {
        const std::string path = dir.file("request.xml");
        kvtest::WriteFile(path, r.second.envelope);
        std::string output;
        EXPECT_EQ(0, kvtest::Run({kvtest::FindProgram("xmllint"), "--noout", path}, &output))
            << r.first << ": " << output << "\n" << r.second.envelope;
        EXPECT_FALSE(r.second.action.empty()) << r.first;
    }
}

TEST(OnvifRequests, GivenServiceBuilders_ThenBodiesAndActionsAreTheOperations) {
    UserData user{"admin", "", 0};
    const std::string media = "http://www.onvif.org/ver10/media/wsdl";
    const std::string schema = "http://www.onvif.org/ver10/schema";
    struct Case {
        OnvifRequest request;
        std::string action;
        std::string body;
    } cases[] = {
        {request::GetSystemDateAndTime(), "http://www.onvif.org/ver10/device/wsdl/GetSystemDateAndTime",
         "<GetSystemDateAndTime xmlns=\"http://www.onvif.org/ver10/device/wsdl\"/>"},
        {request::GetCapabilities(user), "http://www.onvif.org/ver10/device/wsdl/GetCapabilities",
         "<GetCapabilities xmlns=\"http://www.onvif.org/ver10/device/wsdl\"><Category>All</Category></GetCapabilities>"},
        {request::GetServices(user), "http://www.onvif.org/ver10/device/wsdl/GetServices",
         "<device:GetServices><tt:IncludeCapability>true</tt:IncludeCapability></device:GetServices>"},
        {media::request::GetStreamUri(user, "Profile_1", {media::RtpUnicast, media::Rtsp}), media + "/GetStreamUri",
         "<media:GetStreamUri><media:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream><tt:Transport><tt:Protocol>RTSP"
         "</tt:Protocol></tt:Transport></media:StreamSetup><media:ProfileToken>Profile_1</media:ProfileToken>"
         "</media:GetStreamUri>"},
        {media::request::GetStreamUri(user, "p", {static_cast<media::StreamType>(7),
                                                  static_cast<media::TransportProtocol>(9)}),
         media + "/GetStreamUri",
         "<media:GetStreamUri><media:StreamSetup><tt:Stream>RTP-Multicast</tt:Stream><tt:Transport><tt:Protocol/>"
         "</tt:Transport></media:StreamSetup><media:ProfileToken>p</media:ProfileToken></media:GetStreamUri>"},
        {media::request::GetVideoEncoderConfigurationOptions(user, "", ""),
         media + "/GetVideoEncoderConfigurationOptions",
         "<GetVideoEncoderConfigurationOptions xmlns=\"" + media +
             "\"><ConfigurationToken/><ProfileToken/></GetVideoEncoderConfigurationOptions>"},
        {media::request::GetMasks(user, ""), media + "/GetMasks", "<GetMasks xmlns=\"" + media + "\"/>"},
        {recording::request::GetRecordingJobs(user), "http://www.onvif.org/ver10/recording/wsdl/GetRecordingJobs",
         "<GetRecordingJobs xmlns=\"http://www.onvif.org/ver10/recording/wsdl\"/>"},
        {replay::request::GetReplayUri(user, "R1", {media::RtpUnicast, media::Rtsp}),
         "http://www.onvif.org/ver10/replay/wsdl/GetReplayUri",
         "<GetReplayUri xmlns=\"http://www.onvif.org/ver10/replay/wsdl\"><StreamSetup><tt:Stream>RTP-Unicast"
         "</tt:Stream><tt:Transport><tt:Protocol>RTSP</tt:Protocol></tt:Transport></StreamSetup><RecordingToken>R1"
         "</RecordingToken></GetReplayUri>"},
        {replay::request::SetReplayConfiguration(user, 90),
         "http://www.onvif.org/ver10/replay/wsdl/SetReplayConfiguration",
         "<SetReplayConfiguration xmlns=\"http://www.onvif.org/ver10/replay/wsdl\"><Configuration><SessionTimeout>"
         "PT1M30S</SessionTimeout></Configuration></SetReplayConfiguration>"},
        {replay::request::SetReplayConfiguration(user, 0),
         "http://www.onvif.org/ver10/replay/wsdl/SetReplayConfiguration",
         "<SetReplayConfiguration xmlns=\"http://www.onvif.org/ver10/replay/wsdl\"><Configuration><SessionTimeout/>"
         "</Configuration></SetReplayConfiguration>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.action, c.request.action);
        EXPECT_EQ(c.body, BodyOf(c.request)) << c.action;
    }
    EXPECT_NE(std::string::npos, request::GetServices(user).envelope.find("xmlns:tt=\"" + schema + "\" xmlns:device="));

    // The encoder configuration: MPEG4 before H264, each only when present,
    // Multicast always, numbers as streams write them, SessionTimeout as a
    // duration.
    media::VideoEncoderConfiguration conf;
    conf.token = "VE_1";
    conf.quality = 4.25f;
    conf.sessionTimeout = 60;
    std::string body = BodyOf(media::request::SetVideoEncoderConfiguration(user, conf));
    EXPECT_EQ(std::string::npos, body.find("H264"));
    EXPECT_EQ(std::string::npos, body.find("MPEG4"));
    EXPECT_NE(std::string::npos, body.find("<Quality xmlns=\"" + schema + "\">4.25</Quality>"));
    EXPECT_NE(std::string::npos, body.find("<Multicast xmlns=\"" + schema +
                                           "\"><Address><Type>IPv4</Type></Address><Port>0</Port><TTL>0</TTL>"
                                           "<AutoStart>false</AutoStart></Multicast>"));
    EXPECT_NE(std::string::npos, body.find("<SessionTimeout xmlns=\"" + schema + "\">PT1M</SessionTimeout>"));
    EXPECT_NE(std::string::npos, body.find("<ForcePersistence>true</ForcePersistence>"));
    conf.h264 = media::CodecSettings{50, "Main"};
    conf.mpeg4 = media::CodecSettings{10, "SP"};
    conf.quality = 1e8f;
    body = BodyOf(media::request::SetVideoEncoderConfiguration(user, conf));
    EXPECT_LT(body.find("<MPEG4"), body.find("<H264"));
    EXPECT_NE(std::string::npos, body.find(">1e+08</Quality>"));
}

TEST(OnvifEventRequests, GivenFilters_ThenTopicsArePrefixedAsAnnouncedAndItemTestsJoined) {
    using events::MessageFilter;
    const std::set<CustomTopic> known{{"tns1", "http://www.onvif.org/ver10/topics", "RuleEngine", Topic::Topics},
                                      {"tns1", "http://www.onvif.org/ver10/topics", "CellMotionDetector", Topic::Topics},
                                      {"tt", "http://www.onvif.org/ver10/schema", "Schemed", Topic::Schema},
                                      {"v", "urn:vendor", "Vendor", Topic::None}};
    const std::string concrete = "<wsnt:TopicExpression Dialect=\"http://www.onvif.org/ver10/tev/topicExpression/"
                                 "ConcreteSet\">";
    const std::string content =
        "<wsnt:MessageContent Dialect=\"http://www.onvif.org/ver10/tev/messageContentFilter/ItemFilter\">";
    struct Case {
        std::vector<MessageFilter> filters;
        std::string expected;
        size_t used;
    } cases[] = {
        {{{MessageFilter::TopicExpression, "RuleEngine/CellMotionDetector/Motion"}},
         concrete + "tns1:RuleEngine/CellMotionDetector/Motion</wsnt:TopicExpression>", 1},
        {{{MessageFilter::TopicExpression, "RuleEngine/Vendor/Motion"}},
         concrete + "tns1:RuleEngine/v:Vendor/Motion</wsnt:TopicExpression>", 2},
        {{{MessageFilter::TopicExpression, "Schemed/X"}}, concrete + "Schemed/X</wsnt:TopicExpression>", 1},
        {{{MessageFilter::TopicExpression, "A/B"}, {MessageFilter::TopicExpression, "C"}},
         concrete + "A/B|C</wsnt:TopicExpression>", 0},
        {{{MessageFilter::MessageContent, "IsMotion=true"}, {MessageFilter::MessageContent, "a=b=c"},
          {MessageFilter::MessageContent, "novalue"}, {MessageFilter::MessageContent, "State=1"},
          {MessageFilter::MessageContent, "x=\"] | //*[\""}},
         content + "boolean(//tt:SimpleItem[@Name=\"IsMotion\" and @Value=\"true\"] ) and "
                   "boolean(//tt:SimpleItem[@Name=\"State\" and @Value=\"1\"] )</wsnt:MessageContent>",
         0},
        {{{MessageFilter::MessageContent, "IsMotion=true"}, {MessageFilter::TopicExpression, "A"}},
         concrete + "A</wsnt:TopicExpression>" + content +
             "boolean(//tt:SimpleItem[@Name=\"IsMotion\" and @Value=\"true\"] )</wsnt:MessageContent>",
         0},
    };
    for (const Case& c : cases) {
        std::set<CustomTopic> used{{"old", "urn:old", "Old", Topic::None}, {"o2", "urn:o2", "Old2", Topic::None}};
        EXPECT_EQ(c.expected, events::makeFilters(c.filters, known, &used));
        EXPECT_EQ(c.used, used.size()) << c.expected;
    }
    std::set<CustomTopic> untouched{{"old", "urn:old", "Old", Topic::None}};
    EXPECT_EQ("", events::makeFilters({}, known, &untouched));
    EXPECT_EQ(1u, untouched.size());

    UserData user{"u", "", 0};
    const std::string withFilter =
        events::request::CreatePullPointSubscription("http://cam/ev", user, 60,
                                                     {{MessageFilter::TopicExpression, "RuleEngine/Motion"}}, known)
            .envelope;
    EXPECT_NE(std::string::npos, withFilter.find("xmlns:tns1=\"http://www.onvif.org/ver10/topics\""));
    EXPECT_NE(std::string::npos, withFilter.find("<InitialTerminationTime>PT1M</InitialTerminationTime>"));
    EXPECT_NE(std::string::npos, withFilter.find("<wsa:To s:mustUnderstand=\"1\">http://cam/ev</wsa:To>"));
    EXPECT_EQ("<CreatePullPointSubscription xmlns=\"http://www.onvif.org/ver10/events/wsdl\"/>",
              BodyOf(events::request::CreatePullPointSubscription("a", user, 0, {}, known)));
    events::PullPointData pull{"http://cam/sub", 0, "", ""};
    EXPECT_EQ("<PullMessages xmlns=\"http://www.onvif.org/ver10/events/wsdl\"><Timeout>PT3S</Timeout>"
              "<MessageLimit>1</MessageLimit></PullMessages>",
              BodyOf(events::request::PullMessages(user, pull, 3, 1)));
    EXPECT_EQ(std::string::npos, events::request::PullMessages(user, pull, 3, 0).envelope.find("MessageLimit"));
    EXPECT_EQ(std::string::npos, events::request::PullMessages(user, pull, 3, 0).envelope.find("SubscriptionId"));
    pull.subscriptionId = "7";
    pull.subscriptionIdNamespace = "urn:id";
    EXPECT_NE(std::string::npos,
              events::request::Renew(user, pull, 0)
                  .envelope.find("<SubscriptionId wsa:IsReferenceParameter=\"true\" xmlns=\"urn:id\">7</SubscriptionId>"));
    EXPECT_EQ("<Renew xmlns=\"http://docs.oasis-open.org/wsn/b-2\"><TerminationTime/></Renew>",
              BodyOf(events::request::Renew(user, pull, 0)));
}

TEST(OnvifRequests, GivenASoap12ServiceOfAnotherStack_ThenItAcceptsOurEnvelopesForTwoDeviceOperations) {
    kvtest::TempDir dir;
    const int port = kvtest::FreeTcpPort();
    kvtest::Process service({kvtest::DebianPython(), std::string(KVTEST_SOURCE_DIR) + "/tests/support/peers/soap12_service.py",
                             std::to_string(port)},
                            dir.file("service.log"));
    ASSERT_TRUE(kvtest::WaitForServerPort(service, port)) << kvtest::ReadFile(dir.file("service.log"));
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    UserData user{"admin", "secret", 0};
    EXPECT_NE(std::string::npos,
              SendRequestAndGetAnswer(url, request::GetSystemDateAndTime(), 5000, "GetSystemDateAndTime").find(">clock<"));
    EXPECT_NE(std::string::npos, SendRequestAndGetAnswer(url, request::GetDeviceInformation(user), 5000,
                                                         "GetDeviceInformation")
                                     .find(">information<"));
    // The same stack refuses what it does not know: the acceptance means something.
    EXPECT_THROW(SendRequestAndGetAnswer(url, request::GetUsers(user), 5000, "GetUsers"), std::runtime_error);
}

}  // namespace
