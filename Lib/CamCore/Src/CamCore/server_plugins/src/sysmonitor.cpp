#include <atomic>
#include <stdexcept>
#include <vector>

#include <json/writer.h>

#include <utils/mbus/msg.h>
#include <utils/mbus/msgbus.h>
#include <utils/time.h>

#include "server_plugins/sysmonitor.h"

namespace sysmonitor {

ORV_LOG_DEFINE_LOGGER(sysmon)
ORV_LOG_DEFINE_LOGGER(sysmon_monitor)

#define SM_LOG(sev, op) ORV_LOG(sysmon, ::orvlog::sev) << op << ": "
#define SML_LOG(sev, op) ORV_LOG(sysmon_monitor, ::orvlog::sev) << op << ": "

namespace {

const char* const kZeroGeneration = "00000000-0000-0000-0000-000000000000";
const char* const kMonitorEvent = "orv.sysmon.monitor";
const int kDefaultInterval = 60;

// A context of its own, with a unique name derived from the stem, removed
// with everything it still holds.
class ContextHolder {
public:
    ContextHolder(const boost::shared_ptr<utils::mbus::MsgBus>& bus, const char* stem, const char* group,
                  const char* internalGroup)
        : bus_(bus) {
        if (!bus_) throw std::runtime_error("ContextHolder: msgbus is null");
        utils::mbus::ContextParams ctx(stem, utils::mbus::ContextParams::kThreadContext, 0);
        ctx.SetFlags(utils::mbus::ContextParams::kUniqueName);
        utils::mbus::GroupParams ext(group, 200ul, utils::mbus::GroupParams::kUnlimited,
                                     utils::mbus::GroupParams::kRefuse, utils::mbus::GroupParams::OverflowHandler(), 0,
                                     utils::mbus::GroupParams::kPriorityNormal);
        ext.SetMsgCountLimit(1024ul);
        utils::mbus::Addr addr;
        const utils::mbus::Result r = bus_->CreateContext(ctx, ext, &addr);
        if (!r)
            throw std::runtime_error(std::string("ContextHolder: failed create ctx: ") + stem +
                                     ", err: " + std::to_string(static_cast<int>(r.GetError())));
        name_ = addr.GetContext();
        if (internalGroup) {
            utils::mbus::GroupParams in(internalGroup, 200ul, utils::mbus::GroupParams::kUnlimited,
                                        utils::mbus::GroupParams::kRefuse,
                                        utils::mbus::GroupParams::OverflowHandler(), 0,
                                        utils::mbus::GroupParams::kPriorityNormal);
            in.SetMsgCountLimit(1ul)
                .SetOverflowPolicy(utils::mbus::GroupParams::kDropOldest)
                .SetPriority(utils::mbus::GroupParams::kPriorityHigh);
            bus_->CreateGroup(name_, in, nullptr);
        }
    }
    ~ContextHolder() { bus_->RemoveContext(name_, true); }
    const std::string& Name() const { return name_; }

private:
    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    std::string name_;
};

const char* const kFigureKeys[] = {"mem_total", "mem_free",  "mem_available", "mem_buffers",    "mem_cached",
                                   "mem_swap_cached", "mem_swap_total", "mem_swap_free", "mm_peak", "vm_size",
                                   "vm_hwm",    "vm_rss",    "rss_anon",      "rss_file",       "rss_shmem",
                                   "fd_size",   "threads",   "cpu_avg1",      "cpu_avg5",       "cpu_avg15",
                                   "cpu_sys",   "cpu_process", "disk_size",   "disk_available", "disk_free"};

}  // namespace

void GenerateMsgTemplate(const boost::string_view& type, Json::Value& data, Json::Value& out) {
    out["type"] = std::string(type.data(), type.size());
    out["seq_number"] = Json::Int64(0);
    out["seq_generation"] = kZeroGeneration;
    out["ts"] = Json::Int64(utils::GetLocalTimeInMs());
    if (data.isObject() && !data.empty()) out["event_data"].swap(data);
}

// ------------------------------------------------------------ monitor core

class SysMonitorCore::Private {
public:
    explicit Private(const boost::shared_ptr<utils::mbus::MsgBus>& b)
        : holder(b, "SysMon", "ext_grp", "int_grp"), bus(b), context(holder.Name()) {
        StatsCpuUsage c;
        sysCpu.Get(&c);  // the first sample: later ones measure from here
        StatsProcessCpuUsage p;
        processCpu.Get(&p);
    }
    ~Private() { subscriptions.clear(); }

    void Start() {
        SM_LOG(Debug, "Start") << "Start sysmonitor core";
        subscriptions.clear();
        auto bind = [this](void (Private::*fn)(const boost::shared_ptr<utils::mbus::Msg>&)) {
            return [this, fn](const boost::shared_ptr<utils::mbus::Msg>& m) {
                (this->*fn)(m);
                return utils::mbus::kKeepSubscription;
            };
        };
        std::vector<utils::mbus::SbsParams> params{
            utils::mbus::SbsParams("sysmon.start_monitor", context, "ext_grp", bind(&Private::HandleStart), 0),
            utils::mbus::SbsParams("sysmon.stop_monitor", context, "int_grp", bind(&Private::HandleStop), 0),
            utils::mbus::SbsParams("sysmon.monitor", context, "int_grp", bind(&Private::HandleMonitor), 0)};
        const utils::mbus::Result r = bus->Subscribe(params, &subscriptions, true);
        if (!r)
            throw std::runtime_error("sysmonitor core sbs failed: " + std::to_string(static_cast<int>(r.GetError())));
        SM_LOG(Debug, "Start") << "Start sysmonitor core complite!";
    }

    void HandleStart(const boost::shared_ptr<utils::mbus::Msg>& msg) {
        SM_LOG(Debug, "HandleStartSysMonitor") << "Start monitor command";
        Json::Value settings = msg->GetJsonDataCopy();
        started = true;
        MonitorAction(settings);
    }
    void HandleStop(const boost::shared_ptr<utils::mbus::Msg>&) {
        SM_LOG(Info, "HandleStoptSysMonitor") << "Stop monitor command";
        started = false;
    }
    void HandleMonitor(const boost::shared_ptr<utils::mbus::Msg>& msg) {
        if (!started) return;
        Json::Value settings = msg->GetJsonDataCopy();
        MonitorAction(settings);
    }

    // A mistyped value counts as out of range: the default, with a warning.
    static void CheckAndCorrectSettings(Json::Value& settings) {
        if (!settings.isObject()) {
            if (!settings.isNull())
                SM_LOG(Warning, "CheckAndCorrectSettings") << "\"sysmonitor\" is not an object; defaults are used";
            settings = Json::Value(Json::objectValue);
        }
        int interval = kDefaultInterval;
        bool readable = true;
        if (settings.isMember("log_interval")) {
            const Json::Value& v = settings["log_interval"];
            if (v.isNull())
                interval = 0;
            else if (v.isNumeric() && v.asDouble() >= -2147483648.0 && v.asDouble() < 2147483648.0)
                interval = static_cast<int>(v.asDouble());
            else
                readable = false;
        }
        if (!readable || interval < 5 || interval > 600) {
            SM_LOG(Warning, "CheckAndCorrectSettings")
                << "Change log interval: " << (readable ? std::to_string(interval) : settings["log_interval"].toStyledString())
                << " to default interval: " << kDefaultInterval;
            interval = kDefaultInterval;
        }
        settings["log_interval"] = interval;
        auto flag = [&](const char* key) { return settings[key].isBool() && settings[key].asBool(); };
        if (!flag("log_sys_memory") && !flag("log_process_memory") && !flag("log_cpu_sage")) {
            SM_LOG(Debug, "CheckAndCorrectSettings") << "Activate only process memory monitoring by default";
            settings["log_process_memory"] = true;
        }
    }

    void MonitorAction(Json::Value& settings) {
        CheckAndCorrectSettings(settings);
        Json::Value event;
        GenerateSysMonitorEvent(event);
        const utils::mbus::Result r = bus->Post(kMonitorEvent, event, utils::mbus::MsgParams());
        if (!r) {
            ORV_LOG(sysmon, ::orvlog::Error) << "MonitorAction:  failed to post monitor resultt: "
                                             << static_cast<int>(r.GetError());
            return;
        }
        utils::mbus::MsgParams params;
        params.SetAddr(context, "");
        params.SetDelay(static_cast<unsigned>(settings["log_interval"].asInt()) * 1000u);
        const utils::mbus::Result c = bus->Post("sysmon.monitor", settings, params);
        if (!c)
            ORV_LOG(sysmon, ::orvlog::Error) << "SendMonitorEvent:  failed to post MonitorEvent: "
                                             << static_cast<int>(c.GetError());
    }

    void GenerateSysMonitorEvent(Json::Value& out) {
        Json::Value f(Json::objectValue);
        auto put = [&](const char* key, uint64_t v) { f[key] = Json::UInt64(v); };
        StatsMem mem;
        if (GetMemInfo(&mem)) {
            put("mem_total", mem.total);
            put("mem_free", mem.free);
            put("mem_available", mem.available);
            put("mem_buffers", mem.buffers);
            put("mem_cached", mem.cached);
            put("mem_swap_cached", mem.swapCached);
            put("mem_swap_total", mem.swapTotal);
            put("mem_swap_free", mem.swapFree);
        }
        StatsProcessMem pm;
        if (GetProcessMemInfo(&pm)) {
            put("mm_peak", pm.peak);
            put("vm_size", pm.size);
            put("vm_hwm", pm.hwm);
            put("vm_rss", pm.rss);
            put("rss_anon", pm.rssAnon);
            put("rss_file", pm.rssFile);
            put("rss_shmem", pm.rssShmem);
            put("fd_size", pm.fdSize);
            put("threads", pm.threads);
        } else {
            put("vm_hwm", GetPeakRSS());
            put("vm_rss", GetCurrentRSS());
        }
        StatsAvgCpuUsage avg;
        if (GetSysAvgCpuUsage(&avg)) {
            put("cpu_avg1", avg.avg1);
            put("cpu_avg5", avg.avg5);
            put("cpu_avg15", avg.avg15);
        }
        StatsCpuUsage sys;
        sysCpu.Get(&sys);
        put("cpu_sys", sys.usage);
        StatsProcessCpuUsage proc;
        if (processCpu.Get(&proc)) put("cpu_process", proc.usage);
        StatsDisk disk;
        if (GetDiskInfo(&disk)) {
            put("disk_size", disk.total);
            put("disk_available", disk.available);
            put("disk_free", disk.free);
        }
        GenerateMsgTemplate(kMonitorEvent, f, out);
        if (orv_log_logger__sysmon().HasSink(::orvlog::Trace)) {
            Json::FastWriter w;
            SM_LOG(Trace, "GenerateSysMonitorEvent") << "SysMon: " << w.write(out);
        }
    }

    ContextHolder holder;
    boost::shared_ptr<utils::mbus::MsgBus> bus;
    std::string context;
    std::vector<utils::mbus::SbsId> subscriptions;
    bool started = false;
    SysCpuUsage sysCpu;
    ProcessCpuUsage processCpu;
};

SysMonitorCore::SysMonitorCore(const boost::shared_ptr<utils::mbus::MsgBus>& bus) : d_(new Private(bus)) {
    SM_LOG(Debug, "SysMonitorCore") << "Sysmonitor created";
    d_->Start();
}

SysMonitorCore::~SysMonitorCore() {
    d_.reset();
    SM_LOG(Debug, "~SysMonitorCore") << "Sysmonitor destroyed";
}

// ------------------------------------------------------------ monitor log

std::string FiguresLine(const Json::Value& figures) {
    std::string text;
    if (!figures.isObject()) return text;
    for (const char* key : kFigureKeys) {
        if (!figures.isMember(key)) continue;
        const Json::Value& v = figures[key];
        const uint64_t n = v.isNull() ? 0 : v.asUInt64();
        if (!text.empty()) text += ", ";
        text += key;
        text += "=";
        text += std::to_string(n);
    }
    return text;
}

class SysMonMonitor::Private {
public:
    explicit Private(const boost::shared_ptr<utils::mbus::MsgBus>& b)
        : holder(b, "sysmon", "listen_grp", nullptr), bus(b), context(holder.Name()) {}
    ~Private() { subscriptions.clear(); }

    void Start() {
        SML_LOG(Debug, "Start") << "Start sysmon monitor";
        subscriptions.clear();
        std::vector<utils::mbus::SbsParams> params{utils::mbus::SbsParams(
            kMonitorEvent, context, "listen_grp",
            [this](const boost::shared_ptr<utils::mbus::Msg>& m) {
                HandleMonitorEvent(m);
                return utils::mbus::kKeepSubscription;
            },
            0)};
        const utils::mbus::Result r = bus->Subscribe(params, &subscriptions, true);
        if (!r) throw std::runtime_error("sysmon monitor sbs failed: " + std::to_string(static_cast<int>(r.GetError())));
        started = true;
        SML_LOG(Debug, "Start") << "Start sysmon monitor complite!";
    }

    void HandleMonitorEvent(const boost::shared_ptr<utils::mbus::Msg>& msg) {
        SML_LOG(Trace, "HandleMonitorEvent") << "begin";
        if (!started) return;
        const Json::Value data = msg->GetJsonDataCopy();
        const Json::Value figures = data.isObject() ? data.get("event_data", Json::Value()) : Json::Value();
        std::string line;
        try {
            line = FiguresLine(figures);
        } catch (const std::exception& e) {
            SML_LOG(Error, "HandleMonitorEvent") << "unreadable figures: " << e.what();
            return;
        }
        ORV_LOG(sysmon_monitor, ::orvlog::Info) << line;
        SML_LOG(Trace, "HandleMonitorEvent") << "end";
    }

    ContextHolder holder;
    boost::shared_ptr<utils::mbus::MsgBus> bus;
    std::string context;
    std::vector<utils::mbus::SbsId> subscriptions;
    std::atomic<bool> started{false};
};

SysMonMonitor::SysMonMonitor(const boost::shared_ptr<utils::mbus::MsgBus>& bus) : d_(new Private(bus)) {
    SML_LOG(Debug, "SysMonMonitor") << "Sysmon monitor created";
    d_->Start();
}

SysMonMonitor::~SysMonMonitor() {
    d_.reset();
    SML_LOG(Debug, "~SysMonMonitor") << "Sysmon monitor destroyed";
}

}  // namespace sysmonitor
