// ScheduleCanvas: paints a ScheduleModel (7 weekday rows by 96 quarter-hour
// columns) with hour and weekday labels, and turns left-button drags into
// selections painted in the current record type. Grid modes: 0 15 minutes,
// 1 30 minutes, 2 one hour, 3 one hour and view only (mouse ignored); the
// mode sets the grid lines and how far a drag's ends snap. GUI thread only.
#pragma once

#include <QFrame>

#include "device_settings/ScheduleModel.h"

class QPainter;

class ScheduleCanvas : public QFrame {
    Q_OBJECT

public:
    typedef int GridDisplayMode_t;

    explicit ScheduleCanvas(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    ScheduleModel& Model() { return model_; }
    const ScheduleModel& Model() const { return model_; }

    void SetSizeParams(int leftMargin, int topMargin, int cellWidth, int cellHeight, int hGap, int vGap);
    void SetGridDisplayMode(GridDisplayMode_t mode) { mode_ = mode; }
    GridDisplayMode_t GridDisplayMode() const { return mode_; }
    void SetRecordType(ScheduleModel::RecordType_t type) { recordType_ = type; }
    ScheduleModel::RecordType_t RecordType() const { return recordType_; }

    // x, y relative to the grid's top-left corner; true when inside it.
    bool SnapToGrid(int x, int y, ScheduleModel::CellRange* out) const;
    void GetSelLabelRange(ScheduleModel::CellRange* out) const;
    // The grid's top-left corner in the widget.
    QPoint GridOrigin() const;
    int CellWidth() const { return cellWidth_; }
    int CellHeight() const { return cellHeight_; }

    static QColor ColorByRecordType(ScheduleModel::RecordType_t type);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Draw(QPainter& p, int x0, int y0);
    void DrawGrid(QPainter& p, int x0, int y0);
    void DrawData(QPainter& p, int x0, int y0);
    void DrawHoverAndSelection(QPainter& p, int x0, int y0);
    void DrawAxis(QPainter& p, int x0, int y0);
    void DrawAxisX(QPainter& p, int x, int y, Qt::Alignment alignment);
    void DrawAxisY(QPainter& p, int x, int y, Qt::Alignment alignment);
    void DrawCell(QPainter& p, int x0, int y0, int column, int row, bool first, bool last);
    void DrawCellRange(QPainter& p, int x0, int y0, const ScheduleModel::CellRange& range, const QColor& color);
    int GroupSize() const;

    ScheduleModel model_;
    GridDisplayMode_t mode_ = 2;
    ScheduleModel::RecordType_t recordType_ = 1;
    int leftMargin_ = 50, topMargin_ = 30, cellWidth_ = 10, cellHeight_ = 40, hGap_ = 2, vGap_ = 2;
    int hourWidth_ = 0, halfHourWidth_ = 0, gridWidth_ = 0, gridHeight_ = 0, dayLabelWidth_ = 0;
};
