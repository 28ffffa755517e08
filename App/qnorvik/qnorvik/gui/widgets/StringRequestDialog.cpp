#include "widgets/StringRequestDialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpacerItem>
#include <QUrl>
#include <QVBoxLayout>

#include "qnorvik/ApplicationSettings.h"

namespace {

QFormLayout* NewForm() {
    QFormLayout* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return form;
}

QFrame* SunkenLine() {
    QFrame* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QVector<LineEditData> UrlFields(std::initializer_list<std::pair<QString, QString>> fields) {
    QVector<LineEditData> out;
    for (const auto& f : fields) {
        LineEditData d;
        d.labelText = f.first;
        d.initialText = f.second;
        d.validator = new UrlValidator(nullptr);
        out << d;
    }
    return out;
}

}  // namespace

StringRequestDialog::StringRequestDialog(const QString& title, const LineEditData& field, QWidget* parent)
    : StringRequestDialog(title, QVector<LineEditData>{field}, parent) {}

StringRequestDialog::StringRequestDialog(const QString& title, const QVector<LineEditData>& fields, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(title);
    InitGUI(fields);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setMaximumHeight(0);
    resize(600, 80);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

StringRequestDialog::~StringRequestDialog() = default;

QLineEdit* StringRequestDialog::AddField(QFormLayout* form, const LineEditData& field) {
    QLineEdit* edit = new QLineEdit(field.initialText);
    if (field.validator) {
        field.validator->setParent(edit);
        edit->setValidator(field.validator);
    }
    form->addRow(field.labelText, edit);
    lineEdits_ << edit;
    return edit;
}

void StringRequestDialog::InitGUI(const QVector<LineEditData>& fields) {
    QVBoxLayout* main = new QVBoxLayout;
    main->setSpacing(9);
    QFormLayout* first = NewForm();
    if (!fields.isEmpty()) AddField(first, fields[0]);
    main->addLayout(first);
    if (fields.size() > 1) {
        substreams_ = new QCheckBox(tr("Substreams"));
        substreams_->setStyleSheet(GetAdvancedSettingsBtnStyle());
        substreams_->setChecked(false);
        substreams_->setFixedHeight(24);
        connect(substreams_, &QCheckBox::toggled, this, &StringRequestDialog::UpdateSubstreamsFrame);
        syncButton_ = new QPushButton;
        syncButton_->setFlat(true);
        syncButton_->setFocusPolicy(Qt::NoFocus);
        syncButton_->setIconSize(QSize(24, 24));
        syncButton_->setStyleSheet(QStringLiteral("QPushButton:pressed{ margin: 0; padding: 0; border: none; }"));
        syncButton_->setFixedHeight(24);
        UpdateSyncButton(sync_);
        syncButton_->hide();
        connect(syncButton_, &QPushButton::clicked, this, &StringRequestDialog::UpdateSyncUrls);
        QGridLayout* row = new QGridLayout;
        row->addWidget(substreams_, 0, 0);
        row->addItem(new QSpacerItem(0, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 1);
        row->addWidget(syncButton_, 0, 2);
        row->addItem(new QSpacerItem(0, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 3);
        row->setColumnMinimumWidth(4, substreams_->width());
        main->addLayout(row);

        frame_ = new QFrame;
        frame_->setFrameShape(QFrame::NoFrame);
        frame_->setFrameShadow(QFrame::Plain);
        frame_->hide();
        QVBoxLayout* inner = new QVBoxLayout(frame_);
        inner->setContentsMargins(inner->contentsMargins().left(), 0, inner->contentsMargins().right(),
                                  inner->contentsMargins().bottom());
        inner->addWidget(SunkenLine());
        QFormLayout* second = NewForm();
        for (int i = 1; i < fields.size() && i < 3; ++i) AddField(second, fields[i]);
        inner->addLayout(second);
        if (fields.size() >= 4) {
            inner->addWidget(SunkenLine());
            QFormLayout* third = NewForm();
            for (int i = 3; i < fields.size(); ++i) AddField(third, fields[i]);
            inner->addLayout(third);
        }
        main->addWidget(frame_);
    }
    QDialogButtonBox* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    main->addWidget(buttons);
    setLayout(main);
    for (QLineEdit* e : lineEdits_) connect(e, &QLineEdit::textEdited, this, &StringRequestDialog::UpdateUrls);
}

void StringRequestDialog::UpdateSyncButton(bool sync) {
    if (syncButton_)
        syncButton_->setIcon(QIcon(sync ? QStringLiteral(":/qnorvik/app_resources/link.png")
                                        : QStringLiteral(":/qnorvik/app_resources/unlink.png")));
}

void StringRequestDialog::UpdateSubstreamsFrame(bool toggled) {
    if (!frame_) return;
    const QPoint position = pos();
    const int w = width();
    frame_->setVisible(toggled);
    syncButton_->setVisible(toggled);
    adjustSize();
    resize(w, height());
    if (position != QPoint(0, 0)) move(position);
}

void StringRequestDialog::UpdateSyncUrls() {
    sync_ = !sync_;
    UpdateSyncButton(sync_);
    if (!lineEdits_.isEmpty()) emit lineEdits_[0]->textEdited(lineEdits_[0]->text());
}

void SyncUrlFields(const QVector<QLineEdit*>& fields, QLineEdit* edited, const QString& newString) {
    if (newString.isEmpty() || fields.isEmpty() || !edited) return;
    if (newString.size() == 1) {
        // The main field is the address's source, and a main field without
        // a host has none to give: what was typed stays as typed.
        if (edited == fields[0]) return;
        const QUrl main(fields[0]->text(), QUrl::TolerantMode);
        if (main.host().isEmpty()) return;
        QUrl url;
        url.setHost(main.host(QUrl::FullyDecoded), QUrl::DecodedMode);
        url.setUserInfo(main.userInfo());
        url.setPort(main.port());
        url.setScheme(newString);
        if (!url.isValid()) url.setScheme(QStringLiteral("A"));
        QString text = url.toString();
        if (text.isEmpty())
            text = newString;
        else
            text.replace(0, 1, newString);
        const int cursor = edited->cursorPosition();
        edited->setText(text);
        edited->setCursorPosition(cursor);
        return;
    }
    const QUrl source(newString, QUrl::TolerantMode);
    if (!source.isValid()) return;
    for (QLineEdit* other : fields) {
        if (other == edited || other->text().isEmpty()) continue;
        QUrl url(other->text(), QUrl::TolerantMode);
        if (!url.isValid()) continue;
        url.setHost(source.host(QUrl::FullyDecoded), QUrl::DecodedMode);
        url.setUserInfo(source.userInfo());
        url.setPort(source.port());
        other->setText(url.toString());
    }
}

QString StreamUrlProblem(const QString& url) {
    const QString text = url.trimmed();
    if (text.isEmpty()) return QString();
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    const QRegularExpressionMatch s = scheme.match(text);
    if (!s.hasMatch())
        return QCoreApplication::translate("StringRequestDialog", "\"%1\" has no scheme, such as rtsp:// or http://.")
            .arg(text);
    if (text.midRef(s.capturedLength()).startsWith(QLatin1String("//"))) {
        const int from = s.capturedLength() + 2;
        int end = text.size();
        for (const QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
            const int at = text.indexOf(stop, from);
            if (at >= 0 && at < end) end = at;
        }
        QString authority = text.mid(from, end - from);
        authority = authority.mid(authority.lastIndexOf(QLatin1Char('@')) + 1);
        const int bracket = authority.lastIndexOf(QLatin1Char(']'));
        const int colon = authority.lastIndexOf(QLatin1Char(':'));
        if (colon > bracket && colon + 1 < authority.size()) {
            const QString port = authority.mid(colon + 1);
            bool number = false;
            const int value = port.toInt(&number);
            bool digits = true;
            for (const QChar c : port) digits = digits && c.isDigit();
            if (!digits || !number || value < 1 || value > 65535)
                return QCoreApplication::translate("StringRequestDialog",
                                                   "The port \"%1\" is not a number from 1 to 65535.")
                    .arg(port);
        }
    }
    const QUrl parsed = QUrl::fromEncoded(text.toUtf8(), QUrl::TolerantMode);
    if (!parsed.isValid())
        return QCoreApplication::translate("StringRequestDialog", "\"%1\" is not a valid URL: %2")
            .arg(text, parsed.errorString());
    return QString();
}

void StringRequestDialog::UpdateUrls(const QString& newString) {
    if (!sync_) return;
    SyncUrlFields(lineEdits_, qobject_cast<QLineEdit*>(sender()), newString);
}

QStringList StringRequestDialog::GetValues() const {
    QStringList out;
    for (const QLineEdit* e : lineEdits_) out << e->text();
    return out;
}

bool StringRequestDialog::Execute(QStringList* values, bool* substreams, bool* sync) {
    if (substreams && substreams_) substreams_->setChecked(*substreams);
    if (sync && syncButton_) {
        sync_ = *sync;
        UpdateSyncButton(sync_);
    }
    const bool ok = exec() == QDialog::Accepted;
    if (values && ok) {
        values->clear();
        for (const QLineEdit* e : lineEdits_) *values << e->text().trimmed();
        if (substreams && substreams_) *substreams = substreams_->isChecked();
        if (sync && syncButton_) *sync = sync_;
    }
    return ok;
}

UrlRequestDialog::UrlRequestDialog(const QString& title, const QString& label, const QString& url, QWidget* parent)
    : StringRequestDialog(title, UrlFields({{label, url}}), parent) {}

UrlRequestDialog::UrlRequestDialog(const QString& title, const QString& label1, const QString& url1,
                                   const QString& label2, const QString& url2, const QString& label3,
                                   const QString& url3, QWidget* parent)
    : StringRequestDialog(title, UrlFields({{label1, url1}, {label2, url2}, {label3, url3}}), parent) {}

UrlRequestDialog::UrlRequestDialog(const QString& title, const QString& label1, const QString& url1,
                                   const QString& label2, const QString& url2, const QString& label3,
                                   const QString& url3, const QString& label4, const QString& url4, QWidget* parent)
    : StringRequestDialog(title, UrlFields({{label1, url1}, {label2, url2}, {label3, url3}, {label4, url4}}),
                          parent) {}

UrlValidator::UrlValidator(QObject* parent) : QValidator(parent) {
    QLineEdit* edit = qobject_cast<QLineEdit*>(parent);
    normal_ = edit ? edit->palette() : QLineEdit().palette();
    error_ = normal_;
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        error_.setBrush(g, QPalette::Text, QBrush(Qt::red));
}

QValidator::State UrlValidator::validate(QString& input, int&) const {
    if (input.isEmpty()) return Intermediate;
    const bool valid = QUrl::fromEncoded(input.toUtf8(), QUrl::TolerantMode).isValid();
    if (QLineEdit* edit = qobject_cast<QLineEdit*>(parent())) edit->setPalette(valid ? normal_ : error_);
    return valid ? Acceptable : Intermediate;
}
