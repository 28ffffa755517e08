// Scope holders for a widget: a cursor shown on it (CursorHolder) or the
// widget disabled (WidgetAutoDisabler) for the holder's life; the widget
// gets its cursor or its enabled state back when the holder goes. GUI
// thread; the widget must outlive the holder.
#pragma once

#include <QCursor>

class QWidget;

class CursorHolder {
public:
    CursorHolder(QWidget* widget, Qt::CursorShape shape);
    ~CursorHolder();
    CursorHolder(const CursorHolder&) = delete;
    CursorHolder& operator=(const CursorHolder&) = delete;

private:
    QCursor previous_;
    QWidget* widget_;
};

class WidgetAutoDisabler {
public:
    explicit WidgetAutoDisabler(QWidget* widget);  // null: nothing to do
    ~WidgetAutoDisabler();
    WidgetAutoDisabler(const WidgetAutoDisabler&) = delete;
    WidgetAutoDisabler& operator=(const WidgetAutoDisabler&) = delete;

private:
    QWidget* widget_;
};
