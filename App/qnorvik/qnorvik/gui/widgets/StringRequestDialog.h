// Small modal dialogs that ask for text values.
//
// StringRequestDialog asks for one value, or a main value with further ones
// in a collapsible "Substreams" section. While its sync flag is on (the
// link button toggles it), an edit of any field carries the main URL's host,
// user information and port into the other non-empty, valid URL fields,
// and the first character typed into an empty substream field pre-fills it
// with the main URL's address behind a one-letter scheme.
//
// UrlRequestDialog is the same dialog with a UrlValidator on every field;
// UrlValidator shows an invalid URL in red and never refuses what is typed.
// GUI thread only.
#pragma once

#include <QDialog>
#include <QPalette>
#include <QStringList>
#include <QValidator>
#include <QVector>

class QCheckBox;
class QFormLayout;
class QFrame;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The URL synchronisation of a set of fields after a user edit of edited
// (one of them) to text: the first character typed into another empty
// field than the first fills it with the first field's address (when that
// has a host) behind that character; the first field itself is never
// filled so, since it is where the address comes from. A longer
// valid URL carries its host, user information and port into the other
// non-empty, valid fields. Texts are set directly (no further edit signal).
void SyncUrlFields(const QVector<QLineEdit*>& fields, QLineEdit* edited, const QString& text);

// Why a typed stream URL cannot be used, for a message: no scheme, a port
// that is not a number from 1 to 65535, or what the URL parser found; empty
// for an empty text or a URL that parses.
QString StreamUrlProblem(const QString& url);

struct LineEditData {
    QString labelText;
    QString initialText;
    QValidator* validator = nullptr;  // owned by the field's line edit once built
};

class StringRequestDialog : public QDialog {
    Q_OBJECT

public:
    StringRequestDialog(const QString& title, const LineEditData& field, QWidget* parent);
    StringRequestDialog(const QString& title, const QVector<LineEditData>& fields, QWidget* parent);
    ~StringRequestDialog() override;

    // Runs the dialog; true on OK, with the trimmed values (and the section's
    // and the sync flag's state) written back.
    bool Execute(QStringList* values, bool* substreams, bool* sync);
    // The fields' texts as typed.
    QStringList GetValues() const;
    const QVector<QLineEdit*>& LineEdits() const { return lineEdits_; }
    QFrame* SubstreamFrame() const { return frame_; }
    QPushButton* SyncButton() const { return syncButton_; }
    QCheckBox* SubstreamsBox() const { return substreams_; }
    bool IsSync() const { return sync_; }

public slots:
    void UpdateSubstreamsFrame(bool toggled);
    void UpdateUrls(const QString& newString);
    void UpdateSyncUrls();

private:
    void InitGUI(const QVector<LineEditData>& fields);
    void UpdateSyncButton(bool sync);
    QLineEdit* AddField(QFormLayout* form, const LineEditData& field);

    QVector<QLineEdit*> lineEdits_;
    QFrame* frame_ = nullptr;
    QPushButton* syncButton_ = nullptr;
    QCheckBox* substreams_ = nullptr;
    bool sync_ = true;
};

class UrlRequestDialog : public StringRequestDialog {
    Q_OBJECT

public:
    UrlRequestDialog(const QString& title, const QString& label, const QString& url, QWidget* parent);
    UrlRequestDialog(const QString& title, const QString& label1, const QString& url1, const QString& label2,
                     const QString& url2, const QString& label3, const QString& url3, QWidget* parent);
    UrlRequestDialog(const QString& title, const QString& label1, const QString& url1, const QString& label2,
                     const QString& url2, const QString& label3, const QString& url3, const QString& label4,
                     const QString& url4, QWidget* parent);
};

class UrlValidator : public QValidator {
    Q_OBJECT

public:
    explicit UrlValidator(QObject* parent);
    State validate(QString& input, int& pos) const override;

private:
    QPalette normal_;
    QPalette error_;
};
