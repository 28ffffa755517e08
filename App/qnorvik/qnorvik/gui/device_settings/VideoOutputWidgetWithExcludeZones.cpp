#include "device_settings/VideoOutputWidgetWithExcludeZones.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

using device_db::motion_detector::kRelativeMax;

device_db::motion_detector::Rectangle FromQRect(const QRect& r) {
    device_db::motion_detector::Rectangle out;
    out.left = static_cast<uint32_t>(std::max(0, r.left()));
    out.top = static_cast<uint32_t>(std::max(0, r.top()));
    out.right = static_cast<uint32_t>(std::max(0, r.right()));
    out.bottom = static_cast<uint32_t>(std::max(0, r.bottom()));
    return out;
}

}  // namespace

VideoOutputWidgetWithExcludeZones::VideoOutputWidgetWithExcludeZones(QWidget* parent) : VideoOutputWidget(parent) {
    setCursor(Qt::CrossCursor);
}

void VideoOutputWidgetWithExcludeZones::SetExcludeZoneList(const std::vector<Rectangle>& zones) {
    const size_t before = zones_.size();
    zones_.clear();
    for (Rectangle r : zones) {
        if (r.left > r.right) std::swap(r.left, r.right);
        if (r.top > r.bottom) std::swap(r.top, r.bottom);
        r.left = std::min(r.left, kRelativeMax);
        r.top = std::min(r.top, kRelativeMax);
        r.right = std::min(r.right, kRelativeMax);
        r.bottom = std::min(r.bottom, kRelativeMax);
        zones_.push_back(r);
    }
    if (zones_.size() != before) emit ZoneCountChanged();
    update();
}

void VideoOutputWidgetWithExcludeZones::ClearExcludeZoneList() {
    if (zones_.empty()) return;
    zones_.clear();
    emit ZoneCountChanged();
    update();
}

QPainterPath VideoOutputWidgetWithExcludeZones::RectangleListToQtPath(const std::vector<Rectangle>& zones,
                                                                      const QRect& frame) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    const Rectangle f = FromQRect(frame);
    for (const Rectangle& z : zones) {
        const Rectangle a = device_db::motion_detector::FromRelativeToAbsolute(z, f);
        if (a.right < a.left || a.bottom < a.top) continue;
        path.addRect(QRectF(a.left, a.top, a.right - a.left + 1, a.bottom - a.top + 1));
    }
    return path.simplified();
}

void VideoOutputWidgetWithExcludeZones::OnDrawFrame(QPainter* painter, const QRect& frame) {
    const QPainterPath areas = RectangleListToQtPath(zones_, frame);
    const QColor colour = isEnabled() ? QColor(255, 0, 0, 180) : QColor(180, 180, 180, 180);
    painter->setPen(colour);
    painter->setBrush(QBrush(colour, Qt::DiagCrossPattern));
    painter->drawPath(areas);

    const MotionDetectionZones& motion = GetMotionDetectionZones();
    if (!motion.IsEmpty()) {
        std::vector<Rectangle> cells;
        const double w = motion.width_, h = motion.height_;
        for (uint32_t r = 0; r < motion.height_; ++r)
            for (uint32_t c = 0; c < motion.width_; ++c) {
                if (c + r * motion.width_ >= motion.cells_.size() || !motion.IsMotion(c, r)) continue;
                Rectangle cell;
                cell.left = static_cast<uint32_t>(c * 10000.0 / w);
                cell.top = static_cast<uint32_t>(r * 10000.0 / h);
                cell.right = static_cast<uint32_t>((c + 1) * 10000.0 / w);
                cell.bottom = static_cast<uint32_t>((r + 1) * 10000.0 / h);
                cells.push_back(cell);
            }
        const QPainterPath moving = RectangleListToQtPath(cells, frame).subtracted(areas).simplified();
        QColor yellow(Qt::yellow);
        painter->setPen(yellow);
        yellow.setAlpha(180);
        painter->setBrush(QBrush(yellow, Qt::Dense7Pattern));
        painter->drawPath(moving);
    }
    if (dragging_) {
        painter->setPen(QColor(255, 0, 0, 255));
        painter->setBrush(QColor(255, 0, 0, 125));
        painter->drawRect(QRect(start_, current_).normalized());
    }
}

void VideoOutputWidgetWithExcludeZones::mousePressEvent(QMouseEvent* event) {
    dragging_ = false;
    if (event->button() != Qt::LeftButton) return;
    dragging_ = true;
    start_ = current_ = event->pos();
    update();
}

void VideoOutputWidgetWithExcludeZones::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return;
    current_ = event->pos();
    update();
}

void VideoOutputWidgetWithExcludeZones::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_) return;
    dragging_ = false;
    if (event->button() == Qt::LeftButton) {
        const QRect frame = GetFrameRect();
        const QRect r = QRect(start_, current_).normalized().intersected(frame);
        if (!r.isEmpty()) {
            const Rectangle rel = device_db::motion_detector::FromAbsoluteToRelative(FromQRect(r), FromQRect(frame));
            if (rel.left < rel.right && rel.top < rel.bottom &&
                device_db::motion_detector::AddRectangleToList(rel, &zones_))
                emit ZoneCountChanged();
        }
    }
    update();
}
