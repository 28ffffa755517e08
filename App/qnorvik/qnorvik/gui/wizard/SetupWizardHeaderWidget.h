// SetupWizardHeaderWidget: the strip at the top of the setup wizard's pages:
// an icon and the page's title over a row of step marks (the steps done in
// white, the current one, the steps to come in light blue, the finish mark
// last). init() builds it once; later calls change nothing. GUI thread only.
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

class QLabel;

class SetupWizardHeaderWidget : public QWidget {
    Q_OBJECT

public:
    explicit SetupWizardHeaderWidget(QWidget* parent);

    // No step row unless 1 <= stepCount <= 4 and step <= stepCount; with
    // animate the dots after the current step are the moving ones.
    void init(const QString& title, const QPixmap& pixmap, unsigned short stepCount, unsigned short step,
              bool animate);
    bool isInitialized() const { return initialized_; }

    // A label showing the picture of a resource path.
    static QLabel* makeLabelWithPixmap(const QString& path, QWidget* parent);

private:
    bool initialized_ = false;
};
