// A put of one camera into configurations of 10, 100 and 1,000 cameras, with
// the identity hash and the durable write of the settings file: the time must
// grow no faster than linearly with the configuration.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <boost/make_shared.hpp>
#include <json/writer.h>

#include "cc_channel/config_ctl_manager.h"
#include "cc_channel/config_state.h"
#include "cc_jsoncmd/CcMessages.h"
#include "utils/file_ops.h"
#include "utils/mbus/msgbus.h"

using Clock = std::chrono::steady_clock;

namespace {

const int kPuts = 20;

std::string SettingsWith(int cameras) {
    Json::Value root(Json::objectValue);
    Json::Value& cams = root["cameras"] = Json::Value(Json::arrayValue);
    for (int i = 0; i < cameras; ++i) {
        Json::Value c(Json::objectValue);
        c["id"] = i;
        c["name"] = "camera " + std::to_string(i);
        c["instanceId"] = "inst-" + std::to_string(i);
        c["urlHigh"] = "rtsp://10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250) + "/main";
        c["urlMedium"] = "rtsp://10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250) + "/sub";
        c["recordType"] = "continuous";
        c["recordQuality"] = "high";
        c["useCamera"] = true;
        c["deviceInfo"]["host"] = "10.0.0.1";
        c["deviceInfo"]["port"] = 554;
        cams.append(c);
    }
    return Json::StyledWriter().write(root);
}

// Seconds per put of one camera into a configuration of `cameras`.
double TimePut(const std::string& dir, int cameras) {
    std::string path = dir + "/camcored.config";
    FILE* f = std::fopen(path.c_str(), "w");
    std::string text = SettingsWith(cameras);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    auto bus = boost::make_shared<utils::mbus::MsgBus>("bench");
    auto storage = std::make_shared<utils::JsonPersistentStorage>();
    {
        utils::JsonPersistentStorage::Lock l(storage.get());
        l.SetPathToStorageFile(path, ".tmp");
        l.Update();
    }
    std::mutex m;
    std::condition_variable cv;
    int replies = 0, renews = 0;
    // The host declines the renew, so the next put is accepted at once.
    auto state = std::make_shared<cc_channel::ConfigState>(storage, [&] {
        std::lock_guard<std::mutex> l(m);
        ++renews;
        cv.notify_all();
        return false;
    });
    cc_channel::ChannelManagerOptions co;
    co.renewDelayMs = 0;
    cc_channel::ConfigCtlManager ctl(bus, state, co);
    bus->CreateContext("replies", boost::none, utils::mbus::GroupParams::kRefuse);
    utils::mbus::SbsId id = bus->Subscribe(utils::mbus::SbsParams("orv.conn.send.jsoncmd", "replies",
                                                                  [&](const boost::shared_ptr<utils::mbus::Msg>& msg) {
                                                                      int status = msg->GetJsonData()["args"]["status"].asInt();
                                                                      if (status != 200)
                                                                          std::fprintf(stderr, "put answered %d\n", status);
                                                                      std::lock_guard<std::mutex> l(m);
                                                                      ++replies;
                                                                      cv.notify_all();
                                                                      return utils::mbus::kKeepSubscription;
                                                                  },
                                                                  0),
                                           true);
    auto begin = Clock::now();
    for (int i = 0; i < kPuts; ++i) {
        Json::Value cmd(Json::objectValue);
        cmd["cmd"] = "device.channel.put";
        cmd["uid"] = std::to_string(i);
        cmd["args"]["port"] = 554;
        cmd["args"]["channels"][0u]["cam_id"] = 5 << 16;
        cmd["args"]["channels"][0u]["name"] = "changed " + std::to_string(i);
        cmd["args"]["channels"][0u]["video"]["primary"] = "rtsp://10.9.9.9/main";
        bus->Post(cc_msg::MakeRunJsonCmdMsgType("device.channel.put"), cmd,
                  utils::mbus::MsgParams().SetRespType("orv.conn.send.jsoncmd"));
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return replies > i && renews > i; });
        l.unlock();
        // The declined renew opens the settings again right after the handler returns.
        while (state->GetState() != cc_channel::ConfigState::kReady) std::this_thread::yield();
    }
    double s = std::chrono::duration<double>(Clock::now() - begin).count() / kPuts;
    bus->Stop();
    return s;
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/bench_channels.XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    double t10 = TimePut(dir, 10), t100 = TimePut(dir, 100), t1000 = TimePut(dir, 1000);
    std::printf("put of one camera: 10 cameras %.2f ms, 100 cameras %.2f ms, 1000 cameras %.2f ms\n", t10 * 1e3,
                t100 * 1e3, t1000 * 1e3);
    std::printf("ratio time(1000)/time(100) %.2f (target <= 12)\n", t1000 / t100);
    utils::RemoveAll(dir);
    return 0;
}
