#include "widgets/WaitingWidget.h"

#include <QEventLoop>
#include <QMovie>

#include "startup/Resources.h"
#include "ui_WaitingWidget.h"
#include "utils/thread.h"
#include "utils/time.h"

WaitingWidget::WaitingWidget(QWidget* parent) : QDialog(parent), ui_(new Ui::WaitingWidget) {
    ui_->setupUi(this);
    setWindowFlags(Qt::SplashScreen);
    movie_ = new QMovie(GetFileInResourceDirectory(QStringLiteral("animated_progress.gif")), QByteArray("GIF"), this);
    movie_->setScaledSize(QSize(32, 32));
    ui_->label_icon->setMovie(movie_);
    adjustSize();
}

WaitingWidget::~WaitingWidget() = default;

void WaitingWidget::SetWaitingText(const QString& text) { ui_->label_text->setText(text); }
void WaitingWidget::SetMinimalWaitTime(int milliseconds) { minimalWaitMs_ = milliseconds; }

int WaitingWidget::exec() {
    waitMs_ = minimalWaitMs_;
    deadlineMs_ = waitMs_ >= 1 ? utils::GetMonotonicTimeInMs() + waitMs_ : -1;
    movie_->start();
    adjustSize();
    // As QDialog::exec, except that an end during show() counts: the show
    // of a splash window runs the pending events, and the work's end may
    // come there, before any loop would wait for it.
    setResult(0);
    ended_ = false;
    setWindowModality(Qt::ApplicationModal);
    show();
    if (!ended_) {
        QEventLoop loop;
        loop_ = &loop;
        loop.exec(QEventLoop::DialogExec);
        loop_ = nullptr;
    }
    return result();
}

void WaitingWidget::done(int r) {
    if (waitMs_ > 0 && deadlineMs_ >= 0) {
        const int64_t left = deadlineMs_ - utils::GetMonotonicTimeInMs();
        if (left > 0) utils::Sleep(static_cast<unsigned>(left));
    }
    movie_->stop();
    QDialog::done(r);
    ended_ = true;
    if (loop_) loop_->exit();
}
