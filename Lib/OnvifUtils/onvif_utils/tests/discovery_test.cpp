// The WS-Discovery Probe and the ProbeMatches parser.
#include <boost/property_tree/xml_parser.hpp>
#include <gtest/gtest.h>
#include <kvtest/log_capture.h>

#include "onvif_utils/discovery.h"

namespace {

namespace od = onvif_utils::discovery;

std::string ProbeMatch(const std::string& envelopeNs, const std::string& relatesTo, const std::string& matches,
                       const std::string& prefix = "s") {
    return "<?xml version=\"1.0\"?><" + prefix + ":Envelope xmlns:" + prefix +
           "=\"http://www.w3.org/2003/05/soap-envelope\" " + envelopeNs + "><" + prefix +
           ":Header><a:RelatesTo xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\">" + relatesTo +
           "</a:RelatesTo></" + prefix + ":Header><" + prefix + ":Body><d:ProbeMatches>" + matches +
           "</d:ProbeMatches></" + prefix + ":Body></" + prefix + ":Envelope>";
}

const char kNs[] = "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
                   "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\" "
                   "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\"";

std::string Match(const std::string& id, const std::string& types, const std::string& scopes,
                  const std::string& xaddrs) {
    return "<d:ProbeMatch><a:EndpointReference><a:Address>urn:uuid:" + id +
           "</a:Address></a:EndpointReference><d:Types>" + types + "</d:Types><d:Scopes>" + scopes +
           "</d:Scopes><d:XAddrs>" + xaddrs + "</d:XAddrs></d:ProbeMatch>";
}

TEST(WsDiscoveryProbe, IsOneLineEnvelopeWithItsMessageId) {
    const std::string uuid = od::MakeMessageUuid();
    ASSERT_EQ(36u, uuid.size());
    EXPECT_NE(uuid, od::MakeMessageUuid());
    const onvif_utils::OnvifRequest r = od::request::OnvifDiscoveryRequest(uuid);
    EXPECT_EQ("http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe", r.action);
    EXPECT_EQ(std::string::npos, r.envelope.find('\n'));
    EXPECT_EQ(0u, r.envelope.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <s:Envelope"));
    std::istringstream in(r.envelope);
    boost::property_tree::ptree tree;
    boost::property_tree::read_xml(in, tree);
    EXPECT_EQ("uuid:" + uuid, tree.get<std::string>("s:Envelope.s:Header.a:MessageID"));
    EXPECT_EQ("dn:NetworkVideoTransmitter", tree.get<std::string>("s:Envelope.s:Body.d:Probe.d:Types"));
    EXPECT_EQ("http://www.onvif.org/ver10/network/wsdl", tree.get<std::string>("s:Envelope.<xmlattr>.xmlns:dn"));
    // A hostile id cannot change the envelope.
    EXPECT_NE(std::string::npos, od::request::OnvifDiscoveryRequest("a<b").envelope.find("uuid:a&lt;b<"));
}

TEST(WsDiscoveryParser, ReadsTheFirstMatchInAnyPrefixStyle) {
    const std::string uuid = "0a1b2c3d-0000-4000-8000-000000000001";
    for (const char* prefix : {"s", "env", "SOAP-ENV"}) {
        const std::string text =
            ProbeMatch(kNs, "urn:uuid:" + uuid,
                       Match("dev-1", "tds:Device dn:NetworkVideoTransmitter",
                             "onvif://www.onvif.org/name/Cam  onvif://www.onvif.org/hardware/H",
                             "http://10.0.0.5/onvif/device_service http://10.0.0.5:8080/x") +
                           Match("dev-2", "dn:X", "", "http://10.0.0.6/"),
                       prefix);
        const od::DiscoveryData d = od::parser::OnvifDiscoveryResponse(text);
        EXPECT_EQ(uuid, d.relatesTo) << prefix;
        EXPECT_EQ("dev-1", d.address);
        ASSERT_EQ(2u, d.types.size());
        EXPECT_EQ("http://www.onvif.org/ver10/device/wsdl", d.types[0].namespaceUri);
        EXPECT_EQ("NetworkVideoTransmitter", d.types[1].name);
        EXPECT_EQ(2u, d.scopes.size());
        ASSERT_EQ(2u, d.xaddrs.size());
        EXPECT_EQ("http://10.0.0.5:8080/x", d.xaddrs[1]);
    }
    // Prefixes declared only inside: names kept, no namespace.
    const std::string inner = ProbeMatch("", "uuid:" + uuid,
                                         "<d:ProbeMatch xmlns:d=\"urn:d\" xmlns:dn=\"urn:dn\"><d:Types>dn:A</d:Types>"
                                         "<d:XAddrs>http://a/\nhttp://b/</d:XAddrs></d:ProbeMatch>");
    const od::DiscoveryData d = od::parser::OnvifDiscoveryResponse(inner);
    ASSERT_EQ(1u, d.types.size());
    EXPECT_EQ("", d.types[0].namespaceUri);
    EXPECT_EQ(1u, d.xaddrs.size());  // a line feed does not separate
    // No body: only RelatesTo.
    const od::DiscoveryData noBody = od::parser::OnvifDiscoveryResponse(
        "<e:Envelope xmlns:e=\"x\"><e:Header><RelatesTo>uuid:" + uuid + "</RelatesTo></e:Header></e:Envelope>");
    EXPECT_EQ(uuid, noBody.relatesTo);
    EXPECT_TRUE(noBody.xaddrs.empty());
}

TEST(WsDiscoveryParser, BadMessagesGiveEmptyRecordsWithShortLogs) {
    kvtest::LogCapture log({"utils"});
    std::string deep;
    for (int i = 0; i < 10000; ++i) deep += "<a>";
    const std::string cases[] = {
        ProbeMatch(kNs, "uuid:x", Match("d", "dn:A", "", "http://a/")).substr(0, 120),
        "not xml",
        deep,
        ProbeMatch(kNs, "uuid:x", std::string(70 * 1024, ' ')),
        "<!DOCTYPE x [<!ENTITY a \"b\">]><x>&a;</x>",
    };
    for (const std::string& text : cases) {
        const od::DiscoveryData d = od::parser::OnvifDiscoveryResponse(text);
        EXPECT_TRUE(d.relatesTo.empty() && d.xaddrs.empty() && d.address.empty());
    }
    EXPECT_EQ(5u, log.Count("Failed to parse SOAP response!"));
    for (const std::string& line : log.Lines()) EXPECT_LT(line.size(), 600u);
}

}  // namespace
