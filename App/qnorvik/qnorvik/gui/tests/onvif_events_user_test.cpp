// The ONVIF events editor as a user meets it, on the display fixture:
// qnorvik with an ONVIF camera (the simulator), the server stopped; the
// camera's settings, its "Motion detector" tab, "Events": a window titled
// "Events" lists the camera's topics; the event monitor below the list
// grows a row for each notification the camera sends, newest on top, the
// motion alarm's rows green while it is on and red when it is off; a
// double click on the configured entry opens the one-event dialog; its OK
// lists the event, and after the camera dialog's OK "camcored.config"
// holds it. Every step's screenshot is kept.
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include <QTest>
#include <kvtest/display.h>

#include "user_kit.h"

using desktop_test::ClickText;
using desktop_test::Home;
using desktop_test::Letters;
using desktop_test::Qnorvik;
using desktop_test::WaitForText;
using kvtest::Display;
using kvtest::Image;
using kvtest::Rect;

namespace {

// The monitor's row backgrounds: an active event's green and an inactive
// one's red, each in its plain and its alternate shade.
struct Shade {
    uint8_t r, g, b;
};
const Shade kGreens[] = {{0xBD, 0xFB, 0xBD}, {0xCE, 0xFB, 0xCE}};
const Shade kReds[] = {{0xFF, 0xC0, 0xC0}, {0xFF, 0xD1, 0xD1}};

// The screen lines of the area that the shades fill over a third of the
// area's width at least: the lines of the rows painted that way.
template <size_t N>
std::vector<int> LinesOf(const Image& shot, const Rect& area, const Shade (&shades)[N]) {
    std::vector<int> lines;
    for (int y = area.y; y < area.y + area.height; ++y) {
        int filled = 0;
        for (int x = area.x; x < area.x + area.width; ++x) {
            const uint8_t* p = shot.At(x, y);
            for (const Shade& s : shades)
                if (p[0] == s.r && p[1] == s.g && p[2] == s.b) {
                    ++filled;
                    break;
                }
        }
        if (filled * 3 > area.width) lines.push_back(y);
    }
    return lines;
}

size_t Occurrences(const std::string& text, const std::string& word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++n;
    return n;
}

// The notifications the camera delivered so far (its log's "delivered" lines).
int Delivered(const kvtest::OnvifDevice& camera) {
    int n = 0;
    for (const std::string& line : camera.LogLines())
        if (line.find("\"delivered\"") != std::string::npos) ++n;
    return n;
}

}  // namespace

class OnvifEventsUserTest : public QObject {
    Q_OBJECT

private slots:
    void eventsEditorFromTheMotionTab();
};

void OnvifEventsUserTest::eventsEditorFromTheMotionTab() {
    std::string why;
    QVERIFY2(kvtest::RtspServer::Available(&why), why.c_str());
    desktop_test::OnvifCameraWithStream device(R"(, "eventTopics": [
        {"topic": "tns1:VideoSource/MotionAlarm", "source": {"Source": "tt:ReferenceToken"}, "data": {"State": "xs:boolean"}},
        {"topic": "tns1:Device/Trigger/DigitalInput", "source": {"InputToken": "tt:ReferenceToken"},
         "data": {"LogicalState": "xs:boolean"}}])");
    const kvtest::OnvifDevice& camera = device.onvif;
    Display::Options options;
    options.shotPrefix = "onvif-events";
    Display display(options);
    QVERIFY2(display.ok(), display.error().c_str());
    Home home;
    Json::Value config = desktop_test::UserConfig(kvtest::FreeTcpPort(), "t0ken");
    const std::string port = std::to_string(camera.port());
    Json::Value porch(Json::objectValue);
    porch["id"] = 2;
    porch["name"] = "Porch";
    porch["urlHigh"] = device.Stream();
    porch["usePtz"] = false;
    porch["recordType"] = "disable";
    porch["archiveId"] = 0;
    porch["mdType"] = "onvif?source=VideoSource_1&port=" + port;
    porch["customDevInfoType"] = "onvif?port=" + port;
    porch["specificControlPort"] = camera.port();
    porch["useMotionDetector"] = true;
    porch["useCameraMotionDetector"] = true;
    porch["gui"]["desktop"]["manufacturer"] = "<ONVIF>";
    porch["gui"]["desktop"]["user"] = "admin";
    porch["gui"]["desktop"]["password"] = "secret";
    porch["gui"]["desktop"]["showAdvancedSettings"] = true;
    config["cameras"].append(porch);
    home.WriteConfig(config);
    kvtest::Process program(Qnorvik(display, home), home.dir.file("qnorvik.out"));
    const unsigned long window = display.FindWindow("^Koravel Server$", std::chrono::seconds(60));
    QVERIFY2(window != 0, kvtest::ReadFile(home.dir.file("qnorvik.out")).c_str());
    const Rect g = display.Geometry(window);
    QVERIFY(desktop_test::StopFromToolbar(display, home, window));

    // The camera's settings from its menu in the tree.
    const Rect treeArea{g.x, g.y + 90, g.width, 300};
    const Rect item = WaitForText(display, treeArea, "Porch", "tree");
    QVERIFY(item.width > 0);
    QVERIFY(display.Click(item.x + item.width / 2, item.y + item.height / 2, 3));
    // (Below the item: the toolbar has a "Settings" of its own.)
    QVERIFY(ClickText(display, Rect{item.x, item.y + item.height, g.width + 300, 200}, "Settings", "menu"));
    const unsigned long dialog = display.FindWindow("settings$", std::chrono::seconds(30));
    QVERIFY(dialog != 0);
    Rect d = display.Geometry(dialog);
    // Update first: the camera's description names its own detector.
    QVERIFY(ClickText(display, d, "Update", "dialog"));
    QVERIFY(kvtest::WaitUntil([&] { return camera.CountOps("GetCapabilities") >= 1; }, std::chrono::seconds(30)));
    QVERIFY(ClickText(display, Rect{d.x, d.y, d.width, 120}, "Motion", "dialog-updated"));
    // The software detector's row shows once the update named a detector;
    // "Events" sits at its right end.
    const Rect software = WaitForText(display, d, "software", "motion-tab");
    QVERIFY(software.width > 0);
    QVERIFY(display.Click(d.x + d.width - 62, software.y + software.height / 2));
    const unsigned long events = display.FindWindow("^Events$", std::chrono::seconds(30));
    QVERIFY(events != 0);
    const Rect e = display.Geometry(events);

    // The automatic query's result: the default entry listed; the camera's
    // topics offered in the search box (Control+Space).
    const Rect entry = WaitForText(display, e, "MotionAlarm", "events");
    QVERIFY(entry.width > 0);

    // The monitor, started by that result, below the list: its rows start
    // under its header's bottom line and end above its scroll bar and the
    // window's buttons.
    const Rect header = WaitForText(display, Rect{e.x, e.y + e.height / 2, e.width, e.height / 2}, "Operation",
                                    "monitor-header");
    QVERIFY(header.width > 0);
    // (The header's lines, above and below it, are the lines near its text
    // that are dark across the view.)
    const Image headerShot = display.Screenshot("monitor-header-line");
    int rowsTop = 0;
    for (int y = header.y; y < header.y + header.height + 20; ++y) {
        int dark = 0;
        for (int x = e.x + 20; x < e.x + e.width - 20; ++x) dark += headerShot.At(x, y)[1] < 200 ? 1 : 0;
        if (dark * 10 > (e.width - 40) * 9) rowsTop = y + 1;
    }
    QVERIFY(rowsTop > 0);
    const Rect table{e.x + 12, rowsTop, e.width - 24, e.y + e.height - 64 - rowsTop};
    QVERIFY(table.height > 40);
    QVERIFY(kvtest::WaitUntil([&] { return camera.CountOps("CreatePullPointSubscription") >= 1; },
                              std::chrono::seconds(30)));
    // The alarm goes on: one green row.
    camera.Notify(R"([{"topic": "tns1:VideoSource/MotionAlarm", "source": {"Source": "VS_1"},
                       "data": {"State": "true"}}])");
    QVERIFY2(kvtest::WaitUntil([&] { return Delivered(camera) >= 1; }, std::chrono::seconds(30)),
             camera.Output().c_str());
    // New screenshots until the rows read the alarm's topic `alarms` times
    // and the input's once or not at all.
    const auto readRows = [&](const std::string& shot, int alarms, bool input, Image& image, std::string& text) {
        return kvtest::WaitUntil(
            [&] {
                image = display.Screenshot(shot);
                text = Letters(display.Ocr(image, table, shot + "-text"));
                return Occurrences(text, "videosourcemotionalarm") == size_t(alarms) &&
                       (text.find("devicetriggerdigitalinput") != std::string::npos) == input;
            },
            std::chrono::seconds(20), std::chrono::milliseconds(200));
    };
    Image first;
    std::string firstText;
    QVERIFY2(readRows("monitor-one", 1, false, first, firstText), firstText.c_str());
    QVERIFY(!LinesOf(first, table, kGreens).empty());
    QVERIFY(LinesOf(first, table, kReds).empty());
    // Seconds later it goes off, and a digital input (no event of the
    // camera's list) changes: two rows more on top, the alarm's red, the
    // input's unpainted.
    camera.Notify(R"([{"topic": "tns1:VideoSource/MotionAlarm", "source": {"Source": "VS_1"},
                       "data": {"State": "false"}, "afterMs": 2000},
                      {"topic": "tns1:Device/Trigger/DigitalInput", "source": {"InputToken": "DI_1"},
                       "data": {"LogicalState": "true"}, "afterMs": 2000}])");
    QVERIFY2(kvtest::WaitUntil([&] { return Delivered(camera) >= 3; }, std::chrono::seconds(30)),
             camera.Output().c_str());
    Image second;
    std::string secondText;
    QVERIFY2(readRows("monitor-three", 2, true, second, secondText), secondText.c_str());
    QVERIFY(Display::Difference(first, second, table) > 0.02);
    // Newest first: the input's row, the red row, the green row.
    const std::vector<int> green = LinesOf(second, table, kGreens);
    const std::vector<int> red = LinesOf(second, table, kReds);
    QVERIFY(!green.empty() && !red.empty());
    QVERIFY2(red.back() < green.front(), (std::to_string(red.back()) + " " + std::to_string(green.front())).c_str());
    QVERIFY(red.front() > table.y + 10);  // a row above it, in neither colour
    QVERIFY(secondText.find("devicetriggerdigitalinput") < secondText.find("videosourcemotionalarm"));

    QVERIFY(display.Key(events, "ctrl+space"));
    std::string offered;
    // Above the monitor, whose rows name the same topics.
    const Rect above{e.x, e.y, e.width, header.y - e.y - 40};
    QVERIFY2(kvtest::WaitUntil(
                 [&] {
                     offered = Letters(display.Ocr(display.Screenshot("topics"), above, "topics-text"));
                     return offered.find("devicetriggerdigitalinput") != std::string::npos &&
                            offered.find("videosourcemotionalarm") != std::string::npos;
                 },
                 std::chrono::seconds(20), std::chrono::milliseconds(300)),
             offered.c_str());
    QVERIFY(display.Key(events, "Escape"));  // closes the completions, not the window

    // A double click on the entry: the one-event dialog; a new name and OK.
    QVERIFY(display.Click(entry.x + entry.width / 2, entry.y + entry.height / 2, 1, true));
    const unsigned long settings = display.FindWindow("^ONVIF event settings$", std::chrono::seconds(20));
    QVERIFY(settings != 0);
    const Rect s = display.Geometry(settings);
    const Rect nameLabel = WaitForText(display, s, "Name", "event-settings");
    QVERIFY(nameLabel.width > 0);
    QVERIFY(display.Click(s.x + s.width * 2 / 3, nameLabel.y + nameLabel.height / 2));
    QVERIFY(display.Key(settings, "ctrl+a"));
    QVERIFY(display.Type(settings, "Porch motion"));
    display.Screenshot("event-settings-typed");
    QVERIFY(display.Key(settings, "Return"));  // OK is the default button
    QVERIFY(kvtest::WaitUntil([&] { return !display.IsMapped(settings); }, std::chrono::seconds(20)));
    QVERIFY(WaitForText(display, e, "Porch motion", "events-renamed").width > 0);
    // Return is no OK here: the button box's OK, at the window's lower right.
    QVERIFY(display.Click(e.x + e.width - 137, e.y + e.height - 23));
    QVERIFY(kvtest::WaitUntil([&] { return !display.IsMapped(events); }, std::chrono::seconds(20)));
    // The camera dialog's OK: Return in its name field.
    const Rect name = WaitForText(display, Rect{d.x, d.y, d.width, 60}, "Name", "dialog-back");
    QVERIFY(name.width > 0);
    QVERIFY(display.Click(d.x + d.width / 2, name.y + name.height / 2));
    QVERIFY(display.Key(dialog, "Return"));

    Json::Value saved;
    QVERIFY2(kvtest::WaitUntil(
                 [&] {
                     saved = home.Config();
                     for (const Json::Value& c : saved["cameras"])
                         if (c["id"].asInt() == 2 && c["onvif"].size() == 1 &&
                             c["onvif"][0]["name"].asString() == "Porch motion")
                             return true;
                     return false;
                 },
                 std::chrono::seconds(30), std::chrono::milliseconds(200)),
             saved.toStyledString().c_str());
    for (const Json::Value& c : saved["cameras"]) {
        if (c["id"].asInt() != 2) continue;
        const Json::Value& ev = c["onvif"][0];
        QCOMPARE(ev["topic"].asString(), std::string("VideoSource/MotionAlarm"));
        QCOMPARE(ev["data"]["name"].asString(), std::string("State"));
        QCOMPARE(ev["data"]["activeValue"].asString(), std::string("true"));
        QCOMPARE(ev["use"].asString(), std::string("true"));
    }
    QCOMPARE(program.Stop(SIGTERM, std::chrono::seconds(40)), 0);
}

QTEST_MAIN(OnvifEventsUserTest)
#include "onvif_events_user_test.moc"
