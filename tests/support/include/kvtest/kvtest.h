// Test helpers: temporary folders, loopback ports, child processes, waits.
// Everything here is for tests only; peers are started on 127.0.0.1.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kvtest {

// A fresh folder under $TMPDIR (or /tmp), removed with all it holds.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Where the desktop tests' screenshots go: KVTEST_SCREENSHOT_DIR, else
// "screenshots" in the current folder (ctest runs each test in its build
// folder), else, where that cannot be written (a build of another user's),
// "koravel-screenshots" in TMPDIR.
std::string ScreenshotDir();

// The root folder of the source tree (test data, the python peers). Only
// source_dir.cpp is compiled with the path, so that every other test source
// compiles the same in any checkout (and the compiler cache serves it).
std::string SourceDir();
#ifndef KVTEST_SOURCE_DIR
#define KVTEST_SOURCE_DIR (::kvtest::SourceDir().c_str())
#endif

// A file or folder of the build folder, by its path below it: a test's
// definition names a built program or module as KVTEST_BUILT("bin/x"), which
// compiles the same in every build folder; only source_dir.cpp is compiled
// with the build folder's path. The text lives as long as the program.
const char* Built(const char* relative);
#define KVTEST_BUILT(relative) (::kvtest::Built(relative))

// How long the calling thread has waited for a core since it began, in ms:
// the kernel's run-queue time (0 where the kernel does not keep it). A check
// of how late something ran allows what the machine, not the code under
// test, kept the thread waiting.
int64_t ThreadRunQueueWaitMs();

// A TCP port on 127.0.0.1 that nothing listened on a moment ago, claimed
// against other test processes until this one ends.
int FreeTcpPort();
// A UDP port on 127.0.0.1 that nothing was bound to a moment ago.
int FreeUdpPort();

// Keeps a TCP port on 127.0.0.1 out of FreeTcpPort's hands while the server
// that had it is down (a camera killed, to come back at the same address):
// a bound socket that does not listen, with SO_REUSEADDR. A client's
// connection is refused as with no socket at all, and a server that binds
// with SO_REUSEADDR (the peers do) can listen on the port while it is held.
// With `listening` the socket listens too, and no other server can have the
// port. Holds nothing when the port cannot be had.
class PortHold {
public:
    explicit PortHold(int port, bool listening = false);
    ~PortHold();
    PortHold(const PortHold&) = delete;
    PortHold& operator=(const PortHold&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Held while a koravel-server started by a test may pick its port the way a
// first start does (8080 when free): one such start at a time across every
// test process, so two first starts never both pick 8080. Waits for the
// holder before it. Once the server listens, its port is taken and the next
// first start picks another. Also held while a port a server let go is not
// yet held for it (PortHold), so that no first start picks it meanwhile. A
// thread that holds it may take it again.
class FirstStartLock {
public:
    FirstStartLock();
    ~FirstStartLock();
    FirstStartLock(const FirstStartLock&) = delete;
    FirstStartLock& operator=(const FirstStartLock&) = delete;
};

// For a test whose server keeps the port of its first start through a long
// run (restarts, a wizard): 8080 held, bound but not listening, while this
// lives, so that its first start picks a port at random as when 8080 is
// taken, and so does any other test's first start meanwhile; the turn
// (FirstStartLock) is then given back at once instead of holding every other
// test's first start and stop for the whole run. A server that binds 8080
// again (its restart) still can. When 8080 cannot be held (a server listens
// there) the turn is kept instead, while this lives.
class FirstStartElsewhere {
public:
    FirstStartElsewhere();
    ~FirstStartElsewhere();
    FirstStartElsewhere(const FirstStartElsewhere&) = delete;
    FirstStartElsewhere& operator=(const FirstStartElsewhere&) = delete;

private:
    std::unique_ptr<FirstStartLock> turn_;
    std::unique_ptr<PortHold> held_;
};

// How much slower than a plain build this run is allowed to be: the number in
// KV_TEST_TIME_SCALE (1 when unset or not a number of at least 1). Sanitizer
// runs set it, so deadlines that only bound a wait stretch with them.
double TimeScale();
// timeout times TimeScale(); for a test that bounds an elapsed time itself.
std::chrono::milliseconds Scaled(std::chrono::milliseconds timeout);

// Polls pred until it is true or the time-out (times TimeScale()) passes;
// returns the last result. One that gives up prints every GiveUpReport
// alive then on standard error.
bool WaitUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds timeout = std::chrono::seconds(10),
               std::chrono::milliseconds step = std::chrono::milliseconds(10));

// Threads that keep cores busy while the object lives: the load of a machine
// running other work, for a race whose window a quiet machine seldom opens.
class BusyThreads {
public:
    explicit BusyThreads(int count);
    ~BusyThreads();
    BusyThreads(const BusyThreads&) = delete;
    BusyThreads& operator=(const BusyThreads&) = delete;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

// What a process test looks at (a server's log and state), described when a
// WaitUntil gives up, so that the failure comes with the state the wait
// gave up in. Registered while it lives; the description may run on any
// thread that waits, and a wait inside it reports nothing.
class GiveUpReport {
public:
    explicit GiveUpReport(std::function<std::string()> describe);
    ~GiveUpReport();
    GiveUpReport(const GiveUpReport&) = delete;
    GiveUpReport& operator=(const GiveUpReport&) = delete;

    // Every registered description, on standard error.
    static void PrintAll();

private:
    std::function<std::string()> describe_;
};

// A figure of /proc/self/status in kB: "VmRSS" what is resident, "VmData"
// what the heap and private mappings have reserved; 0 when absent.
long StatusKb(const std::string& field);
// A figure of /proc/self/smaps_rollup in kB ("Rss", "Anonymous"): counted
// page by page when read, where /proc/self/status gives the kernel's running
// counts, which leave out up to a few dozen pages per CPU.
long RollupKb(const std::string& field);

// A blocking TCP connection to 127.0.0.1:port; -1 when it fails.
int ConnectLoopback(int port);
// True once something accepts TCP connections on 127.0.0.1:port.
bool WaitForTcpPort(int port, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// True once something accepts connections on the Unix stream socket at path
// (the file appears at bind, before the peer listens).
bool WaitForUnixSocket(const std::string& path, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Full path of a program on PATH (or under /usr/sbin, /sbin); empty when absent.
std::string FindProgram(const std::string& name);
// The first folder on the way to path (path included) that a user other than
// its owner cannot enter; empty when there is none. A peer that runs as
// nobody (its workers after they drop root) needs its folder reachable.
std::string FolderOthersCannotEnter(const std::string& path);
// Debian's own python3: the peers' modules (python3-gi, python3-lxml,
// python3-msgpack, ...) are Debian packages, which a python installed
// elsewhere earlier on PATH does not see; a version manager's shim on PATH
// also costs seconds per start.
std::string DebianPython();

// Runs argv[0] with the arguments, waits, returns the exit status (or -1) and
// collects standard output and error into *output when given.
int Run(const std::vector<std::string>& argv, std::string* output = nullptr);

// The start of an ffprobe command that looks at a stream's codecs and
// picture sizes from its first few frames, ended by `timeout` after
// timeoutSeconds; the caller adds what to show and the address. ffprobe
// otherwise reads 5 s of an FLV stream, counted in frames at the stream's
// declared rate (its tags carry no duration): a live camera that a loaded
// machine encodes at a picture a second would take two minutes to answer,
// though its first picture came at once.
std::vector<std::string> FfprobeQuickLook(int timeoutSeconds);

// ffmpeg with args (everything between the program and the output file)
// writing output, or a copy of what an earlier run with the same arguments
// wrote: the clips the tests make are the same in every case of a program
// and in every program of a run. Runs share the copies through the folder
// that KVTEST_MEDIA_CACHE names (ctest sets it to one in the build folder);
// without it ffmpeg runs every time. False when ffmpeg fails (its output in
// *log when given).
bool RunFfmpegCached(const std::vector<std::string>& args, const std::string& output, std::string* log = nullptr);

// A grey picture (one byte a pixel, rows top down, no padding) as ffmpeg
// encodes it into the kind of file the extension names (".png", ".jpg",
// ".bmp" ...), in pixelFormat when one is given (e.g. "rgb24"); empty when
// ffmpeg fails.
std::string EncodeGreyPicture(const std::vector<unsigned char>& pixels, int width, int height,
                              const std::string& extension, const std::string& pixelFormat = {});

// Reads and writes whole files.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);

// The names in a folder (not below it) that end with suffix, sorted; names
// starting with a dot are left out. Empty when the folder cannot be read.
std::vector<std::string> FilesIn(const std::string& folder, const std::string& suffix = {});

// A child process started with an argument vector (no shell), killed and
// reaped when the object goes. Its standard output and error go to logPath
// when given, otherwise to /dev/null.
class Process {
public:
    explicit Process(const std::vector<std::string>& argv, const std::string& logPath = {},
                     const std::string& workDir = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    int pid() const { return pid_; }
    bool Running();
    // Sends sig and waits up to timeout for the exit; returns the exit status
    // (128 + signal when killed), or -1 when it did not end.
    int Stop(int sig = 15, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Waits for the child to exit by itself; -1 on time-out.
    int Wait(std::chrono::milliseconds timeout);

private:
    int pid_ = -1;
    int status_ = -1;
};

// True once the server child accepts TCP connections on 127.0.0.1:port;
// false when the wait runs out, or at once when the child exits (a
// configuration error ends a server before it listens).
// How long a peer program may take to listen: a python peer importing its
// modules takes seconds on a machine the whole suite loads. Waits bounded by
// it end as soon as the peer listens or exits.
constexpr std::chrono::seconds kPeerStartTimeout{60};

bool WaitForServerPort(Process& server, int port, std::chrono::milliseconds timeout = kPeerStartTimeout);

}  // namespace kvtest
