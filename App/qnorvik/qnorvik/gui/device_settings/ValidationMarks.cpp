#include "device_settings/ValidationMarks.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QWidget>

bool VisualizeValidationError(bool error, QWidget* w) {
    w->setStyleSheet(error ? QStringLiteral("background-color: #ff8888;") : QString());
    return error;
}

void ShowEmptyFieldsValidationErrorMessage(QWidget* parent) {
    QMessageBox::critical(parent, QStringLiteral("Koravel Server"),
                          QCoreApplication::translate(
                              "DeviceSettingsDialog",
                              "Fields highlighted with <span style=\"background-color: #ff8888;\">red</span> cannot "
                              "be empty."),
                          QMessageBox::Ok);
}
