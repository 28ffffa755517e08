// The two pages that open every road of the setup wizard: the welcome page
// and the choice of the road (new, restored or copied configuration).
#pragma once

#include <QWizardPage>

class QRadioButton;

class SetupWizardWelcomePage : public QWizardPage {
    Q_OBJECT

public:
    explicit SetupWizardWelcomePage(QWidget* parent);
    int nextId() const override;
};

class SetupWizardMasterPage : public QWizardPage {
    Q_OBJECT

public:
    // The header shows the title alone, whatever the other values say.
    SetupWizardMasterPage(QWidget* parent, const QString& title, const QPixmap& pixmap, unsigned short stepCount,
                          unsigned short step, bool animate);
    int nextId() const override;

private:
    QRadioButton* newButton_;
    QRadioButton* restoreButton_;
    QRadioButton* copyButton_;
};
