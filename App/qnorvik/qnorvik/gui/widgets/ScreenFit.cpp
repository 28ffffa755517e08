#include "widgets/ScreenFit.h"

#include <algorithm>

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

QRect FittedToScreen(const QRect& geometry, const QSize& framed, const QSize& minimum, const QRect& available) {
    const QSize frame = framed.isValid() ? framed : QSize(0, 0);
    const int width = std::max(minimum.width(), std::min(geometry.width(), available.width() - frame.width()));
    const int height = std::max(minimum.height(), std::min(geometry.height(), available.height() - frame.height()));
    // The frame's left and top share is unknown here: the top left corner is
    // kept where the window asked for it when the whole fits from there.
    const int x = std::max(available.left(), std::min(geometry.x(), available.right() + 1 - width - frame.width()));
    const int y = std::max(available.top(), std::min(geometry.y(), available.bottom() + 1 - height - frame.height()));
    return QRect(x, y, width, height);
}

void FitToScreen(QWidget* window) {
    if (!window) return;
    const QRect geometry = window->geometry();
    QScreen* screen = QGuiApplication::screenAt(geometry.center());
    if (!screen) screen = window->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QSize frame = window->isVisible() ? window->frameGeometry().size() - geometry.size() : QSize(0, 0);
    const QRect fitted = FittedToScreen(geometry, frame, window->minimumSize(), screen->availableGeometry());
    if (fitted != geometry) window->setGeometry(fitted);
}

bool ScreenFitFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        QWidget* w = static_cast<QWidget*>(watched);
        const Qt::WindowType type = w->windowType();
        if (w->isWindow() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen &&
            type != Qt::Desktop) {
            // After the window's own showEvent, which may still size it.
            QPointer<QWidget> shown(w);
            QTimer::singleShot(0, w, [shown] { FitToScreen(shown); });
        }
    }
    return QObject::eventFilter(watched, event);
}
