// The answer parsers on small answers written in several prefix styles (the
// usual tds/trt/tt, other prefixes, default namespaces only), and the rows
// an answer makes them refuse: the empty result with the parser's records.
#include <functional>
#include <regex>

#include <gtest/gtest.h>

#include <kvtest/log_capture.h>

#include "onvif_utils/device.h"
#include "onvif_utils/events.h"
#include "onvif_utils/media/MediaResponseParsers.h"
#include "onvif_utils/onvif_transport.h"
#include "onvif_utils/recording.h"
#include "onvif_utils/replay.h"

namespace {

using namespace onvif_utils;

const char* const kStyles[] = {"std", "alt", "bare"};

// The body written with the usual prefixes, in the envelope of a style.
std::string Answer(const std::string& style, const std::string& body) {
    std::string b = body;
    std::string env = "env";
    if (style == "alt") {
        env = "SOAP-ENV";
        for (const auto& r : std::vector<std::pair<std::string, std::string>>{
                 {"tt:", "sch:"}, {"tds:", "d:"}, {"trt:", "m:"}, {"tev:", "e:"}, {"wsnt:", "bn:"},
                 {"trc:", "r:"}, {"trp:", "rp:"}, {"wsa:", "a:"}})
            b = std::regex_replace(b, std::regex("(</?)" + r.first), "$1" + r.second);
    } else if (style == "bare") {
        b = std::regex_replace(b, std::regex("(</?)[A-Za-z0-9]+:"), "$1");
        env = "";
    }
    const std::string p = env.empty() ? "" : env + ":";
    const std::string declarations =
        style == "alt"
            ? " xmlns:sch=\"http://www.onvif.org/ver10/schema\" xmlns:d=\"urn:d\" xmlns:m=\"urn:m\" xmlns:e=\"urn:e\""
              " xmlns:bn=\"urn:bn\" xmlns:r=\"urn:r\" xmlns:rp=\"urn:rp\" xmlns:a=\"urn:a\" xmlns:tns1=\"urn:topics\""
            : style == "bare" ? ""
                              : " xmlns:tt=\"http://www.onvif.org/ver10/schema\" xmlns:tds=\"urn:d\" xmlns:trt=\"urn:m\""
                                " xmlns:tev=\"urn:e\" xmlns:wsnt=\"urn:bn\" xmlns:trc=\"urn:r\" xmlns:trp=\"urn:rp\""
                                " xmlns:wsa=\"urn:a\" xmlns:tns1=\"urn:topics\"";
    const std::string ns = env.empty() ? " xmlns=\"http://www.w3.org/2003/05/soap-envelope\""
                                       : " xmlns:" + env + "=\"http://www.w3.org/2003/05/soap-envelope\"";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + p + "Envelope" + ns + declarations + "><" + p + "Body>" + b +
           "</" + p + "Body></" + p + "Envelope>";
}

const std::string kDateTime =
    "<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime><tt:UTCDateTime><tt:Time><tt:Hour>5</tt:Hour>"
    "<tt:Minute>6</tt:Minute><tt:Second>7</tt:Second></tt:Time><tt:Date><tt:Year>2021</tt:Year><tt:Month>3"
    "</tt:Month><tt:Day>4</tt:Day></tt:Date></tt:UTCDateTime></tds:SystemDateAndTime>"
    "</tds:GetSystemDateAndTimeResponse>";

const std::string kProfiles =
    "<trt:GetProfilesResponse>"
    "<trt:Profiles token=\"P1\" fixed=\"true\"><tt:Name>main</tt:Name>"
    "<tt:VideoSourceConfiguration token=\"VSC\"><tt:Name>src</tt:Name><tt:UseCount>2</tt:UseCount>"
    "<tt:SourceToken>VS1</tt:SourceToken><tt:Bounds x=\"0\" y=\"0\" width=\"640\" height=\"480\"/>"
    "</tt:VideoSourceConfiguration><tt:VideoEncoderConfiguration token=\"VE1\"><tt:Name>enc</tt:Name>"
    "</tt:VideoEncoderConfiguration><tt:PTZConfiguration token=\"PTZ\"><tt:Name>ptz</tt:Name><tt:NodeToken>N1"
    "</tt:NodeToken></tt:PTZConfiguration></trt:Profiles>"
    "<trt:Profiles token=\"P2\" fixed=\"0\"><tt:VideoEncoderConfiguration token=\"VE2\"><tt:Name>second</tt:Name>"
    "</tt:VideoEncoderConfiguration></trt:Profiles></trt:GetProfilesResponse>";

const std::string kEncoder =
    "<trt:GetVideoEncoderConfigurationResponse><trt:Configuration token=\"VE1\"><tt:Name>enc</tt:Name>"
    "<tt:UseCount>1</tt:UseCount><tt:Encoding>H264</tt:Encoding><tt:Resolution><tt:Width>1920</tt:Width>"
    "<tt:Height>1080</tt:Height></tt:Resolution><tt:Quality>4.5</tt:Quality><tt:RateControl>"
    "<tt:FrameRateLimit>25</tt:FrameRateLimit></tt:RateControl><tt:H264><tt:GovLength>50</tt:GovLength>"
    "<tt:H264Profile>Main</tt:H264Profile></tt:H264><tt:Multicast><tt:Address><tt:Type>ipv6</tt:Type>"
    "</tt:Address><tt:Port>5000</tt:Port><tt:TTL>1</tt:TTL><tt:AutoStart>false</tt:AutoStart></tt:Multicast>"
    "<tt:SessionTimeout>PT1M</tt:SessionTimeout></trt:Configuration></trt:GetVideoEncoderConfigurationResponse>";

const std::string kOptions =
    "<trt:GetVideoEncoderConfigurationOptionsResponse><trt:Options><tt:QualityRange><tt:Min>1</tt:Min><tt:Max>10"
    "</tt:Max></tt:QualityRange><tt:JPEG><tt:ResolutionsAvailable><tt:Width>640</tt:Width><tt:Height>480"
    "</tt:Height></tt:ResolutionsAvailable></tt:JPEG><tt:MPEG4/><tt:H264><tt:ResolutionsAvailable><tt:Width>1920"
    "</tt:Width><tt:Height>1080</tt:Height></tt:ResolutionsAvailable><tt:ResolutionsAvailable><tt:Width>0"
    "</tt:Width><tt:Height>720</tt:Height></tt:ResolutionsAvailable><tt:ResolutionsAvailable><tt:Width>1280"
    "</tt:Width><tt:Height>720</tt:Height></tt:ResolutionsAvailable><tt:FrameRateRange><tt:Min>0</tt:Min>"
    "<tt:Max>30</tt:Max></tt:FrameRateRange><tt:H264ProfilesSupported>Baseline</tt:H264ProfilesSupported>"
    "<tt:H264ProfilesSupported>Main</tt:H264ProfilesSupported><tt:H264ProfilesSupported>High"
    "</tt:H264ProfilesSupported></tt:H264><tt:Extension><tt:H264><tt:BitrateRange><tt:Min>64</tt:Min><tt:Max>8000"
    "</tt:Max></tt:BitrateRange></tt:H264></tt:Extension></trt:Options>"
    "</trt:GetVideoEncoderConfigurationOptionsResponse>";

const std::string kPull =
    "<tev:PullMessagesResponse><tev:CurrentTime>2021-03-04T05:06:07Z</tev:CurrentTime>"
    "<wsnt:NotificationMessage><wsnt:Topic>tns1:RuleEngine/CellMotionDetector/Motion</wsnt:Topic><wsnt:Message>"
    "<tt:Message UtcTime=\"2021-03-04T05:06:07Z\" PropertyOperation=\"Changed\"><tt:Source><tt:SimpleItem "
    "Name=\"VideoSourceConfigurationToken\" Value=\"VSC_1\"/></tt:Source><tt:Data><tt:SimpleItem Name=\"State\" "
    "Value=\"tt:true\"/><tt:SimpleItem Name=\"Clock\" Value=\"12:30\"/><tt:SimpleItem Name=\"Peer\" "
    "Value=\"fe80::1\"/></tt:Data></tt:Message></wsnt:Message></wsnt:NotificationMessage>"
    "<wsnt:NotificationMessage><wsnt:Topic>tns1:Lost</wsnt:Topic><wsnt:Message><tt:Message><tt:Data/></tt:Message>"
    "</wsnt:Message></wsnt:NotificationMessage>"
    "<wsnt:NotificationMessage><wsnt:Topic>tns1:Second</wsnt:Topic><wsnt:Message><tt:Message "
    "UtcTime=\"2021-03-04T05:06:08Z\"/></wsnt:Message></wsnt:NotificationMessage></tev:PullMessagesResponse>";

struct Row {
    const char* name;
    std::string body;
    std::function<void(const std::string& answer)> check;
};

TEST(OnvifParsers, GivenAnswersInEveryPrefixStyle_ThenTheRecordsAreRead) {
    const std::vector<Row> rows = {
        {"clock", kDateTime,
         [](const std::string& a) {
             EXPECT_EQ(1614834367, parser::GetSystemDateAndTimeResponse(a));
             EXPECT_EQ(-1, parser::GetSystemDateAndTimeResponseLocal(a));
         }},
        {"information",
         "<tds:GetDeviceInformationResponse><tds:Manufacturer>Acme</tds:Manufacturer><tds:Model>C1</tds:Model>"
         "<tds:FirmwareVersion>1.2</tds:FirmwareVersion><tds:SerialNumber>S9</tds:SerialNumber>"
         "</tds:GetDeviceInformationResponse>",
         [](const std::string& a) {
             DeviceData d;
             d.hardwareId = "old";
             ASSERT_TRUE(parser::GetDeviceInformationResponse(a, d));
             EXPECT_EQ("Acme", d.manufacturer);
             EXPECT_EQ("C1", d.model);
             EXPECT_EQ("1.2", d.firmwareVersion);
             EXPECT_EQ("S9", d.serialNumber);
             EXPECT_EQ("", d.hardwareId);
         }},
        {"interfaces",
         "<tds:GetNetworkInterfacesResponse><tds:NetworkInterfaces token=\"eth0\"><tt:Info><tt:HwAddress>00:11"
         "</tt:HwAddress></tt:Info><tt:IPv4><tt:Enabled>true</tt:Enabled><tt:Config><tt:Manual><tt:Address>10.0.0.2"
         "</tt:Address></tt:Manual><tt:Manual><tt:Address>10.0.0.3</tt:Address></tt:Manual><tt:DHCP>false</tt:DHCP>"
         "</tt:Config></tt:IPv4><tt:IPv6><tt:Enabled>1</tt:Enabled><tt:Config><tt:AcceptRouterAdvert>false"
         "</tt:AcceptRouterAdvert><tt:DHCP>Auto</tt:DHCP><tt:LinkLocal><tt:Address>fe80::1</tt:Address>"
         "</tt:LinkLocal></tt:Config></tt:IPv6></tds:NetworkInterfaces><tds:NetworkInterfaces token=\"eth1\">"
         "<tt:Info><tt:HwAddress>22:33</tt:HwAddress></tt:Info></tds:NetworkInterfaces>"
         "</tds:GetNetworkInterfacesResponse>",
         [](const std::string& a) {
             std::vector<NetworkInterfaceConfig> list(1);
             ASSERT_TRUE(parser::GetNetworkInterfacesResponse(a, list));
             ASSERT_EQ(3u, list.size());
             EXPECT_EQ("00:11", list[1].hwAddress);
             EXPECT_TRUE(list[1].ip4.enabled);
             EXPECT_EQ((std::vector<std::string>{"10.0.0.2", "10.0.0.3"}), list[1].ip4.manual);
             EXPECT_TRUE(list[1].ip6.enabled);
             ASSERT_TRUE(list[1].ip6.acceptRouterAdvert);
             EXPECT_FALSE(*list[1].ip6.acceptRouterAdvert);
             EXPECT_EQ("Auto", list[1].ip6.dhcp);
             EXPECT_EQ(std::vector<std::string>{"fe80::1"}, list[1].ip6.linkLocal);
             EXPECT_EQ("22:33", list[2].hwAddress);
             EXPECT_FALSE(list[2].ip6.acceptRouterAdvert);
         }},
        {"capabilities",
         "<tds:GetCapabilitiesResponse><tds:Capabilities><tt:Analytics/><tt:Device><tt:XAddr>http://d</tt:XAddr>"
         "</tt:Device><tt:Events><tt:XAddr>http://e</tt:XAddr></tt:Events><tt:Media><tt:XAddr>http://m</tt:XAddr>"
         "</tt:Media></tds:Capabilities></tds:GetCapabilitiesResponse>",
         [](const std::string& a) {
             const auto services = parser::GetCapabilitiesResponseServices(a);
             EXPECT_EQ((std::map<std::string, std::string>{
                           {"Analytics", ""}, {"Device", "http://d"}, {"Events", "http://e"}, {"Media", "http://m"}}),
                       services);
         }},
        {"profiles", kProfiles,
         [](const std::string& a) {
             const auto p = media::parser::GetProfilesResponseTokens(a);
             ASSERT_EQ(2u, p.size());
             EXPECT_EQ("P1", p[0].token);
             EXPECT_EQ("main", p[0].name);
             EXPECT_TRUE(p[0].fixed);
             EXPECT_EQ("VSC", p[0].videoSourceConfiguration.token);
             EXPECT_EQ("VS1", p[0].videoSourceConfiguration.sourceToken);
             EXPECT_EQ(2, p[0].videoSourceConfiguration.useCount);
             EXPECT_EQ(480, p[0].videoSourceConfiguration.bounds.height);
             EXPECT_EQ("VE1", p[0].videoEncoderConfiguration.token);
             EXPECT_EQ("PTZ", p[0].ptzConfiguration.token);
             EXPECT_EQ("N1", p[0].ptzNodeToken);
             EXPECT_EQ("P2", p[1].token);
             EXPECT_FALSE(p[1].fixed);
             EXPECT_EQ("second", p[1].name);  // no Name of its own: the first below it
             EXPECT_EQ("VE2", p[1].videoEncoderConfiguration.token);
             EXPECT_EQ("", p[1].ptzNodeToken);
         }},
        {"stream uri",
         "<trt:GetStreamUriResponse><trt:MediaUri><tt:Uri>rtsp://cam/a?x=1&amp;y=2</tt:Uri>"
         "<tt:InvalidAfterConnect>true</tt:InvalidAfterConnect><tt:Timeout>PT60S</tt:Timeout></trt:MediaUri>"
         "</trt:GetStreamUriResponse>",
         [](const std::string& a) {
             const auto uri = media::parser::GetStreamUriResponse(a);
             EXPECT_EQ("rtsp://cam/a?x=1&y=2", uri.uri);
             EXPECT_TRUE(uri.invalidAfterConnect);
             EXPECT_FALSE(uri.invalidAfterReboot);
             EXPECT_EQ(60, uri.timeout);
         }},
        {"streaming capabilities",
         "<trt:GetServiceCapabilitiesResponse><trt:Capabilities><trt:StreamingCapabilities RTP_RTSP_TCP=\"false\" "
         "RTP_TCP=\"yes\"/></trt:Capabilities></trt:GetServiceCapabilitiesResponse>",
         [](const std::string& a) {
             const auto caps = media::parser::GetServiceCapabilitiesResponseStreamingCapabilities(a);
             EXPECT_TRUE(caps.rtpMulticast);
             EXPECT_TRUE(caps.rtpTcp);
             EXPECT_FALSE(caps.rtpRtspTcp);
         }},
        {"encoder", kEncoder,
         [](const std::string& a) {
             const auto c = media::parser::GetVideoEncoderConfigurationResponse(a);
             EXPECT_EQ("VE1", c.token);
             EXPECT_EQ("H264", c.encoding);
             EXPECT_EQ(1920, c.resolution.width);
             EXPECT_FLOAT_EQ(4.5f, c.quality);
             EXPECT_EQ(25, c.frameRateLimit);
             EXPECT_EQ(0, c.bitrateLimit);
             ASSERT_TRUE(c.h264);
             EXPECT_EQ(50, c.h264->govLength);
             EXPECT_EQ("Main", c.h264->profile);
             EXPECT_FALSE(c.mpeg4);
             EXPECT_EQ(media::IPv4, c.multicast.addressType);
             EXPECT_EQ(5000, c.multicast.port);
             EXPECT_EQ(60, c.sessionTimeout);
         }},
        {"options", kOptions,
         [](const std::string& a) {
             const auto o = media::parser::GetVideoEncoderConfigurationOptionsResponse(a);
             EXPECT_EQ(10, o.qualityRange.max);
             ASSERT_EQ(2u, o.configurations.size());
             auto h264 = boost::dynamic_pointer_cast<media::AvailableConfigurationH264>(o.configurations[0]);
             ASSERT_TRUE(h264);
             ASSERT_EQ(2u, h264->resolutionsAvailable.size());
             EXPECT_EQ(1280, h264->resolutionsAvailable[1].width);
             EXPECT_EQ(0, h264->frameRateRange.max);
             EXPECT_EQ(8000, h264->bitrateRange.max);
             EXPECT_EQ((std::vector<std::string>{"Baseline", "Main", "High"}), h264->profilesSupported);
             EXPECT_EQ("JPEG", o.configurations[1]->encoding);
         }},
        {"pull", kPull,
         [](const std::string& a) {
             kvtest::LogCapture log({"utils"});
             const auto m = events::parser::PullMessagesResponse(a);
             ASSERT_EQ(2u, m.size());
             EXPECT_EQ("tns1:RuleEngine/CellMotionDetector/Motion", m[0].topic);
             EXPECT_EQ(1614834367, m[0].utcTime);
             EXPECT_EQ("Changed", *m[0].propertyOperation);
             EXPECT_EQ("VSC_1", m[0].source.at(0).value);
             ASSERT_EQ(3u, m[0].data.size());
             EXPECT_EQ("12:30", m[0].data[1].value);
             EXPECT_EQ("fe80::1", m[0].data[2].value);
             EXPECT_EQ("tns1:Second", m[1].topic);
             EXPECT_TRUE(log.Contains("without UtcTime"));
         }},
        {"renew",
         "<wsnt:RenewResponse><wsnt:TerminationTime>2021-03-04T05:07:07Z</wsnt:TerminationTime></wsnt:RenewResponse>",
         [](const std::string& a) { EXPECT_EQ(1614834427, events::parser::RenewResponse(a)); }},
        {"subscription",
         "<tev:CreatePullPointSubscriptionResponse><tev:SubscriptionReference><wsa:Address>http://cam/sub/1"
         "</wsa:Address><wsa:ReferenceParameters><dn:SubscriptionId xmlns:dn=\"urn:id\">42</dn:SubscriptionId>"
         "</wsa:ReferenceParameters></tev:SubscriptionReference><wsnt:TerminationTime>2021-03-04T05:07:07Z"
         "</wsnt:TerminationTime></tev:CreatePullPointSubscriptionResponse>",
         [](const std::string& a) {
             const auto p = events::parser::CreatePullPointSubscriptionResponse(a);
             EXPECT_EQ("http://cam/sub/1", p.address);
             EXPECT_EQ("42", p.subscriptionId);
             EXPECT_EQ(1614834427, p.terminationTime);
         }},
        {"recordings",
         "<trc:GetRecordingsResponse><trc:RecordingItem><tt:RecordingToken>R1</tt:RecordingToken></trc:RecordingItem>"
         "<trc:RecordingItem/><trc:RecordingItemX><tt:RecordingToken>no</tt:RecordingToken></trc:RecordingItemX>"
         "<trc:RecordingItem><tt:RecordingToken>R3</tt:RecordingToken></trc:RecordingItem></trc:GetRecordingsResponse>",
         [](const std::string& a) {
             EXPECT_EQ((std::vector<std::string>{"R1", "", "R3"}), recording::parser::GetRecordingsResponse(a));
         }},
        {"jobs",
         "<trc:GetRecordingJobsResponse><trc:JobItem><tt:JobToken>J1</tt:JobToken><tt:JobConfiguration>"
         "<tt:RecordingToken>R1</tt:RecordingToken><tt:Source><tt:SourceToken Type=\"http://www.onvif.org/ver10/"
         "schema/Receiver\"><tt:Token>P1</tt:Token></tt:SourceToken></tt:Source></tt:JobConfiguration></trc:JobItem>"
         "<trc:JobItem><tt:JobToken>J2</tt:JobToken></trc:JobItem></trc:GetRecordingJobsResponse>",
         [](const std::string& a) {
             const auto jobs = recording::parser::GetRecordingJobsResponse(a);
             ASSERT_EQ(2u, jobs.size());
             EXPECT_EQ(recording::RecordingJob::Receiver, jobs[0].sourceType);
             EXPECT_EQ("P1", jobs[0].sourceToken);
             EXPECT_EQ("R1", jobs[0].recordingToken);
             EXPECT_EQ(recording::RecordingJob::Other, jobs[1].sourceType);
         }},
        {"replay",
         "<trp:GetReplayUriResponse><trp:Uri>rtsp://cam/replay?r=1&amp;s=2</trp:Uri></trp:GetReplayUriResponse>",
         [](const std::string& a) { EXPECT_EQ("rtsp://cam/replay?r=1&s=2", replay::parser::GetReplayUriResponse(a)); }},
        {"replay configuration",
         "<trp:GetReplayConfigurationResponse><trp:Configuration><tt:SessionTimeout>PT1M</tt:SessionTimeout>"
         "</trp:Configuration></trp:GetReplayConfigurationResponse>",
         [](const std::string& a) { EXPECT_EQ(60, replay::parser::GetReplayConfigurationResponse(a)); }},
        {"replay capabilities",
         "<trp:GetServiceCapabilitiesResponse><trp:Capabilities ReversePlayback=\"1\" SessionTimeoutRange=\"0 3600\" "
         "RTP_RTSP_TCP=\"true\"/></trp:GetServiceCapabilitiesResponse>",
         [](const std::string& a) {
             const auto caps = replay::parser::GetServiceCapabilitiesResponse(a);
             EXPECT_FALSE(caps.reversePlayback);
             EXPECT_TRUE(caps.rtpRtspTcp);
             ASSERT_TRUE(caps.sessionTimeoutRange);
             EXPECT_EQ(3600, caps.sessionTimeoutRange->second);
         }},
    };
    for (const char* style : kStyles)
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(style) + ": " + row.name);
            row.check(Answer(style, row.body));
        }
}

TEST(OnvifParsers, GivenTopicSets_ThenEventTypesAndAnnouncedNamespacesAreRead) {
    const std::string body =
        "<tev:GetEventPropertiesResponse><wstop:TopicSet xmlns:wstop=\"urn:t\"><tns1:VideoSource "
        "wstop:topic=\"true\"><MotionAlarm><tt:MessageDescription IsProperty=\"1\"><tt:Source><tt:SimpleItemDescription "
        "Name=\"Source\" Type=\"tt:ReferenceToken\"/></tt:Source><tt:Data><tt:SimpleItemDescription Name=\"State\" "
        "Type=\"xs:boolean\"/></tt:Data></tt:MessageDescription></MotionAlarm></tns1:VideoSource><v:Vendor>"
        "<Thing><tt:MessageDescription/></Thing><Other/></v:Vendor><tns1:VideoSource><MotionAlarm>"
        "<tt:MessageDescription IsProperty=\"true\"/></MotionAlarm></tns1:VideoSource></wstop:TopicSet>"
        "</tev:GetEventPropertiesResponse>";
    std::string answer = Answer("std", body);
    answer.replace(answer.find(" xmlns:tns1"), 0, " xmlns:v=\"urn:vendor\"");
    const auto types = events::parser::GetEventPropertiesResponse(answer);
    ASSERT_EQ(2u, types.size());
    const events::EventType& motion = *types.rbegin();
    EXPECT_EQ("VideoSource/MotionAlarm", motion.topic);
    EXPECT_TRUE(motion.isProperty);
    ASSERT_EQ(1u, motion.data.size());
    EXPECT_EQ("boolean", motion.data.begin()->value);
    EXPECT_EQ("ReferenceToken", motion.source.begin()->value);
    EXPECT_EQ("Vendor/Thing", types.begin()->topic);
    const auto topics = events::parser::AvailableTopics(answer);
    ASSERT_EQ(2u, topics.size());
    for (const CustomTopic& t : topics) {
        if (t.name == "VideoSource") {
            EXPECT_EQ("urn:topics", t.url);
            EXPECT_EQ(Topic::Topics, t.topic);
        } else {
            EXPECT_EQ("Vendor", t.name);
            EXPECT_EQ("urn:vendor", t.url);
            EXPECT_EQ(Topic::None, t.topic);
        }
    }
    // A default namespace on the envelope leaves the prefixes unknown.
    EXPECT_TRUE(events::parser::AvailableTopics(Answer("bare", body)).empty());
    EXPECT_EQ(2u, events::parser::GetEventPropertiesResponse(Answer("bare", body)).size());
}

TEST(OnvifParsers, GivenDamagedAnswers_ThenEachParserGivesItsEmptyResultAndItsRecords) {
    struct Fault {
        const char* name;
        std::string answer;
        std::function<bool(const std::string&)> empty;
        const char* record;
    };
    const std::string profilesNoFixed = Answer("std", "<trt:GetProfilesResponse><trt:Profiles token=\"P\"/>"
                                                      "</trt:GetProfilesResponse>");
    std::string yearTypo = Answer("std", kDateTime);
    yearTypo.replace(yearTypo.find("2021"), 4, "20x1");
    std::string hugeProfiles = Answer("std", kProfiles);
    hugeProfiles.insert(hugeProfiles.find("<env:Body>"), "<!--" + std::string(4 * 1024 * 1024, 'x') + "-->");
    std::string doctype = Answer("std", kProfiles);
    doctype.insert(doctype.find("?>") + 2, "<!DOCTYPE x [<!ENTITY a \"a\">]>");
    const std::vector<Fault> faults = {
        {"malformed", "<a><b>", [](const std::string& a) { return media::parser::GetProfilesResponseTokens(a).empty(); },
         "<onvif_utils::GetProfilesResponseTokens()> Failed to parse SOAP response!="},
        {"no fixed attribute", profilesNoFixed,
         [](const std::string& a) { return media::parser::GetProfilesResponseTokens(a).empty(); },
         "<GetProfilesResponseTokens: > "},
        {"20x1 for a year", yearTypo, [](const std::string& a) { return parser::GetSystemDateAndTimeResponse(a) == -1; },
         "<onvif_utils::GetSystemDateAndTimeResponse()> Failed to parse SOAP response!="},
        {"past the cap", hugeProfiles,
         [](const std::string& a) { return media::parser::GetProfilesResponseTokens(a).empty(); }, "larger than"},
        {"a DOCTYPE", doctype, [](const std::string& a) { return media::parser::GetProfilesResponseTokens(a).empty(); },
         "DOCTYPE"},
        {"enabled yes", Answer("std", "<tds:GetNetworkInterfacesResponse><tds:NetworkInterfaces><tt:IPv4><tt:Enabled>"
                                      "yes</tt:Enabled></tt:IPv4></tds:NetworkInterfaces></tds:GetNetworkInterfacesResponse>"),
         [](const std::string& a) {
             std::vector<NetworkInterfaceConfig> list;
             return !parser::GetNetworkInterfacesResponse(a, list) && list.empty();
         },
         "<onvif_utils::GetNetworkInterfacesResponse()>"},
        {"bounds without height",
         Answer("std", "<trt:GetVideoSourceConfigurationsResponse><trt:Configurations token=\"a\"><tt:Bounds x=\"0\" "
                       "y=\"0\" width=\"1\"/></trt:Configurations></trt:GetVideoSourceConfigurationsResponse>"),
         [](const std::string& a) { return media::parser::GetVideoSourceConfigurationsResponse(a).empty(); },
         "<onvif_utils::GetVideoSourceConfigurationsResponse()>"},
        {"encoder width 20x1",
         Answer("std", "<trt:Configuration token=\"a\"><tt:Resolution><tt:Width>20x1</tt:Width></tt:Resolution>"
                       "</trt:Configuration>"),
         [](const std::string& a) { return media::parser::GetVideoEncoderConfigurationResponse(a).token.empty(); },
         "<onvif_utils::GetVideoEncoderConfiguration()>"},
        {"subscription without its element", Answer("std", "<x/>"),
         [](const std::string& a) { return events::parser::CreatePullPointSubscriptionResponse(a).address.empty(); },
         "No such node"},
        {"item without Value",
         Answer("std", "<tev:PullMessagesResponse><wsnt:NotificationMessage><wsnt:Message><tt:Message UtcTime=\"2021-"
                       "03-04T05:06:07Z\"><tt:Data><tt:SimpleItem Name=\"a\"/></tt:Data></tt:Message></wsnt:Message>"
                       "</wsnt:NotificationMessage></tev:PullMessagesResponse>"),
         [](const std::string& a) { return events::parser::PullMessagesResponse(a).empty(); },
         "<onvif_utils::PullMessagesResponse()>"},
        {"job without Type",
         Answer("std", "<trc:GetRecordingJobsResponse><trc:JobItem><tt:SourceToken><tt:Token>a</tt:Token>"
                       "</tt:SourceToken></trc:JobItem></trc:GetRecordingJobsResponse>"),
         [](const std::string& a) { return recording::parser::GetRecordingJobsResponse(a).empty(); },
         "<onvif_utils::GetRecordingJobsResponse()>"},
        {"replay not XML", "plain words",
         [](const std::string& a) { return replay::parser::GetReplayUriResponse(a).empty(); },
         "<onvif_utils::GetReplayUriResponse()>"},
    };
    for (const Fault& f : faults) {
        kvtest::LogCapture log({"utils"});
        EXPECT_TRUE(f.empty(f.answer)) << f.name;
        EXPECT_TRUE(log.Contains(f.record)) << f.name;
        for (const std::string& line : log.Lines()) EXPECT_LT(line.size(), 2300u) << f.name;
    }
    // Missing elements are no error: the defaults, and nothing logged.
    kvtest::LogCapture log({"utils"});
    EXPECT_EQ(-1, parser::GetSystemDateAndTimeResponse(Answer("std", "<tds:GetSystemDateAndTimeResponse/>")));
    EXPECT_TRUE(media::parser::GetProfilesResponseTokens("").empty());
    EXPECT_TRUE(media::parser::GetStreamUriResponse(Answer("std", "<x/>")).uri.empty());
    EXPECT_TRUE(recording::parser::GetRecordingsResponse(Answer("std", "<x/>")).empty());
    EXPECT_EQ(0, events::parser::RenewResponse(Answer("std", "<x/>")));
    EXPECT_TRUE(log.Lines().empty());
}

TEST(OnvifParsers, GivenFaultsInEveryPrefixStyle_ThenTheCodeSubcodeAndReasonAreRead) {
    for (const char* style : kStyles) {
        std::string body = "<env:Fault><env:Code><env:Value>env:Sender</env:Value><env:Subcode><env:Value>"
                           "ter:NotAuthorized</env:Value></env:Subcode></env:Code><env:Reason><env:Text>Sender: "
                           "not authorized</env:Text></env:Reason></env:Fault>";
        if (std::string(style) == "alt") body = std::regex_replace(body, std::regex("env:"), "SOAP-ENV:");
        const SoapFault fault = parser::OnvifErrorResponse(Answer(style, body));
        EXPECT_EQ("Sender", fault.code) << style;
        EXPECT_EQ("NotAuthorized", fault.subcode) << style;
        EXPECT_EQ(" not authorized", fault.reason) << style;
    }
    kvtest::LogCapture log({"utils"});
    EXPECT_TRUE(parser::OnvifErrorResponse("").code.empty());
    EXPECT_TRUE(log.Contains("<onvif_utils::OnvifErrorResponse()> Failed to parse SOAP response!="));
    EXPECT_TRUE(parser::OnvifErrorResponse("<Fault><Code><Value>x</Value></Code></Fault>").code.empty());
}

}  // namespace
