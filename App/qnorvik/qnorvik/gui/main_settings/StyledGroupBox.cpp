#include "main_settings/StyledGroupBox.h"

#include <QEvent>
#include <QStyleOptionGroupBox>
#include <QStylePainter>

bool StyledGroupBox::IsAlwaysEnabled() const {
    const QVariant v = property("always_enabled");
    return v.isValid() && v.toBool();
}

void StyledGroupBox::InitStyleOption(QStyleOptionGroupBox* option) {
    initStyleOption(option);
    if (IsAlwaysEnabled()) {
        option->state &= ~(QStyle::State_Enabled | QStyle::State_Sunken | QStyle::State_Off | QStyle::State_On);
        option->state |= QStyle::State_On;
    }
}

void StyledGroupBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionGroupBox option;
    InitStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_GroupBox, option);
}

bool StyledGroupBox::event(QEvent* e) {
    if (IsAlwaysEnabled() && (e->type() == QEvent::MouseButtonRelease || e->type() == QEvent::KeyRelease))
        return true;
    return QGroupBox::event(e);
}
