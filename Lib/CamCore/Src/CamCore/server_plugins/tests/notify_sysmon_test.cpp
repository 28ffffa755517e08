#include <sys/statvfs.h>

#include <mutex>

#include <gtest/gtest.h>
#include <json/reader.h>

#include "cc_jsoncmd/CcMessages.h"
#include "plugin_test_util.h"
#include "server_plugins/notify_event.h"
#include "server_plugins/sysmonitor.h"
#include "utils/base64.h"

namespace {

class RecordingPlugin : public Koravel::Plugin::AbstractPlugin {
public:
    bool run(const std::string& method, const Json::Value& args, std::string*) override {
        std::lock_guard<std::mutex> l(lock);
        calls.push_back(args);
        methods.push_back(method);
        return true;
    }
    size_t Count() {
        std::lock_guard<std::mutex> l(lock);
        return calls.size();
    }
    std::mutex lock;
    std::vector<Json::Value> calls;
    std::vector<std::string> methods;
};

}  // namespace

TEST(NotifyEvent, AllowedTypesArriveMaskedOthersNever) {
    auto bus = boost::make_shared<utils::mbus::MsgBus>("ne");
    auto plugin = std::make_shared<RecordingPlugin>();
    ASSERT_TRUE(cc_events::RegisterNotifyEventPluginContext(plugin, bus));
    Json::Value secret;
    secret["cmd"] = "camera.add";
    secret["args"]["password"] = "hunter2";
    bus->Post(cc_msg::MakeRunJsonCmdMsgType("camera.add"), secret);  // not an event: never handed over
    Json::Value event;
    event["ts"] = Json::Int64(1234);
    event["url"] = "rtsp://admin:hunter2@cam/1";
    event["password"] = "hunter2";
    bus->Post(cc_msg::MakeTypeWithStreamId("orv.vca.face", utils::StreamId(7)), event);
    bus->Post("orv.pir", Json::Value());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return plugin->Count() >= 2; }));
    std::lock_guard<std::mutex> l(plugin->lock);
    ASSERT_EQ(2u, plugin->calls.size());
    const Json::Value& a = plugin->calls[0];
    EXPECT_EQ("POST", plugin->methods[0]);
    EXPECT_EQ("orv.vca.face", a["type"].asString());
    EXPECT_EQ("7", a["cameraId"].asString());
    EXPECT_EQ("1234", a["timestamp"].asString());
    EXPECT_EQ("***", a["jsonEvent"]["data"]["password"].asString());
    std::string json;
    ASSERT_TRUE(utils::Base64Decode(a["json"].asString(), &json));
    EXPECT_EQ(std::string::npos, json.find("hunter2"));
    EXPECT_EQ("7", a["jsonEvent"]["camera"].asString());
    const Json::Value& b = plugin->calls[1];
    EXPECT_EQ("-1", b["cameraId"].asString());
    EXPECT_FALSE(b.isMember("timestamp"));
    ASSERT_TRUE(utils::Base64Decode(b["json"].asString(), &json));
    EXPECT_EQ("null\n", json);
}

TEST(SysMonitor, EventsCarryThisProcessesFiguresAndTheLogWritesThem) {
    auto bus = boost::make_shared<utils::mbus::MsgBus>("sm");
    plugin_test::Collector events(bus, "events_ctx", "orv.sysmon.monitor");
    sysmonitor::SysMonitorCore core(bus);
    sysmonitor::SysMonMonitor log(bus);
    Json::Value settings;
    settings["log_interval"] = 5;
    bus->Post("sysmon.start_monitor", settings);
    ASSERT_TRUE(events.WaitFor(1));
    const Json::Value e = events.Messages()[0];
    EXPECT_EQ("orv.sysmon.monitor", e["type"].asString());
    EXPECT_EQ(0, e["seq_number"].asInt());
    EXPECT_EQ("00000000-0000-0000-0000-000000000000", e["seq_generation"].asString());
    const Json::Value& f = e["event_data"];
    for (const char* key : {"mem_total", "mem_available", "vm_hwm", "vm_rss", "threads", "cpu_avg1", "cpu_sys",
                            "cpu_process", "disk_size", "disk_available", "disk_free"})
        EXPECT_TRUE(f[key].isUInt64()) << key;
    EXPECT_GT(f["vm_rss"].asUInt64(), 1u << 20);
    EXPECT_LE(f["vm_rss"].asUInt64(), f["vm_hwm"].asUInt64());
    EXPECT_NEAR(static_cast<double>(sysmonitor::GetPeakRSS()), static_cast<double>(f["vm_hwm"].asUInt64()),
                0.2 * static_cast<double>(f["vm_hwm"].asUInt64()));
    struct statvfs st;
    ASSERT_EQ(0, ::statvfs(".", &st));
    EXPECT_EQ(static_cast<uint64_t>(st.f_blocks) * st.f_frsize, f["disk_size"].asUInt64());

    // Stopped: the pending cycle does nothing.
    bus->Post("sysmon.stop_monitor", utils::mbus::MsgParams());
}

TEST(SysMonitor, FiguresLineKeepsItsOrderAndOnlyKnownKeys) {
    Json::Value f;
    f["disk_size"] = 30;
    f["cpu_sys"] = Json::Value();
    f["vm_rss"] = 20;
    f["vm_hwm"] = 10;
    f["unknown"] = 5;
    EXPECT_EQ("vm_hwm=10, vm_rss=20, cpu_sys=0, disk_size=30", sysmonitor::FiguresLine(f));
    EXPECT_EQ("", sysmonitor::FiguresLine(Json::Value()));
    f["vm_rss"] = "text";
    EXPECT_THROW(sysmonitor::FiguresLine(f), std::exception);
}
