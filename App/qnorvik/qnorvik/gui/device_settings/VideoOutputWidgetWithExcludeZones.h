// VideoOutputWidgetWithExcludeZones: the live view of the Motion detector
// page. Over each picture it draws the areas excluded from motion
// detection (hatched red) and the motion the preview's detector reports
// outside them (yellow); a left-button drag adds an area, clipped to the
// picture. Areas are kept in relative units (0..10000 across the picture),
// ordered (left <= right, top <= bottom) and clipped to that range when set.
// GUI thread only.
#pragma once

#include <vector>

#include <QPoint>

#include "cc_cdi/motion_zones.h"
#include "preview/VideoOutputWidget.h"

class QPainterPath;

class VideoOutputWidgetWithExcludeZones : public VideoOutputWidget {
    Q_OBJECT

public:
    typedef device_db::motion_detector::Rectangle Rectangle;

    explicit VideoOutputWidgetWithExcludeZones(QWidget* parent);

    void SetExcludeZoneList(const std::vector<Rectangle>& zones);
    std::vector<Rectangle> GetExcludeZoneList() const { return zones_; }
    void ClearExcludeZoneList();

    // The areas in widget pixels of frame, as one simplified path.
    static QPainterPath RectangleListToQtPath(const std::vector<Rectangle>& zones, const QRect& frame);

signals:
    void ZoneCountChanged();

protected:
    void OnDrawFrame(QPainter* painter, const QRect& frame) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool dragging_ = false;
    QPoint start_, current_;
    std::vector<Rectangle> zones_;
};
