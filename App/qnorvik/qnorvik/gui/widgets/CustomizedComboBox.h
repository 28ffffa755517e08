// A combo box on white that draws its current text centred. GUI thread only.
#pragma once

#include <QComboBox>

class CustomizedComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit CustomizedComboBox(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};
