// The URL request dialog keeping its fields in step: arbitrary texts in
// its four fields, an edit of one of them (a single character or a whole
// text) with sync on or off, and the link switched; whatever the texts,
// nothing crashes and the dialog keeps its four fields.
//
// Input: byte 0 picks the edited field (low 2 bits), whether sync is on
// (bit 2) and whether the link is switched afterwards (bit 3); the rest is
// split at '\n' into the fields' texts, the last piece being what is typed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include "widgets/StringRequestDialog.h"

namespace {

// The application and the dialog live to the end of the process and are
// never torn down (Qt's teardown keeps blocks the leak check would report).
UrlRequestDialog& Dialog() {
    static int argc = 1;
    static char name[] = "fuzz_url_sync";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    static UrlRequestDialog* dialog =
        new UrlRequestDialog("Koravel Server", "URL:", "", "Medium:", "", "Low:", "", "Preview:", "", nullptr);
    (void)app;
    return *dialog;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    UrlRequestDialog& dialog = Dialog();
    const uint8_t control = data[0];
    const QStringList pieces = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), int(size - 1)).split('\n');
    const auto& edits = dialog.LineEdits();
    for (int i = 0; i < edits.size(); ++i) edits[i]->setText(pieces.value(i));
    if (dialog.IsSync() != bool(control & 4)) dialog.SyncButton()->click();
    QLineEdit* edited = edits[control & 3];
    const QString typed = pieces.size() > 4 ? pieces.last() : pieces.value(int(control & 3));
    edited->setText(typed);
    emit edited->textEdited(typed);
    if (control & 8) dialog.SyncButton()->click();
    if (dialog.GetValues().size() != 4) __builtin_trap();
    QString text = edited->text();
    int pos = 0;
    if (edited->validator()) edited->validator()->validate(text, pos);
    return 0;
}
