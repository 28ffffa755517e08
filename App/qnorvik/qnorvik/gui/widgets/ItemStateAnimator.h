// ItemStateAnimator: an animated badge (a green disc with a white check
// mark) that marks a list row as active. Start makes it grow for 750 ms,
// pulse until 4000 ms, then shrink for 750 ms and go; Stop shrinks it from
// its present size; Reset takes it away at once. Every frame (one per
// 17 ms, counted in frames rather than read from a clock) is handed out as
// a pixmap; a null pixmap means no badge. GUI thread only.
#pragma once

#include <QBasicTimer>
#include <QColor>
#include <QEasingCurve>
#include <QObject>
#include <QPixmap>
#include <QSize>

class ItemStateAnimator : public QObject {
    Q_OBJECT

public:
    static constexpr int kFrameMs = 17;
    static constexpr int kGrowMs = 750;
    static constexpr int kActiveMs = 4000;
    static constexpr int kShrinkMs = 750;

    ItemStateAnimator(QSize size, QObject* parent);

    bool IsRunning() const { return timer_.isActive(); }

signals:
    void PixmapReady(QPixmap pixmap);

public slots:
    void Start();
    void Stop();
    void Reset();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    QPixmap DrawFrame();

    QBasicTimer timer_;
    bool active_ = false;
    QSize size_;
    int maxWidth_;
    int maxHeight_;
    int elapsed_ = 0;
    double prevWidth_ = -1;
    double prevHeight_ = -1;
    QEasingCurve easing_;
};
