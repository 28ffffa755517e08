// Windows that fit the screen they open on: no larger than the screen's
// available area (the desktop less its panels) and wholly inside it, so
// that a dialog's buttons and the main window's status bar are never off a
// small screen. A window whose least size is larger than the area keeps
// that size, placed at the area's top left. GUI thread only.
#pragma once

#include <QObject>
#include <QRect>
#include <QSize>

class QWidget;

// The geometry (frame excluded) of a window at `geometry`, whose frame adds
// `frame` to its size and whose least size is `minimum`, fitted to
// `available`.
QRect FittedToScreen(const QRect& geometry, const QSize& frame, const QSize& minimum, const QRect& available);

// Fits the window to the screen its geometry lies on most (the primary one
// when none).
void FitToScreen(QWidget* window);

// Installed on the application: every window is fitted once its own show
// has set its size.
class ScreenFitFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
