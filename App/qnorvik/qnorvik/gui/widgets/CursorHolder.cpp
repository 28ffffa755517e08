#include "widgets/CursorHolder.h"

#include <QWidget>

CursorHolder::CursorHolder(QWidget* widget, Qt::CursorShape shape) : previous_(widget->cursor()), widget_(widget) {
    widget_->setCursor(QCursor(shape));
}

CursorHolder::~CursorHolder() { widget_->setCursor(previous_); }

WidgetAutoDisabler::WidgetAutoDisabler(QWidget* widget) : widget_(widget) {
    if (widget_) widget_->setEnabled(false);
}

WidgetAutoDisabler::~WidgetAutoDisabler() {
    if (widget_) widget_->setEnabled(true);
}
