// The roster's shared pieces (items, the settings dialog round trip, the
// category plumbing, the device holders) and the small shared widgets (the
// badge animation, the webcam error dialog, the tree view's signals, the
// busy window), as case tables where the cases differ only in data.
#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QTreeWidget>

#include "desktop_kit.h"
#include "roster/CameraHolders.h"
#include "roster/RosterTree.h"
#include "roster/RosterTreeIpcamCategory.h"
#include "widgets/ItemStateAnimator.h"
#include "widgets/StartWebcamsErrorDialog.h"
#include "widgets/TreeViewWrapper.h"
#include "widgets/WaitingWidget.h"
#include "window/RosterWindow.h"

using desktop_test::Home;
using desktop_test::ModalAnswerer;

namespace {

// Types the name and the host into the device dialog and accepts, or cancels.
ModalAnswerer::Handler FillDeviceDialog(const QString& name, const QString& host, bool accept,
                                        QString* title = nullptr) {
    return [=](QWidget* w) {
        QDialog* d = qobject_cast<QDialog*>(w);
        if (title) *title = d->windowTitle();
        d->findChild<QLineEdit*>("nameEdit")->setText(name);
        d->findChild<QLineEdit*>("hostEdit")->setText(host);
        accept ? d->accept() : d->reject();
    };
}

}  // namespace

class RosterWidgetsTest : public QObject {
    Q_OBJECT

private slots:
    void treeItems();
    void settingsDialogRoundTrip_data();
    void settingsDialogRoundTrip();
    void categoriesInTheWindow();
    void dvrChannelList_data();
    void dvrChannelList();
    void webcamHolders();
    void askUser_data();
    void askUser();
    void badgeAnimation();
    void webcamErrorText_data();
    void webcamErrorText();
    void treeViewSignals();
    void waitingWidgetMinimalTime();
    void cameraCausesInTheUsersWords_data();
    void cameraCausesInTheUsersWords();
};

void RosterWidgetsTest::treeItems() {
    QTreeWidget tree;
    QVERIFY(RosterTree::FindTopLevelItemByType(&tree, RosterTree::IpcamGroupItem) == nullptr);
    QTreeWidgetItem* group = new QTreeWidgetItem(RosterTree::DvrGroupItem);
    tree.addTopLevelItem(group);
    RosterTree::ClearItem(group);
    QCOMPARE(group->childCount(), 0);
    RosterTree::NewItem(group, RosterTree::DvrItem, 3);
    QTreeWidgetItem* item = RosterTree::NewItem(group, RosterTree::DvrItem, 7);
    QCOMPARE(item->type(), int(RosterTree::DvrItem));
    QCOMPARE(item->data(0, Qt::UserRole).toInt(), 7);
    QCOMPARE(item->sizeHint(0), QSize(0, 22));
    QCOMPARE(group->indexOfChild(item), 1);
    QCOMPARE(RosterTree::FindTopLevelItemByType(&tree, RosterTree::DvrGroupItem), group);
    RosterTree::ClearItem(group);
    QCOMPARE(group->childCount(), 0);
    QCOMPARE(tree.topLevelItemCount(), 1);

    std::vector<ApplicationSettings::IpCamera> out(1);
    RosterTree::OnSaveSettingsImpl(&out, std::vector<boost::shared_ptr<IpcamHolder>>());
    QCOMPARE(out.size(), size_t(1));
}

void RosterWidgetsTest::settingsDialogRoundTrip_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("shown");
    QTest::newRow("cancelled keeps the record") << "" << false << "Camera settings";
    QTest::newRow("own title") << "" << true << "Camera settings";
    QTest::newRow("DVR title") << "DVR/NVR settings" << true << "DVR/NVR settings";
}

void RosterWidgetsTest::settingsDialogRoundTrip() {
    QFETCH(QString, title);
    QFETCH(bool, accept);
    QFETCH(QString, shown);
    ApplicationSettings settings;
    ApplicationSettings::IpCamera camera;
    camera.name = "Gate";
    camera.streamHigh.url = "rtsp://gate/1";
    camera.user = "admin";
    QString seen;
    ModalAnswerer answer(FillDeviceDialog("Yard", "yard", accept, &seen));
    QCOMPARE(RosterTree::GetSettingsFromDialog(&camera, &settings, nullptr, title), accept);
    QCOMPARE(seen, shown);
    QCOMPARE(camera.name, accept ? QStringLiteral("Yard") : QStringLiteral("Gate"));
    // The main stream follows the host, with the camera's user.
    QCOMPARE(camera.streamHigh.url, accept ? QStringLiteral("rtsp://admin@yard/1") : QStringLiteral("rtsp://gate/1"));
    QCOMPARE(camera.user, QStringLiteral("admin"));  // what the dialog does not show passes through
}

void RosterWidgetsTest::categoriesInTheWindow() {
    Home home;
    Json::Value config = desktop_test::UserConfig(kvtest::FreeTcpPort(), "t0ken");
    Json::Value dvr(Json::objectValue);
    dvr["id"] = 5;
    dvr["name"] = "Shop NVR";
    dvr["streams"] = desktop_test::ParseJson(R"([[2, "1"]])");
    dvr["gui"]["channels"] = 1;
    config["dvrs"][0] = dvr;
    Json::Value channel(Json::objectValue);
    channel["id"] = 2;
    channel["name"] = "Shop 1";
    channel["urlHigh"] = "rtsp://shop/1";
    config["cameras"][1] = channel;
    home.WriteConfig(config);
    RosterWindow w{CommandLineSettings()};
    QTreeWidget* tree = w.GetTreeWidget();
    // Groups in the window's order; the webcams' group hidden while empty.
    QCOMPARE(tree->topLevelItemCount(), 3);
    QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("IP cameras"));
    QCOMPARE(tree->topLevelItem(1)->text(0), QStringLiteral("DVRs/NVRs"));
    QVERIFY(tree->topLevelItem(2)->isHidden());
    QCOMPARE(tree->topLevelItem(0)->childCount(), 1);
    QCOMPARE(tree->topLevelItem(0)->child(0)->text(0), QStringLiteral("Demo camera"));
    QCOMPARE(tree->topLevelItem(1)->child(0)->text(0), QStringLiteral("Shop NVR"));
    // An activation no category takes, and one on a group item, do nothing.
    w.ActivateTreeItem(tree->topLevelItem(0));

    // Add an IP camera: cancelled, nothing; accepted, listed and saved with
    // the DVR's channel kept.
    auto ipcams = boost::dynamic_pointer_cast<RosterTreeIpcamCategory>(w.GetRosterCategory(RosterWindow::CategoryIpCameras));
    QString offered;
    bool sound = true;
    {
        const auto fill = FillDeviceDialog("Porch", "porch", false);
        ModalAnswerer answer([&](QWidget* d) {
            if (QLineEdit* name = d->findChild<QLineEdit*>("nameEdit")) offered = name->text();
            if (QCheckBox* audio = d->findChild<QCheckBox*>("audioChB")) sound = audio->isChecked();
            fill(d);
        });
        ipcams->OnIpcamAdd();
    }
    // The name offered is the one the wizard's device dialog gives too, and
    // a typed stream takes no sound until the user says it has some.
    QCOMPARE(offered, QStringLiteral("IP Camera"));
    QVERIFY(!sound);
    QCOMPARE(tree->topLevelItem(0)->childCount(), 1);
    {
        ModalAnswerer answer(FillDeviceDialog("Porch", "porch", true));
        ipcams->OnIpcamAdd();
    }
    QCOMPARE(tree->topLevelItem(0)->childCount(), 2);
    QCOMPARE(tree->topLevelItem(0)->child(1)->text(0), QStringLiteral("Porch"));
    const Json::Value saved = home.Config();
    QStringList names;
    for (const Json::Value& c : saved["cameras"]) names << QString::fromStdString(c["name"].asString());
    names.sort();
    QCOMPARE(names, (QStringList{"Demo camera", "Porch", "Shop 1"}));
    QCOMPARE(saved["dvrs"][0]["name"].asString(), std::string("Shop NVR"));
}

void RosterWidgetsTest::dvrChannelList_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("kept");  // holders of before still there
    QTest::newRow("same count keeps them all") << 4 << 4 << 4;
    QTest::newRow("4 to 2 keeps the first two") << 4 << 2 << 2;
    QTest::newRow("2 to 4 adds two empty ones") << 2 << 4 << 2;
}

void RosterWidgetsTest::dvrChannelList() {
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, kept);
    auto dvr = DvrHolder::Create();
    ApplicationSettings::Dvr record;
    record.channels = from;
    dvr->SetSettings(record);
    std::vector<boost::weak_ptr<IpcamHolder>> before;
    for (auto& c : dvr->Children()) {
        c = IpcamHolder::Create();
        before.push_back(c);
    }
    record.channels = to;
    record.name = "renamed";
    dvr->SetSettings(record);
    QCOMPARE(dvr->Size(), size_t(to));
    QCOMPARE(dvr->settings.name, QStringLiteral("renamed"));
    for (int i = 0; i < from; ++i) {
        const bool stays = i < kept;
        QCOMPARE(!before[i].expired(), stays);
        if (stays) QCOMPARE(dvr->Children()[i], before[i].lock());
    }
    for (int i = kept; i < to; ++i) QVERIFY(!dvr->Children()[i]);
}

void RosterWidgetsTest::webcamHolders() {
    auto dummy = WebcamHolder::CreateDummy();
    dummy->settings.name = "Old webcam";
    dummy->settings.devicePath = "usb-old";
    QVERIFY(dummy->IsRemoved());
    QCOMPARE(dummy->GetDeviceName(), QStringLiteral("Old webcam"));
    auto present = WebcamHolder::Create(boost::make_shared<webcam::Webcam>(L"usb-cam", L"/dev/video0", L"Desk cam"));
    QCOMPARE(present->settings.name, QStringLiteral("Desk cam"));
    QCOMPARE(present->GetDeviceLink(), QStringLiteral("usb-cam"));
    // Swap of the holders exchanges the devices; the base's swap does not.
    present->index = 1;
    dummy->Swap(*present);
    QVERIFY(!dummy->IsRemoved() && present->IsRemoved());
    QCOMPARE(dummy->index, 1);
    QCOMPARE(present->settings.name, QStringLiteral("Old webcam"));
    static_cast<CameraHolderTemplate<ApplicationSettings::WebCamera>&>(*dummy).Swap(*present);
    QVERIFY(!dummy->IsRemoved() && present->IsRemoved());
    QCOMPARE(dummy->settings.name, QStringLiteral("Old webcam"));
    // Without its device a holder falls back to its record.
    dummy->setCamera(boost::shared_ptr<webcam::Webcam>());
    QVERIFY(dummy->IsRemoved());
    QCOMPARE(dummy->GetDeviceLink(), QStringLiteral("usb-old"));
}

void RosterWidgetsTest::askUser_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes") << "&Yes" << true;
    QTest::newRow("No") << "&No" << false;
    QTest::newRow("closed") << "" << false;
}

void RosterWidgetsTest::askUser() {
    QFETCH(QString, answer);
    QFETCH(bool, yes);
    Home home;
    home.WriteConfig(desktop_test::UserConfig(kvtest::FreeTcpPort(), "t0ken"));
    RosterWindow w{CommandLineSettings()};
    ModalAnswerer answerer([&](QWidget* box) {
        if (answer.isEmpty())
            box->close();
        else
            ModalAnswerer::ClickButton(box, answer);
    });
    QCOMPARE(w.GetRosterCategory(RosterWindow::CategoryDvrs)->AskUser("Remove it?"), yes);
    QVERIFY(answerer.texts.value(0).startsWith("Koravel Server|Remove it?"));
}

void RosterWidgetsTest::badgeAnimation() {
    ItemStateAnimator animator(QSize(24, 24), nullptr);
    QSignalSpy frames(&animator, &ItemStateAnimator::PixmapReady);
    animator.Stop();  // idle: nothing
    QVERIFY(!animator.IsRunning());
    QCOMPARE(frames.size(), 0);
    animator.Start();
    QVERIFY(QTest::qWaitFor([&] { return !animator.IsRunning(); }, 30000));
    // 236 frames active (4000 ms of 17 ms frames), 45 shrinking, then none.
    QCOMPARE(frames.size(), 236 + 45 + 1);
    QVERIFY(frames.last()[0].value<QPixmap>().isNull());
    // At full size the disc is 20 x 20 in the 24 x 24 picture, with a check
    // mark 2 pixels wide: white pixels across the disc's middle.
    const QImage full = frames[60][0].value<QPixmap>().toImage();
    QCOMPARE(full.size(), QSize(24, 24));
    QCOMPARE(qAlpha(full.pixel(0, 12)), 0);
    QCOMPARE(qAlpha(full.pixel(1, 12)), 0);
    QVERIFY(qAlpha(full.pixel(12, 3)) > 0 && qAlpha(full.pixel(12, 21)) > 0);
    int white = 0;
    for (int x = 0; x < 24; ++x)
        for (int y = 0; y < 24; ++y) white += full.pixelColor(x, y) == QColor(Qt::white);
    QVERIFY2(white >= 10 && white <= 60, qPrintable(QString::number(white)));
    // Reset takes it away at once.
    animator.Start();
    animator.Reset();
    QVERIFY(!animator.IsRunning());
    QVERIFY(frames.last()[0].value<QPixmap>().isNull());
}

void RosterWidgetsTest::webcamErrorText_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("head");
    QTest::newRow("none") << QStringList() << "this webcam:";
    QTest::newRow("one") << QStringList{"Desk cam"} << "this webcam:";
    QTest::newRow("two, one of them markup") << QStringList{"Desk cam", "<a href=\"file:///etc\">x</a>"}
                                             << "these webcams:";
}

void RosterWidgetsTest::webcamErrorText() {
    QFETCH(QStringList, names);
    QFETCH(QString, head);
    StartWebcamsErrorDialog dialog(nullptr);
    dialog.SetWebcamList(names);
    const QString text = dialog.InformationText();
    QVERIFY(text.startsWith("Cannot start capturing video from " + head + "<ul>"));
    QString items;
    for (const QString& n : names) items += "<li><b>" + n.toHtmlEscaped() + "</b></li>";
    QVERIFY2(text.contains("<ul>" + items + "</ul>"), qPrintable(text));
    QVERIFY(!text.contains("file:///etc\">"));
    QVERIFY(text.contains("<a href=\"https://manycam.com/\">ManyCam</a>"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Koravel Server"));
}

void RosterWidgetsTest::treeViewSignals() {
    QStandardItemModel model;
    model.appendRow(new QStandardItem("first"));
    TreeViewWrapper view(nullptr);
    view.setModel(&model);
    view.resize(200, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy menu(&view, &TreeViewWrapper::OnContextMenu);
    QSignalSpy doubles(&view, &TreeViewWrapper::DoubleClickOnIndex);
    const QPoint onItem = view.visualRect(model.index(0, 0)).center();
    const QPoint empty(100, 180);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, onItem);
    QTest::mouseClick(view.viewport(), Qt::RightButton, Qt::NoModifier, empty);
    QCOMPARE(menu.size(), 0);
    QTest::mouseClick(view.viewport(), Qt::RightButton, Qt::NoModifier, onItem);
    QCOMPARE(menu.size(), 1);
    QCOMPARE(menu[0][1].value<QModelIndex>(), model.index(0, 0));
    QCOMPARE(menu[0][0].toPoint(), view.viewport()->mapToGlobal(onItem));
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, onItem);
    QCOMPARE(doubles.size(), 1);
}

void RosterWidgetsTest::waitingWidgetMinimalTime() {
    for (int minimal : {0, 1500}) {
        WaitingWidget wait(nullptr);
        wait.SetMinimalWaitTime(minimal);
        QTimer::singleShot(200, &wait, &QDialog::accept);
        QElapsedTimer shown;
        shown.start();
        QCOMPARE(wait.exec(), int(QDialog::Accepted));
        // Closed after 200 ms, it stays up to the minimal time (counted in
        // whole milliseconds of another clock).
        if (minimal > 0) QVERIFY2(shown.elapsed() >= minimal - 2, qPrintable(QString::number(shown.elapsed())));
    }
    // An end already queued comes while the window shows: exec still ends.
    WaitingWidget early(nullptr);
    QMetaObject::invokeMethod(&early, "accept", Qt::QueuedConnection);
    QTimer::singleShot(5000, &early, [&early] {  // ends a loop left waiting for nothing
        early.setVisible(true);
        early.done(-1);
    });
    QCOMPARE(early.exec(), int(QDialog::Accepted));
}

QTEST_MAIN(RosterWidgetsTest)
void RosterWidgetsTest::cameraCausesInTheUsersWords_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("said");
    const QString url = "rtsp://admin:s3cret@10.1.2.3:8554/live";
    const struct {
        const char* cause;
        const char* en;
        const char* fr;
    } causes[] = {
        {"connection refused", "connection refused (10.1.2.3:8554): check the address and port",
         "connexion refusée (10.1.2.3:8554) : vérifiez l'adresse et le port"},
        {"connection timed out", "no answer in time (10.1.2.3:8554): check that the camera is on and reachable",
         "pas de réponse à temps (10.1.2.3:8554) : vérifiez que la caméra est allumée et joignable"},
        {"connected, but no answer came", "no answer after connecting (10.1.2.3:8554): check the port and the path",
         "pas de réponse après la connexion (10.1.2.3:8554) : vérifiez le port et le chemin"},
        {"401 Unauthorized: Basic realm", "user name or password refused (10.1.2.3:8554): check them in the camera's settings",
         "nom d'utilisateur ou mot de passe refusé (10.1.2.3:8554) : vérifiez-les dans les réglages de la caméra"},
        {"404 Not Found", "no stream at that path (10.1.2.3:8554): check the path in the address",
         "aucun flux à ce chemin (10.1.2.3:8554) : vérifiez le chemin dans l'adresse"},
        {"network is unreachable", "camera unreachable (10.1.2.3:8554): check the network and the address",
         "caméra injoignable (10.1.2.3:8554) : vérifiez le réseau et l'adresse"},
        {"no route to host", "camera unreachable (10.1.2.3:8554): check the network and the address",
         "caméra injoignable (10.1.2.3:8554) : vérifiez le réseau et l'adresse"},
        {"connection closed", "connection closed by the camera (10.1.2.3:8554): check that it is on",
         "connexion fermée par la caméra (10.1.2.3:8554) : vérifiez qu'elle est allumée"},
        // Causes without words of their own stay as the server says them.
        {"network failure", "network failure", "network failure"},
    };
    for (const auto& c : causes) {
        QTest::newRow(qPrintable(QString("en ") + c.cause)) << "en" << c.cause << url << c.en;
        QTest::newRow(qPrintable(QString("fr ") + c.cause)) << "fr" << c.cause << url << c.fr;
    }
    QTest::newRow("IPv6, no port") << "en" << "connection refused" << "rtsp://[::1]/live"
                                   << "connection refused ([::1]): check the address and port";
    QTest::newRow("no address") << "en" << "connection refused" << "" << "connection refused";
}

// The server's causes in the user's language with the camera's address and
// what to check; the user and password of the address are never shown.
void RosterWidgetsTest::cameraCausesInTheUsersWords() {
    QFETCH(QString, language);
    QFETCH(QString, cause);
    QFETCH(QString, url);
    QFETCH(QString, said);
    QTranslator* app = nullptr;
    QTranslator* qt = nullptr;
    if (language != "en") RosterWindow::LoadAndInstallTranslators(&app, &qt, language);
    const QString words = RosterTree::CauseInWords(cause, url);
    for (QTranslator* t : {app, qt}) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
    QCOMPARE(words, said);
    QVERIFY(!words.contains("s3cret") && !words.contains("admin"));
}

#include "roster_widgets_test.moc"
