// A program that compiles this file with the source folder's path
// (KVTEST_SOURCE_DIR) gets SourceDir from here; the test library compiles it
// without, and the path only into source_dir.cpp.
#ifdef KVTEST_SOURCE_DIR
#define KVTEST_SOURCE_DIR_GIVEN 1
#endif
#include "kvtest/kvtest.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kvtest {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kvtest.XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("TempDir: mkdtemp failed: " + std::string(strerror(errno)));
    path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only entries behind; make them removable first.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

// A port found free is claimed for as long as the process that picked it
// lives: tests run as processes of their own, and two of them that picked
// the same free port a moment apart would both hand it to a server, of which
// one then fails to bind. A port still bound is not free, but many tests
// keep a port with nothing on it as the address of a camera that refuses,
// for minutes on a busy machine. A claim is a lock on a file of the port's
// own, which the claimant keeps open: the kernel lets it go when the process
// ends, however it ends, so a claim never outlives its test (claims that
// lasted a set time ran out of ports with several runs at once).
static bool ClaimPort(int type, int port) {
    const char* dir = "/tmp/kvtest-port-claims";
    ::mkdir(dir, 0777);
    ::chmod(dir, 0777);
    const std::string path = std::string(dir) + "/" + (type == SOCK_DGRAM ? "udp-" : "tcp-") + std::to_string(port);
    // Read-only: a lock needs no more, and a claim file another user made
    // (0644 under the usual umask) must lock for this user too, or two users'
    // suites on one machine take each other's ports.
    const int fd = ::open(path.c_str(), O_CREAT | O_RDONLY | O_CLOEXEC, 0666);
    if (fd < 0) return true;  // no claims here: the pick alone decides
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    // Kept open, and so locked, until the process ends.
    static std::mutex heldLock;
    static std::vector<int>* held = new std::vector<int>;
    std::lock_guard<std::mutex> lock(heldLock);
    held->push_back(fd);
    return true;
}

// Whether no IPv6 socket is bound to the port, on any address: a program
// listening on [::1] or on [::] alone leaves 127.0.0.1 free, and a server of a
// test that listens on both then fails on the second. Without IPv6 here, every
// port is free on it.
static bool FreeOnIpv6(int type, int port) {
    const int fd = ::socket(AF_INET6, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_any;
    addr.sin6_port = htons(static_cast<uint16_t>(port));
    const bool taken = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 && errno == EADDRINUSE;
    ::close(fd);
    return !taken;
}

// Ports a test never picks: those the server or the system bind at a fixed
// number without asking (8080 for a first start, discovery, multicast events,
// mDNS, the relay's example), and those Chromium refuses to connect to
// (net::ERR_UNSAFE_PORT: a page served from one is never asked for, and a
// server on one never hears from the page), as Debian's Chromium 156 does.
static bool KnownPort(int port) {
    static const int known[] = {1011, 1900, 3702, 5353, 8080, 8443, 9091,
                                1719, 1720, 1723, 2049, 3659, 4045, 5060, 5061, 6000, 6566,
                                6665, 6666, 6667, 6668, 6669, 6697};
    return std::find(std::begin(known), std::end(known), port) != std::end(known);
}

// Ports are picked from 1024 to 9999. Not from the system's ephemeral range:
// an outgoing connection of another test takes its local port from there,
// and could take a port picked there before its server binds it. Not from
// 10000 up to that range either: a server's first start that finds 8080
// taken picks its port at random there, knowing nothing of the claims, and
// took the port of a test's refused camera, which then answered.
static int FreePort(int type) {
    static std::mutex mutex;
    static std::mt19937 random(std::random_device{}());
    int low = 32768;
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    if (!(range >> low)) low = 32768;
    const int first = 1024, last = std::min(9999, low - 1);
    for (int attempt = 0; attempt < 200; ++attempt) {
        int wanted = 0;  // the system's pick when the range below is too small
        if (last - first >= 1000) {
            std::lock_guard<std::mutex> lock(mutex);
            wanted = std::uniform_int_distribution<int>(first, last)(random);
            if (KnownPort(wanted)) continue;
        }
        const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
        if (fd < 0) throw std::runtime_error("FreePort: socket failed");
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(wanted));
        socklen_t len = sizeof(addr);
        const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
                        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
        ::close(fd);
        if (ok && wanted != 0 && !FreeOnIpv6(type, wanted)) continue;
        if (ok && (wanted == 0 || ClaimPort(type, wanted))) return ntohs(addr.sin_port);
        if (wanted == 0) break;
    }
    throw std::runtime_error("FreePort: no free port");
}

int64_t ThreadRunQueueWaitMs() {
    // "<on a core> <waiting for one> <slices>", in nanoseconds.
    std::ifstream stat("/proc/thread-self/schedstat");
    long long running = 0, waiting = 0;
    if (!(stat >> running >> waiting)) return 0;
    return waiting / 1000000;
}

int FreeTcpPort() { return FreePort(SOCK_STREAM); }
int FreeUdpPort() { return FreePort(SOCK_DGRAM); }

PortHold::PortHold(int port, bool listening) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    const int on = 1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || (listening && ::listen(fd_, 4) != 0)) {
        ::close(fd_);
        fd_ = -1;
    }
}

PortHold::~PortHold() {
    if (fd_ >= 0) ::close(fd_);
}

// The file lock is taken once per process: a thread that holds it takes it
// again at once (a stop of one server during another's first start), other
// threads of the process wait for it here, other processes at the flock.
namespace {
struct FirstStartTurn {
    std::mutex mutex;
    std::condition_variable released;
    std::thread::id owner;
    int depth = 0;
    int fd = -1;
};
FirstStartTurn& Turn() {
    static FirstStartTurn* turn = new FirstStartTurn;  // outlives the objects of static lifetime
    return *turn;
}
}  // namespace

FirstStartLock::FirstStartLock() {
    FirstStartTurn& turn = Turn();
    std::unique_lock<std::mutex> lock(turn.mutex);
    if (turn.depth > 0 && turn.owner == std::this_thread::get_id()) {
        ++turn.depth;
        return;
    }
    turn.released.wait(lock, [&] { return turn.depth == 0; });
    turn.owner = std::this_thread::get_id();
    turn.depth = 1;
    lock.unlock();
    const std::string path = "/tmp/koravel-tests-first-start-" + std::to_string(::getuid()) + ".lock";
    std::string failure;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) failure = "FirstStartLock: cannot open " + path + ": " + std::strerror(errno);
    while (fd >= 0 && ::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        failure = "FirstStartLock: flock " + path + ": " + std::strerror(errno);
        ::close(fd);
        break;
    }
    lock.lock();
    if (!failure.empty()) {
        turn.depth = 0;
        turn.owner = std::thread::id();
        turn.released.notify_all();
        throw std::runtime_error(failure);
    }
    turn.fd = fd;
}

FirstStartLock::~FirstStartLock() {
    FirstStartTurn& turn = Turn();
    std::lock_guard<std::mutex> lock(turn.mutex);
    if (--turn.depth > 0) return;
    ::close(turn.fd);
    turn.fd = -1;
    turn.owner = std::thread::id();
    turn.released.notify_all();
}

FirstStartElsewhere::FirstStartElsewhere()
    : turn_(std::make_unique<FirstStartLock>()), held_(std::make_unique<PortHold>(8080)) {
    if (held_->held()) turn_.reset();
}

FirstStartElsewhere::~FirstStartElsewhere() = default;

std::string ScreenshotDir() {
    const char* env = std::getenv("KVTEST_SCREENSHOT_DIR");
    if (env && *env) return env;
    char cwd[4096];
    const std::string here = std::string(::getcwd(cwd, sizeof(cwd)) ? cwd : ".") + "/screenshots";
    ::mkdir(here.c_str(), 0755);
    if (::access(here.c_str(), W_OK) == 0) return here;
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/koravel-screenshots";
}

#ifdef KVTEST_SOURCE_DIR_GIVEN
std::string SourceDir() { return KVTEST_SOURCE_DIR; }
#endif

double TimeScale() {
    static const double scale = [] {
        const char* text = std::getenv("KV_TEST_TIME_SCALE");
        if (!text || !*text) return 1.0;
        char* end = nullptr;
        const double value = std::strtod(text, &end);
        return end && *end == '\0' && value >= 1.0 && value <= 100.0 ? value : 1.0;
    }();
    return scale;
}

std::chrono::milliseconds Scaled(std::chrono::milliseconds timeout) {
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(timeout.count() * TimeScale()));
}

struct BusyThreads::Private {
    std::atomic<bool> busy{true};
    std::vector<std::thread> threads;
};

BusyThreads::BusyThreads(int count) : d_(new Private) {
    for (int i = 0; i < count; ++i)
        d_->threads.emplace_back([d = d_.get()] {
            while (d->busy.load(std::memory_order_relaxed)) {
            }
        });
}

BusyThreads::~BusyThreads() {
    d_->busy = false;
    for (std::thread& t : d_->threads) t.join();
}

bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout,
               std::chrono::milliseconds step) {
    auto deadline = std::chrono::steady_clock::now() + Scaled(timeout);
    while (true) {
        if (pred()) return true;
        if (std::chrono::steady_clock::now() >= deadline) {
            if (pred()) return true;
            // A wait of no time is one look, which a caller's own wait repeats:
            // it has not given up.
            if (timeout.count() > 0) GiveUpReport::PrintAll();
            return false;
        }
        std::this_thread::sleep_for(step);
    }
}

namespace {

std::mutex g_reportsMutex;
std::vector<GiveUpReport*> g_reports;
// The thread describing the state, which a wait that gives up inside a
// description must not start again (it holds the lock). Not a thread_local:
// Debian's mold 1.10 started the read-only-after-relocation range of one test
// program at its one-byte thread-local block, in a page it did not map, and
// the program could not be loaded ("cannot apply additional memory protection
// after relocation").
std::atomic<std::thread::id> g_reporter{};

}  // namespace

GiveUpReport::GiveUpReport(std::function<std::string()> describe) : describe_(std::move(describe)) {
    std::lock_guard<std::mutex> lock(g_reportsMutex);
    g_reports.push_back(this);
}

GiveUpReport::~GiveUpReport() {
    std::lock_guard<std::mutex> lock(g_reportsMutex);
    g_reports.erase(std::remove(g_reports.begin(), g_reports.end(), this), g_reports.end());
}

void GiveUpReport::PrintAll() {
    if (g_reporter.load() == std::this_thread::get_id()) return;
    std::string text;
    {
        // Held while describing: a report is not removed halfway.
        std::lock_guard<std::mutex> lock(g_reportsMutex);
        g_reporter = std::this_thread::get_id();
        for (GiveUpReport* report : g_reports) {
            try {
                text += report->describe_();
            } catch (const std::exception& e) {
                text += std::string("(the state could not be described: ") + e.what() + ")\n";
            }
        }
        g_reporter = std::thread::id();
    }
    if (!text.empty()) std::fprintf(stderr, "== a wait gave up; the state then ==\n%s== end of the state ==\n", text.c_str());
}

namespace {

long ProcFigureKb(const char* file, const std::string& field) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return 0;
}

}  // namespace

long StatusKb(const std::string& field) { return ProcFigureKb("/proc/self/status", field); }

long RollupKb(const std::string& field) { return ProcFigureKb("/proc/self/smaps_rollup", field); }

int ConnectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

namespace {

// One try, with no report: a poll that finds the port closed has not given up.
bool TcpPortAnswers(int port) {
    const int fd = ConnectLoopback(port);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace

bool WaitForTcpPort(int port, std::chrono::milliseconds timeout) {
    return WaitUntil([port] { return TcpPortAnswers(port); }, timeout);
}

bool WaitForUnixSocket(const std::string& path, std::chrono::milliseconds timeout) {
    return WaitUntil(
        [&path] {
            sockaddr_un addr{};
            if (path.size() >= sizeof(addr.sun_path)) return false;
            int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0) return false;
            addr.sun_family = AF_UNIX;
            std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
            bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
            ::close(fd);
            return ok;
        },
        timeout);
}

std::string FolderOthersCannotEnter(const std::string& path) {
    std::string at;
    for (size_t from = 0; from <= path.size();) {
        size_t end = path.find('/', from + 1);
        if (end == std::string::npos) end = path.size();
        at = path.substr(0, end);
        struct stat st {};
        if (::stat(at.empty() ? "/" : at.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && !(st.st_mode & S_IXOTH))
            return at.empty() ? "/" : at;
        from = end;
        if (end == path.size()) break;
    }
    return std::string();
}

std::string FindProgram(const std::string& name) {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/sbin:/usr/bin:/bin";
    std::stringstream ss(path);
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        if (dir.empty()) continue;
        std::string full = dir + "/" + name;
        if (::access(full.c_str(), X_OK) == 0) return full;
    }
    return {};
}

std::string DebianPython() {
    if (::access("/usr/bin/python3", X_OK) == 0) return "/usr/bin/python3";
    return FindProgram("python3");
}

static std::vector<char*> Argv(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    for (auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

namespace {

// FNV-1a over the parts, each ended by a zero byte.
std::string HashOf(const std::vector<std::string>& parts) {
    uint64_t h = 1469598103934665603ull;
    for (const std::string& part : parts) {
        for (unsigned char c : part) h = (h ^ c) * 1099511628211ull;
        h = (h ^ 0u) * 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(h));
    return text;
}

}  // namespace

bool RunFfmpegCached(const std::vector<std::string>& args, const std::string& output, std::string* log) {
    const std::string ffmpeg = FindProgram("ffmpeg");
    if (ffmpeg.empty()) {
        if (log) *log = "ffmpeg is not installed";
        return false;
    }
    std::vector<std::string> argv = {ffmpeg};
    argv.insert(argv.end(), args.begin(), args.end());
    const char* cacheDir = std::getenv("KVTEST_MEDIA_CACHE");
    if (!cacheDir || !*cacheDir) {
        argv.push_back(output);
        return Run(argv, log) == 0;
    }
    // Another ffmpeg (a new package) makes other files.
    struct stat program {};
    ::stat(ffmpeg.c_str(), &program);
    const size_t dot = output.find_last_of("./");
    const std::string extension = dot != std::string::npos && output[dot] == '.' ? output.substr(dot) : "";
    std::vector<std::string> key = argv;
    key.push_back(std::to_string(program.st_size) + ":" + std::to_string(program.st_mtime));
    key.push_back(extension);
    const std::string base = std::string(cacheDir) + "/" + HashOf(key);
    std::error_code ec;
    std::filesystem::create_directories(cacheDir, ec);
    // One run makes it; the others wait for it rather than make it again.
    const int lock = ::open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) {
        argv.push_back(output);
        return Run(argv, log) == 0;
    }
    while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
    bool ok = ::access((base + extension).c_str(), R_OK) == 0;
    if (!ok) {
        ::unlink((base + ".part" + extension).c_str());  // left by a run that was killed
        argv.push_back(base + ".part" + extension);
        ok = Run(argv, log) == 0 && ::rename((base + ".part" + extension).c_str(), (base + extension).c_str()) == 0;
    }
    ::close(lock);
    return ok && std::filesystem::copy_file(base + extension, output,
                                            std::filesystem::copy_options::overwrite_existing, ec);
}

std::string EncodeGreyPicture(const std::vector<unsigned char>& pixels, int width, int height,
                              const std::string& extension, const std::string& pixelFormat) {
    if (width <= 0 || height <= 0 || pixels.size() != size_t(width) * size_t(height)) return {};
    TempDir dir;
    // A binary PGM is the header and the bytes as they are.
    WriteFile(dir.file("in.pgm"), "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" +
                                      std::string(pixels.begin(), pixels.end()));
    std::vector<std::string> argv = {FindProgram("ffmpeg"), "-nostdin", "-loglevel", "error", "-y",
                                     "-i", dir.file("in.pgm"), "-frames:v", "1"};
    if (!pixelFormat.empty()) argv.insert(argv.end(), {"-pix_fmt", pixelFormat});
    argv.push_back(dir.file("out" + extension));
    std::string output;
    if (argv[0].empty() || Run(argv, &output) != 0) return {};
    return ReadFile(dir.file("out" + extension));
}

// A program a test starts keeps only its standard streams: the sockets of a
// server in the test's own process (whose libraries do not all open them
// close-on-exec) would otherwise stay open in the program, and a port the
// test's server closed would go on taking connections until the program ends.
static void CloseInheritedDescriptors() {
    if (::close_range(3, ~0U, 0) == 0) return;
    const long most = ::sysconf(_SC_OPEN_MAX);
    for (long fd = 3; fd < (most > 0 ? most : 1024); ++fd) ::close(static_cast<int>(fd));
}

std::vector<std::string> FfprobeQuickLook(int timeoutSeconds) {
    return {FindProgram("timeout"), std::to_string(timeoutSeconds), FindProgram("ffprobe"), "-v", "error",
            "-analyzeduration", "100000"};
}

int Run(const std::vector<std::string>& argv, std::string* output) {
    if (argv.empty()) return -1;
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    auto args = Argv(argv);
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) ::dup2(devnull, 0);
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        CloseInheritedDescriptors();
        ::execvp(args[0], args.data());
        _exit(127);
    }
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof(buf))) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (output) *output = out;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return -1;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> FilesIn(const std::string& folder, const std::string& suffix) {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n.empty() || n[0] == '.' || n.size() < suffix.size()) continue;
            if (n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0) out.push_back(n);
        }
        ::closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    if (!out) throw std::runtime_error("WriteFile: cannot write " + path);
}

Process::Process(const std::vector<std::string>& argv, const std::string& logPath,
                 const std::string& workDir) {
    if (argv.empty()) throw std::runtime_error("Process: empty argument vector");
    auto args = Argv(argv);
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("Process: fork failed");
    if (pid == 0) {
        ::setpgid(0, 0);
        if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) _exit(126);
        int in = ::open("/dev/null", O_RDONLY);
        int out = logPath.empty() ? ::open("/dev/null", O_WRONLY)
                                  : ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (in >= 0) ::dup2(in, 0);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        CloseInheritedDescriptors();
        ::execvp(args[0], args.data());
        _exit(127);
    }
    pid_ = pid;
}

Process::~Process() {
    if (pid_ > 0 && status_ < 0) {
        if (Stop(SIGTERM, std::chrono::seconds(3)) < 0) Stop(SIGKILL, std::chrono::seconds(3));
    }
}

bool Process::Running() {
    if (pid_ <= 0 || status_ >= 0) return false;
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return false;
    }
    return true;
}

int Process::Wait(std::chrono::milliseconds timeout) {
    WaitUntil([this] { return !Running(); }, timeout, std::chrono::milliseconds(5));
    return status_;
}

int Process::Stop(int sig, std::chrono::milliseconds timeout) {
    if (!Running()) return status_;
    ::kill(-pid_, sig);  // the whole process group: servers fork workers
    ::kill(pid_, sig);
    return Wait(timeout);
}

bool WaitForServerPort(Process& server, int port, std::chrono::milliseconds timeout) {
    return WaitUntil([&] { return TcpPortAnswers(port) || !server.Running(); }, timeout) && TcpPortAnswers(port);
}

}  // namespace kvtest
