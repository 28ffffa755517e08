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
