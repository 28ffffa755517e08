// The roster's local webcams: those of the settings and those attached to
// the machine, matched by device link. The machine's webcams are looked for
// at set-up, every 5000 ms while the server is stopped and after each
// settings or preview dialog; a new one joins in use, a configured one that
// is gone stays as an absent entry (dimmed) that the user may remove. Each
// present webcam is given the capture resolution nearest to the default
// archive's webcam resolution. The menu switches a webcam, picks its audio
// input, opens its settings or its preview. The group is hidden while
// empty. GUI thread only.
#pragma once

#include <vector>

#include <boost/shared_ptr.hpp>
#include <QBasicTimer>
#include <QObject>
#include <QStringList>

#include "roster/CameraHolders.h"
#include "roster/RosterTreeTemplateCategory.h"
#include "window/RosterWindow.h"

class QAction;

class RosterTreeWebcamCategory : public QObject,
                                 public RosterTreeTemplateCategory<boost::shared_ptr<WebcamHolder>> {
    Q_OBJECT

public:
    typedef boost::shared_ptr<WebcamHolder> HolderPtr;
    typedef std::vector<HolderPtr> Holders;
    static constexpr int kRefreshPeriodMs = 5000;

    // Collects the webcams that failed to start and tells the user once,
    // when all expected notifications have come and the window is visible.
    class StartWebcamsChecker {
    public:
        StartWebcamsChecker(unsigned long expected, RosterWindow* window) : expected_(expected), window_(window) {}
        void Notify(WebcamHolder* holder, bool failed);
        bool shown() const { return shown_; }

    private:
        unsigned long expected_;
        RosterWindow* window_;
        bool shown_ = false;
        unsigned long count_ = 0;
        QStringList names_;
    };

    static boost::shared_ptr<RosterTreeWebcamCategory> Create(RosterWindow* window);
    ~RosterTreeWebcamCategory() override;

    void OnStop() override;
    void OnLoadSettings(ApplicationSettings* settings) override;
    void OnSaveSettings() override;
    bool OnItemContextMenu(const QPoint& point, QTreeWidgetItem* item) override;
    void OnUpdateTranslations() override;
    void SetupActions() override;
    void SetupMore() override;
    QString GroupItemName() const override { return tr("Webcams"); }
    const char* GroupItemIconName() const override { return "webcam_group.png"; }

    // One refresh: the machine's webcams matched with the roster's; on a
    // change the items and the settings' webcam list follow.
    void UpdateWebcams();
    // Gives each configured webcam of the settings a holder of the list (a
    // present one by device link, else a new absent one), and each holder an
    // id and an archive. relink: a single configured webcam takes over the
    // single holder of another link (at load only).
    void LoadSettingImpl(ApplicationSettings* settings, Holders& list, bool relink);
    void UpdateTree();
    bool IsRefreshing() const { return timer_.isActive(); }
    // Owned; replaces the one there was.
    void SetStartWebcamsChecker(StartWebcamsChecker* checker);
    StartWebcamsChecker* GetStartWebcamsChecker() const { return checker_; }

public slots:
    void OnCameraUse(bool use = true);
    void OnCameraNotUse();
    void OnCameraPreview();
    void OnCameraSettings();
    void OnCameraRemove();
    void OnStartUpdating();
    void OnStopUpdating();
    void OnServerChangeState(RosterWindow::ServerState_t state);

protected:
    void timerEvent(QTimerEvent* event) override;
    bool OnUpdateImplGetCameraError(const HolderPtr& holder) override;
    QString GetTreeItemIcon(const HolderPtr& holder, bool error) const override;
    void UpdateTreeImpl(const HolderPtr& holder, QTreeWidgetItem* item) override;

private:
    explicit RosterTreeWebcamCategory(RosterWindow* window)
        : RosterTreeTemplateCategory(window, RosterTree::WebcamGroupItem, RosterTree::WebcamItem) {
        hideWhenEmpty_ = true;
    }
    void RetranslateActions();

    QAction* useAction_ = nullptr;
    QAction* notUseAction_ = nullptr;
    QAction* removeAction_ = nullptr;
    StartWebcamsChecker* checker_ = nullptr;
    QBasicTimer timer_;
};
