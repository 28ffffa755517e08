// Small pieces the settings dialogs are built from: the JSON settings
// holder of a page, the webcam list, and the webcam list's audio input
// delegate, as case tables.
#include <boost/make_shared.hpp>
#include <QComboBox>
#include <QStandardItemModel>
#include <QTest>
#include <json/writer.h>

#include "desktop_kit.h"
#include "device_db/webcam_grabber/webcam_grabber.h"
#include "main_settings/SettingsHolder.h"
#include "webcam/webcam.h"
#include "wizard/WebcamListDeligate.h"

using desktop_test::ParseJson;

namespace {

std::string Compact(const Json::Value& v) {
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, v);
}

class Page : public QWidget, public SettingsHolder {
public:
    Page(std::string key, std::vector<std::string> legacy) : key_(std::move(key)), legacy_(std::move(legacy)) {}
    std::string JsonParameter() const override { return key_; }
    std::vector<std::string> LegacyJsonParameters() const override { return legacy_; }
    void ProcessSettings(const Json::Value& settings) override {
        shown = settings;
        ++processed;
    }
    void UpdateSettings(Json::Value& settings) const override { settings["edited"] = true; }

    Json::Value shown;
    int processed = 0;

private:
    std::string key_;
    std::vector<std::string> legacy_;
};

// Lists the grabbers it holds, or fails.
class ListFactory : public webcam_grabber::AbstractWebcamGrabberFactory {
public:
    explicit ListFactory(std::vector<boost::shared_ptr<webcam_grabber::AbstractWebcamGrabber>> list, bool ok = true)
        : list_(std::move(list)), ok_(ok) {}
    bool EnumWebcams(std::vector<boost::shared_ptr<webcam_grabber::AbstractWebcamGrabber>>* out) override {
        if (ok_) *out = list_;
        return ok_;
    }

private:
    std::vector<boost::shared_ptr<webcam_grabber::AbstractWebcamGrabber>> list_;
    bool ok_;
};

struct FactoryGuard {
    explicit FactoryGuard(const boost::shared_ptr<webcam_grabber::AbstractWebcamGrabberFactory>& f) {
        webcam::Webcam::SetGrabberFactory(f);
    }
    ~FactoryGuard() { webcam::Webcam::SetGrabberFactory({}); }
};

struct AudioGuard {
    AudioGuard() {
        WebcamListDeligate::SetAudioInputList([] {
            return std::vector<device_db::audio_input::DeviceInfo>{{"Mic", 3}, {"Mic", 5}, {"USB", 7}};
        });
    }
    ~AudioGuard() { WebcamListDeligate::SetAudioInputList({}); }
};

}  // namespace

class SettingsPiecesTest : public QObject {
    Q_OBJECT

private slots:
    void holderFindsThePagesObject_data();
    void holderFindsThePagesObject();
    void holderWritesBackAndNamesItsKeys();
    void webcamList();
    void audioInputSelection_data();
    void audioInputSelection();
    void audioInputCommit();
};

void SettingsPiecesTest::holderFindsThePagesObject_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("legacy");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("shown");
    const QStringList legacy{"old", "older"};
    QTest::newRow("own key wins over a legacy one")
        << "core" << legacy << R"({"older": {"v": 2}, "core": {"v": 1}})" << R"({"v":1})";
    QTest::newRow("first legacy key in order")
        << "core" << legacy << R"({"older": {"v": 2}, "old": {"v": 3}})" << R"({"v":3})";
    QTest::newRow("no key: null") << "core" << legacy << R"({"other": {"v": 4}})" << "null";
    QTest::newRow("no key, no object: null") << "core" << legacy << "[1, 2]" << "null";
    QTest::newRow("a member that is no object is absent")
        << "core" << legacy << R"({"core": [], "old": {"v": 5}})" << R"({"v":5})";
    QTest::newRow("only non-objects: null") << "core" << legacy << R"({"core": "x", "old": 7})" << "null";
    QTest::newRow("empty key: the whole value") << "" << QStringList() << R"({"core": {"v": 1}})"
                                                << R"({"core":{"v":1}})";
    QTest::newRow("empty key, null") << "" << QStringList() << "null" << "null";
    QTest::newRow("empty key, an array (\"analytics\": [])") << "" << QStringList() << "[]" << "null";
}

void SettingsPiecesTest::holderFindsThePagesObject() {
    QFETCH(QString, key);
    QFETCH(QStringList, legacy);
    QFETCH(QString, value);
    QFETCH(QString, shown);
    std::vector<std::string> names;
    for (const QString& n : legacy) names.push_back(n.toStdString());
    Page page(key.toStdString(), names);
    const Json::Value given = ParseJson(value.toStdString());
    const std::string before = Compact(given);
    page.SetSettings(given);
    QCOMPARE(page.processed, 1);
    QCOMPARE(QString::fromStdString(Compact(page.shown)), shown);
    QCOMPARE(QString::fromStdString(Compact(page.StoredSettings())), shown);
    QCOMPARE(Compact(given), before);  // read-only: no key added to the caller's value
}

void SettingsPiecesTest::holderWritesBackAndNamesItsKeys() {
    Page page("core", {});
    page.SetSettings(ParseJson(R"({"core": {"unknown": 1}})"));
    page.UpdateSettings(page.StoredSettings());
    QCOMPARE(QString::fromStdString(Compact(page.StoredSettings())), QStringLiteral(R"({"edited":true,"unknown":1})"));
    // One entry without legacy keys, even an empty key; exactly reserved.
    for (const std::string& key : {std::string("core"), std::string()}) {
        const std::vector<std::string> names = Page(key, {}).FullNamesList();
        QCOMPARE(names, std::vector<std::string>{key});
        QCOMPARE(names.capacity(), size_t(1));
    }
    const std::vector<std::string> names = Page("core", {"a", "b"}).FullNamesList();
    QCOMPARE(names, (std::vector<std::string>{"core", "a", "b"}));
    QCOMPARE(names.capacity(), size_t(3));
}

void SettingsPiecesTest::webcamList() {
    using webcam::Webcam;
    std::vector<boost::shared_ptr<Webcam>> list{boost::make_shared<Webcam>()};
    {
        // The "dummy" factory lists no camera: an empty list, replaced.
        FactoryGuard guard(webcam_grabber::FindWebcamGrabberFactory("dummy"));
        QVERIFY(Webcam::EnumDevices(&list));
        QVERIFY(list.empty());
    }
    list.assign(1, boost::make_shared<Webcam>());
    {
        FactoryGuard guard(boost::make_shared<ListFactory>(
            std::vector<boost::shared_ptr<webcam_grabber::AbstractWebcamGrabber>>(), false));
        QVERIFY(!Webcam::EnumDevices(&list));
        QCOMPARE(list.size(), size_t(1));  // a failure keeps the caller's list
    }
    {
        FactoryGuard guard(boost::make_shared<ListFactory>(std::vector<boost::shared_ptr<webcam_grabber::AbstractWebcamGrabber>>{
            boost::make_shared<webcam_grabber::DummyWebcamGrabber>("usb-1", "Kamera \xc3\xa4"),
            boost::make_shared<webcam_grabber::DummyWebcamGrabber>("usb-2", "bad \xff name"),
            boost::make_shared<webcam_grabber::DummyWebcamGrabber>("usb-3", "")}));
        QVERIFY(Webcam::EnumDevices(&list));
    }
    QCOMPARE(list.size(), size_t(3));
    QCOMPARE(list[0]->GetName(), std::wstring(L"Kamera \u00e4"));
    QCOMPARE(list[0]->GetDevicePath(), std::wstring(L"usb-1"));
    QCOMPARE(list[0]->GetDeviceCurrentNodePath(), std::wstring());
    QCOMPARE(list[1]->GetName(), std::wstring(L"bad \ufffd name"));  // as Qt replaces what is no UTF-8
    QCOMPARE(list[2]->GetName(), std::wstring(L"usb-3"));
    unsigned w = 0, h = 0;
    QVERIFY(list[0]->GetResolution(&w, &h));
    QCOMPARE(std::make_pair(w, h), std::make_pair(640u, 480u));
    std::vector<std::pair<unsigned, unsigned>> sizes;
    QVERIFY(list[0]->EnumResolutions(&sizes));
    QCOMPARE(sizes, (std::vector<std::pair<unsigned, unsigned>>{{640, 480}}));
    QVERIFY(list[0]->SetResolution(1920, 1080));  // not checked against the device
    list[0]->GetResolution(&w, &h);
    QCOMPARE(std::make_pair(w, h), std::make_pair(1920u, 1080u));
    Webcam none;
    none.GetResolution(&w, &h);
    QCOMPARE(std::make_pair(w, h), std::make_pair(0u, 0u));
    QVERIFY(!none.EnumResolutions(&sizes));
}

void SettingsPiecesTest::audioInputSelection_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("data");
    QTest::newRow("first of two equal names") << "Mic" << 9 << 1 << 4 << 3;
    QTest::newRow("the later one by its index") << "Mic" << 5 << 2 << 4 << 5;
    QTest::newRow("by name") << "USB" << -1 << 3 << 4 << 7;
    QTest::newRow("missing device kept as the last item") << "Gone" << 4 << 4 << 5 << -1;
    QTest::newRow("nothing stored") << "" << -1 << 0 << 4 << -1;
}

void SettingsPiecesTest::audioInputSelection() {
    QFETCH(QString, name);
    QFETCH(int, index);
    QFETCH(int, current);
    QFETCH(int, count);
    QFETCH(int, data);
    AudioGuard audio;
    QComboBox box;
    WebcamListDeligate::InitAudioInputDeviceComboBox(&box, name, index);
    QCOMPARE(box.count(), count);
    QCOMPARE(box.currentIndex(), current);
    QCOMPARE(box.itemText(0), QStringLiteral("<None>"));
    QCOMPARE(box.itemData(0).toInt(), -1);
    QVERIFY(box.itemIcon(0).isNull());
    QVERIFY(!box.itemIcon(1).isNull());
    QCOMPARE(box.itemData(current).toInt(), data);
    // Selecting again over the filled box never adds items.
    WebcamListDeligate::SetCurrentAudioInputDevice(&box, "Mic", 5);
    QCOMPARE(box.currentIndex(), 2);
    WebcamListDeligate::SetCurrentAudioInputDevice(&box, "Elsewhere", 1);
    QCOMPARE(box.currentIndex(), 0);
    QCOMPARE(box.count(), count);
}

void SettingsPiecesTest::audioInputCommit() {
    AudioGuard audio;
    ApplicationSettings settings;
    settings.webCameras.resize(2);
    settings.webCameras[0].audioInputName = "Gone";
    settings.webCameras[0].audioInputIndex = 4;
    settings.webCameras[1].audioInputName = "USB";
    settings.webCameras[1].audioInputIndex = 7;
    WebcamListDeligate delegate(&settings, nullptr);
    QStandardItemModel model(3, 1);
    for (int row = 0; row < 3; ++row) model.setData(model.index(row, 0), row, Qt::UserRole);
    model.setData(model.index(2, 0), 99, Qt::UserRole);  // outside the list

    struct Case {
        int row;
        int choose;  // item of the editor; -1: keep what setEditorData selected
        QString name;
        int index;
        QString text;
    };
    const Case cases[] = {
        {0, -1, "Gone", -1, "Gone"},  // the missing device again: its name kept, no index
        {0, 0, "", -1, "<None>"},     // "<None>" clears it
        {1, 2, "Mic", 5, "Mic"},
    };
    for (const Case& c : cases) {
        const QModelIndex at = model.index(c.row, 0);
        std::unique_ptr<QWidget> editor(delegate.createEditor(nullptr, QStyleOptionViewItem(), at));
        QComboBox* box = qobject_cast<QComboBox*>(editor.get());
        QVERIFY(box);
        delegate.setEditorData(box, at);
        if (c.choose >= 0) box->setCurrentIndex(c.choose);
        delegate.setModelData(box, &model, at);
        QCOMPARE(settings.webCameras[c.row].audioInputName, c.name);
        QCOMPARE(settings.webCameras[c.row].audioInputIndex, c.index);
        QCOMPARE(model.data(at, Qt::EditRole).toString(), c.text);
    }
    // A row outside the list edits the delegate's own fallback webcam.
    const std::vector<ApplicationSettings::WebCamera> before = settings.webCameras;
    std::unique_ptr<QWidget> editor(delegate.createEditor(nullptr, QStyleOptionViewItem(), model.index(2, 0)));
    QComboBox* box = qobject_cast<QComboBox*>(editor.get());
    box->setCurrentIndex(3);
    delegate.setModelData(box, &model, model.index(2, 0));
    QCOMPARE(delegate.FindWebcam(model.index(2, 0)).audioInputName, QStringLiteral("USB"));
    for (size_t i = 0; i < before.size(); ++i) {
        QCOMPARE(settings.webCameras[i].audioInputName, before[i].audioInputName);
        QCOMPARE(settings.webCameras[i].audioInputIndex, before[i].audioInputIndex);
    }
}

QTEST_MAIN(SettingsPiecesTest)
#include "settings_pieces_test.moc"
