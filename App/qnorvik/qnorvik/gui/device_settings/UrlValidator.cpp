#include "device_settings/UrlValidator.h"

#include <QLineEdit>
#include <QPalette>
#include <QUrl>

UrlValidator::UrlValidator(QObject* parent) : QValidator(parent) {}

QValidator::State UrlValidator::validate(QString& input, int&) const {
    const bool valid = !input.isEmpty() && QUrl::fromEncoded(input.toUtf8(), QUrl::TolerantMode).isValid();
    if (auto* edit = qobject_cast<QLineEdit*>(parent())) {
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Text, valid || input.isEmpty() ? QColor(Qt::black) : QColor(0xc8, 0x32, 0x2b));
        edit->setPalette(palette);
    }
    return valid ? Acceptable : Intermediate;
}
