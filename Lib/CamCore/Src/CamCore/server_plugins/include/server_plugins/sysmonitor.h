// The system monitor: on "sysmon.start_monitor" (its JSON the "sysmonitor"
// settings: "log_interval" seconds, 5..600, default 60) it measures memory,
// CPU and disk figures every interval and broadcasts them as
// "orv.sysmon.monitor" events ({"type", "seq_number", "seq_generation",
// "ts", "event_data"}); "sysmon.stop_monitor" ends the cycles. The monitor
// log writes each event as one line of key=value pairs.
//
// Threading: each runs on a bus context of its own; the interval is held by
// the bus (a delayed message to itself), not by a timer thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>
#include <boost/utility/string_view.hpp>
#include <json/value.h>

#include <orvlog/logger.h>

namespace utils {
namespace mbus {
class MsgBus;
}
}  // namespace utils

namespace sysmonitor {

ORV_LOG_DECLARE_LOGGER(sysmon);
ORV_LOG_DECLARE_LOGGER(sysmon_monitor);

// Figures in bytes, except where said.
struct StatsMem {
    uint64_t total = 0, free = 0, available = 0, buffers = 0, cached = 0, swapCached = 0, swapTotal = 0,
             swapFree = 0;
};
struct StatsProcessMem {
    uint64_t peak = 0, size = 0, hwm = 0, rss = 0, rssAnon = 0, rssFile = 0, rssShmem = 0;
    uint64_t fdSize = 0, threads = 0;  // counts
};
// Load averages in hundredths.
struct StatsAvgCpuUsage {
    uint64_t avg1 = 0, avg5 = 0, avg15 = 0;
};
// Percent of all CPUs (system) and of one CPU (process) since the previous call.
struct StatsCpuUsage {
    uint64_t usage = 0;
};
struct StatsProcessCpuUsage {
    uint64_t usage = 0;
};
struct StatsDisk {
    uint64_t total = 0, available = 0, free = 0;
};

// Each fills its record and returns true, or returns false and leaves it.
bool GetMemInfo(StatsMem* out);
bool GetProcessMemInfo(StatsProcessMem* out);
bool GetSysAvgCpuUsage(StatsAvgCpuUsage* out);
// Of the file system holding the work directory (the current one when the
// program recorded none); logs an error when it cannot be read.
bool GetDiskInfo(StatsDisk* out);
uint64_t GetPeakRSS();     // bytes
uint64_t GetCurrentRSS();  // bytes; 0 when unknown

class SysCpuUsage {
public:
    bool Get(StatsCpuUsage* out);

private:
    uint64_t busy_ = 0, total_ = 0;
};

class ProcessCpuUsage {
public:
    bool Get(StatsProcessCpuUsage* out);

private:
    uint64_t ticks_ = 0;
    int64_t atMs_ = 0;
};

// Fills the event envelope into out and moves data (a non-empty object)
// into its "event_data".
void GenerateMsgTemplate(const boost::string_view& type, Json::Value& data, Json::Value& out);

class SysMonitorCore {
public:
    // Throws std::runtime_error when the bus is null or refuses its context
    // or subscriptions.
    explicit SysMonitorCore(const boost::shared_ptr<utils::mbus::MsgBus>& bus);
    virtual ~SysMonitorCore();

    class Private;

private:
    std::unique_ptr<Private> d_;
};

class SysMonMonitor {
public:
    explicit SysMonMonitor(const boost::shared_ptr<utils::mbus::MsgBus>& bus);
    virtual ~SysMonMonitor();

    class Private;

private:
    std::unique_ptr<Private> d_;
};

// The log line of one event's figures.
std::string FiguresLine(const Json::Value& figures);

}  // namespace sysmonitor
