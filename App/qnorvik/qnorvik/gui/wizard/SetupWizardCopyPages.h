// The copy road of the setup wizard: the list page prepares settings from
// another server's configuration without touching the working settings and
// hands them on (sendSettings); the account page attaches this server to an
// account of its own; the finish page applies the prepared settings, with
// this server's account and window geometry, when Finish is clicked. The
// attach call runs synchronously on the GUI thread. GUI thread only.
#pragma once

#include "wizard/SetupWizardAccountPages.h"
#include "wizard/SetupWizardRestorePages.h"

class SetupWizardCopyConfigListPage : public SetupWizardConfigListPage {
    Q_OBJECT

public:
    SetupWizardCopyConfigListPage(ApplicationSettings* settings, QWidget* parent, int nextId, const QString& title,
                                  const QPixmap& icon, unsigned short stepCount, unsigned short step, bool animate);

    bool validatePage() override;
    bool copyConfig(const koravel_rest::version3::Client::ConfigurationInfo& cfg);

signals:
    void sendSettings(const ApplicationSettings& settings);
};

class SetupWizardCopyConfigToServerPage : public SetupWizardPersonalizeServerPage {
    Q_OBJECT

public:
    SetupWizardCopyConfigToServerPage(ApplicationSettings* settings, QWidget* parent, int nextId, int noAccountId,
                                      const QString& title, const QPixmap& icon, unsigned short stepCount,
                                      unsigned short step, bool animate);

    void initializePage() override;
    bool validatePage() override;

public slots:
    void recvSettings(const ApplicationSettings& settings) { prepared_ = settings; }

private:
    ApplicationSettings prepared_;
};

class SetupWizardCopyConfigFinishPage : public SetupWizardConfigFinishPage {
    Q_OBJECT

public:
    SetupWizardCopyConfigFinishPage(ApplicationSettings* settings, QWidget* parent, const QString& title,
                                    const QPixmap& icon, unsigned short stepCount, unsigned short step, bool animate);

    void initializePage() override { copied_ = false; }
    bool validatePage() override;
    bool isCopiedConfig() const { return copied_; }

public slots:
    void recvSettings(const ApplicationSettings& settings) { prepared_ = settings; }

private:
    ApplicationSettings* settings_;
    ApplicationSettings prepared_;
    bool copied_ = false;
};
