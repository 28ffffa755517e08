// The device settings dialog's General page against the introspection it
// drives, each figure against a peer in the same run (offscreen Qt):
//  - "Update configuration" on a simulated ONVIF NVR (every request answered
//    after 100 ms) of 16 and 64 channels: time to a filled page (the channel
//    cameras made) over the recorder updater's Update alone on the same
//    device (target <= 1.1);
//  - a keystroke in the host field of an instantly described (model list)
//    recorder of 64 channels: the GUI thread's time per keystroke (its
//    handling and the repaint it leaves, by the thread's CPU time), p99
//    (target <= 16 ms), and over the same at 16 channels (target <= 1.5).
// The exit status is non-zero when a target was missed.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "bench_util.h"
#include "device_description/onvif.h"
#include "device_settings/DeviceSettingsDialog.h"
#include "device_settings/GeneralPage.h"
#include "kvtest/kvtest.h"
#include "kvtest/onvif_device.h"
#include "wizard/WebcamListDeligate.h"

namespace {

std::string Nvr(int channels) {
    std::string profiles;
    for (int i = 1; i <= channels; ++i)
        profiles += std::string(i > 1 ? ", " : "") + "{\"token\": \"P" + std::to_string(i) +
                    "\", \"videoSource\": \"VS_" + std::to_string(i) + "\"}";
    return R"({"users": {"admin": "secret"}, "streamUri": "rtsp://127.0.0.1:8554/ch", "mode": {"delayMs": 100},
               "profiles": [)" + profiles + "]}";
}

Settings OnvifRecorder(int port) {
    Settings s;
    s.device.type = 2;
    s.device.manufacturer = "<ONVIF>";
    s.device.ip = "127.0.0.1";
    s.device.user = "admin";
    s.device.password = "secret";
    s.device.specificControlPort = static_cast<unsigned>(port);
    s.lockedChoice = 0;
    return s;
}

double UpdaterAlone(int port) {
    introspection::onvif::DvrUpdater updater(true, {});
    utils::StringPairList p;
    p.AddValue("host", "127.0.0.1");
    p.AddValue("http_port", std::to_string(port));
    p.AddValue("username", "admin");
    p.AddValue("password", "secret");
    const auto start = bench::Clock::now();
    updater.Update(p);
    return bench::SecondsSince(start);
}

// One full update through the page; false when it failed or made no cameras.
bool PageUpdate(int port, size_t channels, double* seconds) {
    ApplicationSettings settings;
    DeviceSettingsDialog dialog(&settings, nullptr);
    dialog.SetSettings(OnvifRecorder(port));
    const auto start = bench::Clock::now();
    const int r = dialog.generalPage()->OnUpdateInfo();
    *seconds = bench::SecondsSince(start);
    return r == 0 && dialog.generalPage()->GetSubDevicesSettings().first.size() == channels;
}

double KeystrokeP99(const std::string& modelList, int channels) {
    GeneralPage::SetModelListPath(modelList);
    ApplicationSettings settings;
    Settings s;
    s.device.type = 2;
    s.device.manufacturer = "Bench";
    s.device.model = "NVR";
    s.device.ip = "10.0.0.1";
    s.device.channels = channels;
    s.lockedChoice = 0;
    GeneralPage page(&settings, nullptr);
    page.Init(s);
    page.show();
    QApplication::processEvents();
    QLineEdit* host = page.findChild<QLineEdit*>("hostEdit");
    std::vector<double> times;
    for (int i = 0; i < 200; ++i) {
        // The keystroke and what it leaves for the event loop (the repaint).
        const double t0 = bench::ThreadCpuSeconds();
        QTest::keyClick(host, i % 2 ? Qt::Key_Backspace : Qt::Key_1);
        QApplication::processEvents();
        times.push_back(bench::ThreadCpuSeconds() - t0);
    }
    if (page.GetSubDevicesSettings().first.size() != static_cast<size_t>(channels)) return 1e9;
    std::sort(times.begin(), times.end());
    return times[times.size() * 99 / 100];
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    WebcamListDeligate::SetAudioInputList([] { return std::vector<device_db::audio_input::DeviceInfo>(); });
    bool ok = true;
    for (int channels : {16, 64}) {
        kvtest::OnvifDevice nvr(Nvr(channels));
        UpdaterAlone(nvr.port());  // warm-up: the simulator's first answers
        const double alone = UpdaterAlone(nvr.port());
        double page = 0;
        const bool filled = PageUpdate(nvr.port(), static_cast<size_t>(channels), &page);
        const double ratio = page / alone;
        std::printf("ONVIF NVR of %d channels, 100 ms per answer: page %.3f s, updater alone %.3f s, ratio %.3f "
                    "(target <= 1.1)%s\n",
                    channels, page, alone, ratio, filled ? "" : " FAILED: the page was not filled");
        ok = ok && filled && ratio <= 1.1;
    }

    kvtest::TempDir dir;
    const std::string list = dir.file("camera_list.json");
    kvtest::WriteFile(list, R"({"Bench": {"@dvrs": {"NVR": {"video": "rtsp://{|username|{:|password|}@}{|host|}/ch{|channel|}",
                                 "video_low": "rtsp://{|host|}/ch{|channel|}/low", "first_channel": 1,
                                 "channels": [16, 64]}}}})");
    KeystrokeP99(list, 16);  // warm-up
    const double at16 = KeystrokeP99(list, 16), at64 = KeystrokeP99(list, 64);
    std::printf("keystroke in the host field, instantly described recorder: p99 %.2f ms at 16 channels, %.2f ms at "
                "64 (target <= 16 ms), ratio %.2f (target <= 1.5)\n",
                at16 * 1000, at64 * 1000, at64 / at16);
    ok = ok && at64 <= 0.016 && at64 / at16 <= 1.5;
    return ok ? 0 : 1;
}
