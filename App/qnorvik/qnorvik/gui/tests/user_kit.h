// What the user tests on the display fixture share: qnorvik started on the
// display with the test's home, the letters of what text recognition read,
// and a click on a phrase once it is read on the screen.
#pragma once

#include <cctype>
#include <string>
#include <vector>

#include <kvtest/display.h>

#include "desktop_kit.h"

namespace desktop_test {

inline std::vector<std::string> Qnorvik(const kvtest::Display& display, const Home& home,
                                        const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> argv = prefix;
    argv.push_back("env");
    for (const std::string& e : home.Env()) argv.push_back(e);
    argv.push_back(QNORVIK_BIN);
    return display.Command(argv);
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

// Once the server in the window has started: its toolbar's Stop, until the
// core's log says it stopped.
inline bool StopFromToolbar(const kvtest::Display& display, const Home& home, unsigned long window) {
    const kvtest::Rect g = display.Geometry(window);
    return kvtest::WaitUntil([&] { return LogHas(home, "ChangeServerState to: 2"); }, std::chrono::seconds(90)) &&
           ClickText(display, kvtest::Rect{g.x, g.y, g.width, 110}, "Stop", "toolbar") &&
           kvtest::WaitUntil([&] { return LogHas(home, "ChangeServerState to: 0"); }, std::chrono::seconds(60));
}

}  // namespace desktop_test
