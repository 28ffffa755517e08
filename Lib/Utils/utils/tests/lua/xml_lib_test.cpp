#include <string>

#include <gtest/gtest.h>

#include "lua_test_util.h"

namespace {

class XmlLibTest : public luatest::LuaTest {
protected:
    void SetUp() override {
        LuaTest::SetUp();
        rt->RunString("DATA = '" + luatest::DataDir() + "/'", true);
    }
    // The message of the error the chunk raises, without the position prefix.
    std::string ErrorText(const std::string& source) {
        std::string e = Eval("local ok, e = pcall(function() " + source + " end) return ok and 'no error' or e");
        size_t colon = e.find("]:");
        if (colon != std::string::npos) e = e.substr(e.find(": ", colon) + 2);
        return e;
    }
};

TEST_F(XmlLibTest, GivenSoapReply_WhenParsedAsTree_ThenElementsAreReachedByLocalName) {
    struct Case {
        const char* expr;
        const char* value;
    } cases[] = {
        {"doc['#type'] .. doc['#name']", "document#doc"},
        {"doc.Envelope.Body.GetDeviceInformationResponse.Manufacturer['#text']", "Acme & Sons"},
        {"doc.Envelope.Body.GetDeviceInformationResponse.SerialNumber['#text']", "SN0042"},
        {"doc.Envelope['#attr']['xmlns:tds']", "http://www.onvif.org/ver10/device/wsdl"},
        {"doc.Envelope.Header['#type']", "element"},
        {"tostring(doc.Envelope.Header['#text'])", ""},
    };
    rt->RunString("doc = xml.dom.parseFile(DATA .. 'soap_device_info.xml')", true);
    for (const Case& c : cases) EXPECT_EQ(Eval(std::string("return ") + c.expr), c.value) << c.expr;

    rt->RunString("fault = xml.dom.parseFile(DATA .. 'soap_fault.xml', {stripWhitespace = true})", true);
    EXPECT_EQ(Eval("return fault.Envelope.Body.Fault.Code.Subcode.Value['#text']"), "ter:NotAuthorized");
    EXPECT_EQ(Eval("return fault.Envelope.Body.Fault.Reason.Text['#attr'].lang"), "en");
}

TEST_F(XmlLibTest, GivenSoapReply_WhenParsedByEvents_ThenNamespacesArePassedToHandlers) {
    rt->RunString(R"(
        events = {}
        local function add(...) local t = {} for i = 1, select('#', ...) do t[#t + 1] = tostring((select(i, ...))) end
                                events[#events + 1] = table.concat(t, '|') end
        xml.sax.parseFile(DATA .. 'soap_fault.xml', {
            startElement = function(...) add('start', ...) end,
            attribute = function(...) add('attr', ...) end,
            closeElement = function(...) add('close', ...) end,
            pi = function(...) add('pi', ...) end,
        })
    )",
                  true);
    EXPECT_EQ(Eval("return events[1]"), "pi|xml|version=\"1.0\" encoding=\"UTF-8\"");
    EXPECT_EQ(Eval("return events[2]"), "start|Envelope|http://www.w3.org/2003/05/soap-envelope|env");
    EXPECT_EQ(Eval("return events[3]"), "attr|xmlns:env|http://www.w3.org/2003/05/soap-envelope");
    EXPECT_EQ(Eval("for _, e in ipairs(events) do if e:find('^attr|lang') then return e end end"),
              "attr|lang|en|http://www.w3.org/XML/1998/namespace|xml");
    EXPECT_EQ(Eval("return events[#events]"), "close|Envelope|http://www.w3.org/2003/05/soap-envelope");
}

TEST_F(XmlLibTest, GivenUpnpDescription_WhenParsed_ThenRepeatedChildrenFormArrays) {
    rt->RunString("d = xml.dom.parseFile(DATA .. 'upnp_device.xml').root.device", true);
    EXPECT_EQ(Eval("return d.friendlyName['#text']"), "Garage camera");
    EXPECT_EQ(Eval("return #d.serviceList.service"), "2");
    EXPECT_EQ(Eval("return d.serviceList.service[2].controlURL['#text']"), "/ctl/DP");
    EXPECT_EQ(Eval("return #d.UDN"), "0");

    rt->RunString("r = xml.dom.parseStr('<r><item>1</item><other/><item>2</item></r>').r", true);
    EXPECT_EQ(Eval("return #r.childElems.item .. r.item[2]['#text'] .. #r.other"), "220");
}

TEST_F(XmlLibTest, GivenText_WhenParsed_ThenReferencesWhitespaceAndSegmentsFollowTheRules) {
    struct Case {
        const char* source;
        const char* value;
    } cases[] = {
        {"return xml.dom.parseStr('<a>&#65;&#x41;&lt;&amp;&quot;&apos;&gt;&unknown;</a>').a['#text']",
         "AA<&\"'>&unknown;"},
        {"return xml.dom.parseStr('<a> x <b/> y </a>').a['#text']", " x  y "},
        {"return xml.dom.parseStr('<a> x <b/> y </a>', {stripWhitespace = true}).a['#text']", "xy"},
        {"return xml.dom.parseStr('<a><![CDATA[<raw & text>]]></a>').a['#text']", "<raw & text>"},
        {"return xml.dom.parseStr('<a v=\"1 &amp; 2\"/>').a['#attr'].v", "1 & 2"},
        {"return xml.dom.parseStr('<r/>\\n<!-- after -->\\n')['#name']", "#doc"},
        {"return xml.dom.parseStr('<!DOCTYPE r [<!ENTITY e \"boom\">]><r>&e;</r>').r['#text']", "&e;"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.source), c.value) << c.source;
}

TEST_F(XmlLibTest, GivenMalformedDocuments_WhenParsed_ThenErrorsNameTheProblem) {
    struct Case {
        const char* source;
        const char* error;
    } cases[] = {
        {"xml.dom.parseStr('just text')", "Parsing did not discover any elements"},
        {"xml.dom.parseStr('<a><b></b>')", "Parsing ended with unclosed elements"},
        {"xml.dom.parseStr('<p:a/>')", "Cannot find namespace for prefix p"},
        {"xml.dom.parseStr('<a/><b/>')", "Encountered element 'b' when the document already has a root 'a' element"},
        {"xml.dom.parseStr('<a></b>')", "Received a close element notification for 'b' but was inside a 'a' element"},
        {"xml.dom.parseStr('<a x=1/>')", "Was in an element and couldn't find attributes or the close."},
        {"xml.dom.parseStr('<a x=\"1/>')", "Was in an element and couldn't find attributes or the close."},
        {"xml.dom.parseStr('<a><!-- open')", "Unterminated comment"},
        {"xml.dom.parseFile('/no/such.xml')", "Cannot open /no/such.xml: No such file or directory"},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorText(c.source), c.error) << c.source;
    EXPECT_EQ(Eval("return 1"), "1");
}

TEST_F(XmlLibTest, GivenTrees_WhenWritten_ThenTextFollowsOrderEscapingAndLayout) {
    const std::string decl = "<?xml version=\"1.0\" standalone=\"yes\"?>\n";
    struct Case {
        const char* source;
        std::string text;
    } cases[] = {
        {"return xml.write(xml.dom.parseStr('<a x=\"&quot;\">t<b>1</b><b>2</b></a>'))",
         decl + "<a x=\"&quot;\">t<b>1</b><b>2</b></a>"},
        {"return xml.write(xml.dom.parseStr('<a><e/></a>'), {pretty = true})", decl + "<a>\n    <e/>\n</a>"},
        {"return xml.write(xml.dom.parseStr('<a><b><c>x</c></b></a>'), {pretty = true})",
         decl + "<a>\n    <b>\n        <c>x</c>\n    </b>\n</a>"},
        {"return xml.write(xml.dom.parseStr('<a>&lt;&amp;</a>'), {escape = false})", decl + "<a><&</a>"},
        {"local o = {} xml.write(xml.dom.parseStr('<a/>'), o) return tostring(o.escape)", "true"},
        {"return xml.write({childElems = {}})", decl},
        {"return select(2, xml.escape('a & b')) .. xml.escape('<\"\\'>')", "1&lt;&quot;&apos;&gt;"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.source), c.text) << c.source;
    EXPECT_EQ(ErrorText("xml.write({childElems = {1}})"), "Invalid XML table format");
    EXPECT_EQ(ErrorText("xml.write({childElems = {a = {}, b = {}}})"), "Multiple root elements encountered");

    // A parsed SOAP reply survives a write and a second parse.
    EXPECT_EQ(Eval("local d = xml.dom.parseStr(xml.write(xml.dom.parseFile(DATA .. 'soap_device_info.xml'))) "
                   "return d.Envelope.Body.GetDeviceInformationResponse.Manufacturer['#text']"),
              "Acme & Sons");
}

TEST_F(XmlLibTest, GivenElements_WhenAddedAndRemoved_ThenEntriesSwitchBetweenNodeAndArray) {
    rt->RunString(R"(
        doc = xml.dom.parseStr('<r/>')
        r = doc.r
        first = xml.dom.addElement(r, 'x', 'one')
        second = xml.dom.addElement(r, 'x')
    )",
                  true);
    EXPECT_EQ(Eval("return #r.x .. r.x[1]['#text'] .. '|' .. r.x[2]['#text'] .. '|' .. r.x[2]['#type']"), "2one||");
    EXPECT_EQ(Eval("xml.dom.addElement(r, 'x', 3) return #r.x"), "3");
    EXPECT_EQ(Eval("xml.dom.removeElement(r, r.x[3]) xml.dom.removeElement(r, first) return r.x == second"), "true");
    EXPECT_EQ(Eval("xml.dom.removeElement(r, xml.dom.addElement({childElems = {}}, 'x')) return r.x == second"),
              "true");
    EXPECT_EQ(Eval("xml.dom.removeElement(r, second) return tostring(r.x)"), "nil");
    EXPECT_EQ(Eval("return xml.write(doc)"), "<?xml version=\"1.0\" standalone=\"yes\"?>\n<r/>");
}

}  // namespace
