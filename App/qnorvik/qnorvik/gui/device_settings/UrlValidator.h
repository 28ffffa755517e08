// UrlValidator: a URL field's validator. An empty text is Intermediate; any
// other text, read as an encoded URL in tolerant mode, is Acceptable when
// valid and Intermediate when not, never Invalid, so no keystroke is
// refused. Made with a QLineEdit as parent, it also paints that field with
// a "valid" or an "invalid" palette. GUI thread only.
#pragma once

#include <QValidator>

class UrlValidator : public QValidator {
    Q_OBJECT

public:
    explicit UrlValidator(QObject* parent);
    State validate(QString& input, int& pos) const override;
};
