// The PTZ service requests: their exact elements, and every envelope read by
// lxml (names checked by namespace URI) and xmllint.
#include <cmath>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>

#include "onvif_utils/ptz/ptz_requests.h"

namespace {

namespace pr = onvif_utils::ptz::request;
using onvif_utils::ptz::PtzVector;
using onvif_utils::ptz::PtzVector1D;
using onvif_utils::ptz::PtzVector2D;

const char kSchema[] = "xmlns=\"http://www.onvif.org/ver10/schema\"";

std::string Body(const onvif_utils::OnvifRequest& r) {
    const size_t start = r.envelope.find('>', r.envelope.find("<s:Body")) + 1;
    return r.envelope.substr(start, r.envelope.find("</s:Body>") - start);
}

PtzVector PanTilt(double x, double y, const std::string& space = "") {
    PtzVector v;
    PtzVector2D p;
    p.x = x;
    p.y = y;
    p.space = space;
    v.panTilt = p;
    return v;
}

TEST(PtzRequests, ElementsAsTheServiceReadsThem) {
    const onvif_utils::UserData user;
    const std::string ns = "xmlns=\"http://www.onvif.org/ver20/ptz/wsdl\"";
    const onvif_utils::OnvifRequest move = pr::ContinuousMove(user, "profile_1", PanTilt(0.5, 0), 0);
    EXPECT_EQ("http://www.onvif.org/ver20/ptz/wsdl/ContinuousMove", move.action);
    EXPECT_EQ("<ContinuousMove " + ns + "><ProfileToken>profile_1</ProfileToken><Velocity><PanTilt " + kSchema +
                  " x=\"0.5\" y=\"0\" /></Velocity></ContinuousMove>",
              Body(move));
    EXPECT_NE(std::string::npos,
              Body(pr::ContinuousMove(user, "p", PanTilt(0, 0), 250)).find("<Timeout>PT0.25S</Timeout>"));
    PtzVector both = PanTilt(1.0, -0.3333333, "http://s/<pt>");
    PtzVector1D z;
    z.x = 0.00001;
    both.zoom = z;
    EXPECT_EQ("<RelativeMove " + ns + "><ProfileToken>a&amp;b</ProfileToken><Translation><PanTilt " + kSchema +
                  " x=\"1\" y=\"-0.333333\" space=\"http://s/&lt;pt&gt;\"/><Zoom " + kSchema +
                  " x=\"1e-05\" /></Translation><Speed/></RelativeMove>",
              Body(pr::RelativeMove(user, "a&b", both, PtzVector())));
    EXPECT_EQ(std::string::npos, Body(pr::RelativeMove(user, "p", PtzVector(), boost::none)).find("Speed"));
    EXPECT_NE(std::string::npos, Body(pr::RelativeMove(user, "p", PtzVector(), boost::none)).find("<Translation/>"));
    EXPECT_EQ("<Stop " + ns + "><ProfileToken>p</ProfileToken><PanTilt>false</PanTilt><Zoom>true</Zoom></Stop>",
              Body(pr::Stop(user, "p", false, true)));
    EXPECT_EQ("<GetNodes " + ns + "/>", Body(pr::GetNodes(user)));
    EXPECT_EQ("<GetServiceCapabilities " + ns + "/>", Body(pr::GetServiceCapabilities(user)));
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_THROW(pr::ContinuousMove(user, "p", PanTilt(bad, 0), 0), std::invalid_argument);
}

TEST(PtzRequests, EveryEnvelopeIsWellFormedWithItsOperationInThePtzNamespace) {
    onvif_utils::UserData user;
    user.user = "admin";
    user.password = "pass";
    PtzVector v = PanTilt(0.1, 0.2, "space");
    const std::pair<const char*, onvif_utils::OnvifRequest> all[] = {
        {"GetServiceCapabilities", pr::GetServiceCapabilities(user)},
        {"GetStatus", pr::GetStatus(user, "p\"1")},
        {"GetNode", pr::GetNode(user, "<node>")},
        {"GetNodes", pr::GetNodes(user)},
        {"RelativeMove", pr::RelativeMove(user, "p", v, v)},
        {"ContinuousMove", pr::ContinuousMove(user, "p", v, 1500)},
        {"Stop", pr::Stop(user, "p", true, true)},
        {"GotoHomePosition", pr::GotoHomePosition(user, "p")},
    };
    kvtest::TempDir dir;
    std::string script =
        "import sys\nfrom lxml import etree\n"
        "S='{http://www.w3.org/2003/05/soap-envelope}'\nP='{http://www.onvif.org/ver20/ptz/wsdl}'\n"
        "for path, op in zip(sys.argv[1::2], sys.argv[2::2]):\n"
        "    root = etree.parse(path).getroot()\n"
        "    assert root.tag == S + 'Envelope', path\n"
        "    body = root.find(S + 'Body')\n"
        "    assert body[0].tag == P + op, (path, body[0].tag)\n"
        "    for e in body[0].iter():\n"
        "        assert e.tag.startswith(P) or e.tag.startswith('{http://www.onvif.org/ver10/schema}'), e.tag\n"
        "print('ok')\n";
    std::vector<std::string> argv = {kvtest::DebianPython(), "-c", script};
    int i = 0;
    for (const auto& r : all) {
        const std::string path = dir.file("r" + std::to_string(i++) + ".xml");
        std::ofstream(path) << r.second.envelope;
        argv.push_back(path);
        argv.push_back(r.first);
        std::string lint;
        EXPECT_EQ(0, kvtest::Run({kvtest::FindProgram("xmllint"), "--noout", path}, &lint)) << r.first << lint;
    }
    std::string out;
    EXPECT_EQ(0, kvtest::Run(argv, &out)) << out;
    EXPECT_NE(std::string::npos, out.find("ok")) << out;
}

}  // namespace

#include "onvif_utils/ptz/PtzResponseParsers.h"
#include "onvif_utils/relay_outputs.h"
#include <kvtest/log_capture.h>

namespace {

namespace pp = onvif_utils::ptz::parser;

// An answer in one of three prefix styles: "tptz"/"tt", other prefixes, or
// default namespaces only.
std::string Answer(const std::string& body, int style) {
    std::string b = body;
    const char* ptz[] = {"tptz:", "p:", ""};
    const char* tt[] = {"tt:", "sch:", ""};
    for (const auto& pair : {std::make_pair(std::string("P:"), std::string(ptz[style])),
                             std::make_pair(std::string("T:"), std::string(tt[style]))}) {
        for (size_t at = b.find(pair.first); at != std::string::npos; at = b.find(pair.first, at + pair.second.size()))
            b.replace(at, pair.first.size(), pair.second);
    }
    const std::string decl = style == 2 ? "" : std::string(" xmlns:") + (style ? "p" : "tptz") +
                                               "=\"http://www.onvif.org/ver20/ptz/wsdl\" xmlns:" +
                                               (style ? "sch" : "tt") + "=\"http://www.onvif.org/ver10/schema\"";
    return "<?xml version=\"1.0\"?><env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\"" + decl +
           "><env:Body>" + b + "</env:Body></env:Envelope>";
}

std::string Space(const std::string& name, bool y = true, const std::string& min = "-1") {
    return "<T:" + name + "><T:URI>http://www.onvif.org/ver10/tptz/" + name + "</T:URI><T:XRange><T:Min>" + min +
           "</T:Min><T:Max>1</T:Max></T:XRange>" +
           (y ? "<T:YRange><T:Min>-1</T:Min><T:Max>1</T:Max></T:YRange>" : "") + "</T:" + name + ">";
}

std::string Node(const std::string& token, const std::string& extra = "", bool home = true,
                 const std::string& velocity = Space("ContinuousPanTiltVelocitySpace")) {
    return "<P:PTZNode token=\"" + token + "\" FixedHomePosition=\"true\"><T:Name>" + token +
           "</T:Name><T:SupportedPTZSpaces>" + velocity + Space("ContinuousZoomVelocitySpace", false) +
           "</T:SupportedPTZSpaces><T:MaximumNumberOfPresets>16</T:MaximumNumberOfPresets>" +
           (home ? "<T:HomeSupported>true</T:HomeSupported>" : "") + extra + "</P:PTZNode>";
}

TEST(PtzParsers, NodesInEveryPrefixStyle) {
    for (int style = 0; style < 3; ++style) {
        const auto node = pp::GetNodeResponse(Answer("<P:GetNodeResponse>" + Node("n1") + "</P:GetNodeResponse>", style));
        ASSERT_TRUE(node) << style;
        EXPECT_EQ("n1", node->token);
        EXPECT_TRUE(node->fixedHomePosition);
        EXPECT_TRUE(node->homeSupported);
        EXPECT_EQ(16, node->maximumNumberOfPresets);
        ASSERT_TRUE(node->spaces.continuousPanTiltVelocitySpace);
        EXPECT_EQ(-1, node->spaces.continuousPanTiltVelocitySpace->yRange.min);
        ASSERT_TRUE(node->spaces.continuousZoomVelocitySpace);
        EXPECT_FALSE(node->spaces.absolutePanTiltPositionSpace);

        const auto nodes = pp::GetNodesResponse(Answer("<P:GetNodesResponse>" + Node("b") + Node("a") +
                                                           Node("b", "<T:Extension/>") + Node("c", "", false) +
                                                           "</P:GetNodesResponse>",
                                                       style));
        ASSERT_EQ(2u, nodes.size()) << style;
        EXPECT_EQ("a", nodes.begin()->token);
    }
    // A velocity space without its YRange is absent; the node stays.
    const auto noY = pp::GetNodeResponse(Answer(
        "<P:GetNodeResponse>" + Node("n", "", true, Space("ContinuousPanTiltVelocitySpace", false)) +
            "</P:GetNodeResponse>",
        0));
    ASSERT_TRUE(noY);
    EXPECT_FALSE(noY->spaces.continuousPanTiltVelocitySpace);
    // A Min that is no number: logged, absent; GetNodes keeps the nodes before it.
    kvtest::LogCapture log({"utils"});
    const std::string badMin = Node("z", "", true, Space("ContinuousPanTiltVelocitySpace", true, "abc"));
    EXPECT_FALSE(pp::GetNodeResponse(Answer("<P:GetNodeResponse>" + badMin + "</P:GetNodeResponse>", 0)));
    EXPECT_EQ(1u, pp::GetNodesResponse(Answer("<P:GetNodesResponse>" + Node("a") + badMin + Node("b") +
                                                  "</P:GetNodesResponse>",
                                              0))
                      .size());
    EXPECT_EQ(2u, log.Count("Failed to parse SOAP response!"));
    // Not XML, or a fault.
    EXPECT_FALSE(pp::GetNodeResponse("not xml"));
    EXPECT_TRUE(pp::GetNodesResponse("not xml").empty());
    EXPECT_THROW(pp::GetStatusResponse("not xml"), std::runtime_error);
    const std::string fault = Answer("<env:Fault><env:Code><env:Value>env:Sender</env:Value></env:Code></env:Fault>", 0);
    EXPECT_FALSE(pp::GetNodeResponse(fault));
    EXPECT_FALSE(pp::GetStatusResponse(fault));
    EXPECT_FALSE(pp::GetServiceCapabilitiesResponse(fault).eFlip);
}

TEST(PtzParsers, CapabilitiesAndStatus) {
    const auto caps = pp::GetServiceCapabilitiesResponse(Answer(
        "<P:GetServiceCapabilitiesResponse><P:Capabilities EFlip=\"true\" Reverse=\"0\" MoveStatus=\"1\" "
        "StatusPosition=\"false\"/></P:GetServiceCapabilitiesResponse>",
        1));
    EXPECT_TRUE(caps.eFlip);
    EXPECT_FALSE(caps.reverse);
    EXPECT_TRUE(caps.moveStatus);
    const auto capital = pp::GetServiceCapabilitiesResponse(Answer(
        "<P:GetServiceCapabilitiesResponse><P:Capabilities MoveStatus=\"1\" EFlip=\"True\"/>"
        "</P:GetServiceCapabilitiesResponse>",
        0));
    EXPECT_FALSE(capital.eFlip || capital.moveStatus);

    for (int style = 0; style < 3; ++style) {
        const auto status = pp::GetStatusResponse(Answer(
            "<P:GetStatusResponse><P:PTZStatus><T:Position><T:PanTilt x=\"0.5\" y=\"-0.25\" space=\"s\"/>"
            "<T:Zoom x=\"0.1\"/></T:Position><T:MoveStatus><T:PanTilt>MOVING</T:PanTilt><T:Zoom>idle</T:Zoom>"
            "</T:MoveStatus><T:UtcTime>2026-01-02T03:04:05Z</T:UtcTime></P:PTZStatus></P:GetStatusResponse>",
            style));
        ASSERT_TRUE(status && status->position && status->position->panTilt) << style;
        EXPECT_EQ(-0.25, status->position->panTilt->y);
        EXPECT_EQ("s", status->position->panTilt->space);
        EXPECT_EQ(0.1, status->position->zoom->x);
        EXPECT_EQ(onvif_utils::ptz::Moving, *status->moveStatus->panTilt);
        EXPECT_FALSE(status->moveStatus->zoom);
        EXPECT_EQ("2026-01-02T03:04:05Z", status->utcTime);
    }
    const auto noY = pp::GetStatusResponse(Answer(
        "<P:GetStatusResponse><P:PTZStatus><T:Position><T:PanTilt x=\"0.5\"/></T:Position></P:PTZStatus>"
        "</P:GetStatusResponse>",
        0));
    ASSERT_TRUE(noY && noY->position);
    EXPECT_FALSE(noY->position->panTilt);
}

TEST(RelayOutputSettings, ModesAsOnvifSpellsThemAndValuesEscaped) {
    onvif_utils::relay_outputs::Properties p;
    p.token = "r<1>";
    p.mode = "monostable";
    p.idleState = "OPEN";
    p.delayTime = 90;
    const std::string e = onvif_utils::relay_outputs::request::SetRelayOutputSettings(onvif_utils::UserData(), p).envelope;
    EXPECT_NE(std::string::npos, e.find("<RelayOutputToken>r&lt;1&gt;</RelayOutputToken>"));
    EXPECT_NE(std::string::npos, e.find(">Monostable</Mode>"));
    EXPECT_NE(std::string::npos, e.find(">PT1M30S</DelayTime>"));
    EXPECT_NE(std::string::npos, e.find(">open</IdleState>"));
    p.delayTime = 0;
    p.mode = "x</Mode>";
    const std::string zero = onvif_utils::relay_outputs::request::SetRelayOutputSettings(onvif_utils::UserData(), p).envelope;
    EXPECT_NE(std::string::npos, zero.find("<DelayTime xmlns=\"http://www.onvif.org/ver10/schema\"/>"));
    EXPECT_NE(std::string::npos, zero.find(">x&lt;/Mode&gt;</Mode>"));
}

}  // namespace

#include <kvtest/onvif_device.h>

#include "onvif_utils/onvif_transport.h"

namespace {

// The requests sent to the camera simulator's PTZ service, in every prefix
// style it answers in, and its answers read back.
TEST(PtzWithCamera, NodeMoveStopHomeAndStatus) {
    kvtest::OnvifDevice camera(R"({"users": {"admin": "pw"},
        "ptz": {"nodes": [{"token": "PTZNode_1", "name": "Dome"}, {"token": "PTZNode_2", "home": false}]}})");
    onvif_utils::UserData user;
    user.user = "admin";
    user.password = "pw";
    const std::string url = camera.Url();
    for (const char* style : {"std", "alt", "bare"}) {
        camera.SetMode(std::string(R"({"style": ")") + style + "\"}");
        const auto node =
            pp::GetNodeResponse(onvif_utils::SendRequestAndGetAnswer(url, pr::GetNode(user, "PTZNode_1"), 5000, "t"));
        ASSERT_TRUE(node) << style;
        EXPECT_EQ("Dome", node->name);
        EXPECT_TRUE(node->homeSupported);
        ASSERT_TRUE(node->spaces.continuousPanTiltVelocitySpace);
        EXPECT_EQ(1, node->spaces.continuousPanTiltVelocitySpace->xRange.max);
        const auto nodes = pp::GetNodesResponse(onvif_utils::SendRequestAndGetAnswer(url, pr::GetNodes(user), 5000, "t"));
        EXPECT_EQ(2u, nodes.size()) << style;
        EXPECT_TRUE(pp::GetServiceCapabilitiesResponse(
                        onvif_utils::SendRequestAndGetAnswer(url, pr::GetServiceCapabilities(user), 5000, "t"))
                        .moveStatus);
    }
    EXPECT_EQ(200, onvif_utils::SendRequest(url, pr::ContinuousMove(user, "Profile_1", PanTilt(0.5, -0.25), 0), 5000)
                       .second);
    auto status = pp::GetStatusResponse(onvif_utils::SendRequestAndGetAnswer(url, pr::GetStatus(user, "Profile_1"), 5000, "t"));
    ASSERT_TRUE(status && status->moveStatus && status->moveStatus->panTilt);
    EXPECT_EQ(onvif_utils::ptz::Moving, *status->moveStatus->panTilt);
    EXPECT_EQ(200, onvif_utils::SendRequest(url, pr::Stop(user, "Profile_1", true, true), 5000).second);
    EXPECT_EQ(200, onvif_utils::SendRequest(url, pr::GotoHomePosition(user, "Profile_1"), 5000).second);
    status = pp::GetStatusResponse(onvif_utils::SendRequestAndGetAnswer(url, pr::GetStatus(user, "Profile_1"), 5000, "t"));
    ASSERT_TRUE(status && status->position && status->position->panTilt);
    EXPECT_EQ(onvif_utils::ptz::Idle, *status->moveStatus->panTilt);
    // The camera saw the velocity as sent, and an unknown node is a fault.
    bool sawMove = false;
    for (const std::string& line : camera.LogLines())
        sawMove |= line.find("\"ptz\": \"ContinuousMove\"") != std::string::npos &&
                   line.find("\"PanTilt\": {\"x\": 0.5, \"y\": -0.25}") != std::string::npos;
    EXPECT_TRUE(sawMove);
    EXPECT_EQ(400, onvif_utils::SendRequest(url, pr::GetNode(user, "nope"), 5000).second);
}

}  // namespace
