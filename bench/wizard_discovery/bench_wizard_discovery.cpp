// The setup wizard's camera list page over the LAN search, against the
// server's own search in the same run. The devices live in a network
// namespace of their own (lan_devices.py: each address answers SSDP with a
// UPnP camera description and WS-Discovery probes); this process and
// koravel-server sit together in a second one, joined to it by a veth pair.
//   - N = 50 and 200 devices: the wizard entering its camera list page (the
//     page's search through the in-process discovery engine) until the list
//     is filled, against "device.discovery.request" posted to /jsoncmd of
//     koravel-server (curl's start included; the HTTP answer joins the
//     reply's chunks): time, devices found, and the
//     GUI thread's longest stall (the longest gap between the turns of a
//     1 ms timer while the page is up). Goals: time <= 1.1 x the server's,
//     the same devices found, no stall above 50 ms.
//   - 500 devices: the GUI-thread turn in which the found rows appear in the
//     page's list, against a bare QTreeWidget filled with the same texts,
//     icons and check boxes. Goal <= 2 x.
// Medians of 3 rounds interleaved between the two sides. The figures are
// goals: the exit status is non-zero only when a run failed.
//
//   bench_wizard_discovery [search] [fill]     (default: both)
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <kvtest/kvtest.h>
#include <kvtest/netns.h>

#include "bench_util.h"
#include "cc_cdi/discovery/engine.h"
#include "wizard/SetupWizard.h"

namespace {

const char* const kToken = "bench-wizard-token";
const int kFillDevices = 500;

std::string Host(int i) { return "10.79." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250); }

// The first n simulated devices, answering until the object goes.
class Devices {
public:
    Devices(const kvtest::NetNamespace& ns, const kvtest::TempDir& dir, int n) {
        std::string hosts;
        for (int i = 0; i < n; ++i) hosts += std::string(i ? "," : "") + "\"" + Host(i) + "\"";
        const std::string config = dir.file("devices-" + std::to_string(n) + ".json");
        kvtest::WriteFile(config, "{\"hosts\": [" + hosts + "], \"delayMs\": 0, \"silent\": 0}");
        out_ = dir.file("devices-" + std::to_string(n) + ".out");
        process_.reset(new kvtest::Process(
            ns.Exec({kvtest::DebianPython(), std::string(KVTEST_SOURCE_DIR) + "/tests/support/peers/lan_devices.py",
                     config}),
            out_));
    }
    bool Listening() const {
        return kvtest::WaitUntil([&] { return kvtest::ReadFile(out_).find("listening") != std::string::npos; },
                                 std::chrono::seconds(60));
    }

private:
    std::string out_;
    std::unique_ptr<kvtest::Process> process_;
};

struct PageRound {
    bool ok = false;
    double seconds = 0;
    int found = 0;
    double stallMs = 0;  // the longest gap between two turns of the 1 ms timer
    double fillMs = 0;   // the turn in which the found rows appeared
    QStringList rows;
};

bool Lan(const QString& text) { return text.contains(QLatin1String("(10.79.")); }

// A wizard shown on its camera list page: from show() (the page's entry and
// search) to the page complete with its list filled.
PageRound WizardPage() {
    PageRound r;
    ApplicationSettings settings;
    SetupWizard wizard(settings, nullptr, nullptr);
    wizard.setStartId(SetupWizard::kCameraList);
    QWizardPage* page = wizard.page(SetupWizard::kCameraList);
    auto* model = qobject_cast<QStandardItemModel*>(page->findChild<QListView*>("camList")->model());
    QElapsedTimer clock;
    qint64 last = 0, longest = 0, fill = -1;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        if (fill < 0 && model->rowCount() > 0 && Lan(model->item(model->rowCount() - 1)->text())) fill = now - last;
        last = now;
    });
    clock.start();
    ticks.start();
    wizard.show();
    r.ok = QTest::qWaitFor([&] { return page->isComplete() && fill >= 0; }, 120000);
    r.seconds = clock.nsecsElapsed() / 1e9;
    QTest::qWait(50);  // the turns after the fill (layout, paint) count as stalls too
    ticks.stop();
    r.stallMs = longest / 1e6;
    r.fillMs = fill / 1e6;
    for (int i = 0; i < model->rowCount(); ++i)
        if (Lan(model->item(i)->text())) {
            ++r.found;
            r.rows << model->item(i)->text();
        }
    wizard.hide();
    return r;
}

// The same rows in a bare QTreeWidget, shown: milliseconds of the fill.
double BareFill(const QStringList& rows) {
    QTreeWidget tree;
    tree.setHeaderHidden(true);
    tree.resize(600, 400);
    tree.show();
    QTest::qWait(20);
    const QIcon icon(QPixmap(16, 16));
    QElapsedTimer clock;
    clock.start();
    QList<QTreeWidgetItem*> items;
    items.reserve(rows.size());
    for (const QString& text : rows) {
        auto* item = new QTreeWidgetItem(QStringList{text});
        item->setIcon(0, icon);
        item->setCheckState(0, Qt::Unchecked);
        items << item;
    }
    tree.addTopLevelItems(items);
    const double ms = clock.nsecsElapsed() / 1e6;
    QTest::qWait(20);
    return ms;
}

struct ServerRound {
    bool ok = false;
    double seconds = 0;
    int found = 0;
};

// The search posted to /jsoncmd (curl's start included). The HTTP answer
// joins the reply's chunks into one; the search's WebSocket session refuses
// the command to local clients.
ServerRound ServerSearch(int port, const kvtest::TempDir& dir) {
    ServerRound r;
    const std::string body = dir.file("reply.json");
    std::string code;
    const auto start = bench::Clock::now();
    kvtest::Run({kvtest::FindProgram("curl"), "-s", "-m", "60", "-o", body, "-w", "%{http_code}", "-X", "POST", "-H",
                 "Content-Type: application/json", "--data-binary",
                 "{\"cmd\": \"device.discovery.request\", \"uid\": \"bench\"}",
                 "http://127.0.0.1:" + std::to_string(port) + "/jsoncmd?authToken=" + kToken},
                &code);
    r.seconds = bench::SecondsSince(start);
    r.ok = code == "200";
    const std::string text = kvtest::ReadFile(body);
    if (!r.ok) {
        std::printf("  the server's search failed: %s %s\n", code.c_str(), text.c_str());
        return r;
    }
    // Each device once by its address, whatever the form of the chunks.
    const std::regex host("\"host\"\\s*:\\s*\"(10\\.79\\.[0-9.]+)\"");
    std::set<std::string> hosts;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), host); it != std::sregex_iterator(); ++it)
        hosts.insert((*it)[1]);
    r.found = static_cast<int>(hosts.size());
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    std::set<std::string> parts;
    for (int i = 1; i < argc; ++i) parts.insert(argv[i]);
    const bool search = parts.empty() || parts.count("search"), fillPart = parts.empty() || parts.count("fill");
    if (::geteuid() != 0) {
        std::printf("bench_wizard_discovery needs root (network namespaces)\n");
        return 0;
    }
    kvtest::TempDir dir;
    kvtest::NetNamespace server, devices;
    std::vector<std::string> addresses;
    for (int i = 0; i < kFillDevices; ++i) addresses.push_back(Host(i) + "/16");
    kvtest::LinkNamespaces(server, "10.79.0.1/16", devices, addresses);
    // This process, its threads and the programs it starts from here on are
    // in the server's namespace.
    server.Enter();
    for (const char* d : {"data", "config", "runtime", "server"}) kvtest::Run({"mkdir", "-p", dir.file(d)});
    ::chmod(dir.file("runtime").c_str(), 0700);
    setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.file("runtime").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    const int port = kvtest::FreeTcpPort();
    const std::string work = dir.file("server");
    kvtest::WriteFile(work + "/camcored.config",
                      "{\"logs\": {\"profile\": {\"rules\": [{\"level\": \"warn\", \"out\": [{\"file\": \"" + work +
                          "/camcore.log\"}]}]}}, \"localView\": {\"useLocalView\": true, \"address\": "
                          "\"127.0.0.1\", \"streamerPort\": " +
                          std::to_string(port) + ", \"passwordHash\": \"" + kToken + "\"}, \"archive\": {\"id\": 0, " +
                          "\"path\": \"" + work + "/archive\"}, \"cameras\": []}");
    ::chmod((work + "/camcored.config").c_str(), 0600);
    kvtest::Process koravel({"/usr/bin/env", "XDG_DATA_HOME=" + work + "/data", "XDG_RUNTIME_DIR=" + work + "/run",
                             KORAVEL_SERVER_BIN, "-c", work + "/camcored.config"},
                            work + "/server.log");
    if (!kvtest::WaitForServerPort(koravel, port, std::chrono::seconds(60))) {
        std::printf("koravel-server did not start:\n%s\n", kvtest::ReadFile(work + "/server.log").c_str());
        return 1;
    }

    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    cc_discovery::DiscoveryManager engine(cc_discovery::Discovery::Instance());
    bool ran = true;
    std::printf("camera list page against device.discovery.request of koravel-server, median of 3:\n");
    for (int n : {50, 200}) {
        if (!search) break;
        Devices lan(devices, dir, n);
        if (!lan.Listening()) {
            std::printf("  N=%d: the simulated devices did not start\n", n);
            ran = false;
            continue;
        }
        std::vector<double> page, peer, stall;
        std::vector<int> pageFound, peerFound;
        for (int round = 0; round < 3; ++round) {
            const PageRound p = WizardPage();
            const ServerRound s = ServerSearch(port, dir);
            std::printf("  N=%d round %d: page %.2f s, %d found, longest stall %.1f ms | server %.2f s, %d found\n",
                        n, round + 1, p.seconds, p.found, p.stallMs, s.seconds, s.found);
            std::fflush(stdout);
            if (!p.ok || !s.ok) {
                ran = false;
                continue;
            }
            page.push_back(p.seconds);
            peer.push_back(s.seconds);
            stall.push_back(p.stallMs);
            pageFound.push_back(p.found);
            peerFound.push_back(s.found);
        }
        if (page.empty()) continue;
        std::sort(pageFound.begin(), pageFound.end());
        std::sort(peerFound.begin(), peerFound.end());
        const double a = bench::Median(page), b = bench::Median(peer);
        std::printf("  N=%d: page %.2f s | server %.2f s | ratio %.2f (goal <= 1.1); found %d | %d of %d (goal: the "
                    "same; the server's HTTP answer holds at most 128); longest stall %.1f ms (goal <= 50)\n",
                    n, a, b, a / b, pageFound[pageFound.size() / 2], peerFound[peerFound.size() / 2], n,
                    bench::Median(stall));
        std::fflush(stdout);
    }

    std::printf("the page's fill of %d found devices against a bare QTreeWidget, median of 3:\n", kFillDevices);
    if (fillPart) {
        Devices lan(devices, dir, kFillDevices);
        if (!lan.Listening()) {
            std::printf("  the simulated devices did not start\n");
            return 1;
        }
        std::vector<double> fill, bare;
        int found = 0;
        for (int round = 0; round < 3; ++round) {
            const PageRound p = WizardPage();
            if (!p.ok || p.rows.isEmpty()) {
                ran = false;
                continue;
            }
            const double b = BareFill(p.rows);
            std::printf("  round %d: page %.1f ms (%d rows) | QTreeWidget %.1f ms\n", round + 1, p.fillMs, p.found, b);
            std::fflush(stdout);
            fill.push_back(p.fillMs);
            bare.push_back(b);
            found = p.found;
        }
        if (!fill.empty())
            std::printf("  %d rows: page %.1f ms | QTreeWidget %.1f ms | ratio %.2f (goal <= 2)\n", found,
                        bench::Median(fill), bench::Median(bare), bench::Median(fill) / bench::Median(bare));
    }
    koravel.Stop();
    return ran ? 0 : 1;
}
