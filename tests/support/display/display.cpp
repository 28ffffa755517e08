#include "kvtest/display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace kvtest {

namespace {

// xdotool reads titles and typed text in the locale's encoding: in a bare
// environment (no LANG) a title or text that is not ASCII was never found
// or typed.
const char* const kUtf8 = "LC_ALL=C.UTF-8";

// tesseract on one thread: its OpenMP threads spin while they wait for each
// other, and on a machine whose cores are all busy one reading then took
// minutes instead of a fraction of a second.
int Tesseract(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"env", "OMP_THREAD_LIMIT=1", "tesseract"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv);
}

// One Xlib connection for the length of a call.
class XConnection {
public:
    explicit XConnection(const std::string& name) : d_(XOpenDisplay(name.c_str())) {}
    ~XConnection() {
        if (d_) XCloseDisplay(d_);
    }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;
    ::Display* get() const { return d_; }

private:
    ::Display* d_;
};

int IgnoreXErrors(::Display*, XErrorEvent*) { return 0; }

void ForEachWindow(::Display* d, Window w, const std::function<void(Window, Window)>& f, Window parent = 0) {
    f(w, parent);
    Window root = 0, p = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, w, &root, &p, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) ForEachWindow(d, children[i], f, w);
    if (children) XFree(children);
}

bool ReadPpm(const std::string& path, Image* image) {
    const std::string data = ReadFile(path);
    std::istringstream in(data);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    if (magic != "P6" || w <= 0 || h <= 0 || max != 255) return false;
    in.get();
    const size_t offset = static_cast<size_t>(in.tellg());
    const size_t size = static_cast<size_t>(w) * h * 3;
    if (data.size() < offset + size) return false;
    image->width = w;
    image->height = h;
    image->rgb.assign(data.begin() + offset, data.begin() + offset + size);
    return true;
}

void WritePpm(const std::string& path, const Image& image) {
    std::string data = "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    data.append(image.rgb.begin(), image.rgb.end());
    WriteFile(path, data);
}

// Lower case, letters and digits only.
std::string Normalized(const std::string& word) {
    std::string out;
    for (char c : word)
        if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

Rect Clip(const Image& image, const Rect& r) {
    Rect c;
    c.x = std::max(0, r.x);
    c.y = std::max(0, r.y);
    c.width = std::max(0, std::min(image.width, r.x + r.width) - c.x);
    c.height = std::max(0, std::min(image.height, r.y + r.height) - c.y);
    return c;
}

}  // namespace

const uint8_t* Image::At(int x, int y) const {
    static const uint8_t black[3] = {0, 0, 0};
    if (x < 0 || y < 0 || x >= width || y >= height) return black;
    return &rgb[(static_cast<size_t>(y) * width + x) * 3];
}

Image Image::Crop(const Rect& area) const {
    const Rect r = Clip(*this, area);
    Image out;
    out.width = r.width;
    out.height = r.height;
    out.rgb.reserve(static_cast<size_t>(r.width) * r.height * 3);
    for (int y = r.y; y < r.y + r.height; ++y) {
        const uint8_t* row = At(r.x, y);
        out.rgb.insert(out.rgb.end(), row, row + r.width * 3);
    }
    return out;
}

namespace {

// The displays alive now, for the screens at a failure.
std::mutex g_livingMutex;
std::set<const Display*> g_living;

}  // namespace

Display::Display(const Options& options) : options_(options) {
    // Fixed now: a test may change its current folder later.
    shotDir_ = ScreenshotDir();
    Run({"mkdir", "-p", shotDir_});
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error_ = "pipe: " + std::string(std::strerror(errno));
        return;
    }
    const std::string xvfb = FindProgram("Xvfb");
    const std::string screen = std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
    const std::string log = work_.file("xvfb.log");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        ::dup2(fds[1], 3);  // without close-on-exec
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execl(xvfb.c_str(), "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(fds[1]);
    if (pid < 0 || xvfb.empty()) {
        ::close(fds[0]);
        error_ = xvfb.empty() ? "Xvfb is not installed" : "fork failed";
        return;
    }
    serverPid_ = pid;
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + Scaled(std::chrono::seconds(30));
    while (std::chrono::steady_clock::now() < deadline && number.find('\n') == std::string::npos) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[32];
        const ssize_t n = ::read(fds[0], buf, sizeof(buf));
        if (n <= 0) break;
        number.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    if (number.empty()) {
        error_ = "Xvfb gave no display number: " + ReadFile(log);
        return;
    }
    name_ = ":" + number;
    if (options_.tray && !StartTray()) error_ = "trayer did not take the tray";
    std::lock_guard<std::mutex> lock(g_livingMutex);
    g_living.insert(this);
}

std::string Display::KeepScreensAtFailure() {
    std::lock_guard<std::mutex> lock(g_livingMutex);
    static int failures = 0;
    ++failures;
    std::string named;
    for (const Display* display : g_living) {
        if (display->name_.empty()) continue;
        const std::string name = "failure-" + std::to_string(failures);
        if (display->Screenshot(name).empty()) continue;
        named += (named.empty() ? "" : ", ") + display->Path(name, ".png");
    }
    return named.empty() ? std::string() : "the screen at this failure: " + named;
}

Display::~Display() {
    {
        std::lock_guard<std::mutex> lock(g_livingMutex);
        g_living.erase(this);
    }
    tray_.reset();
    if (serverPid_ > 0) {
        ::kill(serverPid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(serverPid_, &status, WNOHANG) == serverPid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(serverPid_, SIGKILL);
        ::waitpid(serverPid_, &status, 0);
    }
}

bool Display::StartTray() {
    tray_.reset(new Process({"env", "DISPLAY=" + name_, FindProgram("trayer"), "--edge", "top", "--align", "right",
                             "--widthtype", "pixel", "--width", "160", "--heighttype", "pixel", "--height", "32",
                             "--transparent", "false", "--tint", "0x808080", "--expand", "false"},
                            work_.file("trayer.log")));
    trayOk_ = WaitUntil(
        [&] {
            XConnection x(name_);
            if (!x.get()) return false;
            const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x.get()));
            return XGetSelectionOwner(x.get(), XInternAtom(x.get(), selection.c_str(), False)) != None;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(50));
    return trayOk_;
}

std::string Display::ShotDir() const { return shotDir_; }

std::string Display::Path(const std::string& name, const std::string& extension) const {
    return ShotDir() + "/" + options_.shotPrefix + "-" + name + extension;
}

std::vector<std::string> Display::Command(const std::vector<std::string>& argv) const {
    std::vector<std::string> out = {"env", "DISPLAY=" + name_, "QT_QPA_PLATFORM=xcb"};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

std::vector<unsigned long> Display::Windows(const std::string& titleRegex) const {
    std::string out;
    Run({"env", "DISPLAY=" + name_, kUtf8, "xdotool", "search", "--name", titleRegex}, &out);
    std::vector<unsigned long> ids;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) ids.push_back(std::stoul(line));
    return ids;
}

unsigned long Display::FindWindow(const std::string& titleRegex, std::chrono::milliseconds timeout) const {
    unsigned long found = 0;
    WaitUntil(
        [&] {
            for (unsigned long id : Windows(titleRegex))
                if (IsMapped(id)) {
                    found = id;
                    return true;
                }
            return false;
        },
        timeout, std::chrono::milliseconds(100));
    return found;
}

bool Display::IsMapped(unsigned long window) const {
    XConnection x(name_);
    if (!x.get()) return false;
    XSetErrorHandler(IgnoreXErrors);
    XWindowAttributes a;
    return XGetWindowAttributes(x.get(), window, &a) && a.map_state == IsViewable;
}

Rect Display::Geometry(unsigned long window) const {
    Rect r;
    XConnection x(name_);
    if (!x.get()) return r;
    XSetErrorHandler(IgnoreXErrors);
    XWindowAttributes a;
    if (!XGetWindowAttributes(x.get(), window, &a)) return r;
    Window child;
    int rx = 0, ry = 0;
    XTranslateCoordinates(x.get(), window, DefaultRootWindow(x.get()), 0, 0, &rx, &ry, &child);
    r.x = rx;
    r.y = ry;
    r.width = a.width;
    r.height = a.height;
    return r;
}

std::string Display::Title(unsigned long window) const {
    std::string out;
    Run({"env", "DISPLAY=" + name_, kUtf8, "xdotool", "getwindowname", std::to_string(window)}, &out);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

bool Display::Key(unsigned long window, const std::string& keys) const {
    return Run({"env", "DISPLAY=" + name_, kUtf8, "xdotool", "windowfocus", "--sync", std::to_string(window), "key",
                "--clearmodifiers", "--delay", "50", keys}) == 0;
}

bool Display::Type(unsigned long window, const std::string& text) const {
    return Run({"env", "DISPLAY=" + name_, kUtf8, "xdotool", "windowfocus", "--sync", std::to_string(window), "type",
                "--delay", "30", text}) == 0;
}

bool Display::Click(int x, int y, int button, bool doubleClick) const {
    std::vector<std::string> argv = {"env", "DISPLAY=" + name_, kUtf8, "xdotool", "mousemove", "--sync",
                                     std::to_string(x), std::to_string(y), "click"};
    if (doubleClick) argv.insert(argv.end(), {"--repeat", "2", "--delay", "80"});
    argv.push_back(std::to_string(button));
    return Run(argv) == 0;
}

bool Display::Hover(int x, int y) const {
    return Run({"env", "DISPLAY=" + name_, kUtf8, "xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)}) == 0;
}

bool Display::Drag(int x0, int y0, int x1, int y1) const {
    std::vector<std::string> argv = {"env", "DISPLAY=" + name_, kUtf8, "xdotool", "mousemove", "--sync",
                                     std::to_string(x0), std::to_string(y0), "mousedown", "1"};
    const int steps = 8;
    for (int i = 1; i <= steps; ++i)
        argv.insert(argv.end(), {"sleep", "0.03", "mousemove", "--sync", std::to_string(x0 + (x1 - x0) * i / steps),
                                 std::to_string(y0 + (y1 - y0) * i / steps)});
    argv.insert(argv.end(), {"sleep", "0.05", "mouseup", "1"});
    return Run(argv) == 0;
}

bool Display::Close(unsigned long window) const {
    XConnection x(name_);
    if (!x.get()) return false;
    XSetErrorHandler(IgnoreXErrors);
    XEvent e;
    std::memset(&e, 0, sizeof(e));
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(x.get(), "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(x.get(), "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(x.get(), window, False, NoEventMask, &e) != 0;
    XSync(x.get(), False);
    return sent;
}

bool Display::Place(unsigned long window, const Rect& where) const {
    XConnection x(name_);
    if (!x.get() || where.width <= 0 || where.height <= 0) return false;
    XSetErrorHandler(IgnoreXErrors);
    const bool placed = XMoveResizeWindow(x.get(), window, where.x, where.y, static_cast<unsigned>(where.width),
                                          static_cast<unsigned>(where.height)) != 0;
    XSync(x.get(), False);
    return placed;
}

int Display::TrayIconCount() const { return static_cast<int>(TrayIcons().size()); }

std::vector<Rect> Display::TrayIcons() const {
    std::vector<Rect> icons;
    XConnection x(name_);
    if (!x.get()) return icons;
    XSetErrorHandler(IgnoreXErrors);
    const Atom info = XInternAtom(x.get(), "_XEMBED_INFO", False);
    const Window root = DefaultRootWindow(x.get());
    // Every window of a Qt program carries XEMBED information; the docked
    // icons are those the tray host took in (not children of the root).
    std::vector<Window> docked;
    ForEachWindow(x.get(), root, [&](Window w, Window parent) {
        if (w == root || parent == root) return;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x.get(), w, info, 0, 2, False, AnyPropertyType, &type, &format, &items, &after,
                               &data) == Success &&
            type != None)
            docked.push_back(w);
        if (data) XFree(data);
    });
    for (Window w : docked) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(x.get(), w, &a) || a.map_state != IsViewable) continue;
        Window child;
        int rx = 0, ry = 0;
        XTranslateCoordinates(x.get(), w, root, 0, 0, &rx, &ry, &child);
        icons.push_back(Rect{rx, ry, a.width, a.height});
    }
    return icons;
}

Image Display::Screenshot(const std::string& name) const {
    Image image;
    const std::string png = Path(name, ".png");
    if (Run({"import", "-display", name_, "-window", "root", png}) != 0) return image;
    const std::string ppm = work_.file("shot.ppm");
    if (Run({"convert", png, ppm}) != 0 || !ReadPpm(ppm, &image)) return Image();
    return image;
}

Image Display::Grab(const Rect& area) const {
    Image image;
    XConnection x(name_);
    if (!x.get()) return image;
    XSetErrorHandler(IgnoreXErrors);
    XImage* xi = XGetImage(x.get(), DefaultRootWindow(x.get()), area.x, area.y, static_cast<unsigned>(area.width),
                           static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
    if (!xi) return image;
    image.width = area.width;
    image.height = area.height;
    image.rgb.resize(static_cast<size_t>(area.width) * area.height * 3);
    for (int y = 0; y < area.height; ++y)
        for (int x2 = 0; x2 < area.width; ++x2) {
            const unsigned long p = XGetPixel(xi, x2, y);
            uint8_t* out = &image.rgb[(static_cast<size_t>(y) * area.width + x2) * 3];
            out[0] = static_cast<uint8_t>((p & xi->red_mask) >> __builtin_ctzl(xi->red_mask));
            out[1] = static_cast<uint8_t>((p & xi->green_mask) >> __builtin_ctzl(xi->green_mask));
            out[2] = static_cast<uint8_t>((p & xi->blue_mask) >> __builtin_ctzl(xi->blue_mask));
        }
    XDestroyImage(xi);
    return image;
}

void Display::Keep(const Image& image, const std::string& name) const {
    const std::string ppm = work_.file("keep.ppm");
    WritePpm(ppm, image);
    Run({"convert", ppm, Path(name, ".png")});
}

namespace {

// Letters and digits in lower case; with `others`, other letters than
// English ones too (UTF-8, the Latin and Cyrillic capitals that text
// recognition confuses with their small letters made small), and only
// ASCII marks dropped.
std::string Letters(const std::string& text, bool others) {
    if (!others) return Normalized(text);
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto u = static_cast<unsigned char>(text[i]);
        if (u < 0x80) {
            if (std::isalnum(u)) out += static_cast<char>(std::tolower(u));
            continue;
        }
        // Two-byte letters: À..Þ (not ×) and Ѐ..Я.
        if ((u & 0xE0) == 0xC0 && i + 1 < text.size()) {
            unsigned cp = (u & 0x1F) << 6 | (static_cast<unsigned char>(text[i + 1]) & 0x3F);
            if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) cp += 0x20;
            if (cp >= 0x410 && cp <= 0x42F) cp += 0x20;
            if (cp >= 0x400 && cp <= 0x40F) cp += 0x50;
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
            ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

// The "-l" argument of tesseract for these languages, none for English.
std::vector<std::string> LanguageArgs(const std::string& languages) {
    if (languages.empty()) return {};
    return {"-l", languages};
}

}  // namespace

Rect Display::FindText(const Image& image, const Rect& area, const std::string& phrase, const std::string& name,
                       const std::string& languages) const {
    Rect found;
    const Image crop = image.Crop(area);
    if (crop.empty()) return found;
    const Rect clipped = Clip(image, area);
    const std::string ppm = work_.file("find.ppm");
    WritePpm(ppm, crop);
    const int scale = 3;
    const std::string png = Path(name, ".png");
    // In a language other than English, text that is not greyed out: at
    // the threshold that keeps greyed-out text, the edges of letters turn
    // black too and their languages' models read framed buttons as nothing.
    const char* threshold = languages.empty() ? "85%" : "60%";
    if (Run({"convert", ppm, "-filter", "Catrom", "-resize", std::to_string(scale * 100) + "%", "-colorspace", "Gray",
             "-threshold", threshold, png}) != 0)
        return found;
    // level page_num block_num par_num line_num word_num left top width height conf text
    struct Word {
        std::string text;
        Rect r;
    };
    std::vector<Word> words;
    // Two readings: the page as laid out (reads buttons in their frames) and
    // sparse text (reads menus of single words).
    for (const char* mode : {"3", "11"}) {
        const std::string base = work_.file(std::string("find") + mode);
        std::vector<std::string> args = {png, base, "--psm", mode};
        for (const std::string& a : LanguageArgs(languages)) args.push_back(a);
        args.push_back("tsv");
        if (Tesseract(args) != 0) continue;
        // Without spaces the two readings are kept apart by a word no
        // phrase holds.
        if (!languages.empty() && !words.empty()) words.push_back(Word{"\n", Rect{}});
        std::istringstream lines(ReadFile(base + ".tsv"));
        std::string line;
        std::getline(lines, line);
        while (std::getline(lines, line)) {
            std::vector<std::string> f;
            std::istringstream fields(line);
            std::string v;
            while (std::getline(fields, v, '\t')) f.push_back(v);
            if (f.size() < 12) continue;
            Word w;
            w.text = Letters(f[11], !languages.empty());
            if (w.text.empty()) continue;
            w.r = Rect{std::stoi(f[6]), std::stoi(f[7]), std::stoi(f[8]), std::stoi(f[9])};
            words.push_back(w);
        }
    }
    // Without spaces: the phrase's letters found anywhere in a reading's
    // words run together, the words they fall in making the rectangle.
    if (!languages.empty()) {
        const std::string target = Letters(phrase, true);
        if (target.empty()) return found;
        std::string all;
        std::vector<size_t> owner;  // the word of each byte of `all`
        for (size_t i = 0; i < words.size(); ++i) {
            all += words[i].text;
            owner.insert(owner.end(), words[i].text.size(), i);
        }
        const size_t at = all.find(target);
        if (at == std::string::npos) return found;
        const size_t first = owner[at], last = owner[at + target.size() - 1];
        int x0 = words[first].r.x, y0 = words[first].r.y, x1 = x0, y1 = y0;
        for (size_t i = first; i <= last; ++i) {
            x0 = std::min(x0, words[i].r.x);
            y0 = std::min(y0, words[i].r.y);
            x1 = std::max(x1, words[i].r.x + words[i].r.width);
            y1 = std::max(y1, words[i].r.y + words[i].r.height);
        }
        found.x = clipped.x + x0 / scale;
        found.y = clipped.y + y0 / scale;
        found.width = std::max(1, (x1 - x0) / scale);
        found.height = std::max(1, (y1 - y0) / scale);
        return found;
    }
    std::vector<std::string> wanted;
    std::istringstream in(phrase);
    std::string part;
    // A word of marks only ("-") is never read as a word of its own.
    while (in >> part)
        if (!Normalized(part).empty()) wanted.push_back(Normalized(part));
    // A word read with a stray mark before it (a button's icon) still counts.
    const auto same = [](const std::string& read, const std::string& word) {
        return read == word ||
               (read.size() > word.size() && read.size() <= word.size() + 2 &&
                read.compare(read.size() - word.size(), word.size(), word) == 0);
    };
    for (size_t i = 0; !wanted.empty() && i + wanted.size() <= words.size(); ++i) {
        bool match = true;
        for (size_t k = 0; k < wanted.size() && match; ++k) match = same(words[i + k].text, wanted[k]);
        if (!match) continue;
        const Rect a = words[i].r, b = words[i + wanted.size() - 1].r;
        found.x = clipped.x + a.x / scale;
        found.y = clipped.y + std::min(a.y, b.y) / scale;
        found.width = std::max(1, (b.x + b.width - a.x) / scale);
        found.height = std::max(1, std::max(a.height, b.height) / scale);
        return found;
    }
    return found;
}

std::string Display::Ocr(const Image& image, const Rect& area, const std::string& name,
                         const std::string& languages) const {
    const Image crop = image.Crop(area);
    if (crop.empty()) return std::string();
    const std::string ppm = work_.file("ocr.ppm");
    WritePpm(ppm, crop);
    // Screen text is small for the reader: three times the size, kept beside
    // the screenshots.
    const std::string png = Path(name, ".png");
    if (Run({"convert", ppm, "-filter", "Catrom", "-resize", "300%", "-colorspace", "Gray", "-threshold", "85%", png}) != 0)
        return std::string();
    const std::string base = work_.file("ocr");
    std::vector<std::string> args = {png, base, "--psm", "6"};
    for (const std::string& a : LanguageArgs(languages)) args.push_back(a);
    if (Tesseract(args) != 0) return std::string();
    return ReadFile(base + ".txt");
}

double Display::Difference(const Image& a, const Image& b, const Rect& area, int tolerance) {
    if (a.width != b.width || a.height != b.height) return 1.0;
    const Rect r = Clip(a, area);
    if (r.width == 0 || r.height == 0) return 0.0;
    size_t differ = 0;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) {
            const uint8_t* p = a.At(x, y);
            const uint8_t* q = b.At(x, y);
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(p[c]) - int(q[c])) > tolerance) {
                    ++differ;
                    break;
                }
        }
    return double(differ) / (double(r.width) * r.height);
}

bool Display::HasDetail(const Image& image, const Rect& area, size_t colours) {
    const Rect r = Clip(image, area);
    std::set<uint32_t> seen;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) {
            const uint8_t* p = image.At(x, y);
            seen.insert(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
            if (seen.size() > colours) return true;
        }
    return false;
}

}  // namespace kvtest
