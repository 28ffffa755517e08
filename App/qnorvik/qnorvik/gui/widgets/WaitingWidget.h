// WaitingWidget: a frameless busy window (an animated progress picture and
// a text) run modally while background work goes on; it stays up at least
// the minimal wait time once shown (0, the default: no minimum). A caller
// connects the work's end to accept() queued, then calls exec(); an end
// that comes while exec() shows the window ends it too. GUI thread only;
// done() blocks the GUI thread for what is left of the minimal time.
#pragma once

#include <cstdint>
#include <memory>

#include <QDialog>

class QEventLoop;
class QMovie;
namespace Ui {
class WaitingWidget;
}

class WaitingWidget : public QDialog {
    Q_OBJECT

public:
    explicit WaitingWidget(QWidget* parent);
    ~WaitingWidget() override;

    void SetWaitingText(const QString& text);
    void SetMinimalWaitTime(int milliseconds);

public slots:
    int exec() override;
    void done(int r) override;

private:
    std::unique_ptr<Ui::WaitingWidget> ui_;
    QMovie* movie_;
    int minimalWaitMs_ = 0;
    int waitMs_ = 0;
    int64_t deadlineMs_ = -1;
    bool ended_ = false;
    QEventLoop* loop_ = nullptr;
};
