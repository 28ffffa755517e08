// The text and URL request dialogs: the sections for one to five fields,
// the pre-fill of a first character, the address kept in step while sync
// is on, the validator's red text, and what Execute gives back.
#include <QCheckBox>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "desktop_kit.h"
#include "widgets/StringRequestDialog.h"

namespace {

QVector<LineEditData> Fields(int n) {
    QVector<LineEditData> out;
    for (int i = 0; i < n; ++i) {
        LineEditData d;
        d.labelText = QString("URL %1:").arg(i);
        out << d;
    }
    return out;
}

// Types text into the field as the user would (textEdited follows).
void Type(QLineEdit* edit, const QString& text) { QTest::keyClicks(edit, text); }

}  // namespace

class RequestDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void sections_data();
    void sections();
    void firstCharacter_data();
    void firstCharacter();
    void keptInStep();
    void validatorAndExecute();
};

void RequestDialogsTest::sections_data() {
    QTest::addColumn<int>("fields");
    QTest::addColumn<int>("inFrame");
    QTest::addColumn<int>("lines");
    QTest::newRow("one: no section") << 1 << 0 << 0;
    QTest::newRow("two") << 2 << 1 << 1;
    QTest::newRow("three") << 3 << 2 << 1;
    QTest::newRow("four: a second line") << 4 << 3 << 2;
    QTest::newRow("five") << 5 << 4 << 2;
}

void RequestDialogsTest::sections() {
    QFETCH(int, fields);
    QFETCH(int, inFrame);
    QFETCH(int, lines);
    StringRequestDialog dialog("Koravel Server", Fields(fields), nullptr);
    QCOMPARE(dialog.LineEdits().size(), fields);
    QCOMPARE(dialog.SubstreamFrame() != nullptr, fields > 1);
    QCOMPARE(dialog.SyncButton() != nullptr, fields > 1);
    if (fields == 1) return;
    QCOMPARE(dialog.SubstreamFrame()->findChildren<QLineEdit*>().size(), inFrame);
    int hlines = 0;
    for (QFrame* f : dialog.SubstreamFrame()->findChildren<QFrame*>()) hlines += f->frameShape() == QFrame::HLine;
    QCOMPARE(hlines, lines);
    dialog.show();
    QVERIFY(!dialog.SubstreamFrame()->isVisible() && !dialog.SyncButton()->isVisible());
    dialog.SubstreamsBox()->setChecked(true);
    QVERIFY(dialog.SubstreamFrame()->isVisible() && dialog.SyncButton()->isVisible());
}

void RequestDialogsTest::firstCharacter_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("main");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::newRow("a sub-stream gets the main address")
        << 1 << "rtsp://admin:pw@10.0.0.5:8554/main" << "r" << "r://admin:pw@10.0.0.5:8554";
    QTest::newRow("a digit in place of the scheme") << 1 << "rtsp://10.0.0.5/main" << "5" << "5://10.0.0.5";
    // The main field is the address's source: never filled from itself.
    QTest::newRow("the empty main field stays as typed") << 0 << "" << "h" << "h";
    QTest::newRow("no main address to bring in") << 2 << "" << "r" << "r";
}

void RequestDialogsTest::firstCharacter() {
    QFETCH(int, field);
    QFETCH(QString, main);
    QFETCH(QString, typed);
    QFETCH(QString, text);
    StringRequestDialog dialog("Koravel Server", Fields(3), nullptr);
    dialog.LineEdits()[0]->setText(main);
    QLineEdit* edit = dialog.LineEdits()[field];
    Type(edit, typed);
    QCOMPARE(edit->text(), text);
    QCOMPARE(edit->cursorPosition(), 1);
}

void RequestDialogsTest::keptInStep() {
    StringRequestDialog dialog("Koravel Server", Fields(4), nullptr);
    const auto& e = dialog.LineEdits();
    e[0]->setText("rtsp://10.0.0.5/main");
    e[1]->setText("rtsp://10.0.0.5/sub?x=1");
    e[2]->setText("http://[bad");
    // Sync on: a new host reaches every valid, non-empty field, paths kept.
    e[0]->selectAll();
    Type(e[0], "rtsp://user@10.0.0.9:554/main");
    QCOMPARE(e[1]->text(), QStringLiteral("rtsp://user@10.0.0.9:554/sub?x=1"));
    QCOMPARE(e[2]->text(), QStringLiteral("http://[bad"));
    QCOMPARE(e[3]->text(), QString());
    // Off: nothing follows; on again: copied at once.
    dialog.SyncButton()->click();
    QVERIFY(!dialog.IsSync());
    e[0]->selectAll();
    Type(e[0], "rtsp://10.0.0.7/main");
    QCOMPARE(e[1]->text(), QStringLiteral("rtsp://user@10.0.0.9:554/sub?x=1"));
    dialog.SyncButton()->click();
    QCOMPARE(e[1]->text(), QStringLiteral("rtsp://10.0.0.7/sub?x=1"));
}

void RequestDialogsTest::validatorAndExecute() {
    UrlRequestDialog dialog("Koravel Server", "URL:", "rtsp://a/1", "Sub:", "", "Low:", "", nullptr);
    QLineEdit* main = dialog.LineEdits()[0];
    const QColor normal = main->palette().color(QPalette::Text);
    QString text;
    int pos = 0;
    auto* validator = qobject_cast<const UrlValidator*>(main->validator());
    QVERIFY(validator);
    text = "";
    QCOMPARE(validator->validate(text, pos), QValidator::Intermediate);
    QCOMPARE(main->palette().color(QPalette::Text), normal);
    text = "rtsp://host:99999999/x";
    QCOMPARE(validator->validate(text, pos), QValidator::Intermediate);
    QCOMPARE(main->palette().color(QPalette::Text), QColor(Qt::red));
    text = "rtsp://host/x";
    QCOMPARE(validator->validate(text, pos), QValidator::Acceptable);
    QCOMPARE(main->palette().color(QPalette::Text), normal);

    main->setText("  rtsp://host:99999999/x  ");
    QCOMPARE(dialog.GetValues().value(0), QStringLiteral("  rtsp://host:99999999/x  "));
    QStringList values;
    bool substreams = true, sync = false;
    QTimer::singleShot(0, &dialog, &QDialog::accept);
    QVERIFY(dialog.Execute(&values, &substreams, &sync));
    QCOMPARE(values, (QStringList{"rtsp://host:99999999/x", "", ""}));
    QVERIFY(substreams && !sync);
    QVERIFY(dialog.SubstreamFrame()->isVisibleTo(&dialog));
    // Cancel writes nothing back; a single field ignores the state arguments.
    values.clear();
    QTimer::singleShot(0, &dialog, &QDialog::reject);
    QVERIFY(!dialog.Execute(&values, &substreams, &sync));
    QVERIFY(values.isEmpty());
    UrlRequestDialog one("Koravel Server", "URL:", "rtsp://a/1", nullptr);
    bool untouched = true;
    QTimer::singleShot(0, &one, &QDialog::accept);
    QVERIFY(one.Execute(&values, &untouched, nullptr));
    QCOMPARE(values, QStringList{"rtsp://a/1"});
    QVERIFY(untouched);
}

QTEST_MAIN(RequestDialogsTest)
#include "request_dialogs_test.moc"
