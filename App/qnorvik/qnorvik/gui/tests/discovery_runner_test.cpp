// The LAN search runner of the setup wizard and the device lookup dialog,
// before any server core: the whole program sits in a network namespace
// joined to a second one where lan_devices.py answers SSDP and
// WS-Discovery as one camera, and the discovery engine is kept as start-up
// keeps it.
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <kvtest/kvtest.h>
#include <kvtest/netns.h>

#include "cc_cdi/discovery/engine.h"
#include "wizard/AsyncDiscoveryDeviceList.h"

namespace {

const char* const kCameraHost = "10.77.1.1";

bool Found(const std::vector<discovery::BasicDevice>& list) {
    for (const discovery::BasicDevice& d : list)
        if (d.ipAddr == kCameraHost) return true;
    return false;
}

}  // namespace

class DiscoveryRunnerTest : public QObject {
    Q_OBJECT

private slots:
    void twoDialogsShareOneSearch();
    void aNewInstanceStartsWithAnEmptyList();
};

void DiscoveryRunnerTest::twoDialogsShareOneSearch() {
    AsyncDiscoveryDeviceList first(nullptr), second(nullptr);
    QSignalSpy a(&first, &AsyncDiscoveryDeviceList::Updated), b(&second, &AsyncDiscoveryDeviceList::Updated);
    // The start-up run: an empty list for both.
    QTRY_VERIFY(a.count() == 1 && b.count() == 1);
    QVERIFY(first.DeviceList().empty());
    QVERIFY(first.Update());
    QVERIFY(!second.Update());  // one search at a time: refused, nothing started
    QTRY_VERIFY_WITH_TIMEOUT(a.count() == 2 && b.count() == 2, 60000);
    const std::vector<discovery::BasicDevice> seen = second.DeviceList();
    QVERIFY(Found(seen));
    QCOMPARE(first.DeviceList().size(), seen.size());
    QTest::qWait(200);
    QCOMPARE(a.count(), 2);  // one signal per run
}

void DiscoveryRunnerTest::aNewInstanceStartsWithAnEmptyList() {
    AsyncDiscoveryDeviceList first(nullptr);
    QSignalSpy a(&first, &AsyncDiscoveryDeviceList::Updated);
    QTRY_COMPARE(a.count(), 1);
    QVERIFY(first.Update());
    AsyncDiscoveryDeviceList later(nullptr);  // while the search runs
    QSignalSpy l(&later, &AsyncDiscoveryDeviceList::Updated);
    QTRY_COMPARE(l.count(), 1);
    QVERIFY(later.DeviceList().empty());
    later.WaitForResult();
    // The watch is idle again: the next search runs and finds the camera.
    QVERIFY(later.Update());
    QTRY_VERIFY_WITH_TIMEOUT(l.count() == 2, 60000);
    QVERIFY(Found(later.DeviceList()));
}

int main(int argc, char** argv) {
    kvtest::NetNamespace server, devices;
    kvtest::LinkNamespaces(server, "10.77.0.1/16", devices, {std::string(kCameraHost) + "/16"});
    kvtest::TempDir dir;
    kvtest::WriteFile(dir.file("devices.json"), std::string("{\"hosts\": [\"") + kCameraHost + "\"]}");
    kvtest::Process peer(devices.Exec({kvtest::DebianPython(),
                                       std::string(KVTEST_SOURCE_DIR) + "/tests/support/peers/lan_devices.py",
                                       dir.file("devices.json")}),
                         dir.file("devices.out"));
    if (!kvtest::WaitUntil([&] { return kvtest::ReadFile(dir.file("devices.out")).find("listening") != std::string::npos; },
                           std::chrono::seconds(20)))
        return 2;
    // Every thread the program starts from here on is born in the namespace.
    server.Enter();
    QApplication app(argc, argv);
    cc_discovery::DiscoveryManager engine(cc_discovery::Discovery::Instance());
    DiscoveryRunnerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "discovery_runner_test.moc"
