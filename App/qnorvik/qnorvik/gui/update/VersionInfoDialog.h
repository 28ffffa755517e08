// VersionInfoDialog: the program's own version, a blinking icon while an
// update check runs, and the outcome of the last check. It stays hidden
// until the window shows it; every new check switches it back to
// "checking", also while hidden. GUI thread only.
#pragma once

#include <memory>

#include <QDialog>

class QTimer;
namespace Ui {
class VersionInfoDialog;
}

class VersionInfoDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kBlinkMs = 500;

    explicit VersionInfoDialog(QWidget* parent);
    ~VersionInfoDialog() override;

    // What the dialog shows now (tests).
    QString InfoText() const;
    bool IsBlinking() const;

public slots:
    void InitiateVersionChecking();
    void CheckVersion(unsigned major_, unsigned minor_, unsigned bugfix);
    // The check ended without a version: says so, with why.
    void CheckFailed(const QString& why);
    void UpdateIconTimer();

private:
    std::unique_ptr<Ui::VersionInfoDialog> ui_;
    QTimer* blinkTimer_;
};
