// Every window fits its texts at its default size in every language the
// program ships (English and each translations/qnorvik_<ll>.ts): no label or
// button shown smaller than its text needs, no tab behind scroll arrows, no
// toolbar entry behind the "»" extension, no header column narrower than its
// title. The device dialog also keeps its width while its tabs are shown one
// after another. Offscreen, in a network namespace of its own (the device
// discovery window searches the LAN as it opens).
#include <functional>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTranslator>
#include <QTreeView>
#include <QWizard>
#include <kvtest/kvtest.h>
#include <kvtest/netns.h>

#include "cc_cdi/discovery/engine.h"
#include "desktop_kit.h"
#include "device_settings/DeviceSettingsDialog.h"
#include "main_settings/MainSettingsDialog.h"
#include "roster/RosterTree.h"
#include "widgets/ScreenFit.h"
#include "window/RosterWindow.h"
#include "wizard/DeviceLookupDialog.h"
#include "wizard/SetupWizard.h"
#include "wizard/WebcamListDeligate.h"

using desktop_test::Home;

namespace {

// English and the language of every catalogue in the sources.
QStringList ShippedLanguages() {
    QStringList out{"en"};
    const QDir dir(QStringLiteral(QNORVIK_TRANSLATIONS_DIR));
    for (const QString& file : dir.entryList({"qnorvik_*.ts"}, QDir::Files, QDir::Name))
        out << file.mid(8, file.size() - 8 - 3);
    return out;
}

QString Name(const QWidget* w) {
    QString text;
    if (auto* l = qobject_cast<const QLabel*>(w)) text = l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
    return QStringLiteral("%1 \"%2\"").arg(w->objectName(), text.left(60));
}

// What of the window is cut off at its present size.
QStringList Clipped(QWidget* top) {
    QApplication::processEvents();
    // A layout's geometry can still wait on requests its children posted
    // while it was being set: settle every layout, innermost first.
    const QList<QLayout*> layouts = top->findChildren<QLayout*>();
    for (auto it = layouts.rbegin(); it != layouts.rend(); ++it) (*it)->activate();
    if (top->layout()) top->layout()->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QStringList out;
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(top) || w->width() <= 0) continue;
        const auto* label = qobject_cast<const QLabel*>(w);
        const auto* button = qobject_cast<const QAbstractButton*>(w);
        if ((label && !label->text().isEmpty()) || (button && !button->text().isEmpty() && !qobject_cast<QToolButton*>(w))) {
            const QSize hint = w->sizeHint();
            if (label && label->wordWrap()) {
                if (label->heightForWidth(w->width()) > w->height())
                    out << QStringLiteral("%1: %2 px high at %3 px, needs %4")
                               .arg(Name(w)).arg(w->height()).arg(w->width()).arg(label->heightForWidth(w->width()));
            } else if (hint.width() > w->width() || hint.height() > w->height()) {
                out << QStringLiteral("%1: %2x%3, needs %4x%5")
                           .arg(Name(w)).arg(w->width()).arg(w->height()).arg(hint.width()).arg(hint.height());
            }
        }
    }
    for (QTabBar* tabs : top->findChildren<QTabBar*>()) {
        if (!tabs->isVisibleTo(top)) continue;
        for (QToolButton* arrow : tabs->findChildren<QToolButton*>())
            if (arrow->isVisibleTo(top)) out << QStringLiteral("tabs \"%1\"... behind scroll arrows").arg(tabs->tabText(0));
    }
    for (QToolBar* bar : top->findChildren<QToolBar*>()) {
        QWidget* more = bar->findChild<QWidget*>(QStringLiteral("qt_toolbar_ext_button"));
        if (bar->isVisibleTo(top) && more && more->isVisibleTo(top)) out << QStringLiteral("toolbar entries behind \"»\"");
    }
    for (QHeaderView* header : top->findChildren<QHeaderView*>()) {
        if (!header->isVisibleTo(top) || header->orientation() != Qt::Horizontal) continue;
        for (int i = 0; i < header->count(); ++i) {
            if (header->isSectionHidden(i)) continue;
            const QString title = header->model()->headerData(i, Qt::Horizontal).toString();
            if (title.isEmpty()) continue;
            const int needs = header->sectionSizeHint(i);
            if (header->sectionSize(i) < needs)
                out << QStringLiteral("column \"%1\": %2 px, needs %3").arg(title).arg(header->sectionSize(i)).arg(needs);
        }
    }
    return out;
}

}  // namespace

class LayoutTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void windowsFitTheirTexts_data();
    void windowsFitTheirTexts();
    void deviceDialogKeepsItsWidthAcrossTabs();
    void cameraListOfHandAddedCamerasSaysNoneWasFound();
    void toolbarFitsAfterALanguageSwitch_data();
    void toolbarFitsAfterALanguageSwitch();
    void windowsAreFittedToTheirScreen();
    void cleanup();

private:
    void Translate(const QString& language);
    QTranslator* app_ = nullptr;
    QTranslator* qt_ = nullptr;
};

void LayoutTest::initTestCase() {
    WebcamListDeligate::SetAudioInputList([] { return std::vector<device_db::audio_input::DeviceInfo>(); });
    QVERIFY(ShippedLanguages().size() >= 3);  // English, de, pt at least
}

void LayoutTest::Translate(const QString& language) {
    RosterWindow::LoadAndInstallTranslators(&app_, &qt_, language);
}

void LayoutTest::cleanup() {
    for (QTranslator** t : {&app_, &qt_}) {
        if (!*t) continue;
        QCoreApplication::removeTranslator(*t);
        delete *t;
        *t = nullptr;
    }
}

void LayoutTest::windowsFitTheirTexts_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("window");
    for (const QString& language : ShippedLanguages())
        for (const char* window : {"main window", "setup wizard", "device dialog", "device discovery", "settings"})
            QTest::newRow(qPrintable(language + " " + window)) << language << QString(window);
}

void LayoutTest::windowsFitTheirTexts() {
    QFETCH(QString, language);
    QFETCH(QString, window);
    Home home;
    Json::Value config = desktop_test::UserConfig(kvtest::FreeTcpPort(), "t0ken");
    config["gui"]["desktop"]["language"] = language.toStdString();
    home.WriteConfig(config);
    Translate(language);
    RosterWindow w{CommandLineSettings()};
    ApplicationSettings settings = *w.GetApplicationSettings();
    QStringList clipped;
    if (window == "main window") {
        w.InitialShow();
        clipped = Clipped(&w);
    } else if (window == "setup wizard") {
        SetupWizard wizard(settings, nullptr, nullptr);
        wizard.show();
        for (int id : wizard.pageIds()) {
            wizard.setStartId(id);
            wizard.restart();
            // The camera list page's row of buttons is at its longest once
            // its search is over and "Search again" is back: measured so,
            // whether the search has ended yet or not.
            if (auto* again = wizard.currentPage()->findChild<QPushButton*>("updateCamListBtn")) again->show();
            for (const QString& c : Clipped(&wizard)) clipped << QStringLiteral("page %1: %2").arg(id).arg(c);
        }
    } else if (window == "device dialog") {
        DeviceSettingsDialog dialog(&settings, nullptr);
        dialog.SetSettings(desktop_test::PorchCamera());
        dialog.show();
        clipped = Clipped(&dialog);
    } else if (window == "device discovery") {
        DeviceLookupDialog dialog(&w, DeviceLookupDialog::SearchAll);
        dialog.show();
        clipped = Clipped(&dialog);
    } else {
        MainSettingsDialog dialog(nullptr);
        dialog.SetSettings(settings);
        dialog.show();
        auto* tabs = dialog.findChild<QTabWidget*>("tabWidget");
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            for (const QString& c : Clipped(&dialog)) clipped << tabs->tabText(i) + ": " + c;
        }
    }
    clipped.removeDuplicates();
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join("\n")));
}

void LayoutTest::deviceDialogKeepsItsWidthAcrossTabs() {
    Home home;
    home.WriteConfig(desktop_test::UserConfig(kvtest::FreeTcpPort(), "t0ken"));
    RosterWindow w{CommandLineSettings()};
    ApplicationSettings settings = *w.GetApplicationSettings();
    DeviceSettingsDialog dialog(&settings, nullptr);
    dialog.SetSettings(desktop_test::PorchCamera());
    dialog.show();
    QApplication::processEvents();
    const int width = dialog.width();
    auto* tabs = dialog.findChild<QTabWidget*>("tabWidget");
    QVERIFY(tabs && tabs->count() > 3);
    QList<int> widths;
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            QApplication::processEvents();
            widths << dialog.width();
        }
    for (int seen : widths) QCOMPARE(seen, width);
}

// A search that finds nothing (loopback alone here) with a camera added by
// hand in the list: the page says none was found, not that the list was
// detected.
void LayoutTest::cameraListOfHandAddedCamerasSaysNoneWasFound() {
    Home home;
    ApplicationSettings s;
    s.ipCameras.push_back(desktop_test::PorchCamera());
    SetupWizard wizard(s, nullptr, nullptr);
    wizard.setStartId(SetupWizard::kCameraList);
    wizard.show();
    wizard.restart();
    QWizardPage* page = wizard.page(SetupWizard::kCameraList);
    QTRY_VERIFY_WITH_TIMEOUT(page->isComplete(), 60000);  // the search has ended
    QCOMPARE(page->findChild<QStackedWidget*>("infoStackedWidget")->currentWidget()->objectName(),
             QString("notFoundPage"));
    QCOMPARE(page->findChild<QListView*>("camList")->model()->rowCount(), 1);
}

void LayoutTest::toolbarFitsAfterALanguageSwitch_data() {
    QTest::addColumn<QString>("language");
    for (const QString& language : ShippedLanguages())
        if (language != "en") QTest::newRow(qPrintable(language)) << language;
}

// Started in English, then switched as the settings dialog switches it:
// every toolbar entry stays in sight without a restart.
void LayoutTest::toolbarFitsAfterALanguageSwitch() {
    QFETCH(QString, language);
    Home home;
    home.WriteConfig(desktop_test::UserConfig(kvtest::FreeTcpPort(), "t0ken"));
    RosterWindow w{CommandLineSettings()};
    w.InitialShow();
    QVERIFY(Clipped(&w).isEmpty());
    Translate(language);
    const QStringList clipped = Clipped(&w);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join("\n")));
}

// A window is no larger than its screen's free area and inside it, unless
// its least size is larger.
void LayoutTest::windowsAreFittedToTheirScreen() {
    const QRect screen(0, 0, 1024, 600);
    const struct {
        const char* what;
        QRect asked;
        QSize frame, minimum;
        QRect fitted;
    } cases[] = {
        {"fits", {100, 50, 600, 400}, {0, 0}, {0, 0}, {100, 50, 600, 400}},
        {"saved on a larger screen", {60, 40, 900, 980}, {0, 0}, {0, 0}, {60, 0, 900, 600}},
        {"taller and wider", {0, 0, 1027, 650}, {0, 0}, {574, 506}, {0, 0, 1024, 600}},
        {"with its frame", {0, 0, 800, 650}, {10, 30}, {0, 0}, {0, 0, 800, 570}},
        {"off the right and bottom", {900, 500, 300, 200}, {0, 0}, {0, 0}, {724, 400, 300, 200}},
        {"off the left and top", {-50, -20, 300, 200}, {0, 0}, {0, 0}, {0, 0, 300, 200}},
        {"least size larger", {0, 0, 1200, 700}, {0, 0}, {1100, 650}, {0, 0, 1100, 650}},
    };
    for (const auto& c : cases)
        QVERIFY2(FittedToScreen(c.asked, c.frame, c.minimum, screen) == c.fitted, c.what);
    const QRect panels(0, 24, 1024, 552);  // a panel above and one below
    QCOMPARE(FittedToScreen(QRect(0, 0, 800, 700), QSize(0, 0), QSize(0, 0), panels), QRect(0, 24, 800, 552));
}

int main(int argc, char** argv) {
    // The discovery window's search stays inside the namespace: loopback
    // alone, nothing answers.
    kvtest::NetNamespace isolated;
    isolated.Enter();
    QApplication app(argc, argv);
    cc_discovery::DiscoveryManager engine(cc_discovery::Discovery::Instance());
    LayoutTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "layout_test.moc"
