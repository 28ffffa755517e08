// The PTZ pad drawn over a camera's live preview: a round direction pad
// (GUI::PtzMovePrivate; eight sectors of a ring between radius 17 and 45
// px around its centre, hovered and released to move) and zoom buttons.
// Each click queues one command (two for a diagonal, vertical first) on the
// PTZ thread of the core that runs the preview (SetPreview), reached
// through a strong reference to it; without a stream id nothing is sent,
// and without a running preview, or when the core refuses, the command is
// dropped with a log line. GUI thread only.
#pragma once

#include <memory>

#include <QPointer>
#include <QWidget>

#include "CamCore/ptz_request.h"
#include "utils/entity_id.h"

class CameraPreviewManager;
class QPointF;

namespace GUI {

enum PtzMoveDirection { PtzUp = 2, PtzDown = 4, PtzLeft = 8, PtzRight = 16, PtzPatrol = 32 };
Q_DECLARE_FLAGS(PtzMoveDirections, PtzMoveDirection)

class PtzMovePrivate : public QWidget {
    Q_OBJECT

public:
    explicit PtzMovePrivate(QWidget* parent = nullptr);
    // 0 none, 1 up, then clockwise to 8 up-left.
    int Sector() const { return sector_; }
    double getAngle(const QPointF& p) const;
    // The direction flags of a sector, 0 for none.
    static int SectorFlags(int sector);

signals:
    void clicked(GUI::PtzMoveDirections direction);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int sector_ = 0;
};

}  // namespace GUI

Q_DECLARE_OPERATORS_FOR_FLAGS(GUI::PtzMoveDirections)

namespace Ui {
class PtzWidget;
}

class PtzWidget : public QWidget {
    Q_OBJECT

public:
    explicit PtzWidget(QWidget* parent);
    ~PtzWidget() override;

    void SetStreamId(const utils::StreamId& id) { stream_ = id; }
    utils::StreamId StreamId() const { return stream_; }
    void SetPreview(CameraPreviewManager* preview);
    GUI::PtzMovePrivate* pad() const;
    virtual void SendPtzCommand(const REQUEST_PTZ_CONTROL& command);

public slots:
    void PtzMove(GUI::PtzMoveDirections direction);
    void PtzZoomIn();
    void PtzZoomOut();
    void PtzPatrols() {}

private:
    utils::StreamId stream_;
    QPointer<CameraPreviewManager> preview_;
    std::unique_ptr<Ui::PtzWidget> ui_;
};
