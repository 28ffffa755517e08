// StyledGroupBox: a checkable group box whose check can be locked on. With
// the dynamic property "always_enabled" true the indicator is drawn set and
// inactive, and neither a click nor the space bar changes it. GUI thread.
#pragma once

#include <QGroupBox>

class QStyleOptionGroupBox;

class StyledGroupBox : public QGroupBox {
    Q_OBJECT

public:
    explicit StyledGroupBox(QWidget* parent = nullptr) : QGroupBox(parent) {}

    bool IsAlwaysEnabled() const;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    virtual void InitStyleOption(QStyleOptionGroupBox* option);
};
