#include "widgets/ItemStateAnimator.h"

#include <algorithm>
#include <cmath>

#include <QLinearGradient>
#include <QPainter>
#include <QTimerEvent>

namespace {
const QColor kGreenBegin(QStringLiteral("#6BEA3C"));
const QColor kGreenEnd(QStringLiteral("#379814"));
}  // namespace

ItemStateAnimator::ItemStateAnimator(QSize size, QObject* parent)
    : QObject(parent), size_(size), maxWidth_(size.width() - 4), maxHeight_(size.height() - 4) {}

void ItemStateAnimator::Start() {
    active_ = true;
    elapsed_ = 0;
    timer_.start(kFrameMs, this);
}

void ItemStateAnimator::Stop() {
    if (!active_) return;
    active_ = false;
    elapsed_ = 0;
    timer_.start(kFrameMs, this);
}

void ItemStateAnimator::Reset() {
    timer_.stop();
    elapsed_ = 0;
    active_ = false;
    emit PixmapReady(QPixmap());
}

void ItemStateAnimator::timerEvent(QTimerEvent* event) {
    if (event->timerId() != timer_.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    emit PixmapReady(DrawFrame());
    if (active_ && elapsed_ > kActiveMs) {
        active_ = false;
        elapsed_ = 0;
        timer_.start(kFrameMs, this);
    } else if (!active_ && elapsed_ > kShrinkMs) {
        timer_.stop();
        elapsed_ = 0;
        emit PixmapReady(QPixmap());
    }
}

QPixmap ItemStateAnimator::DrawFrame() {
    QPixmap pixmap(size_);
    pixmap.fill(Qt::transparent);
    double width, height;
    if (active_) {
        const double t = std::round(easing_.valueForProgress(elapsed_ / double(kActiveMs)) * kActiveMs);
        if (t < kGrowMs) {
            width = std::max(prevWidth_, std::round(maxWidth_ * t / kGrowMs));
            height = std::max(prevHeight_, std::round(maxHeight_ * t / kGrowMs));
        } else {
            const double d = std::cos((t - kGrowMs) * 6 * M_PI / (kActiveMs - kGrowMs));
            width = maxWidth_ - 2 * (1 - d);
            height = maxHeight_ - 2 * (1 - d);
        }
    } else {
        const double s = std::round(easing_.valueForProgress(elapsed_ / double(kShrinkMs)) * kShrinkMs);
        const double c = 1 - s / kShrinkMs;
        width = std::min(std::round(maxWidth_ * c), prevWidth_);
        height = std::min(std::round(maxHeight_ * c), prevHeight_);
    }
    const double left = pixmap.width() / 2.0 - width / 2;
    const double top = pixmap.height() / 2.0 - height / 2;
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(pixmap.width() / 2.0, 0, pixmap.width() / 2.0, pixmap.height());
    gradient.setColorAt(0, kGreenBegin);
    gradient.setColorAt(1, kGreenEnd);
    painter.setBrush(gradient);
    painter.drawEllipse(QRectF(left, top, width, height));
    QPen pen(Qt::white, std::round(width / 10), Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QPointF a(left + 0.25 * width, top + 0.5 * height);
    const QPointF b(left + 0.5 * width, top + 0.75 * height);
    const QPointF c(left + 0.8 * width, top + 0.25 * height);
    painter.drawLine(a, b);
    painter.drawLine(b, c);
    painter.end();
    prevWidth_ = width;
    prevHeight_ = height;
    elapsed_ += kFrameMs;
    return pixmap;
}
