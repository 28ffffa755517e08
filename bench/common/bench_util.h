// Small helpers shared by the benchmark programs.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <dirent.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

inline double SecondsSince(Clock::time_point since) { return Seconds(since, Clock::now()); }

// ffmpeg's options for encoding H.264 as the server's encoder does: the same
// effort, profile, reference count, motion search and filter, one thread.
// Rates and key-frame intervals are the caller's.
inline const std::string& ServerH264() {
    static const std::string options =
        "-c:v libx264 -preset veryfast -profile:v baseline -coder cavlc -tune zerolatency -sc_threshold 0 "
        "-threads 1 -bf 0 -refs 1 -me_range 8 -x264-params weightp=0:8x8dct=0:partitions=i4x4:deblock=2,2";
    return options;
}

// Every viewer and every recorded camera holds descriptors: the soft limit
// goes up to the hard one, and the programs this one starts inherit it.
inline void RaiseFileLimit() {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
}

// User and system CPU seconds of a resource usage.
inline double Cpu(const rusage& r) {
    return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

inline double SelfCpu() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return Cpu(r);
}

// CPU seconds the calling thread has used (user and system): for work done
// on one thread in this process, a figure the load of other processes on
// the machine does not stretch.
inline double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// CPU seconds each thread of this process has used so far, by thread id
// (the scheduler's nanosecond run time, not the tick-rounded user and system
// times): the share of the threads a part of the process added can be told
// from the rest.
inline std::map<int, double> ThreadCpuTimes() {
    std::map<int, double> out;
    DIR* d = opendir("/proc/self/task");
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/schedstat");
        unsigned long long ns = 0;
        if (in >> ns) out[std::atoi(e->d_name)] = static_cast<double>(ns) / 1e9;
    }
    closedir(d);
    return out;
}

// The middle one of the figures (the upper of the two middle ones of an
// even count); 0 for none.
inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The figure below which the fraction p (0 to 1) of them lie; 0 for none.
inline double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * double(v.size())))];
}

// Starts a shell command line made of the benchmark's own fixed arguments
// in the background; its pid.
inline pid_t Spawn(const std::string& cmd) {
    pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Runs a shell command line made of the benchmark's own fixed arguments and
// returns its standard output; *status gets pclose's result when given.
inline std::string Shell(const std::string& cmd, int* status = nullptr) {
    std::string out;
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) {
        if (status) *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out.append(buf, n);
    int rc = pclose(f);
    if (status) *status = rc;
    return out;
}

// Shell() for a command that must succeed: returns its output and standard
// error together, or prints them and ends the program when it fails.
inline std::string RunOrExit(const std::string& cmd) {
    int status = 0;
    std::string out = Shell(cmd + " 2>&1", &status);
    if (status != 0) {
        std::cerr << "failed: " << cmd << "\n" << out << "\n";
        std::exit(1);
    }
    return out;
}

// Real time of ffmpeg's own run into a null output, as its -benchmark
// reports it: the best of `rounds` runs.
inline double FfmpegSeconds(int rounds, const std::string& args) {
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        std::string out = RunOrExit("ffmpeg -hide_banner -nostdin -benchmark " + args + " -f null -");
        size_t pos = out.rfind("rtime=");
        if (pos == std::string::npos) {
            std::cerr << "no benchmark figure from ffmpeg:\n" << out << "\n";
            std::exit(1);
        }
        best = std::min(best, std::atof(out.c_str() + pos + 6));
    }
    return best;
}

// A TCP port on 127.0.0.1 that nothing listened on a moment ago; 0 on failure.
inline int FreeTcpPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// True once something accepts connections on 127.0.0.1:port (up to 10 s).
inline bool WaitTcpPort(int port) {
    for (int i = 0; i < 500; ++i) {
        if (Shell("socat -u OPEN:/dev/null TCP:127.0.0.1:" + std::to_string(port) + " 2>/dev/null; echo $?") == "0\n")
            return true;
        usleep(20000);
    }
    return false;
}

// The whole text of a file (empty when it cannot be read).
inline std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Whole seconds from the environment variable, or the fallback.
inline int SecondsFromEnv(const char* name, int fallback) {
    const char* s = std::getenv(name);
    return s && std::atoi(s) > 0 ? std::atoi(s) : fallback;
}

// CPU seconds a process has used, its reaped children's included.
inline double ProcessCpu(pid_t pid) {
    const std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    std::vector<std::string> f;
    while (in >> field) f.push_back(field);
    // Fields from the state on: utime, stime, cutime and cstime are 12..15.
    if (f.size() < 16) return 0;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    double ticks = 0;
    for (int i = 11; i <= 14; ++i) ticks += std::atof(f[static_cast<size_t>(i)].c_str());
    return ticks / tick;
}

// A line's kB figure from /proc/PID/status ("VmRSS", "VmHWM"), in MB.
inline double ProcessMemoryMb(pid_t pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, key.size() + 1, key + ":") == 0) return std::atof(line.c_str() + key.size() + 1) / 1024;
    return 0;
}

// The context switches, voluntary and not, of every thread the process has
// now (a thread that ended took its own with it).
inline int64_t ContextSwitches(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    int64_t sum = 0;
    DIR* d = opendir(tasks.c_str());
    if (!d) return 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(tasks + "/" + e->d_name + "/status");
        for (std::string line; std::getline(in, line);)
            if (line.compare(0, 23, "voluntary_ctxt_switches") == 0 ||
                line.compare(0, 26, "nonvoluntary_ctxt_switches") == 0)
                sum += std::atoll(line.c_str() + line.find(':') + 1);
    }
    closedir(d);
    return sum;
}

inline std::vector<pid_t> Children(pid_t pid) {
    std::vector<pid_t> kids;
    std::istringstream in(Shell("pgrep -P " + std::to_string(pid)));
    for (pid_t kid; in >> kid;) kids.push_back(kid);
    return kids;
}

// The process and its live children (forked workers).
inline double TreeCpu(pid_t pid) {
    double sum = ProcessCpu(pid);
    for (pid_t kid : Children(pid)) sum += ProcessCpu(kid);
    return sum;
}

}  // namespace bench
