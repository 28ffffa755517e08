#include "device_settings/ScheduleCanvas.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

ScheduleCanvas::ScheduleCanvas(QWidget* parent, Qt::WindowFlags flags) : QFrame(parent, flags), model_(96, 7) {
    setMouseTracking(true);
    SetSizeParams(leftMargin_, topMargin_, cellWidth_, cellHeight_, hGap_, vGap_);
}

void ScheduleCanvas::SetSizeParams(int leftMargin, int topMargin, int cellWidth, int cellHeight, int hGap, int vGap) {
    leftMargin_ = leftMargin;
    topMargin_ = topMargin;
    cellWidth_ = std::max(1, cellWidth);
    cellHeight_ = std::max(1, cellHeight);
    hGap_ = hGap;
    vGap_ = vGap;
    hourWidth_ = 4 * cellWidth_;
    halfHourWidth_ = 2 * cellWidth_;
    gridWidth_ = 96 * cellWidth_;
    gridHeight_ = 7 * cellHeight_;
    dayLabelWidth_ = 8 * cellWidth_;
    setMinimumWidth(gridWidth_ + 2 * leftMargin_);
    setMinimumHeight(gridHeight_ + 2 * topMargin_);
    update();
}

bool ScheduleCanvas::SnapToGrid(int x, int y, ScheduleModel::CellRange* out) const {
    const std::uint64_t w = model_.Width(), h = model_.Height();
    bool inside = true;
    std::uint64_t column, row;
    if (x <= 0) {
        column = 0;
        inside = false;
    } else if (x >= gridWidth_) {
        column = w - 1;
        inside = false;
    } else {
        column = static_cast<std::uint64_t>(x / cellWidth_);
    }
    if (y <= 0) {
        row = 0;
        inside = false;
    } else if (y >= gridHeight_) {
        row = h - 1;
        inside = false;
    } else {
        row = static_cast<std::uint64_t>(y / cellHeight_);
    }
    switch (mode_) {
    case 2:
    case 3:
        out->x1 = column & ~std::uint64_t(3);
        out->x2 = column | 3;
        break;
    case 1:
        out->x1 = column & ~std::uint64_t(1);
        out->x2 = column | 1;
        break;
    case 0:
        out->x1 = out->x2 = column;
        break;
    default:
        Q_ASSERT_X(false, "ScheduleCanvas", "!\"unexpected\"");
        out->x1 = out->x2 = column;
    }
    out->x1 = std::min(out->x1, w - 1);
    out->x2 = std::min(out->x2, w - 1);
    out->y1 = out->y2 = row;
    out->value = 0;
    return inside;
}

void ScheduleCanvas::GetSelLabelRange(ScheduleModel::CellRange* out) const {
    ScheduleModel::CellRange r;
    if (model_.GetSelectionInfo(&r) || model_.GetHoverInfo(&r)) {
        out->x1 = r.x1 / 4;
        out->x2 = r.x2 / 4 + 1;
        out->y1 = r.y1;
        out->y2 = r.y2;
        return;
    }
    out->x1 = out->x2 = 25;
    out->y1 = out->y2 = 8;
}

QPoint ScheduleCanvas::GridOrigin() const {
    const int x0 = width() > minimumWidth() ? (width() - gridWidth_) / 2 : leftMargin_;
    const int y0 = height() > minimumHeight() ? (height() - gridHeight_) / 2 : topMargin_;
    return QPoint(x0, y0);
}

QColor ScheduleCanvas::ColorByRecordType(ScheduleModel::RecordType_t type) {
    switch (type) {
    case 1: return QColor(Qt::darkGreen);
    case 2: return QColor(Qt::red);
    case 3: return QColor(Qt::darkGray);
    case 4: return QColor(Qt::lightGray);
    default: return QColor(Qt::white);
    }
}

int ScheduleCanvas::GroupSize() const { return mode_ >= 2 ? 4 : mode_ == 1 ? 2 : 1; }

void ScheduleCanvas::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter p(this);
    const QPoint o = GridOrigin();
    Draw(p, o.x(), o.y());
}

void ScheduleCanvas::Draw(QPainter& p, int x0, int y0) {
    DrawGrid(p, x0, y0);
    DrawData(p, x0, y0);
    DrawHoverAndSelection(p, x0, y0);
    DrawAxis(p, x0, y0);
}

void ScheduleCanvas::DrawGrid(QPainter& p, int x0, int y0) {
    p.fillRect(x0, y0, gridWidth_, gridHeight_, Qt::white);
    p.setPen(Qt::black);
    for (int k = 0; k <= 6; ++k) p.drawLine(x0, y0 + k * cellHeight_, x0 + gridWidth_, y0 + k * cellHeight_);
    const int step = GroupSize();
    for (int c = 0; c < 96; c += step) {
        if (c % 4 == 0)
            p.setPen(QPen(Qt::black, 1, Qt::SolidLine));
        else if (c % 2 == 1)
            p.setPen(QPen(Qt::gray, 1, Qt::DotLine));
        else
            p.setPen(QPen(Qt::darkGray, 1, Qt::DashLine));
        p.drawLine(x0 + c * cellWidth_, y0, x0 + c * cellWidth_, y0 + gridHeight_);
    }
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    p.drawRect(x0, y0, gridWidth_, gridHeight_);
}

void ScheduleCanvas::DrawCell(QPainter& p, int x0, int y0, int column, int row, bool first, bool last) {
    const ScheduleModel::RecordType_t v = model_.Value(static_cast<std::uint64_t>(column), static_cast<std::uint64_t>(row));
    if (v == 0) return;
    int left = x0 + column * cellWidth_;
    int right = x0 + (column + 1) * cellWidth_;
    if (first) left += hGap_;
    if (last) right -= hGap_;
    const int top = y0 + row * cellHeight_ + vGap_;
    const int bottom = y0 + (row + 1) * cellHeight_ - vGap_;
    const QColor c = ColorByRecordType(v);
    p.setPen(c);
    p.setBrush(c);
    p.drawRect(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
}

void ScheduleCanvas::DrawData(QPainter& p, int x0, int y0) {
    const int group = GroupSize();
    const int columns = static_cast<int>(std::min<std::uint64_t>(model_.Width(), 96));
    const int rows = static_cast<int>(std::min<std::uint64_t>(model_.Height(), 7));
    for (int row = 0; row < rows; ++row)
        for (int c = 0; c < columns; ++c) DrawCell(p, x0, y0, c, row, c % group == 0, c % group == group - 1);
}

void ScheduleCanvas::DrawCellRange(QPainter& p, int x0, int y0, const ScheduleModel::CellRange& r, const QColor& color) {
    if (r.x2 < r.x1) return;
    const QRect rect(x0 + static_cast<int>(r.x1) * cellWidth_, y0 + static_cast<int>(r.y1) * cellHeight_,
                     static_cast<int>(r.x2 - r.x1 + 1) * cellWidth_, static_cast<int>(r.y2 - r.y1 + 1) * cellHeight_);
    p.setPen(color);
    p.setBrush(color);
    p.drawRect(rect);
}

void ScheduleCanvas::DrawHoverAndSelection(QPainter& p, int x0, int y0) {
    ScheduleModel::CellRange sel, hover;
    const bool hasSel = model_.GetSelectionInfo(&sel);
    const bool hasHover = model_.GetHoverInfo(&hover);
    if (hasSel) {
        QColor c = ColorByRecordType(sel.value);
        c.setAlpha(100);
        DrawCellRange(p, x0, y0, sel, c);
    }
    if (hasHover) {
        const int l = x0 + static_cast<int>(hover.x1) * cellWidth_;
        const int r = x0 + static_cast<int>(hover.x2 + 1) * cellWidth_;
        const int t = y0 + static_cast<int>(hover.y1) * cellHeight_;
        const int b = y0 + static_cast<int>(hover.y2 + 1) * cellHeight_;
        const int gl = x0, gr = x0 + gridWidth_, gt = y0, gb = y0 + gridHeight_;
        QPolygon cross;
        cross << QPoint(l, gt) << QPoint(r, gt) << QPoint(r, t) << QPoint(gr, t) << QPoint(gr, b) << QPoint(r, b)
              << QPoint(r, gb) << QPoint(l, gb) << QPoint(l, b) << QPoint(gl, b) << QPoint(gl, t) << QPoint(l, t);
        QColor c(Qt::lightGray);
        c.setAlpha(100);
        p.setPen(c);
        p.setBrush(c);
        p.drawPolygon(cross);
    }
    if (hasSel || hasHover) {
        const ScheduleModel::CellRange& m = hasSel ? sel : hover;
        const int l = x0 + static_cast<int>(m.x1) * cellWidth_;
        const int r = x0 + static_cast<int>(m.x2 + 1) * cellWidth_;
        p.setPen(QPen(Qt::yellow, 2));
        p.drawLine(l, y0, r, y0);
        p.drawLine(l, y0 + gridHeight_, r, y0 + gridHeight_);
    }
}

void ScheduleCanvas::DrawAxis(QPainter& p, int x0, int y0) {
    DrawAxisX(p, x0, y0 - 5 - cellHeight_, Qt::AlignBottom | Qt::AlignHCenter);
    DrawAxisX(p, x0, y0 + gridHeight_ + 5, Qt::AlignTop | Qt::AlignHCenter);
    DrawAxisY(p, x0 - 5 - dayLabelWidth_, y0, Qt::AlignRight | Qt::AlignVCenter);
    DrawAxisY(p, x0 + gridWidth_ + 5, y0, Qt::AlignLeft | Qt::AlignVCenter);
}

void ScheduleCanvas::DrawAxisX(QPainter& p, int x, int y, Qt::Alignment alignment) {
    ScheduleModel::CellRange sel;
    GetSelLabelRange(&sel);
    QFont plain = font();
    QFont marked = plain;
    marked.setUnderline(true);
    const QString dot = QString(QChar(0x00B7));
    for (int k = 0; k <= 24; ++k) {
        const QRect box(x + k * hourWidth_ - hourWidth_ / 2, y, hourWidth_, cellHeight_);
        const bool on = static_cast<std::uint64_t>(k) >= sel.x1 && static_cast<std::uint64_t>(k) <= sel.x2;
        p.setFont(on ? marked : plain);
        p.setPen(on ? QColor(Qt::blue) : QColor(Qt::black));
        p.drawText(box, alignment, mode_ == 3 && k % 2 == 1 ? dot : QString::number(k));
        if ((mode_ == 0 || mode_ == 1) && k < 24) {
            p.setFont(plain);
            p.setPen(Qt::black);
            p.drawText(box.translated(halfHourWidth_, 0), alignment, dot);
        }
    }
    p.setFont(plain);
}

void ScheduleCanvas::DrawAxisY(QPainter& p, int x, int y, Qt::Alignment alignment) {
    const QString days[7] = {tr("Mon"), tr("Tue"), tr("Wed"), tr("Thu"), tr("Fri"), tr("Sat"), tr("Sun")};
    ScheduleModel::CellRange sel;
    GetSelLabelRange(&sel);
    QFont plain = font();
    QFont marked = plain;
    marked.setUnderline(true);
    for (int row = 0; row < 7; ++row) {
        const bool on = static_cast<std::uint64_t>(row) >= sel.y1 && static_cast<std::uint64_t>(row) <= sel.y2;
        p.setFont(on ? marked : plain);
        p.setPen(on ? QColor(Qt::blue) : row >= 5 ? QColor(Qt::red) : QColor(Qt::black));
        p.drawText(QRect(x, y + row * cellHeight_, dayLabelWidth_, cellHeight_), alignment, days[row]);
    }
    p.setFont(plain);
}

void ScheduleCanvas::mousePressEvent(QMouseEvent* event) {
    if (mode_ == 3 || event->button() != Qt::LeftButton) return;
    const QPoint o = GridOrigin();
    ScheduleModel::CellRange r;
    SnapToGrid(event->pos().x() - o.x(), event->pos().y() - o.y(), &r);
    r.value = recordType_;
    model_.InitiateSelection(r);
    update();
}

void ScheduleCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (mode_ == 3) return;
    const QPoint o = GridOrigin();
    ScheduleModel::CellRange r;
    const bool inside = SnapToGrid(event->pos().x() - o.x(), event->pos().y() - o.y(), &r);
    bool changed = false;
    if (model_.IsSelectionInitiated()) {
        model_.UpdateSelection(r);
        changed = true;
    }
    ScheduleModel::CellRange hover;
    if (inside && (!model_.GetHoverInfo(&hover) || hover != r)) {
        model_.SetHover(r);
        changed = true;
    } else if (!inside && model_.IsHover()) {
        model_.ResetHover();
        changed = true;
    }
    if (changed) update();
}

void ScheduleCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (mode_ == 3) return;
    if (event->button() == Qt::LeftButton)
        model_.CommitSelection();
    else
        model_.CancelSelection();
    update();
}
