#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <utils/system.h>
#include <utils/time.h>

#include "server_plugins/sysmonitor.h"

namespace sysmonitor {

namespace {

// "Key:   value [kB]" lines of a /proc file; kB values in bytes.
bool ReadKeyValues(const char* path, std::map<std::string, uint64_t>* out) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::istringstream rest(line.substr(colon + 1));
        uint64_t v = 0;
        std::string unit;
        if (!(rest >> v)) continue;
        rest >> unit;
        (*out)[line.substr(0, colon)] = unit == "kB" ? v * 1024 : v;
    }
    return !out->empty();
}

}  // namespace

bool GetMemInfo(StatsMem* out) {
    std::map<std::string, uint64_t> m;
    if (!ReadKeyValues("/proc/meminfo", &m) || !m.count("MemTotal")) return false;
    out->total = m["MemTotal"];
    out->free = m["MemFree"];
    out->available = m["MemAvailable"];
    out->buffers = m["Buffers"];
    out->cached = m["Cached"];
    out->swapCached = m["SwapCached"];
    out->swapTotal = m["SwapTotal"];
    out->swapFree = m["SwapFree"];
    return true;
}

bool GetProcessMemInfo(StatsProcessMem* out) {
    std::map<std::string, uint64_t> m;
    if (!ReadKeyValues("/proc/self/status", &m) || !m.count("VmRSS")) return false;
    out->peak = m["VmPeak"];
    out->size = m["VmSize"];
    out->hwm = m["VmHWM"];
    out->rss = m["VmRSS"];
    out->rssAnon = m["RssAnon"];
    out->rssFile = m["RssFile"];
    out->rssShmem = m["RssShmem"];
    out->fdSize = m["FDSize"];
    out->threads = m["Threads"];
    return true;
}

bool GetSysAvgCpuUsage(StatsAvgCpuUsage* out) {
    std::ifstream in("/proc/loadavg");
    double a = 0, b = 0, c = 0;
    if (!(in >> a >> b >> c)) return false;
    out->avg1 = static_cast<uint64_t>(a * 100 + 0.5);
    out->avg5 = static_cast<uint64_t>(b * 100 + 0.5);
    out->avg15 = static_cast<uint64_t>(c * 100 + 0.5);
    return true;
}

bool GetDiskInfo(StatsDisk* out) {
    std::string dir = utils::GetWorkDirectory();
    if (dir.empty()) dir = ".";
    struct statvfs st;
    if (::statvfs(dir.c_str(), &st) != 0) {
        ORV_LOG(sysmon, ::orvlog::Error) << "GetDiskInfo: Cannot get disk stats " << dir << ": " << std::strerror(errno);
        return false;
    }
    out->total = static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
    out->available = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
    out->free = static_cast<uint64_t>(st.f_bfree) * st.f_frsize;
    return true;
}

uint64_t GetPeakRSS() {
    struct rusage ru;
    std::memset(&ru, 0, sizeof(ru));
    if (::getrusage(RUSAGE_SELF, &ru) != 0) return 0;
    return static_cast<uint64_t>(ru.ru_maxrss) << 10;  // kilobytes here
}

uint64_t GetCurrentRSS() {
    std::ifstream in("/proc/self/statm");
    uint64_t size = 0, resident = 0;
    if (!(in >> size >> resident)) return 0;
    return resident * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

bool SysCpuUsage::Get(StatsCpuUsage* out) {
    std::ifstream in("/proc/stat");
    std::string cpu;
    uint64_t v[8] = {0};
    if (!(in >> cpu) || cpu != "cpu") return false;
    for (uint64_t& x : v)
        if (!(in >> x)) return false;
    const uint64_t idle = v[3] + v[4];
    uint64_t total = 0;
    for (uint64_t x : v) total += x;
    const uint64_t busy = total - idle;
    const bool first = total_ == 0;
    const uint64_t dTotal = total - total_, dBusy = busy - busy_;
    busy_ = busy;
    total_ = total;
    if (first) return false;
    out->usage = dTotal ? dBusy * 100 / dTotal : 0;
    return true;
}

bool ProcessCpuUsage::Get(StatsProcessCpuUsage* out) {
    std::ifstream in("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t paren = text.rfind(')');
    if (paren == std::string::npos) return false;
    std::istringstream rest(text.substr(paren + 2));
    std::string field;
    uint64_t utime = 0, stime = 0;
    for (int i = 3; i <= 15; ++i) {
        if (!(rest >> field)) return false;
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    const uint64_t ticks = utime + stime;
    const int64_t now = utils::GetMonotonicTimeInMs();
    const bool first = atMs_ == 0;
    const uint64_t dTicks = ticks - ticks_;
    const int64_t dMs = now - atMs_;
    ticks_ = ticks;
    atMs_ = now;
    if (first) return false;
    const long hz = ::sysconf(_SC_CLK_TCK);
    out->usage = dMs > 0 ? dTicks * 1000 * 100 / static_cast<uint64_t>(hz > 0 ? hz : 100) / static_cast<uint64_t>(dMs)
                         : 0;
    return true;
}

}  // namespace sysmonitor
