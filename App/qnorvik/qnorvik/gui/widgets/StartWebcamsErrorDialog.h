// StartWebcamsErrorDialog: tells the user which webcams could not start
// capturing and what may help. GUI thread only.
#pragma once

#include <memory>

#include <QDialog>
#include <QStringList>

namespace Ui {
class StartWebcamsErrorDialog;
}

class StartWebcamsErrorDialog : public QDialog {
    Q_OBJECT

public:
    explicit StartWebcamsErrorDialog(QWidget* parent);
    ~StartWebcamsErrorDialog() override;

    // The names are shown as plain text.
    void SetWebcamList(const QStringList& names);
    QString InformationText() const;

private:
    std::unique_ptr<Ui::StartWebcamsErrorDialog> ui_;
};
