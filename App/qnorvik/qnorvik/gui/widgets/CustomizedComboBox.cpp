#include "widgets/CustomizedComboBox.h"

#include <QStylePainter>

CustomizedComboBox::CustomizedComboBox(QWidget* parent) : QComboBox(parent) {
    QPalette p = palette();
    p.setBrush(QPalette::Window, QBrush(Qt::white));
    setPalette(p);
}

void CustomizedComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawItemText(rect(), Qt::AlignCenter, palette(), true, option.currentText);
}
