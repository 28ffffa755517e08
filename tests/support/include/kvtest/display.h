// The display fixture of the desktop tests: a real X display (Xvfb on a
// display number it picks itself, -displayfd) with a tray host (trayer),
// and the tools a user's eye and hand are replaced by: screenshots of the
// whole screen (ImageMagick's `import -window root`), read back as pixels,
// compared and kept; quick grabs of a part of the screen straight from the
// X server (for a look that lasts a moment); text read off them and found
// on the screen (tesseract); windows found by title and driven with keys
// and the mouse (xdotool: clicks and drags); a window closed as a window manager closes it
// (WM_DELETE_WINDOW); the tray icons docked and where they are.
//
// A test makes one Display (before it changes its current folder), starts
// the program with Command(argv) (which sets DISPLAY and the xcb platform),
// waits for its window with FindWindow, and looks at it through Screenshot,
// Grab, Ocr, FindText and Difference; it clicks what FindText found.
// Screenshots are kept as PNG files in ShotDir(): KVTEST_SCREENSHOT_DIR, or
// "screenshots" in the folder that was current when the Display was made
// (ctest runs each test in its build folder), each named
// "<prefix>-<name>.png". Everything here is for one test thread; the
// destructor stops trayer and the X server. Programs it uses: Xvfb,
// trayer, import and convert (ImageMagick), tesseract, xdotool.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kvtest/kvtest.h"

namespace kvtest {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// RGB pixels, rows top down.
struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    bool empty() const { return rgb.empty(); }
    // The pixel's three bytes; (0, 0, 0) outside.
    const uint8_t* At(int x, int y) const;
    Image Crop(const Rect& r) const;
};

class Display {
public:
    struct Options {
        int width = 1280;
        int height = 1024;
        bool tray = true;
        // Screenshot names start with it (the test's name, say).
        std::string shotPrefix = "shot";
    };

    explicit Display(const Options& options);
    Display() : Display(Options()) {}
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    // ":<n>"; empty when the X server did not start (ok() false).
    const std::string& name() const { return name_; }
    bool ok() const { return !name_.empty() && (!options_.tray || trayOk_); }
    // Why it is not ok.
    const std::string& error() const { return error_; }
    std::string ShotDir() const;

    // argv run with DISPLAY set to this display and Qt on its xcb platform.
    std::vector<std::string> Command(const std::vector<std::string>& argv) const;
    // The first visible window whose title matches the regular expression
    // (xdotool search --name), waiting up to timeout; 0 when none came.
    unsigned long FindWindow(const std::string& titleRegex,
                             std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    // Windows whose title matches, visible or not (none: empty).
    std::vector<unsigned long> Windows(const std::string& titleRegex) const;
    Rect Geometry(unsigned long window) const;
    std::string Title(unsigned long window) const;
    bool IsMapped(unsigned long window) const;

    // Keys ("Return", "alt+g", "ctrl+q") and text to the window, after
    // giving it the keyboard focus; clicks at a screen position (button 1
    // left, 3 right, double for a double click).
    bool Key(unsigned long window, const std::string& keys) const;
    bool Type(unsigned long window, const std::string& text) const;
    bool Click(int x, int y, int button = 1, bool doubleClick = false) const;
    // Moves the pointer there without a click, as a hand that comes to rest
    // over something (for its tooltip).
    bool Hover(int x, int y) const;
    // Presses the left button at (x0, y0), moves to (x1, y1) in steps and
    // releases it there, as a hand drags.
    bool Drag(int x0, int y0, int x1, int y1) const;
    // Asks the window to close, as a window manager does when its close
    // button is pressed (a WM_DELETE_WINDOW message).
    bool Close(unsigned long window) const;
    // Moves and sizes the window to the screen rectangle, as a user drags it
    // and its edges (no window manager stands between).
    bool Place(unsigned long window, const Rect& where) const;
    // Tray icons docked in the tray host (embedded XEMBED windows), and
    // where each is on the screen.
    int TrayIconCount() const;
    std::vector<Rect> TrayIcons() const;

    // The whole screen now, kept as <prefix>-<name>.png (empty image on failure).
    Image Screenshot(const std::string& name) const;
    // The whole screen of every display alive now, kept as
    // <prefix>-failure-<n>.png: "the screen at this failure: <paths>", or
    // empty when there is none. The desktop tests' checks call it when they
    // fail, while the program still shows what failed (user_kit.h). Any thread.
    static std::string KeepScreensAtFailure();
    // A part of the screen now, straight from the X server (a few ms; for
    // catching a state that lasts a moment); Keep writes it as a screenshot.
    Image Grab(const Rect& area) const;
    void Keep(const Image& image, const std::string& name) const;
    // The text tesseract reads in a part of a screenshot (scaled up and made
    // black on white first, so that greyed-out text reads too), in its
    // languages ("deu", "rus+eng", "jpn"; empty: English).
    std::string Ocr(const Image& image, const Rect& area, const std::string& name,
                    const std::string& languages = std::string()) const;
    // Where a phrase (words in a row, compared by their letters and digits
    // without case) is in that part
    // of the screenshot, in screen coordinates; width 0 when it is not read.
    // With languages, read in those and compared without the spaces between
    // words (Japanese has none, and tesseract may read one anywhere), other
    // letters than English ones as they are.
    Rect FindText(const Image& image, const Rect& area, const std::string& phrase, const std::string& name,
                  const std::string& languages = std::string()) const;
    // The share (0..1) of the area's pixels whose colour differs by more
    // than `tolerance` in any channel between the two.
    static double Difference(const Image& a, const Image& b, const Rect& area, int tolerance = 16);
    // True when the area holds more than `colours` distinct colours (not a
    // blank or uniform patch).
    static bool HasDetail(const Image& image, const Rect& area, size_t colours = 8);

private:
    bool StartTray();
    std::string Path(const std::string& name, const std::string& extension) const;

    Options options_;
    std::string shotDir_;
    std::string name_;
    std::string error_;
    int serverPid_ = -1;
    bool trayOk_ = false;
    std::unique_ptr<Process> tray_;
    kvtest::TempDir work_;
};

}  // namespace kvtest
