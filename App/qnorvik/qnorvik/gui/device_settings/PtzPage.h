// PtzPage: the "PTZ" tab of the device settings dialog. It turns PTZ
// control on or off, shows the PTZ URL (password hidden) and edits it
// through the General page, and lets the user try the movement on the live
// preview with the PtzWidget pad, shown while PTZ is on and the preview
// runs (never for a DVR). GUI thread only.
#pragma once

#include <memory>

#include <QWidget>

#include "qnorvik/SettingsConverter.h"

class PtzWidget;
class VideoOutputWidget;

namespace Ui {
class PtzPage;
}

class PtzPage : public QWidget {
    Q_OBJECT

public:
    explicit PtzPage(QWidget* parent);
    ~PtzPage() override;

    void Init(const utils::EntityId& deviceId, const Settings::Ptz& ptz, bool isDvr);
    Settings::Ptz GetSettings() const;
    VideoOutputWidget* videoWidget() const;
    PtzWidget* ptzWidget() const;
    void UpdatePtzControl();

public slots:
    void OnPtzUrlChanged(const QString& url);
    void OnPreviewStateChanged(int state);
    void OnEditPtzUrl();
    void UpdateUsePtz();

signals:
    void PtzUrlChangedByUser(const QString& url);
    void NeedRestartPrevew();

private:
    bool mixed_ = false;
    bool use_ = false;
    QString url_;
    int previewState_ = 2;
    bool isDvr_ = false;
    std::unique_ptr<Ui::PtzPage> ui_;
};
