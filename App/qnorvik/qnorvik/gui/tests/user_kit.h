// What the user tests on the display fixture share: qnorvik started on the
// display with the test's home, a camera entry of the configuration, the
// letters of what text recognition read, and a click on a phrase once it is
// read on the screen.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <QTest>
#include <kvtest/display.h>

#include "desktop_kit.h"

// A check that fails keeps the whole screen of the display too
// (desktop_kit.h).
namespace desktop_test {
inline const bool kScreenOfTheDisplayKept = (AddScreenKeeper(&kvtest::Display::KeepScreensAtFailure), true);
}  // namespace desktop_test

namespace desktop_test {

inline std::vector<std::string> Qnorvik(const kvtest::Display& display, const Home& home,
                                        const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> argv = prefix;
    argv.push_back("env");
    for (const std::string& e : home.Env()) argv.push_back(e);
    argv.push_back(QNORVIK_BIN);
    return display.Command(argv);
}

// A camera entry of camcored.config: not recorded, without PTZ.
inline Json::Value CameraEntry(int id, const std::string& name, const std::string& url) {
    Json::Value c(Json::objectValue);
    c["id"] = id;
    c["name"] = name;
    c["urlHigh"] = url;
    c["usePtz"] = false;
    c["recordType"] = "disable";
    return c;
}

// Letters and digits in lower case: what text recognition reads of words
// is compared without its spacing and stray marks.
inline std::string Letters(const std::string& text) {
    std::string out;
    for (char c : text)
        if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Where the phrase is read in the area of a new screenshot, waiting up to
// 20 s; width 0 when it never is.
inline kvtest::Rect WaitForText(const kvtest::Display& display, const kvtest::Rect& area, const std::string& phrase,
                                const std::string& shot) {
    kvtest::Rect at;
    kvtest::WaitUntil(
        [&] {
            at = display.FindText(display.Screenshot(shot), area, phrase, shot + "-text");
            return at.width > 0;
        },
        std::chrono::seconds(20), std::chrono::milliseconds(200));
    return at;
}

// Clicks the phrase once it is read in the area of a new screenshot.
inline bool ClickText(const kvtest::Display& display, const kvtest::Rect& area, const std::string& phrase,
                      const std::string& shot, int button = 1, bool doubleClick = false) {
    const kvtest::Rect at = WaitForText(display, area, phrase, shot);
    return at.width > 0 && display.Click(at.x + at.width / 2, at.y + at.height / 2, button, doubleClick);
}

// A box titled "Koravel Server" that the window opened (a question), up to
// timeout; 0 when none showed.
inline unsigned long WaitForBox(const kvtest::Display& display, unsigned long window,
                                std::chrono::seconds timeout = std::chrono::seconds(30)) {
    unsigned long box = 0;
    kvtest::WaitUntil(
        [&] {
            for (unsigned long w : display.Windows("^Koravel Server$"))
                if (w != window && display.IsMapped(w)) box = w;
            return box != 0;
        },
        timeout);
    return box;
}

// The first run's new configuration, walked with the keyboard from the
// setup wizard's welcome page to Finish: the account page gets the e-mail
// and the location, the camera list page goes on with nothing ticked (Yes
// to its question), the archive page keeps its default, and Finish goes
// without "Sign in to your Koravel account" (no browser from a test).
// reached(title) is called on each page once its title is read, and what
// it returns (empty: nothing) ends the walk as its failure; the walk's own
// failures are named the same way.
inline std::string WalkNewConfiguration(const kvtest::Display& display, unsigned long wizard, const std::string& email,
                                        const std::string& location,
                                        const std::function<std::string(const std::string&)>& reached = {}) {
    const kvtest::Rect g = display.Geometry(wizard);
    const kvtest::Rect header{g.x, g.y, g.width, 130};
    auto page = [&](const char* title, const char* shot) -> std::string {
        if (WaitForText(display, header, title, shot).width == 0) return std::string("no page \"") + title + "\"";
        return reached ? reached(title) : std::string();
    };
    // The next page's title read, up to 30 s, with Yes to every box titled
    // boxTitle (other than the wizard) that asks meanwhile.
    auto pageAfterYes = [&](const char* boxTitle, const char* title, const char* shot) -> std::string {
        if (!kvtest::WaitUntil(
                [&] {
                    for (unsigned long question : display.Windows(boxTitle))
                        if (question != wizard && display.IsMapped(question)) {
                            display.Screenshot(std::string(shot) + "-question");
                            display.Key(question, "alt+y");
                        }
                    return display.FindText(display.Screenshot(shot), header, title, std::string(shot) + "-text")
                               .width > 0;
                },
                std::chrono::seconds(30), std::chrono::milliseconds(300)))
            return std::string("no page \"") + title + "\"";
        return reached ? reached(title) : std::string();
    };
    std::string failed;
    if (WaitForText(display, g, "cloud video monitoring service", "welcome").width == 0) return "no welcome page";
    display.Key(wizard, "Return");
    if (!(failed = page("Choose setup option", "master")).empty()) return failed;
    display.Key(wizard, "Return");  // New configuration
    if (!(failed = page("Your Koravel account", "account")).empty()) return failed;
    display.Type(wizard, email);
    display.Key(wizard, "Tab");
    display.Type(wizard, location);
    display.Screenshot("account-filled");
    display.Key(wizard, "Return");
    if (!(failed = page("Connect your cameras", "check-cameras")).empty()) return failed;
    display.Key(wizard, "Return");
    if (!(failed = page("Cameras", "cameras")).empty()) return failed;
    // The search ends with what it found, or with nothing.
    if (!kvtest::WaitUntil(
            [&] {
                const kvtest::Image shot = display.Screenshot("cameras-searched");
                return display.FindText(shot, g, "detected automatically", "cameras-found").width > 0 ||
                       display.FindText(shot, g, "No devices could be found", "cameras-none").width > 0;
            },
            std::chrono::seconds(60), std::chrono::milliseconds(500)))
        return "the camera search did not end";
    display.Key(wizard, "alt+n");  // Return would press the focused "Search again"
    // With nothing ticked the page may ask first; Yes goes on.
    if (!(failed = pageAfterYes("^Warning$", "Archive settings", "archive")).empty()) return failed;
    display.Key(wizard, "Return");
    // On a disk with less room than the default size the page asks whether
    // to apply the settings anyway; Yes goes on (nothing is recorded here).
    if (!(failed = pageAfterYes("^Koravel Server$", "Installation completed", "finish")).empty()) return failed;
    if (!ClickText(display, g, "Sign in to your Koravel account", "finish-sign-in"))
        return "no \"Sign in to your Koravel account\" on the last page";
    display.Screenshot("finish-unticked");
    display.Key(wizard, "Return");
    return std::string();
}

// Where the status bar of the window (at g on the screen) is drawn in the
// screenshot: below the line that ends the window's central area (the
// first pixel up the window's left margin, which the status icon leaves
// free, that differs from the bar's own background) to the window's
// bottom. A status that wraps makes the bar taller.
inline kvtest::Rect StatusArea(const kvtest::Image& screen, const kvtest::Rect& g) {
    const int x = g.x + 2, bottom = g.y + g.height - 3;
    const uint8_t* bar = screen.At(x, bottom);
    int rows = 32;  // one line's bar where no edge is seen
    for (int y = bottom; y >= std::max(g.y, bottom - 200); --y) {
        const uint8_t* p = screen.At(x, y);
        if (std::abs(p[0] - bar[0]) > 24 || std::abs(p[1] - bar[1]) > 24 || std::abs(p[2] - bar[2]) > 24) {
            // Less than a line of text: not the bar's edge (a window not
            // drawn yet).
            if (g.y + g.height - 1 - y >= 24) rows = g.y + g.height - 1 - y;
            break;
        }
    }
    return kvtest::Rect{g.x, g.y + g.height - rows, g.width, rows};
}

// The same from a quick grab of the window (a few ms, for a state that
// lasts a moment), in screen coordinates.
inline kvtest::Rect StatusArea(const kvtest::Display& display, const kvtest::Rect& g) {
    kvtest::Rect area = StatusArea(display.Grab(g), kvtest::Rect{0, 0, g.width, g.height});
    area.x += g.x;
    area.y += g.y;
    return area;
}

// The window's status bar reads the word (text recognition of the bar in a
// new screenshot every half second, up to 60 s).
inline bool StatusReads(const kvtest::Display& display, unsigned long window, const std::string& word,
                        const std::string& shot) {
    return kvtest::WaitUntil(
        [&] {
            const kvtest::Image screen = display.Screenshot(shot);
            return display.Ocr(screen, StatusArea(screen, display.Geometry(window)), shot + "-text").find(word) !=
                   std::string::npos;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(500));
}

// A moving picture fills the area: two screenshots a second apart differ,
// and not only in the middle where the wait animation turns; the picture
// holds detail and is not black. Tried for up to 60 s (the stream starts).
inline bool PictureMoves(const kvtest::Display& display, const kvtest::Rect& area, const std::string& shot) {
    const kvtest::Rect middle{area.x + area.width / 2 - 60, area.y + area.height / 2 - 60, 120, 120};
    const auto lit = [&](const kvtest::Image& image) {
        int bright = 0;
        for (int y = area.y; y < area.y + area.height; ++y)
            for (int x = area.x; x < area.x + area.width; ++x) {
                const uint8_t* p = image.At(x, y);
                if (p[0] > 80 || p[1] > 80 || p[2] > 80) ++bright;
            }
        return double(bright) / (double(area.width) * area.height) > 0.005;
    };
    const auto outsideMiddle = [&](const kvtest::Image& a, const kvtest::Image& b) {
        const kvtest::Rect above{area.x, area.y, area.width, middle.y - area.y};
        const kvtest::Rect below{area.x, middle.y + middle.height, area.width,
                                 area.y + area.height - middle.y - middle.height};
        return kvtest::Display::Difference(a, b, above) > 0.001 || kvtest::Display::Difference(a, b, below) > 0.001;
    };
    return kvtest::WaitUntil(
        [&] {
            const kvtest::Image before = display.Screenshot(shot + "-1");
            // The second a second later: the time between is what is looked at.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const kvtest::Image after = display.Screenshot(shot + "-2");
            return kvtest::Display::HasDetail(after, area, 4) && lit(before) && lit(after) &&
                   kvtest::Display::Difference(before, after, area) > 0.002 && outsideMiddle(before, after);
        },
        std::chrono::seconds(60), std::chrono::milliseconds(200));
}

// The bytes in the work directory's archive folder grow within the time.
inline bool ArchiveGrows(const Home& home, std::chrono::seconds within) {
    const auto bytes = [&] {
        std::string out;
        kvtest::Run({"du", "-sb", home.WorkFile("archive")}, &out);
        return std::atoll(out.c_str());
    };
    const long long before = bytes();
    return kvtest::WaitUntil([&] { return bytes() > before; }, within, std::chrono::milliseconds(500));
}

// With the window hidden: Exit from the tray icon's menu, and "Stop the
// video server and exit" in the question box that follows (screenshots
// named with the prefix).
inline bool ExitFromTray(const kvtest::Display& display, unsigned long window, const std::string& prefix) {
    const std::vector<kvtest::Rect> icons = display.TrayIcons();
    if (icons.empty()) return false;
    const kvtest::Rect icon = icons.front();
    if (!display.Click(icon.x + icon.width / 2, icon.y + icon.height / 2, 3) ||
        !ClickText(display, kvtest::Rect{icon.x - 400, icon.y, 400 + icon.width, 400}, "Exit", prefix + "tray-menu"))
        return false;
    const unsigned long question = WaitForBox(display, window);
    return question != 0 &&
           ClickText(display, display.Geometry(question), "Stop the video server and exit", prefix + "exit-question");
}

// Once the server in the window has started: its toolbar's Stop, until the
// core's log says it stopped.
inline bool StopFromToolbar(const kvtest::Display& display, const Home& home, unsigned long window) {
    const kvtest::Rect g = display.Geometry(window);
    return kvtest::WaitUntil([&] { return LogHas(home, "ChangeServerState to: 2"); }, std::chrono::seconds(90)) &&
           ClickText(display, kvtest::Rect{g.x, g.y, g.width, 110}, "Stop", "toolbar") &&
           kvtest::WaitUntil([&] { return LogHas(home, "ChangeServerState to: 0"); }, std::chrono::seconds(60));
}

}  // namespace desktop_test
